/*
 * Wires the frame window's menu commands to their handlers and fills the submenus whose entries
 * depend on the state of the program. The registering methods hand the window callbacks for one id
 * or a range of ids, some to fill a menu and some to run a chosen entry. An entry is known by its
 * id alone: the id minus the first id of its range is an index, so a handler goes back to the same
 * list the fill used. The menu bar follows from two remembered flags, basic access level and
 * document shown, and a change of either picks the bar from both.
 */
#include "shell/MainFrameMenus.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include "model/ZynModelInterface.h"
#include "platform/MessageBox.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "platform/ui/ModalDialog.h"
#include "platform/ui/WindowsDialog.h"
#include "services/AccessCheck.h"
#include "services/AppControler.h"
#include "services/UnitCatalogue.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrameHost.h"
#include "shell/MenuResources.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/ZyntharApp.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"
#include "views/WindowsManager.h"

using platform::CommandId;
using platform::CommandState;

namespace {

// Limits the filled language and view menus and also sets the width of the view command ranges, so
// that an entry which is shown has a handler. Raising it needs that many free ids behind each
// first id.
constexpr std::size_t kMaxSubmenuEntries = 20;

// Shows the wait cursor while it lives.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope keeps it balanced on an early return or an exception, and the deleted copies
    // prevent a second restore.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Null while there is no application object; callers then work with defaults and store nothing.
QSettings* appProfile() {
    CZyntharApp* app = CZyntharApp::instance();
    return app ? &app->profile() : nullptr;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The look of the application for a look command: Qt's own styles and palettes stand in for
// the visual managers.
void applyLook(CommandId look) {
    // Looks 205 and 207 get the Windows style and the others Fusion. If the factory doesn't know
    // the style it returns null and the style in use stays.
    const char* styleName = (look == 205 || look == 207) ? "Windows" : "Fusion";
    if (QStyle* style = QStyleFactory::create(styleName)) QApplication::setStyle(style);
    // Read after the style is set, because the standard palette belongs to the style. Starting
    // from it rather than from the current palette also removes the tint of the look before.
    QPalette palette = QApplication::style()->standardPalette();
    auto tint = [&palette](QColor window, QColor base, QColor text) {
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Text, text);
    };
    switch (look) {
        case 215: tint(QColor(0xd5, 0xe4, 0xf2), Qt::white, Qt::black); break;
        // The one dark look here, so its text colour has to be light; the other tinted looks keep
        // black text.
        case 216: tint(QColor(0x35, 0x35, 0x35), QColor(0x25, 0x25, 0x25), QColor(0xee, 0xee, 0xee)); break;
        case 217: tint(QColor(0xe6, 0xe8, 0xec), Qt::white, Qt::black); break;
        case 218: tint(QColor(0xd2, 0xed, 0xf2), Qt::white, Qt::black); break;
        // Looks without a tint of their own end up with the plain palette of their style.
        default: break;
    }
    QApplication::setPalette(palette);
}

}  // namespace

// Only reads the stored look and does not apply it. A stored number outside the range of look
// commands is replaced by the default, so that m_look matches one of the radio entries.
MainFrameMenus::MainFrameMenus(MainFrameHost& host) : m_host(host) {
    QSettings* profile = appProfile();
    m_look = profile ? profile->value("ApplicationLook", ids::AppLookDefault).toInt() : ids::AppLookDefault;
    if (m_look < static_cast<int>(ids::AppLookFirst) || m_look > static_cast<int>(ids::AppLookLast)) {
        m_look = ids::AppLookDefault;
    }
    // The position in this list is the offset of the language command: English is LanguageFirst,
    // Deutsch LanguageFirst + 1, and Chinese, when present, LanguageFirst + 2. The texts are also
    // compared with the controller's language and passed to it, so they must match its spelling
    // exactly.
    m_languages = {"English", "Deutsch"};
    if (chineseDialogsPresent) m_languages.push_back("Chinese");
}

// --- commands ----------------------------------------------------------------------------------

