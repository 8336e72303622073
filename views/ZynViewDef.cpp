/*
 * Serves a view with everything its description defines: cell texts, column data, axes, colours,
 * info bar and limit. setViewDescription must run first; it fetches the description and fills
 * vectors that share one column index, and refreshColumns later renews them in place. Data
 * questions go through getModel, which prefers the view's own synced copy to the model passed in.
 * Printf formats from the description are checked once per column by cellFormatOf, and
 * formatCellNumber then relies on that result. Without a model or description most questions are
 * answered with a fixed default.
 */
#include "views/ZynViewDef.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynModelSynced.h"
#include "services/NLSHelper.h"
#include "services/TypedNumber.h"
#include "views/ViewDescriptor.h"

namespace {

// Limits a formatted text to 399 characters plus the terminating null.
constexpr std::size_t kBuffer = 400;

// The one conversion of a printf format: its position, length modifier and letter.
struct Conversion {
    // Half-open range from the percent sign to just after the letter: in "T=%.1f" it runs from 2
    // to 6.
    std::size_t begin = 0, end = 0;
    std::string length;
    char letter = 0;
};

// Finds the single conversion of a format; false for none, more than one or a broken one.
bool singleConversion(const std::string& format, Conversion& out) {
    int found = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // A doubled percent sign is literal text, so "%d %%" still has one conversion.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        Conversion c;
        c.begin = i++;
        while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
        }
        std::size_t lengthStart = i;
        while (i < format.size() && std::strchr("hlLqjzt", format[i])) ++i;
        // The text ended inside a conversion, as in "%5.".
        if (i >= format.size()) return false;
        c.length = format.substr(lengthStart, i - lengthStart);
        // Any character is taken as the letter, even the star of "%*d". Callers must compare it
        // with the letters they allow, which is what keeps a format that expects a further
        // argument away from snprintf.
        c.letter = format[i];
        c.end = i + 1;
        out = c;
        ++found;
    }
    // With two conversions `out` holds the last one, so it may be used only when the result is
    // true.
    return found == 1;
}

}  // namespace

// Picks the kind by the first test that fits: text, date, integer, long double, then other
// numbers. The format must agree with the argument type formatCellNumber passes, since a mismatch
// in snprintf is undefined behaviour. A format that does not fit is replaced: "%ld" in an integer
// column becomes "%d", and "%d" in a double column becomes "%g".
CellFormat cellFormatOf(const DataColumnDesc& column) {
    CellFormat f;
    Conversion c;
    const bool valid = singleConversion(column.formatText, c);
    // A text format shows the stored text whatever the column's data type.
    if (column.dataType.empty() || column.dataType == "string" || (valid && c.letter == 's')) {
        f.kind = CellFormat::Kind::Text;
    } else if (column.isDateTime) {
        f.kind = CellFormat::Kind::DateTime;
        // Taken as it is, because date formats such as "%d.%m.%Y" hold several conversions and do
        // not go to snprintf.
        f.format = column.formatText;
    } else if (column.dataType == "integer") {
        f.kind = CellFormat::Kind::Integer;
        f.format = valid && c.length.empty() && std::strchr("diouxXc", c.letter) ? column.formatText : "%d";
    } else if (valid && c.length == "L" && std::strchr("fFeEgGaA", c.letter)) {
        f.kind = CellFormat::Kind::LongDouble;
        f.format = column.formatText;
    } else {
        // The "l" is harmless here: "%lf" and "%f" both take a double.
        const bool ok = valid && (c.length.empty() || c.length == "l") && std::strchr("fFeEgGaA", c.letter);
        f.format = ok ? column.formatText : "%g";
    }
    // The positions belong to the column's own format. When a replacement was chosen they would
    // point at the wrong characters, so CellFormat's defaults stay.
    if (f.format == column.formatText && valid) {
        f.conversionBegin = c.begin;
        f.conversionEnd = c.end;
    }
    return f;
}

