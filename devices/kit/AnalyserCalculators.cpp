/*
 * Enters the factories of the two result calculators in the Results stage, the MND one at place 70
 * and the NQU one at 80. Each factory ignores its context and returns a newly allocated calculator
 * by raw pointer.
 */
#include "devices/kit/AnalyserCalculators.h"

#include "devices/kit/ZynResultModelCalculatorMND.h"
#include "devices/kit/ZynResultModelCalculatorNQU.h"
#include "model/ZynModelSessionHandler.h"

// After the probes' transmission, depth, concentrations and cell counts (30 to 60), before the
// Hadrell's (90).
void registerAnalyserCalculators() {
    ZynModelSessionHandler::setCalculatorFactory(
        {CalculatorStage::Results, 70},
        [](const CalculatorContext&) -> CZynModelCalculatorInterface* { return new ZynResultModelCalculatorMND(); });
    ZynModelSessionHandler::setCalculatorFactory(
        {CalculatorStage::Results, 80},
        [](const CalculatorContext&) -> CZynModelCalculatorInterface* { return new ZynResultModelCalculatorNQU(); });
}
