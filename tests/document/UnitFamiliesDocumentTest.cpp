// The data of the laboratory analysers, the handhelds and the fish-tank monitor in an open
// document, and the import of Wendrik files.

#include <algorithm>
#include <fstream>

#include "DocumentTestSupport.h"
#include "import/KvfTestWriter.h"
#include "views/ui/ListView.h"

using namespace doctest;
using namespace modeltest;

namespace {

// Expected texts are looked up by id in the compiled English table, so the tests keep no copy of
// the wording.
std::string en(std::uint32_t id) { return ZynLanguageFormatter::compiledTable("en").at(id); }

// Every cell text of the first row of a list view.
std::vector<std::string> firstRow(CZyntharViewList& list) {
    std::vector<std::string> cells;
    ViewDefTableModel& t = list.tableModel();
    for (int col = 0; col < t.columnCount(); ++col) {
        // Row 0 must exist, so the caller tests rowCount() before it asks for the cells.
        cells.push_back(t.data(t.index(0, col), Qt::DisplayRole).toString().toStdString());
    }
    return cells;
}

// The whole cell must equal the text; a cell reading 12.340 does not match 12.34.
bool contains(const std::vector<std::string>& cells, const std::string& text) {
    return std::find(cells.begin(), cells.end(), text) != cells.end();
}

class UnitFamiliesTest : public DocumentTest {};

TEST_F(UnitFamiliesTest, EachUnitShowsItsRowsInTheFirstViewOfItsType) {
    // One measurement of each unit type, with its raw data and its results.
    const struct {
        const char* type;
        const char* unit;
        const char* rawList;
        NamedValueList raw;
        const char* resultList;
        NamedValueList results;
        // Expected state of command 33466 once a unit of this type is selected.
        bool recalculable;
    } units[] = {
        {"mnd", "MND-01", "RawDataMNDList", {{"led0_f", Variant(11.0)}}, "ResultMNDList",
         {{"conctotal", Variant(12.34)}}, true},
        {"nqu", "NQU-01", "RawDataNQUList", {{"datetime_f", Variant(kDay)}}, "ResultNQUList",
         {{"conctotal", Variant(23.45)}}, true},
        {"wd", "WD-01-001", "RawDataWDList", {{"raw_conc0", Variant(3.0)}}, "ResultWDList",
         {{"conc0", Variant(34.56)}}, false},
        {"gw", "GW-01-001", "RawDataGWList", {{"raw_conc0", Variant(4.0)}}, "ResultGWList",
         {{"conc0", Variant(45.67)}}, true},
        {"jx", "JX-01", "RawDataJXList", {{"lb0", Variant(5)}}, "ResultJXList", {{"activity", Variant(56.78)}},
         false},
    };
    {
        // The inner scope destroys the import model before the document opens the same file.
        CZynImportModel m;
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        for (const auto& u : units) {
            const double t = clock(9, 0);
            ASSERT_TRUE(m.ensureUnit(u.type, u.unit));
            // All units share the time 9:00, so unit name and time together tell the measurements
            // apart. The same pair is passed to addData to attach the raw data and results.
            ASSERT_EQ(m.addMeasurement(u.unit, t, 999999.0, true), 1);
            ASSERT_TRUE(m.addData(u.unit, t, u.rawList, u.raw)) << u.rawList;
            ASSERT_TRUE(m.addData(u.unit, t, u.resultList, u.results)) << u.resultList;
        }
        (void)m.commit();
    }

    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    for (const auto& u : units) {
        SCOPED_TRACE(u.unit);
        doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, u.unit);
        EXPECT_EQ(doc->getModel()->getUnitType(), u.type);
        // Parameters > History for every unit; Recalc only where the unit type can be recalculated.
        for (platform::CommandId id : {33463u, 33466u}) {
            platform::CommandState state;
            state.id = id;
            ASSERT_TRUE(doc->runUpdate(state));
            // The first id must be enabled for every unit, the second follows the table: on for
            // mnd, off for wd.
            EXPECT_EQ(state.enabled, id == 33463u || u.recalculable) << id;
        }
        // Each result has two digits on either side of the point, so five characters hold it
        // completely, as in 12.34. A new row with a wider value would be cut here and no longer
        // match its cell.
        const std::string value = u.results.front().second.getAsString().substr(0, 5);
        ASSERT_TRUE(waitFor([&] {
            for (CZyntharViewList* list : viewsOf<CZyntharViewList>(*doc)) {
                // The row count is tested first because firstRow needs a row. The result values
                // differ between units, so a list still showing the previous unit cannot satisfy
                // the check.
                if (list->tableModel().rowCount() == 1 && contains(firstRow(*list), value)) return true;
            }
            return false;
        })) << value;
    }
}

