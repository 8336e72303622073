#pragma once
// The line settings of a serial port kept as one line of text in the ini store:
// {"BaudRate":19200, "fBinary":1, ...}, the DCB's fields as unsigned numbers.

#include <string>

#include "comm/SerialPort.h"

class ParameterPoolInterface;

class CSerialSettingsHelper {
public:
    // The store is not owned and may be null.
    CSerialSettingsHelper(std::string key, ParameterPoolInterface* pool) : m_key(std::move(key)), m_pool(pool) {}
    virtual ~CSerialSettingsHelper() = default;

    // Stores the settings text of the DCB under the key and saves the ini file.
    bool writeDcb(const DCB& dcb);
    // Lays the stored entries over the DCB; true when at least one entry was applied.
    bool readDcb(DCB& dcb);
    // The unsigned number behind "<key>": in `text`, the first occurrence only.
    static bool readValue(const std::string& text, const std::string& key, unsigned& value);

    // The settings text of a DCB.
    static std::string settingsText(const DCB& dcb);

private:
    std::string m_key;
    ParameterPoolInterface* m_pool;
};
