#pragma once
// The channel through which a device page lends its connection to a dialog: command lines out,
// answer lines in. Every operation does nothing (false, output unchanged) while the page does
// not hold its control's connection.

#include <cstdint>
#include <string>

class CConnectionInterface;

class CLegacyConnectionAdapterInterface {
public:
    CLegacyConnectionAdapterInterface() = default;
    virtual ~CLegacyConnectionAdapterInterface() = default;
    CLegacyConnectionAdapterInterface(const CLegacyConnectionAdapterInterface&) = delete;
    CLegacyConnectionAdapterInterface& operator=(const CLegacyConnectionAdapterInterface&) = delete;

    // Sends the command and reads lines until one begins with `prefix` (stored in `answer`,
    // every "." as "," when `decimalComma`); true when it came within the budget.
    virtual bool query(const std::string& command, const std::string& prefix, std::string& answer,
                       std::uint32_t budgetMs, bool decimalComma) = 0;
    // The next non-empty line within about 10 ms into `line`; unchanged when none came.
    virtual void readAnswer(std::string& line, bool decimalComma) = 0;
    // Sends the line without waiting for an answer; the terminator is always CR.
    virtual void sendCommand(const std::string& command, int terminator) = 0;
    virtual CConnectionInterface* getProtocol() = 0;
};
