#include "services/ui/AdminPasswdDlg.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/AccessCheck.h"

AdminPasswdDlg::AdminPasswdDlg(AccessCheck& check, QWidget* parent) : QDialog(parent), m_check(check) {
    setObjectName("342");
    m_password = new QLineEdit(this);
    m_password->setObjectName("1788");
    m_password->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_password);
    layout->addWidget(buttons);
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
