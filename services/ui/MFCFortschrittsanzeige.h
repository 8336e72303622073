#pragma once
// The progress display inside a dialog: a progress bar and a step text found by their
// control ids (object names), the title in the window title. While the dialog's Cancel
// button (object name "2") is enabled, position updates let the event queue run, so the
// Cancel handler gets to run while the work keeps the GUI thread busy. The bar moves, the
// dialog is repainted and the queue runs at most once a frame (kFrameMs); positions in
// between show with the next frame, or when the event loop runs again. Once the dialog has
// finished or is gone, the display does nothing.

#include <QPointer>
#include <cstdint>
#include <memory>

#include "services/Fortschrittsanzeige.h"

class QDialog;
class QObject;
class QProgressBar;

class MFCFortschrittsanzeige : public FortschrittsanzeigeInterface {
public:
    MFCFortschrittsanzeige(QDialog* dialog, int progressId, int textId);
    ~MFCFortschrittsanzeige() override;

    void setRange(unsigned upper, int lower) override;
    void setPos(int pos) override;
    void setStepText(int code, unsigned first = 0, unsigned second = 0) override;
    void setText(const std::string& text) override;
    void setStep(int code) override;
    void setTitle(const std::string& title) override;
    void stepBy(int delta) override;
    void resetPos() override;
    void setBusy(bool on) override;

    int busyDepth() const { return m_busy; }

    static constexpr std::uint32_t kFrameMs = 40;

private:
    bool live() const;
    void cancelCheck();
    // Whether a frame's time has passed since the last repaint (the first update always).
    bool frameDue();
    void moveTo(int pos);

    QPointer<QDialog> m_dialog;
    QPointer<QProgressBar> m_bar;
    int m_textId;
    std::uint32_t m_lastRedraw = 0;
    std::uint32_t m_lastFrame = 0;
    bool m_framed = false;
    int m_pos = 0;  // the position shown with the next frame
    bool m_flushPending = false;
    int m_busy = 0;
    bool m_finished = false;
    std::unique_ptr<QObject> m_guard;
};
