#pragma once
// The default views of the unit types, part of the unit catalogue (services/UnitCatalogue.h):
// per unit type its list views, its XY graphs and its ASCII export views, each with the string
// id of its name, in the order of the unit type's name lists. The views make the default views
// of a document from them.

#include <cstdint>
#include <utility>
#include <vector>

namespace units {

// How a graph's time axis runs: by time, by time from zero, or by depth.
enum class GraphForm { T, T0, D };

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
    GraphForm form;
    std::vector<Curve> curves;
    std::uint32_t titleId;
    int background;
    bool perChannel;  // also " 1" (channel0) and " 2" (channel1) variants
    const char* infoBar = nullptr;
    std::vector<std::pair<double, int>> infoBarColours = {};
    const char* limit = nullptr;
    int limitRgb = 0;
};

const std::vector<TableView>& defaultListViews();
const std::vector<TableView>& defaultExportViews();
const std::vector<GraphView>& defaultGraphViews();

}  // namespace units
