/*
 * Snaps the depth of result rows to layers, drops rows that lie too far from their layer and
 * averages runs of rows on one layer, in a result list and the measurements beside it. apply picks
 * the work by list name: a matching result list goes to filterResults, which records the erased
 * rows in m_removedRows. Calls for other lists replay that record, so the result list has to come
 * first.
 */
#include "views/DepthFilter.h"

#include <cmath>
#include <limits>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "services/UnitCatalogue.h"

namespace {

// "conc0" ... "conc9", "conc10", "conc11".
std::string classColumn(const char* prefix, int index) {
    return std::string(prefix) + (index > 9 ? "1" : "") + std::to_string(index % 10);
}

}  // namespace

// Rounds to the nearest layer, halves going away from the base depth on both sides: with base 0
// and spacing 1, 2.5 gives 3 and -2.5 gives -3.
double DepthFilter::gridDepth(double d) const {
    const double b = m_parameters.baseDepth;
    const double s = m_parameters.spacing;
    const double n = b >= d ? std::floor((d - b) / s + 0.5) : std::ceil((d - b) / s - 0.5);
    return n * s + b;
}

bool DepthFilter::withinTolerance(double depth, double layer) const {
    // The distance to the layer, whatever side of the surface either lies on.
    return std::fabs(layer - depth) < m_parameters.tolerance;
}

bool DepthFilter::apply(const std::string& listName, DataTable* table, DataTable* measurements) {
    if (!table) return true;
    for (const units::UnitType& unit : units::all()) {
        if (!unit.depthFilter || listName != "Result" + std::string(unit.listCode) + "List") continue;
        // Two detectors measure twelve algae classes, one detector eight.
        filterResults(*table, measurements, unit.twoDetectors ? 12 : 8);
        return true;
    }
    if (!measurements) return true;
    // The measurements were already shortened along with the result list, so adding the recorded
    // rows gives the length before the filter: 2 rows left and 2 recorded mean the list must have
    // 4.
    const int expected = measurements->getRowCount() + static_cast<int>(m_removedRows.size());
    if (table->getRowCount() != expected) {
        ZYN_LOG(LoggerInterface::WARN, "DepthFilter::apply",
                "data table has " + std::to_string(table->getRowCount()) + " entries, should have " +
                    std::to_string(expected) + " entries");
        return true;
    }
    // Each index counts in the table as shortened by the erasures before it, so the order must
    // stay as recorded.
    for (int row : m_removedRows) (void)table->eraseDataSet(row);
    return true;
}

void DepthFilter::filterResults(DataTable& table, DataTable* measurements, int classes) {
    std::vector<std::string> columns;
    for (const char* prefix : {"conc", "cellcount"}) {
        for (int c = 0; c < classes; ++c) columns.push_back(classColumn(prefix, c));
    }
    columns.push_back("conctotal");
    columns.push_back("cellcounttotal");
    if (classes == 8) columns.push_back("trans");

    const double none = std::numeric_limits<double>::quiet_NaN();
    m_removedRows.clear();
    int layerRow = -1;
    double layerDepth = none;
    std::vector<double> sums(columns.size(), 0.0);
    int count = 0;

    auto remove = [&](int row) {
        m_removedRows.push_back(row);
        (void)table.eraseDataSet(row);
        if (measurements) (void)measurements->eraseDataSet(row);
    };
    auto close = [&] {
        for (std::size_t k = 0; k < columns.size(); ++k) table.setValue(layerRow, columns[k], Variant(sums[k] / count));
        table.setValue(layerRow, "depth", Variant(layerDepth));
        layerRow = -1;
        layerDepth = none;
    };

    for (int i = 0; i < table.getRowCount();) {
        // A set flag ends the open layer before the depth checks, so it does so even when its own
        // row is then dropped.
        if (layerRow >= 0 && measurements && measurements->getAsInt(i, "FirstDataFlag") != 0) close();
        const double d = table.isNull(i, "depth") ? none : table.getAsDouble(i, "depth", none);
        if (std::isnan(d)) {
            remove(i);
            continue;
        }
        const double g = gridDepth(d);
        if (!withinTolerance(d, g)) {
            remove(i);
            continue;
        }
        if (layerRow >= 0 && layerDepth != g) close();
        if (layerRow < 0) {
            layerRow = i;
            layerDepth = g;
            for (std::size_t k = 0; k < columns.size(); ++k) sums[k] = table.getAsDouble(i, columns[k], 0.0);
            count = 1;
            ++i;
        } else {
            for (std::size_t k = 0; k < columns.size(); ++k) sums[k] += table.getAsDouble(i, columns[k], 0.0);
            ++count;
            // The earlier row goes and the later one stays, so i already points at the next row.
            // Depths 0.95, 1.05, 1.4 and 2.0 (base 0, spacing 1, tolerance 0.1) record rows 0 and
            // 1 and leave the layers 1 and 2.
            remove(layerRow);
            layerRow = i - 1;  // row i moved into the layer row's place
        }
    }
    if (layerRow >= 0) close();
}
