/*
 * Connects calculator slots with functions that create the calculators. Registering only stores a
 * factory for the slot; a calculator is constructed when its factory is called.
 */
#include "calc/ProbeCalculators.h"

#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "calc/ZynResultModelCalculatorHDR.h"
#include "calc/ZynResultModelCalculatorKV.h"
#include "calc/ZynResultModelCalculatorMND.h"
#include "calc/ZynResultModelCalculatorNQU.h"
#include "model/ZynModelSessionHandler.h"

namespace {

// Calculator needs a default constructor and must convert to CZynModelCalculatorInterface. The
// context is ignored, and each call returns a new object through a raw pointer, which nothing here
// deletes.
template <class Calculator>
ZynModelSessionHandler::CalculatorFactory factory() {
    return [](const CalculatorContext&) -> CZynModelCalculatorInterface* { return new Calculator(); };
}

}  // namespace

// Every factory has the same type, so the compiler does not notice a slot paired with the wrong
// class; check each pair by eye.
void registerProbeCalculators() {
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::KVTrans, factory<ZynResultModelCalculatorKVTrans>());
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::KVDepth, factory<ZynResultModelCalculatorKVDepth>());
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::KVConc, factory<ZynResultModelCalculatorKVConc>());
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::KVCellCounts,
                                                 factory<ZynResultModelCalculatorKVCellCounts>());
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::HDR, factory<ZynResultModelCalculatorHDR>());
}

void registerAnalyserCalculators() {
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::MND, factory<ZynResultModelCalculatorMND>());
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::NQU, factory<ZynResultModelCalculatorNQU>());
}

void registerDatabaseMaintenanceCalculator() {
    ZynModelSessionHandler::setCalculatorFactory(CalculatorSlot::DBMaintenance,
                                                 factory<ZynResultModelCalculatorDBMaintenance>());
}