// A Wendrik file of `n` records a minute apart from 10:00 of the seeded day.
void writeWendrikFile(const std::string& file, int n) {
    std::vector<kvftest::ShortRecord> records;
    for (int i = 0; i < n; ++i) {
        kvftest::ShortRecord r;
        r.number = i + 1;
        // Times are counted in days, hence 10 / 24 for the hour and i / 1440 for the minutes.
        r.datetime = kDay + 10.0 / 24 + i / 1440.0;
        r.conc[0] = 1.5 + i;
        // Every channel value is unique within the file: record index 2 holds 2000 to 2007. A
        // query can therefore tell both the record and the channel from one number.
        for (std::size_t k = 0; k < 8; ++k) r.channel[k] = 1000.0 * i + static_cast<double>(k);
        records.push_back(r);
    }
    kvftest::Header h;
    h.text = "Version 1.10, Ser.Nr. 2003";
    kvftest::KvfWriter w;
    w.header(h).capabilities(0x2000).recordList(records);
    w.write(file);
}

TEST_F(UnitFamiliesTest, WendrikFilesChosenForTheImportCommandAreStoredAndShown) {
    // The setting has to be in place before open() creates the document.
    iniStore()->setParam("unittype", Variant("wd"));
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const std::string good = tmp.file("lake.wd"), broken = tmp.file("broken.wd");
    writeWendrikFile(good, 3);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // import reads it.
    std::ofstream(broken) << "no kvf";

    // The broken file comes first, to show that its failure does not end the import of those after
    // it.
    dialogs.files = {broken, good};
    // Emptied so that the count below covers only the boxes raised by the import.
    boxes.asked.clear();
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::ImportWdFile));
    EXPECT_EQ(dialogs.titles.back(), en(320));
    // The broken file is named, the good one is stored all the same.
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Error in the import file '" + broken + "' :\n" + en(40087));
    // The joins count a row only if it hangs on a measurement with the same time, belonging to a
    // unit of type wd. A raw data row with a missing link would lower the count below 3.
    EXPECT_EQ(count(path, "select * from T_RawData_WD rd join T_Measurement m on m.ID_Measurement = rd.ID_Measurement "
                          "join T_Unit u on u.ID_Unit = m.ID_Unit join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit "
                          "where cu.Name = 'wd' and rd.datetime = m.DateTime"),
              3);
    // This is the third record, i = 2: concentration 1.5 + 2 = 3.5 and channel[1] = 1000 x 2 + 1 =
    // 2001.
    EXPECT_EQ(count(path, "select * from T_RawData_WD where raw_conc0 = 3.5 and led1 = 2001"), 1);
    EXPECT_EQ(doc->getModel()->getUnitType(), "wd");
    ASSERT_TRUE(waitFor([&] {
        auto lists = viewsOf<CZyntharViewList>(*doc);
        // front() is only valid on a non-empty vector, so the emptiness test must stay first.
        return !lists.empty() && lists.front()->tableModel().rowCount() == 3;
    }));

    // Without a choice nothing happens.
    dialogs.files.clear();
    boxes.asked.clear();
    // The command still counts as handled when no file is picked, so it returns true.
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::ImportWdFile));
    EXPECT_TRUE(boxes.asked.empty());
}

}  // namespace
