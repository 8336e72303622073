#pragma once
// The shell's own dialogs and windows as the application object and the main frame ask for
// them. The shell's ui library makes them (makeShellDialogs in shell/ui/ShellWindows.h) and
// the program's main hands them to the application object, so that the shell's logic does
// not link its own widgets.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "shell/OptionsPages.h"

class AccessCheck;
class QDialog;
class QWidget;

// The alarm log window as the main frame fills it.
class ShellAlertLog {
public:
    virtual ~ShellAlertLog() = default;
    // Appends an entry and shows the window.
    virtual void addMessage(const std::string& text, const std::string* detail = nullptr, double oleTime = 0.0) = 0;
};

// The window that shows the program ending (or a database closing) while results wait for a
// file another program holds; its button ends the wait at once.
class ShellEndingWindow {
public:
    virtual ~ShellEndingWindow() = default;
    // Shows the window (modal to the program) with `text`.
    virtual void show(const std::string& text) = 0;
    // The user chose to end the wait.
    virtual bool endNowChosen() const = 0;
};

class ShellDialogs {
public:
    virtual ~ShellDialogs() = default;
    // Modal: the about dialog with the program's version.
    virtual void about(const std::string& version, QWidget* parent) = 0;
    // Modal: the dialog after an unexpected failure, pointing to the data folder ("" none).
    virtual void crash(const std::string& dataDirectory) = 0;
    // Modal: the notice that a database moves out of the program folder; true after OK.
    virtual bool confirmDatabaseMove(const std::string& from, const std::string& to,
                                     const std::string& relative) = 0;
    // Modeless windows, children of `frame`. The alarm log and the log-full notice start
    // hidden; the autostart countdown shows at once and calls `onStart` once when it is up.
    virtual ShellAlertLog* makeAlertLog(QWidget* frame, unsigned titleId, unsigned dialogId) = 0;
    virtual QDialog* makeLogFullWarning(QWidget* frame) = 0;
    virtual QDialog* makeAutostartDelay(QWidget* frame, std::function<void()> onStart) = 0;
    // Modal: the options sheet "Settings" over its model, on the page at `startIndex`.
    virtual void runOptions(OptionsSheetModel& model, std::size_t startIndex, QWidget* parent) = 0;
    // Modal: the administrator password dialog; true when it accepted the password.
    virtual bool askAdminPassword(AccessCheck& check, QWidget* parent) = 0;
    // Modal: the expert password dialog.
    virtual OptionsHost::ExpertAnswer askExpertPassword(AccessCheck& check, QWidget* parent) = 0;
    // The ending window, a child of `frame`, hidden until its first show().
    virtual std::unique_ptr<ShellEndingWindow> makeEndingWindow(QWidget* frame) = 0;
};
