#pragma once
// The list view's "Import eternal fingerprint": the file is read into the process-wide
// eternal-fingerprint store, and the dialog "Select dye correction" (411) lets the user choose
// the active correction ("(none)" or one of the store's names).

#include <QDialog>
#include <string>
#include <vector>

#include "views/ViewEditor.h"

class QComboBox;

class SelectDyeCorrection : public QDialog {
public:
    SelectDyeCorrection(const std::vector<std::string>& names, QWidget* parent);
    // The chosen name; empty for "(none)".
    std::string getSelection() const { return m_model.getSelection(); }

    static constexpr int kDialogId = 411;
    static constexpr int kListId = 2339;

private:
    QComboBox* m_list = nullptr;
    SelectDyeCorrectionModel m_model;
};

// Asks for the file, reads it into the store and runs the selection; false when no store is
// installed, the user cancelled or the file could not be read (said in a message box).
bool importEternalFingerprint(QWidget* parent);
// The same for a given file; the selection dialog is run only when `select` is set.
bool importEternalFingerprintFile(const std::string& path, QWidget* parent, bool select);
