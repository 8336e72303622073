// The output calculators on a real database: analogue outputs and relays of simulated
// modules on a pseudo-terminal, and the daily text result files in a temp folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/frame/FrameFakes.h"
#include "calc/FrameTestSupport.h"
#include "comm/FakeDevice.h"
#include "comm/PtyPair.h"
#include "comm/SerCheck.h"
#include "devices/kit/io/AdamSimulator.h"
#include "devices/kit/io/ModuleTiming.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/io/OutputCalculators.h"
#include "services/FileMatcher.h"
#include "views/ViewDescriptor.h"
#include "views/ZynViewDef.h"

namespace {

// The daily files start with this name, so the literal file names in the tests below depend on it.
const std::string kUnit = "YXO-03-17";

// Lets a test choose the number of sample channels. With one, the outputs' channel filter is not
// applied; with two, it is.
class ChannelDevice : public testsupport::FakeDevice {
public:
    unsigned getChannelCount() override { return channels; }
    unsigned channels = 1;
};

// The active-device service of an online analyser.
class Devices : public framefakes::FakeActiveDevice {
public:
    // Has to agree with the unit type of the stored measurements and of the IO manager, which the
    // fixtures set to the same text.
    Devices() { unitType = "yxo"; }
};

// Reads in binary, so the line ends reach the test as written. A file that cannot be opened gives
// an empty text, which the size checks of the callers then catch.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at CR LF and drops whatever follows the last one, so a record without its line end is not
// counted: "a\r\nb" gives just "a".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", at)) {
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// 2024-01-31 14:05:00 as an OLE date.
constexpr double kJan31 = 45322.0 + (14 * 3600 + 5 * 60) / 86400.0;

}  // namespace

TEST(TextResultRecord, RecordsFollowTheWorkedExample) {
    // Time 0 makes a header record, P21, whose date and time columns come from the given text.
    // With a real time the record is P24 for numbers and P25 for text, and the date and time are
    // put in front of the values.
    EXPECT_EQ(ZynResultModelCalculatorTextOut::formatTextResultRecord(0.0, "Date;Time;A;B", ";"),
              "P21;02.00;4;Date;Time;A;B");
    EXPECT_EQ(ZynResultModelCalculatorTextOut::formatTextResultRecord(kJan31, "1.25;0.40", ";"),
              "P24;02.00;4;01/31/24;14:05:00;1.25;0.40");
    EXPECT_EQ(ZynResultModelCalculatorTextOut::formatTextResultRecord(kJan31, "A;B", ";"),
              "P25;02.00;4;01/31/24;14:05:00;A;B");
    EXPECT_EQ(ZynResultModelCalculatorTextOut::dayFileName(kUnit, kJan31), "YXO-03-17_20240131.txt");
    // Dates outside the supported span are held at its ends: day -5 lies before 1970, and day
    // 60000 falls in 2064.
    EXPECT_EQ(ZynResultModelCalculatorTextOut::dayFileName(kUnit, -5.0), "YXO-03-17_19700101.txt");
    EXPECT_EQ(ZynResultModelCalculatorTextOut::dayFileName(kUnit, 60000.0), "YXO-03-17_20380101.txt");
    // With no folder configured the files go next to the database; a configured folder wins.
    EXPECT_EQ(ZynResultModelCalculatorTextOut::resultFolder("", "/data/lake/online.qdb"), "/data/lake");
    EXPECT_EQ(ZynResultModelCalculatorTextOut::resultFolder("/srv/results", "/data/lake/online.qdb"), "/srv/results");
}