namespace {

// Literal text of a printf format: "%%" written as "%".
std::string literalText(std::string_view format) {
    // Needed because the literal parts do not pass through snprintf: "50%%" becomes "50%".
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        out += format[i];
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace

std::string formatCellNumber(const CellFormat& format, double value, char decimalSign) {
    char buffer[kBuffer];
    if (format.kind == CellFormat::Kind::Integer) {
        // Rounds down before the cast, so -2.5 gives -3 where the cast alone would give -2. The
        // whole format is used here, and the decimal sign plays no part.
        std::snprintf(buffer, sizeof buffer, format.format.c_str(), static_cast<int>(std::floor(value)));
        return buffer;
    }
    // The conversion alone, so that only the number takes the decimal sign.
    const std::string_view whole = format.format;
    // Both positions are kept inside the format and in order, so substr cannot throw.
    const std::size_t begin = std::min(format.conversionBegin, whole.size());
    const std::size_t end = std::max(begin, std::min(format.conversionEnd, whole.size()));
    const std::string conversion(whole.substr(begin, end - begin));
    // An "L" conversion reads a long double, so the value must be widened before it is passed.
    if (format.kind == CellFormat::Kind::LongDouble)
        std::snprintf(buffer, sizeof buffer, conversion.c_str(), static_cast<long double>(value));
    else
        std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
    // For "T=%.1f %%" and 2.5 the parts are "T=", the number "2.5" with its decimal sign set, and
    // " %".
    std::string text = literalText(whole.substr(0, begin)) + typednum::withDecimalSign(buffer, decimalSign) +
                       literalText(whole.substr(end));
    // Literal text and number together can exceed the buffer, so the sum is cut to the same 399
    // characters.
    if (text.size() >= kBuffer) text.resize(kBuffer - 1);
    return text;
}

std::string formatNumber(const std::string& format, double value, bool integer) {
    DataColumnDesc column;
    column.formatText = format;
    // The type must not be empty, or cellFormatOf would take the column for text.
    column.dataType = integer ? "integer" : "double";
    CellFormat f = cellFormatOf(column);
    if (f.kind == CellFormat::Kind::Text) {  // "%s" is no number format
        f.kind = integer ? CellFormat::Kind::Integer : CellFormat::Kind::Double;
        f.format = integer ? "%d" : "%g";
    }
    return formatCellNumber(f, value);
}

// With a model the view works on a synced copy of its own, so a channel filter set for this view
// is set on that copy. A null model gives no copy, and getModel then returns null.
CZynViewDef::CZynViewDef(CZynModelInterface* model, CNLSHelperInterface* nls) : m_baseModel(model), m_nls(nls) {
    if (model) m_copy = std::make_unique<CZynModelSynced>(model);
}

// Makes no copy: getModel returns the given model itself, and selectChannel does nothing.
CZynViewDef::CZynViewDef(CZynModelInterface* model, CNLSHelperInterface* nls, Direct)
    : m_baseModel(model), m_nls(nls) {}

CZynViewDef::~CZynViewDef() = default;

CZynModelInterface* CZynViewDef::getModel() {
    return m_copy ? static_cast<CZynModelInterface*>(m_copy.get()) : m_baseModel;
}

void CZynViewDef::setViewDescription(const std::string& viewType, const std::string& name) {
    m_viewType = viewType;
    m_name = name;
    CZynModelInterface* model = getModel();
    // Only a missing description is fetched. One already held is kept, whatever name is passed in.
    if (!m_description) {
        if (ZynViewDescriptor* descriptor = programViewDescriptor()) {
            std::string unitType = model ? model->getUnitTypeOfUnit("") : std::string();
            m_description = descriptor->getViewDescription(unitType, viewType, name);
        }
    }
    // These vectors are filled side by side and read with the same column index. They have to be
    // cleared and extended together.
    m_keys.clear();
    m_columns.clear();
    m_formats.clear();
    m_colours.clear();
    m_drawConnected.clear();
    selectChannel();
    // Without a unit type in the model, or without a description, the vectors stay empty and the
    // view has no columns.
    if (model && !model->getUnitType().empty() && m_description) {
        const std::string unitType = m_description->getUnitType();
        for (const ColumnProperty& c : m_description->getColumns()) {
            m_keys.push_back(c.name);
            m_columns.push_back(model->getDataDesc(c.name, 7, unitType));
            m_formats.push_back(cellFormatOf(m_columns.back()));
            m_colours.push_back(c.rgb);
            m_drawConnected.push_back(c.drawConnected);
        }
    }
    refreshInfoBarAndLimit();
}

void CZynViewDef::selectChannel() {
    if (!m_copy || !m_description) return;
    const std::string filter = m_description->getDataFilter().getName();
    int channel = 0;
    // The text counts from 0 and the model's filter from 1: "channel0" gives 1 and "channel7"
    // gives 8. Any other name, such as "channel8" or an empty one, gives 0.
    if (filter.size() == 8 && filter.compare(0, 7, "channel") == 0 && filter[7] >= '0' && filter[7] <= '7') {
        channel = filter[7] - '0' + 1;
    }
    m_copy->setChannelFilter(channel);
}

// Renews the entries in place after a change of the description. The vectors keep their length, so
// columns added to the description since then appear only after setViewDescription.
void CZynViewDef::refreshColumns() {
    CZynModelInterface* model = getModel();
    if (!model || !m_description) return;
    const std::string unitType = m_description->getUnitType();
    const std::vector<ColumnProperty>& columns = m_description->getColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i < m_keys.size()) m_keys[i] = columns[i].name;
        if (i < m_columns.size()) {
            // The sort mark belongs to the view and not to the model's description of the column,
            // so it is carried over the new record. The format is derived again in the same step,
            // because cellText uses both together.
            const int sortMark = m_columns[i].sortMark;
            m_columns[i] = model->getDataDesc(columns[i].name, 7, unitType);
            m_columns[i].sortMark = sortMark;
            m_formats[i] = cellFormatOf(m_columns[i]);
        }
        if (i < m_colours.size()) m_colours[i] = columns[i].rgb;
        if (i < m_drawConnected.size()) m_drawConnected[i] = columns[i].drawConnected;
    }
    refreshInfoBarAndLimit();
}

