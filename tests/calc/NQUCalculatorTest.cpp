// The Nequira family's calculator end to end with known mixtures: raw F, F0 and Fm built from
// the fingerprints of sixteen LED rows, the event of the import dispatched, the results read
// from the unit's result list. Also the pigment-distribution re-fit, the Wezzit channel
// hand-over and the dump file.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "FrameTestSupport.h"
#include "calc/ZynRecalculation.h"

namespace {

using namespace calctest;

constexpr int kRows = 16;
constexpr int kClasses = 12;
using Mixture = std::array<double, kClasses>;

double fingerprint(int row, int cls) {
    static const auto table = [] {
        std::array<double, kRows * kClasses> t{};
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> d(0.1, 1.0);
        for (double& v : t) v = d(rng);
        return t;
    }();
    return table[static_cast<std::size_t>(row * kClasses + cls)];
}

std::string rowName(const std::string& prefix, int r, const std::string& infix, const std::string& suffix = "") {
    return prefix + std::to_string(r % 8) + infix + std::to_string(r / 8) + suffix;
}

struct NQUSet {
    std::set<int> used{0, 1, 2, 3};
    double gcf = 2.0;
    double offset(int r) const { return 1.0 + r; }
    double f0Offset(int r) const { return 40.0 + 2 * r; }  // far from the F offset on purpose
    NamedValueList pigment;                                 // the pigment-distribution parameters
    NamedValueList extra;                                   // more parameters (alarms, ...)
    NamedValueList values() const {
        NamedValueList v{{"capabilities", Variant(0)}, {"minfgenty", Variant(0.0)}, {"transcoeff", Variant(0.01)},
                         {"global_corrfac", Variant(gcf)}, {"wavelength_led3", Variant(610)},
                         {"wavelength_led1", Variant(700)}};
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kClasses; ++c) {
                const std::string cls = "_class" + std::to_string(c) + "_det";
                v.emplace_back(rowName("fingerprint_led", r, cls, "_m0"), Variant(fingerprint(r, c)));
                v.emplace_back(rowName("stddev_led", r, cls, "_m0"), Variant(0.05));
            }
            v.emplace_back(rowName("offset_led", r, "_det", "_m0"), Variant(offset(r)));
            v.emplace_back(rowName("f0offset_led", r, "_det", "_m0"), Variant(f0Offset(r)));
        }
        for (int c = 0; c < kClasses; ++c) {
            v.emplace_back("useforfit" + std::to_string(c), Variant(used.count(c) ? 1 : 0));
            v.emplace_back("cellfactor_class" + std::to_string(c), Variant(10.0 * (c + 1)));
        }
        v.insert(v.end(), pigment.begin(), pigment.end());
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    }
    // Raw signals of the mixtures (F, F0 and Fm), no transmission; `fm` are the instrument's
    // Fm concentrations.
    NamedValueList raw(const Mixture& f, const Mixture& f0, const Mixture& fmSignal, const Mixture& fm) const {
        NamedValueList v;
        for (int r = 0; r < kRows; ++r) {
            double sf = offset(r), sf0 = f0Offset(r), sfm = 0.0;
            for (int c = 0; c < kClasses; ++c) {
                const auto k = static_cast<std::size_t>(c);
                sf += fingerprint(r, c) * f[k];
                sf0 += fingerprint(r, c) * f0[k];
                sfm += fingerprint(r, c) * fmSignal[k];
            }
            v.emplace_back(rowName("led", r, "_f_det"), Variant(sf));
            v.emplace_back(rowName("led", r, "_f0_det"), Variant(sf0));
            v.emplace_back(rowName("led", r, "_fm_det"), Variant(sfm));
        }
        for (int c = 0; c < kClasses; ++c) {
            v.emplace_back("raw_conc" + std::to_string(c) + "_fm", Variant(fm[static_cast<std::size_t>(c)]));
        }
        return v;
    }
};

struct Unit {
    std::string type, name, rawList, resultList;
};
const Unit kNequira{"nqu", "NQU-1", "RawDataNQUList", "ResultNQUList"};
const Unit kWezzit{"wz", "WZ-1", "RawDataWZList", "ResultWZList"};
const Unit kBrundel{"brund", "BRUND-1", "RawDataBRUNDList", "ResultBRUNDList"};

