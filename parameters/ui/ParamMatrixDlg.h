#pragma once
// The parameter matrix window: the optical parameters of the current set as tables by LED,
// algae class and temperature range, one edit per parameter; OK writes the changed cells into
// the parameter manager model, Cancel writes nothing.

#include <QDialog>
#include <map>

#include "parameters/ParamMatrix.h"

class QLineEdit;
class QPushButton;

class CParamMatrix : public QDialog {
public:
    // The model is borrowed and may be null.
    CParamMatrix(QWidget* parent, CParameterManagerModelInterface* model, bool readOnly);

    const ParamMatrixModel& matrix() const { return m_matrix; }
    // The edit of a cell by its control id (null for an id that is no cell).
    QLineEdit* cellEdit(int id) const;
    QPushButton* okButton() const { return m_ok; }
    // IDOK (1) or IDCANCEL (2).
    int DoModal();
    void accept() override;

private:
    ParamMatrixModel m_matrix;
    std::map<int, QLineEdit*> m_edits;
    QPushButton* m_ok;
};
