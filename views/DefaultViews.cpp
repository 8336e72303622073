// The default views of every unit type and the lists of their names in English and in the
// active language.

#include <array>
#include <map>
#include <utility>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/UnitCatalogue.h"
#include "services/ZynLanguageFormatter.h"
#include "views/ViewDescriptor.h"

namespace {

constexpr std::array<const char*, 3> kSections = {"list", "xy", "asciiexport"};

enum class Form { T, T0, D };

struct Curve {
    const char* key;
    int rgb;  // 0xRRGGBB as written in colour tables
};

struct TableView {
    const char* unit;
    std::uint32_t nameId;
    std::vector<const char*> columns;
};

struct GraphView {
    const char* unit;
    std::uint32_t nameId;
    Form form;
    std::vector<Curve> curves;
    std::uint32_t titleId;
    int background;
    bool perChannel;  // also " 1" (channel0) and " 2" (channel1) variants
    const char* infoBar = nullptr;
    std::vector<std::pair<double, int>> infoBarColours = {};
    const char* limit = nullptr;
    int limitRgb = 0;
};

// One default view: a row of the tables above with its name suffix (0, 1 or 2).
struct DefaultView {
    std::string unit;
    std::string viewType;
    std::uint32_t nameId = 0;
    int suffix = 0;
    const TableView* table = nullptr;
    const GraphView* graph = nullptr;
};

// #RRGGBB to the colour value with red in the low byte.
int colour(int rrggbb) { return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16); }

std::vector<const char*> veqtalColumns() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> c = {"DateTime"};
        for (int i = 1; i <= 10; ++i) c.push_back("comment" + std::to_string(i));
        for (const char* n : {"probe_gvalue", "probe_init1_conc", "probe_init1_trans", "probe_init1_genty",
                              "probe_init2_conc", "probe_init2_trans"}) {
            c.push_back(n);
        }
        for (int i = 1; i <= 2; ++i) {
            for (const char* q : {"algaevolume", "conc", "trans", "genty"}) {
                c.push_back("std_init" + std::to_string(i) + "_" + q);
            }
        }
        for (int i = 1; i <= 2; ++i) {
            for (const char* q : {"conc", "genty", "incub"}) c.push_back("std_ctr" + std::to_string(i) + "_" + q);
        }
        c.push_back("std_ctrresult_genty_average");
        c.push_back("std_ctrresult_genty_diff");
        const char* const quantities[] = {"conc", "genty", "trans", "inhib", "incub"};
        auto series = [&](const std::string& prefix, bool gvalue) {
            for (int j = 0; j <= 1; ++j) {
                for (const char* q : quantities) c.push_back(prefix + "_" + std::to_string(j) + "_" + q);
            }
            c.push_back(prefix + "result_inhib_average");
            c.push_back(prefix + "result_genty_diff");
            if (gvalue) c.push_back(prefix + "result_gvalue");
        };
        series("std_ref1", false);
        series("std_ref2", false);
        for (int d : {1, 2, 3, 4, 6, 8, 12, 16, 24}) series("probe_verd" + std::to_string(d), true);
        return c;
    }();
    std::vector<const char*> out;
    for (const std::string& n : names) out.push_back(n.c_str());
    return out;
}

