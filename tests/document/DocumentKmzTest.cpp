// "Export (KMZ / Google Earth)" of a document: a Wendrik database with positions in a real
// file, the library loaded from the program's folder, the KMZ file read back with minizip.

#include <filesystem>
#include <functional>
#include <fstream>

#include "DocumentTestSupport.h"
#include "document/KmzExport.h"
#include "kartex/KartexTestSupport.h"
#include "model/ZynImportModel.h"

namespace doctest {
namespace {

using kartextest::names;
using kartextest::readZip;
using platform::MessageAnswer;

// The ini settings, the seeded rows and the selections share this name, so the unit that is
// exported is the one that was seeded.
const std::string kWd = "WD-1";

// Each test starts with unit WD-1 in the database file, holding measurements 0, 1 and 2 of which
// only 0 and 2 have a position. The tests count on exactly these indexes in the exported image
// names and coordinates.
class KmzDocumentTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // Set before a test opens the document. The language matters because the message boxes are
        // compared with their English texts.
        iniStore()->setParam("unittype", Variant("wd"));
        iniStore()->setParam("unitname", Variant(kWd));
        iniStore()->setParam("language", Variant("English"));
        // Three measurements, the middle one without a position.
        addUnit(kWd, 9, [](int i) { return i != 1; });
    }
    // A Wendrik unit of three measurements from the hour on; those `positioned` names have a position.
    void addUnit(const std::string& unit, int hour, const std::function<bool(int)>& positioned) {
        CZynImportModel m;
        // A failed ASSERT leaves only this helper, before the commit at its end; a test that
        // called it directly carries on.
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("wd", unit));
        for (int i = 0; i < 3; ++i) {
            // The same time goes to addMeasurement and addData, which is how a result finds its
            // measurement. Each i gives another time, so the three do not collide.
            const double t = modeltest::clock(hour, 10 * i);
            ASSERT_EQ(m.addMeasurement(unit, t, 0.0, i == 0), 1);
            NamedValueList results{{"turb", Variant(0.5)}, {"conc0", Variant(2.0 + i)}, {"conctotal", Variant(4.0 + i)}};
            // A measurement without a position has no longitude or latitude entry at all, rather
            // than zeros. With a position, i = 2 gives longitude 13.4 + 2 * 0.001 = 13.402.
            if (positioned(i)) {
                results.emplace_back("longitude", Variant(13.4 + i * 0.001));
                results.emplace_back("latitude", Variant(52.5));
            }
            ASSERT_TRUE(m.addData(unit, t, "ResultWDList", results)) << m.getLastError();
        }
        m.commit();
    }
    void TearDown() override {
        // The loader is a singleton that outlives a test. One test leaves it bound to a path
        // without a library, and a later test would meet that instance if it were not destroyed
        // here.
        DllLoaderKMLExport::destroyInstance();
        DocumentTest::TearDown();
    }
    // Returns null when the file did not open, so callers must assert the result before using it.
    // The unit has to be selected because the file also holds the units of the base fixture.
    CZyntharDoc* openUnit(const std::string& unit) {
        CZyntharDoc* doc = open(path);
        if (doc) doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, unit);
        return doc;
    }
    std::string target(const std::string& name) const {
        return (std::filesystem::path(path).parent_path() / name).string();
    }
};

