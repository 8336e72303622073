// A simulated probe on a serial line, for trying the program by hand: it answers the program's
// dialogue with the simulated probe's parameter memory, and once started ("140") sends a result
// line of the simulated profile every --interval ms, with the time of its clock in whole
// seconds as a probe writes it. Every --damage-every-th line goes out with a wrong checksum and
// is sent again, sound, on the program's NAK. With --nak-answer the probe answers the first NAK
// for each such line with a NAK run of its own ("say again") and repeats the line on the next
// NAK. --unrepeated n sends the n-th result line damaged and ignores the NAK for it. A start
// ("140") ends a running measurement ("141") and begins anew; the stop's hello ends it ("141").
// On SIGINT or SIGTERM it ends and prints what it sent; --log writes each result line to a
// file as it first goes out.
//
//   probe_damaged_lines <device end of the line> [--interval ms] [--damage-every n] [--nak-answer]
//                       [--unrepeated n] [--log file]

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "comm/KVDemoConnectionFactory.h"
#include "comm/PtyPair.h"
#include "import/ProbeInstrument.h"
#include "import/ScriptedInstrument.h"
#include "services/NLSHelper.h"

using namespace testsupport;

namespace {

std::atomic<bool> g_end{false};

void onSignal(int) { g_end = true; }

struct Options {
    int intervalMs = 333;
    int damageEvery = 3;
    bool nakAnswer = false;  // the first NAK for each damaged line is answered by a NAK run
    int unrepeated = 0;      // this result line goes out damaged and its NAK is ignored (0: none)
    std::FILE* log = nullptr;
};

class Probe {
public:
    explicit Probe(const Options& options)
        : m_intervalMs(options.intervalMs), m_damageEvery(options.damageEvery), m_nakAnswer(options.nakAnswer),
          m_unrepeated(options.unrepeated), m_log(options.log) {}
    ~Probe() { stopSending(); }

    ScriptedPeer::Script script() {
        auto parameters = bridgeTo(*m_instrument.connection);
        return [this, parameters](const std::string& line, ScriptedPeer& peer) {
            if (line.empty()) return;
            if (line == "146 4") return send(peer, "147 4 12.6\r");
            if (const std::string clock = rightClockAnswer(line); !clock.empty()) return send(peer, clock);
            if (line.rfind("NAK", 0) == 0) return repeat(peer);
            if (line.rfind("300", 0) == 0) return send(peer, "301 0 0\r");
            if (line == "140") {
                // A start ends the running measurement, as the probe does.
                if (m_sending) {
                    stopSending();
                    send(peer, "141\r");
                    report("measurement ended by a start");
                }
                return startSending(peer);
            }
            if (line == "000" && m_sending) {
                stopSending();
                send(peer, "141\r001\r");
                report("measurement stopped");
                return;
            }
            // Anything else ends a running measurement, as the probe does.
            if (m_sending) {
                stopSending();
                send(peer, "141\r");
            }
            std::lock_guard lock(m_sendMutex);
            parameters(line, peer);
        };
    }

    void report(const char* why) {
        std::lock_guard lock(m_sendMutex);
        std::printf("%s: %d result lines sent, %d of them damaged, %d repeats sent, %d NAK runs sent, %d NAKs "
                    "unanswered\n",
                    why, m_lines, m_damaged, m_repeats, m_nakRuns, m_unanswered);
        std::fflush(stdout);
    }

private:
    void send(ScriptedPeer& peer, const std::string& bytes) {
        std::lock_guard lock(m_sendMutex);
        peer.send(bytes);
    }

    void repeat(ScriptedPeer& peer) {
        std::lock_guard lock(m_sendMutex);
        if (m_owed.empty()) {
            ++m_unanswered;
            return;
        }
        if (m_nakAnswer && !std::exchange(m_saidAgain, true)) {
            peer.send("NAKNAKNAK\r");
            ++m_nakRuns;
            return;
        }
        m_saidAgain = false;
        peer.send(withChecksum(m_owed.front()) + "\r");
        m_owed.pop_front();
        ++m_repeats;
    }

    void startSending(ScriptedPeer& peer) {
        stopSending();
        m_sending = true;
        m_sender = std::thread([this, &peer] {
            static const std::vector<std::string> profile = CKVDemoDataFactory().getMeasurementData();
            auto next = std::chrono::steady_clock::now();
            std::unique_lock lock(m_sendMutex);
            while (m_sending) {
                next += std::chrono::milliseconds(m_intervalMs);
                // The probe's clock counts whole seconds.
                const double second = std::round(localOleNow() * 86400.0) / 86400.0;
                char time[32];
                std::snprintf(time, sizeof time, "%.10f", second);
                const std::string line = std::string("555 C1 ") + time + " " +
                                         profile[static_cast<std::size_t>(m_lines) % profile.size()];
                ++m_lines;
                const bool unrepeated = m_lines == m_unrepeated;
                const bool damaged = unrepeated || (m_damageEvery > 0 && m_lines % m_damageEvery == 0);
                if (damaged) {
                    if (!unrepeated) m_owed.push_back(line);
                    ++m_damaged;
                }
                if (unrepeated) {
                    std::printf("never repeated: %s\n", withChecksum(line, true).c_str());
                    std::fflush(stdout);
                }
                peer.send(withChecksum(line, damaged) + "\r");
                if (m_log) std::fprintf(m_log, "%s\n", line.c_str());
                m_wake.wait_until(lock, next, [this] { return !m_sending; });
            }
        });
    }

    void stopSending() {
        {
            std::lock_guard lock(m_sendMutex);
            m_sending = false;
        }
        m_wake.notify_all();
        if (m_sender.joinable()) m_sender.join();
    }

    ProbeInstrument m_instrument;
    int m_intervalMs;
    int m_damageEvery;
    bool m_nakAnswer;
    int m_unrepeated;
    std::FILE* m_log;
    std::mutex m_sendMutex;  // one line at a time on the line, and the counts
    std::condition_variable m_wake;
    std::thread m_sender;
    std::atomic<bool> m_sending{false};
    std::deque<std::string> m_owed;  // damaged lines not yet sent again
    bool m_saidAgain = false;        // the NAK for the oldest of them was answered by a NAK run
    int m_lines = 0;
    int m_nakRuns = 0;
    int m_damaged = 0;
    int m_repeats = 0;
    int m_unanswered = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <device end> [--interval ms] [--damage-every n] [--nak-answer] [--unrepeated n] "
                     "[--log file]\n",
                     argv[0]);
        return 2;
    }
    Options options;
    for (int i = 2; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--nak-answer") == 0) options.nakAnswer = true;
        if (!value) continue;
        if (std::strcmp(argv[i], "--interval") == 0) options.intervalMs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--damage-every") == 0) options.damageEvery = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--unrepeated") == 0) options.unrepeated = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0) options.log = std::fopen(argv[++i], "w");
    }
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    std::FILE* log = options.log;
    Probe probe(options);
    ScriptedPeer peer(argv[1], probe.script());
    if (!peer.ok()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    peer.forgetLines();
    while (!g_end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    probe.report("end");
    peer.close();
    if (log) std::fclose(log);
    return 0;
}
