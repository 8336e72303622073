/*
 * Shows the probe panel's two pages as tabs and passes clicks, port choices and the keys F5 and F6
 * on to the panel or its page models. Data comes back by updateFromModel for the main page and by
 * a 100 ms timer for the calibration buttons; m_updating keeps a refresh from being taken for user
 * input. The page models also call this window to run their modal dialogs and to open the
 * transfer, warm-up and parameter windows. Both pages are looked up through m_panel at the time of
 * use, so a page that does not exist is skipped.
 */
#include "devices/probe/ui/KavrelscopeControlWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "DBCommon/YXOLiteException.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/ui/AirpressureDialog.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ui/CalibrationDialogs.h"
#include "devices/kit/ui/DeviceDialogs.h"
#include "devices/kit/ui/DeviceWindow.h"
#include "devices/kit/ui/TransferWindow.h"
#include "devices/probe/ui/SetDeviceTimeDialog.h"
#include "devices/probe/ui/WarmupWindow.h"
#include "import/KVFParameterModel.h"
#include "parameters/ui/ParamUtility.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "platform/MessageBox.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppControler.h"
#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
// The dialog templates of the main and the calibration page.
constexpr std::uint32_t kMainPage = 348;
constexpr std::uint32_t kCalibPage = 353;
// "%.2lf mbar"
constexpr std::uint32_t kTextAirpressure = 33307;

}  // namespace

CKavrelscopeControlWindow::CKavrelscopeControlWindow(QWidget* parent, unsigned captionId, CKavrelscopeControl* panel)
    : QDialog(parent), m_panel(panel) {
    setObjectName(QString::number(captionId));
    setWindowTitle(uiText(captionId));
    auto* outer = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    outer->addWidget(m_tabs);
    auto* mainPage = new QWidget(m_tabs);
    mainPage->setObjectName(QString::number(kMainPage));
    m_tabs->addTab(mainPage, dialogText(kMainPage, 0));
    m_tabs->addTab(buildCalibrationPage(), dialogText(kCalibPage, 0));
    // Seen on either tab.
    m_startNotice = new QLabel(this);
    m_startNotice->setObjectName("startNotice");
    m_startNotice->setWordWrap(true);
    m_startNotice->hide();
    outer->addWidget(m_startNotice);
    auto* layout = new QVBoxLayout(mainPage);
    layout->addWidget(buildConnectionGroup());
    layout->addWidget(buildMeasurementGroup());
    layout->addWidget(buildImportGroup());
    layout->addWidget(buildClockGroup());
    layout->addWidget(addButton(this, CKavrelscopeControlMain::ClosePanel, 17));

    // Connected only now because buildConnectionGroup creates m_port. textActivated reports the
    // user's choice and not setCurrentText, so showing the model's port does not choose it again.
    connect(m_port, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!m_updating && page()) page()->choosePort(text.toStdString());
    });
    // Connected after both tabs are in, since adding the first one already emits currentChanged.
    // The comparison here and the one in showPage stop the panel and the tabs from switching each
    // other in a circle.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_panel && m_panel->getActivePage() != index) m_panel->activatePage(index);
    });
    m_calibrationTimer = new QTimer(this);
    // Runs whichever tab is in front. The page is fetched anew at each timeout, and
    // updateCalibrationPage follows even without one, so that the buttons go grey when the page is
    // gone.
    connect(m_calibrationTimer, &QTimer::timeout, this, [this] {
        if (CKavrelscopeControlCalib* calib = calibrationPage()) calib->onTimer();
        updateCalibrationPage();
    });
    m_calibrationTimer->start(100);
}

// The port, "Search device" and the line's status.
QWidget* CKavrelscopeControlWindow::buildConnectionGroup() {
    auto* connection = new QGroupBox(dialogText(kMainPage, 1), this);
    auto* c = new QGridLayout(connection);
    m_port = new QComboBox(connection);
    m_port->setObjectName("1012");
    // Editable, so a port missing from the list can be typed. m_port is not entered in m_controls;
    // updateFromModel enables it separately under the id PortCombo.
    m_port->setEditable(true);
    c->addWidget(m_port, 0, 0);
    c->addWidget(addButton(connection, CKavrelscopeControlMain::SearchDevice, 2), 0, 1);
    // The status may name a long path (results kept in a file): cut to the room there is.
    // A line that never widens the window: the room of 40 characters at most, a longer text cut
    // in its middle.
    m_status = new platform::ElidedLabel(connection, Qt::ElideMiddle, 40);
    m_status->setObjectName("1804");
    m_status->setTextFormat(Qt::PlainText);
    c->addWidget(m_status, 1, 0, 1, 2);
    return connection;
}