// The range maps linearly onto 16 mA above 4: for 25 in 0 to 100 the result is 4 + 16 * 0.25 = 8.
// Values outside the range are held at 4 or 20.
TEST(AOutCurrent, ValuesMapOntoFourToTwentyMilliAmps) {
    struct Case {
        double value, expected;
    } cases[] = {{0, 4.0}, {25, 8.0}, {50, 12.0}, {100, 20.0}, {-10, 4.0}, {150, 20.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ZynResultModelCalculatorAOut::currentFor(c.value, 0, 100), c.expected);
    // A range of no width would divide by zero, and a missing value has no place on the scale.
    // Both come back as NaN, not as a current that looks real.
    EXPECT_TRUE(std::isnan(ZynResultModelCalculatorAOut::currentFor(5, 3, 3)));
    EXPECT_TRUE(std::isnan(ZynResultModelCalculatorAOut::currentFor(NAN, 0, 100)));
}

// Prepares the process-wide services the calculators use, along with a device of the matching unit
// type. Derived fixtures call this SetUp before their own.
class OutputCalculators : public calctest::FrameTest {
protected:
    void SetUp() override {
        calctest::FrameTest::SetUp();
        // The controller is a singleton, so it is made anew for each test. The go-ahead flag must
        // be set: without it a calculator reports an error and drives nothing.
        ZynAppControler::destroyInstance();
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        ProgramViews::destroyInstance();
        // Follows the controller's renewal because the path of the views comes from it.
        ProgramViews::getInstance(ZynAppControler::getInstance()->getViewDescriptorPath(), nullptr);
        devices.device = &device;
        iniStore()->setParam("measurementinterval", Variant(10.0));
    }
    void TearDown() override {
        // The views go before the base fixture takes down what it set up.
        ProgramViews::destroyInstance();
        calctest::FrameTest::TearDown();
    }
    // A yxo measurement with its result row.
    DataEvent store(double time, const NamedValueList& results) {
        // Writes the measurement and its result row through the import, then dresses the resulting
        // event up as one from the device. A failed ASSERT inside the lambda leaves just the
        // lambda, so the rest of store still runs.
        DataEvent e = import([&](CZynImportModel& m) {
            ASSERT_TRUE(m.ensureUnit("yxo", kUnit));
            // The import must report exactly one new measurement, so callers give each stored
            // measurement its own time.
            ASSERT_EQ(m.addMeasurement(kUnit, time, 0.0, false), 1);
            ASSERT_TRUE(m.addData(kUnit, time, "ResultYXOList", results)) << m.getLastError();
        });
        // DeviceData is what sets new measurements apart from an imported file, which the output
        // calculators ignore.
        e.setFlags(DataEvent::DeviceData | DataEvent::TimeRange);
        e.setDBPath(path);
        e.setUnitType("yxo");
        e.setUnitName(kUnit);
        // Begin and end are equal, so the event covers this one measurement. Tests that need a
        // longer span move the begin back.
        e.setBeginTime(time);
        e.setEndTime(time);
        return e;
    }
    // Declared before the service that points to it, so it outlives that service.
    ChannelDevice device;
    Devices devices;
};

// Adds an IO manager already connected to four currents and four relays. Members are destroyed in
// reverse order, so the manager goes first, while the simulator and the line it uses still exist.
class OutputModules : public OutputCalculators {
protected:
    void SetUp() override {
        OutputCalculators::SetUp();
        ASSERT_TRUE(pair.ok());
        sim = std::make_unique<testsupport::AdamSimulator>(pair.deviceEnd());
        sim->addModule(0, "4024");
        sim->addModule(1, "4060");
        io = std::make_unique<CIOManager>(tmp.file("io.xml"));
        io->setModuleTiming(testsupport::briskModuleTiming());
        io->setUnitType("yxo");
        ASSERT_TRUE(testsupport::connectModules(*io, pair.programEnd(), 4, 4));
    }
    testsupport::PtyPair pair;
    std::unique_ptr<testsupport::AdamSimulator> sim;
    std::unique_ptr<CIOManager> io;
};

TEST_F(OutputModules, TheNewestMeasurementDrivesTheConfiguredOutputs) {
    // The fields in use are the result column, the sample channel filter and the values that stand
    // for 4 and 20 mA.
    ASSERT_TRUE(io->setAOutChannel(0, {0, "conc0_f", "", 0.0, 100.0}));
    ASSERT_TRUE(io->setAOutChannel(1, {0, "conctotal", "channel1", 0.0, 10.0}));
    // An unknown column must not keep the other outputs from being driven.
    ASSERT_TRUE(io->setAOutChannel(2, {0, "no_such_column", "", 0.0, 10.0}));
    ASSERT_TRUE(io->setAOutChannel(3, {0, "conc1_f", "", 0.0, 100.0}));
    ASSERT_TRUE(io->setDOutChannel(0, {0, "alarmtotal", "", false}));
    ASSERT_TRUE(io->setDOutChannel(1, {0, "watchdog", "", false}));
    ZynResultModelCalculatorAOut aout(io.get(), &devices);
    ZynResultModelCalculatorDOut dout(io.get(), &devices);

    // On these ranges 25 of 100 gives 8 mA and 5 of 10 gives 12 mA. The alarm value of -1 switches
    // its relay on. conc1_f is left out on purpose for output 3.
    DataEvent first = store(calctest::at(0, 0), {{"conc0_f", Variant(25.0)},
                                                 {"conctotal", Variant(5.0)},
                                                 {"channel", Variant(1)},
                                                 {"alarmtotal", Variant(-1)}});
    aout.reload(&first);
    dout.reload(&first);
    EXPECT_TRUE(first.isHandledBy("AOutResultCalculator"));
    EXPECT_TRUE(first.isHandledBy("DOutResultCalculator"));
    EXPECT_DOUBLE_EQ(sim->module(0).current[0], 8.0);
    EXPECT_DOUBLE_EQ(sim->module(0).current[1], 12.0);  // one sample channel: no filter
    EXPECT_DOUBLE_EQ(sim->module(0).current[3], 4.0);   // no value: unchanged from the reset
    EXPECT_TRUE(sim->module(1).relay[0]);
    // The watchdog relay follows no result, so the reload leaves it off.
    EXPECT_FALSE(sim->module(1).relay[1]);

    // Two sample channels: "channel1" follows only measurements of channel 2.
    device.channels = 2;
    // The filter text counts from 0 and the channel column from 1, so channel 1 here does not
    // match "channel1". Output 1 therefore stays at 12 mA, although a total of 10 would mean 20.
    DataEvent second = store(calctest::at(0, 60), {{"conc0_f", Variant(100.0)},
                                                   {"conctotal", Variant(10.0)},
                                                   {"channel", Variant(1)},
                                                   {"alarmtotal", Variant(0)}});
    aout.reload(&second);
    dout.reload(&second);
    EXPECT_DOUBLE_EQ(sim->module(0).current[0], 20.0);
    EXPECT_DOUBLE_EQ(sim->module(0).current[1], 12.0);
    // An alarm value of 0 switches the relay off again.
    EXPECT_FALSE(sim->module(1).relay[0]);
    // Channel 2 matches the filter, and 2.5 of 10 gives 4 + 16 * 0.25 = 8 mA.
    DataEvent third = store(calctest::at(0, 120), {{"conctotal", Variant(2.5)}, {"channel", Variant(2)}});
    aout.reload(&third);
    EXPECT_DOUBLE_EQ(sim->module(0).current[1], 8.0);
    EXPECT_DOUBLE_EQ(sim->module(0).current[0], 20.0);  // no value: keeps its current
}

TEST_F(OutputModules, EventsThatAreNotNewDeviceDataLeaveTheOutputsAlone) {
    ASSERT_TRUE(io->setAOutChannel(0, {0, "conc0_f", "", 0.0, 100.0}));
    ZynResultModelCalculatorAOut aout(io.get(), &devices);
    DataEvent event = store(calctest::at(0, 0), {{"conc0_f", Variant(50.0)}});
    DataEvent fileImport = event;
    // Clears what was copied, so the event can be filled again with a time range but without the
    // DeviceData flag.
    fileImport.reset();
    fileImport.setFlags(DataEvent::TimeRange);
    fileImport.setUnitType("yxo");
    fileImport.setUnitName(kUnit);
    fileImport.setEndTime(calctest::at(0, 0));
    aout.reload(&fileImport);
    // An event that is not for the calculator is left unmarked; the current is still the 4 mA set
    // on connecting, not the 12 that a value of 50 would give.
    EXPECT_FALSE(fileImport.isHandledBy("AOutResultCalculator"));
    EXPECT_DOUBLE_EQ(sim->module(0).current[0], 4.0);

    // Without the go-ahead the same measurement counts as handled but carries an error, and the
    // current does not move.
    ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
    event.clearOutcome();
    aout.reload(&event);
    EXPECT_TRUE(event.isHandledBy("AOutResultCalculator"));
    EXPECT_EQ(event.outcome().errorCode, 200008);
    EXPECT_DOUBLE_EQ(sim->module(0).current[0], 4.0);
}

// The outputs are driven from the file after every new line: a calculator reads it only when
// it has an output to drive (a file it cannot open shows whether it tried).
TEST_F(OutputModules, OnlyACalculatorWithAnOutputToDriveReadsTheFile) {
    DataEvent stored = store(calctest::at(0, 0), {{"conc0_f", Variant(50.0)}, {"alarmtotal", Variant(-1)}});
    stored.setDBPath(tmp.path().string());  // a folder: no database opens there
    struct Case {
        bool configured;
        bool reads;
    };
    // The first round has no output that follows a result, the second gives each calculator one.
    // The sample relay stays configured in both and must not cause a read.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.configured);
        // Relays on the watchdog or a sample valve follow no result.
        ASSERT_TRUE(io->setAOutChannel(0, {0, c.configured ? "conc0_f" : "", "", 0.0, 100.0}));
        ASSERT_TRUE(io->setDOutChannel(0, {0, c.configured ? "alarmtotal" : "watchdog", "", false}));
        ASSERT_TRUE(io->setDOutChannel(1, {0, "sample_channel0", "", false}));
        ZynResultModelCalculatorAOut aout(io.get(), &devices);
        ZynResultModelCalculatorDOut dout(io.get(), &devices);
        // Reloading marks the event as handled, so each round starts from an unmarked copy.
        DataEvent event = stored;
        std::string log;
        {
            // The inner block limits the capture to the two reloads; the text is taken before the
            // capture ends.
            calctest::LogCapture capture;
            aout.reload(&event);
            dout.reload(&event);
            log = capture.text();
        }
        // Having nothing to drive still counts as handling the event, so the mark alone cannot
        // tell whether the file was read.
        EXPECT_TRUE(event.isHandledBy("AOutResultCalculator"));
        EXPECT_TRUE(event.isHandledBy("DOutResultCalculator"));
        // The failed opening is logged under the calculator's own name, so its presence in the log
        // shows an attempt to read.
        const auto tries = [&](const char* calculator) {
            return log.find(std::string(calculator) + "::reload") != std::string::npos;
        };
        EXPECT_EQ(tries("ZynResultModelCalculatorAOut"), c.reads) << log;
        EXPECT_EQ(tries("ZynResultModelCalculatorDOut"), c.reads) << log;
    }
}

