#pragma once
// A database file with imported measurements, written through the import model, for the
// tests of the measurement model and its decorators.
//
// Unit "KV-1" (kv), measurement interval 60 minutes:
//   session A: A0 10:00 (first data), A1 10:15, A2 10:30; session B: B0 12:00, B1 12:20.
//   conc0 of the results: A0 5, A1 none (row without the value), A2 7, B0 1; B1 has no result
//   row. Raw data for all five, a comment "12.5" on A0 and "abc" on A2.
//   Parameter sets S1 (day start) and S2 (11:00); A0..A2 fitted with S1, B0 and B1 with S2,
//   B0 recalculated with S1; A1 has a second fitting with S2.
// Unit "KV-2" (kv) without data; unit "KV-3" (kv) with measurements before 1970 and after 2038.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/DataTable.h"
#include "ModelTestSupport.h"
#include "model/ViewDefInterface.h"
#include "model/ZynImportModel.h"
#include "model/ZynModel.h"

namespace modeltest {

inline constexpr double kDay = 45001.0;
inline double clock(int hours, int minutes) { return kDay + (hours * 60 + minutes) / 1440.0; }

struct Seed {
    double A0 = clock(10, 0), A1 = clock(10, 15), A2 = clock(10, 30), B0 = clock(12, 0), B1 = clock(12, 20);
    double S1 = kDay, S2 = clock(11, 0);
    double Old = 20000.5, Late = 60000.0;
    std::vector<double> all() const { return {A0, A1, A2, B0, B1}; }
};

class MeasurementModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        iniStore()->setParam("measurementinterval", Variant(60));
        path = newDatabase();
        seed();
    }

    void seed() {
        CZynImportModel m;
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("kv", "KV-1"));
        ASSERT_TRUE(m.ensureUnit("kv", "KV-2"));
        ASSERT_TRUE(m.ensureUnit("kv", "KV-3"));
        ParamSet named;
        named.set("Name", Variant("Factory"));
        named.set("IsOrig", Variant(1));
        ParamSet unnamed;
        unnamed.set("IsOrig", Variant(0));
        ASSERT_EQ(m.addDataParaSet("KV-1", s.S1,
                                   {{"algaename0", Variant("Diatoms")}, {"wavelength_led0", Variant("470")},
                                    {"conc0_dim", Variant("")}},
                                   named, false),
                  s.S1);
        ASSERT_EQ(m.addDataParaSet("KV-1", s.S2,
                                   {{"algaename0", Variant("Greens")},
                                    {"algaename1", Variant("{kv_fit:algaename0|loop}")},
                                    {"wavelength_led0", Variant("480")},
                                    {"conc0_dim", Variant("mg/m3")}},
                                   unnamed, false),
                  s.S2);
        const double delays[] = {999999.0, 15 / 1440.0, 15 / 1440.0, 90 / 1440.0, 20 / 1440.0};
        const double conc0[] = {5.0, NAN, 7.0, 1.0};
        for (int i = 0; i < 5; ++i) {
            const double t = s.all()[static_cast<std::size_t>(i)];
            ASSERT_EQ(m.addMeasurement("KV-1", t, delays[i], i == 0), 1);
            ASSERT_TRUE(m.addData("KV-1", t, "RawDataKVList", {{"datetime", Variant(t)}, {"led0", Variant(100.0 + i)}}));
            if (i < 4) {
                NamedValueList results{{"conctotal", Variant(10.0 + i)}};
                if (!std::isnan(conc0[i])) results.emplace_back("conc0", Variant(conc0[i]));
                if (i == 3) results.emplace_back("conc1", Variant(999999.0));
                ASSERT_TRUE(m.addData("KV-1", t, "ResultKVList", results));
            }
            ASSERT_TRUE(m.addFitting("KV-1", t, i < 3 ? s.S1 : s.S2, "", i == 3 ? s.S1 : 0.0));
        }
        ASSERT_TRUE(m.addComments("KV-1", s.A0, "CommentKVList", {{"comment0", Variant("12.5")}}));
        ASSERT_TRUE(m.addComments("KV-1", s.A2, "CommentKVList", {{"comment0", Variant("abc")}}));
        ASSERT_TRUE(m.addDataParaSet("KV-3", s.Old, {{"algaename0", Variant("Old")}}, named, false) > 0);
        for (double t : {s.Old, s.Late}) {
            ASSERT_EQ(m.addMeasurement("KV-3", t, 999999.0, true), 1);
            ASSERT_TRUE(m.addData("KV-3", t, "ResultKVList", {{"conc0", Variant(2.0)}, {"trans", Variant(0.5)}}));
        }
        m.commit();
        // The import model keeps one fitting per measurement: the second one of A1 goes in
        // through the list the import model writes with.
        auto c = open(path);
        auto fittings = facade->getDataTable("FittingList", {Variant("KV-1"), Variant(s.A1)});
        const int r = fittings->insertDataSet();
        fittings->setValue(r, "DateTime_Measurement", Variant(s.A1));
        fittings->setValue(r, "Name_Unit_Measurement", Variant("KV-1"));
        fittings->setValue(r, "Name_Unit_ParameterSet", Variant("KV-1"));
        fittings->setValue(r, "DateTime_ParameterSet", Variant(s.S2));
        ASSERT_TRUE(fittings->save(c.get()));
        c->close();
    }

    // A model connected to the seeded file.
    std::unique_ptr<CZynModel> connected() {
        auto m = std::make_unique<CZynModel>();
        EXPECT_TRUE(m->connect(path));
        return m;
    }
    std::unique_ptr<CZynModel> loaded(double from = kDay, double to = kDay + 1) {
        auto m = connected();
        EXPECT_EQ(m->load("kv", "KV-1", from, to, false), 5);
        return m;
    }

    Seed s;
    std::string path;
};

