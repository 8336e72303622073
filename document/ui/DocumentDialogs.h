#pragma once
// The windows of the document's commands: file choices, the air-pressure question and the
// progress window of an import, the "Select data" dialog (318) and the wait cursor.

#include <QDialog>

#include "document/DocumentShell.h"

class CSelectData;
class QComboBox;
class QLineEdit;
class QDateEdit;
class QRadioButton;

// Dialog 318 over the data-selection model; controls carry their ids as object names.
class CSelectDataDlg : public QDialog {
public:
    CSelectDataDlg(CSelectData& selection, QWidget* parent);
    void accept() override;

private:
    void showSelection();

    CSelectData& m_selection;
    QComboBox* m_type;
    QComboBox* m_unit;
    QComboBox* m_range;
    QDateEdit* m_from;
    QDateEdit* m_to;
    bool m_showing = false;
};

class QtDocumentDialogs : public DocumentDialogsInterface {
public:
    explicit QtDocumentDialogs(QWidget* parent) : m_parent(parent) {}
    std::vector<std::string> chooseFilesToOpen(const std::string& title, const std::string& filter,
                                               const std::string& defaultExtension, bool multiple) override;
    std::string chooseFileToSave(const std::string& title, const std::string& filter,
                                 const std::string& defaultExtension) override;
    std::string chooseFileToWrite(const std::string& title, const std::string& filter,
                                  const std::string& defaultExtension, const std::string& initialName,
                                  bool confirmOverwrite) override;
    bool askAirPressure(CKVFFileImportOptionsModelInterface& options) override;
    std::unique_ptr<ImportProgressWindow> openImportProgress() override;
    bool runSelectData(CSelectData& selection) override;
    void setBusy(bool on) override;
    bool runCommentFields(CCommentConfigModelInterface& model, const std::string& unitType) override;
    bool runCommentEdit(CCommentConfigModelInterface& model, KommentarListe& list) override;
    bool copyToClipboard(const std::string& text) override;
    ExportChoice askExportOptions(int dialogId, const std::string& text, bool preselectMarkedOnly) override;
    bool runParameterSheet(const std::string& caption, const std::string& unitName, bool copyAllowed,
                           std::vector<std::unique_ptr<PropPageParameter_Dlg_1>>& pages, double& date) override;
    bool askDepthFilter(DepthFilterParameters& values) override;
    int runParameterManager(int startPage, CParameterManagerModelInterface* sets, ParameterManagerDeviceInterface* device,
                            CRecalcDataInterface* recalc, CParameterManagerModelInterface* templates) override;

private:
    QWidget* m_parent;
};

// Dialog 247 "Export options" or 248 "Delete options": marked data sets only (1928) or all (1929).
class CExportOptionsDlg : public QDialog {
public:
    CExportOptionsDlg(int dialogId, const std::string& text, bool preselectMarkedOnly, QWidget* parent);
    bool markedOnly() const;

private:
    QRadioButton* m_marked;
};

// Dialog 409 "Depth filter": base level (2336), distance (2335) and tolerance (2337) in metres.
// OK keeps the dialog open while a field does not hold a number.
class DepthFilterDlg : public QDialog {
public:
    DepthFilterDlg(const DepthFilterParameters& values, QWidget* parent);
    void accept() override;
    DepthFilterParameters values() const;

private:
    QLineEdit* m_fields[3];
    QString m_captions[3];
    double m_values[3] = {0.0, 0.0, 0.0};
};
