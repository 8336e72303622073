/*
 * Holds the state and rules of the option sheet's pages, apart from their drawing. In general init
 * reads the settings into the fields, activate refreshes what may have changed since, and apply
 * stores, saves and clears the change flags. OptionsSheetModel calls init at a page's first show,
 * activate at each show, and leaves pages not yet shown out of its apply. The pages meet in the
 * settings: Access writes "unittype", which Shortcuts and Macros read again in activate. True from
 * an apply means that nothing failed, which includes having nothing to do.
 */
#include "shell/OptionsPages.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "DBCommon/Logger.h"
#include "platform/MessageBox.h"
#include "services/AccessCheck.h"
#include "services/AppControler.h"
#include "services/Chiffrierer.h"
#include "services/MacroManagerInterface.h"
#include "services/ZynParameterPool.h"
#include "shell/ShellText.h"

namespace {

constexpr std::uint32_t StrInvalidMacroName = 40062;
constexpr std::uint32_t StrOverwriteMacro = 40063;
constexpr std::uint32_t StrMacroNeedsWindow = 40065;
constexpr std::uint32_t StrDeleteMacro = 40066;
constexpr std::uint32_t StrAskLanguage = 40068;
constexpr std::uint32_t StrDeviceTypeBusy = 40160;
constexpr std::uint32_t StrSettingsNotSaved = 90005;
constexpr std::uint32_t StrMacrosNotSaved = 90006;
constexpr std::uint32_t StrNotAnUnsigned = 90007;

std::string iniText(ParameterPoolInterface& ini, const std::string& key, const char* fallback) {
    // The null default tells a missing key from a stored value, so the fallback is not mistaken
    // for something the user has set.
    Variant v = ini.getParamOr(key, Variant());
    return v.isNull() ? std::string(fallback) : v.getAsString(std::string(fallback));
}

bool iniBool(ParameterPoolInterface& ini, const std::string& key, bool fallback) {
    Variant v = ini.getParamOr(key, Variant());
    return v.isNull() ? fallback : v.getAsBool(fallback);
}

int iniInt(ParameterPoolInterface& ini, const std::string& key, int fallback) {
    Variant v = ini.getParamOr(key, Variant());
    return v.isNull() ? fallback : v.getAsInt(fallback);
}

// An unsigned decimal number, as the page's fields take it; nothing else.
bool parseUnsigned(const std::string& text, unsigned& out) {
    std::size_t b = text.find_first_not_of(' ');
    std::size_t e = text.find_last_not_of(' ');
    // A text that is empty or all blanks has no first character to point at and must leave before
    // b and e are used.
    if (b == std::string::npos) return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    auto [ptr, ec] = std::from_chars(first, last, out);
    // The whole trimmed text has to be consumed: " 60 " gives 60, while "60 s", "1.5", "-1" and
    // "+5" are refused. A number too large for unsigned fails through ec.
    return ec == std::errc() && ptr == last;
}

// A number field of the display page: a text that is no number counts as 0, a number is
// taken by its leading integer ("1.5" is 1).
int leadingInteger(const std::string& text) {
    Variant v(text);
    if (text.empty() || !v.isNumeric()) return 0;
    try {
        return static_cast<int>(v.getAsDouble());
    } catch (const std::exception&) {
        return 0;
    }
}

std::string lowerPrefix(const std::string& text, std::size_t n) {
    std::string s = text.substr(0, std::min(n, text.size()));
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    std::size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

platform::MessageAnswer ask(std::uint32_t id, platform::MessageIcon icon, platform::MessageButtons buttons) {
    return platform::showMessage(shellText(id), icon, buttons);
}

}  // namespace

// --- page base --------------------------------------------------------------------------------

bool OptionsPageModel::saveIni(ParameterPoolInterface& ini) {
    if (ini.save()) return true;
    ZYN_LOG(LoggerInterface::ERR, "OptionsPageModel::saveIni", "ParameterPool konnte nicht gespeichert werden.");
    // The empty text is deliberate: it clears an older message, and failureText then supplies the
    // general one with the settings path.
    return fail(std::string());
}

// The result is false in all cases, so that a caller can store the message and leave with one
// return statement.
bool OptionsPageModel::fail(std::string text) {
    m_error = std::move(text);
    return false;
}

// --- Database ---------------------------------------------------------------------------------

void OptionDBPageModel::init() {
    // The two archive numbers are kept as text, as typed in the fields, and become numbers again
    // in apply. Without stored values they show 60 and 30.
    m_changed = false;
    autoOpen = iniBool(m_ini, "autoopen", false);
    defaultDB = iniText(m_ini, "defaultDB", "");
    autoArchive = iniBool(m_ini, "autoarchive", false);
    archiveTrigger = std::to_string(iniInt(m_ini, "autoarchivetrigger", 60));
    archiveHold = std::to_string(iniInt(m_ini, "autoarchivehold", 30));
    autoStart = iniBool(m_ini, "autostart", false);
}

bool OptionDBPageModel::apply() {
    if (!m_changed) return true;
    unsigned trigger = 0;
    unsigned hold = 0;
    // Both numbers are checked before the first setParam, so a wrong entry leaves the settings as
    // they were.
    if (!parseUnsigned(archiveTrigger, trigger) || !parseUnsigned(archiveHold, hold)) {
        return fail(shellText(StrNotAnUnsigned));
    }
    m_ini.setParam("defaultDB", Variant(defaultDB));
    m_ini.setParam("autoopen", Variant(autoOpen));
    m_ini.setParam("autostart", Variant(autoStart ? 1 : 0));
    m_ini.setParam("autoarchive", Variant(autoArchive ? 1 : 0));
    m_ini.setParam("autoarchivetrigger", Variant(trigger));
    m_ini.setParam("autoarchivehold", Variant(hold));
    if (!saveIni(m_ini)) return false;
    // The flags fall only after a successful save; after a failure the next apply tries again.
    m_changed = false;
    m_modified = false;
    return true;
}

// --- Display ----------------------------------------------------------------------------------

void OptionDisplayPageModel::init() {
    m_changed = false;
    // The setting is one number of minutes. 135 is shown as 2 hours and 15 minutes.
    const int v = iniInt(m_ini, "measurementinterval", 0);
    hours = std::to_string(v / 60);
    minutes = std::to_string(v % 60);
}

bool OptionDisplayPageModel::apply() {
    if (!m_changed) return true;
    // The minutes field is not limited to 59: 1 hour and 90 minutes are stored as 150 and come
    // back as 2 and 30 at the next init.
    m_ini.setParam("measurementinterval", Variant(leadingInteger(hours) * 60 + leadingInteger(minutes)));
    if (!saveIni(m_ini)) return false;
    m_changed = false;
    m_modified = false;
    return true;
}

// --- Language ---------------------------------------------------------------------------------

void OptionLanguagePageModel::init() {
    m_applied = m_controler.getLanguage();
    m_selected = -1;
    for (std::size_t i = 0; i < m_languages.size(); ++i) {
        // rfind with position 0 tests the beginning only, so a list entry matches when it starts
        // with the current language. The first match wins; without one the selection stays at -1
        // and apply does nothing.
        if (m_languages[i].rfind(m_applied, 0) == 0) {
            m_selected = static_cast<int>(i);
            break;
        }
    }
}

void OptionLanguagePageModel::select(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_languages.size()) return;
    m_selected = index;
    // Set from the comparison and not simply to true, so that going back to the language in use
    // takes the mark away again.
    m_modified = m_languages[static_cast<std::size_t>(index)] != m_applied;
}

