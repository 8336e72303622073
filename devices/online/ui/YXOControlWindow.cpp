#include "devices/online/ui/YXOControlWindow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "devices/online/ui/UnitTestDialogs.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"

YXOControlWindow::YXOControlWindow(QWidget* parent, YXOControl* control)
    : QWidget(parent, Qt::Window), m_control(control) {
    setObjectName("370");
    setWindowTitle("Online analyser");
    m_status = new QLabel(this);
    m_status->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    stateChanged();
    hide();
}

YXOControlWindow::~YXOControlWindow() {
    delete m_hardwareError.data();
    m_control = nullptr;
}

void YXOControlWindow::runCleaningTest(CCleaningDeviceInterface* unit) {
    CTestCleaning dialog(window(), unit);
    dialog.exec();
}

void YXOControlWindow::runPumpTest(CPumpDeviceInterface* pump) {
    CTestPump dialog(window(), pump);
    dialog.exec();
}

void YXOControlWindow::showHardwareError(std::uint32_t textId) {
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

CHardwareError* YXOControlWindow::hardwareError() const { return m_hardwareError.data(); }

bool YXOControlWindow::runCommentDialog(DBConnection* database, std::vector<CommentEntry>& fields) {
    return runCommentEntryDialog(database, "yxo", fields, parentWidget() ? parentWidget() : this);
}

YXOControl::Window makeYXOControlWindow(QWidget* parent, YXOControl& control) {
    auto* window = new YXOControlWindow(parent, &control);
    return {window, window};
}