void CZynViewDef::refreshInfoBarAndLimit() {
    // Cleared first, so that keys of an earlier description do not survive when the model or the
    // description is missing.
    m_infoBarKey.clear();
    m_infoBarList.clear();
    m_limitKey.clear();
    CZynModelInterface* model = getModel();
    if (!model || !m_description) return;
    m_infoBarKey = m_description->getInfoBar().getName();
    if (!m_infoBarKey.empty()) {
        // The key alone does not locate a value. The model also wants the name of the data object
        // that holds it, and getInfoBarColour passes both.
        m_infoBarList = model->getDataDesc(m_infoBarKey, 2, m_description->getUnitType()).daObName;
    }
    m_limitKey = m_description->getLimit().getName();
}

ExportUnit CZynViewDef::getExportUnit() { return m_description ? m_description->getExportUnit() : ExportUnit(); }

void CZynViewDef::setExportUnit(const ExportUnit& unit) {
    if (m_description) m_description->setExportUnit(unit);
}

bool CZynViewDef::saveViewDescription() {
    // Saving without a description is a caller's error and throws; a missing descriptor only gives
    // false.
    if (!m_description) YXO_THROW("CZynViewDef::saveViewDescription", "lokale ViewDescription nicht initialisiert.");
    ZynViewDescriptor* descriptor = programViewDescriptor();
    return descriptor && descriptor->saveView(*m_description, false);
}

// --- rows and columns ---------------------------------------------------------------------

int CZynViewDef::getRowCount() {
    CZynModelInterface* model = getModel();
    return model ? model->getNumMeasurements() : 0;
}

int CZynViewDef::getDateTimeColumn() {
    // The first date column wins; -1 when there is none.
    for (int c = 0; c < getColumnCount(); ++c) {
        if (isColumnDateTime(c)) return c;
    }
    return -1;
}

int CZynViewDef::getChannelColumn() {
    if (!getModel()) {
        ZYN_LOG(LoggerInterface::WARN, "CZynViewDef::getChannelColumn", "Model nicht initialisiert !!");
        return -1;
    }
    for (std::size_t c = 0; c < m_keys.size(); ++c) {
        // Compares the key from the description, not the name shown in the heading.
        if (m_keys[c] == "channel") return static_cast<int>(c);
    }
    return -1;
}

