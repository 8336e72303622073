// kvf files imported as the document imports them and handed to the registered calculators:
// records with their own air pressure keep it in bar in the raw data and get their depths from
// it by the seawater formula; records without fit parameters get no cell counts.

#include <gtest/gtest.h>

#include <cmath>

#include "FrameTestSupport.h"
#include "calc/SeawaterDepth.h"
#include "import/KVFImporter.h"
#include "import/KvfTestWriter.h"

namespace {

using namespace calctest;

class KvfImportTest : public FrameTest {
protected:
    // The file imported as the document imports it, and handed to the registered calculators.
    void importAndCalculate(const std::string& file) {
        CKVFImporter importer;
        CZynImportModel model;
        ASSERT_TRUE(model.connect(path));
        ASSERT_TRUE(model.begin());
        ASSERT_TRUE(importer.importFromFile(file, &model, nullptr)) << importer.getError();
        DataEvent event = model.commit();
        event.setFlags(DataEvent::ShowProgress);
        ASSERT_EQ(dispatch(event), 0);
    }
};

TEST_F(KvfImportTest, KvfRecordsWithTheirOwnAirPressureGetDepthsFromItInBar) {
    constexpr double kSalinity = 0.0;  // a file carries none: its import writes 0
    constexpr std::int32_t kFileAirPressure = 1013;  // mbar, the file's calibration
    struct Record {
        double gaugeDbar;    // as the file stores the pressure: dbar above the file's air pressure
        double airPressure;  // mbar, measured with the record; NaN: none
    };
    const Record records[] = {{5.0, 1023.54}, {20.0, 998.2}, {0.0, 1013.0}, {12.5, NAN}};

    std::vector<kvftest::ShortRecord> shortRecords;
    std::vector<std::pair<double, std::int32_t>> airPressures;
    for (std::size_t i = 0; i < std::size(records); ++i) {
        kvftest::ShortRecord r;
        r.number = static_cast<std::int32_t>(i + 1);
        r.datetime = at(0, 36000 + 60 * static_cast<int>(i));
        r.pressure = records[i].gaugeDbar;
        for (std::size_t k = 0; k < 8; ++k) r.channel[k] = 1000.0 + static_cast<double>(k);
        shortRecords.push_back(r);
        airPressures.emplace_back(records[i].airPressure, 0);
    }
    kvftest::Header h;
    h.text = "Version 2.05, Ser.Nr. 1234";
    kvftest::SensorCalibration calibration;
    calibration.airpressure = kFileAirPressure;
    kvftest::KvfWriter w;
    w.header(h).sensorCalibration(calibration).recordList(shortRecords);
    w.airPressures(airPressures);
    const std::string file = tmp.file("lake.kvf");
    w.write(file);

    ASSERT_NO_FATAL_FAILURE(importAndCalculate(file));

    const std::string unit = "KV-12-34";
    for (std::size_t i = 0; i < std::size(records); ++i) {
        const double time = shortRecords[i].datetime;
        const double absolute = records[i].gaugeDbar / 10.0 + kFileAirPressure / 1000.0;  // bar
        const Variant stored = result("RawDataKVList", unit, time, "airpressure");
        // A record without its own air pressure takes the parameter set's, the file's calibration.
        const double airMbar = std::isnan(records[i].airPressure) ? kFileAirPressure : records[i].airPressure;
        if (std::isnan(records[i].airPressure)) {
            EXPECT_TRUE(stored.isNull()) << i;
        } else {
            ASSERT_FALSE(stored.isNull()) << i;
            EXPECT_NEAR(stored.getAsDouble(), records[i].airPressure / 1000.0, 1e-12) << i;
        }
        // The seawater formula: gauge pressure over the density at 15 °C and standard gravity.
        const double gauge = absolute - airMbar / 1000.0;
        const double want = gauge * 100000.0 / seawaterDensity(kSalinity, 15.0, gauge) / 9.80665;
        const Variant depth = result("ResultKVList", unit, time, "depth");
        ASSERT_FALSE(depth.isNull()) << i;
        EXPECT_NEAR(depth.getAsDouble(), want, 1e-9) << i;
        EXPECT_GT(depth.getAsDouble(), -1.0) << i;
        EXPECT_LT(depth.getAsDouble(), 25.0) << i;
    }
}

// A file whose classes are marked for the fit but carry no fingerprints: no concentration can
// be calculated, and no cell count either (the list and the export show "--" for both, not a
// count of 0); the classes not marked keep their count of 0.
TEST_F(KvfImportTest, KvfRecordsWithoutFitParametersGetNoCellCounts) {
    std::vector<kvftest::ShortRecord> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].number = static_cast<std::int32_t>(i + 1);
        records[i].datetime = at(0, 36000 + 60 * static_cast<int>(i));
        records[i].pressure = 2.0;
        for (std::size_t k = 0; k < 8; ++k) records[i].channel[k] = 1000.0 + static_cast<double>(k);
    }
    kvftest::Header h;
    h.text = "Version 2.05, Ser.Nr. 1234";
    kvftest::AlgaeClasses classes;
    classes.names = {"Green", "Bluegreen", "Diatoms", "Cryptophyta", "Yellow", "Mixed", "Other", "None"};
    classes.useforfit = {1, 1, 1, 1, 0, 0, 0, 0};
    kvftest::KvfWriter w;
    w.header(h).sensorCalibration(kvftest::SensorCalibration{}).algaeClasses(classes).recordList(records);
    const std::string file = tmp.file("nofit.kvf");
    w.write(file);

    ASSERT_NO_FATAL_FAILURE(importAndCalculate(file));
    for (const auto& r : records) {
        for (const char* column : {"conc0", "conc3", "cellcount0", "cellcount3", "cellcounttotal"})
            EXPECT_TRUE(result("ResultKVList", "KV-12-34", r.datetime, column).isNull()) << column;
        EXPECT_EQ(result("ResultKVList", "KV-12-34", r.datetime, "cellcount4"), Variant(0.0));
        EXPECT_FALSE(result("ResultKVList", "KV-12-34", r.datetime, "depth").isNull());
    }
}

}  // namespace
