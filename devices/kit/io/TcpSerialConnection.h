#pragma once
// The network serial port "COM99": a TCP connection to a serial server ("host:port") that
// reads and writes like a serial line. `read` never waits; a connection the peer closed
// throws YXOLiteException "connection lost: COM99" from `read`, as the serial line does.

#include <string>

#include "comm/Connection.h"

class CTcpSerialConnection : public CConnectionInterface {
public:
    // `address` is "host:port"; the port name in the open text is kept as the settings' name.
    explicit CTcpSerialConnection(std::string address);
    ~CTcpSerialConnection() override;
    CTcpSerialConnection(const CTcpSerialConnection&) = delete;
    CTcpSerialConnection& operator=(const CTcpSerialConnection&) = delete;

    // False when the address is malformed or nobody accepts within two seconds.
    bool open(const std::string& connectionText) override;
    void close() override;
    int read(char* buffer, std::uint32_t count, int timeoutMs) override;
    int write(const char* data, std::int32_t count, int timeoutMs) override;
    void flush() override {}
    ConnectionSettings getSettings() override { return m_settings; }

private:
    std::string m_address;
    ConnectionSettings m_settings;
    int m_fd = -1;
};
