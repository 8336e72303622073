/*
 * Builds the matrix window from the blocks of paramMatrixBlocks and hands the edited texts back to
 * the ParamMatrixModel. The constructor lets addBlocks create the edits and sort them into group
 * grids, then layOut puts the group boxes in place. From then on m_edits, keyed by control id,
 * ties each edit to its cell. On OK, accept passes the texts to the model and asks it to write; a
 * refusal keeps the window open.
 */
#include "parameters/ui/ParamMatrixDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/UiText.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr std::uint32_t kDialog = 252;

// The text carries a %u placeholder; classes are counted from 1 for the user, so index 0 shows as
// 1.
QString classText(int index) { return dialogText(kDialog, 3).replace("%u", QString::number(index + 1)); }

// The caption of a group or row as shown: the blocks name them in English, the dialog's texts
// give them in the running language.
QString shown(const std::string& english) {
    // The keys must equal the captions in the block table letter for letter; a caption without a
    // match is shown as it stands.
    static const std::pair<const char*, std::uint32_t> kTexts[] = {
        {"Fingerprints", 10}, {"Temperature correction", 11}, {"Offsets", 12}, {"Std. deviations", 13},
        {"Cellcounts", 14}, {"Brightness regulation", 15}, {"Global correction", 16}, {"LEDs", 17},
        {"Detector", 18}, {"Offset F (distilled)", 19}, {"Offset F0 (distilled)", 20}, {"Offset FM (distilled)", 21},
        {"Offset F (ultrafiltrated)", 22}, {"Offset F0 (ultrafiltrated)", 23}, {"Offset FM (ultrafiltrated)", 24},
        {"DA value", 25}, {"Required value", 26}};
    for (const auto& [text, n] : kTexts) {
        if (english == text) return dialogText(kDialog, n);
    }
    return q(english);
}

// The headers of a block's columns, with the ids of the template's two LED header rows.
QLabel* header(const ParamMatrixBlock& block, int column, int ledHeaderRow, QWidget* parent) {
    QString text;
    int id = 0;
    switch (block.kind) {
        case ParamMatrixBlock::Leds:
            text = q(paramMatrixLedHeaders()[static_cast<std::size_t>(column)]);
            // Ids count up from the base of their row: column 2 is 1934 in the first LED header
            // row and 2062 in the second. A row of -1 leaves the id at 0, and the label then gets
            // no object name.
            if (ledHeaderRow >= 0) id = (ledHeaderRow == 0 ? 1932 : 2060) + column;
            break;
        case ParamMatrixBlock::Temperatures:
            text = q(paramMatrixTemperatureHeaders()[static_cast<std::size_t>(column)]);
            id = 2143 + column;
            break;
        case ParamMatrixBlock::Classes: text = classText(column); break;
        case ParamMatrixBlock::Single: break;
    }
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    if (id) label->setObjectName(QString::number(id));
    return label;
}

// One group box per caption, its blocks one below the other.
struct Groups {
    QWidget* parent;
    std::map<std::string, QGridLayout*> grids;
    std::map<std::string, QGroupBox*> boxes;
    std::map<std::string, int> nextRow;

    // Creates the box and its grid when a group is first asked for; later blocks of the group get
    // the same grid and go on at nextRow.
    QGridLayout* grid(const std::string& group) {
        if (!grids.count(group)) {
            auto* box = new QGroupBox(shown(group), parent);
            boxes[group] = box;
            grids[group] = new QGridLayout(box);
            grids[group]->setHorizontalSpacing(4);
            grids[group]->setVerticalSpacing(2);
            nextRow[group] = 0;
        }
        return grids[group];
    }
};

// The edit of a cell, read-only ones on the window's colour as the user knows them from other
// dialogs.
QLineEdit* cellEditOf(const ParamMatrixModel::Cell& cell, QWidget* parent) {
    auto* edit = new QLineEdit(q(cell.text), parent);
    edit->setObjectName(QString::number(cell.id));
    edit->setAlignment(Qt::AlignRight);
    edit->setReadOnly(!cell.editable);
    if (!cell.editable) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
    }
    edit->setToolTip(q(cell.name));
    const bool name = paramMatrixBlocks()[static_cast<std::size_t>(cell.block)].displayOnly;
    edit->setMinimumWidth(name ? 96 : 64);
    edit->setMaximumWidth(name ? 120 : 90);
    edit->setVisible(cell.shown);
    return edit;
}

