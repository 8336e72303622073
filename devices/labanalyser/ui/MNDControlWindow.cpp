/*
 * Builds the two tabs of the analyser's window and passes between them and the control. Clicks and
 * keys go out to MNDControl, its main page or its calibration page, looked up at the moment of the
 * click; none of these handlers changes a label or a box itself. What the window shows comes back
 * through updateFromModel and buttonsChanged, which read the pages and overwrite the widgets. The
 * window also runs the dialogs the pages ask for, blocking until the user has finished, and turns
 * their outcome into a plain return value.
 */
#include "devices/labanalyser/ui/MNDControlWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "devices/frame/DeviceLink.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/kit/ui/AnalyserFingerCalibDialog.h"
#include "devices/kit/ui/TransferWindow.h"
#include "devices/kit/ui/CalibrationDialogs.h"
#include "devices/kit/ui/DeviceDialogs.h"
#include "devices/kit/ui/DeviceWindow.h"
#include "import/KVFParameterModel.h"
#include "devices/kit/InstrumentTexts.h"
#include "parameters/ui/ParamUtility.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppControler.h"
#include "services/ui/UiText.h"

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// The dialog templates of the measurement and the calibration page.
constexpr std::uint32_t kMainPage = 194;
constexpr std::uint32_t kCalibPage = 365;

}  // namespace

MNDControlWindow::MNDControlWindow(QWidget* parent, unsigned captionId, MNDControl* control)
    : QDialog(parent), m_control(control) {
    // Widgets carry their numeric id as object name, so that they can be found by number
    // independently of the language of their texts.
    setObjectName(QString::number(captionId));
    // An "nqu" unit takes its title from the measurement page's template; other units share the
    // control's general caption.
    setWindowTitle(control->link().unitType() == "nqu" ? dialogText(kMainPage, 8) : uiText(MNDControl::kCaptionId));
    auto* outer = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    outer->addWidget(m_pages);
    auto* mainPage = new QWidget(m_pages);
    mainPage->setObjectName(QString::number(kMainPage));
    auto* layout = new QVBoxLayout(mainPage);
    // The two group builders create m_port, m_status, m_options and the other widgets the rest of
    // the class uses without a null check, so they have to run before the port list is filled
    // below and before the first updateFromModel.
    layout->addWidget(buildConnectionGroup(mainPage));
    layout->addWidget(buildMeasurementGroup(mainPage));
    m_pages->addTab(mainPage, dialogText(kMainPage, 0));
    m_pages->addTab(buildCalibrationPage(), dialogText(kCalibPage, 0));
    // Connected only after both tabs are in place: adding the first tab to an empty QTabWidget
    // already emits currentChanged, and the control would otherwise be told of a page change while
    // this window is still under construction.
    QObject::connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) { m_control->setActivePage(index); });

    // The first item added to the empty box becomes its current text, so "DEMO" stands there until
    // updateFromModel puts in the port from the page's options. The list of ports may be null, in
    // which case "DEMO" is the only entry.
    m_port->addItem("DEMO");
    if (const auto* ports = m_control->getPortList(false)) {
        for (const std::string& p : *ports) m_port->addItem(q(p));
    }
    hide();
}

// The port, "Connect", "DEMO mode" and the line's status.
QWidget* MNDControlWindow::buildConnectionGroup(QWidget* mainPage) {
    auto* connection = new QGroupBox(dialogText(kMainPage, 1), mainPage);
    auto* c = new QGridLayout(connection);
    m_port = new QComboBox(connection);
    m_port->setObjectName("1012");
    // Editable, so that a port missing from the list can be typed in. The text is read at the
    // click and trimmed, as a stray blank would make a different port name.
    m_port->setEditable(true);
    c->addWidget(m_port, 0, 0);
    auto* connect = new QPushButton(dialogText(kMainPage, 2), connection);
    connect->setObjectName("1812");
    c->addWidget(connect, 0, 1);
    auto* demo = new QPushButton(uiText(MNDControl::kDemoMode), connection);
    demo->setObjectName(QString::number(MNDControl::kDemoMode));
    c->addWidget(demo, 0, 2);
    m_status = new QLabel(connection);
    m_status->setObjectName("1804");
    c->addWidget(m_status, 1, 0, 1, 3);
    QObject::connect(connect, &QPushButton::clicked, this, [this] {
        (void)m_control->choosePort(m_port->currentText().trimmed().toStdString());
    });
    QObject::connect(demo, &QPushButton::clicked, this, [this] { (void)m_control->performDeviceAction(MNDControl::kDemoMode); });
    return connection;
}

