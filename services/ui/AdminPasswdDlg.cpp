/*
 * Builds the password prompt and turns the OK button into a verdict from AccessCheck, which the
 * caller sees as Accepted or Rejected. Both dialogs share one set of widgets; the expert dialog
 * has its own prompt and its own onOK(), which also records the outcome for the getters. The
 * AccessCheck is held by reference and has to outlive the dialog.
 */
#include "services/ui/AdminPasswdDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DBCommon/YXOLiteException.h"
#include "services/AccessCheck.h"
#include "services/ZynLanguageFormatter.h"

namespace {

constexpr std::uint32_t StrAdminPrompt = 1034201;   // "To switch to admin level, please enter password:"
constexpr std::uint32_t StrExpertPrompt = 33486;    // "To enable advanced functionality, please enter password:"

std::string text(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        // A failed lookup must not keep the dialog from opening, so it counts as an empty text.
        return std::string();
    }
}

}  // namespace

AdminPasswdDlg::AdminPasswdDlg(AccessCheck& check, QWidget* parent, const std::string& prompt)
    : QDialog(parent), m_check(check) {
    setObjectName("342");
    m_prompt = new QLabel(QString::fromStdString(prompt.empty() ? text(StrAdminPrompt) : prompt), this);
    m_prompt->setObjectName("1914");
    m_password = new QLineEdit(this);
    m_password->setObjectName("1788");
    m_password->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_password);
    layout->addWidget(buttons);
    // onOK() is virtual, so in an ExpertPasswdDlg this same connection runs the override.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { onOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void AdminPasswdDlg::onOK() {
    if (m_check.checkAdminPassword(m_password->text().toStdString())) {
        accept();
    } else {
        reject();
    }
}

ExpertPasswdDlg::ExpertPasswdDlg(AccessCheck& check, QWidget* parent)
    : AdminPasswdDlg(check, parent, text(StrExpertPrompt)) {}

void ExpertPasswdDlg::onOK() {
    m_typed = m_password->text().toStdString();
    AccessCheck::ExpertResult result = m_check.checkExpertPassword(m_typed);
    // Each result but Refused unlocks, and GrantedByMaster sets both flags. They are set before
    // accept() or reject(), so code reacting to the end of the dialog reads the final values.
    m_unlocked = result != AccessCheck::ExpertResult::Refused;
    m_master = result == AccessCheck::ExpertResult::GrantedByMaster;
    if (m_unlocked) {
        accept();
    } else {
        reject();
    }
}
