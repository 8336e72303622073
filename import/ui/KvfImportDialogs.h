#pragma once
// The windows around a kvf import: dialog 188 "Air Pressure" over the import options model,
// and the modeless progress window 132 with its Cancel button. Controls carry their ids as
// object names.

#include <QDialog>
#include <memory>

#include "services/ImportTransferFlag.h"
#include "import/KvfImportOptions.h"

class QLineEdit;
class QRadioButton;
class QPushButton;

class CKVFFileImportOptions : public QDialog, public CKVFFileImportOptionsClientInterface {
public:
    // The model is not owned and must outlive the dialog.
    CKVFFileImportOptions(QWidget* parent, CKVFFileImportOptionsModelInterface* model);
    ~CKVFFileImportOptions() override;

    void updateFromModel() override;
    void accept() override;

private:
    // The edit field's number into the model; false (and the model unchanged) for a text that is
    // no number.
    bool takeAirpressure();

    CKVFFileImportOptionsModelInterface* m_model;
    QRadioButton* m_modes[3];
    QLineEdit* m_airpressure;
};

// The transfer flag is set from construction until Cancel (or Escape) is pressed or the window
// goes. The window deletes itself once closed: hold it in a QPointer and close it when the work
// ends.
class FortschrittsanzeigeImportDlg : public QDialog {
public:
    explicit FortschrittsanzeigeImportDlg(QWidget* parent);
    ~FortschrittsanzeigeImportDlg() override;

    void enableCancel(bool on);
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The window is wide enough for its title.
    void fitTitle();
    ImportTransferFlag m_flag;
    QPushButton* m_cancel;
    QWidget* m_bar = nullptr;
};