bool OptionLanguagePageModel::apply() {
    if (m_selected < 0) return true;
    const std::string& language = m_languages[static_cast<std::size_t>(m_selected)];
    if (language == m_controler.getLanguage()) return true;
    if (ask(StrAskLanguage, platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        // Declining the question is no failure. The language stays as it is and the sheet's apply
        // carries on.
        return true;
    }
    m_controler.setLanguage(language);
    if (!saveIni(m_ini)) return false;
    m_applied = language;
    m_modified = false;
    return true;
}

// --- Logger -----------------------------------------------------------------------------------

void OptionLoggingPageModel::init() {
    m_changed = false;
    m_all.clear();
    if (!m_ini.getParamOr("loggermodulsAll", Variant()).isNull()) {
        for (const Variant& v : m_ini.getParamList("loggermodulsAll")) {
            if (!v.getAsString(std::string()).empty()) m_all.push_back(v.getAsString(std::string()));
        }
    }
    // With no module list stored, or only empty names in it, the built-in names are offered.
    if (m_all.empty()) m_all = {"RS232", "DB", "STD", "ERR", "WARN", "DBG", "CON"};
    m_used.clear();
    for (const Variant& v : m_ini.getParamList("loggermodulsUsed")) m_used.push_back(v.getAsString(std::string()));
}

void OptionLoggingPageModel::activate() {
    // m_checks runs parallel to m_all, index for index. A used module that m_all does not contain
    // gets no check and drops out of the stored list at the next changed apply.
    m_checks.assign(m_all.size(), false);
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        m_checks[i] = std::find(m_used.begin(), m_used.end(), m_all[i]) != m_used.end();
    }
}

