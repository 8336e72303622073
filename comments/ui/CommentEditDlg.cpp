/*
 * Lets the user enter comment values in a table whose rows come from m_logic, with one
 * KommentarComboBox at a time laid over the text cell being edited. editRow() opens that box; when
 * it reports its end, endEdit() passes the text to m_logic, refills the table and may go on to the
 * next row. accept() finishes an open edit before it closes the dialog, and the caller then
 * fetches the result with getKommentarListe(). runMeasurementCommentEntry() goes through this
 * whole sequence for a new measurement.
 */
#include "comments/ui/CommentEditDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "DBCommon/YXOLiteException.h"
#include "comments/ui/KommentarComboBox.h"
#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/UiText.h"

namespace {

constexpr unsigned kStrPermanent = 33154;
constexpr unsigned kStrTitle = 33155;
constexpr unsigned kStrType = 33306;
constexpr unsigned kStrText = 33156;
constexpr unsigned kStrHistoryFailed = 33158;

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr std::uint32_t kDialog = 192;

// Return in the list opens the editor of the selected row instead of pressing OK.
class CommentList : public QTableWidget {
public:
    CommentList(QWidget* parent, std::function<void()> onReturn) : QTableWidget(parent), m_onReturn(std::move(onReturn)) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            m_onReturn();
            return;
        }
        QTableWidget::keyPressEvent(e);
    }

private:
    std::function<void()> m_onReturn;
};

}  // namespace

CommentEditDlg::CommentEditDlg(CCommentConfigModelInterface* model, QWidget* parent, int mode,
                               KommentarParserInterface* store)
    : QDialog(parent), m_model(model), m_logic(model, mode, store) {
    setObjectName(QString::number(kDialog));
    setWindowTitle(dialogText(kDialog, 0));
    // The lambda reads m_list when Return is pressed, by which time the assignment is done.
    m_list = new CommentList(this, [this] { editRow(m_list->currentRow()); });
    m_list->setObjectName("1826");
    m_list->setColumnCount(4);
    m_list->setHorizontalHeaderLabels({mode == 1 ? QString() : q(commenttext::text(kStrPermanent)),
                                       q(commenttext::text(kStrTitle)), q(commenttext::text(kStrType)),
                                       q(commenttext::text(kStrText))});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    // The headers read whole.
    auto fit = [this](int column, int width) {
        // The given width is a lower limit: 70 with a header that needs 95 gives 95.
        m_list->setColumnWidth(column, std::max(width, m_list->horizontalHeader()->sectionSizeHint(column)));
    };
    fit(MarkColumn, mode == 1 ? 28 : 140);
    fit(TitleColumn, 120);
    fit(TypeColumn, 70);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setMinimumWidth(720);
    m_ok = new QPushButton(dialogText(kDialog, 1), this);
    m_ok->setObjectName("1");
    m_ok->setDefault(true);
    m_ok->setAutoDefault(false);
    auto* cancel = new QPushButton(dialogText(kDialog, 2), this);
    cancel->setObjectName("2");
    // An auto-default button would become the default one as soon as it gets the focus; this keeps
    // OK as the default.
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CommentEditDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CommentEditDlg::reject);

    connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // The editor opens on a click in the text column when the click before it hit the same
        // row, in whatever column. Title of row 3 and then text of row 3 opens it; text of row 2
        // and then text of row 3 only moves m_lastClicked.
        if (column == TextColumn && row == m_lastClicked) editRow(row);
        m_lastClicked = row;
    });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // A double click in the mark column is left to the check box.
        if (column != MarkColumn) editRow(row);
    });
    connect(m_list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // update() creates new mark items, which fires this signal too; m_refreshing keeps those
        // from being written back as user input.
        if (m_refreshing || item->column() != MarkColumn) return;
        m_logic.setFlagged(item->row(), item->checkState() == Qt::Checked);
    });
}

CommentEditDlg::~CommentEditDlg() {
    // The model must outlive the dialog, because it is still called here.
    if (m_model) m_model->removeClient(this);
}

void CommentEditDlg::initDialog() {
    // Both DoModal() and showEvent() come through here, and whichever is first does the work. A
    // dialog shown without DoModal() is thus filled as well.
    if (m_initialised) return;
    m_initialised = true;
    m_logic.init();
    if (m_model) m_model->setClient(this);
    update();
    fitToFields();
    if (m_logic.rowCount() > 0) {
        m_list->selectRow(0);
        // Opening the editor needs the position of the cell on screen, so it waits until the event
        // loop runs. By then the dialog may be hidden again or another editor open, hence the
        // test.
        QTimer::singleShot(0, this, [this] {
            if (!m_editor && isVisible()) editRow(0);
        });
    }
}

void CommentEditDlg::showEvent(QShowEvent* event) {
    initDialog();
    QDialog::showEvent(event);
}

int CommentEditDlg::DoModal() {
    initDialog();
    return platform::execModal(*this) == QDialog::Accepted ? 1 : 2;
}

void CommentEditDlg::update() {
    // The logic is refilled first, so that the row count and the cells below come from the same
    // state. The function runs as the model's callback as well as after an edit.
    m_logic.refill();
    m_refreshing = true;
    const int rows = m_logic.rowCount();
    m_list->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        auto* mark = new QTableWidgetItem;
        mark->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        mark->setCheckState(m_logic.flagged(r) ? Qt::Checked : Qt::Unchecked);
        m_list->setItem(r, MarkColumn, mark);
        m_list->setItem(r, TitleColumn, new QTableWidgetItem(q(m_logic.title(r))));
        m_list->setItem(r, TypeColumn, new QTableWidgetItem(q(m_logic.type(r))));
        m_list->setItem(r, TextColumn, new QTableWidgetItem(q(m_logic.text(r))));
    }
    m_refreshing = false;
}

