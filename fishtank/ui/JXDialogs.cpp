/*
 * Builds the monitor's dialogs and moves values between their widgets and the models. JXDialogs is
 * the entry point: it runs the start, IO test and calibration dialogs modally on the stack and
 * keeps one alarm window that stays open beside them. The IO test and calibration dialogs register
 * as clients of their model and leave it in their destructors, so the model must outlive them.
 * Their model callbacks only queue a refresh, which then reads the model from the event loop. The
 * start dialog has no such callback and asks its model once a second instead.
 */
#include "fishtank/ui/JXDialogs.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ui/CalibrationDialogs.h"
#include "platform/MessageBox.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ModalDialog.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Text n of a dialog from the string tables (n = 0 its title).
QString dialogText(int dialog, int n) { return qs(instrumentText(1000000u + static_cast<std::uint32_t>(dialog * 100 + n))); }

// A value as the dialogs show it: eight significant digits with the decimal sign of the program's
// language, whatever the system's locale.
QString number(double v) {
    // Tested first so that a missing value gets a fixed text and does not reach the number
    // formatter.
    if (std::isnan(v)) return QStringLiteral("n/a");
    return qs(typednum::shownSignificant(v, 8));
}

// The object name carries the id, so a label can be found by number. The minimum width keeps the
// column from jumping as values change length.
QLabel* idLabel(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    label->setMinimumWidth(90);
    return label;
}

QPushButton* idButton(QWidget* parent, int id, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    return button;
}

}  // namespace

// --- start of measurement -------------------------------------------------------------------------

JXStartMeasurementDlg::JXStartMeasurementDlg(QWidget* parent, JXStartMeasurementModel& model)
    : QDialog(parent), m_model(model) {
    // The dialog starts with the model's values, and OK hands the entries back to it. Checkbox
    // clicks reach the model at once, while the typed count stays in the field until onOk() reads
    // it.
    setObjectName("405");
    setWindowTitle(dialogText(405, 0));
    auto* layout = new QVBoxLayout(this);
    auto* caution = new QGroupBox(dialogText(405, 1), this);
    auto* cautionLayout = new QVBoxLayout(caution);
    cautionLayout->addWidget(new QLabel(dialogText(405, 2), caution));
    layout->addWidget(caution);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(dialogText(405, 3), this));
    m_count = new QLineEdit(QString::number(m_model.fishCount()), this);
    m_count->setObjectName("2322");
    row->addWidget(m_count);
    layout->addLayout(row);
    m_newFish = new QCheckBox(dialogText(405, 4), this);
    m_newFish->setObjectName("2323");
    m_newFish->setChecked(m_model.newFish());
    layout->addWidget(m_newFish);
    QPushButton* ok = idButton(this, 1, dialogText(405, 5));
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // textChanged also fires when tick() sets the text itself. The m_updating guard keeps that
    // from being reported to the model as user input.
    connect(m_count, &QLineEdit::textChanged, this, [this] {
        if (!m_updating) m_model.touched();
    });
    // clicked comes only from the user and not from setChecked(), so this handler needs no
    // m_updating guard.
    connect(m_newFish, &QCheckBox::clicked, this, [this](bool on) {
        m_model.setNewFish(on);
        m_model.touched();
    });
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    m_timer = new QTimer(this);
    m_timer->setObjectName("405");
    connect(m_timer, &QTimer::timeout, this, [this] { platform::guarded([this] { tick(); }); });
    // The interval sets the pace of the model's tick(): one call a second while the event loop
    // runs, including that of the modal dialog.
    m_timer->start(1000);
}

void JXStartMeasurementDlg::tick() {
    // Until the model's tick() returns true nothing on the screen changes, so an entry in progress
    // is left alone.
    if (!m_model.tick()) return;
    m_updating = true;
    // The fields go back to the model's values before OK is run, so a half-typed count does not
    // stop the automatic start.
    m_count->setText(QString::number(m_model.fishCount()));
    m_newFish->setChecked(m_model.newFish());
    m_updating = false;
    // Queued so that the timer handler returns first; onOk() may close the dialog or open a
    // message box.
    QMetaObject::invokeMethod(this, [this] { onOk(); }, Qt::QueuedConnection);
}

void JXStartMeasurementDlg::onOk() {
    // The model parses the text and reports whether it took it. On a refusal the dialog stays open
    // with the entry untouched, and the checkbox is not read.
    if (!m_model.setFishCountText(m_count->text().toStdString())) {
        platform::showMessage(dialogText(405, 6).toStdString(), platform::MessageIcon::Warning);
        return;
    }
    m_model.setNewFish(m_newFish->isChecked());
    accept();
}

