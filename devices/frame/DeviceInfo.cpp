/*
 * Turns a set of optional status values into one line of text. Each constructor fills only the
 * values it is given and leaves the rest at their "not given" marks, which the renderer compares
 * against to decide what to print. Texts are held as pointers throughout, so the caller's strings
 * are read only when the line is rendered.
 */
#include "devices/frame/DeviceInfo.h"

#include <sstream>

#include "services/NLSHelper.h"
#include "services/TypedNumber.h"

std::string MFCDeviceInfoRenderer::render(const DeviceInfo& info) {
    // Numbers in fixed notation with one decimal in the program's language, a space before their
    // unit.
    auto number = [](double value) { return typednum::shownNumber(value, 1); };
    // Each part brings its own leading space, so the line starts with one, and is empty when no
    // value is given.
    std::ostringstream out;
    if (info.getVoltage() != DeviceInfo::NoVoltage) out << " " << number(info.getVoltage()) << " V";
    if (info.getTime() != DeviceInfo::NoTime) out << " " << formatOleDate(info.getTime(), "%H:%M:%S");
    if (info.getStatusText() && !info.getStatusText()->empty()) out << " [" << *info.getStatusText() << "]";
    // The flow is kept per hour; the bracket divides by 60, so 120.0 l/h also shows as 2.0 l/min.
    if (info.getFlow() != DeviceInfo::NoFlow) {
        out << " " << number(info.getFlow()) << " l/h (" << number(info.getFlow() / 60.0) << " l/min)";
    }
    // A date without a text, or a text without a date, prints nothing.
    if (info.getTextDate() != DeviceInfo::NoTime && info.getDatedText() && !info.getDatedText()->empty()) {
        out << " " << formatOleDate(info.getTextDate(), "%x") << ": " << *info.getDatedText();
    }
    return out.str();
}

// The other constructors except the copy delegate here, which gives them their renderer.
DeviceInfo::DeviceInfo() : m_renderer(std::make_unique<MFCDeviceInfoRenderer>()) {}
DeviceInfo::DeviceInfo(const std::string* statusText) : DeviceInfo() { m_statusText = statusText; }
DeviceInfo::DeviceInfo(double flow) : DeviceInfo() { m_flow = flow; }
DeviceInfo::DeviceInfo(double voltage, double time) : DeviceInfo() {
    m_voltage = voltage;
    m_time = time;
}
DeviceInfo::DeviceInfo(double voltage, double time, const std::string* statusText) : DeviceInfo(voltage, time) {
    m_statusText = statusText;
}
DeviceInfo::DeviceInfo(double textDate, const std::string* datedText) : DeviceInfo() {
    m_textDate = textDate;
    m_datedText = datedText;
}

// The renderer is uniquely owned, so a copy makes its own, while both objects then point to the
// same texts.
DeviceInfo::DeviceInfo(const DeviceInfo& other)
    : m_voltage(other.m_voltage), m_time(other.m_time), m_statusText(other.m_statusText), m_flow(other.m_flow),
      m_textDate(other.m_textDate), m_datedText(other.m_datedText),
      m_renderer(std::make_unique<MFCDeviceInfoRenderer>()) {}

// The target keeps its own renderer, which holds no state.
DeviceInfo& DeviceInfo::operator=(const DeviceInfo& other) {
    m_voltage = other.m_voltage;
    m_time = other.m_time;
    m_statusText = other.m_statusText;
    m_flow = other.m_flow;
    m_textDate = other.m_textDate;
    m_datedText = other.m_datedText;
    return *this;
}

DeviceInfo::~DeviceInfo() = default;

// Renders the argument, not this object's own values.
std::string DeviceInfo::render(const DeviceInfo& info) { return m_renderer ? m_renderer->render(info) : std::string(); }
