#include "devices/probe/ProbeCalculators.h"

#include <memory>
#include <string>
#include <vector>

#include "calc/MissingResults.h"
#include "devices/probe/ProbeListNames.h"
#include "devices/probe/ZynResultModelCalculatorHDR.h"
#include "devices/probe/ZynResultModelCalculatorKV.h"
#include "model/ZynModelSessionHandler.h"

namespace {

template <class Calculator>
ZynModelSessionHandler::CalculatorFactory factory() {
    return [](const CalculatorContext&) -> CZynModelCalculatorInterface* { return new Calculator(); };
}

// The Kavrelscope transmission calculator with the depth, concentration and cell-count
// calculators as its followers: it calculates an event for all four in one transaction. The
// three registered after it take only what it left to them (an event it had handled already).
CZynModelCalculatorInterface* kvChain(const CalculatorContext&) {
    std::vector<std::unique_ptr<ZynResultModelCalculator>> followers;
    followers.push_back(std::make_unique<ZynResultModelCalculatorKVDepth>());
    followers.push_back(std::make_unique<ZynResultModelCalculatorKVConc>());
    followers.push_back(std::make_unique<ZynResultModelCalculatorKVCellCounts>());
    auto trans = std::make_unique<ZynResultModelCalculatorKVTrans>();
    trans->setFollowers(std::move(followers));
    return trans.release();
}

// A Kavrelscope result row that one of the four calculators has not reached: its column is
// null although the measurement's raw data and parameter set give it a value. The
// transmission: the set has its calibration and does not say the probe has none (dataflags
// 0x02); the depth: a pressure, a salinity and an air pressure (measured or the set's); the
// concentrations: the set fits a class (a fit that fails on such a set is tried again); the
// cell counts: the concentrations are there (each of them gives a count).
UnreachedResults kvUnreachedResults() {
    using namespace probelists;
    const std::string kv = "kv";
    std::vector<std::string> useForFit;
    for (int k = 0; k < KVCellCountParams::classCount; ++k) useForFit.push_back("useforfit" + std::to_string(k));
    UnreachedResults row;
    row.columns = {
        {"trans", "", "", "k.trans", ""},
        {"depth", "", "r.pressure is not null", "k.salinity", "r.airpressure is not null or k.airpressure"},
        {"conctotal", "", "", "k.fit", ""},
        {"cellcounttotal", "s.conctotal is not null", "", "", ""},
    };
    row.setFacts = {
        {"trans", parameterHeld(kv, kvMeasurementSet, {"trans_offset"}) + " and " +
                      parameterHeld(kv, kvMeasurementSet, {"trans_gradient"}) + " and not " +
                      parameterHeld(kv, kvFitSet, {"dataflags"}, "cast(v.Value as integer) & 2 <> 0")},
        {"salinity", parameterHeld(kv, kvMeasurementSet, {"salinity"})},
        {"airpressure", parameterHeld(kv, kvMeasurementSet, {"airpressure"})},
        {"fit", parameterHeld(kv, kvFitSet, useForFit, "cast(v.Value as integer) <> 0")},
    };
    return row;
}

}  // namespace

// The places of the results: the handhelds' take 10 and 20, the probes' 30 to 60 and 90, the
// analysers' (the kit's) 70 and 80; a calculator hears an event at its place.
void registerProbeCalculators() {
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 30}, kvChain);
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 40}, factory<ZynResultModelCalculatorKVDepth>());
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 50}, factory<ZynResultModelCalculatorKVConc>());
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 60},
                                                 factory<ZynResultModelCalculatorKVCellCounts>());
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 90}, factory<ZynResultModelCalculatorHDR>());
    setUnreachedResults("kv", kvUnreachedResults());
}