// --- IO test --------------------------------------------------------------------------------------

JXIOTestDlg::JXIOTestDlg(QWidget* parent, JXIOTestModel& model) : QDialog(parent), m_model(model) {
    setObjectName("403");
    setWindowTitle(dialogText(403, 0));
    auto* layout = new QVBoxLayout(this);
    auto* io = new QGroupBox(dialogText(403, 1), this);
    auto* ioGrid = new QGridLayout(io);
    auto* sensors = new QGroupBox(dialogText(403, 2), this);
    auto* sensorGrid = new QGridLayout(sensors);
    // One line of the test table. A button id of 0 marks a sensor, which is shown but cannot be
    // switched.
    struct Row {
        int label;  // dialog text
        int text;
        int button;
        int item;
    };
    // The order matters: m_states is filled in this order, and refresh() pairs entry i with entry
    // i of JXIOTestModel::itemOrder(). A row moved or added here needs the same change there, or
    // states appear beside the wrong label. The item numbers are not consecutive, as 6 is left
    // out, so a row's position cannot stand in for its item.
    static const Row rows[] = {{3, 33648, 2306, 1},  {4, 33649, 2307, 2},  {5, 33650, 2308, 3},  {6, 33651, 2309, 4},
                               {7, 33652, 2310, 5},  {8, 33653, 2311, 7},  {9, 33654, 2312, 8},  {10, 33655, 2313, 9},
                               {11, 33656, 2314, 10}, {12, 33657, 0, 11}, {13, 33658, 0, 12}};
    // The state fields are as wide as their widest text.
    int stateWidth = 0;
    // Both ends are included, so eight texts are measured. Fixing the width to the widest keeps
    // the layout still when a state changes.
    for (std::uint32_t id = 33664; id <= 33671; ++id) {
        stateWidth = std::max(stateWidth, fontMetrics().horizontalAdvance(qs(instrumentText(id))));
    }
    // The two groups count their rows separately, since one table fills both grids.
    int ioRow = 0, sensorRow = 0;
    for (const Row& r : rows) {
        // Created with the dialog as parent; adding it to a group's grid below moves it under that
        // group.
        QLabel* state = idLabel(this, r.text);
        state->setMinimumWidth(std::max(state->minimumWidth(), stateWidth + 8));
        state->setText("n/a");
        m_states.push_back(state);
        if (r.button) {
            ioGrid->addWidget(new QLabel(dialogText(403, r.label), io), ioRow, 0);
            ioGrid->addWidget(state, ioRow, 1);
            QPushButton* test = idButton(io, r.button, dialogText(403, 16));
            ioGrid->addWidget(test, ioRow++, 2);
            // The button flips the lowest bit of the state read at the moment of the click: 0
            // becomes 1 and 1 becomes 0. The row's item is captured by value because r ends with
            // the loop pass. The label is not touched here; it follows through refresh().
            connect(test, &QPushButton::clicked, this,
                    [this, item = r.item] { (void)m_model.setState(item, m_model.getState(item) ^ 1); });
        } else {
            sensorGrid->addWidget(new QLabel(dialogText(403, r.label), sensors), sensorRow, 0);
            sensorGrid->addWidget(state, sensorRow++, 1);
        }
    }
    m_temperature = idLabel(this, 33659);
    m_flowRate = idLabel(this, 33660);
    // sensorRow goes on from the last sensor of the table, so the two measured values stand below
    // the switches. It advances only after the third column is filled.
    sensorGrid->addWidget(new QLabel(dialogText(403, 14), sensors), sensorRow, 0);
    sensorGrid->addWidget(m_temperature, sensorRow, 1);
    sensorGrid->addWidget(new QLabel(QString::fromUtf8("[°C]"), sensors), sensorRow++, 2);
    sensorGrid->addWidget(new QLabel(dialogText(403, 15), sensors), sensorRow, 0);
    sensorGrid->addWidget(m_flowRate, sensorRow, 1);
    sensorGrid->addWidget(new QLabel("[l/h]", sensors), sensorRow, 2);
    m_temperature->setText("0");
    m_flowRate->setText("0");
    auto* groups = new QHBoxLayout();
    groups->addWidget(io);
    groups->addWidget(sensors);
    layout->addLayout(groups);
    QPushButton* ok = idButton(this, 1, dialogText(403, 17));
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Registered after all labels exist, since a refresh writes to them. The call that follows
    // queues the first refresh, so the placeholder texts stay until the event loop runs.
    m_model.addClient(this);
    onModelChanged();
}