TEST_F(OutputCalculators, TheOutputCalculatorsRegisterBeforeTheDatabaseMaintenance) {
    // The session has to leave the old handler before that is destroyed. The calculators are then
    // registered before the session joins the new handler, and the fixture's pointer is refreshed
    // because the old instance is gone.
    handler->unregisterSession(source.get());
    ZynModelSessionHandler::destroyInstance();
    registerOutputCalculators(nullptr);
    handler = ZynModelSessionHandler::getInstance();
    handler->registerSession(source.get());
    std::vector<std::string> order;
    for (ZynModelSessionInterface* s : handler->sessions()) {
        // Sessions of other kinds fail the cast and are passed over; the names keep the handler's
        // own order.
        if (auto* out = dynamic_cast<ZynResultModelCalculatorOutput*>(s)) order.push_back(out->getHandlerName());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"AOutResultCalculator", "DOutResultCalculator", "TextOutResultCalculator"}));
}

// Sends the daily files to a folder of their own and gives the device service a log port whose
// lines can be read back.
class TextResults : public OutputCalculators {
protected:
    void SetUp() override {
        OutputCalculators::SetUp();
        folder = tmp.path() / "results";
        std::filesystem::create_directories(folder);
        device.textResults.path = folder.string();
        device.textResults.view = "Export all";
        devices.logPort = &logPort;
    }
    // Makes a fresh calculator on each call. It is given pointers to the fixture's service and
    // matcher, so it must not outlive the fixture.
    ZynResultModelCalculatorTextOut writer() {
        return ZynResultModelCalculatorTextOut(&devices, &matcher, [](CZynModelInterface* model) {
            return std::make_unique<CZynViewDef>(model, nullptr);
        });
    }
    std::filesystem::path folder;
    CMFCFileMatcher matcher;
    CSerCheck logPort;
};