class NQUCalculatorTest : public FrameTest {
protected:
    void write(CZynImportModel& m, const Unit& u, const NQUSet& set, std::optional<double> setTime, double time,
               const NamedValueList& raw) {
        writeMeasurement(m, u.type, u.name, u.rawList, setTime, set.values(), time, raw);
    }
    Variant value(const Unit& u, double time, const std::string& column) {
        return result(u.resultList, u.name, time, column);
    }
    void expectNear(const Unit& u, double time, const std::string& column, double want) {
        const Variant v = value(u, time, column);
        ASSERT_FALSE(v.isNull()) << column;
        EXPECT_NEAR(v.getAsDouble(), want, 1e-7 * std::max(1.0, std::fabs(want))) << column;
    }
};

TEST_F(NQUCalculatorTest, KnownMixturesComeBackFromFF0AndTheInstrumentsFm) {
    const NQUSet set;
    const Mixture f{1.0, 0.5, 2.0, 0.25};
    const Mixture f0{0.5, 0.25, 1.0, 0.0};
    const Mixture fm{2.0, 1.0, 4.0, 0.0};
    const double t = at(1, 0), noF0 = at(1, 60), unbound = at(1, 120);
    DataEvent e = import([&](CZynImportModel& m) {
        write(m, kNequira, set, at(0, 0), t, set.raw(f, f0, fm, fm));
        NamedValueList withoutF0 = set.raw(f, f0, fm, fm);
        std::erase_if(withoutF0, [](const auto& p) { return p.first == "led7_f0_det0"; });
        write(m, kNequira, set, at(0, 0), noF0, withoutF0);
        write(m, kNequira, set, std::nullopt, unbound, set.raw(f, f0, fm, fm));
    });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0) << log;
    EXPECT_TRUE(e.isHandledBy("NQUResultCalculator"));

    double total = 0.0, cells = 0.0;
    for (int c = 0; c < 4; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const std::string n = std::to_string(c);
        expectNear(kNequira, t, "conc" + n + "_f", 2.0 * f[k]);
        expectNear(kNequira, t, "conc" + n + "_f0", 2.0 * f0[k]);
        expectNear(kNequira, t, "conc" + n + "_fm", 2.0 * fm[k]);
        expectNear(kNequira, t, "cellcount" + n + "_f", 2.0 * f[k] * 10.0 * (c + 1) / 1000.0);
        expectNear(kNequira, t, "genty" + n, (fm[k] == 0.0 ? 0.0 : (fm[k] - f0[k]) / fm[k]) * 100.0);
        total += 2.0 * f[k];
        cells += 2.0 * f[k] * 10.0 * (c + 1) / 1000.0;
    }
    expectNear(kNequira, t, "conctotal", total);
    expectNear(kNequira, t, "cellcounttotal", cells);
    expectNear(kNequira, t, "conc10_f", 0.0);  // classes 10 and 11 by their decimal numbers
    expectNear(kNequira, t, "transaverage", 100.0);  // always written, missing LEDs count as 100
    expectNear(kNequira, t, "trans7", 100.0);

    expectNear(kNequira, noF0, "conc2_f", 4.0);
    EXPECT_TRUE(value(kNequira, noF0, "conc2_f0").isNull());
    EXPECT_TRUE(value(kNequira, noF0, "genty2").isNull());
    EXPECT_EQ(results(kNequira.resultList, kNequira.name, unbound)->getRowCount(), 0);
    // No pigment-distribution classes: the re-fit overwrites nothing and says so.
    EXPECT_NE(log.find("CPD is enabled but pc@ps class is not set."), std::string::npos);
    EXPECT_NE(log.find("cannot restore cyano-psII fingerprint: class is not set"), std::string::npos);
}

// Classes: 0, 1 plain; 2 cyano-PSII; 3 phycocyanin at the photosystem; 4 unbound phycocyanin;
// 5 the plain cyano class. The fit set fits 0, 1, 4 and 5.
NQUSet pigmentSet(bool enabled, int cyanoPsii = 3) {
    NQUSet set;
    set.used = {0, 1, 4, 5};
    set.pigment = {{"cyano_pigment_distribution", Variant(enabled ? 1 : 0)},
                   {"min_amount_cyano_percent", Variant(0.0)},
                   {"min_fmf0_signal_difference", Variant(5.0)},
                   {"cyano_index", Variant(6.0)},
                   {"cyanopsii_index", Variant(static_cast<double>(cyanoPsii))},
                   {"unbound_phycocyanin_index", Variant(5.0)},
                   {"pcps_index", Variant(4.9)}};  // truncated to 4
    return set;
}