void OptionLoggingPageModel::toggle(std::size_t index) {
    // Until activate has sized m_checks, it has no valid index; the test covers that case as well
    // as a wrong row.
    if (index >= m_checks.size()) {
        ZYN_LOG(LoggerInterface::WARN, "OptionLoggingPropPage::OnClickLctrLogModuls",
                "Index Fehlerhaft: " + std::to_string(index));
        return;
    }
    m_checks[index] = !m_checks[index];
    m_changed = true;
    m_modified = true;
}

bool OptionLoggingPageModel::apply() {
    if (!m_changed) return true;
    VariantList list;
    std::vector<std::string> used;
    // The checked names are gathered twice in the order of m_all: as Variants for the settings and
    // as strings for m_used, which takes them over only once the save has worked.
    for (std::size_t i = 0; i < m_checks.size() && i < m_all.size(); ++i) {
        if (!m_checks[i]) continue;
        list.emplace_back(m_all[i]);
        used.push_back(m_all[i]);
    }
    m_ini.setParamList("loggermodulsUsed", list);
    if (!saveIni(m_ini)) return false;
    m_used = std::move(used);
    // The running logger reads its modules again; the next line already follows them.
    if (auto* logger = dynamic_cast<ZynLogger*>(LoggerInterface::getInstance())) logger->init();
    m_changed = false;
    m_modified = false;
    return true;
}

// --- Shortcuts --------------------------------------------------------------------------------

OptionShortcutsPageModel::OptionShortcutsPageModel(ParameterPoolInterface& ini, OptionsHost& host)
    : OptionsPageModel(optionpage::Shortcuts), m_ini(ini), m_host(host), m_unitType(iniText(ini, "unittype", "null")) {}

void OptionShortcutsPageModel::init() {
    m_changed = false;
    // The view names depend on the unit type, so the old selection is dropped before the stored
    // choice is looked up in the new list.
    m_views = m_host.optionViewNames(m_unitType, "list");
    m_selected = -1;
    m_chosen.clear();
    showStoredChoice();
}

// The Access page can change the unit type while the sheet is open. The list is then loaded anew,
// and a choice not yet applied for the former type is lost; with the same type the page keeps its
// state.
void OptionShortcutsPageModel::activate() {
    const std::string unitType = iniText(m_ini, "unittype", "null");
    if (unitType == m_unitType) return;
    m_unitType = unitType;
    init();
}

void OptionShortcutsPageModel::showStoredChoice() {
    // The key carries the unit type, so each type keeps its own view for the key. The stored name
    // is the English one written by apply and has to be localised before it can be compared with
    // m_views.
    Variant stored = m_ini.getParamOr("viewDefShortcut_F8_" + m_unitType, Variant());
    if (stored.isNull()) return;
    const std::string shown = m_host.viewNameLocalised(m_unitType, "list", stored.getAsString(std::string()));
    auto it = std::find(m_views.begin(), m_views.end(), shown);
    if (it != m_views.end()) {
        m_selected = static_cast<int>(it - m_views.begin());
        m_chosen = shown;
    } else if (!shown.empty()) {
        ZYN_LOG(LoggerInterface::WARN, "OptionStartMeasurementPropPage::setViewDef",
                "Angeforderte ViewDef konnte nicht gefunden werden: " + shown);
    }
}

