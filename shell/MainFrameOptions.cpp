/*
 * Runs the options sheet and the commands around it: access level, data folder, manuals and single
 * value view. showOptions builds a sheet from page models over the shared ini store, has the
 * frame's dialogs run it, and then brings the log port and the pending start macro up to date.
 * This object is also the host those pages call back; it answers by passing most calls on to the
 * frame's device, macro, menu or dialog parts.
 */
#include "shell/MainFrameOptions.h"

#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "model/ZynModelInterface.h"
#include "platform/Document.h"
#include "model/ZynDBHandler.h"
#include "platform/MessageBox.h"
#include "platform/ui/MdiFrame.h"
#include "services/AppControler.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "services/AccessCheck.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/MacroManagerInterface.h"
#include "services/ZynMacroManager.h"
#include "services/ZynParameterPool.h"
#include "services/UnitCatalogue.h"
#include "services/ui/ManualEnumerator.h"
#include "shell/DeviceConnection.h"
#include "shell/MainFrameHost.h"
#include "shell/MainFrameMacros.h"
#include "shell/MainFrameMenus.h"
#include "shell/MainFrameOnlineDocument.h"
#include "shell/MainFrameOutputs.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/StartupSettings.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"

using platform::CommandId;
using platform::CommandState;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Fills one marker of a message text. A text without the marker comes back unchanged, and a second
// marker would stay as it is.
std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    std::size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

}  // namespace

MainFrameOptions::MainFrameOptions(MainFrameHost& host) : m_host(host) {}

MainFrameOptions::~MainFrameOptions() = default;

// --- commands ------------------------------------------------------------------------------------

void MainFrameOptions::registerSheetCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::Options, [this](CommandId) { showOptions(-1); });
    window.onCommand(ids::ViewMacros, [this](CommandId) { showOptions(optionpage::Macros); });
    // Opens the sheet at the access page, where that page is present, and turns to the window of
    // the unit type only after showOptions has returned.
    window.onCommand(ids::ChangeDeviceType, [this](CommandId) {
        showOptions(optionpage::Access);
        m_host.device().showWindowOfUnitType();
    });
    // Going down to the User level asks for no password; the level is set only if it differs.
    window.onCommand(ids::EnableBasic, [](CommandId) {
        ZynAppControler* controler = ZynAppControler::getInstance();
        if (controler->getAccessLevel() != AccessLevel::User) controler->setAccessLevel(AccessLevel::User);
    });
    window.onCommand(ids::EnableAdvanced, [this](CommandId) {
        ZynAppControler* controler = ZynAppControler::getInstance();
        // Only the User level can be raised here, so an Administrator is not lowered to Expert by
        // this command.
        if (controler->getAccessLevel() != AccessLevel::User) return;
        AccessCheck check(*iniStore(), *CBlackListManager::getInstance());
        // The password dialog comes up only if the check does not already grant the step from User
        // to Expert; the order of the two conditions matters.
        if (check.grantedWithoutDialog(AccessLevel::Expert, AccessLevel::User) || askExpertPassword().accepted) {
            controler->setAccessLevel(AccessLevel::Expert);
        }
    });
}

// The data folder and the manuals open with the desktop's own programs, never a shell.
void MainFrameOptions::registerFolderCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::DataDirectory, [](CommandId) {
        const std::string dir = getUserDataDir();
        // fromLocalFile takes the path literally, so characters with a meaning in a URL, such as
        // "#", do no harm.
        if (!dir.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(qs(dir)));
    });
    window.onUpdate(ids::DataDirectory, [](CommandState& s) { s.enable(!getUserDataDir().empty()); });
    registerManuals();
}

