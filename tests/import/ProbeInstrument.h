#pragma once
// A probe for the parameter tests: the simulated Kavrelscope's command table over a parameter
// memory the test owns and may change, and a bridge that lets such an instrument answer on a
// pseudo-terminal.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/DemoProcessors.h"
#include "comm/KVDemoConnectionFactory.h"
#include "comm/PtyPair.h"

namespace testsupport {

class ProbeInstrument {
public:
    static constexpr unsigned kBase = CKVDemoConnectionFactory::kBaseAddress;

    // The memory the instrument keeps (two 4096-byte blocks by default), and the range it
    // announces for the block transfer.
    explicit ProbeInstrument(std::string image = CKVDemoDataFactory().getParameterMemory(), unsigned range = 0)
        : memory(image.begin(), image.end()) {
        const auto size = static_cast<unsigned>(memory.size());
        unsigned char* m = memory.data();
        char announce[48];
        std::snprintf(announce, sizeof announce, "171 %X %X\r", kBase, range ? range : size);
        const unsigned block = std::min(size, 4096u);
        connection = std::make_unique<CKVDemoConnection>(nullptr);
        auto* p = connection->setCommandProcessor(new CKVDemoConnectionSimpleCommandProcessor("000", "001\r"));
        p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("300", "301 0 0\r"));
        p = p->setNext(new CKVDemoConnectionSingleFloatParamCommandProcessor("134", "135 $\r", m, block, "466"));
        p = p->setNext(new CKVDemoConnectionByteArrayParamCommandProcessor("134", "135 $\r", m, block, "13", 26, 8, 8));
        p = p->setNext(new CKVDemoConnectionStringArrayParamCommandProcessor("134", "135 $\r", m, block, "122", 244, 160, 8));
        p = p->setNext(new CKVDemoConnectionSingleParamCommandProcessor("134", "135 $\r", m, block));
        p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("170", announce));
        p = p->setNext(new CKVDemoConnectionBulkReadParamCommandProcessor("152", "153\r", m, size, kBase));
        p = p->setNext(new CKVDemoConnectionBulkWriteParamCommandProcessor("154", "155 $\r", m, size, kBase, "156"));
        p->setNext(new CKVDemoConnectionSimpleCommandProcessor("", "801 Error: unknown Code\r"));
        connection->open("name:DEMO;baudrate:19200");
    }

    void setWord(unsigned parameter, unsigned value) {
        memory[2 * parameter] = static_cast<unsigned char>(value >> 8);
        memory[2 * parameter + 1] = static_cast<unsigned char>(value);
    }
    std::string block(std::size_t size = 4096) const {
        return std::string(reinterpret_cast<const char*>(memory.data()), size);
    }

    std::vector<unsigned char> memory;
    std::unique_ptr<CKVDemoConnection> connection;
};

// Passes the command lines a peer receives to an instrument and its answers back, each
// answer line through `filter` (which may change or drop it).
inline ScriptedPeer::Script bridgeTo(CConnectionInterface& instrument,
                                     std::function<std::string(const std::string&)> filter = {}) {
    return [&instrument, filter](const std::string& line, ScriptedPeer& peer) {
        std::string command = line + "\r";
        instrument.write(command.data(), static_cast<std::int32_t>(command.size()), 0);
        std::string out;
        char buf[512];
        for (int n; (n = instrument.read(buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        std::string sent;
        for (std::size_t cr; (cr = out.find('\r')) != std::string::npos; out.erase(0, cr + 1)) {
            std::string l = out.substr(0, cr);
            if (filter) l = filter(l);
            if (!l.empty()) sent += l + "\r";
        }
        peer.send(sent + out);
    };
}

// Records every command written to a connection.
class CommandRecorder : public CConnectionInterface {
public:
    explicit CommandRecorder(CConnectionInterface& inner) : m_inner(inner) {}
    bool open(const std::string& t) override { return m_inner.open(t); }
    void close() override { m_inner.close(); }
    int read(char* b, std::uint32_t n, int t) override { return m_inner.read(b, n, t); }
    int write(const char* d, std::int32_t n, int t) override {
        std::string s(d, static_cast<std::size_t>(n));
        while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
        commands.push_back(s);
        return m_inner.write(d, n, t);
    }
    void flush() override { m_inner.flush(); }
    ConnectionSettings getSettings() override { return m_inner.getSettings(); }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : commands) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> commands;

private:
    CConnectionInterface& m_inner;
};

}  // namespace testsupport