void OptionShortcutsPageModel::select(int index) {
    const bool valid = index >= 0 && static_cast<std::size_t>(index) < m_views.size();
    // An index out of range clears the choice but does not mark a change, so apply leaves the
    // stored view alone.
    m_selected = valid ? index : -1;
    const std::string chosen = valid ? m_views[static_cast<std::size_t>(index)] : std::string();
    if (valid && chosen != m_chosen) {
        m_changed = true;
        m_modified = true;
    }
    m_chosen = chosen;
}

bool OptionShortcutsPageModel::apply() {
    if (m_changed && !m_chosen.empty()) {
        // The English name is stored so that the choice survives a change of the program language.
        m_ini.setParam("viewDefShortcut_F8_" + m_unitType,
                       Variant(m_host.viewNameEnglish(m_unitType, "list", m_chosen)));
    }
    if (!saveIni(m_ini)) return false;
    m_changed = false;
    m_modified = false;
    return true;
}

// --- Access -----------------------------------------------------------------------------------

OptionAccessPageModel::OptionAccessPageModel(AppControler& controler, ParameterPoolInterface& ini, OptionsHost& host)
    : OptionsPageModel(optionpage::Access), m_controler(controler), m_ini(ini), m_host(host) {}

void OptionAccessPageModel::init() {
    m_levelChanged = false;
    m_offlineChanged = false;
    m_deviceChanged = false;
    const std::string unitType = iniText(m_ini, "unittype", "null");
    m_devices = m_host.unitTypes();
    m_deviceIndex = -1;
    // The loop runs to the end, so with a unit type listed twice the later row would be selected.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].first == unitType) m_deviceIndex = static_cast<int>(i);
    }
    m_offline = iniBool(m_ini, "isViewerMode", false);
    m_adminText = shellText(1000000 + optionpage::Access * 100 + 5);
    // The order is fixed: activate takes row 0 for the expert level and row 1 for the user level.
    // The administrator text is kept apart and is not offered as a row.
    m_levels = {shellText(1000000 + optionpage::Access * 100 + 6), shellText(1000000 + optionpage::Access * 100 + 7)};
}

void OptionAccessPageModel::activate() {
    const int level = m_controler.getAccessLevel();
    if (level == AccessLevel::Administrator) {
        // The administrator level has no row in m_levels, hence no index, and is shown by its text
        // alone.
        m_levelIndex = -1;
        m_levelText = m_adminText;
    } else {
        m_levelIndex = level == AccessLevel::Expert ? 0 : 1;
        m_levelText = m_levels[static_cast<std::size_t>(m_levelIndex)];
    }
    updateProtectionCheck();
}

// The check mirrors the controler and not the last click: it is set while an expert password is
// stored, and can be changed at the administrator and expert levels.
void OptionAccessPageModel::updateProtectionCheck() {
    const int level = m_controler.getAccessLevel();
    m_protectEnabled = level == AccessLevel::Administrator || level == AccessLevel::Expert;
    m_protect = !m_controler.getExpertPassword().empty();
}

// Text and index are both kept for display, but apply decides by the text, since the administrator
// level can be given no other way.
void OptionAccessPageModel::setLevelText(const std::string& text, int index) {
    m_levelText = text;
    m_levelIndex = index;
    m_levelChanged = true;
    m_modified = true;
}