void MainFrameOptions::registerManuals() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    // The id ManualFirst belongs to the placeholder entry, so the manuals start one above it. The
    // enumerator has to exist before the callbacks below run, as they use it without a check.
    m_manuals = std::make_unique<CMFCManualEnumerator>(ids::ManualFirst + 1, ids::ManualLast);
    window.onMenuFill(ids::ManualFirst, [this](QMenu& menu, QAction& placeholder) {
        // The manuals go in before the placeholder, which marks their place and so can be removed
        // only after the loop. Without manuals just the placeholder goes.
        for (const auto& [id, name] : m_manuals->getManuals()) {
            QAction* a = m_host.frameWindow().commandAction(id);
            a->setText(qs(name));
            platform::MdiFrameWindow::markFilled(*a);
            menu.insertAction(&placeholder, a);
        }
        menu.removeAction(&placeholder);
    });
    window.onCommandRange(ids::ManualFirst + 1, ids::ManualLast,
                          [this](CommandId id) { showManualFailure(m_manuals->openManual(id), id); });
}

// Turns the result of openManual into a message: 0 shows nothing, 1 puts the command id in place
// of "%u", 2 puts the manual's name in place of "%s", and 3 and other values show fixed texts.
void MainFrameOptions::showManualFailure(int failure, CommandId id) {
    switch (failure) {
        case 0: break;
        case 1:
            platform::showMessage(replaceFirst(shellText(33497), "%u", std::to_string(id)), platform::MessageIcon::Warning);
            break;
        case 2:
            platform::showMessage(replaceFirst(shellText(33498), "%s", m_manuals->getManualName(id)),
                                  platform::MessageIcon::Warning);
            break;
        case 3: platform::showMessage(shellText(33499), platform::MessageIcon::Warning); break;
        default: platform::showMessage(shellText(33500), platform::MessageIcon::Warning); break;
    }
}

// Single value view: the F8 command of the active document.
void MainFrameOptions::registerSingleValueView() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    // Posts the F8 command instead of doing the work here, so the menu entry and the key take the
    // same path.
    window.onCommand(ids::SingleValueView, [&window](CommandId) { window.postCommand(ids::AccF8); });
    window.onUpdate(ids::SingleValueView, [this](CommandState& s) {
        auto* document = dynamic_cast<CZynMFCDocInterface*>(m_host.getActiveDocument());
        CZynModelInterface* model = document ? document->getModel() : nullptr;
        // Enabled only if the active document has a model whose unit type is the one in the
        // settings; a document of another unit type leaves the entry disabled.
        s.enable(model && model->getUnitType() == iniText("unittype", "null"));
    });
}

// --- the options sheet -------------------------------------------------------------------------

void MainFrameOptions::showOptions(int startPage) {
    // The sheet and its page models live only as long as this call. Pages that need the frame get
    // this object as their host, and both pages dealing with I/O modules share one search object,
    // fetched once.
    ParameterPoolInterface& ini = *iniStore();
    OptionsSheetModel sheet(iniStore()->getPath());
    OptionsHost& host = *this;
    CZynSearchDeviceInterface* ioSearch = m_host.outputs().ioManager();
    sheet.addPage(std::make_unique<OptionDBPageModel>(ini));
    sheet.addPage(std::make_unique<OptionDisplayPageModel>(ini));
    // The access page is left out while a transfer holds the online document's database.
    if (!isActiveDocumentBusy()) {
        sheet.addPage(std::make_unique<OptionAccessPageModel>(*ZynAppControler::getInstance(), ini, host));
    }
    sheet.addPage(std::make_unique<OptionMacrosPageModel>(*ZynStdStringMacroManager::getInstance(), ini, host));
    sheet.addPage(std::make_unique<OptionLoggingPageModel>(ini));
    sheet.addPage(std::make_unique<OptionShortcutsPageModel>(ini, host));
    sheet.addPage(std::make_unique<OptionLanguagePageModel>(*ZynAppControler::getInstance(), ini, m_host.menus().languages()));
    sheet.addPage(std::make_unique<OptionIOModulesPage>(ioSearch, ini));
    sheet.addPage(std::make_unique<OptionTextResultsPage>(
        &m_host.device(), ioSearch, ini,
        [this](const std::string& unitType) { return m_host.menus().viewNames(unitType, "asciiexport"); }));
    // The start index is asked for only when all pages are in, because the access page may be
    // missing and the pages behind it then move up by one.
    m_host.dialogs().runOptions(sheet, sheet.startIndex(startPage), &m_host.frameWindow());
    // The log port follows the text results page at once, also after Cancel.
    m_host.outputs().reopenLogPort(m_host.device().deviceControl());
    // Both texts are emptied whatever the outcome of the sheet, so no start macro stays pending
    // from before or during it.
    m_host.macros().setPendingStartMakro(std::string(), std::string());
}