// Start and Stop, the air pressure, the comment on start and the parameters.
QWidget* CKavrelscopeControlWindow::buildMeasurementGroup() {
    auto* measurement = new QGroupBox(dialogText(kMainPage, 3), this);
    auto* m = new QGridLayout(measurement);
    m->addWidget(addButton(measurement, CKavrelscopeControlMain::StartMeasurementCmd, 4), 0, 0);
    m->addWidget(addButton(measurement, CKavrelscopeControlMain::StopMeasurementCmd, 5), 0, 1);
    m->addWidget(addButton(measurement, CKavrelscopeControlMain::Airpressure, 6), 1, 0);
    m_airpressure = new QLabel(measurement);
    m_airpressure->setObjectName("1824");
    m->addWidget(m_airpressure, 1, 1);
    m->addWidget(addButton(measurement, CKavrelscopeControlMain::AirpressureFromFirstData, 7), 2, 0, 1, 2);
    m->addWidget(addButton(measurement, CKavrelscopeControlMain::CommentOnStart, 8), 3,
                 0, 1, 2);
    m->addWidget(addButton(measurement, CKavrelscopeControlMain::EditParams, 9), 4, 0);
    return measurement;
}

// The transfers from the probe's memory, the data sets it holds and their deletion.
QWidget* CKavrelscopeControlWindow::buildImportGroup() {
    auto* import = new QGroupBox(dialogText(kMainPage, 10), this);
    auto* i = new QGridLayout(import);
    i->addWidget(addButton(import, CKavrelscopeControlMain::AllData, 11), 0, 0);
    i->addWidget(addButton(import, CKavrelscopeControlMain::ReadParams, 12), 1, 0);
    i->addWidget(addButton(import, CKavrelscopeControlMain::ReadParamsAndData, 13), 1, 1);
    m_datasets = new QLabel(import);
    m_datasets->setObjectName("1031");
    // Entered by hand, because addButton registers only what it creates itself. Without the entry
    // the label would not be greyed by the loop in updateFromModel.
    m_controls[CKavrelscopeControlMain::Datasets] = m_datasets;
    i->addWidget(m_datasets, 2, 0);
    i->addWidget(addButton(import, CKavrelscopeControlMain::DeleteData, 14), 2, 1);
    return import;
}

// The battery's voltage, the probe's clock and its synchronisation.
QWidget* CKavrelscopeControlWindow::buildClockGroup() {
    auto* clock = new QGroupBox(dialogText(kMainPage, 15), this);
    auto* k = new QGridLayout(clock);
    m_battery = new QLineEdit(clock);
    m_battery->setObjectName("1016");
    m_battery->setReadOnly(true);
    m_controls[CKavrelscopeControlMain::Battery] = m_battery;
    k->addWidget(m_battery, 0, 0);
    k->addWidget(new QLabel("V", clock), 0, 1);
    m_clock = new QLineEdit(clock);
    m_clock->setObjectName("1017");
    m_clock->setReadOnly(true);
    m_controls[CKavrelscopeControlMain::Clock] = m_clock;
    k->addWidget(m_clock, 1, 0);
    k->addWidget(addButton(clock, CKavrelscopeControlMain::SyncClock, 16), 1, 1);
    return clock;
}

