/*
 * Shows the parameter manager's pages in Qt widgets, with a tree to switch between them, while the
 * decisions stay in ParameterManagerSheet and ParameterManagerPage. A user action first ends a
 * running edit, then goes to the page, and refresh copies the page's new state into the widgets.
 * Notices of the model return through the page's changed handler, which gathers them into one
 * posted refresh. Pages question the user through the callbacks built by parameterManagerDialogs.
 * The widgets hold references to pages owned by the sheet, so the destructor takes the handlers
 * away before it frees the pages.
 */
#include "parameters/ui/ParameterManagerSheetDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterTexts.h"
#include "parameters/ui/ParamEditControls.h"
#include "parameters/ui/ParamMatrixDlg.h"
#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/NLSHelper.h"
#include "services/ui/UiText.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr std::uint32_t kStrOk = 90900;
constexpr std::uint32_t kStrCancel = 90901;
constexpr std::uint32_t kStrDeleteSets = 90920;
constexpr std::uint32_t kStrDatabaseFilter = 57646;

QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    setButtonTexts(box);
    box->button(QDialogButtonBox::Ok)->setObjectName("1");
    box->button(QDialogButtonBox::Cancel)->setObjectName("2");
    // accept is virtual, so this connection runs the override of the dialog at hand, which
    // collects its result before it closes.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// A line edit that takes at most the bytes of a set name.
QLineEdit* nameEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("1807");
    // textEdited comes from the user's typing and not from setText, so the correction below does
    // not start this handler again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const std::string limited = limitSetName(text.toStdString());
        // Both sides count UTF-8 bytes, in which an umlaut takes two. The text is replaced only
        // when something was cut, because setText moves the cursor to the end.
        if (static_cast<qsizetype>(limited.size()) != text.toUtf8().size()) edit->setText(q(limited));
    });
    return edit;
}

}  // namespace

// --- page --------------------------------------------------------------------------------------

ParameterManagerPageWidget::ParameterManagerPageWidget(ParameterManagerPage& page, QWidget* parent)
    : QWidget(parent),
      m_page(page),
      m_explanation(new QLabel(this)),
      m_sets(new QComboBox(this)),
      m_state(new QLabel(this)),
      m_tabs(new QTabBar(this)),
      m_list(new QTableWidget(0, 3, this)) {
    setObjectName(QString::number(page.dialog()));
    m_explanation->setObjectName("1914");
    m_explanation->setWordWrap(true);
    m_explanation->setText(q(page.explanation()));
    m_sets->setObjectName("1038");
    m_state->setObjectName("1813");
    QFont bold = m_state->font();
    bold.setWeight(QFont::Black);
    m_state->setFont(bold);
    m_state->setVisible(page.stateVisible());
    m_tabs->setObjectName("1912");
    setUpList();

    auto* created = new QLabel(dialogText(static_cast<std::uint32_t>(page.dialog()), 1), this);
    created->setObjectName("1092");
    auto* setRow = new QHBoxLayout;
    setRow->addWidget(created);
    setRow->addWidget(m_sets, 1);
    setRow->addWidget(m_state);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_explanation);
    layout->addLayout(setRow);
    layout->addWidget(m_tabs);
    layout->addWidget(m_list, 1);
    layout->addLayout(makeButtons());
    connectSignals();
    // Comes last, since it fills the tabs, sets and rows and enables the buttons created above.
    refresh();
}

void ParameterManagerPageWidget::setUpList() {
    m_list->setObjectName("1889");
    // Qt's own cell editing is off; beginEdit lays its own editor over the value cell instead.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->setHorizontalHeaderLabels({q(parameterText(40032)), q(parameterText(40033)), q(parameterText(40034))});
    m_list->setColumnWidth(0, 280);
    m_list->setColumnWidth(1, 140);
    m_list->horizontalHeader()->setStretchLastSection(true);
}

