/*
 * Puts the pages of an options model into a tabbed dialog and carries values between controls and
 * model. Each page is a widget with an optional load (model to controls) and an optional store
 * (controls to model). Showing a tab loads its page, and most edits go into the page model as they
 * happen, which also refreshes the Apply button. OK and Apply share one path: store the pages that
 * were shown, let the model apply, then load them again. The handlers refer to the models
 * directly, so the options model has to outlive the sheet.
 */
#include "shell/ui/OptionsSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <type_traits>
#include <utility>

#include "devices/kit/io/ui/IOOptionPages.h"
#include "platform/MessageBox.h"
#include "platform/ui/Guard.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"

namespace {

constexpr std::uint32_t StrSettings = 40060;
constexpr std::uint32_t StrLoggerModules = 40078;
constexpr std::uint32_t StrDatabaseFilter = 57646;
constexpr std::uint32_t StrOpenDatabase = 57647;

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }
QString dlgText(int dialog, int n) { return qs(shellText(ids::dialogText(static_cast<std::uint32_t>(dialog), n))); }

// Returns the pointer with its own type, so that a control can be created, named and assigned in
// one expression.
template <class W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// "Name (*.a)|*.a|All (*.*)|*.*|" as a Qt file dialog filter.
QString qtFilter(const std::string& mfc) {
    // "Data (*.qdb)|*.qdb|All (*.*)|*.*|" splits into four parts, of which parts 0 and 2 are kept:
    // "Data (*.qdb);;All (*.*)". The separate patterns can go because Qt reads them from the
    // parentheses.
    QStringList parts = qs(mfc).split('|', Qt::SkipEmptyParts);
    QStringList filters;
    // The condition asks for a complete pair, so a name without a pattern at the end is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    return filters.join(";;");
}

// Calls a handler with the signal's arguments, or with none when it takes none.
template <class F, class... Args>
void callHandler(const F& f, Args&&... args) {
    // It is all arguments or none. QPushButton::clicked, for example, carries a bool, which a
    // handler without parameters never sees.
    if constexpr (std::is_invocable_v<const F&, Args...>) {
        f(std::forward<Args>(args)...);
    } else {
        f();
    }
}

// Runs a handler of a control the way every slot of the program runs. The choice between the
// two calls sits in a function template of its own: clang checks a call in a lambda nested in
// a generic one even where an if constexpr discards it.
template <class F>
auto guard(F f) {
    // The handler is copied into the returned function, so the connection owns it after the page
    // builder's local lambdas are gone.
    return [f](auto&&... args) { platform::guarded([&] { callHandler(f, args...); }); };
}

}  // namespace