const std::vector<TableView>& listViews() {
    static const std::vector<TableView> views = {
        {"wd", 40042, {"DateTime", "conc0", "conctotal", "turb", "longitude", "latitude"}},
        {"wd", 40044, {"DateTime", "cellcount0", "cellcounttotal", "turb", "longitude", "latitude"}},
        {"gw", 40042, {"DateTime", "conc0", "conc1", "conc2", "conctotal", "reflect", "longitude", "latitude"}},
        {"gw", 40044,
         {"DateTime", "cellcount0", "cellcount1", "cellcount2", "cellcounttotal", "reflect", "longitude", "latitude"}},
        {"kv", 40042,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc7", "conctotal", "trans", "depth", "sampletemp"}},
        {"kv", 40044,
         {"DateTime", "trans", "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2", "cellcount3",
          "cellcount7", "cellcounttotal"}},
        {"hdr", 40042,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc4", "conc10", "conc11", "conctotal", "depth",
          "sampletemp"}},
        {"hdr", 40044,
         {"DateTime", "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2", "cellcount3", "cellcount4",
          "cellcount10", "cellcount11", "cellcounttotal"}},
        {"mnd", 40042,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc7_f", "gentyaverage",
          "transaverage", "trans2", "trans3", "trans4", "trans6", "trans7"}},
        {"nqu", 40042,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc10_f",
          "conc11_f", "gentyaverage", "transaverage", "trans0", "trans1", "trans2", "trans3", "trans4", "trans5",
          "trans6", "trans7"}},
        {"yxo", 40042,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc7_f", "gentyaverage",
          "transaverage", "trans2", "trans3", "trans4", "trans6", "trans7", "comment0"}},
        {"yxo", 40214,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc7_f", "gentyaverage",
          "transaverage"}},
        {"wz", 40042,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc10_f",
          "conc11_f", "gentyaverage", "transaverage", "trans0", "trans1", "trans2", "trans3", "trans4", "trans5",
          "trans6", "trans7", "comment0"}},
        {"wz", 40214,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc10_f",
          "conc11_f", "gentyaverage", "transaverage"}},
        {"brund", 40042,
         {"DateTime", "datetime_shutter", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f",
          "conc4_f", "conc10_f", "conc11_f", "gentyaverage", "transaverage", "trans0", "trans1", "trans2", "trans3",
          "trans4", "trans5", "trans6", "trans7", "comment0"}},
        {"brund", 40214,
         {"DateTime", "datetime_shutter", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f",
          "conc4_f", "conc10_f", "conc11_f", "gentyaverage", "transaverage"}},
        {"jx", 40042,
         {"DateTime", "comment0", "activity", "specificactivity", "toprowcoverage", "toxalarm", "hardwarestat",
          "temperature", "flowrate", "heating", "heatingintegral", "flowalarm", "dooralarm", "levelalarm",
          "feeding"}},
        {"vq", 40042, veqtalColumns()},
    };
    return views;
}

