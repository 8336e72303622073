/*
 * Indexes one parameter table by name once, in the constructor, so that a later lookup costs a
 * hash search instead of a scan of the rows. The typed getters turn a name into a row and convert
 * that row's value cell on each call; the index holds row numbers, not values. The table is held
 * by reference and must outlive the reader. The function at the end uses such a reader to fill
 * per-class arrays for a fit.
 */
#include "calc/ParameterSetReader.h"

#include "DBCommon/DataTable.h"
#include "calc/ResultRow.h"

namespace {
const std::string kNameColumn = "Name_CO_ParameterValue";
const std::string kValueColumn = "Value";
}  // namespace

ParameterSetReader::ParameterSetReader(const DataTable& set) : m_set(set) {
    m_valueCol = set.getColIndex(kValueColumn, true);
    const int nameCol = set.getColIndex(kNameColumn, true);
    // Without a name column the index stays empty, so every parameter counts as absent.
    if (nameCol < 0) return;
    const int rows = set.getRowCount();
    m_rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const Variant name = set.cell(r, nameCol);
        if (name.isNull()) continue;
        // A text name is looked up where the table keeps it; another (a number) as its text.
        std::string_view key = name.textView();
        // The index holds views, so the converted text needs an owner. A deque keeps its elements
        // in place when it grows at the end, so earlier keys stay valid.
        if (name.getType() != Variant::String) key = m_otherNames.emplace_back(name.getAsString());
        // emplace leaves an existing key alone: a name in rows 2 and 5 stays at row 2.
        m_rows.emplace(key, r);
    }
}

int ParameterSetReader::row(const std::string& name) const {
    auto it = m_rows.find(std::string_view(name));
    return it == m_rows.end() ? DataTable::notFound : it->second;
}

std::optional<double> ParameterSetReader::getDouble(const std::string& name) const {
    const int r = row(name);
    if (r == DataTable::notFound) return std::nullopt;
    return m_set.getAsDouble(r, m_valueCol);
}

std::optional<unsigned int> ParameterSetReader::getUInt(const std::string& name) const {
    const int r = row(name);
    if (r == DataTable::notFound) return std::nullopt;
    return m_set.getAsUInt(r, m_valueCol);
}

std::optional<int> ParameterSetReader::getInt(const std::string& name) const {
    const int r = row(name);
    if (r == DataTable::notFound) return std::nullopt;
    return m_set.getAsInt(r, m_valueCol);
}

std::optional<bool> ParameterSetReader::getBool(const std::string& name) const {
    const int r = row(name);
    if (r == DataTable::notFound) return std::nullopt;
    return m_set.getValue(r, m_valueCol).getAsBool();
}

double ParameterSetReader::getDouble(const std::string& name, double dflt) const {
    const int r = row(name);
    if (r == DataTable::notFound) return dflt;
    return m_set.getAsDouble(r, m_valueCol, dflt);
}

bool ParameterSetReader::getBool(const std::string& name, bool dflt) const {
    const int r = row(name);
    if (r == DataTable::notFound) return dflt;
    return m_set.getAsBool(r, m_valueCol, dflt);
}

bool readFitClassMarks(const ParameterSetReader& set, int count, unsigned int* useForFit, unsigned int* yellow,
                       std::int32_t* mask) {
    bool fittedYellow = false;
    for (int c = 0; c < count; ++c) {
        // readInto leaves the field untouched when the parameter is absent, so the zero has to be
        // set first.
        useForFit[c] = 0;
        set.readInto(indexedName("useforfit", c), useForFit[c]);
        yellow[c] = 0;
        set.readInto(indexedName("isys", c), yellow[c]);
        // Both marks must meet in one class: useforfit0 = 1 with isys1 = 1 alone gives false.
        if (useForFit[c] != 0 && yellow[c] != 0) fittedYellow = true;
        mask[c] = static_cast<std::int32_t>(useForFit[c]);
    }
    return fittedYellow;
}
