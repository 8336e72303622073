// Downloads over a serial line at 19,200 baud: a 4,096-byte parameter memory by block
// transfer and 2,050 stored records by "300 count first" blocks of ten, from an
// instrument on a socat pseudo-terminal pair that paces every byte as the line would
// (1,920 bytes per second, both directions sharing the line). Reported against the
// line-rate bound: bytes on the wire / 1,920 B/s. A second benchmark measures the CPU
// time of a connected, idle program.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "comm/AsciiTransportProtocol.h"
#include "comm/DataTransfer.h"
#include "comm/DemoProcessors.h"
#include "comm/PtyPair.h"
#include "comm/SerCheck.h"

namespace {

using Clock = std::chrono::steady_clock;
// Measures how near downloads come to the speed of a serial line, and what CPU time waiting costs.
// A thread plays the instrument at one end of a pseudo-terminal pair: it reads commands, lets a
// chain of processors answer them, and spreads the bytes over time at this rate while counting
// them. The other end fetches the memory first, then the records over the same port, and compares
// the elapsed time with counted bytes / rate. A ratio of 1.0 would mean the line was never kept
// waiting.
constexpr double kBytesPerSecond = 1920.0;
constexpr unsigned kRecords = 2050;

// "300 0 0" gives the record count; "300 count first" that many records and "301".
class StoredRecords : public CKVDemoConnectionSimpleCommandProcessor {
public:
    StoredRecords() : CKVDemoConnectionSimpleCommandProcessor("300", "") {}
    bool respond(const TokenList& t, AnswerQueue& answers) override {
        // Missing arguments count as 0. "300 10 20" sends records 20 to 29 and then "301 20 10"; a
        // plain "300" asks for the total.
        unsigned count = t.size() > 1 ? static_cast<unsigned>(std::stoul(t[1])) : 0;
        unsigned first = t.size() > 2 ? static_cast<unsigned>(std::stoul(t[2])) : 0;
        if (count == 0) {
            answers.push_back("301 0 " + std::to_string(kRecords) + "\r");
            return true;
        }
        for (unsigned i = first; i < first + count && i < kRecords; ++i) {
            std::ostringstream line;
            line << "555 C1 " << 45000.0 + i / 1440.0 << " C2 " << 1.0 + i % 900 / 100.0
                 << " C3 16.85 15.63 C4 -352.4 -0 -4.05 -0.93 -9.35 -2.1 -14 -5.92 C5 15.08 C6 " << i << "\r";
            answers.push_back(line.str());
        }
        answers.push_back("301 " + std::to_string(first) + " " + std::to_string(count) + "\r");
        return true;
    }
};

// The instrument: answers from a chain of command processors, each byte paced.
class PacedInstrument {
public:
    explicit PacedInstrument(const std::string& path) : m_memory(4096) {
        for (std::size_t i = 0; i < m_memory.size(); ++i) m_memory[i] = static_cast<unsigned char>(i * 31 + 7);
        auto* p = m_answers.setCommandProcessor(new CKVDemoConnectionSimpleCommandProcessor("000", "001\r"));
        p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("170", "171 7000 1000\r"));
        p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("134", "135 1 100\r"));
        // Start 0x7000 and length 4096 (0x1000) agree with the 7000 and 1000 of the 171 answer, so
        // change them together. The processor gets a pointer into m_memory, which therefore must
        // not be resized.
        p = p->setNext(new CKVDemoConnectionBulkReadParamCommandProcessor("152", "153\r", m_memory.data(), 4096, 0x7000));
        p = p->setNext(new StoredRecords);
        p->setNext(new CKVDemoConnectionSimpleCommandProcessor("", "801 Error: unknown Code\r"));
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(m_fd, &t);
        // Raw mode stops the terminal layer from echoing, turning '\r' into '\n' or holding input
        // back until a line ends; run() splits commands at '\r'.
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
        // Started last: the thread uses the port, the finished chain and members declared after
        // m_thread, all of which are ready by this point of the constructor.
        m_thread = std::thread([this] { run(); });
    }
    ~PacedInstrument() {
        // An idle thread sees the flag when its poll times out, within about 20 ms; a sending one
        // finishes its answer first. The port may be closed only after the join, since the thread
        // uses it until then.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::uint64_t wireBytes() const { return m_wire; }

private:
    // Holds back until the line has carried `n` more bytes.
    void occupy(std::size_t n) {
        // An idle line starts from now, so unused time is not saved up; a busy one queues the
        // bytes behind those already on it. 192 bytes take 0.1 s.
        m_lineFree = std::max(m_lineFree, Clock::now()) +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / kBytesPerSecond));
        m_wire += n;
    }
    void sendPaced(const std::string& bytes) {
        // Must be taken before occupy(), which moves m_lineFree to the end of this answer. run()
        // has already slept until the line was free, so the start does not lie in the future.
        auto start = std::max(m_lineFree, Clock::now());
        occupy(bytes.size());
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // Bytes the line could have carried by now; the + 1 below lets the first one go at
            // once. After 10 ms, due is 19.2 and up to 20 bytes may be out.
            double due = std::chrono::duration<double>(Clock::now() - start).count() * kBytesPerSecond;
            auto upTo = std::min(bytes.size(), static_cast<std::size_t>(due) + 1);
            if (upTo > sent) {
                ssize_t n = ::write(m_fd, bytes.data() + sent, upTo - sent);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
    }
    void run() {
        std::string pending;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[512];
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
                std::string line = pending.substr(0, cr + 1);
                pending.erase(0, cr + 1);
                if (!pending.empty() && pending.front() == '\n') {
                    line += '\n';
                    pending.erase(0, 1);
                }
                occupy(line.size());  // the command travelled the line first
                std::this_thread::sleep_until(m_lineFree);
                m_answers.write(line.data(), static_cast<std::int32_t>(line.size()), 0);
                std::string answer;
                char out[256];
                for (int r; (r = m_answers.read(out, sizeof out, 0)) > 0;) answer.append(out, static_cast<std::size_t>(r));
                sendPaced(answer);
            }
        }
    }

    std::vector<unsigned char> m_memory;
    CKVDemoConnection m_answers{nullptr};
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Touched only by the instrument's thread, so it needs no atomic; m_wire does, because the
    // benchmark reads it while the thread runs.
    Clock::time_point m_lineFree{};
    std::atomic<std::uint64_t> m_wire{0};
};