void CZynViewDef::setSelectedRows(const std::vector<int>& rows) {
    CZynModelInterface* model = getModel();
    if (!model) return;
    const int n = model->getNumMeasurements();
    std::vector<unsigned> kept;
    for (int r : rows) {
        // Checked before the cast, which would turn -1 into a huge row number.
        if (r >= 0 && r < n) kept.push_back(static_cast<unsigned>(r));
    }
    model->setSelection(kept, true);
}

bool CZynViewDef::isRowMarked(int row) {
    CZynModelInterface* model = getModel();
    // Only negative rows are stopped here; a row past the end is left to the model to judge.
    return model && row >= 0 && model->isSelected(static_cast<unsigned>(row), true);
}

std::vector<int> CZynViewDef::markedRows() {
    std::vector<int> rows;
    CZynModelInterface* model = getModel();
    if (!model) return rows;
    const int n = model->getNumMeasurements();
    for (unsigned r : model->getSelectedRows(true)) {
        // The selection may name rows past the present number of measurements, and those are left
        // out.
        if (r < static_cast<unsigned>(n)) rows.push_back(static_cast<int>(r));
    }
    return rows;
}

std::string CZynViewDef::getColumnName(int column) {
    return validColumn(column) ? m_columns[static_cast<std::size_t>(column)].shortName : std::string();
}

std::string CZynViewDef::getColumnUnit(int column) {
    return validColumn(column) ? m_columns[static_cast<std::size_t>(column)].unitText : std::string();
}

bool CZynViewDef::isColumnDateTime(int column) {
    if (!getModel()) {
        ZYN_LOG(LoggerInterface::WARN, "CZynViewDef::isColumnDateTime", "Model nicht initialisisert !!");
        return false;
    }
    return validColumn(column) && m_columns[static_cast<std::size_t>(column)].isDateTime;
}

std::string CZynViewDef::dateText(double value, const std::string& format) {
    // A language helper has precedence; the code below is the fallback and works in UTC.
    if (m_nls) return m_nls->formatDate(value, format);
    // Day 25569 is second 0 of the Unix time, 1970-01-01. The upper end lies 24837 days later, at
    // 2145916800 seconds, which still fits a signed 32-bit time. Values outside are drawn to the
    // nearer end.
    value = std::min(std::max(value, 25569.0), 50406.0);
    // A fraction of a day is rarely exact in binary, so half a second is added to make the cast
    // round instead of cutting: 25569.5 gives 43200, which is 12:00.
    std::time_t seconds = static_cast<std::time_t>((value - 25569.0) * 86400.0 + 0.5);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[kBuffer];
    // strftime returns 0 when the text does not fit, and the result is then empty.
    std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &parts);
    return std::string(buffer, n);
}

std::string CZynViewDef::getFormattedValue(int row, int column, bool sorted) {
    // Always writes a point, whatever the decimal sign in use; getShownValue differs from it only
    // in that sign.
    return cellText(row, column, sorted, '.');
}

std::string CZynViewDef::getShownValue(int row, int column, bool sorted) {
    return cellText(row, column, sorted, typednum::decimalSign());
}

std::string CZynViewDef::cellText(int row, int column, bool sorted, char decimalSign) {
    CZynModelInterface* model = getModel();
    // An invalid column or a row outside the measurements gives an empty text, which differs from
    // the "--" of a missing number.
    if (!validColumn(column) || !model || row < 0 || row >= model->getNumMeasurements()) return {};
    const DataColumnDesc& c = m_columns[static_cast<std::size_t>(column)];
    const CellFormat& f = m_formats[static_cast<std::size_t>(column)];
    const std::string& key = m_keys[static_cast<std::size_t>(column)];
    const auto r = static_cast<unsigned>(row);
    if (f.kind == CellFormat::Kind::Text) return model->getDataAsString(r, c.daObName, key, sorted, "");
    // NAN as the default marks a missing value. It has to be sorted out before dateText or the
    // integer cast, neither of which can handle it.
    const double v = model->getDataAsDouble(r, c.daObName, key, sorted, NAN);
    if (std::isnan(v)) return "--";
    if (f.kind == CellFormat::Kind::DateTime) return dateText(v, f.format);
    return formatCellNumber(f, v, decimalSign);
}

