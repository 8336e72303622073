#pragma once
// The tox test's measurement types and the columns of its result table that each one fills.

#include <string>
#include <vector>

#include "DBCommon/units/UnitDataLists.h"

namespace unitlists {

// One tox-test measurement type: its catalogue name and the result columns that stand for it
// in the results by measurement type (empty: none).
struct VeqtalMeasurementType {
    std::string name{};  // "std_init1"
    std::string algaeVolume{}, conc{}, trans{}, genty{}, gentyDiff{}, gentyAverage{}, inhibition{},
        inhibitionAverage{};
    int dilution = 0;  // N of "probe_verdN_k", else 0
};

// The 28 types in catalogue order (ids 1 to 28).
const std::vector<VeqtalMeasurementType>& veqtalMeasurementTypes();

}  // namespace unitlists