void CommentEditDlg::fitToFields() {
    const int rows = m_logic.rowCount();
    if (rows <= 0) return;
    // A short list gets room for one extra row: 5 rows take the height of 6, while 25 rows take
    // exactly 25.
    const int shown = rows < 20 ? rows + 1 : rows;
    const int height = m_list->horizontalHeader()->sizeHint().height() + shown * m_list->verticalHeader()->defaultSectionSize() +
                       2 * m_list->frameWidth();
    // Equal minimum and maximum fix the height of the list, and adjustSize() then fits the dialog
    // around it.
    m_list->setMinimumHeight(height);
    m_list->setMaximumHeight(height);
    adjustSize();
}

void CommentEditDlg::editRow(int row) {
    // Stores the value of an editor that is still open. This can rebuild the table, so the cell
    // must be fetched afterwards.
    endEdit();
    CommentEditModel::Choices choices;
    if (!m_logic.choicesFor(row, choices)) return;
    QTableWidgetItem* cell = m_list->item(row, TextColumn);
    if (!cell) return;
    // Scrolling comes before visualItemRect(), whose result depends on the scroll position.
    m_list->scrollToItem(cell);
    m_list->selectRow(row);
    const QRect rect = m_list->visualItemRect(cell);
    m_editRow = row;
    // The style contains bit 0x1000, so the field is right-aligned. The viewport is the parent
    // because the rectangle is in its coordinates. The end is posted, since the callback comes
    // from inside the editor's own event handling and endEdit() disposes of the editor.
    m_editor = new KommentarComboBox(m_logic.text(row), 0x50201042u, m_list->viewport(), 6666, rect.height(),
                                     [this] { QTimer::singleShot(0, this, [this] { endEdit(); }); });
    for (const std::string& item : choices.items) m_editor->addItem(q(item));
    if (!choices.items.empty()) m_editor->setCurrentIndex(choices.selected);
    m_editor->setGeometry(rect);
    m_editor->show();
    m_editor->setFocus();
}

void CommentEditDlg::endEdit() {
    if (!m_editor || m_ending) return;
    m_ending = true;
    KommentarComboBox* editor = m_editor;
    const int row = m_editRow;
    // The members are cleared before hide(), which can move the focus; a nested call then finds no
    // editor to end.
    m_editor = nullptr;
    m_editRow = -1;
    editor->hide();
    const bool confirmed = editor->isConfirmed();
    // Leaving the field by a focus change sets neither flag and still stores the text. Only a
    // cancelled edit is dropped.
    if (!editor->isCancelled()) {
        const std::string typed = editor->getText();
        if (m_logic.endEdit(row, typed) == CommentEditModel::EditResult::NotANumber) {
            // The message is shown after this function has finished. Until then the text also
            // tells accept() that a value was refused.
            m_pendingMessage = m_logic.refusal(row, typed);
            QTimer::singleShot(0, this, [this] { showPendingMessage(); });
        }
        update();
    }
    editor->deleteLater();
    m_list->setFocus();
    m_ending = false;
    // A confirmed edit moves down the list: with 5 rows, row 2 leads to the editor of row 3, and
    // row 4 is the last, so the focus goes to OK.
    if (confirmed && row + 1 < m_logic.rowCount()) {
        m_list->selectRow(row + 1);
        QTimer::singleShot(0, this, [this, row] {
            if (!m_editor) editRow(row + 1);
        });
    } else if (confirmed) {
        m_ok->setFocus();
    }
}

void CommentEditDlg::showPendingMessage() {
    if (m_pendingMessage.empty()) return;
    const std::string text = m_pendingMessage;
    // Cleared before the box opens, because the box runs its own event loop. When accept() has
    // already shown the message, the posted call finds the text empty and returns.
    m_pendingMessage.clear();
    platform::showMessage(text, platform::MessageIcon::Warning);
}

void CommentEditDlg::accept() {
    // The end of an edit may still be waiting in the event loop when OK is pressed. Ending it here
    // brings the last value into the result.
    endEdit();
    if (!m_pendingMessage.empty()) {
        showPendingMessage();
        // The dialog stays open after a refused number. The message is cleared by then, so a
        // further OK can close it.
        return;
    }
    QDialog::accept();
}

void CommentEditDlg::reject() {
    if (m_editor) {
        KommentarComboBox* editor = m_editor;
        // The typed text is discarded. With m_editor null, a posted endEdit() does nothing.
        m_editor = nullptr;
        editor->deleteLater();
    }
    QDialog::reject();
}

KommentarListe CommentEditDlg::getKommentarListe() {
    KommentarListe result = m_logic.getKommentarListe();
    // The error is asked for after the list has been built. It costs the user a message but not
    // the entries, which are returned either way.
    if (!m_logic.historyError().empty()) {
        platform::showMessage(commenttext::text(kStrHistoryFailed) + "\n\n" + m_logic.historyError(),
                              platform::MessageIcon::Warning);
    }
    return result;
}

bool runMeasurementCommentEntry(DBConnection* database, const std::string& unitType, QWidget* parent,
                                KommentarListe& entered) {
    try {
        // Declared before the dialog and so destroyed after it, as the dialog's destructor still
        // calls the model.
        CCommentConfigModel model(database, true);
        model.reload(nullptr);
        model.setUnittype(unitType);
        model.setMode(2);
        CommentEditDlg dialog(&model, parent, 0);
        // A cancelled dialog leaves `entered` as it was.
        if (dialog.DoModal() != 1) return false;
        entered = dialog.getKommentarListe();
        entered.removeUndefinedFields();
        return true;
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
        return false;
    }
}