void MainFrameMenus::registerLookCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommandRange(ids::AppLookFirst, ids::AppLookLast, [this](CommandId id) { OnApplicationLook(id); });
    // One callback serves the whole range: the entry whose id equals m_look gets the radio mark
    // and the others lose it.
    window.onUpdateRange(ids::AppLookFirst, ids::AppLookLast,
                         [this](CommandState& s) { s.setRadio(static_cast<int>(s.id) == m_look); });
}

void MainFrameMenus::registerWindowManagerCommand() {
    m_host.frameWindow().onCommand(ids::WindowManager, [this](CommandId) { OnWindowManager(); });
}

// A fill callback is registered under the first id of its range. The third view menu offers the
// same "list" names as the first but opens them as "fullscreen" views, and its fill also adjusts
// the entries beside it in the parent menu.
void MainFrameMenus::registerSubmenus() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommandRange(ids::LanguageFirst, ids::LanguageLast, [this](CommandId id) { OnLanguage(id); });
    window.onMenuFill(ids::LanguageFirst, [this](QMenu& menu, QAction&) { fillLanguageMenu(menu); });
    window.onMenuFill(ids::OpenViewFirst, [this](QMenu& menu, QAction&) { fillViewMenu(menu, ids::OpenViewFirst, "list"); });
    window.onMenuFill(ids::OpenView2First, [this](QMenu& menu, QAction&) { fillViewMenu(menu, ids::OpenView2First, "xy"); });
    window.onMenuFill(ids::OpenView3First, [this](QMenu& menu, QAction&) {
        fillViewMenu(menu, ids::OpenView3First, "list");
        keepUnitWindowItems(menu);
    });
    window.onMenuFill(ids::FileMruFirst, [this](QMenu& menu, QAction&) { fillRecentFiles(menu); });
    // File > Export (ASCII): the unit type's "asciiexport" descriptions; the document exports.
    window.onMenuFill(ids::AsciiExportFirst, [this](QMenu& menu, QAction&) {
        fillViewMenu(menu, ids::AsciiExportFirst, "asciiexport");
    });

    // The offset of the last entry, not the count: the ranges include both ends, so 20 entries run
    // from the first id to the first id + 19.
    const CommandId menuSize = static_cast<CommandId>(kMaxSubmenuEntries) - 1;
    window.onCommandRange(ids::OpenViewFirst, ids::OpenViewFirst + menuSize,
                          [this](CommandId id) { OnOpenView(ids::OpenViewFirst, "list", "list", id); });
    window.onCommandRange(ids::OpenView2First, ids::OpenView2First + menuSize,
                          [this](CommandId id) { OnOpenView(ids::OpenView2First, "xy", "xy", id); });
    window.onCommandRange(ids::OpenView3First, ids::OpenView3First + menuSize,
                          [this](CommandId id) { OnOpenView(ids::OpenView3First, "list", "fullscreen", id); });
}

void MainFrameMenus::registerFileCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::FileNew, [](CommandId) {
        CZyntharApp* app = CZyntharApp::instance();
        if (app && app->docTemplate()) app->docTemplate()->openNewDocument(true);
    });
    window.onCommand(ids::FileOpen, [this](CommandId) { OnFileOpen(); });
    window.onCommandRange(ids::FileMruFirst, ids::FileMruLast, [](CommandId id) {
        CZyntharApp* app = CZyntharApp::instance();
        // The range can be wider than the list of recent files, so the index is checked before
        // use.
        std::size_t index = id - ids::FileMruFirst;
        if (app && index < app->recentFiles().entries().size()) {
            // A copy, so that the path stays valid should the list of recent files change while
            // the document opens.
            std::string path = app->recentFiles().entries()[index];
            app->OpenDocumentFile(path);
        }
    });
    window.onCommand(ids::FileClose, [&window](CommandId) {
        platform::MdiChildFrame* child = window.activeChildFrame();
        CZyntharApp* app = CZyntharApp::instance();
        if (!child || !app || !app->docTemplate()) return;
        // Closes every frame the template has for the active child's document, not just the active
        // one, so the document does not stay open in another window.
        for (platform::MdiChildFrame* f : app->docTemplate()->framesOf(*child->document())) f->close();
    });
    window.onUpdate(ids::FileClose, [&window](CommandState& s) { s.enable(window.activeChildFrame() != nullptr); });
}

