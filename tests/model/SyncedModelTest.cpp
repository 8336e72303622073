#include <gtest/gtest.h>

#include <map>

#include "MeasurementTestSupport.h"
#include "model/ParameterManagerModelInterface.h"
#include "model/ZynModelSynced.h"
#include "model/ZynTableExportModel.h"
#include "services/ZynLanguageFormatter.h"

namespace {

using modeltest::clock;
using modeltest::kDay;
using modeltest::RecordingObserver;
using modeltest::TestView;

class SyncedModelTest : public modeltest::MeasurementModelTest {
protected:
    std::vector<double> sortedTimes(CZynModelInterface& m) {
        std::vector<double> t;
        for (unsigned r = 0; r < static_cast<unsigned>(m.getNumMeasurements()); ++r) {
            t.push_back(m.getDataAsDouble(r, "MeasurementList", "DateTime", true, -1));
        }
        return t;
    }
};

TEST_F(SyncedModelTest, WithoutAModelEveryOperationIsNeutral) {
    CZynModelSynced synced(nullptr);
    EXPECT_EQ(synced.getCopy(), nullptr);
    EXPECT_EQ(synced.getNumMeasurements(), 0);
    EXPECT_EQ(synced.getDataAsDouble(0, "ResultKVList", "conc0", false, 3.0), 0.0);
    EXPECT_EQ(synced.getUsedParameterValue(0, "x", false, 4.0), 4.0);
    EXPECT_EQ(synced.getDataAsString(0, "a", "b", false, "x"), "");
    EXPECT_EQ(synced.load("kv", "KV-1", kDay, kDay + 1, false), 0);
    EXPECT_EQ(synced.getConnection(), nullptr);
    EXPECT_EQ(synced.getDaObUnits("kv", true, ""), nullptr);
    EXPECT_EQ(synced.getDataDesc("conc0", 7, "kv").dataType, "null");
    synced.setChannelFilter(2);
    synced.setSelection({0}, false);
    EXPECT_FALSE(synced.isSelected(0, false));
}

TEST_F(SyncedModelTest, ViewsShareTheDocumentsDataWithTheirOwnSortAndOneSelection) {
    auto document = loaded();
    RecordingObserver documentObserver;
    document->addObserver(&documentObserver, false);
    CZynModelSynced first(document.get()), second(document.get());
    // The copies read the document's lists: no data per view.
    ASSERT_NE(first.getCopy(), nullptr);
    EXPECT_TRUE(first.getCopy()->sharesDataWith(*document));
    EXPECT_TRUE(second.getCopy()->sharesDataWith(*document));
    EXPECT_EQ(first.getDataAsDouble(0, "ResultKVList", "conc0", false, -1), 5.0);
    EXPECT_TRUE(first.getCopy()->sharesDataWith(*document));  // also for a list loaded on first use
    EXPECT_EQ(second.getDataAsDouble(2, "ResultKVList", "conc0", false, -1), 7.0);

    // A sort in one view sorts the document, not the other view.
    first.setSort("ResultKVList", "conc0", true, true);  // A2, A0, B0, then A1 and B1
    EXPECT_EQ(sortedTimes(first).front(), s.A2);
    EXPECT_EQ(sortedTimes(*document).front(), s.A2);
    EXPECT_EQ(sortedTimes(second), s.all());

    // Selecting the first sorted row of one view marks A2 everywhere.
    second.setSort("RawDataKVList", "led0", true, true);  // B1 first
    first.setSelection({0}, true);
    EXPECT_EQ(document->getSelectedTimes(), (std::vector<double>{s.A2}));
    EXPECT_EQ(second.getSelectedTimes(), (std::vector<double>{s.A2}));
    EXPECT_TRUE(second.isSelected(2, true));  // A2 is third by led0 descending
    EXPECT_FALSE(second.isSelected(0, true));
    // A selection of the document reaches the copies completely.
    document->setSelection({0, 2, 4}, false);
    EXPECT_EQ(first.getSelectedTimes(), (std::vector<double>{s.A0, s.A2, s.B1}));
    EXPECT_EQ(second.getSelectedTimes(), (std::vector<double>{s.A0, s.A2, s.B1}));
    EXPECT_EQ(documentObserver.hints.back(), 0);
}

TEST_F(SyncedModelTest, CopiesFollowTheDocumentsRangeAndNewData) {
    auto document = loaded();
    CZynModelSynced view(document.get());
    RecordingObserver viewObserver;
    view.addObserver(&viewObserver, false);
    view.setSort("ResultKVList", "conc0", false, true);
    view.setChannelFilter(3);  // no channels for this unit type: the same rows
    EXPECT_TRUE(view.getCopy()->sharesDataWith(*document));

    document->load("kv", "KV-1", s.A0, s.A2, false);
    EXPECT_EQ(view.getNumMeasurements(), 3);
    EXPECT_EQ(view.getCopy()->getSelectTo(), s.A2);
    EXPECT_EQ(view.getCopy()->getChannelFilter(), 3);
    EXPECT_EQ(sortedTimes(view).front(), s.A0);  // its sort stays
    EXPECT_FALSE(viewObserver.hints.empty());

    // Deleting in the document reloads it over the same range: the view follows.
    ASSERT_TRUE(document->deleteData({s.A1}));
    EXPECT_EQ(view.getMeasurementTimes(), (std::vector<double>{s.A0, s.A2}));
    EXPECT_TRUE(view.getCopy()->sharesDataWith(*document));
}

// A view applies its description on every update; the same filter over rows still in step with
// the document's keeps the rows the copy holds, with the view's sort and marks.
TEST_F(SyncedModelTest, TheSameChannelFilterAgainKeepsTheCopysRows) {
    auto document = loaded();
    CZynModelSynced view(document.get());
    view.setSort("ResultKVList", "conc0", true, true);
    document->setSelection({1}, false);
    const unsigned load = view.getCopy()->getLoadCount();
    view.setChannelFilter(0);
    EXPECT_EQ(view.getCopy()->getLoadCount(), load);
    EXPECT_EQ(sortedTimes(view).front(), s.A2);
    EXPECT_EQ(view.getSelectedTimes(), document->getSelectedTimes());

    // Another filter reads again.
    view.setChannelFilter(3);
    EXPECT_NE(view.getCopy()->getLoadCount(), load);
    EXPECT_EQ(view.getCopy()->getChannelFilter(), 3);
    EXPECT_EQ(view.getMeasurementTimes(), s.all());
}

TEST_F(SyncedModelTest, ViewsOfOneChannelShareTheirLists) {
    {
        CZynImportModel writer;
        ASSERT_TRUE(writer.connect(path));
        ASSERT_TRUE(writer.begin());
        ASSERT_TRUE(writer.ensureUnit("yxo", "YXO-1"));
        ASSERT_EQ(writer.addMeasurement("YXO-1", s.A0, 999999.0, true), 1);
        writer.commit();
    }
    auto document = connected();
    ASSERT_EQ(document->load("yxo", "YXO-1", kDay, kDay + 1, false), 1);
    CZynModelSynced all(document.get()), first(document.get()), second(document.get());
    first.setChannelFilter(2);
    second.setChannelFilter(2);
    // Channel 2 has no result rows: other rows than the document's, loaded once for both views.
    EXPECT_EQ(first.getNumMeasurements(), 0);
    EXPECT_FALSE(first.getCopy()->sharesDataWith(*document));
    EXPECT_TRUE(second.getCopy()->sharesDataWith(*first.getCopy()));
    EXPECT_TRUE(all.getCopy()->sharesDataWith(*document));
    // After a new load of the document the channel views load again, and share again.
    document->reload();
    EXPECT_TRUE(second.getCopy()->sharesDataWith(*first.getCopy()));
    EXPECT_FALSE(first.getCopy()->sharesDataWith(*document));
}

// The marks a view shows, read at once, are those it answers row by row.
void expectMarksReadAtOnce(CZynModelInterface& m) {
    for (bool sorted : {false, true}) {
        std::vector<unsigned> rows;
        for (unsigned r = 0; r < static_cast<unsigned>(m.getNumMeasurements()); ++r) {
            if (m.isSelected(r, sorted)) rows.push_back(r);
        }
        EXPECT_EQ(m.getSelectedRows(sorted), rows) << (sorted ? "sorted" : "by row");
    }
}

// When the document follows live data (rows leave at the front, new ones come), the copies of
// the views take the same rows without a load of their own: each holds what a new copy of the
// document holds, in its own sort order, with the marks on their measurements.
TEST_F(SyncedModelTest, CopiesTakeTheRowsOfTheDocumentFollowingLiveData) {
    auto document = loaded();
    CZynModelSynced plain(document.get()), sorted(document.get());
    sorted.setSort("ResultKVList", "conc0", true, true);
    RecordingObserver told;
    sorted.addObserver(&told, false);
    document->setSelection({1, 3}, false);  // A1, B0
    const double added = clock(13, 0);
    {
        CZynImportModel w;
        ASSERT_TRUE(w.connect(path));
        ASSERT_TRUE(w.begin());
        ASSERT_EQ(w.addMeasurement("KV-1", added, 20 / 1440.0, false), 1);
        ASSERT_TRUE(w.addData("KV-1", added, "ResultKVList", {{"conc0", Variant(9.0)}, {"conctotal", Variant(18.0)}}));
        w.commit();
    }
    const unsigned plainLoad = plain.getCopy()->getLoadCount(), sortedLoad = sorted.getCopy()->getLoadCount();
    told.hints.clear();
    ASSERT_EQ(document->loadFollowing(clock(10, 20), kDay + 1.5, added), 4);  // A0 and A1 leave
    EXPECT_EQ(told.hints, (std::vector<int>{0}));
    for (auto [view, load] : {std::pair{&plain, plainLoad}, std::pair{&sorted, sortedLoad}}) {
        SCOPED_TRACE(view == &plain ? "plain" : "sorted");
        EXPECT_TRUE(view->getCopy()->sharesDataWith(*document));
        int left = 0, kept = 0;
        EXPECT_TRUE(view->getCopy()->keptRowsSince(load, left, kept));
        EXPECT_EQ(left, 2);
        EXPECT_EQ(kept, 3);
        CZynModelSynced fresh(document.get());
        if (view == &sorted) fresh.setSort("ResultKVList", "conc0", true, true);
        EXPECT_EQ(view->getMeasurementTimes(), (std::vector<double>{s.A2, s.B0, s.B1, added}));
        EXPECT_EQ(sortedTimes(*view), sortedTimes(fresh));
        EXPECT_EQ(view->getCopy()->getSelectFrom(), clock(10, 20));
        EXPECT_EQ(view->getCopy()->getLastDataTime(), added);
        EXPECT_EQ(view->getColumnValueB("ResultKVList", "conc0"), fresh.getColumnValueB("ResultKVList", "conc0"));
        EXPECT_EQ(view->getSelectedTimes(), (std::vector<double>{s.B0}));
        expectMarksReadAtOnce(*view);
    }
    // Marks set afterwards in the document or a view reach every model.
    document->setSelection({3}, false);
    EXPECT_EQ(plain.getSelectedTimes(), (std::vector<double>{added}));
    sorted.setSelection({0}, true);  // the largest conc0: the new measurement
    EXPECT_EQ(document->getSelectedTimes(), (std::vector<double>{added}));
    EXPECT_EQ(plain.getSelectedRows(false), (std::vector<unsigned>{3}));
    expectMarksReadAtOnce(*document);
    expectMarksReadAtOnce(sorted);
    // A range that does not move forward: the copies load again.
    ASSERT_EQ(document->loadFollowing(kDay, kDay + 1.5, added), 6);
    EXPECT_EQ(plain.getMeasurementTimes().size(), 6u);
    EXPECT_EQ(sorted.getSelectedTimes(), (std::vector<double>{added}));
}

// Takes the measurements before a time out of the loaded lists, as the depth filter takes out rows.
class DropEarlier : public DataFilterInterface {
public:
    explicit DropEarlier(double t) : limit(t) {}
    bool apply(const std::string&, DataTable* table, DataTable* measurements) override {
        for (DataTable* t : {table, measurements}) {
            for (int r = t ? t->getRowCount() - 1 : -1; r >= 0; --r) {
                if (t->getAsDouble(r, "DateTime", 0.0) < limit) t->eraseDataSet(r);
            }
        }
        return true;
    }
    double limit;
};

TEST_F(SyncedModelTest, ViewsOfOtherRowsTranslateThroughTheTimes) {
    DropEarlier filter(s.A2);
    auto document = connected();
    document->setDataFilter(&filter);
    ASSERT_EQ(document->load("kv", "KV-1", kDay, kDay + 1, false), 3);
    // A copy with lists of its own, unfiltered: other rows than the document's.
    CZynModelSynced view(document.get());
    view.getCopy()->setDataSource(nullptr);
    view.resynchronise();
    ASSERT_EQ(view.getNumMeasurements(), 5);
    EXPECT_FALSE(view.getCopy()->sharesDataWith(*document));
    EXPECT_EQ(view.toModelRow(2, false), 0u);  // A2
    EXPECT_EQ(view.toModelRow(4, false), 2u);  // B1
    EXPECT_GE(view.toModelRow(0, false), 3u);  // A0 is not in the document: no row of it
    EXPECT_EQ(view.toModelRow(9, false), 9u);  // beyond the copy: itself
    view.setSelection({0, 3}, false);  // A0 and B0
    EXPECT_EQ(document->getSelectedTimes(), (std::vector<double>{s.B0}));
    EXPECT_TRUE(view.isSelected(3, false));
    EXPECT_FALSE(view.isSelected(0, false));
    EXPECT_EQ(view.getSelectedTimes(), (std::vector<double>{s.B0}));
    expectMarksReadAtOnce(view);
    document->setDataFilter(nullptr);
}

// Answers parameter values and descriptions as a parameter manager positioned on a set would.
class FixedParameters : public CParameterManagerModelInterface {
public:
    std::string getParameterDescription(const std::string& name, int field) override {
        return field == 4 && name == "algaename0" ? "str" : "dbl";
    }
    std::string getParameterValue(const std::string& name) override {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
    std::map<std::string, std::string> values{{"algaename0", "Diatoms"}, {"offset", "12.5"}, {"bad", "n/a"}};
};

TEST_F(SyncedModelTest, TableExportOfOneMeasurement) {
    auto document = loaded();
    FixedParameters parameters;
    CZynTableExportModel model(&parameters, document.get(), s.A2);
    EXPECT_EQ(model.getDataAsString(0, "", "literal:n/a", false, ""), "n/a");
    EXPECT_EQ(model.getDataAsString(0, "", "kv_fit:algaename0", false, ""), "Diatoms");
    EXPECT_EQ(model.getDataAsDouble(0, "", "kv_fit:offset", false, 0), 12.5);
    EXPECT_EQ(model.getDataAsDouble(0, "", "kv_fit:bad", false, 0), 1.0);
    // The parameter manager shows a German session's numbers with a comma, whatever the system's
    // locale; the export reads them as the numbers they are, the stored C form too.
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    parameters.values["offset"] = "12,5";
    parameters.values["gain"] = "2.500";
    EXPECT_EQ(model.getDataAsDouble(0, "", "kv_fit:offset", false, 0), 12.5);
    EXPECT_EQ(model.getDataAsDouble(0, "", "kv_fit:gain", false, 0), 2.5);
    ZynLanguageFormatter::destroyInstance();
    parameters.values["offset"] = "12.5";
    EXPECT_EQ(model.getDataAsDouble(2, "ResultKVList", "conc0", false, 0), 7.0);  // ordinary: the document's
    struct Desc {
        const char* column;
        const char* type;
        const char* format;
    };
    for (const Desc& d : {Desc{"literal:n/a", "string", "%s"}, Desc{"kv_fit:algaename0", "string", "%s"},
                          Desc{"kv_fit:offset", "null", "%g"}}) {
        DataColumnDesc desc = model.getDataDesc(d.column, 7, "kv");
        EXPECT_EQ(desc.dataType, d.type) << d.column;
        EXPECT_EQ(desc.formatText, d.format) << d.column;
    }

    TestView view(&model, {{"MeasurementList", "DateTime", "", true},
                           {"", "literal:a", "", false},
                           {"", "literal:b", "", false},
                           {"ResultKVList", "conc0", "", false},
                           {"", "literal:left out", "", false}});
    view.exportUnit.setSeparator(";");
    view.exportUnit.setColsPerRow(2);
    // Every column but the last, of the row of the export time.
    const std::string date = document->getDataAsString(2, "MeasurementList", "DateTime", false, "");
    EXPECT_EQ(model.getAsciiExport(&view, false, 4), date + ";a\r\nb;7");
    view.exportUnit.setColsPerRow(-1);
    EXPECT_EQ(model.getAsciiExport(&view, false, 4), date + "\r\na\r\nb\r\n7");
    view.exportUnit.setColsPerRow(0);  // no division by zero: refused
    EXPECT_EQ(model.getAsciiExport(&view, false, 4), "");
    view.exportUnit.setColsPerRow(2);
    EXPECT_EQ(model.getAsciiExport(&view, false, 3), "");
    CZynTableExportModel elsewhere(&parameters, document.get(), kDay + 7);
    TestView other(&elsewhere, {{"MeasurementList", "DateTime", "", true}, {"", "literal:a", "", false}});
    EXPECT_EQ(elsewhere.getAsciiExport(&other, false, 4), "");

    CZynTableExportModel bare(nullptr, nullptr, 0.0);
    EXPECT_EQ(bare.getDataAsDouble(0, "", "kv_fit:offset", false, 0), 1.0);
    EXPECT_EQ(bare.getDataAsDouble(0, "ResultKVList", "conc0", false, 0), 1.0);
    EXPECT_EQ(bare.getDataAsString(0, "", "kv_fit:offset", false, "x"), "");
    EXPECT_EQ(bare.getDataDesc("kv_fit:offset", 7, "kv").formatText, "%g");
}

}  // namespace
