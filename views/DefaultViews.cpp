// The default views of every unit type and the lists of their names in English and in the
// active language.

#include <array>
#include <map>
#include <utility>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/UnitCatalogue.h"
#include "services/UnitCatalogueViews.h"
#include "services/ZynLanguageFormatter.h"
#include "views/ViewDescriptor.h"

namespace {

// These strings are the section keys of the name lists, and their order is the order in which
// writeDefaultViews emits a unit's views.
constexpr std::array<const char*, 3> kSections = {"list", "xy", "asciiexport"};

using units::Curve;
using units::GraphView;
using units::TableView;
using Form = units::GraphForm;

// One default view: a row of the catalogue's tables with its name suffix (0, 1 or 2).
struct DefaultView {
    std::string unit;
    std::string viewType;
    std::uint32_t nameId = 0;
    int suffix = 0;
    // Exactly one of table and graph is set: table for list and export views, graph for XY views.
    // addDefaultView chooses the fill function by that. Both point into the catalogue's tables, so
    // these must stay in place as long as the program runs.
    const TableView* table = nullptr;
    const GraphView* graph = nullptr;
};

// #RRGGBB to the colour value with red in the low byte.
int colour(int rrggbb) { return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16); }

// Every default view, unit by unit in the catalogue's order, within a unit list, XY and ASCII export
// views, each in the order of its name list.
const std::vector<DefaultView>& defaultViews() {
    // Built once, on the first call, and never changed afterwards, so pointers to its elements
    // stay valid. It holds string ids instead of texts and therefore does not depend on the
    // language.
    static const std::vector<DefaultView> all = [] {
        std::vector<DefaultView> out;
        for (const units::UnitType& type : units::all()) {
            const std::string unit(type.code);
            for (const TableView& t : units::defaultListViews()) {
                if (t.unit == unit) out.push_back({unit, "list", t.nameId, 0, &t, nullptr});
            }
            for (const GraphView& g : units::defaultGraphViews()) {
                if (g.unit != unit) continue;
                // A graph with perChannel yields three views, with suffixes 0, 1 and 2; any other
                // graph yields just the one with suffix 0.
                for (int suffix = 0; suffix <= (g.perChannel ? 2 : 0); ++suffix) {
                    out.push_back({unit, "xy", g.nameId, suffix, nullptr, &g});
                }
            }
            for (const TableView& t : units::defaultExportViews()) {
                if (t.unit == unit) out.push_back({unit, "asciiexport", t.nameId, 0, &t, nullptr});
            }
        }
        return out;
    }();
    return all;
}

// The suffix brings its own leading space: 0 adds nothing, 2 turns "Name" into "Name 2".
std::string suffixText(int suffix) { return suffix == 0 ? std::string() : " " + std::to_string(suffix); }

// The text follows the language active at the time of the call, while the name lists keep the
// language that was active when they were filled.
std::string localText(std::uint32_t id, int suffix) {
    return ZynLanguageFormatter::getInstance()->getString(id, true) + suffixText(suffix);
}

std::string englishText(std::uint32_t id, int suffix) {
    // An id without an English text comes back as null here and is treated as an empty string.
    const char* text = ZynLanguageFormatter::getInstance()->getEnglishString(id);
    return std::string(text ? text : "") + suffixText(suffix);
}

// The titles of the default XY graphs, by string id and suffix, in list order.
constexpr std::pair<std::uint32_t, int> kScaleTitles[] = {
    {40054, 0}, {40054, 1}, {40054, 2}, {40163, 0}, {40163, 1}, {40163, 2}, {40164, 0}, {40054, 0},
    {40055, 0}, {40056, 0}, {40057, 0}, {40058, 0}, {40059, 0}, {40056, 0}, {40054, 0}, {40057, 0},
    {40055, 0}, {40058, 0}, {40139, 0}, {40138, 0}, {40138, 1}, {40138, 2}};

// The two lists run in parallel: index i in both is the same view or title. Always append to both
// together, since translate pairs them by index.
struct NamePair {
    std::vector<std::string> localised;
    std::vector<std::string> english;
};