bool readRecords(StdAsciiTransportProtocol& protocol, unsigned& records) {
    auto query = [&](const std::string& cmd, const std::string& prefix, std::string& answer) {
        protocol.sendCmd(cmd, 100);
        // One budget covers all lines read for a command. Lines with another prefix are dropped,
        // and the loop relies on getAnswer() using the budget up.
        std::uint32_t budget = 2000;
        while (budget > 0) {
            answer.clear();
            protocol.getAnswer(answer, budget);
            if (answer.rfind(prefix, 0) == 0) return true;
        }
        return false;
    };
    std::string answer;
    if (!query("000", "001", answer) || !query("300 0 0", "301", answer)) return false;
    unsigned total = static_cast<unsigned>(std::stoul(answer.substr(answer.rfind(' ') + 1)));
    records = 0;
    for (unsigned next = 0; next < total;) {
        unsigned block = std::min(10u, total - next);
        protocol.sendCmd("300 " + std::to_string(block) + " " + std::to_string(next), 100);
        unsigned got = 0;
        for (;;) {
            // Renewed for each line, so the limit applies to the gap between lines and not to a
            // whole block.
            std::uint32_t budget = 2000;
            answer.clear();
            protocol.getAnswer(answer, budget);
            if (budget == 0) return false;
            if (answer.rfind("555 ", 0) == 0) ++got;
            // The closing line ends the block only when all its records are in. With one missing,
            // the loop reads on until the budget runs out and the download fails.
            if (answer.rfind("301 ", 0) == 0 && got == block) break;
        }
        records += got;
        next += block;
    }
    return true;
}

