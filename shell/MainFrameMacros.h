#pragma once
// The unit macros as the main frame runs them: the frame's panes ("ControlBar" elements) and
// client area kept in a macro and laid out again from it, the start macro of a unit type,
// a macro waiting for a document, and the macro panel's buttons.

#include <string>

class MacroInterface;
class MainFrameHost;

class MainFrameMacros {
public:
    explicit MainFrameMacros(MainFrameHost& host) : m_host(host) {}
    MainFrameMacros(const MainFrameMacros&) = delete;
    MainFrameMacros& operator=(const MainFrameMacros&) = delete;

    // The macro waiting for a document (118) and the macro panel's buttons.
    void registerPendingCommand();
    void registerPanelCommands();

    // Adds the frame's panes and the client area size to the macro, with the active
    // document's view windows when the document keeps them.
    void storeLayout(MacroInterface& macro);
    void storeControlBars(MacroInterface& macro);
    // Floating panes float at their rectangle, visible docked ones dock on their side,
    // invisible ones are hidden.
    void applyControlBars(MacroInterface& macro);
    // Runs the unit macro; with no active document it runs once more after command 118.
    // False when no macro was applied now.
    bool execUnitMakro(const std::string& name, const std::string& unitType);
    // Runs the first start macro of the unit type; false when there is none.
    bool applyStartMakro(const std::string& unitType);
    // As applyStartMakro, unless a macro waits for a document; that wait ends.
    bool applyStartMakroUnlessPending(const std::string& unitType);

    // The start macro a document opened at start-up asks for.
    void setPendingStartMakro(const std::string& name, const std::string& unitType);
    // Runs the start macro asked for (when one was) and forgets it.
    void runPendingStartMakro();

private:
    MainFrameHost& m_host;
    std::string m_pendingMakroName;
    std::string m_pendingMakroUnitType;
    std::string m_pendingStartMakroName;
    std::string m_pendingStartMakroUnitType;
};
