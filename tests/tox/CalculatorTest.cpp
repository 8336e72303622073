// The tox-test calculation sessions on the planner's events: the worked inhibitions and pair
// results filed into the tox-test measurement's result row, and the frame's checks.

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tox/ToxTestSupport.h"

namespace toxtest {
namespace {

double cell(DataTable& row, const std::string& column) { return row.getAsDouble(0, column, NAN); }

TEST_F(ToxTest, PlannerEventsFileTheWorkedResults) {
    db->workedTox({{"std_init1_algaevolume", Variant(150.0)}});
    recalculateAll();
    auto row = db->resultRow();

    // Initial standards and probes are taken over as the analyser stored them.
    EXPECT_EQ(cell(*row, "std_init1_conc"), 101.0);
    EXPECT_EQ(cell(*row, "std_init1_trans"), 88.0);
    EXPECT_EQ(cell(*row, "std_init1_genty"), 0.61);
    EXPECT_EQ(cell(*row, "std_init1_algaevolume"), 150.0);  // the planner's, untouched
    EXPECT_EQ(cell(*row, "std_init2_genty"), 0.62);
    EXPECT_EQ(cell(*row, "probe_init1_genty"), 0.5);
    EXPECT_EQ(cell(*row, "probe_init2_trans"), 76.0);
    // Controls: the mean yield and the difference in percent of the larger yield.
    EXPECT_DOUBLE_EQ(cell(*row, "std_ctrresult_genty_average"), 0.5);
    EXPECT_NEAR(cell(*row, "std_ctrresult_genty_diff"), 0.1 / 0.55 * 100.0, 1e-9);
    // References against the mean control yield 0.5 with hmax 100.
    EXPECT_DOUBLE_EQ(cell(*row, "std_ref1_0_inhib"), 25.0);
    EXPECT_DOUBLE_EQ(cell(*row, "std_ref1_1_inhib"), 12.5);
    EXPECT_DOUBLE_EQ(cell(*row, "std_ref1result_inhib_average"), 18.75);
    EXPECT_NEAR(cell(*row, "std_ref1result_genty_diff"), 14.2857, 1e-4);
    EXPECT_DOUBLE_EQ(cell(*row, "std_ref2_0_inhib"), 50.0);
    EXPECT_DOUBLE_EQ(cell(*row, "std_ref2result_inhib_average"), 45.0);
    // Dilutions: the same rule, the pair's G value; dilution 12 is not dilution 1.
    EXPECT_DOUBLE_EQ(cell(*row, "probe_verd4_0_inhib"), 25.0);
    EXPECT_DOUBLE_EQ(cell(*row, "probe_verd4_1_inhib"), 12.5);
    EXPECT_DOUBLE_EQ(cell(*row, "probe_verd4result_inhib_average"), 18.75);
    EXPECT_NEAR(cell(*row, "probe_verd4result_genty_diff"), 14.2857, 1e-4);
    EXPECT_EQ(cell(*row, "probe_verd4result_gvalue"), 4.0);
    EXPECT_EQ(cell(*row, "probe_verd12_0_inhib"), 0.0);
    EXPECT_EQ(cell(*row, "probe_verd12result_genty_diff"), 0.0);
    EXPECT_EQ(cell(*row, "probe_verd12result_gvalue"), 12.0);
    EXPECT_TRUE(row->isNull(0, "probe_verd1result_gvalue"));
    EXPECT_EQ(cell(*row, "probe_gvalue"), 12.0);  // the dilution calculated last
    // Nothing writes the incubation times.
    EXPECT_TRUE(row->isNull(0, "std_ref1_0_incub"));
}

TEST_F(ToxTest, HmaxScalesTheInhibition) {
    db->parameterSet(kSetTime, {{"hmax", Variant("50")}, {"hmaxdate", Variant("44927")}});
    const std::vector<Analyser> analysers = {{"std_ctr1", 0.55, 1, 1}, {"std_ctr2", 0.45, 1, 1},
                                             {"std_ref1_0", 0.375, 1, 1}, {"probe_verd2_0", 0.0, 1, 1},
                                             {"probe_verd3_0", 0.6, 1, 1}};
    db->toxTest(kToxTime, kSetTime, analysers);
    recalculateAll(analysers);
    auto row = db->resultRow();
    EXPECT_DOUBLE_EQ(cell(*row, "std_ref1_0_inhib"), 50.0);
    EXPECT_DOUBLE_EQ(cell(*row, "probe_verd2_0_inhib"), 200.0);  // a yield of 0 gives 10000 / hmax
    EXPECT_DOUBLE_EQ(cell(*row, "probe_verd3_0_inhib"), -40.0);  // above the controls: negative
}

TEST_F(ToxTest, RelativeDifference) {
    struct Case {
        double a, b, expected;
    };
    for (const Case& c : {Case{0.60, 0.54, 10.0}, Case{0.54, 0.60, 10.0}, Case{0.50, 0.60, 0.1 / 0.6 * 100.0},
                          Case{-0.5, 0.5, 200.0}, Case{1.0, 1.0, 0.0}}) {
        EXPECT_NEAR(VQCalculator::calcRelativeDifference(c.a, c.b), c.expected, 1e-9) << c.a << " " << c.b;
    }
    // Two zero yields have no relative difference.
    EXPECT_TRUE(std::isnan(VQCalculator::calcRelativeDifference(0.0, 0.0)));
}

// Two zero control yields: the mean is 0 and the difference is stored as no value; the
// references then stop at the division by the zero mean.
TEST_F(ToxTest, ZeroYieldsGiveNoDifference) {
    db->parameterSet(kSetTime, {{"hmax", Variant("100")}, {"hmaxdate", Variant("44927")}});
    db->toxTest(kToxTime, kSetTime, {{"std_ctr1", 0.0, 1, 1}, {"std_ctr2", 0.0, 1, 1}, {"std_ref1_0", 0.3, 1, 1}});
    for (int i = 0; i < 2; ++i) {
        DataEvent e = db->event(kToxTime, i, i == 0 ? "std_ctr1" : "std_ctr2");
        ASSERT_EQ(dispatch(e), 0);
    }
    DataEvent ref = db->event(kToxTime, 2, "std_ref1_0");
    std::string log;
    (void)dispatch(ref, log);
    EXPECT_NE(log.find("Division durch '0' (dblGentyAve)"), std::string::npos) << log;
    auto row = db->resultRow();
    EXPECT_EQ(cell(*row, "std_ctrresult_genty_average"), 0.0);
    EXPECT_TRUE(row->isNull(0, "std_ctrresult_genty_diff"));
    EXPECT_TRUE(row->isNull(0, "std_ref1_0_inhib"));
}

// The frame's checks: which events a session takes, stops on, and marks.
TEST_F(ToxTest, FrameChecksTheEvent) {
    db->workedTox();
    const std::string ctr2Name = "VQ_std_ctr2_Calculator";
    struct Case {
        const char* what;
        std::function<void(DataEvent&)> change;
        const char* log;  // expected in the log ("" nothing of the tox-test sessions)
        bool marked;
        int code;
    };
    const Case cases[] = {
        {"another unit type", [](DataEvent& e) { e.setUnitType("mnd"); }, "", false, 0},
        {"no DET_ONLINE",
         [](DataEvent& e) {
             const DataEvent flagged = e;
             e.reset();  // clears the flags with the rest
             e.setUnitType("vq");
             e.setMeasurementType(flagged.getMeasurementType());
             e.setUnitName(flagged.getUnitName());
             e.setBeginTime(flagged.getBeginTime());
             e.setEndTime(flagged.getEndTime());
         },
         "'DET_ONLINE'-Event erwartet", false, 0},
        {"cancelled", [](DataEvent&) { ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead); },
         "Berechnung vom Benutzer abgebrochen.", true, 200008},
        {"no tox-test unit", [](DataEvent& e) { e.setTiedUnitName(""); }, "Unitname VQ nicht angegebeb", true, 0},
        {"no tox-test time", [](DataEvent& e) { e.setEndTime(0.0); }, "DateTime VQ nicht angegebeb", true, 0},
        {"already handled", [&](DataEvent& e) { e.addHandledBy(ctr2Name); }, "", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        DataEvent e = db->event(kToxTime, 3, "std_ctr2");
        c.change(e);
        std::string log;
        EXPECT_EQ(dispatch(e, log), c.code);
        if (*c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("VQCalculator_std_init1"), std::string::npos) << "only the control family acts";
        EXPECT_EQ(e.isHandledBy(ctr2Name), c.marked);
        EXPECT_TRUE(db->resultRow()->isNull(0, "std_ctr2_genty"));
    }
}

// A second parallel before its first: nothing of it is written and the event is marked.
TEST_F(ToxTest, SecondParallelNeedsTheFirst) {
    db->workedTox();
    for (int i : {2, 3}) {
        DataEvent e = db->event(kToxTime, i, workedExample()[static_cast<std::size_t>(i)].type);
        ASSERT_EQ(dispatch(e), 0);
    }
    struct Case {
        int index;
        const char* type;
        const char* text;
    };
    for (const Case& c : {Case{5, "std_ref1_1", "Genty der ersten Prallelmessung konnte nicht ermittelt werden."},
                          Case{11, "probe_verd4_1", "Genty der ersten Prallelmessung konnte nicht ermittelt werden."}}) {
        DataEvent e = db->event(kToxTime, c.index, c.type);
        std::string log;
        (void)dispatch(e, log);
        EXPECT_NE(log.find(std::string(c.text) + " : VQ-Gerät=VQ-01-02; VQ-Datum="), std::string::npos) << log;
        EXPECT_NE(log.find("; Messungstyp=" + std::string(c.type)), std::string::npos) << log;
        EXPECT_TRUE(e.isHandledBy("VQ_" + std::string(c.type) + "_Calculator"));
        auto row = db->resultRow();
        EXPECT_TRUE(row->isNull(0, std::string(c.type) + "_genty")) << c.type;
    }
}

// A parameter set without hmax, or with the marker of no value: the inhibition families stop.
TEST_F(ToxTest, MissingHmaxStopsTheInhibitions) {
    struct Case {
        NamedValueList set;
        const char* text;
    };
    const Case cases[] = {
        {{{"hmaxdate", Variant("44927")}}, "Paramter 'hmax' konnten nicht gefunden werden oder ist 'null' "},
        {{{"hmax", Variant("999999")}, {"hmaxdate", Variant("44927")}}, "Externe VQ-Paramter 'hmax' steht nicht"},
        {{{"hmax", Variant("0")}, {"hmaxdate", Variant("44927")}}, "Division durch '0' (dblHmax)"},
    };
    double tox = kToxTime;
    for (const Case& c : cases) {
        tox += 1.0;
        db->parameterSet(tox - 0.25, c.set);
        db->toxTest(tox, tox - 0.25, {{"std_ctr1", 0.55, 1, 1}, {"std_ctr2", 0.45, 1, 1}, {"std_ref1_0", 0.375, 1, 1}});
        for (int i = 0; i < 2; ++i) {
            DataEvent e = db->event(tox, i, i == 0 ? "std_ctr1" : "std_ctr2");
            ASSERT_EQ(dispatch(e), 0);
        }
        DataEvent e = db->event(tox, 2, "std_ref1_0");
        std::string log;
        (void)dispatch(e, log);
        EXPECT_NE(log.find(c.text), std::string::npos) << log;
        EXPECT_TRUE(db->resultRow(tox)->isNull(0, "std_ref1_0_inhib"));
    }
}

// A save the database refuses is reported: a warning, the error code, and the event marked.
TEST_F(ToxTest, FailedSaveIsReported) {
    db->workedTox();
    {
        auto c = db->connection();
        ASSERT_EQ(c->execBound("create trigger refuse before update on T_Result_VEQTAL"
                               " begin select raise(abort, 'refused'); end",
                               {}),
                  0);
        c->close();
    }
    DataEvent e = db->event(kToxTime, 2, "std_ctr1");
    std::string log;
    EXPECT_EQ(dispatch(e, log), 200012);
    EXPECT_NE(log.find("Ergebnisse konnten nicht in 'ResultVEQTALList' gespeichert werden"), std::string::npos) << log;
    EXPECT_TRUE(e.isHandledBy("VQ_std_ctr1_Calculator"));
    EXPECT_TRUE(db->resultRow()->isNull(0, "std_ctr1_genty"));
}

// A path connects once; a path whose connect failed is tried again, not taken as connected.
TEST_F(ToxTest, DatabasePathConnectsOnce) {
    VQCalculator_std_ctr1 calc;
    const std::string missing = tmp.file("no-such-folder/x.qdb");
    EXPECT_FALSE(calc.setDatabasePath(missing));
    EXPECT_FALSE(calc.setDatabasePath(missing));
    EXPECT_EQ(calc.connection(), nullptr);
    EXPECT_FALSE(calc.calcMeasurement(kVq, kToxTime, kMnd, kToxTime));
    ASSERT_TRUE(calc.setDatabasePath(path));
    SQLiteDBConnection* connection = calc.connection();
    EXPECT_TRUE(calc.setDatabasePath(path));
    EXPECT_EQ(calc.connection(), connection);
}

// The handler creates the five sessions in its fixed order, between Hadrell and Jaxtern.
TEST_F(ToxTest, SessionsAreRegisteredInOrder) {
    std::vector<std::string> types;
    for (ZynModelSessionInterface* s : handler->sessions()) {
        if (auto* c = dynamic_cast<VQCalculator*>(s)) types.push_back(c->getMeasurementType());
    }
    EXPECT_EQ(types, (std::vector<std::string>{"probe_init1", "probe_verd1_0", "std_init1", "std_ctr1", "std_ref1_0"}));
}

}  // namespace
}  // namespace toxtest

namespace toxtest {
namespace {

// Writes the worked example, calculated as the planner would have it, to a database file: the
// one named by QELPP_TOX_DEMO_DB (to look at in the program), else one beside the test's own.
TEST_F(ToxTest, DemoDatabase) {
    const char* named = std::getenv("QELPP_TOX_DEMO_DB");
    const std::filesystem::path target = named ? std::filesystem::path(named) : std::filesystem::path(path + ".demo");
    db->workedTox({{"std_init1_algaevolume", Variant(150.0)}, {"std_ctr1_incub", Variant(3600.0)}});
    recalculateAll();
    std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing);
    EXPECT_GT(std::filesystem::file_size(target), 0u);
}

}  // namespace
}  // namespace toxtest