// The page's buttons in a row; each ends an edit, runs its command and shows the outcome.
QHBoxLayout* ParameterManagerPageWidget::makeButtons() {
    auto* buttons = new QHBoxLayout;
    for (int id : m_page.buttons()) {
        auto* b = new QPushButton(q(m_page.buttonText(id)), this);
        b->setObjectName(QString::number(id));
        connect(b, &QPushButton::clicked, this, [this, id] {
            // Must come before the command, so that it works with the value still standing in an
            // open editor.
            endEdit();
            m_page.command(id);
            refresh();
        });
        m_buttons.push_back(b);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    return buttons;
}

void ParameterManagerPageWidget::connectSignals() {
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        // An emptied tab bar reports -1, and the tab the page already shows needs no work.
        if (tab < 0 || tab == m_page.currentTab()) return;
        // Ends the edit while the rows still belong to the old tab; after selectTab the edited row
        // number could mean another parameter.
        endEdit();
        m_page.selectTab(tab);
        // Row numbers start afresh on the new tab, so the first click there must not count as the
        // second one on a row.
        m_lastClicked = -1;
        refresh();
        m_list->scrollToTop();
    });
    // activated is emitted for a choice of the user and not for setCurrentIndex, so refresh can
    // set the selection without selecting a set again.
    connect(m_sets, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        endEdit();
        m_page.selectSet(index);
        refresh();
    });
    connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { clickRow(row); });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { clickRow(row, true); });
    // Notices of the model come in bursts: one refresh from the event loop.
    m_page.setChangedHandler([this] {
        // Ten notices in a row post one timer. The flag is cleared before the refresh runs, so a
        // notice that arrives during it posts the next one.
        if (m_refreshPosted) return;
        m_refreshPosted = true;
        // With this widget as context, Qt drops the pending call when the widget is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            m_refreshPosted = false;
            m_page.refresh();
            refresh();
        });
    });
}

// Finds the button by the command id stored as its object name; null when the page does not offer
// that command.
QPushButton* ParameterManagerPageWidget::button(int id) const {
    for (QPushButton* b : m_buttons)
        if (b->objectName() == QString::number(id)) return b;
    return nullptr;
}

// Copies the page's state into the widgets. It does not call m_page.refresh(), so a caller that
// wants the page brought up to date does that first.
void ParameterManagerPageWidget::refresh() {
    {
        // Without the blocker, removing and adding tabs would emit currentChanged, and the handler
        // would select tabs the user never chose.
        const QSignalBlocker block(m_tabs);
        const auto& titles = m_page.tabTitles();
        // The tabs are rebuilt only when their number or a title differs; the comparison stops at
        // the first difference.
        bool same = m_tabs->count() == static_cast<int>(titles.size());
        for (int i = 0; same && i < m_tabs->count(); ++i) same = m_tabs->tabText(i) == q(titles[static_cast<std::size_t>(i)]);
        if (!same) {
            while (m_tabs->count()) m_tabs->removeTab(0);
            for (const auto& t : titles) m_tabs->addTab(q(t));
            // A hidden tab bar does not tell the layout that its height changed.
            m_tabs->updateGeometry();
        }
        m_tabs->setCurrentIndex(m_page.currentTab());
    }
    {
        const QSignalBlocker block(m_sets);
        m_sets->clear();
        for (const auto& t : m_page.setTexts()) m_sets->addItem(q(t));
        // An index of -1 leaves the box without a chosen set.
        m_sets->setCurrentIndex(m_page.setSelection());
    }
    m_state->setText(q(m_page.stateText()));
    const auto& rows = m_page.rows();
    // Surplus rows are removed with their items, and setItem below deletes the item it replaces.
    // No item pointer may therefore be kept across a refresh.
    m_list->setRowCount(static_cast<int>(rows.size()));
    const bool images = m_page.dialog() != pmpage::History;
    const QIcon writable = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon readOnly = style()->standardIcon(QStyle::SP_DialogCancelButton);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        auto* name = images ? new QTableWidgetItem(row.writable ? writable : readOnly, q(row.text))
                            : new QTableWidgetItem(q(row.text));
        auto* value = new QTableWidgetItem(q(row.value));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_list->setItem(r, 0, name);
        m_list->setItem(r, 1, value);
        m_list->setItem(r, 2, new QTableWidgetItem(q(row.unit)));
    }
    m_list->setColumnHidden(2, !m_page.unitColumn());
    // makeButtons stored the command id as the object name, so toInt gives it back here.
    for (QPushButton* b : m_buttons) b->setEnabled(m_page.isEnabled(b->objectName().toInt()));
}