TEST_F(NQUCalculatorTest, TheReFitOverwritesTheCyanoClassesWithItsOwnMask) {
    // Disabled: no flexible fingerprint, but the re-fit runs with classes 2 and 3 in and 5 out,
    // so a mixture of 0, 1, 2, 3, 4 comes back exactly for the three re-fitted classes.
    const NQUSet set = pigmentSet(false);
    const Mixture f{1.0, 0.5, 0.8, 0.6, 0.4};
    const Mixture f0{0.5, 0.25, 0.3, 0.2, 0.1};
    const Mixture fm{1.0, 0.5, 0.9, 0.7, 0.5};
    const double t = at(1, 0);
    DataEvent e = import([&](CZynImportModel& m) {
        NamedValueList raw = set.raw(f, f0, fm, fm);
        // The F0 re-fit subtracts the F offset: give it F0 signals on that offset.
        for (auto& [name, v] : raw) {
            for (int r = 0; r < kRows; ++r) {
                if (name == rowName("led", r, "_f0_det")) v = Variant(v.getAsDouble() - set.f0Offset(r) + set.offset(r));
            }
        }
        write(m, kNequira, set, at(0, 0), t, raw);
    });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0) << log;
    EXPECT_NE(log.find("flexi cyano-psII NOT calculated."), std::string::npos);
    EXPECT_NE(log.find("used classes for CPD calculation = [1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]"), std::string::npos);
    for (int c : {2, 3, 4}) {
        const auto k = static_cast<std::size_t>(c);
        expectNear(kNequira, t, "conc" + std::to_string(c) + "_f", 2.0 * f[k]);
        expectNear(kNequira, t, "conc" + std::to_string(c) + "_f0", 2.0 * f0[k]);
    }
    // The Fm re-fit fits the Fm signals; the cyano-PSII yield follows from the re-fitted values.
    expectNear(kNequira, t, "conc2_fm", 2.0 * fm[2]);
    expectNear(kNequira, t, "genty2", (fm[2] - f0[2]) / fm[2] * 100.0);
}

TEST_F(NQUCalculatorTest, AFailedMaskRestoreDoesNotReachTheNextMeasurement) {
    // No cyano-PSII class: the re-fit switches class 3 in and the cyano class 5 out, and cannot
    // restore the fingerprint column; the next measurement's standard fit still fits class 5.
    const NQUSet set = pigmentSet(true, 0);
    const Mixture f{1.0, 0.5, 0, 0, 0.4, 0.7};
    const double first = at(1, 0), second = at(1, 60);
    DataEvent e = import([&](CZynImportModel& m) {
        write(m, kNequira, set, at(0, 0), first, set.raw(f, f, f, f));
        write(m, kNequira, set, at(0, 0), second, set.raw(f, f, f, f));
    });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0) << log;
    EXPECT_NE(log.find("cannot restore cyano-psII fingerprint: class is not set"), std::string::npos);
    for (double t : {first, second}) {
        expectNear(kNequira, t, "conc5_f", 2.0 * 0.7);
        expectNear(kNequira, t, "conc0_f", 2.0 * 1.0);
    }
}

TEST_F(NQUCalculatorTest, TheFlexibleCyanoFingerprintFollowsTheVariableFluorescence) {
    // The cyano-PSII class of this sample has a column of its own: its shape is the sample's
    // Fm - F0, scaled to the standard column at the 610 nm LED (LED 3, detector 0).
    NQUSet set = pigmentSet(true);
    std::array<double, kRows> flexible{};
    std::array<double, kRows> variable{};
    for (int r = 0; r < kRows; ++r) variable[static_cast<std::size_t>(r)] = 1.0 + 0.3 * std::sin(r + 1.0);
    const double scale = fingerprint(3, 2) / variable[3];
    for (int r = 0; r < kRows; ++r) flexible[static_cast<std::size_t>(r)] = variable[static_cast<std::size_t>(r)] * scale;
    flexible[1] = flexible[9] = 0.0;  // the 700 nm LED rows
    const double psii = 0.8, pcps = 0.6, others[] = {1.0, 0.5};
    NamedValueList raw;
    for (int r = 0; r < kRows; ++r) {
        const auto k = static_cast<std::size_t>(r);
        const double f = set.offset(r) + others[0] * fingerprint(r, 0) + others[1] * fingerprint(r, 1) +
                         psii * flexible[k] + pcps * fingerprint(r, 3);
        raw.emplace_back(rowName("led", r, "_f_det"), Variant(f));
        raw.emplace_back(rowName("led", r, "_f0_det"), Variant(100.0));
        raw.emplace_back(rowName("led", r, "_fm_det"), Variant(100.0 + variable[k]));
    }
    for (int c = 0; c < kClasses; ++c) raw.emplace_back("raw_conc" + std::to_string(c) + "_fm", Variant(1.0));
    const double t = at(1, 0);
    DataEvent e = import([&](CZynImportModel& m) { write(m, kNequira, set, at(0, 0), t, raw); });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0) << log;
    EXPECT_NE(log.find("flexi cyano-psII IS calculated."), std::string::npos) << log;
    expectNear(kNequira, t, "conc2_f", 2.0 * psii);
    expectNear(kNequira, t, "conc3_f", 2.0 * pcps);
    expectNear(kNequira, t, "conc4_f", 0.0);
}

