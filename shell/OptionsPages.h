#pragma once
// The options sheet ("Settings") without widgets: one model per page, each reading its
// settings when its page is shown for the first time and writing them on OK or Apply. The
// sheet applies only the pages that were shown; Cancel applies none. A page whose write
// failed (the ini store could not be saved, a value was refused) keeps the sheet open with
// its message. The widgets of shell/ui only show these models.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DBCommon/Variant.h"
#include "devices/kit/io/OptionPageModels.h"

class AppControler;
class MacroInterface;
class MacroManagerInterface;
class ParameterPoolInterface;

namespace optionpage {
// The pages by their dialog ids, in the order the sheet holds them.
inline constexpr int Database = 337;
inline constexpr int Display = 338;
inline constexpr int Access = 339;
inline constexpr int Macros = 340;
inline constexpr int Logger = 343;
inline constexpr int Shortcuts = 193;
inline constexpr int Language = 243;
inline constexpr int IOModules = 375;
inline constexpr int TextResults = 385;
}  // namespace optionpage

// What the pages need of the main frame and of the user.
class OptionsHost {
public:
    struct ExpertAnswer {
        bool accepted = false;  // the dialog ended with OK and accepted the password
        bool master = false;    // accepted as the expert master password
        std::string typed;      // the text typed; "" when the dialog was cancelled
    };

    virtual ~OptionsHost() = default;
    // A transfer holds the online document's database.
    virtual bool isActiveDocumentBusy() = 0;
    // Rebuilds menus, panels, device control and documents for the ini "unittype".
    virtual void unittypeChanged() = 0;
    // Applies the ini "isViewerMode".
    virtual void viewerModeChanged() = 0;
    virtual bool hasActiveDocument() = 0;
    // Adds the frame's toolbars and the active document's views to the macro.
    virtual void storeLayout(MacroInterface& macro) = 0;
    virtual void runUnitMakro(const std::string& name, const std::string& unitType) = 0;
    // The administrator password dialog: true when it accepted the password.
    virtual bool askAdminPassword() = 0;
    virtual ExpertAnswer askExpertPassword() = 0;
    // The program's unit types: code and display text, in catalogue order.
    virtual std::vector<std::pair<std::string, std::string>> unitTypes() = 0;
    // View descriptions of a unit type and view type, by the names shown.
    virtual std::vector<std::string> optionViewNames(const std::string& unitType, const std::string& viewType) = 0;
    virtual std::string viewNameEnglish(const std::string& unitType, const std::string& viewType,
                                        const std::string& name) = 0;
    virtual std::string viewNameLocalised(const std::string& unitType, const std::string& viewType,
                                          const std::string& name) = 0;
};

class OptionsPageModel {
public:
    explicit OptionsPageModel(int dialogId) : m_dialogId(dialogId) {}
    virtual ~OptionsPageModel() = default;
    OptionsPageModel(const OptionsPageModel&) = delete;
    OptionsPageModel& operator=(const OptionsPageModel&) = delete;

    int dialogId() const { return m_dialogId; }
    // The page is shown for the first time in this showing of the sheet.
    virtual void init() {}
    // The page becomes the current page (also right after init).
    virtual void activate() {}
    // OK or Apply after the page was shown. False when a value was refused or a write
    // failed; error() then says what.
    virtual bool apply() = 0;
    const std::string& error() const { return m_error; }
    // The page has changes not applied yet (the sheet's Apply button).
    bool isModified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }

protected:
    // Saves the ini store; false with the failure text when it could not.
    bool saveIni(ParameterPoolInterface& ini);
    bool fail(std::string text);

    std::string m_error;
    bool m_modified = false;

private:
    int m_dialogId;
};

// "Database" (337): the default database, start-up behaviour, automatic archiving.
class OptionDBPageModel : public OptionsPageModel {
public:
    explicit OptionDBPageModel(ParameterPoolInterface& ini) : OptionsPageModel(optionpage::Database), m_ini(ini) {}
    void init() override;
    bool apply() override;
    // "Automatic start of measurement" is offered only with "Open database at program start".
    bool autoStartEnabled() const { return autoOpen; }
    // Every change handler calls this.
    void changed() { m_changed = true; m_modified = true; }