// The first click on a row only marks it; a second click on the same row or a double click opens
// the editor. Clicks on rows 3, 3 start an edit with the second one, clicks on 3, 5 start none.
void ParameterManagerPageWidget::clickRow(int row, bool doubleClick) {
    // Takes over the value of the previous row before another editor can replace m_editor and
    // m_editedRow.
    endEdit();
    const bool second = row == m_lastClicked;
    m_lastClicked = row;
    if (second || doubleClick) beginEdit(row);
}

// Opens the editor that suits the row. Day values are edited at once in a modal calendar, while
// text and list editors stay open over the cell until endEdit is called. No other editor may be
// open at this point; clickRow sees to that.
void ParameterManagerPageWidget::beginEdit(int row) {
    const int kind = m_page.editorKind(row);
    if (kind == ParameterManagerPage::NoEditor) return;
    const std::string value = m_page.rows()[static_cast<std::size_t>(row)].value;
    if (kind == ParameterManagerPage::DayEditor) {
        // The value shows in the short date form of the program's language.
        std::tm shown{};
        // A tm counts years from 1900 and months from 0: 124, 2, 15 becomes 15 March 2024.
        QDate d = parseShortDate(value, shown) ? QDate(shown.tm_year + 1900, shown.tm_mon + 1, shown.tm_mday) : QDate();
        // A value that cannot be read as a date opens the calendar on today.
        if (!d.isValid()) d = QDate::currentDate();
        // The same day count the calendar dialog uses: 1 January 1900 is day 2.
        const double ole = static_cast<double>(QDate(1899, 12, 30).daysTo(d));
        KalenderAuswahlDlg calendar(ole, nullptr);
        (void)calendar.DoModal();
        // The calendar lives on the stack and never becomes m_editor, so endEdit does not see it
        // and its result is handed over directly.
        finishEdit(calendar, row);
        refresh();
        return;
    }
    QTableWidgetItem* cell = m_list->item(row, 1);
    if (!cell) return;
    // Scrolling moves the cell, so it has to happen before the rectangle is read.
    m_list->scrollToItem(cell);
    QRect rect = m_list->visualItemRect(cell);
    auto end = [this] { endEdit(); };
    // Remembered for endEdit, because the list's current row may have changed by the time the edit
    // ends.
    m_editedRow = row;
    if (kind == ParameterManagerPage::TextEditor) {
        // visualItemRect gives viewport coordinates, so the editor must be a child of the viewport
        // to lie exactly over the cell.
        auto* edit = new CEditParam(value, m_list->viewport(), end);
        edit->setAlignment(Qt::AlignRight);
        edit->setGeometry(rect);
        // Both pointers name the same object, once as a widget and once as an editor interface.
        // They are set and cleared together.
        m_editorWidget = edit;
        m_editor = edit;
    } else {
        auto* combo = new CComboBoxParam(value, m_list->viewport(), end);
        for (const std::string& text : m_page.mapping(row)) combo->addItem(q(text));
        // findText gives -1 for a value that is not in the mapping, and the box then opens with no
        // entry chosen.
        combo->setCurrentIndex(combo->findText(q(value)));
        combo->setGeometry(rect);
        m_editorWidget = combo;
        m_editor = combo;
    }
    m_editorWidget->show();
    // The editor needs the focus, because losing it is what ends the edit when the user clicks
    // elsewhere.
    m_editorWidget->setFocus();
}