OptionsSheet::OptionsSheet(OptionsSheetModel& model, std::size_t startIndex, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName("OptionsSheet");
    setWindowTitle(qs(shellText(StrSettings)));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    m_apply = buttons->button(QDialogButtonBox::Apply);
    m_apply->setObjectName("12321");
    layout->addWidget(buttons);
    // OK is tied to the button's click and not to the box's accepted signal, because onOk must be
    // able to keep the sheet open when applying fails.
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, guard([this] { onOk(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, guard([this] { (void)onApply(); }));

    for (std::size_t i = 0; i < m_model.pageCount(); ++i) {
        PageWidget page = makePage(m_model.page(i));
        page.widget->setObjectName(QString::number(m_model.page(i).dialogId()));
        m_tabs->addTab(page.widget, dlgText(m_model.page(i).dialogId(), 0));
        // Tab, m_pages entry and model page are added in step and share one index; showPage and
        // applyAll rely on that.
        m_pages.push_back(std::move(page));
    }
    m_tabs->setCurrentIndex(static_cast<int>(startIndex));
    // Called by hand because currentChanged is connected only below, and setCurrentIndex would not
    // emit it anyway for a tab that is already current. Connecting afterwards keeps the first page
    // from being loaded twice.
    showPage(static_cast<int>(startIndex));
    connect(m_tabs, &QTabWidget::currentChanged, this, guard([this](int index) { showPage(index); }));
    // Wide enough for every tab where the screen allows; on a narrower screen the tabs scroll.
    m_tabs->setUsesScrollButtons(true);
    // With a tab bar of 900 and margins of 9 the sheet wants 900 + 18 + 8 = 926 pixels. A screen
    // 1024 wide allows 984, so it stays at 926; one 800 wide cuts it to 760.
    int width = std::max(780, m_tabs->tabBar()->sizeHint().width() + 2 * layout->contentsMargins().left() + 8);
    if (QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width() - 40);
    resize(width, 460);
}

// Runs at every change of tab, so a page with a load is refilled from its model each time it comes
// up. An edit that had not reached the model by then would be lost, which is why the handlers of
// such pages write to the model at once. QTabWidget reports index -1 when it has no current tab;
// the range check drops it.
void OptionsSheet::showPage(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_pages.size()) return;
    m_model.show(static_cast<std::size_t>(index));
    if (m_pages[static_cast<std::size_t>(index)].load) m_pages[static_cast<std::size_t>(index)].load();
    updateApply();
}

// Asks all pages and not just the visible one, so Apply stays enabled while a change waits on
// another tab.
void OptionsSheet::updateApply() {
    bool modified = false;
    for (std::size_t i = 0; i < m_model.pageCount(); ++i) modified = modified || m_model.page(i).isModified();
    m_apply->setEnabled(modified);
}

// The order matters: controls into the model, model applied, controls filled again.
bool OptionsSheet::applyAll() {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        // The controls of a page that was not shown have never been loaded. Storing them would
        // replace the model's values with empty fields and cleared boxes.
        if (m_model.wasShown(i) && m_pages[i].store) m_pages[i].store();
    }
    const bool ok = m_model.apply();
    if (!ok) platform::showMessage(m_model.error(), platform::MessageIcon::Error, platform::MessageButtons::Ok);
    // This also runs after a failure, so that the controls and the Apply button show what the
    // model holds after the attempt.
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_model.wasShown(i) && m_pages[i].load) m_pages[i].load();
    }
    updateApply();
    return ok;
}

// After a failed apply the sheet stays open, with the message already shown, so the user can
// correct the entry or cancel.
void OptionsSheet::onOk() {
    if (applyAll()) accept();
}

bool OptionsSheet::onApply() { return applyAll(); }

// Picks the builder by the model's dynamic type; the first match wins. The widgets come back
// without a parent and belong to the tab widget once addTab has taken them.
OptionsSheet::PageWidget OptionsSheet::makePage(OptionsPageModel& page) {
    if (auto* p = dynamic_cast<OptionDBPageModel*>(&page)) return databasePage(*p);
    if (auto* p = dynamic_cast<OptionDisplayPageModel*>(&page)) return displayPage(*p);
    if (auto* p = dynamic_cast<OptionAccessPageModel*>(&page)) return accessPage(*p);
    if (auto* p = dynamic_cast<OptionMacrosPageModel*>(&page)) return macrosPage(*p);
    if (auto* p = dynamic_cast<OptionLoggingPageModel*>(&page)) return loggerPage(*p);
    if (auto* p = dynamic_cast<OptionShortcutsPageModel*>(&page)) return shortcutsPage(*p);
    if (auto* p = dynamic_cast<OptionLanguagePageModel*>(&page)) return languagePage(*p);
    if (auto* p = dynamic_cast<OptionIOModulesPage*>(&page)) {
        auto* w = new COptionIOModulesPropPage(p->model());
        return {w, nullptr, nullptr};
    }
    if (auto* p = dynamic_cast<OptionTextResultsPage*>(&page)) {
        auto* w = new COptionIOPropPage(p->model());
        // This page has a store but no load: its widget is asked for its values just before the
        // model is applied, and changing tabs does not refill it.
        return {w, nullptr, [w] { w->store(); }};
    }
    // An unknown kind of page still gets an empty widget, so the tab indexes keep matching those
    // of the model.
    return {new QWidget, nullptr, nullptr};
}