    std::string defaultDB;
    bool autoOpen = false;
    bool autoStart = false;
    bool autoArchive = false;
    std::string archiveTrigger;  // days, as typed
    std::string archiveHold;

private:
    ParameterPoolInterface& m_ini;
    bool m_changed = false;
};

// "Display" (338): the minimal time interval between measurements.
class OptionDisplayPageModel : public OptionsPageModel {
public:
    explicit OptionDisplayPageModel(ParameterPoolInterface& ini) : OptionsPageModel(optionpage::Display), m_ini(ini) {}
    void init() override;
    bool apply() override;
    void changed() { m_changed = true; m_modified = true; }

    std::string hours;
    std::string minutes;

private:
    ParameterPoolInterface& m_ini;
    bool m_changed = false;
};

// "Language" (243): the language of the next start.
class OptionLanguagePageModel : public OptionsPageModel {
public:
    OptionLanguagePageModel(AppControler& controler, ParameterPoolInterface& ini, std::vector<std::string> languages)
        : OptionsPageModel(optionpage::Language), m_controler(controler), m_ini(ini), m_languages(std::move(languages)) {}
    void init() override;
    bool apply() override;
    const std::vector<std::string>& languages() const { return m_languages; }
    // Index into languages(); -1 for none.
    int selected() const { return m_selected; }
    void select(int index);

private:
    AppControler& m_controler;
    ParameterPoolInterface& m_ini;
    std::vector<std::string> m_languages;
    std::string m_applied;
    int m_selected = -1;
};

// "Logger Settings" (343): the logger modules that write to the log.
class OptionLoggingPageModel : public OptionsPageModel {
public:
    explicit OptionLoggingPageModel(ParameterPoolInterface& ini) : OptionsPageModel(optionpage::Logger), m_ini(ini) {}
    void init() override;
    void activate() override;
    bool apply() override;
    const std::vector<std::string>& modules() const { return m_all; }
    bool isChecked(std::size_t index) const { return index < m_checks.size() && m_checks[index]; }
    void toggle(std::size_t index);

private:
    ParameterPoolInterface& m_ini;
    std::vector<std::string> m_all;
    std::vector<std::string> m_used;
    std::vector<bool> m_checks;
    bool m_changed = false;
};

// "Shortcuts" (193): the list view F8 opens, per unit type.
class OptionShortcutsPageModel : public OptionsPageModel {
public:
    OptionShortcutsPageModel(ParameterPoolInterface& ini, OptionsHost& host);
    void init() override;
    void activate() override;
    bool apply() override;
    const std::vector<std::string>& views() const { return m_views; }
    int selected() const { return m_selected; }
    void select(int index);
    const std::string& unitType() const { return m_unitType; }

private:
    void showStoredChoice();

    ParameterPoolInterface& m_ini;
    OptionsHost& m_host;
    std::string m_unitType;
    std::vector<std::string> m_views;
    std::string m_chosen;
    int m_selected = -1;
    bool m_changed = false;
};

// "Access" (339): access level, expert password, default device type, offline mode.
class OptionAccessPageModel : public OptionsPageModel {
public:
    OptionAccessPageModel(AppControler& controler, ParameterPoolInterface& ini, OptionsHost& host);
    void init() override;
    void activate() override;
    bool apply() override;

    // The level box: its entries ("Advanced functionality", "Basic functionality"), the
    // entry selected (-1 none) and the text of its edit field.
    const std::vector<std::string>& levels() const { return m_levels; }
    int levelIndex() const { return m_levelIndex; }
    const std::string& levelText() const { return m_levelText; }
    void setLevelText(const std::string& text, int index = -1);

    const std::vector<std::pair<std::string, std::string>>& devices() const { return m_devices; }
    int deviceIndex() const { return m_deviceIndex; }
    // False (and the previous device kept) while a transfer holds the database; the user
    // was told.
    bool chooseDevice(int index);

    bool offline() const { return m_offline; }
    void setOffline(bool on);

    bool protectEnabled() const { return m_protectEnabled; }
    bool protectChecked() const { return m_protect; }
    // A click on "Protect advanced functionality": asks for a password when protection is
    // switched on, drops it when switched off; written at once.
    bool setProtect(bool on);

private:
    void updateProtectionCheck();
    bool confirmAdminLevel();
    bool confirmExpertLevel();