// A cancelled editor writes nothing. When the page refuses a value, a message appears only if the
// page gave a text for it.
void ParameterManagerPageWidget::finishEdit(CParamEditControlInterface& editor, int row) {
    if (editor.isCancelled()) return;
    std::string error;
    if (!m_page.editValue(row, editor.getText(), error) && !error.empty())
        platform::showMessage(error, platform::MessageIcon::Warning);
}

void ParameterManagerPageWidget::endEdit() {
    // Hiding the editor below takes its focus away, and its focus handler calls endEdit again.
    // m_ending and the cleared m_editor stop that second run, which would otherwise write the
    // value twice.
    if (!m_editor || m_ending) return;
    m_ending = true;
    QWidget* widget = m_editorWidget;
    CParamEditControlInterface* editor = m_editor;
    m_editor = nullptr;
    m_editorWidget = nullptr;
    widget->hide();
    // A hidden editor still returns its text, and any error message then appears with the editor
    // already out of the way.
    finishEdit(*editor, m_editedRow);
    // endEdit may have been called from the editor's own key or focus handler, so the editor must
    // live until control is back in the event loop.
    widget->deleteLater();
    // The page comes first, so that the widgets show the value as the page now holds it and not as
    // it was typed.
    m_page.refresh();
    refresh();
    m_list->setFocus();
    m_ending = false;
}

// --- sheet -------------------------------------------------------------------------------------

