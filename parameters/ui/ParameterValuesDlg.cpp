/*
 * Shows the parameter values of a unit as a tabbed dialog and lets the user edit them in place.
 * The dialog and its page widgets hold only the controls: values, selection and enabled state come
 * from the sheet and page models, and refresh() copies them into the controls after a change. A
 * click on a row asks the page which editor fits, lays that editor over the value cell, and
 * endEdit() hands it back to the page. OK, Apply, copy and export end an open edit first, so that
 * a half-typed value is not left out. A page is initialised when its tab is first activated, and
 * failures surface as a false result or as a YXOLiteException.
 */
#include "parameters/ui/ParameterValuesDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParameterTexts.h"
#include "parameters/ui/ParamEditControls.h"
#include "parameters/ui/ParameterManagerSheetDlg.h"
#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/UiText.h"

namespace {

// The model's strings are taken as UTF-8, which is what fromStdString decodes.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The dialog template of the value page; the sheet's buttons are among its texts.
constexpr std::uint32_t kDialog = 106;

}  // namespace

// --- page ------------------------------------------------------------------------------------

PropPageParameterWidget::PropPageParameterWidget(PropPageParameter_Dlg_1& page, QWidget* parent)
    : QWidget(parent),
      m_page(page),
      m_state(new QLabel(this)),
      m_sets(new QComboBox(this)),
      m_list(new QTableWidget(0, 3, this)),
      m_unitName(new QLineEdit(this)) {
    setObjectName(QString::number(kDialog));
    m_state->setObjectName("1813");
    QFont bold = m_state->font();
    bold.setWeight(QFont::Black);
    m_state->setFont(bold);
    m_sets->setObjectName("1038");
    m_list->setObjectName("1010");
    m_unitName->setObjectName("1037");
    m_unitName->setReadOnly(true);
    m_list->setHorizontalHeaderLabels({q(parameterText(40032)), q(parameterText(40033)), q(parameterText(40034))});
    // The table's own cell editing is off; values change through the editors that clickRow()
    // opens.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->setColumnWidth(0, 300);
    m_list->setColumnWidth(1, 230);
    m_list->horizontalHeader()->setStretchLastSection(true);

    auto* device = new QLabel(dialogText(kDialog, 1), this);
    device->setObjectName("1270");
    auto* created = new QLabel(dialogText(kDialog, 2), this);
    created->setObjectName("1092");
    auto* top = new QGridLayout;
    top->addWidget(device, 0, 0);
    top->addWidget(m_unitName, 0, 1);
    top->addWidget(created, 1, 0);
    top->addWidget(m_sets, 1, 1);
    top->addWidget(m_state, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(top);

    connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { clickRow(row); });
    // activated fires on a choice by the user and not on setCurrentIndex(), so refresh() can set
    // the selection without calling back into the page.
    connect(m_sets, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        m_page.OnSelchangeSetDate(index);
        refresh();
    });
    // Scrolling ends an open edit as a focus loss does.
    for (QScrollBar* bar : {m_list->verticalScrollBar(), m_list->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { endEdit(); });
    // The editor has a fixed geometry over its cell, so a changed column width would leave it in
    // the wrong place.
    connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { endEdit(); });
}

// Copies the page's state into the controls. It changes nothing in the page, so it can run after
// any action, including a failed one.
void PropPageParameterWidget::refresh() {
    m_unitName->setText(q(m_page.unitName()));
    m_state->setText(q(m_page.stateText()));
    if (m_sets->count() != static_cast<int>(m_page.setTexts().size())) {
        m_sets->clear();
        for (const std::string& text : m_page.setTexts()) m_sets->addItem(q(text));
    }
    // Set after a possible refill, because clear() drops the selection.
    m_sets->setCurrentIndex(m_page.setSelection());
    const auto& rows = m_page.rows();
    m_list->setRowCount(static_cast<int>(rows.size()));
    const QIcon writable = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon readOnly = style()->standardIcon(QStyle::SP_DialogCancelButton);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        auto* name = new QTableWidgetItem(row.writable ? writable : readOnly, q(row.displayName));
        auto* value = new QTableWidgetItem(q(row.value));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The table owns the items, and setItem() deletes the one it replaces. An item pointer
        // obtained before refresh() must therefore not be used after it.
        m_list->setItem(r, 0, name);
        m_list->setItem(r, 1, value);
        m_list->setItem(r, 2, new QTableWidgetItem(q(row.unit)));
    }
}

