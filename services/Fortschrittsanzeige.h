#pragma once
// The progress display that long runs report to (dialog, main-frame toolbar, ...), and the
// texts of its run and step kinds.

#include <cstdint>
#include <string>

class LanguageFormatterInterface;

class FortschrittsanzeigeInterface {
public:
    virtual ~FortschrittsanzeigeInterface() = default;
    virtual void setRange(unsigned upper, int lower) = 0;
    virtual void setPos(int pos) = 0;
    // Codes 2 to 5 show the two counters.
    virtual void setStepText(int code, unsigned first = 0, unsigned second = 0) = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setStep(int code) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void stepBy(int delta) = 0;
    virtual void resetPos() = 0;
    // Nested wait cursor.
    virtual void setBusy(bool on) = 0;
};

namespace ProgressTexts {
// String id of the title of a run kind (0 parameter import ... 8 parameter transfer).
std::uint32_t stepTitleId(int code);
// String id of the text of a step kind (0 importing ... 6 syncing parameters).
std::uint32_t stepTextId(int code);
std::string stepTitle(int code, LanguageFormatterInterface& texts);
std::string stepText(int code, unsigned first, unsigned second, LanguageFormatterInterface& texts);
// Replaces the "%u" of a format text by the counters, in order.
std::string fillCounters(const std::string& format, unsigned first, unsigned second);
}  // namespace ProgressTexts
