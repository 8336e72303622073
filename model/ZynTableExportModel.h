#pragma once
// The data of one measurement for the table export: a decorator of the document's model that
// answers the pseudo-columns "literal:text" (a fixed text) and "set:parameter" (a value of
// the parameter set the measurement used) and exports the row of the export time.

#include <string>

#include "model/ZynModelDecorator.h"

class CParameterManagerModelInterface;

class CZynTableExportModel : public CZynModelDecorator {
public:
    // Neither the parameter source nor the wrapped model is owned; either may be null.
    CZynTableExportModel(CParameterManagerModelInterface* parameterSource, CZynModelInterface* wrapped,
                         double exportTime);

    double getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                           double dflt) override;
    std::string getDataAsString(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                const std::string& dflt) override;
    DataColumnDesc getDataDesc(const std::string& column, int viewPropertyType, const std::string& unitType) override;
    // The cells of the row whose time is the export time, every column but the last; with
    // colsPerRow above 0 a line end after each colsPerRow cells. Only flag 4 is read.
    std::string getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) override;

private:
    CParameterManagerModelInterface* m_parameterSource;
    double m_exportTime;
};