CParameterManagerBaseSheet::CParameterManagerBaseSheet(QWidget* parent, int startPage,
                                                       CParameterManagerModelInterface* parameterModel,
                                                       ParameterManagerDeviceInterface* device,
                                                       CRecalcDataInterface* recalc,
                                                       CParameterManagerModelInterface* templateModel)
    : QDialog(parent),
      m_sheet(std::make_unique<ParameterManagerSheet>(startPage, parameterModel, device, recalc, templateModel)),
      m_tree(new QTreeWidget(this)),
      m_stack(new QStackedWidget(this)) {
    setWindowTitle(q(parameterText(40031)));
    m_tree->setHeaderHidden(true);
    m_tree->setFixedWidth(150);
    const ParameterManagerPrompts prompts = parameterManagerDialogs(this);
    // Page, stack entry, tree item and m_widgets entry share the index i. The handlers below rely
    // on this, so all of them must be filled in the same order.
    for (int i = 0; i < m_sheet->pageCount(); ++i) {
        ParameterManagerPage& page = m_sheet->page(i);
        page.setPrompts(prompts);
        auto* widget = new ParameterManagerPageWidget(page, m_stack);
        m_widgets.push_back(widget);
        m_stack->addWidget(widget);
        auto* item = new QTreeWidgetItem(m_tree, {q(page.title())});
        item->setData(0, Qt::UserRole, i);
    }
    auto* ok = new QPushButton(uiText(kStrOk), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(uiText(kStrCancel), this);
    cancel->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addWidget(m_stack, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    resize(900, 560);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    // The returned value tells the sheet whether there was a clipboard to take the text.
    m_sheet->setClipboardWriter([](const std::string& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        clipboard->setText(q(text));
        return true;
    });
    // Stack, page widget and tree follow the page the sheet reports as active. The tree's signals
    // are blocked, since setCurrentItem would otherwise ask for an activation from within this
    // one.
    m_sheet->setActivationHandler([this](int index) {
        m_stack->setCurrentIndex(index);
        m_widgets[static_cast<std::size_t>(index)]->refresh();
        const QSignalBlocker block(m_tree);
        m_tree->setCurrentItem(m_tree->topLevelItem(index));
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item) return;
        const int index = item->data(0, Qt::UserRole).toInt();
        if (index == m_sheet->activeIndex()) return;
        // The index is negative as long as no page is active. An open edit is handed to its page
        // before the sheet switches to another.
        if (m_sheet->activeIndex() >= 0) m_widgets[static_cast<std::size_t>(m_sheet->activeIndex())]->endEdit();
        (void)m_sheet->activate(index);
    });
    // Must follow setActivationHandler, which brings the stack and the tree to the start page.
    if (m_sheet->pageCount() > 0) (void)m_sheet->activate(m_sheet->startIndex());
}

// The handlers capture the widgets, so they are emptied before the pages go. The widgets
// themselves are Qt children and are deleted after this body, when their page references are no
// longer valid; their destruction must not touch the page.
CParameterManagerBaseSheet::~CParameterManagerBaseSheet() {
    // The pages (and the online model they borrowed) go before their widgets.
    for (auto* w : m_widgets) w->page().setChangedHandler({});
    m_sheet.reset();
}

// Gives null for an index outside the pages, also for a negative one.
ParameterManagerPageWidget* CParameterManagerBaseSheet::pageWidget(int index) const {
    return index >= 0 && index < static_cast<int>(m_widgets.size()) ? m_widgets[static_cast<std::size_t>(index)]
                                                                      : nullptr;
}

int CParameterManagerBaseSheet::DoModal() { return platform::execModal(*this) == QDialog::Accepted ? 1 : 2; }

void CParameterManagerBaseSheet::accept() {
    // Values still standing in an editor are handed to their pages first, so that apply includes
    // them.
    for (auto* w : m_widgets) w->endEdit();
    const int failed = m_sheet->apply();
    // 0 is already a page index; only a negative result means that the sheet may close.
    if (failed >= 0) {
        (void)m_sheet->activate(failed);  // stays open on the page whose changes were not written
        return;
    }
    QDialog::accept();
}

// --- small dialogs -----------------------------------------------------------------------------

ParamSetNameDlg::ParamSetNameDlg(QWidget* parent, bool templateMode) : QDialog(parent), m_edit(nameEdit(this)) {
    setObjectName("355");
    // One dialog serves parameter sets and templates; the mode changes its title and its text.
    setWindowTitle(templateMode ? q(parameterText(40208)) : dialogText(355, 0));
    auto* text = new QLabel(q(parameterText(templateMode ? 40207 : 40122)), this);
    text->setObjectName("1808");
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_edit);
    layout->addWidget(okCancel(this));
}

void ParamSetNameDlg::accept() {
    // Limited once more, because a text set by setText never passes through the textEdited handler
    // of nameEdit.
    m_name = limitSetName(m_edit->text().toStdString());
    QDialog::accept();
}

SelectTemplate::SelectTemplate(QWidget* parent, const std::vector<std::string>& templates)
    : QDialog(parent), m_combo(new QComboBox(this)) {
    setObjectName("410");
    setWindowTitle(dialogText(410, 0));
    m_combo->setObjectName("1038");
    for (const auto& t : templates) m_combo->addItem(q(t));
    // Qt selects the first entry by itself when an empty box is filled. Taking that back makes the
    // user choose a template.
    m_combo->setCurrentIndex(-1);
    auto* text = new QLabel(dialogText(410, 1), this);
    m_apply = new QPushButton(dialogText(410, 2), this);
    m_apply->setObjectName("1");
    m_apply->setEnabled(false);
    auto* cancel = new QPushButton(dialogText(410, 3), this);
    cancel->setObjectName("2");
    // Connected after the box is filled, so the automatic selection does not reach it. The apply
    // button is enabled only while an entry is chosen.
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_index = index;
        m_apply->setEnabled(index >= 0);
    });
    connect(m_apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_apply);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_combo);
    layout->addLayout(buttons);
}

