/*
 * Builds the export dialog in code, fills its combo box from the logic object and hands the index
 * of a chosen row back to it. The logic must be initialised before its entries are read. DoModal()
 * translates Qt's result and leaves the final return value to the logic.
 */
#include "tox/ui/DlgVQExport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/ModalDialog.h"
#include "services/ZynLanguageFormatter.h"

namespace {
// Each dialog has a block of 100 texts: for dialog 229 it starts at 1022900, so text(1) reads
// 1022901.
constexpr std::uint32_t kTexts = 1000000 + DlgVQExportModel::dialogId * 100;
QString text(int n) {
    return QString::fromStdString(ZynLanguageFormatter::getInstance()->getString(kTexts + static_cast<std::uint32_t>(n)));
}
}  // namespace

DlgVQExport::DlgVQExport(VeqtalExportModel* model, QWidget* parent)
    : QDialog(parent), m_logic(*model), m_combo(new QComboBox(this)) {
    setObjectName(QString::number(DlgVQExportModel::dialogId));
    setWindowTitle(text(0));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text(1), this));
    m_combo->setObjectName(QString::number(DlgVQExportModel::measurementControl));
    m_combo->setEditable(true);
    // Typed text must not become a row, or the rows would no longer match the logic's indexes.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setMinimumWidth(320);
    layout->addWidget(m_combo);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(text(2), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton(text(3), QDialogButtonBox::RejectRole)->setObjectName("2");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_logic.init();
    for (const std::string& entry : m_logic.entries()) m_combo->addItem(QString::fromStdString(entry));
    // Qt makes the first added item current; -1 undoes this, so no measurement looks chosen before
    // the user picks one.
    m_combo->setCurrentIndex(-1);
    // Only a choice from the list counts; text typed into the edit field does not.
    connect(m_combo, &QComboBox::activated, this, [this](int index) { m_logic.select(index); });
}

int DlgVQExport::DoModal() {
    const int result = platform::execModal(*this) == QDialog::Accepted ? DlgVQExportModel::IdOk : DlgVQExportModel::IdCancel;
    return m_logic.finish(result);
}
