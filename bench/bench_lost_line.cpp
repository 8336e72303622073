// A lost line, as every device control's link sees it: an instrument on a socat pseudo-terminal
// is identified, then its adapter is pulled (socat ends, both terminals hang up) and the link is
// polled every 100 ms as a panel's timer polls it. Timed from the pull to the link reporting the
// instrument unconnected; the goal is the next poll, well within a second (the tests assert the
// order of what happens, not this time).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/Connection.h"
#include "comm/ConnectionState.h"
#include "comm/DeviceSearch.h"
#include "comm/PtyPair.h"
#include "devices/frame/DeviceLink.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(100);

class Client : public CZynSearchDeviceClientInterface {};

void BM_LostLineToUnconnected(benchmark::State& state) {
    testsupport::TempDir tmp;
    testsupport::LinkedPty line(tmp.file("line"), tmp.file("device"));
    DeviceLink link(
        [](const std::string&, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
            auto connection = std::make_unique<RS232Connection>();
            serial = connection.get();
            return connection;
        },
        [](bool) { return std::vector<std::string>{}; }, [](int, const std::string&, const std::string&) {});
    link.setIdentification(
        [&] {
            std::string answer;
            if (link.query("000", "001", answer, 1000, false)) link.setState(CConnectionState::Connected);
        },
        [] {});
    Client client;
    (void)link.addClient(&client);
    const auto pollUntil = [&](bool connected, std::chrono::milliseconds every) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (link.isConnected() != connected && Clock::now() < end) {
            std::this_thread::sleep_for(every);
            (void)link.poll(&client);
        }
        return link.isConnected() == connected;
    };
    for (auto _ : state) {
        if (!line.start()) {
            state.SkipWithError("socat");
            return;
        }
        auto peer = std::make_unique<testsupport::ScriptedPeer>(line.deviceEnd(), [](const std::string& l, testsupport::ScriptedPeer& p) {
            if (l == "000") p.send("001\r");
        });
        if (link.connectionText().empty() && link.watchedPort().empty()) (void)link.open(makeConnectionText(line.programEnd(), 19200));
        if (!pollUntil(true, std::chrono::milliseconds(5))) {
            state.SkipWithError("not identified");
            return;
        }
        peer.reset();
        line.stop();
        const auto pulled = Clock::now();
        if (!pollUntil(false, kPoll)) {
            state.SkipWithError("the lost line was not seen");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - pulled).count());
    }
}
BENCHMARK(BM_LostLineToUnconnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
