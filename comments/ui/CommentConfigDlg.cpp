/*
 * Shows the comment fields of one unit type in a table and hands each edit straight to the model,
 * so the widgets hold no data of their own. DoModal() runs initDialog() once, which loads the
 * model, registers the dialog as its client and fills the controls through refresh(). Later
 * changes in the model arrive through update(), which posts another refresh(). While m_refreshing
 * is set, changes in the table count as filling and not as user edits. The edits are saved on OK
 * or, after a question, before a switch to another unit type.
 */
#include "comments/ui/CommentConfigDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "services/ui/UiText.h"

namespace {

constexpr unsigned kStrUsed = 33304;
constexpr unsigned kStrDescription = 33305;
constexpr unsigned kStrType = 33306;
constexpr unsigned kStrApplyChanges = 40130;
constexpr unsigned kStrTemplateFailed = 33159;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Serves both as the object name of the dialog and as the key under which dialogText() finds its
// captions.
constexpr std::uint32_t kDialog = 187;

}  // namespace

CCommentConfig::CCommentConfig(CCommentConfigModelInterface* model, std::string unitCode, QWidget* parent)
    : QDialog(parent), m_model(model), m_unitCode(std::move(unitCode)) {
    setObjectName(QString::number(kDialog));
    setWindowTitle(dialogText(kDialog, 0));
    auto* device = new QLabel(dialogText(kDialog, 1), this);
    m_units = new QComboBox(this);
    m_units->setObjectName("1814");
    m_list = new QTableWidget(this);
    m_list->setObjectName("1815");
    m_list->setColumnCount(3);
    m_list->setHorizontalHeaderLabels(
        {q(commenttext::text(kStrUsed)), q(commenttext::text(kStrDescription)), q(commenttext::text(kStrType))});
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed);
    m_list->setColumnWidth(UsedColumn, 70);
    m_list->setColumnWidth(TitleColumn, 220);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setMinimumSize(440, 240);
    auto* save = new QPushButton(dialogText(kDialog, 2), this);
    save->setObjectName("1816");
    m_ok = new QPushButton(dialogText(kDialog, 3), this);
    m_ok->setObjectName("1");
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(dialogText(kDialog, 4), this);
    cancel->setObjectName("2");
    auto* layout = new QGridLayout(this);
    layout->addWidget(device, 0, 0);
    layout->addWidget(m_units, 0, 1);
    layout->addWidget(m_list, 1, 0, 1, 3);
    layout->addWidget(save, 2, 1);
    layout->addWidget(m_ok, 3, 0);
    layout->addWidget(cancel, 3, 2);
    connect(m_ok, &QPushButton::clicked, this, &CCommentConfig::accept);
    connect(cancel, &QPushButton::clicked, this, &CCommentConfig::reject);
    connect(save, &QPushButton::clicked, this, [this] { saveAsTemplate(); });
    connect(m_units, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { unitTypeChosen(index); });
    connect(m_list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // itemChanged also fires when refresh() puts items into the table. m_refreshing starts out
        // true, so nothing is written to the model before the first refill has finished.
        if (m_refreshing || !m_model) return;
        if (item->column() == UsedColumn) {
            m_model->setIsUsed(item->row(), item->checkState() == Qt::Checked);
        } else if (item->column() == TitleColumn) {
            m_model->setCommentTitle(item->row(), item->text().toStdString());
        } else {
            // The type column is changed through its combo box and chooseType(), so a change of
            // the item beneath must not enable OK.
            return;
        }
        m_ok->setEnabled(true);
    });
}

CCommentConfig::~CCommentConfig() {
    // The model is not owned here and must outlive the dialog.
    if (m_model) m_model->removeClient(this);
}

void CCommentConfig::initDialog() {
    // A second DoModal() on the same object keeps the loaded state instead of reading the model
    // again.
    if (m_initialised) return;
    m_initialised = true;
    m_ok->setEnabled(false);
    if (m_unitCode.empty()) {
        m_unitCode = ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))
                         ->getParam("unittype")
                         .getAsString("null");
    }
    if (!m_model) return;
    m_model->reload(nullptr);
    if (m_model->setUnittype(m_unitCode)) {
        // Once the model has accepted the unit code, the choice is locked. If it refuses the code,
        // the combo box stays enabled and the user can pick a unit type.
        m_units->setEnabled(false);
    } else {
        ZYN_LOG(LoggerInterface::WARN, "CCommentConfig::OnInitDialog",
                "Der Unittype konnte am CommentModel nicht gesetzt werden:" + m_unitCode);
    }
    // The dialog registers after the loading steps, so it has to fill the controls itself with the
    // direct refresh() below.
    m_model->setClient(this);
    refresh();
}

int CCommentConfig::DoModal() {
    initDialog();
    return platform::execModal(*this) == QDialog::Accepted ? 1 : 2;
}