// Starts editing the value in a row. An edit still open is finished first, since it belongs to
// another cell and ending it refreshes the table; only then are the editor kind and the cell
// looked up.
void PropPageParameterWidget::clickRow(int row) {
    endEdit();
    const int kind = m_page.editValueInRow(row);
    if (kind == PropPageParameter_Dlg_1::DayEditor) {
        openDayEditor();
        return;
    }
    // For any other kind the page offers no editor, and the click has no further effect.
    if (kind != PropPageParameter_Dlg_1::TextEditor && kind != PropPageParameter_Dlg_1::DropDownEditor) return;
    QTableWidgetItem* cell = m_list->item(row, 1);
    if (!cell) return;
    m_list->scrollToItem(cell);
    // Measured after scrollToItem(), which may move the cell. The rectangle is in viewport
    // coordinates, which is why the editors are children of the viewport and not of the table.
    const QRect rect = m_list->visualItemRect(cell);
    auto end = [this] { endEdit(); };
    if (kind == PropPageParameter_Dlg_1::TextEditor) {
        auto* edit = new CEditParam(m_page.editorInitialText(), m_list->viewport(), end);
        edit->setGeometry(rect);
        m_editorWidget = edit;
        m_editor = edit;
    } else {
        auto* combo = new CComboBoxParam(m_page.editorInitialText(), m_list->viewport(), end);
        for (const std::string& text : m_page.editorListTexts()) combo->addItem(q(text));
        // findText() gives -1 when the current value is not among the texts; the box then starts
        // with nothing selected.
        combo->setCurrentIndex(combo->findText(q(m_page.editorInitialText())));
        combo->setGeometry(rect);
        m_editorWidget = combo;
        m_editor = combo;
    }
    m_editorWidget->show();
    m_editorWidget->setFocus();
}

// Closes the open editor and passes it to the page. Does nothing when no editor is open, so
// callers need not check. Hiding the editor takes its focus and refresh() can move the scroll
// bars, and both may lead back here; m_ending and the members cleared early stop such a nested
// call.
void PropPageParameterWidget::endEdit() {
    if (!m_editor || m_ending) return;
    m_ending = true;
    QWidget* widget = m_editorWidget;
    CParamEditControlInterface* editor = m_editor;
    m_editor = nullptr;
    m_editorWidget = nullptr;
    widget->hide();
    m_page.OnSetfocusValueList(*editor);
    // Deleted later, not at once, because the call can come from one of the editor's own event
    // handlers, which still has to return into it.
    widget->deleteLater();
    refresh();
    m_list->setFocus();
    m_ending = false;
}

// The date is chosen in a modal dialog instead of an editor over the cell, so m_editor stays null
// and endEdit() is not involved. The page receives the calendar itself once it has closed,
// whatever DoModal() returned.
void PropPageParameterWidget::openDayEditor() {
    KalenderAuswahlDlg calendar(m_page.editorStartDate(), nullptr);
    (void)calendar.DoModal();
    m_page.OnSetfocusValueList(calendar);
    refresh();
}

// --- sheet -----------------------------------------------------------------------------------

ParameterValuesDlg::ParameterValuesDlg(unsigned captionId, const std::string& unitName, bool copyAllowed,
                                       QWidget* parent, int startPage)
    : ParameterValuesDlg(parameterText(captionId), unitName, copyAllowed, parent, startPage) {}