bool OptionAccessPageModel::chooseDevice(int index) {
    // The unit type may not change under a busy document. This is asked first, so the warning
    // appears whichever row was picked.
    if (m_host.isActiveDocumentBusy()) {
        ask(StrDeviceTypeBusy, platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        return false;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size()) return false;
    m_deviceIndex = index;
    m_deviceChanged = true;
    m_modified = true;
    return true;
}

void OptionAccessPageModel::setOffline(bool on) {
    m_offline = on;
    m_offlineChanged = true;
    m_modified = true;
}

// Takes effect at once and does not wait for apply. Switching on asks for a password when none is
// stored; switching off clears it, but at the user level that request is ignored. The check is
// then read back from the controler, so an ignored or cancelled request returns to its former
// state.
bool OptionAccessPageModel::setProtect(bool on) {
    const std::string current = m_controler.getExpertPassword();
    std::string password = current;
    const int level = m_controler.getAccessLevel();
    if (on && current.empty()) {
        OptionsHost::ExpertAnswer answer = m_host.askExpertPassword();
        // The digest is stored, not the typed text. An empty answer leaves the password unchanged,
        // and nothing is saved.
        if (!answer.typed.empty()) password = SHA256Chiffrierer().digest(answer.typed);
    } else if (!on && (level == AccessLevel::Administrator || level == AccessLevel::Expert)) {
        password.clear();
    }
    bool saved = true;
    if (password != current) {
        m_controler.setExpertPassword(password);
        saved = saveIni(m_ini);
    }
    updateProtectionCheck();
    return saved;
}

bool OptionAccessPageModel::confirmAdminLevel() {
    // An administrator is not asked again; the password dialog opens for the other levels only.
    return m_controler.getAccessLevel() == AccessLevel::Administrator || m_host.askAdminPassword();
}

bool OptionAccessPageModel::confirmExpertLevel() {
    const int level = m_controler.getAccessLevel();
    if (level == AccessLevel::Administrator || level == AccessLevel::Expert) return true;
    // Without a stored expert password the level is open to all and no dialog appears.
    if (m_controler.getExpertPassword().empty()) return true;
    const OptionsHost::ExpertAnswer answer = m_host.askExpertPassword();
    if (!answer.accepted) return false;
    // The service password unlocks and lifts the expert protection.
    if (answer.master) {
        m_controler.setExpertPassword("");
        (void)saveIni(m_ini);
    }
    return true;
}

bool OptionAccessPageModel::apply() {
    m_error.clear();
    if (m_levelChanged) {
        // Starts from the level in force, so a refused confirmation simply writes the same level
        // back.
        int level = m_controler.getAccessLevel();
        const std::string prefix = lowerPrefix(m_levelText, 5);
        if (prefix == lowerPrefix(m_adminText, 5)) {
            // Five letters in lower case decide: "Expert" gives "exper", "Advanced" gives "advan"
            // and "Erweitert" gives "erwei", so the text is recognised in either language.
            // Whatever matches nothing, an empty text included, becomes the user level, which
            // needs no confirmation.
            if (confirmAdminLevel()) level = AccessLevel::Administrator;
        } else if (prefix == "exper" || prefix == "advan" || prefix == "erwei") {
            if (confirmExpertLevel()) level = AccessLevel::Expert;
        } else {
            level = AccessLevel::User;
        }
        m_controler.setAccessLevel(level);
        if (!saveIni(m_ini)) return false;
        m_levelChanged = false;
        // Shows the level really in force, which matters after a refused confirmation, when the
        // field still holds the wish.
        activate();
    }
    // The offline mode goes to the store with this apply, so that a cancelled sheet leaves
    // nothing behind for a later save.
    if (m_offlineChanged) m_ini.setParam("isViewerMode", Variant(m_offline));
    bool savedByDevice = false;
    if (m_deviceChanged) {
        if (m_deviceIndex >= 0) {
            const std::string& unitType = m_devices[static_cast<std::size_t>(m_deviceIndex)].first;
            if (unitType != iniText(m_ini, "unittype", "null")) {
                // The unit name and the time range belong to the former unit type, so they are
                // reset when the type really differs. Choosing the same type again keeps them.
                for (const char* key : {"unitname", "selectdatafrom", "selectdatato"}) m_ini.setParam(key, Variant());
            }
            m_ini.setParam("unittype", Variant(unitType));
            if (!saveIni(m_ini)) return false;
            // This save also wrote the offline mode set above, so the block below need not save or
            // announce it a second time.
            savedByDevice = true;
        }
        m_deviceChanged = false;
        // The host hears of the new type only after it is stored, so that what it reads from the
        // settings is already the new value.
        m_host.unittypeChanged();
    }
    if (m_offlineChanged && !savedByDevice) {
        // Leaving here keeps m_offlineChanged set, so a later apply repeats the save and the
        // announcement to the host.
        if (!saveIni(m_ini)) return false;
        m_host.viewerModeChanged();
    }
    // A unit-type change applied the viewer mode already.
    m_offlineChanged = false;
    m_modified = false;
    return true;
}

// --- Macros -----------------------------------------------------------------------------------

OptionMacrosPageModel::OptionMacrosPageModel(MacroManagerInterface& macros, ParameterPoolInterface& ini,
                                             OptionsHost& host)
    : OptionsPageModel(optionpage::Macros), m_macros(macros), m_ini(ini), m_host(host) {}

void OptionMacrosPageModel::init() {
    // Remembered for save, which tests this value rather than asking the host again; it is renewed
    // at the end of each save.
    m_hadDocument = m_host.hasActiveDocument();
    m_unitType = iniText(m_ini, "unittype", "null");
    refresh();
}

void OptionMacrosPageModel::activate() {
    const std::string unitType = iniText(m_ini, "unittype", "null");
    if (unitType == m_unitType) return;
    m_unitType = unitType;
    refresh();
}

// Returns the page to its empty state: names reloaded and sorted, nothing selected, the buttons
// off. It must run after any change to the macros, because m_selected is an index into m_names and
// would otherwise point at another name.
void OptionMacrosPageModel::refresh() {
    name.clear();
    m_names.clear();
    if (!m_unitType.empty()) {
        for (MacroInterface* macro : m_macros.getMacrosOfUnitType(m_unitType)) m_names.push_back(macro->getName());
    }
    std::sort(m_names.begin(), m_names.end());
    m_selected = -1;
    start = false;
    position = 0;
    m_canSave = false;
    m_canDelete = false;
    m_optionsEnabled = false;
}

void OptionMacrosPageModel::setName(const std::string& text) {
    name = text;
    // Without a unit type the text is kept, but the macro cannot be saved or given options.
    if (m_unitType.empty()) return;
    m_canSave = !name.empty();
    m_optionsEnabled = !name.empty();
}

void OptionMacrosPageModel::select(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_names.size()) return;
    const std::string& chosen = m_names[static_cast<std::size_t>(index)];
    MacroInterface* macro = m_macros.getMacro(chosen, m_unitType);
    // The list may be older than the manager's macros. When the macro is gone, the former
    // selection stays untouched.
    if (!macro) return;
    m_selected = index;
    setName(chosen);
    m_optionsEnabled = true;
    m_canDelete = true;
    start = macro->isStartMakro();
    position = macro->getPanelPosition();
    m_modified = true;
}