// The model outlives the dialog and must not keep a pointer to it.
JXIOTestDlg::~JXIOTestDlg() { m_model.removeClient(this); }

// Several changes in a row lead to one refresh: the first sets the flag and queues the call, and
// later ones return until refresh() has cleared it. Because the dialog is the call's context
// object, Qt drops a queued call when the dialog is destroyed first.
void JXIOTestDlg::onModelChanged() {
    if (m_refreshPosted) return;
    m_refreshPosted = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void JXIOTestDlg::refresh() {
    ++m_refreshes;
    const std::vector<int>& order = JXIOTestModel::itemOrder();
    // The loop ends with the shorter of the two lists, so a difference in length cannot run past
    // either.
    for (std::size_t i = 0; i < order.size() && i < m_states.size(); ++i) {
        const unsigned id = JXIOTestModel::stateTextId(m_model.getState(order[i]));
        // A text id of 0 means the state has no text, and the field is left blank.
        m_states[i]->setText(id ? qs(instrumentText(id)) : QString());
    }
    // Rounds to two decimals, with halves going up: 23.456 becomes floor(2346.1) / 100 = 23.46,
    // and -0.125 becomes floor(-12.0) / 100 = -0.12.
    auto rounded = [](double x) { return std::floor(x * 100.0 + 0.5) / 100.0; };
    const double t = m_model.getValue(JXIOTestModel::Temperature);
    const double f = m_model.getValue(JXIOTestModel::FlowRate);
    m_temperature->setText(std::isnan(t) ? QStringLiteral("n/a") : typedNumberText(rounded(t), 2));
    m_flowRate->setText(std::isnan(f) ? QStringLiteral("n/a") : typedNumberText(rounded(f), 2));
    m_refreshPosted = false;
}

// --- two-point calibration -----------------------------------------------------------------------------

TwoPointCalibrationDlg::TwoPointCalibrationDlg(QWidget* parent, TwoPointCalibrationModel* model, int dialogId,
                                               unsigned warningId, unsigned errorId)
    : QDialog(parent), m_model(model), m_warningId(warningId), m_errorId(errorId) {
    // The dialog id chooses the captions and the unit: 402 measures in l/h, and any other id is
    // labelled in °C.
    const bool flow = dialogId == 402;
    setObjectName(QString::number(dialogId));
    auto caption = [dialogId](int n) { return dialogText(dialogId, n); };
    setWindowTitle(caption(0));
    const QString unit = flow ? "l/h" : QString::fromUtf8("°C");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    int row = 0;
    // Adds one line to the grid and advances row, which it holds by reference, so the order of the
    // calls is the order on the screen. The optional fourth column takes the Hold button.
    auto addRow = [&](const QString& label, QWidget* field, const QString& unitText, QWidget* extra = nullptr) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(new QLabel(unitText, this), row, 2);
        if (extra) grid->addWidget(extra, row, 3);
        ++row;
    };
    m_offset = idLabel(this, 1146);
    m_gradient = idLabel(this, 1147);
    m_raw = idLabel(this, 1443);
    m_value = idLabel(this, 1361);
    m_newOffset = idLabel(this, 1446);
    m_newGradient = idLabel(this, 1447);
    const QString digits = caption(12), perDigit = unit + caption(13);
    addRow(caption(1), m_offset, digits);
    addRow(caption(2), m_gradient, perDigit);
    addRow(caption(3), m_raw, digits);
    addRow(caption(4), m_value, unit);
    // Ids and captions are derived from the index: point 0 has field 1444, button 1448 and caption
    // 5, and point 1 has 1445, 1449 and 6. hold() uses the same 5 + index to name the field.
    for (int i = 0; i < 2; ++i) {
        m_entries[i] = new QLineEdit(this);
        m_entries[i]->setObjectName(QString::number(1444 + i));
        QPushButton* holdButton = idButton(this, 1448 + i, caption(9));
        connect(holdButton, &QPushButton::clicked, this, [this, i] { hold(i); });
        addRow(caption(5 + i), m_entries[i], unit, holdButton);
    }
    addRow(caption(7), m_newOffset, digits);
    addRow(caption(8), m_newGradient, perDigit);
    layout->addLayout(grid);
    m_messageLabel = idLabel(this, 1647);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);  // the warnings are longer than the fields
    layout->addWidget(m_messageLabel);
    auto* buttons = new QHBoxLayout();
    m_apply = idButton(this, 1136, caption(10));
    // Disabled until a refresh finds no flag other than the warning.
    m_apply->setEnabled(false);
    QPushButton* cancel = idButton(this, 2, caption(11));
    buttons->addStretch();
    buttons->addWidget(m_apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_apply, &QPushButton::clicked, this, [this] { applyCalibration(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The model may be null; the dialog then shows its empty fields and the handlers return early.
    // With a model only the offset and gradient are filled here, and the remaining values appear
    // with the first refresh, after a new raw reading or a Hold.
    if (m_model) {
        m_model->addClient(this);
        m_offset->setText(number(m_model->getOffset()));
        m_gradient->setText(number(m_model->getGradient()));
    }
}

TwoPointCalibrationDlg::~TwoPointCalibrationDlg() {
    if (m_model) m_model->removeClient(this);
}

void TwoPointCalibrationDlg::onModelChanged() {
    if (m_refreshPosted) return;
    m_refreshPosted = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void TwoPointCalibrationDlg::refresh() {
    // Cleared before reading, so a change reported during the refresh queues another one.
    m_refreshPosted = false;
    if (!m_model) return;
    const unsigned flags = m_model->getFlags();
    // The same test as in the model's apply(), so the button is enabled just when a click would be
    // accepted.
    m_apply->setEnabled((flags & ~TwoPointCalibrationModel::Warning) == 0);
    m_raw->setText(number(m_model->getRawValue()));
    m_value->setText(number(m_model->getValue()));
    if (flags == 0) {
        // After an Apply the confirmation text survives the refreshes that each new raw reading
        // brings. Otherwise a flag-free state removes the earlier warning.
        if (!m_applied) m_message.clear();
        m_newOffset->setText(number(m_model->getNewOffset()));
        m_newGradient->setText(number(m_model->getNewGradient()));
    } else {
        // A refusal takes precedence over the warning when both apply. If neither gives a text, as
        // with one point still to be taken, the previous message stays.
        const std::string refusal = m_model->refusalText(instrumentText(m_errorId));
        if (!refusal.empty()) {
            m_message = refusal;
        } else if (flags & TwoPointCalibrationModel::Warning) {
            m_message = instrumentText(m_warningId);
        }
        // These fields are filled only when no flag is set. With the warning alone they stay
        // empty, although Apply is enabled.
        m_newOffset->clear();
        m_newGradient->clear();
    }
    m_messageLabel->setText(qs(m_message));
    m_offset->setText(number(m_model->getOffset()));
    m_gradient->setText(number(m_model->getGradient()));
}

void TwoPointCalibrationDlg::hold(int index) {
    if (!m_model) return;
    // An empty field takes the point at the reference read last; any other text that is no
    // number is refused and takes no point.
    calib::TypedNumber reference;
    // Preloaded with the reference held before, 0.0 at first, as the value an empty field falls
    // back to.
    reference.setValue(m_points[index]);
    reference.setText(m_entries[index]->text().toStdString());
    if (reference.refused) {
        // The dialog's number is read back from its object name to find the caption, so that name
        // must stay numeric.
        refuseTypedNumber(*this, *m_entries[index], dialogText(objectName().toInt(), 5 + index));
        return;
    }
    m_points[index] = reference.value;
    // Ends the hold on the confirmation text, so the next refresh may replace or clear it.
    m_applied = false;
    (void)m_model->setPoint(index, m_points[index]);
    // setPoint() does not notify, so the dialog queues its own refresh to show the new line and
    // set the Apply button.
    onModelChanged();
}

void TwoPointCalibrationDlg::applyCalibration() {
    // The model makes the decision again here; on a refusal nothing on the screen changes.
    if (!m_model || !m_model->apply()) return;
    // apply() tells no client, so the fields are updated directly. The value changes as well,
    // because the model recomputes it from the present raw reading with the new line.
    m_offset->setText(number(m_model->getOffset()));
    m_gradient->setText(number(m_model->getGradient()));
    m_value->setText(number(m_model->getValue()));
    m_applied = true;
    m_message = instrumentTextWith(calib::kTextInUse, {number(m_model->getOffset()).toStdString(),
                                                       number(m_model->getGradient()).toStdString()});
    m_messageLabel->setText(qs(m_message));
}

// --- alarm window ---------------------------------------------------------------------------------------

JXAlerter::JXAlerter(QWidget* parent, std::function<void()> onAcknowledge)
    : QDialog(parent), m_acknowledge(std::move(onAcknowledge)) {
    setObjectName("404");
    setWindowTitle("Alarm");
    auto* layout = new QVBoxLayout(this);
    m_text = new QTextEdit(this);
    m_text->setObjectName("1647");
    m_text->setReadOnly(true);
    layout->addWidget(m_text);
    QPushButton* ok = idButton(this, 1, "OK");
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, [this] { acknowledge(); });
    resize(420, 220);
}

void JXAlerter::addMessage(const std::string& text, double oleTime) {
    // An OLE time counts days from 30 December 1899, and 25569 is 1 January 1970 in that count.
    // The rest is scaled to milliseconds: 25569.5 gives 0.5 * 86400000 = 43200000, which is noon
    // on that day. Formatting as UTC shows the clock time as it was passed in, without a zone
    // shift.
    const long long ms = static_cast<long long>(std::llround((oleTime - 25569.0) * 86400000.0));
    const QString when = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
    // Set before append() so that the new line is written in this colour.
    m_text->setTextColor(Qt::red);
    m_text->append(when + "  " + qs(text));
    // Brings the window back if it was hidden by an acknowledgement or minimised; raise() then
    // puts it above its siblings. Earlier messages remain in the list until they are acknowledged.
    showNormal();
    raise();
}

// Runs for the OK button and for JXDialogs::confirmAlarms() alike. The window is emptied and
// hidden before the receiver is called, so a message added from within that call is not wiped.
void JXAlerter::acknowledge() {
    m_text->clear();
    hide();
    if (m_acknowledge) m_acknowledge();
}

std::string JXAlerter::plainText() const { return m_text->toPlainText().toStdString(); }

// --- the control's dialogs ----------------------------------------------------------------------------------

JXDialogs::JXDialogs(QWidget* mainWindow, JXControl& control) : m_mainWindow(mainWindow), m_control(control.handle()) {}

JXDialogs::~JXDialogs() {
    // The alarm window belongs to the main window; without one it goes with the dialogs.
    if (m_alerter && !m_alerter->parentWidget()) delete m_alerter.data();
}

// The values are taken from the model however the dialog was closed, as the modal result is not
// used. Closing without OK therefore still returns the model's count and checkbox state, but not a
// count that was only typed.
void JXDialogs::runStartDialog(unsigned& fishCount, bool& newFish) {
    JXStartMeasurementModel model(fishCount);
    JXStartMeasurementDlg dialog(nullptr, model);
    (void)platform::execModal(dialog);
    fishCount = model.fishCount();
    newFish = model.newFish();
}

void JXDialogs::runIOTest(JXIOTestModel& model) {
    // The dialog lives for this call only, so it has left the model's client list when the
    // function returns. If the main window is gone, m_mainWindow is null and the dialog opens
    // without a parent.
    JXIOTestDlg dialog(m_mainWindow, model);
    (void)platform::execModal(dialog);
}

void JXDialogs::runCalibration(TwoPointCalibrationModel& model, int dialogId, unsigned warningId, unsigned errorId) {
    TwoPointCalibrationDlg dialog(m_mainWindow, &model, dialogId, warningId, errorId);
    (void)platform::execModal(dialog);
}

void JXDialogs::addAlarmMessage(const std::string& text, double time) {
    // Created on the first alarm and reused for later ones; it is built anew if the old window was
    // destroyed along with its parent.
    if (!m_alerter) {
        // The callback captures the weak handle and not this object, because a window owned by the
        // main window can outlive both these dialogs and the control. An acknowledgement after
        // that finds no control and only clears the window.
        m_alerter = new JXAlerter(m_mainWindow, [control = m_control] {
            const std::shared_ptr<JXControl*> handle = control.lock();
            if (handle && *handle) (*handle)->page().acknowledgeAlarms();
        });
    }
    m_alerter->addMessage(text, time);
}

void JXDialogs::confirmAlarms() {
    // Without an alarm so far there is no window, and nothing is acknowledged.
    if (m_alerter) m_alerter->acknowledge();
}

std::unique_ptr<JXDialogsInterface> makeJXDialogs(QWidget* mainWindow, JXControl& control) {
    return std::make_unique<JXDialogs>(mainWindow, control);
}
