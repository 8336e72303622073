#include "devices/probe/ProbeCalculators.h"

#include <memory>
#include <vector>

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
}