// Asks about the online document, which need not be the active one: the windows manager's online
// document comes first.
bool MainFrameOptions::isActiveDocumentBusy() { return m_host.onlineDocument().isOnlineSessionBusy(); }

void MainFrameOptions::unittypeChanged() { m_host.device().unittypeChanged(); }

void MainFrameOptions::viewerModeChanged() { m_host.device().applyViewerMode(); }

bool MainFrameOptions::hasActiveDocument() { return m_host.getActiveDocument() != nullptr; }

void MainFrameOptions::storeLayout(MacroInterface& macro) { m_host.macros().storeLayout(macro); }

void MainFrameOptions::runUnitMakro(const std::string& name, const std::string& unitType) {
    (void)m_host.macros().execUnitMakro(name, unitType);
}

bool MainFrameOptions::askAdminPassword() {
    // The check is built for each question from the ini store and the black list; nothing of an
    // earlier answer is kept here.
    AccessCheck check(*iniStore(), *CBlackListManager::getInstance());
    return m_host.dialogs().askAdminPassword(check, &m_host.frameWindow());
}

// Serves the pages as well as the command that enables the advanced level, so both ask in the same
// way.
OptionsHost::ExpertAnswer MainFrameOptions::askExpertPassword() {
    AccessCheck check(*iniStore(), *CBlackListManager::getInstance());
    return m_host.dialogs().askExpertPassword(check, &m_host.frameWindow());
}

// Reads name and text of each unit from the CoUnitList table, in the order of its rows. The list
// is declared outside the try block: after an exception the rows read so far are still returned,
// and a warning is logged.
std::vector<std::pair<std::string, std::string>> MainFrameOptions::unitTypes() {
    std::vector<std::pair<std::string, std::string>> out;
    try {
        std::unique_ptr<DataTable> units = SQLiteDBFacade::getInstance()->getDataTable("CoUnitList");
        SQLiteDBConnection* connection = ZynDBHandler::getInstance()->getDefaultConnection();
        // A missing table, a missing connection or a failed load gives an empty list without a log
        // entry.
        if (!units || !connection || !units->load(connection)) return out;
        for (int r = 0; r < units->getRowCount(); ++r) {
            out.emplace_back(units->getAsString(r, "Name_CO_Unit", std::string()),
                             units->getAsString(r, "Text_CO_Unit", std::string()));
        }
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::WARN, "MainFrameOptions::unitTypes", std::string("CoUnitList: ") + e.what());
    }
    return out;
}

// Asks the descriptor directly and not through the menus, so graph views are listed here even
// while their window class does not exist.
std::vector<std::string> MainFrameOptions::optionViewNames(const std::string& unitType, const std::string& viewType) {
    ViewDescriptorInterface* descriptor = programViewDescriptor();
    return descriptor ? descriptor->getViews(unitType, viewType) : std::vector<std::string>();
}

std::string MainFrameOptions::viewNameEnglish(const std::string& unitType, const std::string& viewType,
                                        const std::string& name) {
    // Needs no program descriptor, unlike the list above: this and the next method use static
    // functions of ZynViewDescriptor to translate a name in either direction.
    return ZynViewDescriptor::getViewNameEnglish(unitType, viewType, name);
}

std::string MainFrameOptions::viewNameLocalised(const std::string& unitType, const std::string& viewType,
                                          const std::string& name) {
    return ZynViewDescriptor::getViewNameLocalised(unitType, viewType, name);
}
