/*
 * Shows the control's status text and carries out the dialogs the control asks for through the
 * client interface. Modal dialogs live on the stack for one call and their outcome goes back as
 * the return value. Modeless windows are held in QPointers, which turn null when Qt deletes the
 * window, so the next request builds a new one. Commands from the parameter utility take the
 * opposite way, from its callback through m_control into the control.
 */
#include "devices/online/ui/YXOControlWindow.h"

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "devices/online/ui/UnitTestDialogs.h"
#include "devices/kit/AnalyserFingerCalib.h"
#include "devices/kit/ui/AnalyserFingerCalibDialog.h"
#include "devices/kit/ui/CalibrationDialogs.h"
#include "devices/kit/ui/DeviceDialogs.h"
#include "devices/kit/ui/DeviceWindow.h"
#include "devices/kit/ui/TransferWindow.h"
#include "parameters/ui/ParamUtility.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppControler.h"
#include "services/ui/UiText.h"

YXOControlWindow::YXOControlWindow(QWidget* parent, YXOControl* control)
    : QWidget(parent, Qt::Window), m_control(control) {
    setObjectName("370");
    setWindowTitle(dialogText(370, 0));
    m_status = new QLabel(this);
    m_status->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    // Fills the label with the first status, so m_status must exist before this call.
    stateChanged();
    hide();
}

// With a parent widget, the error window and the utility are its children, so Qt would not delete
// them along with this window. The utility must not outlive it either, as its callback holds this
// pointer. Deleting a null QPointer target does nothing.
YXOControlWindow::~YXOControlWindow() {
    delete m_hardwareError.data();
    delete m_paramUtility.data();
    m_control = nullptr;
}

void YXOControlWindow::runCleaningTest(CCleaningDeviceInterface* unit) {
    // The dialog works on the caller's unit until exec returns, so the unit must stay alive that
    // long.
    CTestCleaning dialog(window(), unit);
    dialog.exec();
}

void YXOControlWindow::runPumpTest(CPumpDeviceInterface* pump) {
    CTestPump dialog(window(), pump);
    dialog.exec();
}

void YXOControlWindow::showHardwareError(std::uint32_t textId) {
    // Made on first use, and again if the parent or Qt has deleted the earlier one in the
    // meantime.
    if (!m_hardwareError) m_hardwareError = new CHardwareError(parentWidget());
    m_hardwareError->showError(textId);
}

void YXOControlWindow::showSkipActivity() {
    if (!m_skipActivity) m_skipActivity = new CSkipActivityForced(parentWidget());
    m_skipActivity->show();
}

void YXOControlWindow::stateChanged() {
    if (m_control) m_status->setText(QString::fromStdString(m_control->statusText()));
}

void YXOControlWindow::showAlert(const std::string& text) {
    if (!m_alerts) {
        m_alerts = new QWidget(parentWidget() ? parentWidget() : this, Qt::Tool);
        // Closing deletes the window with its text, and m_alerts turns null. m_alertText is a
        // child that dies with it but is a plain pointer, so it may be used only while m_alerts is
        // set. The next alert starts with an empty list.
        m_alerts->setAttribute(Qt::WA_DeleteOnClose);
        m_alerts->setWindowTitle(dialogText(373, 0));
        m_alerts->setObjectName("373");
        m_alertText = new QPlainTextEdit(m_alerts);
        m_alertText->setReadOnly(true);
        m_alertText->setMinimumSize(360, 160);
        auto* layout = new QVBoxLayout(m_alerts);
        layout->addWidget(m_alertText);
    }
    // A text that begins with "BLUE" is a notice, shown in blue; the others are alarms.
    QString message = QString::fromStdString(text);
    const bool notice = message.startsWith("BLUE");
    // "BLUE Pump ready" becomes "Pump ready": the four letters go, then the blanks around the
    // rest.
    if (notice) message = message.mid(4).trimmed();
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    // Escaping comes before the line breaks are replaced, or the <br> tags would be shown as text.
    // The three-argument arg() fills all places in one pass, so a "%1" inside the message stays as
    // it is.
    m_alertText->appendHtml(QString("<span style=\"color:%1\">%2 %3</span>")
                                .arg(notice ? "blue" : "red", stamp, message.toHtmlEscaped().replace("\n", "<br>")));
    m_alerts->show();
    m_alerts->raise();
}


