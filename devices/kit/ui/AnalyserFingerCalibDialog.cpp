/*
 * Puts a window on a finger calibration model that does the measuring and computing. User actions
 * go to the model through the button and box handlers, and a timer and a hidden button feed it
 * while a run is on. The way back is a single method that redraws every state-dependent control
 * from the model, so handlers do not touch the display themselves. The model must be initialised
 * before the window is built, because the constructor already reads class names and factors from
 * it, and it gets the window as its client only afterwards.
 */
#include "devices/kit/ui/AnalyserFingerCalibDialog.h"
#include "devices/kit/ui/CalibrationDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/UiText.h"

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// A factor with six significant digits and the decimal sign of the program's language.
QString number(double v) { return QString::number(v, 'g', 6).replace('.', uiLocale().decimalPoint()); }
// The dialog's texts are those of template 359, which it shares with the probe's.
constexpr std::uint32_t kTexts = 359;
}  // namespace

// The order matters: connectControls() needs the controls of the three build methods, and
// changed() writes to those controls and also uses the flash timer.
MNDFingerCalibDialog::MNDFingerCalibDialog(QWidget* parent, MNDFingerCalib& model) : QDialog(parent), m_model(model) {
    // The name tells the three variants apart, while all of them take their texts from template
    // 359.
    setObjectName(QString::number(m_model.variant() == 0 ? 359 : m_model.variant() == 1 ? 393 : 397));
    // Kept unchanged as the base from which changed() has the model build the window title each
    // time.
    m_title = dialogText(kTexts, 0);
    setWindowTitle(m_title);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buildSampleFields());
    layout->addWidget(buildFactorGroup());
    layout->addLayout(buildButtonRow());
    connectControls();
    createRunTimers();
    changed();
}

// The class, the known concentration with its unit, the water of the offsets, the measurement's
// index and the mean transmission.
QLayout* MNDFingerCalibDialog::buildSampleFields() {
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(dialogText(kTexts, 1), this), 0, 0);
    m_class = new QComboBox(this);
    m_class->setObjectName("1154");
    for (const std::string& name : m_model.classNames()) m_class->addItem(q(name));
    // Adding the first item to an empty combo box selects it; this undoes that, so the user has to
    // pick a class. The signal is not yet connected, so the model hears nothing of it.
    m_class->setCurrentIndex(-1);
    top->addWidget(m_class, 0, 1);
    auto* concentrationCaption = new QLabel(dialogText(kTexts, 3), this);
    // The model receives the very text the label shows.
    m_model.setConcentrationCaption(concentrationCaption->text().toStdString());
    top->addWidget(concentrationCaption, 1, 0);
    m_concentration = new QLineEdit(this);
    m_concentration->setObjectName("1153");
    top->addWidget(m_concentration, 1, 1);
    m_unit = new QLabel(this);
    m_unit->setObjectName("2256");
    top->addWidget(m_unit, 1, 2);
    // Both radio buttons have the dialog as parent, which makes them exclude each other; the first
    // check mark is set by changed().
    m_filtrated = new QRadioButton(dialogText(kTexts, 6), this);
    m_filtrated->setObjectName("1145");
    m_distilled = new QRadioButton(dialogText(kTexts, 7), this);
    m_distilled->setObjectName("1362");
    top->addWidget(m_filtrated, 2, 0);
    top->addWidget(m_distilled, 2, 1);
    top->addWidget(new QLabel(dialogText(kTexts, 4), this), 3, 0);
    m_index = new QLabel(this);
    m_index->setObjectName("1233");
    top->addWidget(m_index, 3, 1);
    top->addWidget(new QLabel(dialogText(kTexts, 12), this), 4, 0);
    m_transmission = new QLabel(this);
    m_transmission->setObjectName("1155");
    top->addWidget(m_transmission, 4, 1);
    return top;
}

