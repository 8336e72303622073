#pragma once
// The Fm data block of an instrument: announced by a result line with " C8 <records> <rate>",
// then sent as numbered Base64 lines ("557 NNNN <72 characters>") until "307". CFMReceiver
// collects the lines, fills missing or damaged ones with zeros and hands back the decoded
// records without every record such a line touched. CFmDataMax finds the largest fitted class
// values over windows slid across the decoded sample series.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBase64;
struct FitEngine;

class CFMReceiver {
public:
    CFMReceiver();
    virtual ~CFMReceiver();
    CFMReceiver(const CFMReceiver&) = delete;
    CFMReceiver& operator=(const CFMReceiver&) = delete;

    // A new block announced by `answer`, records of `recordSize` bytes.
    void startReceive(const std::string& answer, unsigned recordSize);
    // One answer line; lines other than data lines are ignored.
    void addLine(const std::string& line);
    // The records of intact lines, in order (empty when nothing was decoded).
    std::vector<unsigned char> takeData();
    double getHeaderValue() const { return m_headerValue; }

    unsigned linesExpected() const { return m_linesExpected; }

private:
    void markLineMissing(unsigned line);

    unsigned m_recordSize = 0;
    std::unique_ptr<CBase64> m_decoder;
    unsigned m_totalBytes = 0;
    unsigned m_linesReceived = 0;
    unsigned m_fullLines = 0;
    unsigned m_lastLineLength = 0;
    unsigned m_linesExpected = 0;
    std::vector<unsigned> m_spoiled;
    double m_headerValue = 0.0;
};

// What CFmDataMax::calculate works on; the caller fills every field it uses.
struct FmDataMaxParams {
    const float* data = nullptr;  // sampleCount rows of channelCount values
    int sampleCount = 0;
    int channelCount = 0;  // at most 16
    int resultCount = 0;   // at most 12
    FitEngine* fit = nullptr;
    float rate = 0;
    float trimPercent = 0;
    float windowTime = 0;
    float windowSpacing = 0;
    double* results = nullptr;     // out: resultCount maxima
    double* channelMax = nullptr;  // out, optional: channelCount maxima of the trimmed means
};

class CFmDataMax {
public:
    virtual ~CFmDataMax() = default;
    // True when every window was fitted.
    bool calculate(FmDataMaxParams* params);

    static constexpr int kMaxWindow = 2000;
    static constexpr int kMaxChannels = 16;
    static constexpr int kMaxResults = 12;
};
