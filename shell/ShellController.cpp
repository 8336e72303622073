/*
 * Decides which database the program opens at start or on request, and whether the configured unit
 * type follows a reported device. Settings are read from the ini store at each use, so a switch
 * takes effect in the next comparison. Unit type reports pass through two steps:
 * noteReportedUnitType stores one pending report, and askReportedUnitTypes later puts it to the
 * user. Refused types are remembered in this object only, not in the ini store.
 */
#include "shell/ShellController.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "import/KvfFileInspector.h"
#include "model/ZynDBHandler.h"
#include "platform/MessageBox.h"
#include "services/ZynParameterPool.h"
#include "services/UnitCatalogue.h"
#include "shell/ShellDialogModels.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"

namespace fs = std::filesystem;

namespace {

// The wait cursor of the prompts while it lives.
class Busy {
public:
    explicit Busy(ShellPrompts& prompts) : m_prompts(prompts) { m_prompts.setBusy(true); }
    // Resetting in the destructor ends the wait cursor on early returns and exceptions too.
    ~Busy() { m_prompts.setBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    ShellPrompts& m_prompts;
};

}  // namespace

CShellController::CShellController(ParameterPoolInterface& ini, DBHandlerInterface& databases, ShellPrompts& prompts)
    : m_ini(ini), m_databases(databases), m_prompts(prompts) {}

FileKind CShellController::fileKind(const std::string& path) {
    // An empty path is not inspected and counts as a database, as does whatever the inspector does
    // not recognise.
    CKVFFileInspector inspector;
    return !path.empty() && inspector.inspect(path) ? FileKind::DeviceData : FileKind::Database;
}

std::string CShellController::iniText(const char* key, const char* fallback) {
    return m_ini.getParamOr(key, Variant()).getAsString(fallback);
}

void CShellController::saveIni(const char* function) {
    if (!m_ini.save()) {
        ZYN_LOG(LoggerInterface::WARN, function, "ParameterPool konnten nicht ordnungsgemäß gespeichert werden.");
    }
}

std::string CShellController::prepareDefaultDatabase() {
    // Only the exact text "true" turns automatic opening on; a missing entry reads as "null" and
    // opens nothing. An empty result means that no database is to be opened.
    if (iniText("autoopen", "null") != "true") return {};
    std::string path = iniText("defaultDB", "null");
    if (path == "null" || path.empty()) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::prepareDB", "Keine DefaultDB angegeben.");
        return {};
    }
    if (std::ifstream(path, std::ios::binary).good()) {
        switch (checkWhileHeldAsking(m_databases, path)) {
            case DatabaseCheck::Ours: return path;
            // Busy is no fault of the file: this start opens nothing, the next one tries again.
            case DatabaseCheck::Held: return {};
            case DatabaseCheck::NotOurs: break;
        }
        platform::showMessage(shellText(ids::StrDefaultDbInvalid), platform::MessageIcon::Warning);
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::prepareDB", "DefaultDB konnte nicht geöffent werden: " + path);
        // Automatic opening is switched off and saved, so the next start does not run into the
        // same rejected file; defaultDB itself keeps its value.
        m_ini.setParam("autoopen", Variant("false"));
        saveIni("CMainFrame::prepareDB");
        return {};
    }
    {
        // Reached when the file could not be opened for reading. The inner block ends the wait
        // cursor before the path is returned.
        Busy busy(m_prompts);
        m_databases.createMissingDatabase(path);
    }
    return path;
}