// --- Database -------------------------------------------------------------------------------

OptionsSheet::PageWidget OptionsSheet::databasePage(OptionDBPageModel& m) {
    const int d = optionpage::Database;
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    auto* row = new QHBoxLayout;
    auto* path = named(new QLineEdit(w), 1113);
    auto* browse = named(new QPushButton(dlgText(d, 2), w), 1115);
    auto* create = named(new QPushButton(dlgText(d, 3), w), 1786);
    create->setVisible(false);
    create->setEnabled(false);
    row->addWidget(new QLabel(dlgText(d, 1), w));
    row->addWidget(path);
    row->addWidget(browse);
    row->addWidget(create);
    layout->addLayout(row);
    auto* autoOpen = named(new QCheckBox(dlgText(d, 4), w), 1114);
    auto* autoStart = named(new QCheckBox(dlgText(d, 5), w), 2235);
    layout->addWidget(autoOpen);
    layout->addWidget(autoStart);
    auto* group = new QGroupBox(dlgText(d, 6), w);
    auto* archiveRow = new QHBoxLayout(group);
    auto* archive = named(new QCheckBox(dlgText(d, 7), group), 1636);
    auto* trigger = named(new QLineEdit(group), 1638);
    auto* hold = named(new QLineEdit(group), 1639);
    trigger->setMaximumWidth(60);
    hold->setMaximumWidth(60);
    archiveRow->addWidget(archive);
    archiveRow->addWidget(trigger);
    archiveRow->addWidget(new QLabel(dlgText(d, 8), group));
    archiveRow->addWidget(hold);
    archiveRow->addWidget(new QLabel(dlgText(d, 9), group));
    layout->addWidget(group);
    layout->addStretch();

    // The control pointers are captured by value because the lambda outlives this function; the
    // model is captured by reference so that later loads see its current values.
    auto load = [=, &m] {
        const QSignalBlocker b1(path), b2(autoOpen), b3(autoStart), b4(archive), b5(trigger), b6(hold);
        path->setText(qs(m.defaultDB));
        autoOpen->setChecked(m.autoOpen);
        autoStart->setChecked(m.autoStart);
        autoStart->setEnabled(m.autoStartEnabled());
        archive->setChecked(m.autoArchive);
        trigger->setText(qs(m.archiveTrigger));
        hold->setText(qs(m.archiveHold));
    };
    auto store = [=, &m] {
        m.defaultDB = ss(path->text());
        m.autoOpen = autoOpen->isChecked();
        m.autoStart = autoStart->isChecked();
        m.autoArchive = archive->isChecked();
        m.archiveTrigger = ss(trigger->text());
        m.archiveHold = ss(hold->text());
    };
    // The model gets the new values first, so that m.changed() and autoStartEnabled() work with
    // this edit and not with the state before it.
    auto changed = [this, store, &m, autoStart] {
        store();
        m.changed();
        autoStart->setEnabled(m.autoStartEnabled());
        updateApply();
    };
    // textEdited and clicked come from the user's actions only, not from setText or setChecked, so
    // filling the page does not count as a change.
    for (QLineEdit* e : {path, trigger, hold}) connect(e, &QLineEdit::textEdited, w, guard(changed));
    for (QCheckBox* c : {autoOpen, autoStart, archive}) connect(c, &QCheckBox::clicked, w, guard(changed));
    connect(browse, &QPushButton::clicked, w, guard([this, path, changed] {
                QFileDialog dialog(this, qs(shellText(StrOpenDatabase)), QString(), qtFilter(shellText(StrDatabaseFilter)));
                dialog.setFileMode(QFileDialog::ExistingFile);
                dialog.setDefaultSuffix("qdb");
                if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
                // Setting the text from code emits no textEdited, so the change has to be reported
                // by hand. A cancelled file dialog returns before this and leaves path and model
                // as they were.
                path->setText(dialog.selectedFiles().front());
                changed();
            }));
    return {w, load, store};
}

// --- Display --------------------------------------------------------------------------------