// The old and new factor per LED (the second detector's rows under the first's); a factor the
// analyser has no column for shows "---" disabled.
QWidget* MNDFingerCalibDialog::buildFactorGroup() {
    auto* factors = new QGroupBox(dialogText(kTexts, 17), this);
    auto* grid = new QGridLayout(factors);
    grid->addWidget(new QLabel(dialogText(kTexts, 18), factors), 1, 0);
    grid->addWidget(new QLabel(dialogText(kTexts, 19), factors), 2, 0);
    // More than eight factors mean a second detector, whose old and new values take rows 3 and 4.
    if (m_model.factorCount() > 8) {
        grid->addWidget(new QLabel(dialogText(kTexts, 20), factors), 3, 0);
        grid->addWidget(new QLabel(dialogText(kTexts, 21), factors), 4, 0);
    }
    for (int led = 0; led < 8; ++led) {
        // Only LEDs with a column (the UV LED's shows "---" when missing) get a caption.
        if (!m_model.isShown(led) && led != 5 && !(m_model.factorCount() > 8 && m_model.isShown(led + 8))) continue;
        auto* label = new QLabel(q(m_model.ledLabel(led)), factors);
        // Ids run from 1350: LED 5 is 1355.
        label->setObjectName(QString::number(1350 + led));
        grid->addWidget(label, 0, led + 1);
    }
    for (int i = 0; i < m_model.factorCount(); ++i) {
        if (!m_model.isShown(i) && !(i % 8 == 5)) continue;
        // Factors are numbered through both detectors: index 13 is LED 5 of the second one, as 13
        // % 8 = 5. Of the factors without a column only those of LED 5 get fields; the others
        // leave their place in the grid empty.
        const int led = i % 8;
        const bool second = i >= 8;
        auto* oldEdit = new QLineEdit(factors);
        // Four id ranges, each with the LED added: factor 2 has 1530 for the old and 1139 for the
        // new value, factor 10 (second detector, LED 2) has 2276 and 2284.
        oldEdit->setObjectName(QString::number((second ? 2274 : 1528) + led));
        showReadOnly(*oldEdit);
        auto* newEdit = new QLineEdit(factors);
        newEdit->setObjectName(QString::number((second ? 2282 : 1137) + led));
        showReadOnly(*newEdit);
        if (!m_model.isShown(i)) {
            oldEdit->setText("---");
            newEdit->setText("---");
            oldEdit->setEnabled(false);
            newEdit->setEnabled(false);
        } else {
            // Only fields with a real factor enter the maps, so changed() does not overwrite the
            // "---" of the others.
            m_old[i] = oldEdit;
            m_new[i] = newEdit;
        }
        grid->addWidget(oldEdit, second ? 3 : 1, led + 1);
        grid->addWidget(newEdit, second ? 4 : 2, led + 1);
    }
    return factors;
}

// Start/Stop, Apply and Cancel; none is the default button.
QLayout* MNDFingerCalibDialog::buildButtonRow() {
    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(dialogText(kTexts, 13), this);
    m_start->setObjectName("1234");
    m_stop = new QPushButton(dialogText(kTexts, 14), this);
    m_stop->setObjectName("1872");
    m_apply = new QPushButton(dialogText(kTexts, 15), this);
    m_apply->setObjectName("1");
    m_cancel = new QPushButton(dialogText(kTexts, 16), this);
    m_cancel->setObjectName("2");
    for (QPushButton* b : {m_start, m_stop, m_apply, m_cancel}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the
        // concentration field would then press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    return buttons;
}

void MNDFingerCalibDialog::connectControls() {
    // The handlers pass input on and read back only what they need to decide about the timer or
    // the dialog's result.
    QObject::connect(m_class, &QComboBox::currentIndexChanged, this, [this](int index) { m_model.selectClass(index); });
    QObject::connect(m_filtrated, &QRadioButton::toggled, this, [this](bool on) {
        // Switching between the two buttons fires `toggled` on both; only the one going on may set
        // the offset type.
        if (on) m_model.setOffsetType(0);
    });
    QObject::connect(m_distilled, &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_model.setOffsetType(1);
    });
    QObject::connect(m_start, &QPushButton::clicked, this, [this] {
        // The concentration is handed over here and not while typing, so a change made during a
        // run has no effect on it.
        m_model.setKnownConcentrationText(m_concentration->text().toStdString());
        m_model.start();
        // If the model is still at step 0 after start(), no run has begun and the timer stays off.
        if (m_model.step() != 0) m_timer->start();
    });
    QObject::connect(m_stop, &QPushButton::clicked, this, [this] {
        // Stopped first, so that no timer call reaches the model while it is stopping.
        m_timer->stop();
        m_model.stop();
    });
    QObject::connect(m_apply, &QPushButton::clicked, this, [this] {
        // The dialog closes whatever apply() returns; every result other than Applied is reported
        // as NotApplied.
        done(m_model.apply() == MNDFingerCalib::Applied ? MNDFingerCalib::Applied : MNDFingerCalib::NotApplied);
    });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { done(MNDFingerCalib::NotApplied); });
}

