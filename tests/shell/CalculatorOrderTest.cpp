// The calculators that the families of the build and the main window enter hear an event of a
// document in one fixed order: the results of every family, then the outputs they drive, then
// the database's maintenance.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "calc/ProbeCalculators.h"
#include "devices/frame/DeviceControlMakers.h"
#include "devices/kit/io/OutputCalculators.h"
#include "model/ZynModelSessionHandler.h"
#include "shell/DeviceControlFactory.h"

namespace {

std::string typeName(const ZynModelSessionInterface& session) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(session).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(session).name());
}

}  // namespace

TEST(CalculatorOrder, TheCalculatorsOfEveryFamilyHearAnEventInOneFixedOrder) {
    ZynModelSessionHandler::destroyInstance();
    ZynModelSessionHandler::clearCalculatorFactories();
    // As the main window enters them before it makes the handler.
    DeviceControlMakers makers;
    registerDeviceFamilies(makers);
    registerOutputCalculators(nullptr);
    registerDatabaseMaintenanceCalculator();
    makers.enterCalculators();
    ZynModelSessionHandler* handler = ZynModelSessionHandler::getInstance(CalculatorContext{});

    std::vector<std::string> heard;
    for (ZynModelSessionInterface* s : handler->findSessions("/tmp/any.qdb")) heard.push_back(typeName(*s));
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "ZynResultModelCalculatorWD",
                         "ZynResultModelCalculatorGW",
                         "ZynResultModelCalculatorKVTrans",
                         "ZynResultModelCalculatorKVDepth",
                         "ZynResultModelCalculatorKVConc",
                         "ZynResultModelCalculatorKVCellCounts",
                         "ZynResultModelCalculatorMND",
                         "ZynResultModelCalculatorNQU",
                         "ZynResultModelCalculatorHDR",
                         "VQCalculator_probe_init1",
                         "VQCalculator_probe_verd1_0",
                         "VQCalculator_std_init1",
                         "VQCalculator_std_ctr1",
                         "VQCalculator_std_ref1_0",
                         "ZynResultModelCalculatorJX",
                         "ZynResultModelCalculatorAOut",
                         "ZynResultModelCalculatorDOut",
                         "ZynResultModelCalculatorTextOut",
                         "ZynResultModelCalculatorDBMaintenance",
                     }));
    ZynModelSessionHandler::destroyInstance();
    ZynModelSessionHandler::clearCalculatorFactories();
}
