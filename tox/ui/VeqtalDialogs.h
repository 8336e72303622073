#pragma once
// The small dialogs of the tox-test control: "Algae Volume 1st preliminary test" (231), which
// asks for the volume of algae added before the first algae measurement, and "Summary of
// Veqtal results" (234), which lists the samples of a finished session with their G values,
// verdict icons and comments and copies the tox-test protocol to the clipboard.

#include <QDialog>
#include <QIcon>

#include "tox/control/VeqtalControl.h"

class KVFParameterModel;
class QLineEdit;
class QTreeWidget;

namespace vqctr {
// The icon of the results and summary lists (`Icon`); null for IconNone.
QIcon listIcon(int icon);
}  // namespace vqctr

class CAlgaeVolumeDlg : public QDialog {
public:
    static constexpr int kDialogId = 231;
    explicit CAlgaeVolumeDlg(QWidget* parent = nullptr);

    // 150 until OK took a typed number.
    double getVolume() const { return m_volume; }
    // Modal run: 1 for OK, 2 for Cancel.
    int DoModal();

    void accept() override;

private:
    double m_volume = 150.0;
    QLineEdit* m_edit;
};

class CVeqtalSummary : public QDialog {
public:
    static constexpr int kDialogId = 234;
    CVeqtalSummary(VeqtalControl& control, QWidget* parent);

    int DoModal();
    void OnExportResults();

private:
    void fillList();

    VeqtalControl& m_control;
    QTreeWidget* m_list;
};

// The sheet of the tox-test parameters ("Edit parameters") over the model; true after OK.
bool runVeqtalParameterSheet(KVFParameterModel& model, QWidget* parent);