QWidget* CKavrelscopeControlWindow::buildCalibrationPage() {
    auto* pageWidget = new QWidget(m_tabs);
    pageWidget->setObjectName(QString::number(kCalibPage));
    auto* layout = new QVBoxLayout(pageWidget);
    // Creates one button, names it by its command id and sends that id to the calibration page on
    // a click. The Close button stays out of m_calibrationButtons, so it can still be used while
    // the calibrations are disabled. Without auto-default, Enter in another control does not press
    // one of these buttons.
    auto add = [&](QWidget* parent, QLayout* into, int id, const QString& text) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        into->addWidget(b);
        if (id != CKavrelscopeControlCalib::ClosePanel) m_calibrationButtons[id] = b;
        connect(b, &QPushButton::clicked, this, [this, id] {
            if (CKavrelscopeControlCalib* calib = calibrationPage()) (void)calib->onCommand(id);
        });
    };
    add(pageWidget, layout, CKavrelscopeControlCalib::Sensors, dialogText(kCalibPage, 1));
    add(pageWidget, layout, CKavrelscopeControlCalib::SampleTemperature, dialogText(kCalibPage, 2));
    add(pageWidget, layout, CKavrelscopeControlCalib::Transmission, dialogText(kCalibPage, 3));
    auto* offsets = new QGroupBox(dialogText(kCalibPage, 4), pageWidget);
    auto* o = new QVBoxLayout(offsets);
    add(offsets, o, CKavrelscopeControlCalib::OffsetUltrafiltrated, dialogText(kCalibPage, 5));
    add(offsets, o, CKavrelscopeControlCalib::OffsetDistilled, dialogText(kCalibPage, 6));
    layout->addWidget(offsets);
    auto* prints = new QGroupBox(dialogText(kCalibPage, 7), pageWidget);
    auto* f = new QVBoxLayout(prints);
    add(prints, f, CKavrelscopeControlCalib::AlgaeClasses, dialogText(kCalibPage, 8));
    add(prints, f, CKavrelscopeControlCalib::CorrectionFactors, dialogText(kCalibPage, 9));
    layout->addWidget(prints);
    layout->addStretch();
    add(pageWidget, layout, CKavrelscopeControlCalib::ClosePanel, dialogText(kCalibPage, 10));
    // Disabled from the start; updateCalibrationPage turns them on once the page's model allows
    // it.
    for (auto& [id, button] : m_calibrationButtons) button->setEnabled(false);
    return pageWidget;
}

// Null without a panel, or when the panel returns no calibration page, so callers test the result
// before use.
CKavrelscopeControlCalib* CKavrelscopeControlWindow::calibrationPage() const {
    return m_panel ? m_panel->getCalibrationPage() : nullptr;
}

// Called from the panel's side through the callback made in makeKavrelscopeControlWindow. A page
// already in front is left alone.
void CKavrelscopeControlWindow::showPage(int index) {
    if (m_tabs && m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
}

// The buttons share one state: with no calibration page, or a page that says no, all entries of
// the map are disabled together.
void CKavrelscopeControlWindow::updateCalibrationPage() {
    CKavrelscopeControlCalib* calib = calibrationPage();
    const bool on = calib && calib->buttonsEnabled();
    for (auto& [id, button] : m_calibrationButtons) button->setEnabled(on);
}

// --- the calibration dialogs ---------------------------------------------------------------------

void CKavrelscopeControlWindow::runSensorCalibration(CLegacyConnectionAdapterInterface& adapter) {
    // The access level is read at the moment of opening, so the dialog works with the level in
    // force then, not the one at the time the panel was created.
    CKVFSensorCalibrationDlg dialog(dialogParent(), 160, &adapter, ZynAppControler::getInstance()->getAccessLevel());
    (void)platform::execModal(dialog);
}

void CKavrelscopeControlWindow::runTemperatureCalibration(CLegacyConnectionAdapterInterface& adapter) {
    KVFTempCalibDlg dialog(dialogParent(), &adapter);
    (void)platform::execModal(dialog);
}

void CKavrelscopeControlWindow::runTransmissionCalibration(CLegacyConnectionAdapterInterface& adapter) {
    KVFTransCalibDlg dialog(dialogParent(), &adapter);
    (void)platform::execModal(dialog);
}

// True only when the dialog was accepted; any other way of closing it counts as false.
bool CKavrelscopeControlWindow::runOffsetCalibration(CLegacyConnectionAdapterInterface& adapter,
                                                     KVFParameterModel& model, int templateId, int waterType) {
    CKVFOffsetCalibrationDlg dialog(dialogParent(), templateId, &adapter, &model, waterType, false);
    return platform::execModal(dialog) == QDialog::Accepted;
}

// Returns 1 for an accepted dialog and 2 otherwise, so the result must not be tested as a bool: a
// cancelled run is non-zero too. The store callback is moved into the dialog.
int CKavrelscopeControlWindow::runFingerprintCalibration(CLegacyConnectionAdapterInterface& adapter,
                                                         KVFParameterModel& model, int templateId,
                                                         KVFFingerCalibModel::StoreLine store) {
    KVFFingerCalibDlg dialog(dialogParent(), templateId, &adapter, &model, std::move(store));
    return platform::execModal(dialog) == QDialog::Accepted ? 1 : 2;
}

// The modal result is not returned as it is: the dialog's own result() translates it, so the
// dialog must still exist at that point.
int CKavrelscopeControlWindow::runCorrectionCalibration(KVFParameterModel& model, KVFParameterModel* factory,
                                                        int templateId) {
    KVFCorrCalibDlg dialog(dialogParent(), templateId, &model, factory, true);
    return dialog.result(platform::execModal(dialog));
}

// Acts only in one case: this window is hidden and yet still the active one. A visible window
// keeps the focus, and when another window is active nothing is taken from it. With no parent
// there is nothing to activate.
void CKavrelscopeControlWindow::keepMainWindowActive() {
    if (isVisible() || !isActiveWindow()) return;
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr) main->activateWindow();
}

