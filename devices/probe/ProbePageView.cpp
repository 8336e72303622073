#include "devices/probe/ProbePageView.h"

#include <algorithm>

#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentClock.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/probe/KavrelscopeControlMain.h"

using Page = CKavrelscopeControlMain;

ProbePageView::ProbePageView(const CKavrelscopeControlMain& page, DeviceLink& link) : m_page(page), m_link(link) {}

void ProbePageView::refreshPortList() { m_ports = m_link.portList(true); }

std::string ProbePageView::selectedPort() const {
    const std::string open = m_page.isConnected() ? m_link.portFromConnectionText() : std::string();
    return open.empty() ? m_chosenPort : open;
}

std::vector<std::string> ProbePageView::portList() const {
    std::vector<std::string> ports = m_ports;
    const std::string port = selectedPort();
    if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    return ports;
}

bool ProbePageView::isControlEnabled(int id) const {
    const bool connected = m_page.isConnected();
    const bool busy = m_page.isBusy();
    const bool model = m_page.m_models.current() != nullptr;
    switch (id) {
        case Page::SyncClock:
        case Page::ReadParams:
        case Page::EditParams:
        case Page::Airpressure:
        case Page::AirpressureFromFirstData:
        case Page::CommentOnStart: return connected && !busy;
        case Page::AllData:
        case Page::ReadParamsAndData:
        case Page::DeleteData: return connected && model && !busy;
        case Page::Battery:
        case Page::Clock:
        case Page::Datasets: return connected;
        case Page::PortCombo:
        case Page::SearchDevice: return !m_page.isMeasuring() && !busy;
        case Page::AirpressureText:
            return connected && !busy && m_page.m_run.hasFixedAirpressure() && !m_page.m_settings.airpressureFromFirstData();
        case Page::StartMeasurementCmd: return connected && model && !busy;
        case Page::StopMeasurementCmd: return m_page.isMeasuring();
        default: return true;
    }
}

std::string ProbePageView::statusText() const {
    const ResultRecorder& recorder = m_page.m_recorder;
    if (m_page.isConnected()) {
        if (m_page.isMeasuring()) return recorder.withNotice(instrumentText(40111));
        if (m_page.isBusy() && m_page.getState() == Page::Transfer) return recorder.withNotice(instrumentText(40110));
    }
    return recorder.withNotice(m_link.stateText());
}

bool ProbePageView::showsDevice() const { return m_page.isConnected() && m_page.getState() != Page::Start; }

std::string ProbePageView::batteryText() const {
    const double battery = m_page.status().battery;
    return showsDevice() && battery > 0.0 ? userNumber(battery, 2) : std::string();
}

std::string ProbePageView::clockText() const {
    return showsDevice() ? instrumentclock::clockText(m_page.status().deviceClock) : std::string();
}

std::string ProbePageView::datasetsText() const {
    return showsDevice() ? instrumentTextWith(40105, {m_page.status().datasets}) : std::string();
}

const std::string& ProbePageView::airpressureText() const { return m_page.m_run.airpressureText(); }

std::string ProbePageView::title() const {
    const std::string& name = m_link.unitName();
    return name.empty() ? instrumentText(40104) : instrumentText(40104) + " [" + name + "]";
}
