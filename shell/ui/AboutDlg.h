#pragma once
// The About dialog (dialog 100): the version (1908), the copyright (1909) and the maker
// (1910). Opening it copies its texts to the clipboard.

#include <QDialog>
#include <string>
#include <vector>

// The dialog's texts as plain text: 27 hyphens, the title, 27 hyphens, one line per row of
// controls (the texts of one row follow each other directly), 27 hyphens; CR LF line ends.
std::string formatDialogText(const std::string& title, const std::vector<std::vector<std::string>>& rows);

class CAboutDlg : public QDialog {
public:
    CAboutDlg(const std::string& version, QWidget* parent);

    const std::string& clipboardText() const { return m_clipboardText; }

private:
    std::string m_clipboardText;
};
