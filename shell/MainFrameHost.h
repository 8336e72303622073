#pragma once
// What the main frame's parts ask of the frame: its window (commands, menus, toolbars and
// status panes), its dialogs and shell decisions, the active document and the other parts.

class CShellController;
class DeviceConnection;
class MainFrameMacros;
class MainFrameMenus;
class MainFrameOnlineDocument;
class MainFrameOutputs;
class MainFramePanels;
class MainFramePower;
class ShellDialogs;

namespace platform {
class Document;
class MdiFrameWindow;
}  // namespace platform

class MainFrameHost {
public:
    virtual platform::MdiFrameWindow& frameWindow() = 0;
    virtual platform::Document* getActiveDocument() const = 0;
    virtual ShellDialogs& dialogs() = 0;
    virtual CShellController& shellController() = 0;

    virtual DeviceConnection& device() = 0;
    virtual MainFrameMacros& macros() = 0;
    virtual MainFrameMenus& menus() = 0;
    virtual MainFrameOnlineDocument& onlineDocument() = 0;
    virtual MainFrameOutputs& outputs() = 0;
    virtual MainFramePanels& panels() = 0;
    virtual MainFramePower& power() = 0;

protected:
    ~MainFrameHost() = default;
};
