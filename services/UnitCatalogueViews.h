#pragma once
// The default views of the unit types, part of the unit catalogue (services/UnitCatalogue.h):
// per unit type its list views, its XY graphs and its ASCII export views, each with the string
// id of its name, in the order of the unit type's name lists. They are data of the unit type's
// resources folder (resources/units/<code>/views.txt), read once at start. The views make the
// default views of a document from them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace units {

// How a graph's time axis runs: by time, by time from zero, or by depth.
enum class GraphForm { T, T0, D };

struct Curve {
    std::string key;
    int rgb = 0;  // 0xRRGGBB as written in colour tables
};

struct TableView {
    std::string unit;
    std::uint32_t nameId = 0;
    std::vector<std::string> columns;
};

struct GraphView {
    std::string unit;
    std::uint32_t nameId = 0;
    GraphForm form = GraphForm::T;
    std::vector<Curve> curves;
    std::uint32_t titleId = 0;
    int background = 0;
    bool perChannel = false;  // also " 1" (channel0) and " 2" (channel1) variants
    std::string infoBar;      // empty: none
    std::vector<std::pair<double, int>> infoBarColours;
    std::string limit;  // empty: none
    int limitRgb = 0;
};

// Every unit type's views of a kind, unit type by unit type in the catalogue's order.
const std::vector<TableView>& defaultListViews();
const std::vector<TableView>& defaultExportViews();
const std::vector<GraphView>& defaultGraphViews();

// The views of one views file's text (`name` in its messages); throws on a line it cannot read.
struct UnitViews {
    std::vector<TableView> lists;
    std::vector<GraphView> graphs;
    std::vector<TableView> exports;
};
UnitViews readUnitViews(const std::string& unit, std::string_view text, std::string_view name);

}  // namespace units
