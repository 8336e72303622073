#pragma once
// The administrator password dialog (dialog 342): one password field (1788), OK and
// Cancel. OK closes with Accepted when the password is right and its digest is not
// revoked, else with Rejected; no message either way.

#include <QDialog>

class QLineEdit;
class AccessCheck;

class AdminPasswdDlg : public QDialog {
public:
    AdminPasswdDlg(AccessCheck& check, QWidget* parent = nullptr);

protected:
    // The OK button.
    virtual void onOK();

    AccessCheck& m_check;
    QLineEdit* m_password;
};