ParameterValuesDlg::ParameterValuesDlg(const std::string& caption, const std::string& unitName, bool copyAllowed,
                                       QWidget* parent, int startPage)
    : QDialog(parent), m_sheet(unitName, copyAllowed), m_startPage(startPage) {
    build(caption);
}

ParameterValuesDlg::~ParameterValuesDlg() = default;

// Creates the controls and ties the sheet to them. The sheet's handlers come last because they use
// m_apply and m_commands, which must exist by then.
void ParameterValuesDlg::build(const std::string& caption) {
    setWindowTitle(q(caption));
    m_tabs = new QTabWidget(this);
    auto* buttons = new QHBoxLayout;
    for (int id : m_sheet.buttons()) {
        // The caption follows the button's id: the clipboard button gets text 32794, the copy
        // button 40121 and any other 40123.
        const unsigned text = id == ParameterValuesSheet::ClipboardButton ? 32794
                              : id == ParameterValuesSheet::CopyButton    ? 40121
                                                                          : 40123;
        auto* button = new QPushButton(q(parameterText(text)), this);
        button->setObjectName(QString::number(id));
        // Otherwise the button would become the one that Enter presses as soon as it has focus, in
        // place of OK.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        m_commands.push_back(button);
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (id == ParameterValuesSheet::ClipboardButton)
                OnCopyToClipboard();
            else if (id == ParameterValuesSheet::CopyButton)
                OnCopyParamSet();
            else
                OnExportParamSet();
        });
    }
    auto* ok = new QPushButton(dialogText(kDialog, 3), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(dialogText(kDialog, 4), this);
    cancel->setObjectName("2");
    m_apply = new QPushButton(dialogText(kDialog, 5), this);
    m_apply->setObjectName("12321");
    // Stays disabled until the sheet's modified handler below reports a change.
    m_apply->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
    resize(820, 420);

    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { activate(index); });
    // The sheet applies through OnApply() and not directly, so that an open edit is ended on this
    // path too.
    m_sheet.setApplyCommand([this] { return OnApply(); });
    m_sheet.setModifiedHandler([this](bool on) {
        m_apply->setEnabled(on);
        updateButtons();
    });
    m_sheet.setPrompts(parameterManagerDialogs(this));
}

void ParameterValuesDlg::updateButtons() {
    // build() stored each button's id as its object name; it is turned back into a number here, so
    // these names must stay plain decimal ids.
    for (QPushButton* button : m_commands) button->setEnabled(m_sheet.isEnabled(button->objectName().toInt()));
}

// Hands the page to the sheet and adds a tab for it. The reference is taken first because the
// pointer is empty after the move.
void ParameterValuesDlg::addPage(std::unique_ptr<PropPageParameter_Dlg_1> page) {
    PropPageParameter_Dlg_1& model = *page;
    m_sheet.addPage(std::move(page));
    auto* widget = new PropPageParameterWidget(model, m_tabs);
    // The first tab added to an empty tab widget becomes current and emits currentChanged, which
    // would initialise page 0 even when another page is the start page. With start page 2, the
    // first two calls activate nothing and the third activates its page.
    const QSignalBlocker block(m_tabs);
    m_tabs->addTab(widget, q(model.getTitle()));
    // The start page is shown (and initialised) as soon as it exists.
    if (m_tabs->count() - 1 == m_startPage) {
        m_tabs->setCurrentIndex(m_startPage);
        // Called directly because the blocker above still holds back currentChanged.
        activate(m_startPage);
    }
}

// Gives null for an index without a tab, such as the -1 of currentIndex() when there are no tabs;
// the callers check for it.
PropPageParameterWidget* ParameterValuesDlg::pageWidget(int index) const {
    return dynamic_cast<PropPageParameterWidget*>(m_tabs->widget(index));
}