void CZynViewDef::sortByColumn(int column) {
    if (!validColumn(column)) return;
    DataColumnDesc& c = m_columns[static_cast<std::size_t>(column)];
    const bool numeric = !c.dataType.empty() && c.dataType != "string";
    // Read before the marks are cleared, because the loop also clears this column's own. Repeated
    // calls alternate: the first sorts ascending with mark 1, the second descending with mark 2,
    // the third ascending again.
    const bool descending = c.sortMark == 1;
    for (DataColumnDesc& other : m_columns) other.sortMark = 0;
    c.sortMark = descending ? 2 : 1;
    if (CZynModelInterface* model = getModel()) {
        model->setSort(c.daObName, m_keys[static_cast<std::size_t>(column)], descending, numeric);
    }
}

double CZynViewDef::getDoubleValue(int row, int column, bool sorted, double dflt) {
    CZynModelInterface* model = getModel();
    // Without a model the answer is 0.0 and not the caller's default; the default is for an
    // invalid column, a negative row or a text column.
    if (!validColumn(column) || !model || row < 0) return model ? dflt : 0.0;
    const DataColumnDesc& c = m_columns[static_cast<std::size_t>(column)];
    if (c.dataType.empty() || c.dataType == "string") return dflt;
    return model->getDataAsDouble(static_cast<unsigned>(row), c.daObName, m_keys[static_cast<std::size_t>(column)],
                                  sorted, dflt);
}

std::string CZynViewDef::getColumnFormat(int column) {
    if (!validColumn(column)) return {};
    const DataColumnDesc& c = m_columns[static_cast<std::size_t>(column)];
    // Text columns report no format, even when the description of the column holds one.
    return !c.formatText.empty() && c.dataType != "string" ? c.formatText : std::string();
}

// The model's value A is used as the lower end of a column and value B as the upper one. Both are
// 0.0 without a model or for an invalid column.
double CZynViewDef::getColumnMinimum(int column) {
    CZynModelInterface* model = getModel();
    if (!validColumn(column) || !model) return 0.0;
    return model->getColumnValueA(m_columns[static_cast<std::size_t>(column)].daObName,
                                  m_keys[static_cast<std::size_t>(column)]);
}

double CZynViewDef::getColumnMaximum(int column) {
    CZynModelInterface* model = getModel();
    if (!validColumn(column) || !model) return 0.0;
    return model->getColumnValueB(m_columns[static_cast<std::size_t>(column)].daObName,
                                  m_keys[static_cast<std::size_t>(column)]);
}

std::string CZynViewDef::getFirstDateText() {
    CZynModelInterface* model = getModel();
    // The start of the selected time range, which need not be the time of the first measurement.
    return model ? dateText(model->getSelectFrom(), "%c") : std::string();
}

std::string CZynViewDef::getLastDateText() {
    CZynModelInterface* model = getModel();
    return model ? dateText(model->getSelectTo(), "%c") : std::string();
}

// --- axes ---------------------------------------------------------------------------------

AxisProperty* CZynViewDef::axisRecord(std::vector<AxisProperty>& axes, AchsenTyp axis) {
    // The result points into the vector passed in, so it is valid only while that vector lives
    // unchanged.
    for (AxisProperty& a : axes) {
        if (a.type == axis) return &a;
    }
    return nullptr;
}

template <typename Get>
auto CZynViewDef::axisValue(AchsenTyp axis, Get get, decltype(get(std::declval<const AxisProperty&>())) dflt) {
    if (!m_description) return dflt;
    // Works on a local copy of the axes, so `get` must return a value and not a reference into the
    // record.
    std::vector<AxisProperty> axes = m_description->getScale().getAxes();
    const AxisProperty* a = axisRecord(axes, axis);
    return a ? get(*a) : dflt;
}

template <typename Set>
void CZynViewDef::changeAxis(AchsenTyp axis, Set set) {
    if (!m_description) return;
    // Reads a copy, changes one record and writes the whole list back; without setAxes the change
    // would be lost. An axis without a record is not added, so the setters then have no effect.
    std::vector<AxisProperty> axes = m_description->getScale().getAxes();
    AxisProperty* a = axisRecord(axes, axis);
    if (!a) return;
    set(*a);
    m_description->getScale().setAxes(axes);
}