CTemplateFromScheme::CTemplateFromScheme(QWidget* parent, const std::vector<std::string>& schemes)
    : QDialog(parent), m_combo(new QComboBox(this)), m_edit(nameEdit(this)) {
    setObjectName("368");
    m_combo->setObjectName("2190");
    for (const auto& s : schemes) m_combo->addItem(q(s));
    // The first scheme is preselected; with an empty list the box stays at -1.
    if (!schemes.empty()) m_combo->setCurrentIndex(0);
    auto* text = new QLabel(q(parameterText(40207)), this);
    text->setObjectName("1808");
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(dialogText(368, 1), this));
    layout->addWidget(m_combo);
    layout->addWidget(text);
    layout->addWidget(m_edit);
    layout->addWidget(okCancel(this));
}

void CTemplateFromScheme::accept() {
    m_name = limitSetName(m_edit->text().toStdString());
    const int index = m_combo->currentIndex();
    // Without a chosen scheme the index is -1, and m_scheme keeps the value it had.
    if (index >= 0 && index < m_combo->count()) m_scheme = index;
    QDialog::accept();
}

CDeletePSet::CDeletePSet(QWidget* parent, const std::vector<std::string>& sets)
    : QDialog(parent), m_list(new QListWidget(this)) {
    setObjectName("DeletePSet");
    setWindowTitle(uiText(kStrDeleteSets));
    for (const auto& s : sets) {
        auto* item = new QListWidgetItem(q(s), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Qt draws the check box only once a state is set; the flag alone would show none.
        item->setCheckState(Qt::Unchecked);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(okCancel(this));
}

void CDeletePSet::accept() {
    // The result holds positions in the list passed to the constructor, in ascending order:
    // ticking the first and third set gives 0 and 2. Clearing first keeps an earlier result from
    // being added to.
    m_selected.clear();
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked) m_selected.push_back(i);
    QDialog::accept();
}

// Each callback runs its dialog modally and returns false when the user cancels, with the output
// arguments left as they were. The callbacks keep the parent pointer, so the parent must live as
// long as the pages that hold them.
ParameterManagerPrompts parameterManagerDialogs(QWidget* parent) {
    ParameterManagerPrompts p;
    p.setName = [parent](bool templateMode, std::string& name) {
        ParamSetNameDlg dialog(parent, templateMode);
        if (platform::execModal(dialog) != QDialog::Accepted) return false;
        name = dialog.getName();
        return true;
    };
    p.exportFile = [parent](std::string& path) {
        QFileDialog dialog(parent, q(parameterText(33291)), QString(), uiFileFilter(kStrDatabaseFilter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix("qdb");
        // An accepted dialog without a file counts as cancelled, because front() below needs at
        // least one entry.
        if (platform::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        path = dialog.selectedFiles().front().toStdString();
        return true;
    };
    p.templateFromScheme = [parent](const std::vector<std::string>& schemes, int& scheme, std::string& name) {
        CTemplateFromScheme dialog(parent, schemes);
        if (platform::execModal(dialog) != QDialog::Accepted) return false;
        scheme = dialog.getSelectedScheme();
        name = dialog.getName();
        return true;
    };
    p.deleteSets = [parent](const std::vector<std::string>& sets, std::vector<int>& chosen) {
        CDeletePSet dialog(parent, sets);
        if (platform::execModal(dialog) != QDialog::Accepted) return false;
        chosen = dialog.getSelected();
        return true;
    };
    p.selectTemplate = [parent](const std::vector<std::string>& templates, int& index) {
        SelectTemplate dialog(parent, templates);
        if (platform::execModal(dialog) != QDialog::Accepted) return false;
        index = dialog.getSelectedIndex();
        return true;
    };
    p.matrix = [parent](CParameterManagerModelInterface* model, bool readOnly) {
        CParamMatrix dialog(parent, model, readOnly);
        // 1 is the OK result of CParamMatrix::DoModal, so the page receives true only when the
        // matrix was accepted.
        return dialog.DoModal() == 1;
    };
    return p;
}
