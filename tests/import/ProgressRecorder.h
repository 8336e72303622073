/*
 * Keeps the ranges, positions, steps and step texts a running job reports, so a test can compare
 * them afterwards; texts, titles, resets and the busy state are dropped.
 */
#pragma once
// A progress display that records what it was told, and can act on a position (a Cancel).

#include <functional>
#include <string>
#include <vector>

#include "services/Fortschrittsanzeige.h"

namespace testsupport {

class ProgressRecorder : public FortschrittsanzeigeInterface {
public:
    void setRange(unsigned upper, int lower) override {
        rangeUpper = upper;
        rangeLower = lower;
    }
    void setPos(int pos) override {
        // Stored before the callback runs, so onPos already finds the position in the list.
        positions.push_back(pos);
        if (onPos) onPos(pos);
    }
    void setStepText(int code, unsigned first, unsigned second) override {
        // One string per call, such as "3:1/5" for code 3, first 1 and second 5.
        stepTexts.push_back(std::to_string(code) + ":" + std::to_string(first) + "/" + std::to_string(second));
    }
    void setText(const std::string&) override {}
    void setStep(int code) override { steps.push_back(code); }
    void setTitle(const std::string&) override {}
    void stepBy(int delta) override { stepped += delta; }
    void resetPos() override {}
    void setBusy(bool) override {}

    unsigned rangeUpper = 0;
    int rangeLower = -1;
    int stepped = 0;
    std::vector<int> positions, steps;
    std::vector<std::string> stepTexts;
    std::function<void(int)> onPos;
};

}  // namespace testsupport
