#pragma once
// A port in front of the block transfer that holds back every answer line whose checksum
// field does not match, so that a damaged data line is asked for again instead of being
// decoded into the image.

#include <string>

#include "comm/AsciiTransportProtocol.h"

namespace importdetail {

class CheckedLinePort : public CComPortInterface {
public:
    explicit CheckedLinePort(CComPortInterface& inner) : m_inner(inner) {}
    bool open(const char* portName, std::uint32_t baudrate, int writeTimeoutMs) override {
        return m_inner.open(portName, baudrate, writeTimeoutMs);
    }
    bool setTimeout(int writeTimeoutMs) override { return m_inner.setTimeout(writeTimeoutMs); }
    bool flush() override { return m_inner.flush(); }
    bool close() override { return m_inner.close(); }
    bool write(const char* data, std::uint32_t count) override { return m_inner.write(data, count); }
    // Whole lines only, those with a wrong checksum left out.
    int read(char* buffer, std::uint32_t count) override;

    int droppedLines() const { return m_dropped; }

private:
    CComPortInterface& m_inner;
    std::string m_pending;  // a line begun
    std::string m_ready;    // checked lines not yet handed out
    int m_dropped = 0;
};

}  // namespace importdetail