struct NameLists {
    std::map<std::pair<std::string, std::string>, NamePair> views;  // (unit type, section)
    NamePair titles;
};

// One shared instance, empty until fillDefaultViewNames has run. Until then, default names are
// neither recognised nor translated.
NameLists& nameLists() {
    static NameLists lists;
    return lists;
}

// Looks the text up in one list and returns the entry at the same index of the other. The first
// match wins if a text occurs twice, and an unknown text, such as a name the user chose, comes
// back unchanged.
std::string translate(const std::string& text, const std::vector<std::string>& from,
                      const std::vector<std::string>& to) {
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
        if (from[i] == text) return to[i];
    }
    return text;
}

// The text of the section of a view type ("list", "xy", otherwise "asciiexport").
std::string bySection(const std::string& viewType, const char* list, const char* xy, const char* ascii) {
    return viewType == "list" ? list : viewType == "xy" ? xy : ascii;
}

bool isUnitCode(const std::string& unitType) { return units::isUnitCode(unitType); }

// The name pair of a view type ("list" also for "fullscreen"); null after a warning.
const NamePair* namePair(const std::string& unitType, const std::string& viewType, const char* function) {
    std::string section = viewType == "fullscreen" ? "list" : viewType;
    if (section != "list" && section != "xy" && section != "asciiexport") {
        ZYN_LOG(LoggerInterface::WARN, function, "kein gültiger viewType: " + viewType);
        return nullptr;
    }
    // Uses find because operator[] would insert an empty entry for an unknown unit type, and the
    // next call would then take it for a valid one.
    auto it = nameLists().views.find({unitType, section});
    if (it == nameLists().views.end()) {
        ZYN_LOG(LoggerInterface::WARN, function,
                "kein gültiger Unittype für '" + section + "' angegeben: " + unitType);
        return nullptr;
    }
    return &it->second;
}

// Needs a view whose table is set. The columns keep the catalogue's order and carry no axis, as
// they are not plotted.
void fillColumns(const DefaultView& v, ViewDescriptionInterface& d) {
    for (const std::string& key : v.table->columns) d.addColumn(ColumnProperty{key, Axis::Undef, 0, true});
}

void fillGraph(const DefaultView& v, ViewDescriptionInterface& d) {
    const GraphView& g = *v.graph;
    AxisProperty x;
    x.type = Axis::XAxis;
    AxisProperty y;
    y.type = Axis::PrimYAxis;
    AchsenTyp valueAxis = Axis::PrimYAxis;
    bool connected = true;
    // Form D swaps the roles of the axes: depth is the independent value on the Y axis and the
    // curves are measured along X, unconnected. In the other forms DateTime runs along X and the
    // curves belong to the primary Y axis. In both cases the independent column is added before
    // the curves.
    if (g.form == Form::D) {
        x.subtype = AxisRole::Dep;
        x.invpos = true;
        y.subtype = AxisRole::Indep;
        y.invdir = true;
        d.addColumn(ColumnProperty{"depth", Axis::PrimYAxis, 0, true});
        valueAxis = Axis::XAxis;
        connected = false;
    } else {
        x.subtype = AxisRole::Indep;
        x.autoscale = false;
        y.subtype = AxisRole::Dep;
        if (g.form == Form::T0) y.lowerAutoMask = 1;
        d.addColumn(ColumnProperty{"DateTime", Axis::XAxis, 0, true});
    }
    // The catalogue writes colours as RRGGBB, the description wants red in the low byte: 0xFF8000
    // becomes 0x0080FF. Every catalogue colour in this function has to go through colour().
    for (const Curve& c : g.curves) d.addColumn(ColumnProperty{c.key, valueAxis, colour(c.rgb), connected});

    ScaleProperty scale;
    scale.setPixel(2);
    scale.setBgColor(colour(g.background));
    // The title is stored in English whatever the active language, because getScaleTitleLocalised
    // looks titles up by their English text.
    scale.setTitle(englishText(g.titleId, v.suffix));
    scale.setAxes({x, y});
    d.setScale(scale);

    // Suffixes count from 1 and channels from 0: suffix 1 filters on "channel0", suffix 2 on
    // "channel1". Suffix 0 sets no filter.
    if (v.suffix > 0) {
        DataFilterProperty filter;
        filter.setName("channel" + std::to_string(v.suffix - 1));
        d.setDataFilter(filter);
    }
    // The info bar and the limit below are optional; an empty name in the catalogue leaves the
    // description without them.
    if (!g.infoBar.empty()) {
        InfoBarProperty info;
        info.setName(g.infoBar);
        info.setPixel(6);
        std::vector<InfoBarEntry> mapping;
        for (const auto& [value, rgb] : g.infoBarColours) {
            mapping.push_back({value, static_cast<std::uint32_t>(colour(rgb))});
        }
        info.setMapping(mapping);
        d.setInfoBar(info);
    }
    if (!g.limit.empty()) {
        LimitProperty limit;
        limit.setName(g.limit);
        limit.setRgb(colour(g.limitRgb));
        d.setLimit(limit);
    }
}

}  // namespace