OptionsSheet::PageWidget OptionsSheet::displayPage(OptionDisplayPageModel& m) {
    const int d = optionpage::Display;
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    auto* group = new QGroupBox(dlgText(d, 1), w);
    auto* row = new QHBoxLayout(group);
    auto* hours = named(new QLineEdit(group), 1117);
    auto* minutes = named(new QLineEdit(group), 1116);
    row->addWidget(hours);
    row->addWidget(new QLabel(dlgText(d, 2), group));
    row->addWidget(minutes);
    row->addWidget(new QLabel(dlgText(d, 3), group));
    layout->addWidget(group);
    auto* note = new QLabel(dlgText(d, 4), w);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    auto load = [=, &m] {
        const QSignalBlocker b1(hours), b2(minutes);
        hours->setText(qs(m.hours));
        minutes->setText(qs(m.minutes));
    };
    // Hours and minutes travel as the text typed, even when it is empty or not a number; nothing
    // is parsed or limited here.
    auto store = [=, &m] {
        m.hours = ss(hours->text());
        m.minutes = ss(minutes->text());
    };
    for (QLineEdit* e : {hours, minutes}) {
        connect(e, &QLineEdit::textEdited, w, guard([this, store, &m] {
                    store();
                    m.changed();
                    updateApply();
                }));
    }
    return {w, load, store};
}

// --- Access ---------------------------------------------------------------------------------

OptionsSheet::PageWidget OptionsSheet::accessPage(OptionAccessPageModel& m) {
    const int d = optionpage::Access;
    auto* w = new QWidget;
    auto* form = new QFormLayout(w);
    auto* level = named(new QComboBox(w), 1011);
    level->setEditable(true);
    // Text typed into the box is not added as an entry on Enter. The list stays as the model gave
    // it, and the indexes handed back to the model keep their meaning.
    level->setInsertPolicy(QComboBox::NoInsert);
    auto* protect = named(new QCheckBox(dlgText(d, 2), w), 1930);
    auto* device = named(new QComboBox(w), 1845);
    auto* offline = named(new QCheckBox(dlgText(d, 4), w), 1852);
    offline->setLayoutDirection(Qt::RightToLeft);
    form->addRow(named(new QLabel(dlgText(d, 1), w), 1090), level);
    form->addRow(QString(), protect);
    form->addRow(named(new QLabel(dlgText(d, 3), w), 1091), device);
    form->addRow(QString(), offline);

    auto load = [=, &m] {
        // Clearing and refilling the level box changes its edit text. Without the blocker,
        // editTextChanged would write these passing states back into the model during the load.
        const QSignalBlocker b1(level), b2(protect), b3(device), b4(offline);
        level->clear();
        for (const std::string& l : m.levels()) level->addItem(qs(l));
        level->setCurrentIndex(m.levelIndex());
        // This has to follow setCurrentIndex, which puts the entry's own text into the edit field;
        // the other way round, a free text held by the model would be overwritten.
        level->setEditText(qs(m.levelText()));
        protect->setEnabled(m.protectEnabled());
        protect->setChecked(m.protectChecked());
        device->clear();
        for (const auto& [code, text] : m.devices()) device->addItem(qs(text));
        device->setCurrentIndex(m.deviceIndex());
        offline->setChecked(m.offline());
    };
    connect(level, &QComboBox::activated, w, guard([this, level, &m](int index) {
                m.setLevelText(ss(level->itemText(index)), index);
                updateApply();
            }));
    connect(level, &QComboBox::editTextChanged, w, guard([this, level, &m](const QString& text) {
                // Picking an entry changes the edit text as well. Picking entry 2, "Admin",
                // arrives here with index 2 already current and the same text, so nothing is done
                // and the activated handler passes ("Admin", 2). Typing "Admi" matches no current
                // entry and is passed with -1, which marks free text.
                if (level->currentIndex() >= 0 && level->itemText(level->currentIndex()) == text) return;
                m.setLevelText(ss(text), -1);
                updateApply();
            }));
    connect(device, &QComboBox::activated, w, guard([this, device, &m](int index) {
                // The box already shows the new entry when this runs. If the model refuses the
                // device, the box is set back to the one the model still has.
                if (!m.chooseDevice(index)) {
                    const QSignalBlocker b(device);
                    device->setCurrentIndex(m.deviceIndex());
                }
                updateApply();
            }));
    connect(offline, &QCheckBox::clicked, w, guard([this, &m](bool on) {
                m.setOffline(on);
                updateApply();
            }));
    connect(protect, &QCheckBox::clicked, w, guard([this, protect, &m](bool on) {
                // The tick is taken from the model again after the attempt, not from the click, so
                // a failed change does not stay visible. This is done before the message, so the
                // box is already right while the message is open.
                const bool saved = m.setProtect(on);
                const QSignalBlocker b(protect);
                protect->setEnabled(m.protectEnabled());
                protect->setChecked(m.protectChecked());
                if (!saved) {
                    platform::showMessage(m_model.failureText(m),
                                          platform::MessageIcon::Error, platform::MessageButtons::Ok);
                }
            }));
    // No store is needed: the handlers above pass each change to the model as it is made.
    return {w, load, nullptr};
}