TEST_F(KmzDocumentTest, ExportCommandWritesTheResultsWithPositions) {
    CZyntharDoc* doc = openUnit(kWd);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->parts().kmz.canExportKml());
    const std::string file = target("lake.kmz");
    // The scripted file dialog takes its answer from this list, so the name must be there before
    // the command runs.
    dialogs.saveFiles.push_back(file);
    doc->parts().kmz.OnExportKml();
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "The KMZ export has been carried out successfully.");
    EXPECT_EQ(dialogs.titles.back(), "Save kmz file");

    const auto entries = readZip(file);
    // Image names carry the index of the measurement, so the missing position of measurement 1
    // leaves a gap between 0.gif and 2.gif. The KML text must come last, since the next line reads
    // it from the back.
    ASSERT_EQ(names(entries), (std::vector<std::string>{"0.gif", "2.gif", "scal.gif", "Qel.kml"}));
    const std::string& kml = entries.back().bytes;
    EXPECT_NE(kml.find("<name>lake.kmz</name>"), std::string::npos);
    EXPECT_NE(kml.find("<coordinates>13.402,52.5,0</coordinates>"), std::string::npos) << kml;
    // Measurement 1 has no position, so no placemark may refer to a style with its index.
    EXPECT_EQ(kml.find("<styleUrl>#QELStyle1</styleUrl>"), std::string::npos);
    EXPECT_NE(kml.find("<tr><td>Device:</td><td>Wendrik WD-1</td></tr>"), std::string::npos) << kml;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(entries[static_cast<std::size_t>(i)].bytes.substr(0, 3), "GIF");

    // An existing file is replaced only after the question.
    {
        // While this box exists it receives the questions instead of the fixture's, and its single
        // answer is Cancel.
        testsupport::ScriptedMessageBox refuse({MessageAnswer::Cancel});
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the command runs. The text is no zip archive, which is why an empty result of readZip
        // below shows that the export left the file alone.
        std::ofstream(file) << "keep";
        dialogs.saveFiles.push_back(file);
        doc->parts().kmz.OnExportKml();
        ASSERT_EQ(refuse.asked.size(), 1u);
        EXPECT_EQ(refuse.asked[0].buttons, platform::MessageButtons::OkCancel);
    }
    EXPECT_TRUE(readZip(file).empty());  // still the old text

    // A failure is reported with the library's reason, and nothing is left behind.
    const std::string folder = target("missing") + "/lake.kmz";
    EXPECT_FALSE(doc->parts().kmz.exportKml(folder));
    // Two messages: the success from the start and this failure. The cancelled question was
    // recorded by the other box and does not count here.
    ASSERT_EQ(boxes.asked.size(), 2u);
    EXPECT_TRUE(boxes.asked[1].text.starts_with("An error occurred while exporting data to a *.kmz file.\n"));
    EXPECT_NE(boxes.asked[1].text.find(folder), std::string::npos) << boxes.asked[1].text;
}

TEST_F(KmzDocumentTest, AUnitWithoutASinglePositionIsReportedAndNothingIsWritten) {
    const std::string unit = "WD-2";
    addUnit(unit, 11, [](int) { return false; });
    CZyntharDoc* doc = openUnit(unit);
    ASSERT_NE(doc, nullptr);
    const std::string file = target("nowhere.kmz");
    const std::string old = target("old.kmz");
    std::ofstream(old) << "keep";
    // The refusal is checked for a name that does not exist yet and for an existing file, since a
    // failed export may neither create the one nor empty the other. Clearing the messages makes
    // the count hold for each pass alone.
    for (const std::string& name : {file, old}) {
        boxes.asked.clear();
        EXPECT_FALSE(doc->parts().kmz.exportKml(name));
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Error);
        EXPECT_NE(boxes.asked[0].text.find("No measurement has a position"), std::string::npos) << boxes.asked[0].text;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    std::ifstream kept(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

TEST_F(KmzDocumentTest, CommandNeedsAHandheldUnitWithDataAndTheLibrary) {
    CZyntharDoc* doc = openUnit("KV-1");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->parts().kmz.canExportKml());  // a Kavrelscope unit
    // The same document changes its answer with the selection, so the check must look at the
    // currently selected unit and not at the one the document opened with.
    doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, kWd);
    EXPECT_TRUE(doc->parts().kmz.canExportKml());

    // Without the library beside the program the command stays disabled, with both warnings.
    DllLoaderKMLExport::destroyInstance();
    modeltest::LogCapture log;
    DllLoaderKMLExport::getInstance(target("nowhere/libkartex.so"));
    EXPECT_FALSE(doc->parts().kmz.canExportKml());
    EXPECT_FALSE(doc->parts().kmz.exportKml(target("x.kmz")));
    // A missing library is told in the log only; unlike the failures of a loaded library, it
    // brings up no message box.
    EXPECT_TRUE(boxes.asked.empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("inst von 'libkartex.so' konnte nicht geladen werden."), std::string::npos) << text;
    EXPECT_NE(text.find("funktionen von 'libkartex.so' konnte nicht geladen werden."), std::string::npos);
    EXPECT_NE(text.find("KML-LadeDll konnte nicht gelanden werden."), std::string::npos);
}

}  // namespace
}  // namespace doctest
