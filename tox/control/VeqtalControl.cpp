/*
 * Joins the tox test's model to its window and to the main frame, answering menu requests and the
 * question before closing from the model's state. The model is in place before the window factory
 * runs, because the window works on it, and is destroyed after the window. Settings come from the
 * injected services where given, otherwise from ZynDeviceSetting.
 */
#include "tox/control/VeqtalControl.h"

#include "devices/frame/DeviceRoleActions.h"
#include "platform/MessageBox.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"

VeqtalControl::VeqtalControl(const DeviceControlContext& context, const WindowFactory& makeWindow,
                             std::unique_ptr<CVeqtalerCtrModel> model, Services services)
    : m_services(std::move(services)), m_model(std::move(model)) {
    m_window = makeWindow(context.parent, *this);
    // The lambdas capture the model object rather than the control, so they may run only while
    // m_model is alive.
    CVeqtalerCtrModel& lending = *m_model;
    m_parameters = std::make_unique<LentParameters>([&lending] { return lending.openParameterModel(); },
                                                    [&lending](CParameterManagerModel* m) { return lending.closeParameterModel(m); });
}

VeqtalControl::~VeqtalControl() {
    // The window unregisters from the model when it goes; then the model and its session.
    m_window.reset();
    m_model.reset();
}

// Without a session under way the document may close unasked; otherwise any answer but Yes keeps
// it open.
bool VeqtalControl::agreesToCloseDocument() {
    if (!m_model->isSessionUnderWay()) return true;
    return platform::showMessage(ZynLanguageFormatter::getInstance()->getString(kTextCloseDuringSession, true),
                                 platform::MessageIcon::Question,
                                 platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes;
}

std::string VeqtalControl::configuredPort() {
    DeviceSettingInterface* mnd = m_services.mndSettings ? m_services.mndSettings : ZynDeviceSetting::getInstance();
    if (!mnd || !mnd->hasSingleParameter("COM")) return {};
    return mnd->getSingleParameter("COM").getAsString("");
}

DeviceSettingInterface* VeqtalControl::vqSettings() {
    if (m_services.vqSettings) return m_services.vqSettings;
    return ZynDeviceSetting::getVQInstance(resolveUserFile(getUserDataDir() + "vq.xml"));
}

void VeqtalControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    const bool visible = m_window && m_window->isVisible();
    items.push_back({ZynLanguageFormatter::getInstance()->getString(33459, true), visible ? 0 : kShowControl});
    if (!m_model->isConnected() && m_model->isProcessReady()) {
        items.push_back({ZynLanguageFormatter::getInstance()->getString(33478, true), kDemoMode});
    }
}

bool VeqtalControl::performDeviceAction(int command) {
    // Clears bit 16, so a command arriving as 99014 (33478 + 65536) is still recognised as
    // kDemoMode.
    command &= ~0x10000;
    if (command == kShowControl && getWindow()) {
        m_window->bringToFront();
        return true;
    }
    if (command == kDemoMode) {
        m_model->connect("DEMO");
        return true;
    }
    return false;
}