const std::vector<TableView>& exportViews() {
    static const std::vector<TableView> views = {
        {"wd", 40051,
         {"DateTime", "conc0", "conctotal", "cellcount0", "cellcounttotal", "turb", "depth", "longitude", "latitude"}},
        {"wd", 40052, {"DateTime", "conc0", "conctotal", "turb", "depth", "longitude", "latitude"}},
        {"wd", 40053, {"DateTime", "cellcount0", "cellcounttotal", "turb", "depth", "longitude", "latitude"}},
        {"gw", 40051,
         {"DateTime", "conc0", "conc1", "conc2", "conctotal", "cellcount0", "cellcount1", "cellcount2",
          "cellcounttotal", "reflect", "longitude", "latitude"}},
        {"kv", 40051,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc4", "conc5", "conc6", "conc7", "conctotal", "trans",
          "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2", "cellcount3", "cellcount4", "cellcount5",
          "cellcount6", "cellcount7", "cellcounttotal", "led0", "led2", "led3", "led4", "led5", "led6", "led7",
          "pressure", "templed", "tempsens"}},
        {"hdr", 40051,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc4", "conc5", "conc6", "conc7", "conc8", "conc9",
          "conc10", "conc11", "conctotal", "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2",
          "cellcount3", "cellcount4", "cellcount5", "cellcount6", "cellcount7", "cellcount8", "cellcount9",
          "cellcount10", "cellcount11", "cellcounttotal", "led0_det0", "led2_det0", "led3_det0", "led4_det0",
          "led5_det0", "led6_det0", "led7_det0", "led0_det1", "led2_det1", "led3_det1", "led4_det1", "led5_det1",
          "led6_det1", "led7_det1", "pressure", "templed", "tempsens"}},
        {"mnd", 40051,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f"}},
        {"nqu", 40051,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f", "conc8_f", "conc9_f", "conc10_f", "conc11_f"}},
        {"yxo", 40051,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f", "comment0"}},
        {"yxo", 40231,
         {"DateTime", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f", "conc6_f", "conc7_f",
          "conctotal", "genty0", "genty1", "genty2", "genty3", "genty4", "genty5", "genty6", "genty7",
          "gentyaverage", "trans2", "trans3", "trans4", "trans6", "trans7", "hardwareerror", "sampletemp",
          "alarmtotal", "comment0"}},
        {"wz", 40051,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f", "conc8_f", "conc9_f", "conc10_f", "conc11_f", "comment0"}},
        {"brund", 40051,
         {"DateTime", "datetime_shutter", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f",
          "conc4_f", "conc5_f", "conc6_f", "conc7_f", "conc8_f", "conc9_f", "conc10_f", "conc11_f", "comment0"}},
        {"jx", 40051,
         {"DateTime", "activity", "specificactivity", "toprowcoverage", "row0", "row1", "row2", "row3", "row4", "row5",
          "row6", "row7", "temperature", "flowrate", "heating", "heatingintegral", "toxalarm", "hardwarestat",
          "flowalarm", "dooralarm", "levelalarm", "feeding", "comment0"}},
    };
    return views;
}

const std::vector<GraphView>& graphViews() {
    static const std::vector<GraphView> views = [] {
    const std::vector<Curve> concWd = {{"conc0", 0x00FF00}, {"conctotal", 0x00FFFF}};
    const std::vector<Curve> cellWd = {{"cellcount0", 0x00FF00}, {"cellcounttotal", 0x00FFFF}};
    const std::vector<Curve> turb = {{"turb", 0xC0C0C0}};
    const std::vector<Curve> concKv = {{"conc0", 0x00FF00}, {"conc1", 0x00FFFF}, {"conc2", 0xFF8040},
                                       {"conc3", 0xFF00FF}, {"conc7", 0xFFFF00}, {"conctotal", 0xFFFFFF}};
    const std::vector<Curve> cellKv = {{"cellcount0", 0x00FF00}, {"cellcount1", 0x00FFFF}, {"cellcount2", 0xFFFF00},
                                       {"cellcount3", 0xFF00FF}, {"cellcount7", 0xFF0000}, {"cellcounttotal", 0xFFFFFF}};
    const std::vector<Curve> trans = {{"trans", 0xC0C0C0}};
    const std::vector<Curve> concHdr = {{"conc0", 0x00FF00},  {"conc1", 0x00FFFF},  {"conc2", 0xFF8040},
                                        {"conc3", 0x808000},  {"conc4", 0xFF80C0},  {"conc10", 0x0000FF},
                                        {"conc11", 0xFFFF00}, {"conctotal", 0x808080}};
    const std::vector<Curve> cellHdr = {{"cellcount0", 0x00FF00},  {"cellcount1", 0x00FFFF},
                                        {"cellcount2", 0xFFFF00},  {"cellcount3", 0xFF00FF},
                                        {"cellcount4", 0x0000FF},  {"cellcount10", 0x008000},
                                        {"cellcount11", 0xFF0000}, {"cellcounttotal", 0xFFFFFF}};
    const std::vector<Curve> concEight = {{"conc0_f", 0x00FF00}, {"conc1_f", 0x00FFFF}, {"conc2_f", 0xFF8040},
                                          {"conc3_f", 0xFF00FF}, {"conc7_f", 0xFFFF00}, {"conctotal", 0xC0C0C0}};
    const std::vector<Curve> concTwelve = {{"conc0_f", 0x00FF00},  {"conc1_f", 0x00FFFF},  {"conc2_f", 0xFF8040},
                                           {"conc3_f", 0x808000},  {"conc4_f", 0xFF80C0},  {"conc10_f", 0x0000FF},
                                           {"conc11_f", 0xFFFF00}, {"conctotal", 0x808080}};
    const std::vector<Curve> gentyFour = {{"genty0", 0x00FF00}, {"genty1", 0x00FFFF}, {"genty2", 0xFFFF00},
                                          {"genty3", 0xFF00FF}, {"gentyaverage", 0xC0C0C0}};
    const std::vector<Curve> gentyFive = {{"genty0", 0x00FF00}, {"genty1", 0x00FFFF}, {"genty2", 0xFFFF00},
                                          {"genty3", 0xFF00FF}, {"genty4", 0x0000FF}, {"gentyaverage", 0xC0C0C0}};
    const std::vector<Curve> transFive = {{"trans2", 0x008040}, {"trans3", 0x80FF80}, {"trans4", 0xFF0000},
                                          {"trans6", 0xFFFF00}, {"trans7", 0x0000FF}, {"transaverage", 0xFFFFFF}};
    const std::vector<Curve> transEight = {{"trans0", 0xFF00FF}, {"trans1", 0x800000}, {"trans2", 0x008040},
                                           {"trans3", 0x80FF80}, {"trans4", 0xFF0000}, {"trans5", 0xFFFF00},
                                           {"trans6", 0x008000}, {"trans7", 0x0000FF}, {"transaverage", 0xFFFFFF}};
    const std::vector<std::pair<double, int>> toxAlarm = {{0, 0x00FF00}, {1, 0xFFFF00}, {2, 0xFF1F1F}};
    const std::vector<std::pair<double, int>> flowAlarm = {{0, 0x00FF00}, {1, 0xFF1F1F}};

    return std::vector<GraphView>{
        {"wd", 40045, Form::T, concWd, 40054, 0x000000, false},
        {"wd", 40046, Form::T, cellWd, 40055, 0x000000, false},
        {"wd", 40047, Form::T, turb, 40056, 0x000000, false},
        {"wd", 40048, Form::D, concWd, 40057, 0x000000, false},
        {"wd", 40049, Form::D, cellWd, 40058, 0x000000, false},
        {"wd", 40050, Form::D, turb, 40059, 0x000000, false},
        {"gw", 40045, Form::T,
         {{"conc0", 0x00FF00}, {"conc1", 0x00FFFF}, {"conc2", 0xFF8040}, {"conctotal", 0xFF00FF}}, 40054, 0x000000,
         false},
        {"gw", 40046, Form::T,
         {{"cellcount0", 0x00FF00}, {"cellcount1", 0x00FFFF}, {"cellcount2", 0xFF8040}, {"cellcounttotal", 0xFF00FF}},
         40055, 0x000000, false},
        {"kv", 40045, Form::T, concKv, 40054, 0x000000, false},
        {"kv", 40046, Form::T, cellKv, 40055, 0x000000, false},
        {"kv", 40136, Form::T, trans, 40138, 0x000000, false},
        {"kv", 40048, Form::D, concKv, 40057, 0x000000, false},
        {"kv", 40049, Form::D, cellKv, 40058, 0x000000, false},
        {"kv", 40137, Form::D, trans, 40139, 0x000000, false},
        {"hdr", 40045, Form::T, concHdr, 40054, 0xFFFFFF, false},
        {"hdr", 40046, Form::T, cellHdr, 40055, 0x000000, false},
        {"hdr", 40048, Form::D, concHdr, 40057, 0xFFFFFF, false},
        {"hdr", 40049, Form::D, cellHdr, 40058, 0x000000, false},
        {"mnd", 40045, Form::T, concEight, 40054, 0x000000, false},
        {"mnd", 40153, Form::T, gentyFour, 40163, 0x000000, false},
        {"nqu", 40045, Form::T, concTwelve, 40054, 0xFFFFFF, false},
        {"nqu", 40153, Form::T, gentyFive, 40163, 0x000000, false},
        {"yxo", 40045, Form::T, concEight, 40054, 0x000000, true},
        {"yxo", 40153, Form::T, gentyFour, 40164, 0x000000, true},
        {"yxo", 40136, Form::T, transFive, 40138, 0x000000, true},
        {"wz", 40045, Form::T, concTwelve, 40054, 0xFFFFFF, true},
        {"wz", 40153, Form::T, gentyFive, 40164, 0x000000, true},
        {"wz", 40136, Form::T, transEight, 40138, 0x000000, true},
        {"brund", 40045, Form::T, concTwelve, 40054, 0xFFFFFF, true},
        {"brund", 40153, Form::T, gentyFive, 40164, 0x000000, true},
        {"brund", 40136, Form::T, transEight, 40138, 0x000000, true},
        {"jx", 40219, Form::T, {{"activity", 0x00FF00}}, 40221, 0xFFFFFF, false, "toxalarm", toxAlarm, "alarmminact",
         0xFF0000},
        {"jx", 40220, Form::T, {{"specificactivity", 0x0000FF}}, 40222, 0xFFFFFF, false, "toxalarm", toxAlarm,
         "alarmmaxspecact", 0xFF0000},
        {"jx", 40223, Form::T0, {{"flowrate", 0x008000}}, 40225, 0xFFFFFF, false, "flowalarm", flowAlarm,
         "alarmreqflowrate", 0xFF0000},
        {"jx", 40224, Form::T, {{"temperature", 0x0000FF}}, 40226, 0xFFFFFF, false, nullptr, {}, "heatingrequired",
         0xFE7A06},
    };
    }();
    return views;
}

// Every default view, unit by unit in the catalogue's order, within a unit list, XY and ASCII export
// views, each in the order of its name list.
const std::vector<DefaultView>& defaultViews() {
    static const std::vector<DefaultView> all = [] {
        std::vector<DefaultView> out;
        for (const units::UnitType& type : units::all()) {
            const std::string unit(type.code);
            for (const TableView& t : listViews()) {
                if (std::string(t.unit) == unit) out.push_back({unit, "list", t.nameId, 0, &t, nullptr});
            }
            for (const GraphView& g : graphViews()) {
                if (std::string(g.unit) != unit) continue;
                for (int suffix = 0; suffix <= (g.perChannel ? 2 : 0); ++suffix) {
                    out.push_back({unit, "xy", g.nameId, suffix, nullptr, &g});
                }
            }
            for (const TableView& t : exportViews()) {
                if (std::string(t.unit) == unit) out.push_back({unit, "asciiexport", t.nameId, 0, &t, nullptr});
            }
        }
        return out;
    }();
    return all;
}

std::string suffixText(int suffix) { return suffix == 0 ? std::string() : " " + std::to_string(suffix); }

std::string localText(std::uint32_t id, int suffix) {
    return ZynLanguageFormatter::getInstance()->getString(id, true) + suffixText(suffix);
}

std::string englishText(std::uint32_t id, int suffix) {
    const char* text = ZynLanguageFormatter::getInstance()->getEnglishString(id);
    return std::string(text ? text : "") + suffixText(suffix);
}

// The titles of the default XY graphs, by string id and suffix, in list order.
constexpr std::pair<std::uint32_t, int> kScaleTitles[] = {
    {40054, 0}, {40054, 1}, {40054, 2}, {40163, 0}, {40163, 1}, {40163, 2}, {40164, 0}, {40054, 0},
    {40055, 0}, {40056, 0}, {40057, 0}, {40058, 0}, {40059, 0}, {40056, 0}, {40054, 0}, {40057, 0},
    {40055, 0}, {40058, 0}, {40139, 0}, {40138, 0}, {40138, 1}, {40138, 2}};

struct NamePair {
    std::vector<std::string> localised;
    std::vector<std::string> english;
};

struct NameLists {
    std::map<std::pair<std::string, std::string>, NamePair> views;  // (unit type, section)
    NamePair titles;
};

NameLists& nameLists() {
    static NameLists lists;
    return lists;
}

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
    auto it = nameLists().views.find({unitType, section});
    if (it == nameLists().views.end()) {
        ZYN_LOG(LoggerInterface::WARN, function,
                "kein gültiger Unittype für '" + section + "' angegeben: " + unitType);
        return nullptr;
    }
    return &it->second;
}

void fillColumns(const DefaultView& v, ViewDescriptionInterface& d) {
    for (const char* key : v.table->columns) d.addColumn(ColumnProperty{key, Axis::Undef, 0, true});
}

void fillGraph(const DefaultView& v, ViewDescriptionInterface& d) {
    const GraphView& g = *v.graph;
    AxisProperty x;
    x.type = Axis::XAxis;
    AxisProperty y;
    y.type = Axis::PrimYAxis;
    AchsenTyp valueAxis = Axis::PrimYAxis;
    bool connected = true;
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
    for (const Curve& c : g.curves) d.addColumn(ColumnProperty{c.key, valueAxis, colour(c.rgb), connected});

    ScaleProperty scale;
    scale.setPixel(2);
    scale.setBgColor(colour(g.background));
    scale.setTitle(englishText(g.titleId, v.suffix));
    scale.setAxes({x, y});
    d.setScale(scale);

    if (v.suffix > 0) {
        DataFilterProperty filter;
        filter.setName("channel" + std::to_string(v.suffix - 1));
        d.setDataFilter(filter);
    }
    if (g.infoBar) {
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
    if (g.limit) {
        LimitProperty limit;
        limit.setName(g.limit);
        limit.setRgb(colour(g.limitRgb));
        d.setLimit(limit);
    }
}

}  // namespace

void ZynViewDescriptor::fillDefaultViewNames() {
    NameLists& lists = nameLists();
    lists.views.clear();
    lists.titles = {};
    for (const units::UnitType& type : units::all()) {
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

std::string ZynViewDescriptor::getViewNameEnglish(const std::string& unitType, const std::string& viewType,
                                                  const std::string& name) {
    if (viewType == "summary") return {};
    const NamePair* pair = namePair(unitType, viewType, "ZynViewDescriptor::getViewNameEnglish");
    return pair ? translate(name, pair->localised, pair->english) : name;
}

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
    description.setName(name);
}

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
