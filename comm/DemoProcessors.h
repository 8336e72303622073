#pragma once
// Command processors of simulated instruments beyond the basic three: random values,
// values out of the simulated parameter memory (parameter n is the big-endian word at
// byte 2n), the date and time, Base64 block reads and writes of the memory, and the
// replay of a measurement.

#include <memory>
#include <string>
#include <vector>

#include "comm/Base64.h"
#include "comm/DemoConnection.h"

class CTimerInterface;

// A value from low to high (high excluded) in steps, chosen by the process-wide generator;
// selected by the second token.
class CKVDemoConnectionRandomRangeCommandProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    CKVDemoConnectionRandomRangeCommandProcessor(std::string command, std::string answer, std::string selector,
                                                 double low, double high, double step);
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;
    std::string getPlaceholderValue(const TokenList& tokens) override;

private:
    std::string m_selector;
    double m_low, m_high, m_step;
};

// The parameter named by the second token as a signed 16-bit number, up to the highest
// parameter number held in parameter 1.
class CKVDemoConnectionSingleParamCommandProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    CKVDemoConnectionSingleParamCommandProcessor(std::string command, std::string answer,
                                                 unsigned char* memory, unsigned memorySize);
    std::string getPlaceholderValue(const TokenList& tokens) override;

protected:
    unsigned char* m_memory;
    unsigned m_memorySize;
};

// The big-endian float at the selected parameter.
class CKVDemoConnectionSingleFloatParamCommandProcessor : public CKVDemoConnectionSingleParamCommandProcessor {
public:
    CKVDemoConnectionSingleFloatParamCommandProcessor(std::string command, std::string answer,
                                                      unsigned char* memory, unsigned memorySize,
                                                      std::string selector);
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;
    std::string getPlaceholderValue(const TokenList& tokens) override;

private:
    std::string m_selector;
};

// "134 n value" writes parameter n: a big-endian float for the parameters listed, a signed
// 16-bit word for the others; answered like a read ("135 n value"). A value that is no number,
// or a parameter beyond parameter 1's count, is passed on (answered like a read).
class CKVDemoConnectionParamWriteCommandProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    CKVDemoConnectionParamWriteCommandProcessor(std::string command, std::string answer, unsigned char* memory,
                                                unsigned memorySize, std::vector<unsigned> floatParams);
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;

private:
    unsigned char* m_memory;
    unsigned m_memorySize;
    std::vector<unsigned> m_floatParams;
};

// Answers with the arguments of the command in place of "$" ("142 1" -> "143 1").
class CKVDemoConnectionEchoCommandProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    using CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::CKVDemoConnectionSimpleCommandWithPlaceholderProcessor;
    std::string getPlaceholderValue(const TokenList& tokens) override;
};

// "146 n value" calibrates sensor n to the value ("147 n value"); later readings of that sensor
// ("146 n") answer the value set. Readings of sensors never calibrated are passed on.
class CKVDemoConnectionSensorCalibrationProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    using CKVDemoConnectionSimpleCommandProcessor::CKVDemoConnectionSimpleCommandProcessor;
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;

private:
    std::vector<std::pair<std::string, std::string>> m_values;
};

// `count` elements of length / count bytes from `offset`; selected by the second token.
class CKVDemoConnectionArrayParamCommandProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    CKVDemoConnectionArrayParamCommandProcessor(std::string command, std::string answer, unsigned char* memory,
                                                unsigned memorySize, std::string selector, unsigned offset,
                                                unsigned length, unsigned count);
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;

protected:
    unsigned elementSize() const { return m_count ? m_length / m_count : 0; }

    unsigned char* m_memory;
    unsigned m_memorySize;
    std::string m_selector;
    unsigned m_offset, m_length, m_count;
};

// Every byte as a decimal number.
class CKVDemoConnectionByteArrayParamCommandProcessor : public CKVDemoConnectionArrayParamCommandProcessor {
public:
    using CKVDemoConnectionArrayParamCommandProcessor::CKVDemoConnectionArrayParamCommandProcessor;
    std::string getPlaceholderValue(const TokenList& tokens) override;
};

// The zero-padded text of the element named by the third token.
class CKVDemoConnectionStringArrayParamCommandProcessor : public CKVDemoConnectionArrayParamCommandProcessor {
public:
    using CKVDemoConnectionArrayParamCommandProcessor::CKVDemoConnectionArrayParamCommandProcessor;
    std::string getPlaceholderValue(const TokenList& tokens) override;
};

// The local date "YYYY MM DD" (mode 0) or time "HH MM SS" (mode 1).
class CKVDemoConnectionDateTimeCommandProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    CKVDemoConnectionDateTimeCommandProcessor(std::string command, std::string answer, int mode);
    std::string getPlaceholderValue(const TokenList& tokens) override;

private:
    int m_mode;
};

// "cmd addr count" (hexadecimal) answered by numbered Base64 lines of the memory and the
// answer itself as end mark.
class CKVDemoConnectionBulkReadParamCommandProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    CKVDemoConnectionBulkReadParamCommandProcessor(std::string command, std::string answer, unsigned char* memory,
                                                   unsigned memorySize, unsigned baseAddress);
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;

private:
    unsigned char* m_memory;
    unsigned m_memorySize;
    unsigned m_baseAddress;
};

// "cmd addr count" announces a write; data lines "dataCommand nnnn <base64>" fill the
// memory; the answer with the status (0 fine, 1 out of range, 4 bad data) follows once the
// announced bytes arrived or the data failed.
class CKVDemoConnectionBulkWriteParamCommandProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    CKVDemoConnectionBulkWriteParamCommandProcessor(std::string command, std::string answer, unsigned char* memory,
                                                    unsigned memorySize, unsigned baseAddress,
                                                    std::string dataCommand);
    bool process(const TokenList& tokens, AnswerQueue& answers) override;
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;
    std::string getPlaceholderValue(const TokenList& tokens) override;

private:
    unsigned char* m_memory;
    unsigned m_memorySize;
    unsigned m_baseAddress;
    std::string m_dataCommand;
    std::unique_ptr<CBase64> m_decoder;
    unsigned m_expectedLength = 0;
    unsigned m_status = 0;
};

// "140 [first [wait [count]]]" replays the canned lines as "555 C1 <OLE date> <line>",
// the first after 8 s when wait is not 0, then one every 333 ms; any other command first
// ends the replay with the answer.
class CKVDemoConnectionMeasurementCommandProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    CKVDemoConnectionMeasurementCommandProcessor(std::string command, std::string answer,
                                                 std::vector<std::string> lines, CTimerInterface* timer);
    ~CKVDemoConnectionMeasurementCommandProcessor() override;
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;

private:
    void start(const TokenList& tokens, AnswerQueue& answers);
    void nextLine(AnswerQueue& answers);
    void stop(AnswerQueue& answers);

    std::unique_ptr<CTimerInterface> m_timer;
    std::vector<std::string> m_lines;
    std::size_t m_lineIndex = 0;
    unsigned m_linesLeft = 0;
    bool m_running = false;
};