void CCommentConfig::update() {
    // The model tells of a change from inside a notification of the list: refill afterwards.
    if (m_refreshPosted) return;
    // Several notices before the next turn of the event loop lead to one refill. Refilling at once
    // would delete the table item whose itemChanged signal is still being handled.
    m_refreshPosted = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void CCommentConfig::refresh() {
    // Cleared first, so that a change reported during the refill can post another one.
    m_refreshPosted = false;
    if (!m_model) return;
    m_refreshing = true;
    // getUnittypes() also sets the selected index. The value -1 leaves the combo box without a
    // selection.
    int selected = -1;
    const std::vector<std::string> units = m_model->getUnittypes(selected);
    m_units->clear();
    for (const std::string& u : units) m_units->addItem(q(u));
    // Setting the index from code does not emit activated(), so unitTypeChosen() does not run
    // here.
    m_units->setCurrentIndex(selected);
    // The current row is read before the row count changes, and restored at the end within the new
    // range. With row 7 current and 5 rows left, min(7, 4) selects row 4; with no current row, -1
    // becomes 0.
    const int row = std::max(0, m_list->currentRow());
    const int count = std::max(0, m_model->getCommentCount());
    m_list->setRowCount(count);
    const std::vector<std::string> types = m_model->getCommentTypes();
    for (int r = 0; r < count; ++r) {
        auto* used = new QTableWidgetItem;
        // Without Qt::ItemIsEditable the box can be ticked, but no text editor opens in this
        // column. The title item keeps the default flags and is therefore the one that can be
        // typed into.
        used->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        used->setCheckState(m_model->getIsUsed(r) ? Qt::Checked : Qt::Unchecked);
        m_list->setItem(r, UsedColumn, used);
        m_list->setItem(r, TitleColumn, new QTableWidgetItem(q(m_model->getCommentTitle(r))));
        auto* typeItem = new QTableWidgetItem(q(m_model->getCommentType(r)));
        typeItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_list->setItem(r, TypeColumn, typeItem);
        auto* combo = new QComboBox;
        for (const std::string& t : types) combo->addItem(q(t));
        combo->setCurrentText(q(m_model->getCommentType(r)));
        // The row number is captured by value. It stays right because each refill creates new
        // combo boxes for its rows.
        connect(combo, &QComboBox::activated, this,
                [this, r, combo] { chooseType(r, combo->currentText().toStdString()); });
        m_list->setCellWidget(r, TypeColumn, combo);
    }
    if (count > 0) m_list->setCurrentCell(std::min(row, count - 1), TitleColumn);
    m_refreshing = false;
}

void CCommentConfig::chooseType(int row, const std::string& simplifiedType) {
    if (!m_model) return;
    (void)m_model->setCommentType(row, simplifiedType);
    // OK becomes available whatever setCommentType() returned.
    m_ok->setEnabled(true);
}

void CCommentConfig::unitTypeChosen(int index) {
    if (!m_model) return;
    // The question appears only when there are unsaved edits. Any answer but Yes goes on to the
    // switch without saving.
    if (m_model->isChanged() &&
        platform::showMessage(commenttext::text(kStrApplyChanges), platform::MessageIcon::Question,
                              platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes) {
        try {
            m_model->save();
        } catch (const YXOLiteException& e) {
            platform::showMessage(e.what(), platform::MessageIcon::Error);
            // Leaving here keeps the model on its present unit type, since setUnittypeIndex() has
            // not been called yet.
            return;
        }
    }
    m_ok->setEnabled(false);
    // The rows are not refilled here; that is left to update().
    m_model->setUnittypeIndex(index);
}

void CCommentConfig::saveAsTemplate() {
    if (!m_model) return;
    try {
        if (m_model->saveTemplate()) {
            // Remembered for reject(), because the template stays saved even when the dialog is
            // cancelled afterwards.
            m_templateSaved = true;
        } else {
            platform::showMessage(commenttext::text(kStrTemplateFailed) + "\n" + CCommentConfigModel::templatePath(),
                                  platform::MessageIcon::Warning);
        }
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
    }
    m_ok->setEnabled(false);
}

void CCommentConfig::accept() {
    if (m_model && m_model->isChanged()) {
        try {
            m_model->save();
        } catch (const YXOLiteException& e) {
            // The database refused the change: the dialog stays open with the edits.
            platform::showMessage(e.what(), platform::MessageIcon::Error);
            return;
        }
    }
    QDialog::accept();
}

void CCommentConfig::reject() {
    // After a saved template, Cancel also ends with Accepted, so DoModal() returns 1 and the
    // caller learns that something was stored. Open edits in the model are not saved on this path.
    if (m_templateSaved) {
        QDialog::accept();
        return;
    }
    QDialog::reject();
}
