#pragma once
// The one place where a modal dialog runs. The program calls execModal instead of exec();
// tests install an answerer that fills in or inspects the dialog and gives its result.

class QDialog;

namespace platform {

class ModalAnswererInterface {
public:
    virtual ~ModalAnswererInterface() = default;
    // The dialog is built but not shown; the result is what exec() would have returned.
    virtual int answer(QDialog& dialog) = 0;
};

// Installs the answerer (not owned; null removes it) and returns the previous one.
ModalAnswererInterface* setModalAnswerer(ModalAnswererInterface* answerer);

// The answerer's result, or the dialog's own modal run.
int execModal(QDialog& dialog);

}  // namespace platform
