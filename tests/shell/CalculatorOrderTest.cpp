// The calculators that the families of the build and the main window enter hear an event of a
// document in an order that keeps what they read before them: every place is taken once; the
// results of every family come before the outputs they drive, and those before the database's
// maintenance; of a unit type's result steps the transmission comes before the depth, that
// before the concentrations, and those before the cell counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "calc/ZynResultModelCalculator.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "devices/frame/DeviceControlMakers.h"
#include "devices/kit/io/OutputCalculators.h"
#include "model/ZynModelSessionHandler.h"
#include "services/UnitCatalogue.h"
#include "shell/DeviceControlFactory.h"

namespace {

enum class Kind { Results, Outputs, Maintenance };

Kind kindOf(ZynModelSessionInterface* session) {
    if (dynamic_cast<ZynResultModelCalculatorOutput*>(session)) return Kind::Outputs;
    if (dynamic_cast<ZynResultModelCalculatorDBMaintenance*>(session)) return Kind::Maintenance;
    return Kind::Results;
}

// The step a result calculator fills by the end of its name; -1 for one that fills them all.
int stepOf(const std::string& name) {
    static const std::vector<std::string> steps{"Trans", "Depth", "Conc", "CellCounts"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (name.ends_with(steps[i])) return static_cast<int>(i);
    }
    return -1;
}

class CalculatorOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ZynModelSessionHandler::destroyInstance();
        ZynModelSessionHandler::clearCalculatorFactories();
        // As the main window enters them before it makes the handler; no place is taken twice.
        DeviceControlMakers makers;
        registerDeviceFamilies(makers);
        ASSERT_NO_THROW({
            registerOutputCalculators(nullptr);
            registerDatabaseMaintenanceCalculator();
            makers.enterCalculators();
        });
        ZynModelSessionHandler* handler = ZynModelSessionHandler::getInstance(CalculatorContext{});
        heard = handler->findSessions("/tmp/any.qdb");
    }
    void TearDown() override {
        ZynModelSessionHandler::destroyInstance();
        ZynModelSessionHandler::clearCalculatorFactories();
    }

    std::vector<ZynModelSessionInterface*> heard;
};

}  // namespace

TEST_F(CalculatorOrder, ResultsComeBeforeTheOutputsAndTheOutputsBeforeTheMaintenance) {
    std::vector<Kind> kinds;
    for (ZynModelSessionInterface* s : heard) kinds.push_back(kindOf(s));
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), Kind::Results);
    EXPECT_EQ(kinds.back(), Kind::Maintenance);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), Kind::Outputs), kinds.end());
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
}

TEST_F(CalculatorOrder, AUnitTypesTransmissionComesBeforeItsDepthConcentrationsAndCellCounts) {
    std::map<std::string, std::vector<int>> stepsOf;  // by unit type, in the order they hear an event
    for (ZynModelSessionInterface* s : heard) {
        auto* calc = dynamic_cast<ZynResultModelCalculator*>(s);
        if (!calc) continue;
        for (const units::UnitType& unit : units::all()) {
            const std::string code(unit.code);
            if (calc->acceptsUnitType(code)) stepsOf[code].push_back(stepOf(calc->getCalculatorName()));
        }
    }
    // The Kavrelscope's four steps are calculators of their own.
    EXPECT_EQ(stepsOf["kv"], (std::vector<int>{0, 1, 2, 3}));
    for (const auto& [code, steps] : stepsOf) EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << code;
}
