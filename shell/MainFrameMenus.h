#pragma once
// The main frame's menus: the menu bar of the access level with or without a document, the
// application look, the language, the view and export submenus of the active document's unit
// type, the recent files, and the file, window and help commands.

#include <string>
#include <vector>

#include "platform/Commands.h"

class MainFrameHost;
class QMenu;

class MainFrameMenus {
public:
    explicit MainFrameMenus(MainFrameHost& host);
    MainFrameMenus(const MainFrameMenus&) = delete;
    MainFrameMenus& operator=(const MainFrameMenus&) = delete;

    // The commands in the order the frame enters them.
    void registerLookCommands();
    void registerWindowManagerCommand();
    void registerSubmenus();
    void registerFileCommands();
    void registerExitAndAbout();

    // The menu bar without a document, of the access level the controller has now.
    void setInitialMenu();
    // The menus of the access level: basic at 40000, full at 20000 and 10000.
    void onAccessLevelChanged();
    bool hasBasicMenu() const { return m_basicMenu; }
    // The menu bar with a document, or without one.
    void showDocumentMenu(bool withDocument);

    int applicationLook() const { return m_look; }
    void OnApplicationLook(platform::CommandId id);
    const std::vector<std::string>& languages() const { return m_languages; }
    // The view names of a type offered for the unit type (graph views once their window exists).
    std::vector<std::string> viewNames(const std::string& unitType, const std::string& viewType) const;

private:
    void OnLanguage(platform::CommandId id);
    void OnWindowManager();
    void OnFileOpen();
    void fillLanguageMenu(QMenu& popup);
    void fillViewMenu(QMenu& popup, platform::CommandId first, const std::string& viewType);
    void keepUnitWindowItems(QMenu& popup);
    void fillRecentFiles(QMenu& popup);
    std::string activeUnitType() const;
    // Opens the view named at `id` - `first` among the views of `listedType` as a `viewType` view.
    void OnOpenView(platform::CommandId first, const std::string& listedType, const std::string& viewType,
                    platform::CommandId id);

    MainFrameHost& m_host;
    std::vector<std::string> m_languages;
    int m_look = 0;
    bool m_basicMenu = true;
    bool m_menuLevelKnown = false;
    bool m_documentMenuShown = false;
};