// --- Macros ---------------------------------------------------------------------------------

OptionsSheet::PageWidget OptionsSheet::macrosPage(OptionMacrosPageModel& m) {
    const int d = optionpage::Macros;
    auto* w = new QWidget;
    // The group box gets its layout first. The controls below are created as children of the page,
    // and adding them to this layout moves them into the group box.
    auto* layout = new QVBoxLayout(new QGroupBox(dlgText(d, 1), w));
    auto* outer = new QVBoxLayout(w);
    outer->addWidget(layout->parentWidget());
    auto* list = named(new QListWidget(w), 1119);
    auto* name = named(new QLineEdit(w), 1123);
    auto* save = named(new QPushButton(dlgText(d, 2), w), 1787);
    auto* remove = named(new QPushButton(dlgText(d, 3), w), 1124);
    auto* start = named(new QCheckBox(dlgText(d, 4), w), 1122);
    auto* label = named(new QLabel(dlgText(d, 5), w), 1847);
    auto* position = named(new QComboBox(w), 1846);
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addWidget(name);
    row->addWidget(save);
    row->addWidget(remove);
    layout->addLayout(row);
    layout->addWidget(start);
    auto* posRow = new QHBoxLayout;
    posRow->addWidget(label);
    posRow->addWidget(position);
    layout->addLayout(posRow);

    auto enable = [=, &m] {
        save->setEnabled(m.canSave());
        remove->setEnabled(m.canDelete());
        start->setEnabled(m.optionsEnabled());
        label->setEnabled(m.optionsEnabled());
        position->setEnabled(m.optionsEnabled());
    };
    auto load = [=, &m] {
        // Clearing the list and setting its row would emit currentRowChanged, whose handler
        // selects and loads again; the blocker stops that loop.
        const QSignalBlocker b1(list), b2(name), b3(start), b4(position);
        list->clear();
        for (const std::string& n : m.names()) list->addItem(qs(n));
        list->setCurrentRow(m.selected());
        name->setText(qs(m.name));
        start->setChecked(m.start);
        position->clear();
        // The entries stand in the order of the model's values, so the index is the position
        // itself: 0 shows the text entry, 2 shows "2".
        position->addItems({dlgText(d, 6), "1", "2", "3"});
        position->setCurrentIndex(m.position);
        enable();
    };
    auto store = [=, &m] {
        m.start = start->isChecked();
        // A combo box without a current entry reports -1, which is stored as 0.
        m.position = std::max(0, position->currentIndex());
    };
    // The model changes its selection first; load then fills name, start box and position from the
    // macro now selected.
    connect(list, &QListWidget::currentRowChanged, w, guard([this, load, &m](int index) {
                m.select(index);
                load();
                updateApply();
            }));
    // A double click acts as OK for the whole sheet: it applies all shown pages and closes when
    // that works.
    connect(list, &QListWidget::itemDoubleClicked, w, guard([this](QListWidgetItem*) { onOk(); }));
    // Only the enabled states are refreshed here. A full load would set the text again and move
    // the cursor while the user types.
    connect(name, &QLineEdit::textEdited, w, guard([enable, &m](const QString& text) {
                m.setName(ss(text));
                enable();
            }));
    connect(start, &QCheckBox::clicked, w, guard([store] { store(); }));
    connect(position, &QComboBox::activated, w, guard([this, store, &m](int) {
                store();
                m.setModified(true);
                updateApply();
            }));
    connect(save, &QPushButton::clicked, w, guard([this, store, load, name, &m] {
                // The controls have to be read before saving, since load afterwards overwrites
                // them with the model's values. The result of save is not used; what the reloaded
                // list shows is the outcome.
                store();
                m.setName(ss(name->text()));
                (void)m.save();
                load();
                updateApply();
            }));
    connect(remove, &QPushButton::clicked, w, guard([this, load, &m] {
                (void)m.remove();
                load();
                updateApply();
            }));
    return {w, load, store};
}

