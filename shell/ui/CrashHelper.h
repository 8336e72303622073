#pragma once
// The dialog shown when the program has to end after an unexpected failure (dialog 374):
// the text 1914 points to "Error.log", the button 2192 opens the data folder.

#include <QDialog>
#include <functional>
#include <string>

class CCrashHelper : public QDialog {
public:
    // Opens a folder for the user; true when that worked.
    using FolderOpener = std::function<bool(const std::string& folder)>;
    static void setFolderOpener(FolderOpener opener);

    // `dataDirectory` may be empty; the button then does nothing.
    CCrashHelper(QWidget* parent, const std::string& dataDirectory);

    const std::string& folder() const { return m_folder; }
    void OnOpenDataFolder();

private:
    std::string m_folder;
};