void BM_DownloadAt19200(benchmark::State& state) {
    testsupport::PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError("socat did not start");
        return;
    }
    for (auto _ : state) {
        PacedInstrument instrument(pair.deviceEnd());
        RS232Connection serial;
        if (!serial.open(makeConnectionText(pair.programEnd(), 19200))) {
            state.SkipWithError("port did not open");
            return;
        }
        auto start = Clock::now();
        CConnectionAdapter adapter(&serial);
        CQELDataTransfer transfer;
        transfer.startRead(&adapter);
        while (transfer.isActive()) transfer.step();
        int size = 0;
        transfer.getData(&size);
        double memorySeconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::uint64_t memoryWire = instrument.wireBytes();

        StdAsciiTransportProtocol protocol(&serial);
        unsigned records = 0;
        bool ok = readRecords(protocol, records);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A short download would look fast, so a wrong size or record count gives an error instead
        // of a time.
        if (size != 4096 || !ok || records != kRecords) {
            state.SkipWithError("download incomplete");
            return;
        }
        double bound = static_cast<double>(instrument.wireBytes()) / kBytesPerSecond;
        state.SetIterationTime(seconds);
        state.counters["wire_bytes"] = static_cast<double>(instrument.wireBytes());
        state.counters["bound_s"] = bound;
        state.counters["time_s"] = seconds;
        state.counters["ratio"] = seconds / bound;
        state.counters["memory_ratio"] = memorySeconds / (static_cast<double>(memoryWire) / kBytesPerSecond);
        state.counters["records_ratio"] =
            (seconds - memorySeconds) / (static_cast<double>(instrument.wireBytes() - memoryWire) / kBytesPerSecond);
    }
}
// One iteration is long enough: the records alone, at 93 bytes or more each, occupy the line for
// over 99 s (2,050 * 93 / 1,920).
BENCHMARK(BM_DownloadAt19200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

double cpuSeconds() {
    rusage u{};
    // RUSAGE_SELF sums all threads of the process, so the instrument's thread is included; socat
    // runs as a process of its own and is not.
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Connected and idle: the device control's 100 ms poll for unsolicited lines and the log
// port's 333 ms tick; and, for comparison, waiting two seconds for a silent instrument.
void BM_IdleCpu(benchmark::State& state) {
    testsupport::PtyPair pair, logPair;
    if (!pair.ok() || !logPair.ok()) {
        state.SkipWithError("socat did not start");
        return;
    }
    for (auto _ : state) {
        PacedInstrument instrument(pair.deviceEnd());
        RS232Connection serial;
        serial.open(makeConnectionText(pair.programEnd(), 19200));
        StdAsciiTransportProtocol protocol(&serial);
        CSerCheck logPort;
        logPort.open(logPair.programEnd());

        constexpr double kInterval = 3.0;
        double cpu0 = cpuSeconds();
        auto start = Clock::now();
        auto next = start;
        int tick = 0;
        while (Clock::now() - start < std::chrono::duration<double>(kInterval)) {
            std::string answer;
            std::uint32_t budget = 0;
            protocol.getAnswer(answer, budget);
            if (++tick % 3 == 0) logPort.processRequests();
            // Advancing from the fixed start keeps the work of a tick from stretching the 100 ms
            // period. Three seconds give about 30 polls and 10 ticks of the log port.
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
        double idle = (cpuSeconds() - cpu0) / kInterval;

        cpu0 = cpuSeconds();
        auto waitStart = Clock::now();
        protocol.sendCmd("999999", 100);  // no answer the caller waits for
        std::uint32_t budget = 2000;
        while (budget > 0) {
            std::string answer;
            protocol.getAnswer(answer, budget);
        }
        // Divides by the measured time, not by two seconds, because getAnswer() decides how long
        // using up the budget really takes.
        double waiting = (cpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - waitStart).count();
        state.counters["idle_cpu_percent"] = idle * 100.0;
        state.counters["waiting_cpu_percent"] = waiting * 100.0;
    }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
