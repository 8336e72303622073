/*
 * Holds the settings of one view, answers questions about its axes and columns, and turns axis
 * codes, axis roles and line ends into the texts used in files and back. Columns and axis records
 * are separate lists joined by the axis code alone: the independent axis is found by its role in
 * the scale, its columns by their code in m_columns, and the dependent axes follow from it. The
 * text conversions throw on a value they do not know.
 */
#include "views/ViewDescription.h"

#include <algorithm>
#include <cstdio>

#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"

// --- ExportUnit --------------------------------------------------------------------------

std::string getEoLID(const ExportUnit& unit) {
    const char* fn = "ExportUnit::getEoLID";
    const std::string eol = unit.getEol();
    if (eol.size() == 2) {
        if (eol != "\r\n") YXO_THROW(fn, "unbekannter EoLtyp 1");
        return "Windows";
    }
    // The length is tested before the content, so an empty line end or one of three characters is
    // refused here and only a single character gets to the last check.
    if (eol.size() != 1) YXO_THROW(fn, "unbekannter EoLtyp 3");
    if (eol != "\n") YXO_THROW(fn, "unbekannter EoLtyp 2");
    return "Unix";
}

void setEoLasID(ExportUnit& unit, const std::string& id) {
    if (id == "Windows") {
        unit.setEol("\r\n");
    } else if (id == "Unix") {
        unit.setEol("\n");
    } else {
        YXO_THROW("ExportUnit::setEoLasID", "unbekannter EoLtyp");
    }
}

// --- ScaleProperty -----------------------------------------------------------------------

AxisProperty ScaleProperty::getAxis(AchsenTyp type) const {
    for (const AxisProperty& a : m_axes) {
        if (a.type == type) return a;
    }
    // Type -1 in the result tells the caller that no record was found; ensureAxis relies on it.
    return AxisProperty{};
}

// Keeps one record per type as long as records come through here; setAxes takes a list as it is. A
// replaced record keeps its place in the order.
void ScaleProperty::setAxis(const AxisProperty& axis) {
    for (AxisProperty& a : m_axes) {
        if (a.type == axis.type) {
            a = axis;
            return;
        }
    }
    m_axes.push_back(axis);
}

bool ScaleProperty::hasAxis(AchsenTyp type) const {
    return std::any_of(m_axes.begin(), m_axes.end(), [type](const AxisProperty& a) { return a.type == type; });
}

// --- ViewDescription ---------------------------------------------------------------------

void ViewDescription::setInfoBar(const InfoBarProperty& infoBar) {
    // The source may be of a derived class; only these three values are taken over.
    m_infoBar.setName(infoBar.getName());
    m_infoBar.setMapping(infoBar.getMapping());
    m_infoBar.setPixel(infoBar.getPixel());
}

void ViewDescription::setLimit(const LimitProperty& limit) {
    m_limit.setName(limit.getName());
    m_limit.setRgb(limit.getRgb());
}

void ViewDescription::removeColumnsOfAxis(AchsenTyp axis) {
    m_columns.erase(std::remove_if(m_columns.begin(), m_columns.end(),
                                   [axis](const ColumnProperty& c) { return c.axis == axis; }),
                    m_columns.end());
}

// Returns copies. -1 selects just the columns without an axis, not all of them as in
// getColumnRefsOfAxis.
std::vector<ColumnProperty> ViewDescription::getColumnsOfAxis(AchsenTyp axis) const {
    std::vector<ColumnProperty> out;
    for (const ColumnProperty& c : m_columns) {
        if (c.axis == axis) out.push_back(c);
    }
    return out;
}

// The pointers must not be kept once columns are added, replaced or removed, since m_columns may
// then move or drop its elements.
std::vector<ColumnProperty*> ViewDescription::getColumnRefsOfAxis(AchsenTyp axis) {
    std::vector<ColumnProperty*> out;
    for (ColumnProperty& c : m_columns) {
        if (axis == Axis::Undef || c.axis == axis) out.push_back(&c);
    }
    return out;
}

AchsenTyp ViewDescription::getIndependetAxis() {
    const char* fn = "ViewDescription::getIndependetAxis";
    int count = 0;
    AchsenTyp type = Axis::Undef;
    for (const AxisProperty& a : m_scale.getAxes()) {
        if (a.subtype == AxisRole::Indep) {
            ++count;
            type = a.type;
        }
    }
    // Warns when there is no independent axis as well as when there are several.
    if (count != 1) ZYN_LOG(LoggerInterface::WARN, fn, "anzahl der unabhängigen Achsen ist grösser als '1'");
    // Without an independent axis type is still -1, so this counts the columns that have no axis,
    // and two of them are enough to throw.
    auto onAxis = std::count_if(m_columns.begin(), m_columns.end(),
                                [type](const ColumnProperty& c) { return c.axis == type; });
    if (onAxis >= 2) YXO_THROW(fn, "anzahl der unabhängigen Spalten ist grösser als '1'");
    return type;
}

// Goes through getIndependetAxis, so its warning and its exception apply here too. With X
// independent the primary Y axis is listed even if the scale has no record of it, the secondary
// one only if it has.
std::vector<AchsenTyp> ViewDescription::getDependentAxes() {
    AchsenTyp independent = getIndependetAxis();
    if (independent == Axis::PrimYAxis) return {Axis::XAxis};
    if (independent == Axis::XAxis) {
        std::vector<AchsenTyp> out{Axis::PrimYAxis};
        if (m_scale.hasAxis(Axis::SecYAxis)) out.push_back(Axis::SecYAxis);
        return out;
    }
    // No independent axis, or the secondary Y axis in that role, gives no dependent axes.
    return {};
}

