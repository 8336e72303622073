#pragma once
// A tox test written into a script-made database as the tox-test planner leaves it: the
// tox-test unit "VQ-01-02" with its parameter set (hmax, hmaxdate), its measurements with
// their (empty) result rows and comments, the analyser unit "MND-01-02" with one measurement
// per mapped measurement type (raw data and the analyser's results), and the mapping.
//
// The worked values: the controls' yields 0.55 and 0.45 (mean 0.5), the references and the
// dilutions 4 and 12 with yields 0.375 (A) and 0.4375 (B), hmax 100.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "model/DataEvent.h"
#include "model/ZynImportModel.h"
#include "tox/VQCalculators.h"

namespace toxtest {

inline constexpr const char* kVq = "VQ-01-02";
inline constexpr const char* kMnd = "MND-01-02";
inline constexpr double kSetTime = 45000.25;   // the parameter set of the tox test
inline constexpr double kToxTime = 45000.5;    // the tox-test measurement
inline constexpr double kHmaxDate = 44927.0;   // 2023-01-01

// The analyser's values of one mapped measurement.
struct Analyser {
    std::string type;
    double genty;
    double conc;
    double trans;
};

// The analyser measurements of the worked example, in the planner's order.
inline std::vector<Analyser> workedExample() {
    return {
        {"std_init1", 0.61, 101.0, 88.0},   {"std_init2", 0.62, 99.5, 87.5},
        {"std_ctr1", 0.55, 100.0, 90.0},    {"std_ctr2", 0.45, 98.0, 91.0},
        {"std_ref1_0", 0.375, 97.0, 92.0},  {"std_ref1_1", 0.4375, 96.0, 93.0},
        {"std_ref2_0", 0.25, 95.0, 94.0},   {"std_ref2_1", 0.3, 94.0, 95.0},
        {"probe_init1", 0.5, 12.5, 75.0},   {"probe_init2", 0.45, 11.0, 76.0},
        {"probe_verd4_0", 0.375, 20.0, 80.0}, {"probe_verd4_1", 0.4375, 21.0, 81.0},
        {"probe_verd12_0", 0.5, 22.0, 82.0},  {"probe_verd12_1", 0.5, 23.0, 83.0},
    };
}

// The time of the i-th analyser measurement of a tox-test measurement.
inline double analyserTime(double toxTime, int i) { return toxTime + (i + 1) / 1440.0; }

class ToxDatabase {
public:
    explicit ToxDatabase(std::string path) : m_path(std::move(path)) {}

    // The parameter set of the tox-test unit with the external parameters.
    void parameterSet(double time, const NamedValueList& values) {
        write([&](CZynImportModel& m) {
            ASSERT_TRUE(m.ensureUnit("vq", kVq));
            ParamSet a;
            a.set("Name", Variant("vq.xml"));
            a.set("IsOrig", Variant(1));
            ASSERT_GT(m.addDataParaSet(kVq, time, values, a, false), 0.0) << m.getLastError();
        });
    }