std::string CShellController::resolveOpenPath(const std::string& requested, const std::string& programDir,
                                              const std::string& dataDir) {
    if (requested.empty()) return {};
    // Only paths that begin with the program directory are moved to the data directory; others are
    // returned unchanged, without a question.
    if (programDir.empty() || programDir == dataDir || requested.compare(0, programDir.size(), programDir) != 0) {
        return requested;
    }
    // With "/opt/app" as program directory and "/data" as data directory, "/opt/app/db/a.db"
    // leaves "/db/a.db" and gives "/data/db/a.db". The rest keeps its leading separator, so both
    // parts can simply be joined.
    const std::string rest = requested.substr(programDir.size());
    const std::string newLocation = dataDir + rest;
    // Declining returns an empty path, so the file is not opened at its old place either.
    if (!m_prompts.confirmMove(programDir + rest, newLocation, rest)) return {};

    std::error_code ec;
    fs::create_directories(fs::path(newLocation).parent_path(), ec);
    // A file already at the new location is never replaced: the move counts as failed.
    bool moved = false;
    if (!fs::exists(newLocation, ec)) {
        // A rename cannot cross file systems; the error code then leaves moved false instead of
        // throwing.
        fs::rename(requested, newLocation, ec);
        moved = !ec;
    }
    if (!moved) {
        Busy busy(m_prompts);
        fs::copy_file(requested, newLocation, fs::copy_options::none, ec);
        return {};
    }
    // The default database must follow its file, or the next start would look for it at the old
    // path. The comparison is by text, so another spelling of the same path leaves the entry
    // alone.
    if (iniText("defaultDB", "null") == requested) {
        m_ini.setParam("defaultDB", Variant(newLocation));
        saveIni("CMainFrame::resolveOpenPath");
    }
    return newLocation;
}

std::string CShellController::configuredUnitType() { return iniText("unittype", "null"); }

bool CShellController::isForeignUnitType(const std::string& unitType) {
    // A type the catalogue does not know gives null and is not foreign, nor is one that is not
    // searchable.
    const units::UnitType* unit = units::find(unitType);
    return unit && unit->searchable && unitType != configuredUnitType();
}

bool CShellController::declined(const std::string& unitType) const {
    return std::find(m_declined.begin(), m_declined.end(), unitType) != m_declined.end();
}

bool CShellController::noteReportedUnitType(const std::string& unitType, const std::string& unitText) {
    // False means there is nothing new to ask. Only one report is pending at a time: a different
    // type replaces the one waiting.
    if (declined(unitType) || m_askUnitType == unitType) return false;
    m_askUnitType = unitType;
    m_askUnitText = unitText;
    return true;
}

std::optional<UnitTypeSwitch> CShellController::askReportedUnitTypes() {
    std::optional<UnitTypeSwitch> made;
    // A report that comes in while a question is open is asked next.
    while (!m_asking && !m_askUnitType.empty()) {
        // Emptying the pending report before the question lets a new one be noted while the box is
        // open.
        std::string unitType = std::exchange(m_askUnitType, {});
        std::string unitText = std::exchange(m_askUnitText, {});
        std::string configured = configuredUnitType();
        // Checked again because the same type may be reported while its own question is open:
        // after Yes it equals the configured type, after No it is among the declined ones, and
        // neither is asked twice.
        if (unitType == configured || declined(unitType)) break;
        std::string question = shellText(ids::StrAskSwitchUnitType);
        question = fillPlaceholder(question, unitType);
        question = fillPlaceholder(question, unitText);
        question = fillPlaceholder(question, configured);
        m_asking = true;
        platform::MessageAnswer answer =
            platform::showMessage(question, platform::MessageIcon::Question, platform::MessageButtons::YesNo);
        m_asking = false;
        if (answer == platform::MessageAnswer::Yes) {
            switchUnitType(unitType);
            // With several questions in one call the last Yes counts: Yes to A, then No to B,
            // still returns A.
            made = UnitTypeSwitch{unitType, unitText};
        } else {
            m_declined.push_back(unitType);
            ZYN_LOG(LoggerInterface::STD, "CMainFrame::askUnitTypeSwitch",
                    "Gerätetyp bleibt " + configured + ", gemeldet wurde: " + unitType);
        }
    }
    return made;
}

void CShellController::switchUnitType(const std::string& unitType) {
    m_ini.setParam("unittype", Variant(unitType));
    saveIni("CMainFrame::switchUnitType");
}