// --- Logger, shortcuts, language --------------------------------------------------------------

OptionsSheet::PageWidget OptionsSheet::loggerPage(OptionLoggingPageModel& m) {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(new QLabel(qs(shellText(StrLoggerModules)), w));
    auto* list = named(new QListWidget(w), 1126);
    layout->addWidget(list);
    auto load = [=, &m] {
        // Each item joins the list when it is created, so setting its flags and check state would
        // emit itemChanged and could toggle modules during the fill.
        const QSignalBlocker b(list);
        list->clear();
        for (std::size_t i = 0; i < m.modules().size(); ++i) {
            auto* item = new QListWidgetItem(qs(m.modules()[i]), list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(m.isChecked(i) ? Qt::Checked : Qt::Unchecked);
        }
    };
    connect(list, &QListWidget::itemChanged, w, guard([this, list, &m](QListWidgetItem* item) {
                const int row = list->row(item);
                // itemChanged reports other changes of an item too, and toggle only flips the
                // state. If model and box already agree, flipping would set them apart, so it is
                // called only on a difference: module on and box now cleared, for example.
                if (row < 0 || m.isChecked(static_cast<std::size_t>(row)) == (item->checkState() == Qt::Checked)) return;
                m.toggle(static_cast<std::size_t>(row));
                updateApply();
            }));
    return {w, load, nullptr};
}

// A page of one explanation above one drop-down list, as the shortcuts and language pages are.
template <class Model>
OptionsSheet::PageWidget OptionsSheet::choicePage(Model& m, int dialogId, int comboId,
                                                  const std::vector<std::string>& (Model::*entries)() const) {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    auto* note = new QLabel(dlgText(dialogId, 1), w);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* box = named(new QComboBox(w), comboId);
    layout->addWidget(box);
    layout->addStretch();
    // The list getter comes in as a member pointer, so one template serves models whose getters
    // have different names. The model must also offer selected() and select(index), both counted
    // in the order of that list.
    auto load = [box, entries, &m] {
        const QSignalBlocker b(box);
        box->clear();
        for (const std::string& e : (m.*entries)()) box->addItem(qs(e));
        box->setCurrentIndex(m.selected());
    };
    // activated is emitted for the user's choice only, so setting the index in load does not reach
    // the model as a selection.
    connect(box, &QComboBox::activated, w, guard([this, &m](int index) {
                m.select(index);
                updateApply();
            }));
    return {w, load, nullptr};
}

OptionsSheet::PageWidget OptionsSheet::shortcutsPage(OptionShortcutsPageModel& m) {
    return choicePage(m, optionpage::Shortcuts, 1832, &OptionShortcutsPageModel::views);
}

OptionsSheet::PageWidget OptionsSheet::languagePage(OptionLanguagePageModel& m) {
    return choicePage(m, optionpage::Language, 1918, &OptionLanguagePageModel::languages);
}
