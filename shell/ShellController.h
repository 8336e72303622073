#pragma once
// The shell's decisions that need no window: the default database at start-up, the move of
// a database out of the program directory, what kind of file a path names, and the switch
// of the configured unit type when another device answers. The settings it rewrites are
// those of the ini store it is given; what it asks the user goes through ShellPrompts and
// the message-box seam, so that tests drive it headless.

#include <optional>
#include <string>
#include <vector>

class ParameterPoolInterface;
class DBHandlerInterface;

// What the controller asks of the window.
class ShellPrompts {
public:
    virtual ~ShellPrompts() = default;
    // Whether the database at `from` moves to `to` (`relative` is its path below both
    // directories); true to move.
    virtual bool confirmMove(const std::string& from, const std::string& to, const std::string& relative) = 0;
    // The wait cursor, nested.
    virtual void setBusy(bool on) = 0;
};

enum class FileKind { Database, DeviceData };

// A unit type the user agreed to switch to.
struct UnitTypeSwitch {
    std::string unitType;
    std::string unitText;
};

class CShellController {
public:
    CShellController(ParameterPoolInterface& ini, DBHandlerInterface& databases, ShellPrompts& prompts);

    // A device data file (kvf) is imported, everything else is opened as a database.
    static FileKind fileKind(const std::string& path);

    // The default database to open at start-up; "" without "autoopen" or "defaultDB". A
    // missing file is created; an existing file that is no database of the program is
    // refused with a warning and "autoopen" is switched off. While another program holds the
    // file the user may try again; a cancel opens nothing and leaves the settings alone.
    std::string prepareDefaultDatabase();

    // The path a requested file is really opened from; "" to open it unchanged. A file in
    // `programDir` moves to the same place below `dataDir` when the user agrees, and
    // "defaultDB" follows it. A move that fails leaves a copy there (never over an existing
    // file) and opens the original.
    std::string resolveOpenPath(const std::string& requested, const std::string& programDir,
                                const std::string& dataDir);

    // --- the unit type another device reported -----------------------------------------------
    // Whether `unitType` is a unit of a device control other than the configured one.
    bool isForeignUnitType(const std::string& unitType);
    // Notes the report; true when the user is to be asked (not declined for the present
    // control, not waiting already).
    bool noteReportedUnitType(const std::string& unitType, const std::string& unitText);
    // The unit type the search found: asked next, whatever was noted before.
    void setReportedUnitType(const std::string& unitType, const std::string& unitText) {
        m_askUnitType = unitType;
        m_askUnitText = unitText;
    }
    // Asks about the reported unit types in turn (one reported while asking is asked next);
    // the last switch the user agreed to, written to the ini store. Nothing while a question
    // is open.
    std::optional<UnitTypeSwitch> askReportedUnitTypes();
    // A new device control: the declined unit types may be asked again.
    void forgetDeclinedUnitTypes() { m_declined.clear(); }
    // Writes "unittype" and saves the store (a failed save is logged).
    void switchUnitType(const std::string& unitType);
    std::string configuredUnitType();

private:
    std::string iniText(const char* key, const char* fallback);
    void saveIni(const char* function);
    bool declined(const std::string& unitType) const;

    ParameterPoolInterface& m_ini;
    DBHandlerInterface& m_databases;
    ShellPrompts& m_prompts;
    std::string m_askUnitType;
    std::string m_askUnitText;
    bool m_asking = false;
    std::vector<std::string> m_declined;
};
