#pragma once
// The password dialogs (dialog 342): a prompt (1914), one password field (1788), OK and
// Cancel. The administrator dialog closes with Accepted when the password is right and its
// digest is not revoked, else with Rejected; no message either way. The expert dialog
// checks the expert password (or the expert master password) and keeps the text typed when
// it is closed with OK, accepted or not.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class AccessCheck;

class AdminPasswdDlg : public QDialog {
public:
    // `prompt`: the text above the field ("" keeps the administrator's prompt).
    AdminPasswdDlg(AccessCheck& check, QWidget* parent = nullptr, const std::string& prompt = std::string());

protected:
    // The OK button.
    virtual void onOK();

    AccessCheck& m_check;
    QLabel* m_prompt;
    QLineEdit* m_password;
};

class ExpertPasswdDlg : public AdminPasswdDlg {
public:
    explicit ExpertPasswdDlg(AccessCheck& check, QWidget* parent = nullptr);
    bool isUnlocked() const { return m_unlocked; }
    // Accepted as the expert master password (the expert password was then cleared).
    bool isServicePassword() const { return m_master; }
    // The text typed when the dialog ended with OK; "" after Cancel.
    std::string getPassword() const { return m_typed; }

protected:
    void onOK() override;

private:
    std::string m_typed;
    bool m_unlocked = false;
    bool m_master = false;
};