// What drives a run: the hidden button an answer notification clicks, the model's timer and
// the flashing caption.
void MNDFingerCalibDialog::createRunTimers() {
    // The answers waiting now.
    auto* notify = new QPushButton(this);
    // Found by its object name; a click on it makes the model take the answers.
    notify->setObjectName("1709");
    notify->hide();
    QObject::connect(notify, &QPushButton::clicked, this, [this] { m_model.onSerNotify(); });
    // Only set up here; the Start button sets it going and Stop ends it.
    m_timer = new QTimer(this);
    m_timer->setInterval(static_cast<int>(MNDFingerCalib::kTimerMs));
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { m_model.onTimer(); });
    m_flash = new QTimer(this);
    m_flash->setInterval(kFlashMs);
    QObject::connect(m_flash, &QTimer::timeout, this, [this] {
        // The last tick stops the timer but still raises its alert, so a full round gives kFlashes
        // alerts. The count then stays at kFlashes, which keeps changed() from starting another
        // round in the same run.
        if (++m_flashes >= kFlashes) m_flash->stop();
        QApplication::alert(this, kFlashMs / 2);
    });
}

void MNDFingerCalibDialog::showMessage(const std::string& text) {
    (void)platform::showMessage(text, platform::MessageIcon::Information);
}

bool MNDFingerCalibDialog::confirm(const std::string& text) {
    // Only OK counts as consent; any other answer gives false.
    return platform::showMessage(text, platform::MessageIcon::Question, platform::MessageButtons::OkCancel) ==
           platform::MessageAnswer::Ok;
}

// Redraws everything from the model. It is called once by the constructor and must be able to run
// at any time after that, so it sets each state outright and does not rely on what was shown
// before.
void MNDFingerCalibDialog::changed() {
    m_unit->setText(q(m_model.unitText()));
    // The radio button matching the model's offset type is then checked, which also unchecks the
    // other.
    m_filtrated->setEnabled(m_model.filtratedWaterEnabled());
    (m_model.offsetType() == 1 ? m_distilled : m_filtrated)->setChecked(true);
    m_index->setText(QString::number(m_model.measurementIndex()));
    m_transmission->setText(q(m_model.meanTransmissionText()));
    // The map key is the factor's index in the model, 8 and up for the second detector.
    for (auto& [i, edit] : m_old) edit->setText(number(m_model.oldFactors()[i]));
    for (auto& [i, edit] : m_new) edit->setText(number(m_model.newFactors()[i]));
    // Start and Stop take turns: exactly one of them is shown.
    m_start->setVisible(m_model.startShown());
    m_stop->setVisible(!m_model.startShown());
    m_apply->setEnabled(m_model.applyEnabled());
    m_cancel->setEnabled(m_model.cancelEnabled());
    // Built from the stored base title and not from the current one, so additions do not pile up
    // with each call.
    setWindowTitle(q(m_model.title(m_title.toStdString())));
    // Flashing begins once per run. The isActive() test covers calls before the first tick, when
    // the count is still 0 and another start() would begin the interval anew.
    if (m_model.inProgress() && !m_flash->isActive() && m_flashes == 0) {
        m_flash->start();
    } else if (!m_model.inProgress()) {
        m_flash->stop();
        // Resetting the count after the run lets the next one flash again.
        m_flashes = 0;
    }
}

// Replaces the interval kTimerMs set at construction; it does not start the timer.
void MNDFingerCalibDialog::setTimerInterval(int ms) { m_timer->setInterval(ms); }

bool MNDFingerCalibDialog::isFlashing() const { return m_flash && m_flash->isActive(); }

int MNDFingerCalibDialog::run(QWidget* parent, int dialogId, int variant, CLegacyConnectionAdapterInterface* channel,
                              KVFParameterModel* model, CKVFDeviceImporter* importer,
                              const std::string& databasePath, TickSource tick) {
    MNDFingerCalib calib(dialogId, variant, tick);
    calib.setDatabasePath(databasePath);
    // A failed init() ends here with NotApplied and no window.
    if (!calib.init(channel, model, importer, nullptr)) return MNDFingerCalib::NotApplied;
    MNDFingerCalibDialog dialog(parent, calib);
    // Registered only now that the constructor has created all the controls changed() writes to.
    calib.setClient(&dialog);
    // The window can also be closed with a result of QDialog's own; whatever is not Applied
    // becomes NotApplied for the caller.
    return platform::execModal(dialog) == MNDFingerCalib::Applied ? MNDFingerCalib::Applied : MNDFingerCalib::NotApplied;
}