// The first activation runs OnInitDialog(), later ones OnSetActive(). The widget is refreshed in
// both cases, and also after an exception.
void ParameterValuesDlg::activate(int index) {
    PropPageParameterWidget* widget = pageWidget(index);
    if (!widget) return;
    try {
        if (widget->page().isInitialised()) {
            widget->page().OnSetActive();
        } else {
            widget->page().OnInitDialog();
        }
    } catch (const YXOLiteException&) {
        // Logged where thrown; the page stays empty.
    }
    widget->refresh();
}

int ParameterValuesDlg::DoModal() {
    // Registered while it runs, so that an export can announce the new set (the program has a
    // handler; without one there is nobody to tell).
    ZynModelSessionHandler* handler = ZynModelSessionHandler::peekInstance();
    if (handler) handler->registerSession(&m_sheet);
    m_sheet.setSessionHandler(handler);
    const int result = platform::execModal(*this);
    // The handler was given a pointer to a member of this dialog, so it is withdrawn as soon as
    // the modal loop ends.
    if (handler) handler->unregisterSession(&m_sheet);
    m_sheet.setSessionHandler(nullptr);
    // The dialog's outcome is passed as 1 for accepted and 2 for anything else; the sheet has the
    // final say on the value returned.
    return m_sheet.result(result == QDialog::Accepted ? 1 : 2);
}

// Ends the open edit before applying, so that its value is included. The result also goes back to
// the sheet, which has this method as its apply command.
bool ParameterValuesDlg::OnApply() {
    if (PropPageParameterWidget* widget = pageWidget(m_tabs->currentIndex())) widget->endEdit();
    return m_sheet.apply(true);
}

void ParameterValuesDlg::accept() {
    if (PropPageParameterWidget* widget = pageWidget(m_tabs->currentIndex())) widget->endEdit();
    // Not stored (the user was told): the sheet stays open with the changes.
    if (!m_sheet.apply(false)) return;
    QDialog::accept();
}

void ParameterValuesDlg::OnCopyToClipboard() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string text = m_sheet.getClipboardText();
    if (PropPageParameterWidget* widget = pageWidget(m_tabs->currentIndex())) widget->refresh();
    QApplication::restoreOverrideCursor();
    // Shown after the override cursor is restored, so the message does not appear under a wait
    // cursor.
    if (!copyToClipboard(text)) platform::showMessage(parameterText(40173), platform::MessageIcon::Error);
}

bool ParameterValuesDlg::copyToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        ZYN_LOG(LoggerInterface::WARN, "ParameterValuesDlg::copyToClipboard", "Cannot open the Clipboard");
        return false;
    }
    // The desktop's clipboard holds Unicode text: the UTF-8 text goes over whole, whatever the
    // locale's code page, and the receiving program takes the form it asks for.
    const QString unicode = q(text);
    clipboard->setText(unicode);
    // setText() reports no failure, so the text is read back and compared to find out whether it
    // arrived.
    return clipboard->text() == unicode;
}

void ParameterValuesDlg::OnCopyParamSet() {
    if (PropPageParameterWidget* widget = pageWidget(m_tabs->currentIndex())) widget->endEdit();
    // Asked again after endEdit(), because the edit just handed to the page can change what the
    // sheet allows.
    if (!m_sheet.isEnabled(ParameterValuesSheet::CopyButton)) return;
    try {
        (void)m_sheet.copyParameterSet(m_tabs->currentIndex());
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
    }
    // Reached after a failure as well, so the controls show the state the page is really in.
    if (PropPageParameterWidget* widget = pageWidget(m_tabs->currentIndex())) widget->refresh();
    updateButtons();
}

// Takes the same steps as copying, with the edit ended before the check, but updates only the
// buttons afterwards and leaves the page's table as it is.
void ParameterValuesDlg::OnExportParamSet() {
    if (PropPageParameterWidget* widget = pageWidget(m_tabs->currentIndex())) widget->endEdit();
    if (!m_sheet.isEnabled(ParameterValuesSheet::ExportButton)) return;
    try {
        m_sheet.exportParameterSet(m_tabs->currentIndex());
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
    }
    updateButtons();
}