TEST_F(NQUCalculatorTest, EqualFmAndF0AtTheCyanoLedGiveNoFlexibleColumnAndNoBrokenFit) {
    // Fm - (F0 - F0 offset) passes the minimum through the offset, but Fm - F0 is 0: the
    // flexible column would be a division by zero.
    const NQUSet set = pigmentSet(true);
    const Mixture f{1.0, 0.5, 0.8, 0.6, 0.4};
    NamedValueList raw = set.raw(f, f, f, f);
    for (int r = 0; r < kRows; ++r) {
        for (auto& [name, v] : raw) {
            if (name == rowName("led", r, "_f0_det") || name == rowName("led", r, "_fm_det")) v = Variant(50.0);
        }
    }
    const double t = at(1, 0);
    DataEvent e = import([&](CZynImportModel& m) { write(m, kNequira, set, at(0, 0), t, raw); });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0) << log;
    EXPECT_NE(log.find("flexi cyano-psII NOT calculated."), std::string::npos);
    expectNear(kNequira, t, "conc2_f", 2.0 * 0.8);
}

TEST_F(NQUCalculatorTest, AWezzitHandsTheChannelOneRatioToChannelTwoAndABrundelOnlyItsChannel) {
    NQUSet set = pigmentSet(false);
    set.extra = {{"alarm_enable_freepc", Variant(1.0)}, {"min_amount_unboundpc", Variant(0.9)},
                 {"alarm_enable_class2", Variant(1.0)}, {"alarm_limit_class2", Variant(1.0)},
                 {"alarm_enable_total", Variant(1.0)}, {"alarm_limit_total", Variant(100.0)}};
    // Unbound phycocyanin against cyano-PSII: 0.4 / 0.8 on channel 1, more on channel 2.
    const Mixture one{1.0, 0.5, 0.8, 0.6, 0.4};
    const Mixture more{1.0, 0.5, 0.8, 0.6, 0.6};
    const Mixture less{1.0, 0.5, 0.8, 0.6, 0.2};
    auto raw = [&](const Mixture& m, int channel) {
        NamedValueList v = set.raw(m, m, m, m);
        v.emplace_back("raw_channel", Variant(channel));
        return v;
    };
    const double t1 = at(1, 0), t2 = at(1, 60), t3 = at(1, 120), t4 = at(1, 180);
    DataEvent e = import([&](CZynImportModel& m) {
        write(m, kWezzit, set, at(0, 0), t1, raw(one, 1));
        write(m, kWezzit, set, at(0, 0), t2, raw(more, 2));
        write(m, kWezzit, set, at(0, 0), t3, raw(less, 2));  // after a channel-2 row the ratio is gone
        write(m, kWezzit, set, at(0, 0), t4, raw(one, 1));
    });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0) << log;
    EXPECT_TRUE(value(kWezzit, t1, "alarmfreepc").isNull());
    EXPECT_EQ(value(kWezzit, t2, "alarmfreepc").getAsInt(-1), 1);
    EXPECT_TRUE(value(kWezzit, t3, "alarmfreepc").isNull());
    EXPECT_EQ(value(kWezzit, t2, "channel").getAsInt(-1), 2);
    EXPECT_EQ(value(kWezzit, t1, "alarm2").getAsInt(-1), 1);  // 1.6 >= 1.0
    EXPECT_EQ(value(kWezzit, t1, "alarmtotal").getAsInt(-1), 0);
    EXPECT_TRUE(value(kWezzit, t1, "alarm1").isNull());  // not enabled
    // The last row is channel 1 again: its ratio is left in the event for a later measurement.
    EXPECT_NEAR(Variant(e.getValue("channel1freepcratio")).getAsDouble(0.0), 0.5, 1e-9);
    // The event brings back the alarms of its newest measurement: channel 1, no free PC alarm.
    EXPECT_TRUE(e.outcome().alarm);
    EXPECT_FALSE(e.outcome().freePcAlarm);
    // The next measurement, channel 2, in an event of its own with the ratio handed over.
    const double t5 = at(1, 240);
    DataEvent next = import([&](CZynImportModel& m) { write(m, kWezzit, set, at(0, 0), t5, raw(more, 2)); });
    next.setValue("channel1freepcratio", e.getValue("channel1freepcratio"));
    EXPECT_EQ(dispatch(next), 0);
    EXPECT_EQ(value(kWezzit, t5, "alarmfreepc").getAsInt(-1), 1);
    EXPECT_TRUE(next.outcome().freePcAlarm);

    DataEvent b = import([&](CZynImportModel& m) { write(m, kBrundel, set, at(0, 0), t1, raw(one, 2)); });
    EXPECT_EQ(dispatch(b), 0);
    EXPECT_EQ(value(kBrundel, t1, "channel").getAsInt(-1), 2);
    EXPECT_TRUE(value(kBrundel, t1, "alarm2").isNull());
    EXPECT_TRUE(value(kBrundel, t1, "alarmfreepc").isNull());
    EXPECT_EQ(b.getValue("channel1freepcratio"), "");
}

