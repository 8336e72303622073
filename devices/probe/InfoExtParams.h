#pragma once
// Reading the note of the parameter set last written into an instrument (key 10 of its
// extended parameter area) step by step: the caller sends what getNextCommand returns and
// hands every answer line to processAnswer until that returns false.

#include <cstdint>
#include <string>
#include <vector>

// A step-wise instrument exchange driven by its caller.
class QELProtoProcessInterface {
public:
    virtual ~QELProtoProcessInterface() = default;
    // The next command line to send; "" when there is nothing to send.
    virtual std::string getNextCommand() = 0;
    // True while the exchange goes on, false once it finished or failed.
    virtual bool processAnswer(const std::string& answer) = 0;
};

class InfoExtParams : public QELProtoProcessInterface {
public:
    enum State { Start = 0, InfoRequested = 1, NextBlock = 2, BlockRequested = 3, Finished = 4 };
    static constexpr unsigned kBlockBytes = 54;
    // The area holds 2048 bytes: no entry needs more reads than that.
    static constexpr unsigned kMaxBlocks = 2048 / kBlockBytes + 1;

    InfoExtParams() = default;

    std::string getNextCommand() override;
    bool processAnswer(const std::string& answer) override;

    // The date (0 until an entry was read) and the name of the set.
    double getDate() const { return m_date; }
    std::string getName() const { return m_name; }
    int getState() const { return m_state; }

private:
    // After each block: finished, or more bytes wanted.
    bool examineEntry();

    int m_state = Start;
    unsigned m_address = 0;
    unsigned m_blocks = 0;
    std::vector<std::uint8_t> m_bytes;
    double m_date = 0.0;
    std::string m_name;
};
