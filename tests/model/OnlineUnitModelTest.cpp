// The measurement model over the lists of an online analyser, per result channel.

#include <gtest/gtest.h>

#include "MeasurementTestSupport.h"
#include "model/ZynModelSynced.h"

namespace {

using modeltest::clock;
using modeltest::kDay;

class OnlineUnitModelTest : public modeltest::MeasurementModelTest {};

// Each type gets a unit of its own in the one seeded file, and the list names are built from the
// code, as "RawData" + code + "List". A failed ASSERT ends the whole test, so later types are then
// not run.
TEST_F(OnlineUnitModelTest, ResultsAndRawDataLoadPerChannel) {
    for (const char* type : {"yxo", "wz", "brund"}) {
        const std::string code = CZynModel::unitListCode(type);
        const std::string unit = code + "-7";
        {
            // The writer lives in its own block and commits before the document connects, so the
            // load below reads finished data.
            CZynImportModel writer;
            ASSERT_TRUE(writer.connect(path));
            ASSERT_TRUE(writer.begin());
            ASSERT_TRUE(writer.ensureUnit(type, unit));
            for (int i = 0; i < 4; ++i) {
                // The loop gives 8:00, 8:10, 8:20 and 8:30 with channels 1, 2, 1, 2 and conc0_f 0,
                // 1.5, 3.0, 4.5.
                const double t = clock(8, 10 * i);
                const int channel = 1 + i % 2;
                ASSERT_EQ(writer.addMeasurement(unit, t, 999999.0, i == 0), 1);
                ASSERT_TRUE(writer.addData(unit, t, "RawData" + code + "List",
                                           {{"datetime_f", Variant(t)}, {"raw_channel", Variant(channel)}}));
                ASSERT_TRUE(writer.addData(unit, t, "Result" + code + "List",
                                           {{"conc0_f", Variant(1.5 * i)}, {"channel", Variant(channel)}}));
            }
            writer.commit();
        }
        auto document = connected();
        ASSERT_EQ(document->load(type, unit, kDay, kDay + 1, false), 4) << type;
        EXPECT_EQ(document->getDataAsDouble(3, "Result" + code + "List", "conc0_f", false, -1), 4.5);
        CZynModelSynced second(document.get());
        // Rows are renumbered under the filter: channel 2 keeps i = 1 and i = 3, so row 1 here is
        // row 3 of the document.
        second.setChannelFilter(2);
        ASSERT_EQ(second.getNumMeasurements(), 2) << type;
        EXPECT_EQ(second.getDataAsDouble(0, "Result" + code + "List", "conc0_f", false, -1), 1.5);
        EXPECT_EQ(second.getDataAsDouble(1, "Result" + code + "List", "conc0_f", false, -1), 4.5);
        // The raw list names its channel column differently from the result list, yet both must
        // follow the same filtered row.
        EXPECT_EQ(second.getDataAsDouble(1, "RawData" + code + "List", "raw_channel", false, -1), 2.0);
        EXPECT_EQ(second.getDataAsDouble(1, "RawData" + code + "List", "datetime_f", false, -1), clock(8, 30));
    }
}

}  // namespace