TEST_F(NQUCalculatorTest, TheDumpFileGetsALinePerMeasurementWhileDebugLoggingIsOn) {
    const NQUSet set = pigmentSet(false);
    const Mixture f{1.0, 0.5, 0.8, 0.6, 0.4};
    const double t = 45000.5, unbound = 45000.75;
    DataEvent e = import([&](CZynImportModel& m) {
        write(m, kNequira, set, at(0, 0) - 1, t, set.raw(f, f, f, f));
        write(m, kNequira, set, std::nullopt, unbound, set.raw(f, f, f, f));
    });
    const std::filesystem::path dump = std::filesystem::path(path).parent_path() / "PSIIdump.txt";
    DataEvent quiet = e;
    EXPECT_EQ(dispatch(quiet), 0);
    EXPECT_FALSE(std::filesystem::exists(dump));  // debug logging off: no file
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0);
    std::ifstream in(dump, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("2023-03-15 12:00:00\tcyano-psII std. fp\t", 0), 0u) << s;
    EXPECT_NE(s.find("\tf result\t"), std::string::npos);
    EXPECT_NE(s.find("\tfm result\t"), std::string::npos);
    EXPECT_NE(s.find("\r\n2023-03-15 18:00:00\r\n"), std::string::npos) << s;  // no parameter set: the time only
}

TEST_F(NQUCalculatorTest, ARecalculationWithASetThatHasFitParametersFillsTheRowsOfEachUnitType) {
    // As a kvf file imports them: a parameter set without fit parameters gives concentrations 0.
    const NQUSet set;
    const Mixture f{1.0, 0.5, 2.0, 0.25};
    const std::vector<double> times{at(1, 0), at(1, 60)};
    for (const Unit& u : {kNequira, kWezzit, kBrundel}) {
        SCOPED_TRACE(u.type);
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);  // the recalculation clears it
        DataEvent e = import([&](CZynImportModel& m) {
            for (double t : times) {
                writeMeasurement(m, u.type, u.name, u.rawList, at(0, 0), {}, t, set.raw(f, f, f, f));
            }
        });
        ASSERT_EQ(dispatch(e), 0);
        expectNear(u, times[0], "conc2_f", 0.0);

        const double fitted = at(0, 3600);
        import([&](CZynImportModel& m) {
            ASSERT_GT(m.addDataParaSet(u.name, fitted, set.values(), setAttributes(), false), 0.0);
        });
        const RecalculationRange range{path, u.type, u.name, times.front(), times.back()};
        ASSERT_TRUE(bindParameterSet(range, fitted));
        EXPECT_EQ(recalculate(*handler, source.get(), range, nullptr), 0);
        for (double t : times) {
            expectNear(u, t, "conc2_f", 4.0);
            expectNear(u, t, "conc2_f0", 4.0);
        }
        EXPECT_EQ(results(u.resultList, u.name, times[0])->getRowCount(), 1);
    }
}

}  // namespace
