#pragma once
// The main frame's modeless windows: the alarm log (dialog 373) that carries the suspend
// warnings, the log-full notice (dialog 372) and the autostart countdown (dialog 384).
// Each is created hidden unless said otherwise; controls carry their ids as object names.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "shell/ShellDialogModels.h"
#include "shell/ShellDialogs.h"

class QLabel;
class QTextEdit;
class QTimer;

class CAlerter : public QDialog, public ShellAlertLog {
public:
    // `titleId` 0: no title from the string tables and coloured entries.
    CAlerter(QWidget* parent, unsigned titleId, unsigned dialogId);
    // Appends an entry and shows the window.
    void addMessage(const std::string& text, const std::string* detail = nullptr, double oleTime = 0.0) override;
    // "Acknowledge": empties the log and hides the window.
    void acknowledge();
    std::string plainText() const;

private:
    CAlerterLog m_log;
    QTextEdit* m_edit;
};

class CLogFullWarning : public QDialog {
public:
    explicit CLogFullWarning(QWidget* parent);
};

// Counts down once a second from the moment it is created; when the time is up it hides
// and calls `onStart` once.
class CAutostartDelay : public QDialog {
public:
    CAutostartDelay(QWidget* parent, std::function<void()> onStart);
    // One tick of the one-second timer.
    void tick();
    // "Cancel autostart".
    void cancelAutostart();
    const CAutostartCountdown& countdown() const { return m_countdown; }

private:
    CAutostartCountdown m_countdown;
    std::function<void()> m_onStart;
    QLabel* m_text;
    QTimer* m_timer;
};

// The shell's dialogs and windows made with these widgets, for the application object.
std::unique_ptr<ShellDialogs> makeShellDialogs();