// Every block but the algae names (the row labels of the fingerprints) into its group's grid.
void addBlocks(Groups& groups, const ParamMatrixModel& matrix, std::map<int, QLineEdit*>& edits) {
    QWidget* parent = groups.parent;
    auto addCell = [&](QGridLayout* g, const ParamMatrixModel::Cell& cell, int row, int column) {
        QLineEdit* edit = cellEditOf(cell, parent);
        // A hidden cell gets no place in the grid, but its edit is still registered, so accept
        // passes its text to the model like the others.
        if (cell.shown) g->addWidget(edit, row, column);
        edits[cell.id] = edit;
    };
    const auto& blocks = paramMatrixBlocks();
    // The code relies on the names being block 0: they are skipped as a table and fetched row by
    // row below.
    const int namesBlock = 0;
    int ledHeaderRows = 0;
    for (int b = 0; b < static_cast<int>(blocks.size()); ++b) {
        const ParamMatrixBlock& block = blocks[static_cast<std::size_t>(b)];
        if (b == namesBlock) continue;
        QGridLayout* g = groups.grid(block.group);
        // A reference into the map, so the rows counted here also move the start of the group's
        // next block. The entry exists because grid() was called first.
        int& row = groups.nextRow[block.group];
        const bool byClass = block.rows > 1;
        // Column 0 holds the row label. Fingerprint tables with several rows need column 1 for the
        // name as well, so their values start at column 2.
        const int firstColumn = byClass && block.group == "Fingerprints" ? 2 : 1;
        // A header row above the first block of a group, and above every class table.
        if (row == 0 && block.kind != ParamMatrixBlock::Single) {
            // The first table with several rows that gets a header has LED row 0, the next one row
            // 1; blocks of one row pass -1.
            const int ledRow = byClass ? ledHeaderRows++ : -1;
            // A column that is not shown keeps its grid number, so the remaining headers stay
            // above their cells.
            for (int c = 0; c < block.columns; ++c)
                if (block.columnShown(c)) g->addWidget(header(block, c, ledRow, parent), row, firstColumn + c);
            ++row;
        }
        for (int r = 0; r < block.rows; ++r, ++row) {
            g->addWidget(new QLabel(byClass ? classText(r) : shown(block.label), parent), row, 0);
            if (firstColumn == 2) {
                const ParamMatrixModel::Cell* name = matrix.cell(namesBlock, 0, r);
                if (name) addCell(g, *name, row, 1);
            }
            for (int c = 0; c < block.columns; ++c) {
                const ParamMatrixModel::Cell* cell = matrix.cell(b, r, c);
                if (cell) addCell(g, *cell, row, firstColumn + c);
            }
        }
    }
    // The rows of a group stay together at its top.
    for (auto& [group, g] : groups.grids) g->setRowStretch(groups.nextRow[group], 1);
}

// The group boxes in their places, the buttons below them.
void layOut(QWidget* dialog, std::map<std::string, QGroupBox*>& boxes, QPushButton* ok, QPushButton* cancel) {
    // The keys must be group names of the block table: operator[] would insert a null box for an
    // unknown one.
    auto* top = new QHBoxLayout;
    top->addWidget(boxes["Fingerprints"]);
    top->addWidget(boxes["Std. deviations"]);
    auto* side = new QVBoxLayout;
    side->addWidget(boxes["Brightness regulation"]);
    side->addWidget(boxes["Cellcounts"]);
    side->addWidget(boxes["Global correction"]);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(boxes["Offsets"]);
    middle->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addWidget(boxes["Temperature correction"]);
    layout->addLayout(buttons);
}

}  // namespace

CParamMatrix::CParamMatrix(QWidget* parent, CParameterManagerModelInterface* model, bool readOnly)
    : QDialog(parent), m_matrix(model, readOnly), m_ok(new QPushButton(dialogText(kDialog, 1), this)) {
    setObjectName(QString::number(kDialog));
    setWindowTitle(dialogText(kDialog, 0));
    Groups groups{this, {}, {}, {}};
    // Has to run before layOut, which takes the group boxes created here.
    addBlocks(groups, m_matrix, m_edits);

    auto* cancel = new QPushButton(dialogText(kDialog, 2), this);
    m_ok->setObjectName("1");
    m_ok->setDefault(true);
    m_ok->setEnabled(m_matrix.okEnabled());
    cancel->setObjectName("2");
    connect(m_ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    layOut(this, groups.boxes, m_ok, cancel);

    // Still inside the constructor, so the message appears before the window does. The window is
    // built all the same, with the OK button as okEnabled decided.
    if (!m_matrix.openError().empty()) platform::showMessage(m_matrix.openError(), platform::MessageIcon::Warning);
}

QLineEdit* CParamMatrix::cellEdit(int id) const {
    const auto it = m_edits.find(id);
    return it == m_edits.end() ? nullptr : it->second;
}

// Closing by Escape or the window frame counts as Cancel and gives 2 as well.
int CParamMatrix::DoModal() { return platform::execModal(*this) == QDialog::Accepted ? 1 : 2; }

void CParamMatrix::accept() {
    // The single results are dropped here, because ok() below decides and reports the failure with
    // its id.
    for (const auto& [id, edit] : m_edits) (void)m_matrix.setText(id, edit->text().toStdString());
    std::string error;
    int failed = 0;
    if (!m_matrix.ok(error, failed)) {
        platform::showMessage(error, platform::MessageIcon::Warning);
        // An id without an edit gives null; then the message alone tells the user.
        if (QLineEdit* edit = cellEdit(failed)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    QDialog::accept();
}