std::unique_ptr<CTransferWindowInterface> CKavrelscopeControlWindow::openCalibrationTransferWindow(bool cancelable) {
    return makeTransferWindow(dialogParent(), cancelable);
}

// Takes this window off the main page as its client, so the page cannot ask a destroyed window for
// a refresh or a dialog.
CKavrelscopeControlWindow::~CKavrelscopeControlWindow() {
    if (page()) page()->setClient(nullptr);
}

CKavrelscopeControlMain* CKavrelscopeControlWindow::page() const { return m_panel ? m_panel->getMainPage() : nullptr; }

// Creates a check box for the three option ids and a push button for the others, and enters it in
// m_controls, from where updateFromModel enables it by id. A click on a check box passes its new
// state to setCheckBox; on a push button the bool has no meaning and the id goes out as a command.
// Clicks are dropped during a refresh or without a main page.
QAbstractButton* CKavrelscopeControlWindow::addButton(QWidget* parent, int id, std::uint32_t text) {
    const bool check = id == CKavrelscopeControlMain::AllData || id == CKavrelscopeControlMain::AirpressureFromFirstData ||
                       id == CKavrelscopeControlMain::CommentOnStart;
    QAbstractButton* b = check ? static_cast<QAbstractButton*>(new QCheckBox(dialogText(kMainPage, text), parent))
                               : static_cast<QAbstractButton*>(new QPushButton(dialogText(kMainPage, text), parent));
    b->setObjectName(QString::number(id));
    if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
    m_controls[id] = b;
    connect(b, &QAbstractButton::clicked, this, [this, id, check](bool on) {
        if (m_updating || !page()) return;
        if (check) {
            page()->setCheckBox(id, on);
        } else {
            (void)page()->onCommand(id);
        }
    });
    return b;
}

// Copies the main page's state into the controls; without a page they keep what they show.
// m_updating covers the whole refresh, so that handlers which fire because of it return at once.
void CKavrelscopeControlWindow::updateFromModel() {
    CKavrelscopeControlMain* p = page();
    if (!p) return;
    m_updating = true;
    setWindowTitle(q(p->view().title()));
    m_status->setText(q(p->view().statusText()));
    m_startNotice->setText(q(p->startNotice()));
    m_startNotice->setVisible(!p->startNotice().empty());
    // No voltage gives an empty field rather than a zero, which would look like a flat battery.
    const std::optional<double> battery = p->view().battery();
    m_battery->setText(battery ? typedNumberText(*battery, 2) : QString());
    m_clock->setText(q(p->view().clockText()));
    m_datasets->setText(q(p->view().datasetsText()));
    m_airpressure->setText(
        q(instrumentTextWith(kTextAirpressure, {typedNumberText(p->view().airpressure(), 2).toStdString()})));
    const std::vector<std::string> ports = p->view().portList();
    if (m_port->count() != static_cast<int>(ports.size())) {
        m_port->clear();
        for (const std::string& port : ports) m_port->addItem(q(port));
    }
    // While the box has the focus its text is left alone, since a refresh would otherwise
    // overwrite a port name the user is still typing.
    if (!m_port->hasFocus()) m_port->setCurrentText(q(p->view().selectedPort()));
    m_port->setEnabled(p->view().isControlEnabled(CKavrelscopeControlMain::PortCombo));
    // Covers buttons, check boxes and the display fields entered by hand. The cast is null for
    // anything but a check box, so only those take a checked state; setChecked does not emit
    // clicked, so the state is not sent back to the page.
    for (auto& [id, widget] : m_controls) {
        widget->setEnabled(p->view().isControlEnabled(id));
        if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(p->isCheckBoxSet(id));
    }
    m_updating = false;
}

// The leading :: is needed: without it the name finds this member, which takes two arguments, and
// not the free function. The pressure may be written even on false, so it counts only when this
// returns true.
bool CKavrelscopeControlWindow::runAirpressureDialog(CLegacyConnectionAdapterInterface& adapter, double& airpressure) {
    return ::runAirpressureDialog(parentWidget() ? parentWidget() : this, adapter, airpressure) == QDialog::Accepted;
}

