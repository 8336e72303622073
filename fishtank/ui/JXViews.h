#pragma once
// The two views of the fish-tank monitor: the 8 x 8 grid of light barriers with the counts of
// the last period (view type 5) and the three signal lamps (view type 6). Both show only what
// the control pushes through the document; they repaint only when what they got differs.

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "fishtank/JXMonitor.h"

class QPainter;

// The windows manager's view types of the two views.
inline constexpr int kFishTankViewType = 5;
inline constexpr int kAlarmDisplayViewType = 6;

// Draws the grid into a client area of the given size (the background is the caller's).
void paintFishTank(QPainter& painter, QSize client, const std::array<std::uint16_t, 8>& rows,
                   const std::array<std::uint32_t, 64>& counts, bool rowsReceived, bool countsReceived);
// Fills the client area grey and draws the lamps when they were received, each with its label
// (red, yellow, green) in its lower part.
void paintAlarmLamps(QPainter& painter, QSize client, bool red, bool yellow, bool green, bool received,
                     const std::array<QString, 3>& labels = {});

class JXMonitorViewBase : public QWidget, public JXObserverClientInterface {
public:
    // Registers with the document's observer model (may be null: the view keeps its picture).
    JXMonitorViewBase(JXObserverModelInterface* document, QWidget* parent);
    ~JXMonitorViewBase() override;
    void activateView() override;
    // How often the view was repainted for a changed state.
    int repaints() const { return m_repaints; }

protected:
    void changed();
    // What the document last received, shown at once (called when the view is complete).
    void showLastState();

private:
    JXObserverModelInterface* m_document;
    int m_repaints = 0;
};

class JXFishTankView : public JXMonitorViewBase {
public:
    explicit JXFishTankView(JXObserverModelInterface* document, QWidget* parent = nullptr);
    void onStateChanged(const JXMonitorState& state) override;
    int observerViewType() const override { return 5; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::array<std::uint16_t, 8> m_rows{};
    std::array<std::uint32_t, 64> m_counts{};
    bool m_rowsReceived = false;
    bool m_countsReceived = false;
    bool m_sized = false;
};

class JXAlarmDisplayView : public JXMonitorViewBase {
public:
    explicit JXAlarmDisplayView(JXObserverModelInterface* document, QWidget* parent = nullptr);
    void onStateChanged(const JXMonitorState& state) override;
    int observerViewType() const override { return 6; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_green = false;
    bool m_yellow = false;
    bool m_red = false;
    bool m_received = false;
};