// Start and Stop, the phase with its progress, the options, the parameters, the records
// stored and the last message.
QWidget* MNDControlWindow::buildMeasurementGroup(QWidget* mainPage) {
    auto* measurement = new QGroupBox(dialogText(kMainPage, 3), mainPage);
    auto* m = new QGridLayout(measurement);
    auto* start = new QPushButton(dialogText(kMainPage, 4), measurement);
    start->setObjectName(QString::number(MNDMainPage::StartMeasurementCmd));
    auto* stop = new QPushButton(dialogText(kMainPage, 5), measurement);
    stop->setObjectName(QString::number(MNDMainPage::StopMeasurementCmd));
    m->addWidget(start, 0, 0);
    m->addWidget(stop, 0, 1);
    QObject::connect(start, &QPushButton::clicked, this, [this] { m_control->startMeasurement(1); });
    QObject::connect(stop, &QPushButton::clicked, this, [this] { m_control->stopMeasurement(); });
    m_phase = new QLabel(measurement);
    m_phase->setObjectName("1806");
    m->addWidget(m_phase, 1, 0);
    m_progress = new QProgressBar(measurement);
    m_progress->setObjectName("1805");
    // The progress is shown in percent: phaseProgress has to deliver 0 to 100, since QProgressBar
    // ignores a value outside its range and keeps the old one.
    m_progress->setRange(0, 100);
    m->addWidget(m_progress, 1, 1);
    // Rows 0 and 1 hold the buttons and the phase. The four options take rows 2 to 5, the two
    // parameter buttons 6 and 7, the stored count 8 and the message 9, so another option in the
    // list moves the rest down by itself.
    int row = 2;
    // Each pair is the page's option id and the text id of its label. An option added here also
    // needs its line in updateFromModel, or its box would never follow the model.
    for (auto [id, text] : {std::pair{int(MNDMainPage::Activity), 33460u},
                            std::pair{int(MNDMainPage::Continuous), 33461u},
                            std::pair{int(MNDMainPage::CommentOnStart), 33456u},
                            std::pair{int(MNDMainPage::FmDumpLogging), 33634u}}) {
        auto* box = new QCheckBox(uiText(text), measurement);
        box->setObjectName(QString::number(id));
        m->addWidget(box, row++, 0, 1, 2);
        m_options[id] = box;
        // The signal is clicked and not toggled, because setChecked in updateFromModel emits
        // toggled too: a mere refresh would then flip the option in the page again. The id is
        // copied into the handler, so each box keeps its own after the loop has ended.
        QObject::connect(box, &QCheckBox::clicked, this, [this, id = id] {
            if (MNDMainPage* page = m_control->getMainPage()) (void)page->toggleOption(id);
        });
    }
    auto* edit = new QPushButton(dialogText(kMainPage, 6), measurement);
    m_edit = edit;
    edit->setObjectName(QString::number(MNDMainPage::EditParameters));
    m->addWidget(edit, row++, 0, 1, 2);
    QObject::connect(edit, &QPushButton::clicked, this, [this] {
        // The role is asked for at every click and may be null; the button then does nothing.
        if (DeviceParameterEditRole* role = m_control->parameterEditRole()) role->editDeviceParameters();
    });
    auto* utility = new QPushButton(uiText(33565), measurement);
    utility->setObjectName(QString::number(MNDMainPage::ParamUtility));
    m->addWidget(utility, row++, 0, 1, 2);
    QObject::connect(utility, &QPushButton::clicked, this, [this] { (void)m_control->performDeviceAction(MNDMainPage::ParamUtility); });
    m_stored = new QLabel(measurement);
    m_stored->setObjectName("1807");
    m->addWidget(m_stored, row++, 0, 1, 2);
    m_message = new QLabel(measurement);
    m_message->setObjectName("1808");
    m_message->setWordWrap(true);
    m->addWidget(m_message, row, 0, 1, 2);
    return measurement;
}