// The modal result can be dropped because the dialog synchronises the clock itself when accepted.
void CKavrelscopeControlWindow::runSetDeviceTime(CLegacyConnectionAdapterInterface& adapter) {
    CSetDeviceTime dialog(parentWidget() ? parentWidget() : this, &adapter);
    (void)platform::execModal(dialog);
}

bool CKavrelscopeControlWindow::runCommentDialog(DBConnection* database, const std::string& unitType,
                                                 std::vector<ProbeCommentField>& fields) {
    return runCommentEntryDialog(database, unitType, fields, parentWidget() ? parentWidget() : this);
}

// The pages for the given access level are moved into the sheet, which is built for this one run.
// Only a modal result of 1 counts as accepted.
bool CKavrelscopeControlWindow::runParameterEditor(KVFParameterModel& model, int accessLevel) {
    ParameterValuesDlg sheet(40128, model.getUnitName(), false, parentWidget() ? parentWidget() : this);
    for (auto& page : makeParameterPages(model, accessLevel)) sheet.addPage(std::move(page));
    return sheet.DoModal() == 1;
}

std::string CKavrelscopeControlWindow::askDumpFile(bool forSaving) { return askParaDumpFile(this, forSaving); }

// The parameter window may have gone since the transfer was asked for. m_paramUtility is then
// null, and the transfer gets a window of its own instead.
std::unique_ptr<CTransferWindowInterface> CKavrelscopeControlWindow::openTransferWindow(bool inParamUtility) {
    if (inParamUtility && m_paramUtility) return makeUtilityTransfer(m_paramUtility.data());
    return makeTransferWindow(parentWidget() ? parentWidget() : this);
}

// The window is created at the first show and afterwards only hidden, so later calls reuse it.
// Hiding one that was never created does nothing. The texts are set at each show, because the two
// flags can differ from one call to the next.
void CKavrelscopeControlWindow::showWarmupWindow(bool show, bool sendResults, bool storeResults) {
    if (!show) {
        if (m_warmup) m_warmup->hide();
        return;
    }
    if (!m_warmup) m_warmup = new CWarmupWindow(parentWidget() ? parentWidget() : this);
    m_warmup->setInfoText(sendResults, storeResults);
    m_warmup->show();
}

CParamUtility* CKavrelscopeControlWindow::paramUtility() const { return m_paramUtility.data(); }

void CKavrelscopeControlWindow::showParamUtility(bool show) {
    if (!show) {
        // Called from inside the utility's button handler: the window goes once that returns.
        if (m_paramUtility) m_paramUtility->deleteLater();
        // Cleared by hand, because the QPointer becomes null only when the deletion really
        // happens. Until then paramUtility() would return a window about to go, and a new show
        // would bring that one up instead of creating another.
        m_paramUtility = nullptr;
        return;
    }
    if (!m_paramUtility) {
        // The utility's commands go to the main page like those of the buttons here, so both take
        // the same path through onCommand.
        m_paramUtility = new CParamUtility([this](int command) { (void)page()->onCommand(command); },
                                           parentWidget() ? parentWidget() : this);
    }
    m_paramUtility->show();
    m_paramUtility->raise();
}

// Qt stacks override cursors, so each call with true needs one with false: two on and one off
// still leave the wait cursor.
void CKavrelscopeControlWindow::setWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Ignoring the event keeps Qt from closing the window itself; the panel's closeConnection decides
// what happens instead.
void CKavrelscopeControlWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    (void)m_panel->closeConnection();
}

// F5 and F6 go straight to the panel and not through onCommand, so the tab in front does not
// matter. Other keys keep QDialog's handling.
void CKavrelscopeControlWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        m_panel->startMeasurement(1);
    } else if (event->key() == Qt::Key_F6) {
        m_panel->stopMeasurement();
    } else {
        QDialog::keyPressEvent(event);
    }
}

// One window object is handed over in several roles: wrapped by makeDeviceWindow, as plain
// pointers, and inside the callback that switches pages. The pointers and the callback do not own
// it, so they must not be used after the window is destroyed.
CKavrelscopeControl::Window makeKavrelscopeControlWindow(QWidget* parent, unsigned captionId,
                                                         CKavrelscopeControl& panel) {
    auto* window = new CKavrelscopeControlWindow(parent, captionId, &panel);
    return {makeDeviceWindow(window), window, window, [window](int page) { window->showPage(page); }};
}