    AppControler& m_controler;
    ParameterPoolInterface& m_ini;
    OptionsHost& m_host;
    std::vector<std::string> m_levels;
    std::string m_adminText;
    std::string m_levelText;
    int m_levelIndex = -1;
    std::vector<std::pair<std::string, std::string>> m_devices;
    int m_deviceIndex = -1;
    bool m_offline = false;
    bool m_protect = false;
    bool m_protectEnabled = false;
    bool m_levelChanged = false;
    bool m_deviceChanged = false;
    bool m_offlineChanged = false;
};

// "Macro Manager" (340): the unit macros of the unit type.
class OptionMacrosPageModel : public OptionsPageModel {
public:
    OptionMacrosPageModel(MacroManagerInterface& macros, ParameterPoolInterface& ini, OptionsHost& host);
    void init() override;
    void activate() override;
    bool apply() override;

    // Macro names, sorted.
    const std::vector<std::string>& names() const { return m_names; }
    const std::string& unitType() const { return m_unitType; }
    int selected() const { return m_selected; }
    void select(int index);
    std::string name;
    void setName(const std::string& text);
    bool start = false;
    int position = 0;  // 0 none, 1 to 3 a button of the macro panel
    // The controls' states: Save, Delete, the start check box with the position box.
    bool canSave() const { return m_canSave; }
    bool canDelete() const { return m_canDelete; }
    bool optionsEnabled() const { return m_optionsEnabled; }
    // "Save": the layout under the name; false when it was refused or could not be written.
    bool save();
    // "Delete" of the selected macro (asks first).
    bool remove();

private:
    void refresh();

    MacroManagerInterface& m_macros;
    ParameterPoolInterface& m_ini;
    OptionsHost& m_host;
    std::string m_unitType;
    std::vector<std::string> m_names;
    int m_selected = -1;
    bool m_hadDocument = false;
    bool m_canSave = false;
    bool m_canDelete = false;
    bool m_optionsEnabled = false;
};

// "IO modules" (375) and "Text results" (385): the IO outputs' pages on the sheet.
class OptionIOModulesPage : public OptionsPageModel {
public:
    OptionIOModulesPage(CZynSearchDeviceInterface* search, ParameterPoolInterface& ini)
        : OptionsPageModel(optionpage::IOModules), m_model(search, ini) {}
    CIOModulesPageModel& model() { return m_model; }
    void activate() override { m_model.activate(); }
    bool apply() override { return m_model.apply() || fail(std::string()); }

private:
    CIOModulesPageModel m_model;
};

class OptionTextResultsPage : public OptionsPageModel {
public:
    OptionTextResultsPage(CActiveDeviceInterface* devices, CZynSearchDeviceInterface* search,
                          ParameterPoolInterface& ini, CTextResultsPageModel::ViewNames views)
        : OptionsPageModel(optionpage::TextResults), m_model(devices, search, ini, std::move(views)) {}
    CTextResultsPageModel& model() { return m_model; }
    void activate() override { m_model.refresh(); }
    bool apply() override { return m_model.apply() || fail(m_model.refusal()); }

private:
    CTextResultsPageModel m_model;
};

class OptionsSheetModel {
public:
    // `settingsPath`: the ini file a failed write names.
    explicit OptionsSheetModel(std::string settingsPath) : m_settingsPath(std::move(settingsPath)) {}

    void addPage(std::unique_ptr<OptionsPageModel> page);
    std::size_t pageCount() const { return m_pages.size(); }
    OptionsPageModel& page(std::size_t index) { return *m_pages[index]; }
    // The index of the page of that dialog id (the database page never by id); 0 without.
    std::size_t startIndex(int dialogId) const;
    // The page becomes current: read on its first showing, then activated.
    void show(std::size_t index);
    bool wasShown(std::size_t index) const { return index < m_shown.size() && m_shown[index]; }
    // Applies every page shown; false when one failed (error() says which and why).
    bool apply();
    const std::string& error() const { return m_error; }
    // What the user is told of a page's failure: its own text, or that the settings file
    // could not be written.
    std::string failureText(const OptionsPageModel& page) const;

private:
    std::vector<std::unique_ptr<OptionsPageModel>> m_pages;
    std::vector<bool> m_shown;
    std::string m_settingsPath;
    std::string m_error;
};