// The calibration page: the offsets' and the fingerprints' calibrations (disabled until the
// page enables them) and "Close".
QWidget* MNDControlWindow::buildCalibrationPage() {
    auto* calibPage = new QWidget(m_pages);
    calibPage->setObjectName(QString::number(kCalibPage));
    auto* cl = new QVBoxLayout(calibPage);
    auto* offsets = new QGroupBox(dialogText(kCalibPage, 1), calibPage);
    auto* ol = new QVBoxLayout(offsets);
    auto* prints = new QGroupBox(dialogText(kCalibPage, 2), calibPage);
    auto* pl = new QVBoxLayout(prints);
    // The order here is the order on the page. The last two entries go into the fingerprints'
    // group, the other five into the offsets' group.
    const std::pair<int, QString> buttons[] = {
        {MNDControlCalib::Temperature, dialogText(kCalibPage, 3)},     {MNDControlCalib::Transmission, dialogText(kCalibPage, 4)},
        {MNDControlCalib::ChlorophyllA, dialogText(kCalibPage, 5)},    {MNDControlCalib::Ultrafiltrated, dialogText(kCalibPage, 6)},
        {MNDControlCalib::Distilled, dialogText(kCalibPage, 7)},       {MNDControlCalib::AlgaeClasses, dialogText(kCalibPage, 8)},
        {MNDControlCalib::CorrectionFactors, dialogText(kCalibPage, 9)}};
    for (const auto& [id, text] : buttons) {
        const bool fingerprints = id == MNDControlCalib::AlgaeClasses || id == MNDControlCalib::CorrectionFactors;
        auto* b = new QPushButton(text, fingerprints ? prints : offsets);
        b->setObjectName(QString::number(id));
        // Stays disabled until buttonsChanged finds the calibration page allowing this id, so a
        // new button needs only its entry in the table above and the page's consent.
        b->setEnabled(false);
        (fingerprints ? pl : ol)->addWidget(b);
        // Kept by id, which lets buttonsChanged ask the page about each button without a second
        // list of the commands.
        m_calibrations[id] = b;
        QObject::connect(b, &QPushButton::clicked, this, [this, id = id] {
            if (MNDControlCalib* calib = m_control->getCalibrationPage()) (void)calib->calibrate(id);
        });
    }
    cl->addWidget(offsets);
    cl->addWidget(prints);
    auto* close = new QPushButton(dialogText(kCalibPage, 10), calibPage);
    close->setObjectName(QString::number(MNDControlCalib::Close));
    // The same request as closing the window by its frame: it is the control that decides what
    // becomes of the connection and the window.
    QObject::connect(close, &QPushButton::clicked, this, [this] { (void)m_control->closeConnection(); });
    cl->addWidget(close);
    cl->addStretch();
    return calibPage;
}

MNDControlWindow::~MNDControlWindow() = default;