void MainFrameMenus::registerExitAndAbout() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::AppExit, [&window](CommandId) { window.close(); });
    window.onCommand(ids::AppAbout, [](CommandId) {
        if (CZyntharApp* app = CZyntharApp::instance()) app->OnAppAbout();
    });
}

// --- the menu bar of the access level ------------------------------------------------------------

void MainFrameMenus::setInitialMenu() {
    // Without a controller the flag keeps its initial value, the basic menu. With one, level 40000
    // gives the basic menu, and 20000 or 10000 the full one. m_menuLevelKnown stays false here, so
    // the first level change reported later always loads the menu bar.
    if (ZynAppControler* controler = ZynAppControler::peekInstance()) {
        const int level = controler->getAccessLevel();
        m_basicMenu = level != 10000 && level != 20000;
    }
    m_host.frameWindow().setMenuResource(shellres::frameMenu(m_basicMenu));
}

void MainFrameMenus::onAccessLevelChanged() {
    const int level = ZynAppControler::getInstance()->getAccessLevel();
    const bool basic = level != AccessLevel::Administrator && level != AccessLevel::Expert;
    // Loading the menu bar is skipped when basic or full stays the same, for example on a change
    // between Administrator and Expert. The very first call goes through in any case.
    if (basic == m_basicMenu && m_menuLevelKnown) return;
    m_basicMenu = basic;
    m_menuLevelKnown = true;
    m_host.frameWindow().setMenuResource(m_documentMenuShown ? shellres::documentMenu(basic) : shellres::frameMenu(basic));
}

void MainFrameMenus::showDocumentMenu(bool withDocument) {
    // A repeated call with the same state leaves the menu bar alone; the access level comes from
    // m_basicMenu as last stored and is not asked for again.
    if (withDocument == m_documentMenuShown) return;
    m_documentMenuShown = withDocument;
    m_host.frameWindow().setMenuResource(withDocument ? shellres::documentMenu(m_basicMenu) : shellres::frameMenu(m_basicMenu));
}

// --- look and language -----------------------------------------------------------------------------

void MainFrameMenus::OnApplicationLook(CommandId id) {
    WaitCursor wait;
    m_look = static_cast<int>(id);
    applyLook(id);
    m_host.frameWindow().update();
    if (QSettings* profile = appProfile()) {
        // Writes only on a difference. A missing entry reads as 0, so the first look chosen is
        // stored, and sync writes it out at once instead of waiting for Qt to do so.
        if (profile->value("ApplicationLook").toInt() != m_look) {
            profile->setValue("ApplicationLook", m_look);
            profile->sync();
        }
    }
}

// Builds the menu anew on each fill, so the check mark follows the controller's present language.
// If that language is not in the list, no entry is checked.
void MainFrameMenus::fillLanguageMenu(QMenu& menu) {
    menu.clear();
    std::string current = ZynAppControler::getInstance()->getLanguage();
    for (std::size_t i = 0; i < m_languages.size() && i < kMaxSubmenuEntries; ++i) {
        QAction* a = m_host.frameWindow().commandAction(ids::LanguageFirst + static_cast<CommandId>(i));
        a->setText(qs(m_languages[i]));
        a->setCheckable(true);
        a->setChecked(m_languages[i] == current);
        a->setEnabled(true);
        platform::MdiFrameWindow::markFilled(*a);
        menu.addAction(a);
    }
}