bool OptionMacrosPageModel::save() {
    // Validates the name, asks before replacing a macro, and then builds a new one from the
    // fields. A tab or colon in the name is refused, as is saving without a document; an empty
    // name does nothing. All these ways end in the same refresh, so the name field is emptied even
    // after a declined overwrite.
    const std::string macroName = name;
    bool saved = false;
    if (macroName.find_first_of("\t:") != std::string::npos) {
        ask(StrInvalidMacroName, platform::MessageIcon::Error, platform::MessageButtons::Ok);
    } else if (!m_hadDocument) {
        ask(StrMacroNeedsWindow, platform::MessageIcon::Error, platform::MessageButtons::Ok);
    } else if (!macroName.empty()) {
        bool go = true;
        if (MacroInterface* existing = m_macros.getMacro(macroName, m_unitType)) {
            go = ask(StrOverwriteMacro, platform::MessageIcon::Question, platform::MessageButtons::OkCancel) ==
                 platform::MessageAnswer::Ok;
            // The old macro goes first, so the loop below does not meet it and the new one does
            // not stand beside a namesake.
            if (go) m_macros.removeMacro(existing);
        }
        if (go) {
            std::unique_ptr<MacroInterface> macro = m_macros.createMacro();
            macro->setName(macroName);
            macro->setUnitType(m_unitType);
            // Positions run from 1 to 3 and 0 means none; anything outside, such as 5, becomes 0.
            const int pos = position >= 0 && position <= 3 ? position : 0;
            // Within a unit type a panel position belongs to one macro, and one macro is the start
            // macro. Saving at position 2 moves another macro found there to 0, and a new start
            // macro takes the mark from the others. Position 0 may be shared.
            if (start || pos != 0) {
                for (MacroInterface* other : m_macros.getMacrosOfUnitType(m_unitType)) {
                    if (pos != 0 && other->getPanelPosition() == pos) other->setPanelPosition(0);
                    if (start) other->setStartMakro(false);
                }
            }
            macro->setPanelPosition(pos);
            macro->setStartMakro(start);
            // The layout is stored in the macro before saveMakro receives it; nothing here uses
            // the macro after that call.
            m_host.storeLayout(*macro);
            (void)m_macros.saveMakro(macro);
            saved = m_macros.save();
            if (!saved) ask(StrMacrosNotSaved, platform::MessageIcon::Error, platform::MessageButtons::Ok);
            m_modified = false;
        }
    }
    m_hadDocument = m_host.hasActiveDocument();
    refresh();
    return saved;
}