// Copies the page's present state into the widgets and may be called as often as wished. Without a
// main page the widgets keep what they last showed.
void MNDControlWindow::updateFromModel() {
    MNDMainPage* page = m_control->getMainPage();
    if (!page) return;
    const std::string port = page->options().portName();
    // The port is left alone while the box has the focus, so a refresh during typing does not wipe
    // out the user's entry. An empty port name does not clear the box, and an equal text is not
    // set again, which would move the cursor.
    if (!m_port->hasFocus() && !port.empty() && m_port->currentText().toStdString() != port) m_port->setEditText(q(port));
    m_status->setText(q(page->display().statusText()));
    m_phase->setText(q(page->display().phaseText()));
    m_progress->setValue(page->display().phaseProgress());
    // These ids must be the ones buildMeasurementGroup entered: operator[] would add a null
    // pointer for an unknown id, and the call on it would crash.
    m_options[MNDMainPage::Activity]->setChecked(page->options().activity());
    m_options[MNDMainPage::Continuous]->setChecked(page->options().continuous());
    m_options[MNDMainPage::CommentOnStart]->setChecked(page->options().commentOnStart());
    m_options[MNDMainPage::FmDumpLogging]->setChecked(page->options().fmDump());
    m_options[MNDMainPage::Activity]->setEnabled(page->isOptionEnabled(MNDMainPage::Activity));
    // This option disappears when the page does not offer it, whereas the activity box and the
    // edit button stay visible and are only greyed.
    m_options[MNDMainPage::FmDumpLogging]->setVisible(page->isOptionEnabled(MNDMainPage::FmDumpLogging));
    m_edit->setEnabled(page->isOptionEnabled(MNDMainPage::EditParameters));
    m_stored->setText(q(instrumentTextWith(dialogTextId(kMainPage, 7), {static_cast<unsigned>(page->records().measurementsStored())})));
    m_message->setText(q(page->lastMessage()));
}

// Like the other dialogs here it is placed over the parent widget if there is one, and over this
// window otherwise.
bool MNDControlWindow::runCommentDialog(DBConnection* database, const std::string& unitType,
                                        std::vector<CommentEntry>& fields) {
    return runCommentEntryDialog(database, unitType, fields, parentWidget() ? parentWidget() : this);
}

// Builds one sheet page for each page made for this access level and hands its ownership to the
// sheet. True only when the sheet ends with 1; any other ending counts as not confirmed.
bool MNDControlWindow::runParameterEditor(KVFParameterModel& model, int accessLevel) {
    ParameterValuesDlg sheet(40128, model.getUnitName(), false, parentWidget() ? parentWidget() : this);
    for (auto& page : makeParameterPages(model, accessLevel)) sheet.addPage(std::move(page));
    return sheet.DoModal() == 1;
}

// Claims a dialog for every command; one that runDialog has no case for comes back from there as
// NotApplied.
bool MNDControlWindow::hasDialog(int) { return true; }

// Blocks until the dialog for the command is closed. The transmission and offset dialogs answer 1
// for accepted and 2 for anything else, so Qt's own 0 for a rejected dialog never reaches the
// caller from them.
int MNDControlWindow::runDialog(const MNDControlCalib::DialogRequest& request) {
    QWidget* parent = parentWidget() ? parentWidget() : this;
    switch (request.command) {
        case MNDControlCalib::Temperature: {
            CKVFSensorCalibrationDlg dialog(parent, request.dialogId, request.channel,
                                            ZynAppControler::getInstance()->getAccessLevel());
            return platform::execModal(dialog);
        }
        case MNDControlCalib::Transmission: {
            CSensorTransCalibDlg dialog(parent, request.dialogId, request.channel, request.model, false, request.tick);
            return platform::execModal(dialog) == QDialog::Accepted ? 1 : 2;
        }
        // The three offset calibrations share one dialog; the request's mode, dialog id and
        // channel tell them apart.
        case MNDControlCalib::ChlorophyllA:
        case MNDControlCalib::Ultrafiltrated:
        case MNDControlCalib::Distilled: {
            CKVFOffsetCalibrationDlg dialog(parent, request.dialogId, request.channel, request.model, request.mode, false,
                                            request.tick);
            // A count of 0 or less leaves the dialog with the count it was constructed with.
            if (request.measurementCount > 0) {
                // The count goes in before init(), which then works with the new number. The type
                // field was filled while the dialog was being constructed, so its text has to be
                // fetched from the model again. Should control 1005 be missing or no line edit,
                // the cast gives null and the text is skipped.
                dialog.model().setMeasurementCount(false, request.measurementCount);
                dialog.model().init();
                if (auto* type = qobject_cast<QLineEdit*>(dialog.control(1005))) type->setText(q(dialog.model().typeText()));
            }
            return platform::execModal(dialog) == QDialog::Accepted ? 1 : 2;
        }
        case MNDControlCalib::AlgaeClasses:
            return MNDFingerCalibDialog::run(parent, request.dialogId, -1, request.channel, request.model,
                                             request.importer, request.databasePath, request.tick);
        case MNDControlCalib::CorrectionFactors: {
            KVFCorrCalibDlg dialog(parent, request.dialogId, request.model, request.factory, true);
            // The dialog itself translates how it was closed into the caller's result, so the 1 or
            // 2 of the offset dialogs is not applied here.
            return dialog.result(platform::execModal(dialog));
        }
        default: return MNDFingerCalib::NotApplied;
    }
}

