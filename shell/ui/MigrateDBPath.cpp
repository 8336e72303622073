/*
 * Shows the old and the new place of the database in two read-only fields, between two lines of
 * text, with OK as the one button. It moves nothing itself; the relative path is not displayed but
 * kept for whoever asks the dialog for it.
 */
#include "shell/ui/MigrateDBPath.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/ShellIds.h"
#include "shell/ShellText.h"

namespace {

QString text(std::uint32_t n) { return QString::fromStdString(shellText(ids::dialogText(ids::DlgMigrateDBPath, n))); }

// A read-only line edit, unlike a plain label, lets the user scroll through a long path and copy
// it. The object name goes to the edit, not to the box around it.
QGroupBox* location(QWidget* parent, std::uint32_t title, const char* id, const std::string& path) {
    auto* box = new QGroupBox(text(title), parent);
    auto* edit = new QLineEdit(QString::fromStdString(path), box);
    edit->setObjectName(id);
    edit->setReadOnly(true);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(edit);
    return box;
}

}  // namespace

CMigrateDBPath::CMigrateDBPath(const std::string& oldLocation, const std::string& newLocation,
                               const std::string& relativePath, QWidget* parent)
    : QDialog(parent), m_relativePath(relativePath) {
    setObjectName(QString::number(ids::DlgMigrateDBPath));
    setWindowTitle(text(0));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName("1");
    ok->setText(text(1));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text(2), this));
    layout->addWidget(location(this, 3, "1905", oldLocation));
    layout->addWidget(location(this, 4, "1907", newLocation));
    layout->addWidget(new QLabel(text(5), this));
    layout->addWidget(buttons);
    // Escape still ends the dialog as rejected, as in any QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    setMinimumWidth(480);
}
