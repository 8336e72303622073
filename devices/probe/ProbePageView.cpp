/*
 * Works out what the window shows from the page, link, recorder, models, run, settings and status,
 * asking them anew on each call. It holds them by reference, so they must outlive the view. Its
 * own state is just the port list last fetched and the chosen port; until refreshPortList() has
 * run, portList() offers at most the selected port.
 */
#include "devices/probe/ProbePageView.h"

#include <algorithm>

#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/InstrumentClock.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ProbeImportModels.h"
#include "devices/probe/ProbeMeasurementRun.h"
#include "devices/probe/ProbePageState.h"
#include "devices/probe/ProbeSettings.h"

using Page = CKavrelscopeControlMain;

ProbePageView::ProbePageView(ProbePageViewParts parts) : m_parts(parts) {}

bool ProbePageView::isConnected() const { return m_parts.link.isConnected(); }

void ProbePageView::refreshPortList() { m_ports = m_parts.link.portList(true); }

std::string ProbePageView::selectedPort() const {
    // The open line wins over the choice; an empty port text falls back to m_chosenPort.
    const std::string open = isConnected() ? m_parts.link.portFromConnectionText() : std::string();
    return open.empty() ? m_chosenPort : open;
}

std::vector<std::string> ProbePageView::portList() const {
    std::vector<std::string> ports = m_ports;
    const std::string port = selectedPort();
    // The selected port may be absent from the fetched list: with COM3 fetched and DEMO selected,
    // the result is COM3, DEMO.
    if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    return ports;
}

bool ProbePageView::isControlEnabled(int id) const {
    const bool connected = isConnected();
    const bool busy = m_parts.page.isBusy();
    const bool model = m_parts.models.current() != nullptr;
    switch (id) {
        case Page::SyncClock:
        case Page::ReadParams:
        case Page::EditParams:
        case Page::Airpressure:
        case Page::AirpressureFromFirstData:
        case Page::CommentOnStart: return connected && !busy;
        case Page::AllData:
        case Page::ReadParamsAndData:
        // These also need an import model, so they stay disabled when no database could be opened.
        case Page::DeleteData: return connected && model && !busy;
        case Page::Battery:
        case Page::Clock:
        case Page::Datasets: return connected;
        case Page::PortCombo:
        case Page::SearchDevice: return !m_parts.page.isMeasuring() && !busy;
        case Page::AirpressureText:
            // The pressure from the first data takes precedence over a fixed one, as in
            // ProbeMeasurementRun::resultModel(), so both conditions are needed.
            return connected && !busy && m_parts.run.hasFixedAirpressure() && !m_parts.settings.airpressureFromFirstData();
        case Page::StartMeasurementCmd: return connected && model && !busy;
        // Asks neither for a connection nor for idleness, since a running measurement keeps the
        // page busy.
        case Page::StopMeasurementCmd: return m_parts.page.isMeasuring();
        default: return true;
    }
}

std::string ProbePageView::statusText() const {
    const ResultRecorder& recorder = m_parts.recorder;
    if (isConnected()) {
        // Tested before the transfer, because the database can be reserved during a measurement
        // too. Busy in a state other than Transfer falls through to the link's own text.
        if (m_parts.page.isMeasuring()) return recorder.withNotice(instrumentText(40111));
        if (m_parts.page.isBusy() && m_parts.page.getState() == Page::Transfer) return recorder.withNotice(instrumentText(40110));
    }
    return recorder.withNotice(m_parts.link.stateText());
}

bool ProbePageView::showsDevice() const { return isConnected() && m_parts.page.getState() != Page::Start; }

std::optional<double> ProbePageView::battery() const {
    const double battery = m_parts.status.battery;
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (!showsDevice() || !(battery > 0.0)) return std::nullopt;
    return battery;
}

std::string ProbePageView::clockText() const {
    return showsDevice() ? instrumentclock::clockText(m_parts.status.deviceClock) : std::string();
}

std::string ProbePageView::datasetsText() const {
    return showsDevice() ? instrumentTextWith(40105, {m_parts.status.datasets}) : std::string();
}

double ProbePageView::airpressure() const { return m_parts.run.airpressure(); }

std::string ProbePageView::title() const {
    const std::string& name = m_parts.link.unitName();
    return name.empty() ? instrumentText(40104) : instrumentText(40104) + " [" + name + "]";
}
