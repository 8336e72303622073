#pragma once
// The logic of the start dialog and of the monitor toolbar's progress display, without widgets.

#include <functional>
#include <string>

#include "services/Fortschrittsanzeige.h"

// The start of a measurement: fish count and new set of fish; ten one-second ticks without a
// change confirm the values the dialog was opened with.
class JXStartMeasurementModel {
public:
    explicit JXStartMeasurementModel(unsigned fishCount) : m_initial(fishCount), m_fishCount(fishCount) {}
    // One tick of the one-second timer; true when the countdown has just run out (the values
    // are then the initial ones again and the dialog confirms itself).
    bool tick();
    // A change of the fish-count text or a click on the check box.
    void touched() { m_countdown = 10; }
    // The text of the fish-count field; false (nothing taken) unless it is an unsigned number.
    bool setFishCountText(const std::string& text);
    void setNewFish(bool on) { m_newFish = on; }
    unsigned fishCount() const { return m_fishCount; }
    bool newFish() const { return m_newFish; }
    int countdown() const { return m_countdown; }

private:
    unsigned m_initial;
    unsigned m_fishCount;
    bool m_newFish = false;
    int m_countdown = 10;
};

// The toolbar's progress display: the red bar (heating duty) and the marker (position in the
// minute), with the status text (the run mode). setText takes "n|word".
class JXProgressModel : public FortschrittsanzeigeInterface {
public:
    void setRange(unsigned, int) override {}
    void setPos(int pos) override;
    void setStepText(int, unsigned, unsigned) override {}
    void setText(const std::string& text) override;
    void setStep(int) override {}
    void setTitle(const std::string&) override {}
    void stepBy(int) override {}
    void resetPos() override {}
    void setBusy(bool) override {}

    int marker() const { return m_marker; }
    int bar() const { return m_bar; }
    const std::string& statusText() const { return m_status; }
    // Told after every change.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    int m_marker = -1;
    int m_bar = 0;
    std::string m_status;
    std::function<void()> m_changed;
};
