#pragma once
// The simulated laboratory analyser: a demo connection whose command processor answers the
// analyser's command lines as the analyser of a unit type would, with one detector as a
// Mendalor ("MND-12-34") or two as a Nequira ("NQU-12-34") (the catalogue's `twoDetectors`):
// identification, parameter-set names, the phases of a measurement with result lines of
// plausible values, the Fm data block as numbered Base64 lines, and a parameter memory laid
// out as the unit's (single parameters and the block read "170"/"152").

#include <memory>
#include <string>

#include "comm/DemoConnection.h"

class AnalyserDemoProcessor : public CDemoConnectionCommandProcessorInterface {
public:
    explicit AnalyserDemoProcessor(const std::string& unitType);
    ~AnalyserDemoProcessor() override;
    CDemoConnectionCommandProcessorInterface* setNext(CDemoConnectionCommandProcessorInterface* next) override;
    bool stopSplitting(const TokenList& tokens, const std::string& rest) override;
    bool process(const TokenList& tokens, AnswerQueue& answers) override;

    static constexpr unsigned kSerial = 1234;
    static constexpr int kFmRecords = 40;
    static constexpr unsigned kBaseAddress = 0x7000;

    // The parameter memory (parameter n is the big-endian word at byte 2n).
    unsigned char* memory() { return m_memory.get(); }
    unsigned memorySize() const { return m_memorySize; }

private:
    void resultLine(int phase, AnswerQueue& answers);
    void fmBlock(AnswerQueue& answers);

    bool m_nequira;
    unsigned m_measurement = 0;
    std::string m_parameterSet = "Standard";
    std::unique_ptr<unsigned char[]> m_memory;
    unsigned m_memorySize = 0;
    // The memory's processors, asked before `m_next`.
    std::unique_ptr<CDemoConnectionCommandProcessorInterface> m_memoryChain;
    std::unique_ptr<CDemoConnectionCommandProcessorInterface> m_next;
};

// Writes the simulated analysers' fit set (four algae classes that their F signals fit) into a
// parameter memory laid out as the unit type's; a two-detector layout gets both detectors.
void putAnalyserDemoFit(unsigned char* memory, const std::string& unitType);

// A new simulated analyser behind the demo connection (it opens on "name:DEMO").
std::unique_ptr<CDemoConnectionInterface> createAnalyserDemoConnection(const std::string& unitType);