// Rebuilds all name lists for the active language. It has to run before the name lookups and again
// after a change of language. Clearing first keeps a repeated call from doubling the names.
void ZynViewDescriptor::fillDefaultViewNames() {
    NameLists& lists = nameLists();
    lists.views.clear();
    lists.titles = {};
    for (const units::UnitType& type : units::all()) {
        // Creates an entry for each unit type and section, even one without default views, so that
        // a later lookup finds an empty list there instead of warning about an invalid unit type.
        for (const char* section : kSections) lists.views[{std::string(type.code), section}];
    }
    for (const DefaultView& v : defaultViews()) {
        NamePair& pair = lists.views[{v.unit, v.viewType}];
        pair.localised.push_back(localText(v.nameId, v.suffix));
        pair.english.push_back(englishText(v.nameId, v.suffix));
    }
    for (const auto& [id, suffix] : kScaleTitles) {
        lists.titles.localised.push_back(localText(id, suffix));
        lists.titles.english.push_back(englishText(id, suffix));
    }
}

// Translates from the active language to English. A summary view gives an empty name; an invalid
// view type or unit type is logged and the name returned as it came.
std::string ZynViewDescriptor::getViewNameEnglish(const std::string& unitType, const std::string& viewType,
                                                  const std::string& name) {
    if (viewType == "summary") return {};
    const NamePair* pair = namePair(unitType, viewType, "ZynViewDescriptor::getViewNameEnglish");
    return pair ? translate(name, pair->localised, pair->english) : name;
}

// The reverse direction, with the same fallbacks as getViewNameEnglish.
std::string ZynViewDescriptor::getViewNameLocalised(const std::string& unitType, const std::string& viewType,
                                                    const std::string& name) {
    if (viewType == "summary") return {};
    const NamePair* pair = namePair(unitType, viewType, "ZynViewDescriptor::getViewNameLocalised");
    return pair ? translate(name, pair->english, pair->localised) : name;
}

std::string ZynViewDescriptor::getScaleTitleLocalised(const std::string& title) {
    const NamePair& titles = nameLists().titles;
    return translate(title, titles.english, titles.localised);
}

// Only names in the active language or English count. An empty unit type and "tableexport" are
// answered with false before the checks that throw; other view types, "fullscreen" included, throw
// here although the name translation accepts that one.
bool ZynViewDescriptor::isDefaultView(const std::string& unitType, const std::string& viewType,
                                      const std::string& name) {
    const char* fn = "ZynViewDescriptor::isDefaultView";
    if (unitType.empty()) return false;
    if (viewType == "tableexport") return false;
    if (viewType != "list" && viewType != "xy" && viewType != "asciiexport") {
        YXO_THROW(fn, "ViewTyp nicht implementiert: " + viewType);
    }
    if (!isUnitCode(unitType)) {
        YXO_THROW(fn, bySection(viewType, "UnitTyp für 'ListView' nich nicht implementiert: ",
                                "UnitTyp für 'XYView' nicht implementiert: ",
                                "UnitTyp für 'ASCIIExport' nicht implementiert: ") +
                          unitType);
    }
    auto it = nameLists().views.find({unitType, viewType});
    if (it == nameLists().views.end()) return false;
    for (const auto* list : {&it->second.localised, &it->second.english}) {
        for (const std::string& n : *list) {
            if (n == name) return true;
        }
    }
    return false;
}