std::unique_ptr<CTransferWindowInterface> MNDControlWindow::openTransferWindow(bool cancelable) {
    return makeTransferWindow(parentWidget() ? parentWidget() : this, cancelable);
}

// A transfer started from the parameter utility shows its progress there, as long as that window
// still exists. Otherwise the call falls back to a separate transfer window, so the caller gets a
// display either way.
std::unique_ptr<CTransferWindowInterface> MNDControlWindow::openTransferWindow(bool inParamUtility, bool cancelable) {
    if (inParamUtility && m_paramUtility) return makeUtilityTransfer(m_paramUtility.data());
    return openTransferWindow(cancelable);
}

// Null before the first showParamUtility(true), after showParamUtility(false), and once the window
// has been destroyed by its parent, as the QPointer notices that.
CParamUtility* MNDControlWindow::paramUtility() const { return m_paramUtility.data(); }

// Shows, or creates at need, the one utility window; a second call with true brings the existing
// one to the front and keeps its contents.
void MNDControlWindow::showParamUtility(bool show) {
    if (!show) {
        // Called from inside the utility's button handler: the window goes once that returns.
        if (m_paramUtility) m_paramUtility->deleteLater();
        // Cleared at once although the old window lives until the event loop deletes it. A show
        // that follows immediately therefore builds a new window and does not revive the dying
        // one.
        m_paramUtility = nullptr;
        return;
    }
    if (!m_paramUtility) {
        m_paramUtility = new CParamUtility(
            [this](int command) {
                // The main page is looked up for each command and not stored with the window,
                // since the utility can stay open while the control's pages change.
                if (MNDMainPage* page = m_control->getMainPage()) (void)page->onCommand(command);
            },
            parentWidget() ? parentWidget() : this);
    }
    m_paramUtility->show();
    m_paramUtility->raise();
}

// Returns the chosen path, or an empty string when the user cancels; callers have to take empty as
// "do nothing".
std::string MNDControlWindow::askDumpFile(bool forSaving) {
    QFileDialog dialog(this, uiText(33565), QString(), uiFileFilter(33566));
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, loading insists on an existing file.
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A name typed without an ending gets one: "unit1" is returned as "unit1.prm".
    if (forSaving) dialog.setDefaultSuffix("prm");
    if (platform::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
}

void MNDControlWindow::showMessage(const std::string& text) { QMessageBox::warning(this, windowTitle(), q(text)); }

// Asks the calibration page about each button anew. Without such a page they are all disabled, so
// no calibration can be started from here.
void MNDControlWindow::buttonsChanged() {
    MNDControlCalib* calib = m_control->getCalibrationPage();
    for (auto& [id, button] : m_calibrations) button->setEnabled(calib && calib->isButtonEnabled(id));
}

void MNDControlWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window on its own; the control is asked to
    // close the connection instead, and the window stays as it is until the control acts.
    event->ignore();
    (void)m_control->closeConnection();
}

// F5 and F6 do the same as the Start and Stop buttons and are consumed here. The other keys go on
// to QDialog, which needs them for its usual keyboard handling.
void MNDControlWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        m_control->startMeasurement(1);
    } else if (event->key() == Qt::Key_F6) {
        m_control->stopMeasurement();
    } else {
        QDialog::keyPressEvent(event);
    }
}

// One window object is returned in two roles, as client of the main page and as client of the
// calibration page, so both pages talk to the same widgets.
MNDControl::Window makeMNDControlWindow(QWidget* parent, unsigned captionId, MNDControl& control) {
    auto* window = new MNDControlWindow(parent, captionId, &control);
    return {makeDeviceWindow(window), window, window};
}