// Ids behind the end of the list are ignored, and choosing the language already in use asks
// nothing. Any other choice reaches the controller only after the user answers Yes.
void MainFrameMenus::OnLanguage(CommandId id) {
    std::size_t index = id - ids::LanguageFirst;
    if (index >= m_languages.size()) return;
    const std::string& language = m_languages[index];
    ZynAppControler* controler = ZynAppControler::getInstance();
    if (language == controler->getLanguage()) return;
    if (platform::showMessage(shellText(ids::StrAskLanguage), platform::MessageIcon::Question,
                              platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes) {
        controler->setLanguage(language);
    }
}

// --- views -------------------------------------------------------------------------------------------

std::string MainFrameMenus::activeUnitType() const {
    // A missing document or one of another kind makes the cast yield null, and the unit type is
    // then empty.
    auto* document = dynamic_cast<CZynMFCDocInterface*>(m_host.getActiveDocument());
    CZynModelInterface* model = document ? document->getModel() : nullptr;
    return model ? model->getUnitTypeOfUnit("") : std::string();
}

// The fills and OnOpenView both take their names from here, so an index counted in the menu means
// the same name in the handler. A filter added in only one of them would open the wrong view.
std::vector<std::string> MainFrameMenus::viewNames(const std::string& unitType, const std::string& viewType) const {
    // Graph views are offered once their window exists.
    if (viewType == "xy" && !hasViewClass(ViewXY)) return {};
    ViewDescriptorInterface* descriptor = programViewDescriptor();
    return descriptor ? descriptor->getViews(unitType, viewType) : std::vector<std::string>();
}

void MainFrameMenus::OnOpenView(CommandId first, const std::string& listedType, const std::string& viewType, CommandId id) {
    // Looks the name up under the type that was listed, not the type to be opened. For example,
    // the third view menu's first id + 2 takes names[2] of the "list" views and opens it as
    // "fullscreen".
    const std::vector<std::string> names = viewNames(activeUnitType(), listedType);
    const std::size_t index = id - first;
    if (index >= names.size()) return;
    auto* document = dynamic_cast<CZynMFCDocInterface*>(m_host.getActiveDocument());
    ZynWindowsManager::getInstance()->createNewView(viewType, names[index], document);
}

void MainFrameMenus::fillViewMenu(QMenu& menu, CommandId first, const std::string& viewType) {
    menu.clear();
    platform::MdiFrameWindow& window = m_host.frameWindow();
    std::vector<std::string> names = viewNames(activeUnitType(), viewType);
    // An empty list still gets one entry, disabled and under the first id, so the user sees why
    // there is nothing to choose.
    if (names.empty()) {
        QAction* a = window.commandAction(first);
        a->setText(qs(shellText(ids::StrNotAvailable)));
        a->setEnabled(false);
        platform::MdiFrameWindow::markFilled(*a);
        menu.addAction(a);
        return;
    }
    for (std::size_t i = 0; i < names.size() && i < kMaxSubmenuEntries; ++i) {
        QAction* a = window.commandAction(first + static_cast<CommandId>(i));
        a->setText(qs(names[i]));
        // Set explicitly, since the action of the first id may have been disabled by the "not
        // available" case of an earlier fill.
        a->setEnabled(true);
        platform::MdiFrameWindow::markFilled(*a);
        menu.addAction(a);
    }
}

// Changes the parent menu, not the one passed in: the window commands of the active document's
// unit type stand directly behind this submenu's own entry, up to the next separator. No flag
// records whether they are there; the item after the submenu tells it.
void MainFrameMenus::keepUnitWindowItems(QMenu& menu) {
    auto* parent = qobject_cast<QMenu*>(menu.parentWidget());
    if (!parent) return;
    QList<QAction*> items = parent->actions();
    qsizetype at = items.indexOf(menu.menuAction());
    // Nothing follows the submenu, or it isn't in the parent, so there is no item to judge by or
    // to insert before.
    if (at < 0 || at + 1 >= items.size()) return;
    platform::MdiFrameWindow& window = m_host.frameWindow();
    QAction* next = items[at + 1];
    const units::UnitType* unit = units::find(activeUnitType());
    // The first command decides whether a unit type has windows at all, so a type must fill its
    // table from the front. Later zero slots are skipped.
    const bool shown = unit && unit->windowCommands[0] != 0;
    if (next->isSeparator() && shown) {
        // Each action goes in before the same separator, so the entries appear in the order of the
        // table.
        for (int command : unit->windowCommands) {
            if (!command) continue;
            const auto id = static_cast<CommandId>(command);
            QAction* a = window.commandAction(id);
            a->setText(qs(shellText(ids::commandText(id))));
            parent->insertAction(next, a);
        }
    } else if (!shown && !next->isSeparator()) {
        // The entries of the unit type before go, up to the separator.
        for (const units::UnitType& other : units::all()) {
            // The first command of a unit type stands right behind the submenu, so comparing it
            // with the next item finds the type whose entries are shown. All commands of that type
            // are then taken out of the parent.
            if (!other.windowCommands[0] || next != window.findCommandAction(static_cast<CommandId>(other.windowCommands[0])))
                continue;
            for (int command : other.windowCommands) {
                if (command) parent->removeAction(window.findCommandAction(static_cast<CommandId>(command)));
            }
        }
    }
}

// The recent files share their menu with other items, so the menu is not cleared. Only the
// unbroken run of recent file entries is replaced. With Open, file 1, file 2, separator, Exit, the
// run starts at index 1, both files go and the new ones are inserted before the separator.
void MainFrameMenus::fillRecentFiles(QMenu& menu) {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    QList<QAction*> items = menu.actions();
    QAction* first = window.findCommandAction(ids::FileMruFirst);
    qsizetype at = items.indexOf(first);
    QAction* before = nullptr;
    // Walks a copy of the action list, so removing from the menu does not shift the indexes. If
    // the first entry isn't found, the index is -1, the loop does not run, and the null "before"
    // makes the new entries go to the end.
    for (qsizetype i = at; i >= 0 && i < items.size(); ++i) {
        CommandId id = static_cast<CommandId>(items[i]->data().toULongLong());
        if (id < ids::FileMruFirst || id > ids::FileMruLast) {
            before = items[i];
            break;
        }
        menu.removeAction(items[i]);
    }
    CZyntharApp* app = CZyntharApp::instance();
    const std::vector<std::string> none;
    const auto& files = app ? app->recentFiles().entries() : none;
    // The second condition lets the loop run once for an empty list, to place the disabled text
    // entry that also marks the spot for the next fill.
    for (std::size_t i = 0; i < files.size() || i == 0; ++i) {
        QAction* a = window.commandAction(ids::FileMruFirst + static_cast<CommandId>(i));
        if (files.empty()) {
            a->setText(qs(shellText(ids::commandText(ids::FileMruFirst))));
            a->setEnabled(false);
        } else {
            // The number, counted from 1, becomes the keyboard shortcut. The path is filled in
            // last, so a percent sign with a digit in a file name is not taken for a marker.
            a->setText(QString("&%1 %2").arg(i + 1).arg(qs(files[i])));
            a->setEnabled(true);
        }
        platform::MdiFrameWindow::markFilled(*a);
        menu.insertAction(before, a);
    }
}

// --- window and file dialogs -------------------------------------------------------------------------

void MainFrameMenus::OnWindowManager() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    platform::WindowsDialog dialog(*window.mdiArea(), &shellText, ids::dialogText(ids::DlgWindows, 0), &window);
    platform::execModal(dialog);
}

void MainFrameMenus::OnFileOpen() {
    // Qt separates filters with two semicolons. The replacement acts on the all-files filter only:
    // in Qt "*.*" asks for a dot in the name, while "*" also shows files without an extension.
    QString filter = qs(docString(3)) + ";;" + qs(shellText(ids::StrAllFilesFilter)).replace("*.*", "*");
    QFileDialog dialog(&m_host.frameWindow(), QString(), QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (platform::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(dialog.selectedFiles().front().toStdString());
}
