/*
 * Runs two modal dialogs: one edits the entries of a colour scheme, the other asks for the number
 * of a new entry. The table is only a picture of the model: each button, double click or selection
 * change goes to the model first, and fillList then rebuilds rows, selection and button states
 * from it. Changes reach the model as they are made, so OK and Cancel here just close the dialog.
 * A flag keeps the rebuild from being taken for a selection by the user.
 */
#include "views/ui/InfoBarDialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "services/ui/UiText.h"
#include "views/ViewDescription.h"
#include "views/ui/ViewEditorDialogs.h"

namespace {

// Returns the widget with its own type, so creating, naming and storing it fit in one expression.
template <typename W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// The lowest byte is red, so 0x0000FF is pure red.
QColor fromColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

EnterNumber::EnterNumber(QWidget* parent) : QDialog(parent) {
    setObjectName("407");
    setWindowTitle(dialogText(407, 0));
    m_edit = named(new QLineEdit(QStringLiteral("0"), this), 2334);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(dialogText(407, 1), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(dialogText(407, 2), QDialogButtonBox::RejectRole)->setObjectName("2");
    // accept is virtual, so this connection reaches EnterNumber::accept and its check of the text.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    m_edit->setFocus();
    // The preset 0 is selected, so the first digit typed replaces it.
    m_edit->selectAll();
}

// Surrounding blanks are allowed, so " 12 " gives 12. Empty text, other characters or a number
// beyond the range of int keep the dialog open with the text selected for retyping. The stored
// number changes only on success and is otherwise still 0.
void EnterNumber::accept() {
    bool ok = false;
    const int n = m_edit->text().trimmed().toInt(&ok);
    if (!ok) {
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    m_number = n;
    QDialog::accept();
}

EditInfoBar::EditInfoBar(QWidget* parent, InfoBarProperty* property) : QDialog(parent), m_model(property) {
    setObjectName("406");
    setWindowTitle(dialogText(406, 0));
    m_list = named(new QTableWidget(0, 2, this), 2328);
    m_list->setHorizontalHeaderLabels({dialogText(406, 10), uiText(33684)});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->setColumnWidth(1, 100);
    m_new = named(new QPushButton(dialogText(406, 1), this), 2330);
    m_delete = named(new QPushButton(dialogText(406, 2), this), 2331);
    m_up = named(new QPushButton(dialogText(406, 3), this), 2332);
    m_down = named(new QPushButton(dialogText(406, 4), this), 2333);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {m_new, m_delete, m_up, m_down}) {
        // Buttons in a dialog are auto-default and would take over Enter when focused; this leaves
        // Enter to OK.
        b->setAutoDefault(false);
        side->addWidget(b);
    }
    side->addStretch();
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(dialogText(406, 5), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton(dialogText(406, 6), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QHBoxLayout;
    top->addWidget(m_list);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    connect(m_new, &QPushButton::clicked, this, [this] { OnNewEntry(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDeleteEntry(); });
    connect(m_up, &QPushButton::clicked, this, [this] { OnUp(); });
    connect(m_down, &QPushButton::clicked, this, [this] { OnDown(); });
    connect(m_list, &QTableWidget::itemSelectionChanged, this, [this] {
        // fillList changes the selection itself, which emits this signal again. Without the test
        // the slot would overwrite the model's selection during a rebuild and call fillList from
        // within itself.
        if (m_filling) return;
        const QList<QTableWidgetItem*> items = m_list->selectedItems();
        m_model.select(items.isEmpty() ? -1 : items.front()->row());
        // Moving the selection can change which buttons apply, so the states are fetched again.
        fillList();
    });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { chooseColour(row); });
    fillList();
}

// Call it after every change to the model. The flag must span all table changes, and an early
// return added in between would leave it set and make the dialog ignore later selections.
void EditInfoBar::fillList() {
    m_filling = true;
    const std::vector<std::string> values = m_model.valueTexts();
    m_list->setRowCount(static_cast<int>(values.size()));
    for (int r = 0; r < static_cast<int>(values.size()); ++r) {
        // The table owns its items and deletes the one that setItem replaces, so refilling does
        // not leak.
        m_list->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(values[static_cast<std::size_t>(r)])));
        auto* colour = new QTableWidgetItem;
        colour->setBackground(fromColorRef(m_model.entryColour(r)));
        m_list->setItem(r, 1, colour);
    }
    const int s = m_model.selection();
    // The model's selection decides; -1 or a row past the end clears the table's selection
    // instead.
    if (s >= 0 && s < m_list->rowCount()) {
        m_list->selectRow(s);
        m_list->scrollToItem(m_list->item(s, 0));
        m_list->setFocus();
    } else {
        m_list->clearSelection();
    }
    m_list->resizeColumnToContents(0);
    m_new->setEnabled(m_model.canAdd());
    m_delete->setEnabled(m_model.canDelete());
    m_up->setEnabled(m_model.canMoveUp());
    m_down->setEnabled(m_model.canMoveDown());
    m_filling = false;
}

// Asks for a number, adds the entry, then goes straight on to its colour. Cancelling the number
// adds nothing; cancelling the colour keeps the entry with the colour the model gave it.
void EditInfoBar::OnNewEntry() {
    if (!m_model.canAdd()) return;
    int number = 0;
    bool ok = false;
    if (askNumber) {
        ok = askNumber(number);
    } else {
        EnterNumber dialog(this);
        ok = dialog.exec() == QDialog::Accepted;
        number = dialog.number();
    }
    if (!ok) return;
    const int index = m_model.newEntry(number);
    // Shows the new row before the colour dialog opens over it.
    fillList();
    chooseColour(index);
}

// Reached from a double click, from Enter and from a new entry, so the index is checked here for
// all three. The model changes only if a colour was chosen; the list is refilled either way.
void EditInfoBar::chooseColour(int index) {
    if (index < 0 || index >= m_model.count()) return;
    int colour = 0;
    if (vieweditorui::chooseColour(0, colour, this)) m_model.setColour(index, static_cast<std::uint32_t>(colour));
    fillList();
}

// Takes no index: the model works on its own selection, which the table keeps up to date through
// its selection signal. Moving up and down rely on the same.
void EditInfoBar::OnDeleteEntry() {
    m_model.deleteEntry();
    fillList();
}

void EditInfoBar::OnUp() {
    m_model.moveUp();
    fillList();
}

void EditInfoBar::OnDown() {
    m_model.moveDown();
    fillList();
}

void EditInfoBar::keyPressEvent(QKeyEvent* event) {
    // Enter on the list chooses the selected entry's colour; elsewhere it is OK.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_list->hasFocus() &&
        m_model.selection() >= 0) {
        chooseColour(m_model.selection());
        return;
    }
    // QDialog turns Enter into a click on the default button and Escape into a rejection.
    QDialog::keyPressEvent(event);
}