// A missing axis gets a default record with just its type set: autoscale on, limits 0 and role -1.
// An existing record stays untouched.
void ViewDescription::ensureAxis(AchsenTyp axis) {
    AxisProperty a = m_scale.getAxis(axis);
    if (a.type != Axis::Undef) return;
    a.type = axis;
    m_scale.setAxis(a);
}

namespace {

struct CodeText {
    std::int32_t code;
    const char* text;
};
// Searched in both directions, so a code or text must not occur twice in a table, and the codes
// must match the constants in Axis and AxisRole.
constexpr CodeText kAxisTexts[] = {{-4, "XAxis"}, {-3, "PrimYAxis"}, {-2, "SecYAxis"}, {-1, "Undef"}};
constexpr CodeText kRoleTexts[] = {{0, "Indep"}, {1, "Dep"}, {2, "Dep2"}, {-1, "Undef"}};

std::string num(const Variant& v) { return v.getAsString(std::string("null")); }

}  // namespace

namespace {

// Matching is case-sensitive. The message ends in an open quote, which the thrown text closes
// after the unknown word.
template <std::size_t N>
std::int32_t codeOf(const CodeText (&table)[N], const std::string& text, const char* function, const char* message) {
    for (const CodeText& c : table) {
        if (text == c.text) return c.code;
    }
    YXO_THROW(function, message + text + "'");
}

template <std::size_t N>
std::string textOf(const CodeText (&table)[N], std::int32_t code, const char* function, const char* message) {
    for (const CodeText& c : table) {
        if (code == c.code) return c.text;
    }
    YXO_THROW(function, message);
}

}  // namespace

AchsenTyp ViewDescription::stringToAchsenTyp(const std::string& text) {
    return codeOf(kAxisTexts, text, "AchsenTyp ViewDescriptor::stringToAchsenTyp", "unbekannter Achsentyp:'");
}

std::string ViewDescription::AchsenTypToString(AchsenTyp type) {
    return textOf(kAxisTexts, type, "ViewDescription::AchsenTypToString", "unbekannter Achsentyp");
}

AchsenSubTyp ViewDescription::stringToAchsenSubTyp(const std::string& text) {
    return codeOf(kRoleTexts, text, "AchsenTyp ViewDescriptor::stringToAchsenSubTyp", "unbekannter AchsenSubTyp:'");
}

std::string ViewDescription::AchsenSubTypToString(AchsenSubTyp subtype) {
    return textOf(kRoleTexts, subtype, "ViewDescription::AchsenSubTypToString", "unbekannter AchsenSubTyp");
}

// Prints to standard output. Column axes and the line end go through converters that throw on
// unknown values, which cuts the output short; axis records print their codes as plain numbers and
// cannot fail that way.
void ViewDescription::dump() const {
    // Each format needs exactly one %s, because one string is passed.
    auto line = [](const char* format, const std::string& value) { std::printf(format, value.c_str()); };
    std::printf("\n\nViewDescription Anfang");
    line("\nname:\t%s", m_name);
    line("\nviewtyp:\t%s", m_viewType);
    line("\nunittyp:\t%s\n\n", m_unitType);
    for (const ColumnProperty& c : m_columns) {
        std::printf("\n\nColumn Anfang");
        line("\nname:\t%s", c.name);
        line("\ntyp:\t%s", AchsenTypToString(c.axis));
        line("\nrgb:\t%s", num(Variant(c.rgb)));
        std::printf("\nColumn Ende\n\n");
    }
    std::printf("\n\nScaling Anfang\n");
    line("\npixel:\t%s", num(Variant(m_scale.getPixel())));
    line("\nbgcolor:\t%s", num(Variant(m_scale.getBgColor())));
    line("\ntitel:\t%s", m_scale.getTitle());
    for (const AxisProperty& a : m_scale.getAxes()) {
        std::printf("\n\nAchse Anfang\n");
        line("\ntyp:\t%s", num(Variant(a.type)));
        line("\nsubtyp:\t%s", num(Variant(a.subtype)));
        line("\nautoscale:\t%s", num(Variant(a.autoscale)));
        line("\nmin:\t%s", num(Variant(a.min)));
        line("\nmax:\t%s", num(Variant(a.max)));
        line("\nlowerautolimit:\t%s", num(Variant(a.lowerAutoLimit)));
        line("\nlowerautomask:\t%s", num(Variant(a.lowerAutoMask)));
        line("\nupperautolimit:\t%s", num(Variant(a.upperAutoLimit)));
        line("\nupperautomask:\t%s", num(Variant(a.upperAutoMask)));
        line("\ninvdir:\t%s", num(Variant(a.invdir)));
        line("\ninvpos:\t%s", num(Variant(a.invpos)));
        std::printf("\nAchse Ende\n\n");
    }
    std::printf("\nScaling Ende\n");
    std::printf("\nExportUnit Anfang\n");
    line("\nseperator:\t%s", m_exportUnit.getSeparator());
    line("\nEoL:\t%s", getEoLID(m_exportUnit));
    line("\ncolsPerRow:\t%s", num(Variant(m_exportUnit.getColsPerRow())));
    line("\ncolSize:\t%s", num(Variant(m_exportUnit.getColumnWidth())));
    std::printf("\nExportUnit Ende\n");
    std::printf("\nListProperty Anfang\n");
    line("\nbgcolor:\t%s", num(Variant(m_list.getBgColor())));
    std::printf("\nListProperty Ende\n");
    std::printf("\nDataFilterProperty Anfang\n");
    line("\nname:\t%s", m_dataFilter.getName());
    std::printf("\nDataFilterProperty Ende\n");
    std::printf("\nViewDescription Ende\n\n");
    std::fflush(stdout);
}