// An axis counts as a time axis as soon as one of its columns is a date column.
bool CZynViewDef::isDateTimeAxis(AchsenTyp axis) {
    for (int c = 0; c < getColumnCount(); ++c) {
        if (isColumnDateTime(c) && getColumnAxis(c) == axis) return true;
    }
    return false;
}

bool CZynViewDef::hasColumnsOnAxis(AchsenTyp axis) {
    for (int c = 0; c < getColumnCount(); ++c) {
        if (getColumnAxis(c) == axis) return true;
    }
    return false;
}

void CZynViewDef::setAxisRange(AchsenTyp axis, double min, double max) {
    changeAxis(axis, [&](AxisProperty& a) {
        a.min = min;
        a.max = max;
    });
}

double CZynViewDef::getAxisMinimum(AchsenTyp axis) {
    // On a time axis the selected time range of the model counts, and the minimum stored by
    // setAxisRange is not returned.
    if (CZynModelInterface* model = getModel(); model && isDateTimeAxis(axis)) return model->getSelectFrom();
    return axisValue(axis, [](const AxisProperty& a) { return a.min; }, 0.0);
}

double CZynViewDef::getAxisMaximum(AchsenTyp axis) {
    if (CZynModelInterface* model = getModel(); model && isDateTimeAxis(axis)) return model->getSelectTo();
    return axisValue(axis, [](const AxisProperty& a) { return a.max; }, 100.0);
}

void CZynViewDef::setAxisLowerAutoLimit(AchsenTyp axis, double limit) {
    changeAxis(axis, [&](AxisProperty& a) { a.lowerAutoLimit = limit; });
}

double CZynViewDef::getAxisLowerAutoLimit(AchsenTyp axis) {
    return axisValue(axis, [](const AxisProperty& a) { return a.lowerAutoLimit; }, 0.0);
}

void CZynViewDef::setAxisUpperAutoLimit(AchsenTyp axis, double limit) {
    changeAxis(axis, [&](AxisProperty& a) { a.upperAutoLimit = limit; });
}

double CZynViewDef::getAxisUpperAutoLimit(AchsenTyp axis) {
    return axisValue(axis, [](const AxisProperty& a) { return a.upperAutoLimit; }, 100.0);
}

void CZynViewDef::setAxisLowerAutoMask(AchsenTyp axis, int mask) {
    changeAxis(axis, [&](AxisProperty& a) { a.lowerAutoMask = mask; });
}

int CZynViewDef::getAxisLowerAutoMask(AchsenTyp axis) {
    return axisValue(axis, [](const AxisProperty& a) { return a.lowerAutoMask; }, 0);
}

void CZynViewDef::setAxisUpperAutoMask(AchsenTyp axis, int mask) {
    changeAxis(axis, [&](AxisProperty& a) { a.upperAutoMask = mask; });
}

int CZynViewDef::getAxisUpperAutoMask(AchsenTyp axis) {
    return axisValue(axis, [](const AxisProperty& a) { return a.upperAutoMask; }, 0);
}

void CZynViewDef::setAxisAutoscale(AchsenTyp axis, bool on) {
    changeAxis(axis, [&](AxisProperty& a) { a.autoscale = on; });
}

void CZynViewDef::setTimeAxisAutoscale(bool on) {
    // The time axis is found through the first date column; without one nothing changes.
    int c = getDateTimeColumn();
    if (c >= 0) setAxisAutoscale(getColumnAxis(c), on);
}

bool CZynViewDef::getAxisAutoscale(AchsenTyp axis) {
    return axisValue(axis, [](const AxisProperty& a) { return a.autoscale; }, false);
}

bool CZynViewDef::getAxisInvDir(AchsenTyp axis) {
    return axisValue(axis, [](const AxisProperty& a) { return a.invdir; }, false);
}

void CZynViewDef::setAxisInvDir(AchsenTyp axis, bool on) {
    changeAxis(axis, [&](AxisProperty& a) { a.invdir = on; });
}

