/*
 * Answers cell queries for a table export and writes one measurement row as text. A column name
 * with a colon is a pseudo-column and is served from its own text or from the parameter source;
 * other names go to the wrapped model. The number, text and description queries share the same
 * split, so they agree on which columns are pseudo-columns. Both pointers may be null, and each
 * query then has a fixed fallback.
 */
#include "model/ZynTableExportModel.h"

#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "model/ParameterManagerModelInterface.h"
#include "model/ViewDefInterface.h"
#include "services/TypedNumber.h"

namespace {

// A column "prefix:name"; false for an ordinary column.
bool splitPseudoColumn(const std::string& column, std::string& prefix, std::string& name) {
    // Splits at the first colon, so "literal:a:b" gives the prefix "literal" and the name "a:b".
    const std::size_t colon = column.find(':');
    if (colon == std::string::npos) return false;
    prefix = column.substr(0, colon);
    name = column.substr(colon + 1);
    return true;
}

}  // namespace

CZynTableExportModel::CZynTableExportModel(CParameterManagerModelInterface* parameterSource,
                                           CZynModelInterface* wrapped, double exportTime)
    : CZynModelDecorator(wrapped), m_parameterSource(parameterSource), m_exportTime(exportTime) {}

// dflt reaches only the wrapped model. A missing model, a missing source and a text that is no
// number all give 1.0.
double CZynTableExportModel::getDataAsDouble(unsigned row, const std::string& list, const std::string& column,
                                             bool sorted, double dflt) {
    std::string prefix, name;
    if (!splitPseudoColumn(column, prefix, name)) {
        return m_wrapped ? m_wrapped->getDataAsDouble(row, list, column, sorted, dflt) : 1.0;
    }
    if (!m_parameterSource) return 1.0;
    // The parameter manager's display text: the stored C form, or the number with the decimal sign
    // of the program's language ("12,5" in German), whatever the system's locale.
    const std::string text = m_parameterSource->getParameterValue(name);
    if (const Variant stored(text); stored.isNumeric()) return stored.getAsDouble();
    // Tried second, so a text in the stored C form is never read by the rules of the program's
    // language.
    return typednum::userInputWithExponent(text).value_or(1.0);
}

std::string CZynTableExportModel::getDataAsString(unsigned row, const std::string& list, const std::string& column,
                                                  bool sorted, const std::string& dflt) {
    std::string prefix, name;
    if (!splitPseudoColumn(column, prefix, name)) {
        return m_wrapped ? m_wrapped->getDataAsString(row, list, column, sorted, dflt) : std::string();
    }
    // Answered before the source is touched, so fixed texts work without a parameter source.
    if (prefix == "literal") return name;
    return m_parameterSource ? m_parameterSource->getParameterValue(name) : std::string();
}

DataColumnDesc CZynTableExportModel::getDataDesc(const std::string& column, int viewPropertyType,
                                                 const std::string& unitType) {
    std::string prefix, name;
    const bool pseudo = splitPseudoColumn(column, prefix, name);
    if (!pseudo && m_wrapped) return m_wrapped->getDataDesc(column, viewPropertyType, unitType);
    DataColumnDesc desc;
    if (!pseudo) return desc;
    // A literal is text without asking the source. With no source a parameter counts as a number,
    // which fits the 1.0 that getDataAsDouble then returns.
    if (prefix == "literal" ||
        (m_parameterSource && m_parameterSource->getParameterDescription(name, 4) == "str")) {
        desc.dataType = "string";
        desc.formatText = "%s";
    } else {
        desc.formatText = "%g";
    }
    return desc;
}

std::string CZynTableExportModel::getAsciiExport(CViewDefInterface* view, bool, int flags) {
    if (!view || !(flags & 4)) return std::string();
    const int exported = view->getColumnCount() - 1;
    const ExportUnit unit = view->getExportUnit();
    const int colsPerRow = unit.getColsPerRow();
    // The cell loop takes a remainder by this value, and a remainder by zero is undefined.
    if (colsPerRow == 0) {
        ZYN_LOG(LoggerInterface::WARN, "CZynTableExportModel::getAsciiExport",
                "Ungültige Spaltenanzahl pro Zeile (colsperrow 0): kein Export");
        return std::string();
    }
    const int rows = view->getRowCount();
    const int timeColumn = view->getDateTimeColumn();
    // Without a time column row 0 is exported. Otherwise the times are compared exactly, so
    // m_exportTime must be the very double the view returns, not a rounded one.
    int row = 0;
    if (timeColumn >= 0) {
        while (row < rows && view->getDoubleValue(row, timeColumn) != m_exportTime) ++row;
    }
    // Covers both an empty view and a time that no row has.
    if (row >= rows) return std::string();
    std::string out;
    for (int a = 0; a < exported; ++a) {
        // The separator goes before a cell, so the text ends without one. With 3 cells per row and
        // 7 cells, line ends come before cells 3 and 6.
        if (a > 0) out += a % colsPerRow == 0 ? unit.getEol() : unit.getSeparator();
        out += view->getFormattedValue(row, a, false);
    }
    return out;
}
