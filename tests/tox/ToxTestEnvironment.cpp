// The measurement-type texts are a process-wide cache read from the default database; each
// test process lets it go before it ends.

#include <gtest/gtest.h>

#include "tox/VQMeasurementTypeTranslater.h"

namespace {

class ReleaseMeasurementTypeTexts : public ::testing::Environment {
public:
    void TearDown() override { VQMeasurementTypeTranslater::destroyInstance(); }
};

[[maybe_unused]] const ::testing::Environment* const kRelease =
    ::testing::AddGlobalTestEnvironment(new ReleaseMeasurementTypeTexts);

}  // namespace