// Counts notifications and remembers their hints, optionally into a shared order log.
class RecordingObserver : public CZynModelObserverInterface {
public:
    explicit RecordingObserver(std::string name = {}, std::vector<std::string>* order = nullptr)
        : m_name(std::move(name)), m_order(order) {}
    void modelChanged(int hint) override {
        hints.push_back(hint);
        if (m_order) m_order->push_back(m_name);
    }
    std::vector<int> hints;

private:
    std::string m_name;
    std::vector<std::string>* m_order;
};

// A view of the given (list, column) pairs over a model, as the views lay out columns.
class TestView : public CViewDefInterface {
public:
    struct Column {
        std::string list, name, unit;
        bool dateTime = false;
    };
    TestView(CZynModelInterface* model, std::vector<Column> columns) : m_model(model), m_columns(std::move(columns)) {}
    void setViewDescription(const std::string&, const std::string&) override {}
    int getColumnCount() override { return static_cast<int>(m_columns.size()); }
    int getRowCount() override { return m_model->getNumMeasurements(); }
    ExportUnit getExportUnit() override { return exportUnit; }
    int getDateTimeColumn() override {
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].dateTime) return static_cast<int>(i);
        }
        return -1;
    }
    std::string getColumnName(int c) override { return inRange(c) ? m_columns[static_cast<std::size_t>(c)].name : ""; }
    std::string getColumnTitle(int c) override { return inRange(c) ? m_columns[static_cast<std::size_t>(c)].unit : ""; }
    bool isColumnDateTime(int c) override { return inRange(c) && m_columns[static_cast<std::size_t>(c)].dateTime; }
    double getDoubleValue(int row, int c) override {
        const Column& col = m_columns[static_cast<std::size_t>(c)];
        return m_model->getDataAsDouble(static_cast<unsigned>(row), col.list, col.name, false, 0.0);
    }
    std::string getFormattedValue(int row, int c, bool sorted) override {
        if (!inRange(c)) return "";
        const Column& col = m_columns[static_cast<std::size_t>(c)];
        return m_model->getDataAsString(static_cast<unsigned>(row), col.list, col.name, sorted, "");
    }
    ExportUnit exportUnit;

private:
    bool inRange(int c) const { return c >= 0 && c < static_cast<int>(m_columns.size()); }
    CZynModelInterface* m_model;
    std::vector<Column> m_columns;
};

}  // namespace modeltest