bool CZynViewDef::getAxisInvPos(AchsenTyp axis) {
    return axisValue(axis, [](const AxisProperty& a) { return a.invpos; }, false);
}

void CZynViewDef::setAxisInvPos(AchsenTyp axis, bool on) {
    changeAxis(axis, [&](AxisProperty& a) { a.invpos = on; });
}

namespace {

// Bit 1 raises a value below the limit to it, bit 2 lowers a value above it.
double clampToLimit(double value, int mask, double limit) {
    // With the limit 10, mask 1 turns 5 into 10 and leaves 15, and mask 2 turns 15 into 10 and
    // leaves 5. Mask 3 pins both to 10, and mask 0 changes nothing.
    if ((mask & 1) && limit > value) value = limit;
    if ((mask & 2) && limit < value) value = limit;
    return value;
}

}  // namespace

// Widens the given range to the columns of the axis and does not shrink it to them. From 0 to 50
// with data from -5 to 80, a lower mask 1 with limit -2 and an upper mask 2 with limit 60, it
// becomes -2 to 60.
bool CZynViewDef::getAutoscaleRange(AchsenTyp axis, double& min, double& max) {
    if (!m_description) return false;
    const int lm = getAxisLowerAutoMask(axis), um = getAxisUpperAutoMask(axis);
    const double ll = getAxisLowerAutoLimit(axis), ul = getAxisUpperAutoLimit(axis);
    // The caller's range is limited too, but that alone does not count as a change: the result is
    // true only when a column moved an end.
    min = clampToLimit(min, lm, ll);
    max = clampToLimit(max, um, ul);
    bool changed = false;
    if (axis != Axis::XAxis && axis != Axis::PrimYAxis && axis != Axis::SecYAxis) return false;
    for (int c = 0; c < getColumnCount(); ++c) {
        if (getColumnAxis(c) != axis) continue;
        // The column's value is limited before the comparison, so a single extreme value cannot
        // push the range past the limit.
        const double e = clampToLimit(getColumnMinimum(c), lm, ll);
        if (min > e) {
            min = e;
            changed = true;
        }
        const double g = clampToLimit(getColumnMaximum(c), um, ul);
        if (max < g) {
            max = g;
            changed = true;
        }
    }
    return changed;
}

void CZynViewDef::getColumnRange(AchsenTyp axis, double& min, double& max) {
    for (int c = 0; c < getColumnCount(); ++c) {
        if (getColumnAxis(c) != axis) continue;
        // The first column on the axis gives the starting range, and getAutoscaleRange widens it
        // by the others: columns of 3 to 9 and 1 to 7 give 1 to 9 without limits. Starting from a
        // fixed range instead would keep that range in the result.
        min = getColumnMinimum(c);
        max = getColumnMaximum(c);
        (void)getAutoscaleRange(axis, min, max);
        return;
    }
    // No column lies on this axis; these are the same ends that the axis getters use as defaults.
    min = 0.0;
    max = 100.0;
}

// --- look ---------------------------------------------------------------------------------

std::string CZynViewDef::getTitle() { return m_description ? m_description->getScale().getTitle() : "no title"; }

int CZynViewDef::getColumnRgb(int column) {
    return column >= 0 && column < static_cast<int>(m_colours.size()) ? m_colours[static_cast<std::size_t>(column)] : 0;
}

int CZynViewDef::getScalePixel() { return m_description ? m_description->getScale().getPixel() : 2; }

int CZynViewDef::getBgColor() {
    if (!m_description) return 0;
    // Decided by the type stored in the description, not by the one passed to setViewDescription.
    return m_description->getViewType() == "list" ? m_description->getListProperty().getBgColor()
                                                  : m_description->getScale().getBgColor();
}

bool CZynViewDef::getDrawConnected(int column) {
    return column >= 0 && column < static_cast<int>(m_drawConnected.size()) &&
           m_drawConnected[static_cast<std::size_t>(column)];
}

int CZynViewDef::getColumnAxis(int column) {
    // Reads the description directly and not the vectors, so it follows a changed axis at once.
    // Anything but the three known axes is reported as -1.
    if (!m_description || column < 0 || column >= static_cast<int>(m_description->getColumns().size())) return -1;
    AchsenTyp axis = m_description->getColumns()[static_cast<std::size_t>(column)].axis;
    return axis == Axis::XAxis || axis == Axis::PrimYAxis || axis == Axis::SecYAxis ? axis : -1;
}

