#pragma once
// The Fm data block of an instrument: announced by a result line with " C8 <records> <rate>",
// then sent as numbered Base64 lines ("557 NNNN <72 characters>") until "307". CFMReceiver
// collects the lines, fills missing or damaged ones with zeros and hands back the decoded
// records without every record such a line touched. CFmDataMax finds the largest fitted class
// values over windows slid across the decoded sample series, each window's values trimmed at
// both ends (FmWindowTrim).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBase64;
struct FitEngine;

class CFMReceiver {
public:
    // The line number of a data line has four digits, so a block has at most 10,000 lines of
    // 54 bytes: no instrument can send more. A larger announcement is refused.
    static constexpr unsigned kMaxLines = 10000;
    static constexpr unsigned kLineBytes = 54;
    static constexpr std::size_t kMaxBlockBytes = std::size_t{kMaxLines} * kLineBytes;
    // An announced rate (samples per second) below this, or not finite, refuses the block.
    static constexpr double kMinRate = 1.0;

    CFMReceiver();
    virtual ~CFMReceiver();
    CFMReceiver(const CFMReceiver&) = delete;
    CFMReceiver& operator=(const CFMReceiver&) = delete;

    // A new block announced by `answer`, records of `recordSize` bytes. An announcement beyond
    // the largest block, with a bad rate or without readable numbers gives an empty block.
    void startReceive(const std::string& answer, unsigned recordSize);
    // One answer line; lines other than data lines of the block are ignored. A line goes to
    // the place its number gives: a repeated one replaces the earlier copy when it is intact,
    // a late one fills its gap.
    void addLine(const std::string& line);
    // The records of intact lines, in order (empty when nothing was decoded).
    std::vector<unsigned char> takeData();
    double getHeaderValue() const { return m_headerValue; }

    unsigned linesExpected() const { return m_linesExpected; }

private:
    enum class LineState : unsigned char { Missing, Damaged, Intact };
    // Whether the line's text decodes to the bytes of line `number`, placed in the block.
    bool placeLine(unsigned number, const char* text, std::size_t length);

    unsigned m_recordSize = 0;
    std::unique_ptr<CBase64> m_decoder;
    std::size_t m_totalBytes = 0;
    unsigned m_fullLines = 0;
    unsigned m_lastLineLength = 0;
    unsigned m_linesExpected = 0;
    std::vector<unsigned char> m_block;  // the announced bytes, zero where no line came
    std::vector<LineState> m_lines;
    bool m_strayLogged = false;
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

// A window of the Fm maximum: `length` samples from `start`, trimmed by `passes` at each end.
struct FmWindow {
    int start = 0;
    int length = 0;
    int passes = 0;
};

class CFmDataMax {
public:
    virtual ~CFmDataMax() = default;
    // True when every window was fitted.
    bool calculate(FmDataMaxParams* params);
    // The windows that hold samples, in their order (none when the rate, spacing or window time
    // give none; a window without a sample is logged).
    static std::vector<FmWindow> windows(const FmDataMaxParams& params);
    // The setting "fmintegration" (ms) as the window time comes from it: the parameter is an
    // unsigned 16-bit number, so 0 to 65,535 ms; not-a-number counts as 0.
    static double integrationMs(double setting);

    static constexpr double kMaxIntegrationMs = 65535;
    static constexpr int kMaxWindow = 2000;
    static constexpr int kMaxChannels = 16;
    static constexpr int kMaxResults = 12;
};
