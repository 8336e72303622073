#pragma once
// The main frame's options sheet and what its pages ask of the frame, with the frame's small
// commands around it: the access levels, the data directory, the manuals and the single
// value view.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Commands.h"
#include "shell/OptionsPages.h"

class CManualEnumeratorInterface;
class MainFrameHost;

class MainFrameOptions : public OptionsHost {
public:
    explicit MainFrameOptions(MainFrameHost& host);
    ~MainFrameOptions() override;
    MainFrameOptions(const MainFrameOptions&) = delete;
    MainFrameOptions& operator=(const MainFrameOptions&) = delete;

    // The options, macros and device type commands and the access levels' commands.
    void registerSheetCommands();
    // The data directory and the manuals.
    void registerFolderCommands();
    void registerSingleValueView();

    // The options sheet on the page of that dialog id (-1: the first page).
    void showOptions(int startPage);

    // OptionsHost
    bool isActiveDocumentBusy() override;
    void unittypeChanged() override;
    void viewerModeChanged() override;
    bool hasActiveDocument() override;
    void storeLayout(MacroInterface& macro) override;
    void runUnitMakro(const std::string& name, const std::string& unitType) override;
    bool askAdminPassword() override;
    ExpertAnswer askExpertPassword() override;
    std::vector<std::pair<std::string, std::string>> unitTypes() override;
    std::vector<std::string> optionViewNames(const std::string& unitType, const std::string& viewType) override;
    std::string viewNameEnglish(const std::string& unitType, const std::string& viewType,
                                const std::string& name) override;
    std::string viewNameLocalised(const std::string& unitType, const std::string& viewType,
                                  const std::string& name) override;

private:
    void registerManuals();
    void showManualFailure(int failure, platform::CommandId id);

    MainFrameHost& m_host;
    std::unique_ptr<CManualEnumeratorInterface> m_manuals;
};