    // A tox-test measurement bound to the set, its result row preset with `cells`, its
    // comments, and the analyser measurements mapped to it.
    void toxTest(double toxTime, double setTime, const std::vector<Analyser>& analysers,
                 const NamedValueList& cells = {}, const NamedValueList& comments = {}) {
        write([&](CZynImportModel& m) {
            ASSERT_TRUE(m.ensureUnit("vq", kVq));
            ASSERT_TRUE(m.ensureUnit("mnd", kMnd));
            ASSERT_EQ(m.addMeasurement(kVq, toxTime, 0.0, false), 1);
            NamedValueList row = cells;
            row.emplace_back("FirstDataFlag", Variant(0));
            ASSERT_TRUE(m.addData(kVq, toxTime, "ResultVEQTALList", row)) << m.getLastError();
            ASSERT_TRUE(m.addFitting(kVq, toxTime, setTime, "", 0.0)) << m.getLastError();
            if (!comments.empty()) {
                ASSERT_TRUE(m.addComments(kVq, toxTime, "CommentVEQTALList", comments));
            }
            for (std::size_t i = 0; i < analysers.size(); ++i) {
                const Analyser& a = analysers[i];
                const double t = analyserTime(toxTime, static_cast<int>(i));
                ASSERT_EQ(m.addMeasurement(kMnd, t, 0.0, false), 1);
                ASSERT_TRUE(m.addData(kMnd, t, "RawDataMNDList", {{"led0_f", Variant(1.0)}})) << m.getLastError();
                NamedValueList result{{"conc0_f", Variant(a.conc)}, {"transaverage", Variant(a.trans)}};
                if (!std::isnan(a.genty)) result.emplace_back("genty0", Variant(a.genty));
                ASSERT_TRUE(m.addData(kMnd, t, "ResultMNDList", result)) << m.getLastError();
            }
        });
        auto c = connection();
        auto map = SQLiteDBFacade::getInstance()->getDataTable("MeasurementVEQTALList", {Variant(kVq), Variant(toxTime)});
        for (std::size_t i = 0; i < analysers.size(); ++i) {
            const int r = map->insertDataSet();
            map->setValue(r, "Name_Unit_VEQTAL", Variant(kVq));
            map->setValue(r, "DateTime_Measurement_VEQTAL", Variant(toxTime));
            map->setValue(r, "DateTime_Measurement_MND", Variant(analyserTime(toxTime, static_cast<int>(i))));
            map->setValue(r, "Name_Unit_MND", Variant(kMnd));
            map->setValue(r, "Name_Co_MeasurementType_VEQTAL", Variant(analysers[i].type));
            map->setValue(r, "IsValid", Variant(1));
        }
        ASSERT_TRUE(map->save(c.get())) << c->getLastError();
        c->close();
    }

    // The worked example: parameter set with hmax 100, one tox-test measurement.
    void workedTox(const NamedValueList& cells = {}) {
        parameterSet(kSetTime, {{"hmax", Variant("100")}, {"hmaxdate", Variant("44927")}});
        toxTest(kToxTime, kSetTime, workedExample(), cells,
                {{"comment0", Variant("Lake Tennholt")}, {"comment10", Variant("Sample 7")}});
    }

    // The planner's event of the i-th analyser measurement of a tox-test measurement.
    DataEvent event(double toxTime, int i, const std::string& type) const {
        DataEvent e;
        e.addHandledBy("VQImporter");
        e.setDBPath(m_path);
        e.setUnitName(kMnd);
        e.setTiedUnitName(kVq);
        e.setUnitType("vq");
        e.setMeasurementType(type);
        e.setBeginTime(analyserTime(toxTime, i));
        e.setEndTime(toxTime);
        e.setFlags(DataEvent::DeviceData);
        return e;
    }

    // The result row of the tox-test measurement.
    std::unique_ptr<DataTable> resultRow(double toxTime = kToxTime) {
        auto c = connection();
        auto t = SQLiteDBFacade::getInstance()->getDataTable("ResultVEQTALList", {Variant(kVq), Variant(toxTime)});
        EXPECT_TRUE(t->load(c.get()));
        EXPECT_EQ(t->getRowCount(), 1);
        c->close();
        return t;
    }

    std::unique_ptr<SQLiteDBConnection> connection() {
        auto c = std::make_unique<SQLiteDBConnection>();
        ParamSet p;
        p.set("db", Variant(m_path));
        p.set("appschema", Variant(1.88));
        c->setConnectionParams(p);
        EXPECT_EQ(c->open(20), 0);
        return c;
    }

    const std::string& path() const { return m_path; }

private:
    template <typename Write>
    void write(Write w) {
        CZynImportModel m;
        ASSERT_TRUE(m.connect(m_path));
        ASSERT_TRUE(m.begin());
        w(m);
        (void)m.commit();
    }

    std::string m_path;
};

// The planner's events of the analyser measurements handed to the five tox-test sessions,
// as the session handler does (the go-ahead flag must be set).
inline void recalculate(const ToxDatabase& db, double toxTime, const std::vector<Analyser>& analysers) {
    VQCalculator_probe_init1 probeInit;
    VQCalculator_probe_verd1_0 dilution;
    VQCalculator_std_init1 standard;
    VQCalculator_std_ctr1 control;
    VQCalculator_std_ref1_0 reference;
    ZynModelSessionInterface* sessions[] = {&probeInit, &dilution, &standard, &control, &reference};
    for (std::size_t i = 0; i < analysers.size(); ++i) {
        DataEvent e = db.event(toxTime, static_cast<int>(i), analysers[i].type);
        for (ZynModelSessionInterface* s : sessions) s->reload(&e);
    }
}

}  // namespace toxtest