TEST_F(TextResults, MeasurementsAreAppendedToTheFileOfTheirDay) {
    auto text = writer();
    const double before = 45322.0 + (23 * 3600 + 59 * 60) / 86400.0;  // 2024-01-31 23:59
    const double after = 45323.0 + 60 / 86400.0;                       // 2024-02-01 00:01
    DataEvent night = store(before, {{"conc0_f", Variant(1.25)}});
    DataEvent morning = store(after, {{"conc0_f", Variant(2.5)}, {"channel", Variant(2)}});
    // Ends with the later measurement and is then stretched back to the earlier one, so a single
    // event spans midnight and has to fill two files.
    DataEvent both = morning;
    both.setBeginTime(before);
    text.reload(&both);
    EXPECT_TRUE(both.isHandledBy("TextOutResultCalculator"));
    const auto jan = lines(readFile(folder / "YXO-03-17_20240131.txt"));
    const auto feb = lines(readFile(folder / "YXO-03-17_20240201.txt"));
    // A header and one record in each file.
    ASSERT_EQ(jan.size(), 2u);
    ASSERT_EQ(feb.size(), 2u);
    EXPECT_EQ(jan[0], feb[0]);
    EXPECT_NE(jan[0].find("\t02.00\t"), std::string::npos);
    EXPECT_NE(jan[0].find("\tDate\tTime\t"), std::string::npos);
    EXPECT_NE(jan[1].find("\t01/31/24\t23:59:00\t"), std::string::npos) << jan[1];
    EXPECT_NE(jan[1].find("\t1.25"), std::string::npos) << jan[1];
    EXPECT_NE(jan[0].find("\tTime\tChannel\t"), std::string::npos) << jan[0];
    EXPECT_NE(feb[1].find("\t02/01/24\t00:01:00\t"), std::string::npos);
    // The log port holds the newest record and a header with its time.
    EXPECT_EQ(logPort.getDataLine(), feb[1] + "\r\n");
    EXPECT_NE(logPort.getHeaderLine().find("\t02/01/24\t00:01:00\t"), std::string::npos);

    // A second event of the same day appends without a header; an empty file gets one.
    DataEvent later = store(after + 0.01, {{"conc0_f", Variant(3.0)}});
    text.reload(&later);
    EXPECT_EQ(lines(readFile(folder / "YXO-03-17_20240201.txt")).size(), 3u);
    // Leaves the file in place with no content. Existing is not enough: the header depends on
    // whether the file holds anything.
    std::ofstream(folder / "YXO-03-17_20240131.txt", std::ios::trunc).close();
    DataEvent again = night;
    // Another handler's mark must not stop this calculator, and the emptied file has to come back
    // exactly as it was first written.
    again.addHandledBy("other");
    text.reload(&again);
    EXPECT_EQ(lines(readFile(folder / "YXO-03-17_20240131.txt")), jan);
}