namespace {

template <typename Match>
int firstColumn(ViewDescription* d, Match match) {
    if (!d) return 0;
    const std::vector<ColumnProperty>& columns = d->getColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (match(columns[i].axis)) return static_cast<int>(i);
    }
    // 0 also stands for "nothing found", so callers cannot tell it from a match in the first
    // column.
    return 0;
}

}  // namespace

int CZynViewDef::getIndependentColumn() {
    if (!m_description) return 0;
    AchsenTyp independent = m_description->getIndependetAxis();
    return firstColumn(m_description.get(), [&](AchsenTyp a) { return a == independent; });
}

int CZynViewDef::getFirstDependentColumn() {
    if (!m_description) return 0;
    std::vector<AchsenTyp> dependent = m_description->getDependentAxes();
    // Tested before the lambda calls front(), which is undefined on an empty vector.
    if (dependent.empty()) return 0;
    return firstColumn(m_description.get(), [&](AchsenTyp a) { return a == dependent.front(); });
}

int CZynViewDef::getSecondDependentColumn() {
    if (!m_description) return 0;
    AchsenTyp independent = m_description->getIndependetAxis();
    std::vector<AchsenTyp> dependent = m_description->getDependentAxes();
    AchsenTyp first = dependent.empty() ? Axis::Undef : dependent.front();
    // Takes the first column that is neither on the independent nor on the first dependent axis.
    // With columns on X, primary Y and secondary Y and X independent, that is column 2; without a
    // third axis it is 0.
    return firstColumn(m_description.get(), [&](AchsenTyp a) { return a != independent && a != first; });
}

// --- info bar and limit -------------------------------------------------------------------

bool CZynViewDef::hasInfoBar() { return m_description && !m_description->getInfoBar().getName().empty(); }

int CZynViewDef::getInfoBarPixel() { return m_description ? m_description->getInfoBar().getPixel() : 0; }

int CZynViewDef::getInfoBarColour(int row, bool sorted) {
    CZynModelInterface* model = getModel();
    // -1 means no colour: no info bar, a negative row, a missing value or one without an entry.
    if (!model || m_infoBarKey.empty() || m_infoBarList.empty() || row < 0 || !m_description) return -1;
    const double v = model->getDataAsDouble(static_cast<unsigned>(row), m_infoBarList, m_infoBarKey, sorted, NAN);
    if (std::isnan(v)) return -1;
    for (const InfoBarEntry& e : m_description->getInfoBar().getMapping()) {
        // Compares for exact equality, so the mapping suits codes such as 1 or 2 and not measured
        // values. With duplicates the first entry wins.
        if (e.value == v) return static_cast<int>(e.colour);
    }
    return -1;
}

std::vector<int> CZynViewDef::getInfoBarColours() {
    std::vector<int> out;
    if (!m_description) return out;
    // Keeps the order of the mapping, and a colour used by two entries appears twice.
    for (const InfoBarEntry& e : m_description->getInfoBar().getMapping()) out.push_back(static_cast<int>(e.colour));
    return out;
}

// Asks the description, while getLimitValue and getLimitText use the key stored by
// refreshInfoBarAndLimit. After a change of the limit, refreshColumns has to run before they
// follow.
bool CZynViewDef::hasLimit() { return m_description && !m_description->getLimit().getName().empty(); }

int CZynViewDef::getLimitRgb() { return m_description ? m_description->getLimit().getRgb() : 0; }

double CZynViewDef::getLimitValue(int row, double dflt) {
    CZynModelInterface* model = getModel();
    if (!model || m_limitKey.empty() || row < 0) return dflt;
    // The limit is asked for per row, since it comes from the parameters used for that
    // measurement.
    return model->getUsedParameterValue(static_cast<unsigned>(row), m_limitKey, false, dflt);
}

std::string CZynViewDef::getLimitText() {
    CZynModelInterface* model = getModel();
    return model && !m_limitKey.empty() ? model->getUsedParameterExternName(m_limitKey) : std::string();
}
