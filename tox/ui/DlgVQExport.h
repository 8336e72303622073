#pragma once
// Dialog 229 "Veqtal Data Export": the measurement to export, chosen in combo box 1892.
// The logic is DlgVQExportModel's; the dialog shows it and passes the choice on.

#include <QDialog>

#include "tox/DlgVQExportModel.h"

class QComboBox;
class VeqtalExportModel;

class DlgVQExport : public QDialog {
public:
    DlgVQExport(VeqtalExportModel* model, QWidget* parent);
    // The modal run: IdOk with the chosen measurement loaded into the model, else IdCancel.
    int DoModal();
    DlgVQExportModel& model() { return m_logic; }

private:
    DlgVQExportModel m_logic;
    QComboBox* m_combo;
};