bool YXOControlWindow::runCommentDialog(DBConnection* database, std::vector<CommentEntry>& fields) {
    return runCommentEntryDialog(database, "yxo", fields, parentWidget() ? parentWidget() : this);
}

// Returns 1 for an applied calibration and 2 for one left without applying; 0 stands for a command
// with no such outcome, which is 1798 or an unknown one.
int YXOControlWindow::runCalibration(const OnlineCalibration& c) {
    QWidget* parent = parentWidget() ? parentWidget() : this;
    const auto applied = [](int result) { return result == QDialog::Accepted ? 1 : 2; };
    switch (c.command) {
        case 1798: {
            CKVFSensorCalibrationDlg dialog(parent, c.dialogId, c.adapter, ZynAppControler::getInstance()->getAccessLevel());
            (void)platform::execModal(dialog);
            return 0;
        }
        case 1799: {
            CSensorTransCalibDlg dialog(parent, c.dialogId, c.adapter, c.model, true);
            return applied(platform::execModal(dialog));
        }
        case 1855:
        case 1800:
        case 1801: {
            CKVFOffsetCalibrationDlg dialog(parent, c.dialogId, c.adapter, c.model, c.mode, true);
            // A count of 0 or less leaves the count the dialog's model starts with.
            if (c.measurementCount > 0) dialog.model().setMeasurementCount(false, c.measurementCount);
            return applied(platform::execModal(dialog));
        }
        // This dialog reports its own result type instead of a QDialog code, so the applied helper
        // does not fit and the mapping to 1 or 2 is written out.
        case 1802:
            return MNDFingerCalibDialog::run(parent, c.dialogId, c.mode, c.adapter, c.model, nullptr, c.databasePath) ==
                           MNDFingerCalib::Applied
                       ? 1
                       : 2;
        case 1803: {
            KVFCorrCalibDlg dialog(parent, c.dialogId, c.model, c.factory, true);
            return dialog.result(platform::execModal(dialog));
        }
        default: return 0;
    }
}

std::unique_ptr<CTransferWindowInterface> YXOControlWindow::openTransferWindow(bool inParamUtility) {
    // Without an open utility the request falls through to a transfer window of its own.
    if (inParamUtility && m_paramUtility) return makeUtilityTransfer(m_paramUtility.data());
    return makeTransferWindow(parentWidget() ? parentWidget() : this);
}

void YXOControlWindow::showParamUtility(bool show) {
    if (!show) {
        // Called from inside the utility's button handler: the window goes once that returns.
        if (m_paramUtility) m_paramUtility->deleteLater();
        // Cleared at once, although the deletion waits for the event loop: paramUtility() gives
        // null from here on, and a new request to show builds a fresh utility instead of reviving
        // the dying one.
        m_paramUtility = nullptr;
        return;
    }
    if (!m_paramUtility) {
        m_paramUtility = new CParamUtility(
            [this](int command) {
                if (m_control) m_control->onParamUtilityCommand(command);
            },
            parentWidget() ? parentWidget() : this);
    }
    m_paramUtility->show();
    m_paramUtility->raise();
}

CParamUtility* YXOControlWindow::paramUtility() const { return m_paramUtility.data(); }

std::string YXOControlWindow::askDumpFile(bool forSaving) {
    return askParaDumpFile(parentWidget() ? parentWidget() : this, forSaving);
}

// Both parts of the result refer to the same new object: one through the wrapper from
// makeDeviceWindow, the other directly.
YXOControl::Window makeYXOControlWindow(QWidget* parent, YXOControl& control) {
    auto* window = new YXOControlWindow(parent, &control);
    return {makeDeviceWindow(window), window};
}
