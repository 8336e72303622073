#pragma once
// The depth filter of the probes' results: depths snapped to layers (a base depth plus
// multiples of a spacing), results farther than the tolerance from their layer dropped, and
// consecutive results of one layer averaged into one row. The other lists of the same load
// are cut in step with the result list.

#include <string>
#include <vector>

#include "model/ZynModelInterface.h"

struct DepthFilterParameters {
    double baseDepth = 0.0;
    double spacing = 1.0;
    double tolerance = 0.1;
};

class DepthFilter : public DataFilterInterface {
public:
    DepthFilter(double baseDepth, double spacing, double tolerance) : m_parameters{baseDepth, spacing, tolerance} {}

    DepthFilterParameters getParameters() const { return m_parameters; }
    void setParameters(const DepthFilterParameters& parameters) { m_parameters = parameters; }

    // The result list of a unit type with the depth filter (the probes') is averaged per layer, its dropped rows
    // recorded and taken out of `measurements` too; any other list loses the recorded rows
    // when its length fits (else a warning, unchanged). Always true.
    bool apply(const std::string& listName, DataTable* table, DataTable* measurements) override;

    // The layer depth of a depth.
    double gridDepth(double depth) const;
    // Whether a depth lies within the tolerance of its layer depth.
    bool withinTolerance(double depth, double layer) const;

private:
    void filterResults(DataTable& table, DataTable* measurements, int classes);

    DepthFilterParameters m_parameters;
    std::vector<int> m_removedRows;
};