bool OptionMacrosPageModel::remove() {
    if (ask(StrDeleteMacro, platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        return false;
    }
    // The question comes before this test, so without a selection a Yes still removes nothing.
    if (m_selected < 0) return false;
    // Looked up by name at the moment of removal, since the page holds no macro pointers that
    // could have gone stale.
    MacroInterface* macro = m_macros.getMacro(m_names[static_cast<std::size_t>(m_selected)], m_unitType);
    if (!macro) return false;
    m_macros.removeMacro(macro);
    const bool saved = m_macros.save();
    if (!saved) ask(StrMacrosNotSaved, platform::MessageIcon::Error, platform::MessageButtons::Ok);
    m_modified = false;
    refresh();
    return saved;
}

bool OptionMacrosPageModel::apply() {
    // For this page, applying means running the selected macro. If the unit type has changed since
    // the list was loaded, the selection belongs to the former type and is not run.
    if (m_selected < 0 || iniText(m_ini, "unittype", "null") != m_unitType) return true;
    const std::string& chosen = m_names[static_cast<std::size_t>(m_selected)];
    if (!chosen.empty() && m_macros.getMacro(chosen, m_unitType)) m_host.runUnitMakro(chosen, m_unitType);
    m_modified = false;
    return true;
}

// --- the sheet --------------------------------------------------------------------------------

void OptionsSheetModel::addPage(std::unique_ptr<OptionsPageModel> page) {
    m_pages.push_back(std::move(page));
    // m_shown runs parallel to m_pages; adding to both here keeps their indices in step.
    m_shown.push_back(false);
}

std::size_t OptionsSheetModel::startIndex(int dialogId) const {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        // The database page is never searched for: its id leads to index 0, as does an id that no
        // page has.
        if (m_pages[i]->dialogId() == dialogId && dialogId != optionpage::Database) return i;
    }
    return 0;
}

void OptionsSheetModel::show(std::size_t index) {
    if (index >= m_pages.size()) return;
    // The flag makes init run once per page, so going back to a page does not overwrite its edits
    // with the stored values; activate runs each time.
    if (!m_shown[index]) {
        m_shown[index] = true;
        m_pages[index]->init();
    }
    m_pages[index]->activate();
}

bool OptionsSheetModel::apply() {
    m_error.clear();
    bool ok = true;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        // A page not yet shown has not loaded its fields, so applying it could store empty values.
        // A failing page does not stop the later ones.
        if (!m_shown[i] || m_pages[i]->apply()) continue;
        // Keeps the text of the first failure; later ones turn up again when the user applies once
        // more.
        if (ok) m_error = failureText(*m_pages[i]);
        ok = false;
    }
    return ok;
}

std::string OptionsSheetModel::failureText(const OptionsPageModel& page) const {
    // A page's own message goes first, for example the one about a wrong number. An empty one
    // stands for a failed save and is replaced by the general text, with the settings path put in
    // for "%s".
    return page.error().empty() ? replaceFirst(shellText(StrSettingsNotSaved), "%s", m_settingsPath) : page.error();
}