// Compares with the compiled language tables, so the answer depends neither on the active language
// nor on the filled name lists. An unknown unit type or view type matches nothing and gives false
// instead of throwing.
bool ZynViewDescriptor::isDefaultNameOfAnyLanguage(const std::string& unitType, const std::string& viewType,
                                                   const std::string& name) {
    for (const DefaultView& v : defaultViews()) {
        if (v.unit != unitType || v.viewType != viewType) continue;
        for (const char* code : {"en", "de", "zh"}) {
            const ZynLanguageFormatter::Table& table = ZynLanguageFormatter::compiledTable(code);
            auto it = table.find(v.nameId);
            if (it != table.end() && it->second + suffixText(v.suffix) == name) return true;
        }
    }
    return false;
}

// Finds the view by its name in the active language or English and writes its definition into the
// description. An unknown view type or name throws before the description is touched. The first
// match wins, so names must differ within a unit type and view type.
void ZynViewDescriptor::addDefaultView(const std::string& unitType, const std::string& viewType,
                                       const std::string& name, ViewDescriptionInterface& description) {
    const char* fn = "ZynViewDescriptor::addDefaultView";
    if (viewType != "list" && viewType != "xy" && viewType != "asciiexport") {
        YXO_THROW(fn, "Viewtyp nich nicht implementiert: " + viewType);
    }
    const DefaultView* found = nullptr;
    for (const DefaultView& v : defaultViews()) {
        if (v.unit != unitType || v.viewType != viewType) continue;
        if (localText(v.nameId, v.suffix) == name || englishText(v.nameId, v.suffix) == name) {
            found = &v;
            break;
        }
    }
    if (!found) {
        YXO_THROW(fn, (viewType == "xy" ? "DefaultTyp für XY-Grafik nich nicht implementiert: "
                                        : "DefaultTyp nich nicht implementiert: ") +
                          name);
    }
    description.setNumber(1);
    description.setUnitType(unitType);
    description.setViewType(viewType);
    if (found->graph) {
        fillGraph(*found, description);
    } else {
        fillColumns(*found, description);
    }
    // The name is kept as the caller passed it, in whichever of the two languages that was.
    description.setName(name);
}

// Appends the localised names and leaves what is already in the vector. An empty unit type adds
// nothing.
void ZynViewDescriptor::addDefaultViews(const std::string& unitType, const std::string& viewType,
                                        std::vector<std::string>& names) {
    const char* fn = "ZynViewDescriptor::addDefaultViews";
    if (unitType.empty()) return;
    if (viewType != "list" && viewType != "xy" && viewType != "asciiexport") {
        YXO_THROW(fn, "Viewtyp nich  implementiert: " + viewType);
    }
    if (!isUnitCode(unitType)) {
        YXO_THROW(fn, bySection(viewType, "Gerätetyp für 'ListView' nicht  implementiert: ",
                                "Gerätetyp für 'XYView' nicht implementiert: ",
                                "Gerätetyp für 'ASCIIExport' nicht implementiert: ") +
                          unitType);
    }
    auto it = nameLists().views.find({unitType, viewType});
    if (it == nameLists().views.end()) return;
    names.insert(names.end(), it->second.localised.begin(), it->second.localised.end());
}

std::vector<std::unique_ptr<ViewDescription>> ZynViewDescriptor::writeDefaultViews() {
    std::vector<std::unique_ptr<ViewDescription>> out;
    for (const units::UnitType& type : units::all()) {
        const std::string unit(type.code);
        for (const char* section : kSections) {
            std::vector<std::string> names;
            // The names come from the filled lists, but addDefaultView compares them with texts
            // fetched now. The lists must therefore have been filled in the language still active,
            // or a name may not be found and the call throws. With lists never filled, the result
            // is empty.
            addDefaultViews(unit, section, names);
            for (const std::string& name : names) {
                auto d = std::make_unique<ViewDescription>();
                addDefaultView(unit, section, name, *d);
                out.push_back(std::move(d));
            }
        }
    }
    return out;
}