TEST_F(TextResults, AnEmptyFolderMeansTheDatabasesFolderAndOldFilesGo) {
    device.textResults.path.clear();
    device.textResults.maxAge = 7;
    const auto dbFolder = std::filesystem::path(path).parent_path();
    // Whole days since the epoch in UTC, matching the time stamps set below, so the ages do not
    // depend on the hour at which the test runs.
    const long long today = static_cast<long long>(std::time(nullptr)) / 86400;
    auto touch = [&](const std::string& name, long long daysBack) {
        // The temporary stream closes at the end of this statement. That has to happen before
        // utime, as a later write would replace the modification time with the present.
        std::ofstream(dbFolder / name) << "x";
        utimbuf t{};
        t.actime = t.modtime = static_cast<time_t>((today - daysBack) * 86400 + 3600);
        utime((dbFolder / name).c_str(), &t);
    };
    // Both names carry dates from 2020, yet just the file last changed 8 days ago goes: age is
    // taken from the modification time, and exactly 7 days is still kept.
    touch("YXO-03-17_20200101.txt", 8);
    touch("YXO-03-17_20200102.txt", 7);
    // Neither a name without a date nor the file of another unit is touched, though both are well
    // past the limit.
    touch("YXO-03-17_notes.txt", 30);
    touch("YXO-03-18_20200101.txt", 30);
    auto text = writer();
    DataEvent event = store(kJan31, {{"conc0_f", Variant(1.0)}});
    text.reload(&event);
    EXPECT_TRUE(std::filesystem::exists(dbFolder / "YXO-03-17_20240131.txt"));
    EXPECT_FALSE(std::filesystem::exists(dbFolder / "YXO-03-17_20200101.txt"));
    EXPECT_TRUE(std::filesystem::exists(dbFolder / "YXO-03-17_20200102.txt"));
    EXPECT_TRUE(std::filesystem::exists(dbFolder / "YXO-03-17_notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(dbFolder / "YXO-03-18_20200101.txt"));
}

TEST_F(TextResults, WithoutTheViewOfTheTextResultsNoDailyFileIsWritten) {
    struct Case {
        const char* view;
        const char* logged;
    };
    const Case cases[] = {{"", ""}, {"No such view", "Textergebnis-Ansicht 'No such view'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        device.textResults.view = c.view;
        auto text = writer();
        // The second round stores its measurement 14.4 minutes later, since both rounds share one
        // database and each needs a time of its own.
        DataEvent event = store(kJan31 + (c.view[0] ? 0.01 : 0.0), {{"conc0_f", Variant(1.0)}});
        std::string log;
        {
            calctest::LogCapture capture;
            text.reload(&event);
            log = capture.text();
        }
        EXPECT_TRUE(event.isHandledBy("TextOutResultCalculator"));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        // The missing view must not send the file to the database's folder instead.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path() / "YXO-03-17_20240131.txt"));
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(logPort.getDataLine().find("\t01/31/24\t"), std::string::npos);  // the log port is served
    }
}

// Without text results the log port still gets the record of the event's newest measurement
// (a later one of the unit is not the event's).
TEST_F(TextResults, WithoutTheViewTheLogPortGetsTheNewestMeasurementOfTheEvent) {
    device.textResults.view = "";
    auto text = writer();
    const double minute = 1.0 / 1440;
    DataEvent first = store(kJan31, {{"conc0_f", Variant(1.0)}});
    // The event ends with this middle measurement and is stretched back to the first. The third
    // one is newer but lies outside it, so the log port must show 14:06, not 14:07.
    DataEvent second = store(kJan31 + minute, {{"conc0_f", Variant(2.0)}});
    (void)store(kJan31 + 2 * minute, {{"conc0_f", Variant(3.0)}});
    second.setBeginTime(kJan31);
    text.reload(&second);
    const ExportUnit format;
    // With no view there are no value columns, so the expected record consists of the fixed
    // fields, date and time. The header line is the same text.
    const std::string record =
        ZynResultModelCalculatorTextOut::formatTextResultRecord(kJan31 + minute, "", format.getSeparator()) + format.getEol();
    EXPECT_EQ(logPort.getDataLine(), record);
    EXPECT_EQ(logPort.getHeaderLine(), record);
    EXPECT_NE(record.find("\t14:06:00\t"), std::string::npos) << record;
}

TEST_F(TextResults, AFileThatCannotBeOpenedIsReportedAndTheLogPortStillServed) {
    // A file cannot be opened for writing under a name that a folder already has, which makes the
    // failure repeatable whatever rights the test runs with.
    std::filesystem::create_directory(folder / "YXO-03-17_20240131.txt");  // a folder in the file's place
    auto text = writer();
    DataEvent event = store(kJan31, {{"conc0_f", Variant(1.0)}});
    std::string log;
    {
        calctest::LogCapture capture;
        text.reload(&event);
        log = capture.text();
    }
    EXPECT_NE(log.find("Kann Textergebnisdatei nicht öffnen"), std::string::npos);
    // The log port's record does not depend on the file, so it still carries the measurement's
    // time.
    EXPECT_NE(logPort.getDataLine().find("\t01/31/24\t14:05:00\t"), std::string::npos);
}
