// The tox-test protocol commands of a document: "Export (Veqtal protocol)" with its dialog,
// the list view's "Veqtal Export", and what lands on the clipboard; "Export (Database)" and
// "Delete Data" of measurements tied to the analyser's.

#include <QClipboard>

#include "DocumentTestSupport.h"
#include "document/ui/DocumentDialogs.h"
#include "tox/DlgVQExportModel.h"
#include "tox/ToxDatabase.h"
#include "tox/VQProtocol.h"
#include "views/ui/ListView.h"

namespace doctest {
namespace {

using namespace toxtest;

// The program's dialogs, with the export dialog answered by a choice of its list.
class ExportDialogs : public QtDocumentDialogs {
public:
    ExportDialogs() : QtDocumentDialogs(nullptr) {}
    int runVQExport(VeqtalExportModel& model) override {
        DlgVQExportModel dialog(model);
        dialog.init();
        entries = dialog.entries();
        dialog.select(choice);
        return dialog.finish(DlgVQExportModel::IdOk);
    }
    std::string chooseFileToSave(const std::string&, const std::string&, const std::string&) override {
        return std::exchange(saveFile, std::string());
    }
    ExportChoice askExportOptions(int, const std::string&, bool) override { return ExportChoice::All; }
    int choice = 0;
    std::vector<std::string> entries;
    std::string saveFile;
};

class VeqtalDocumentTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        iniStore()->setParam("unittype", Variant("vq"));
        iniStore()->setParam("unitname", Variant(kVq));
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        ToxDatabase tox(path);
        tox.workedTox();
        recalculate(tox, kToxTime, workedExample());
        environment.dialogs = &exportDialogs;
    }
    CZyntharDoc* openTox() {
        CZyntharDoc* doc = open(path);
        if (!doc) return nullptr;
        doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, kVq);
        return doc;
    }
    std::string clipboard() { return QApplication::clipboard()->text().toStdString(); }

    ExportDialogs exportDialogs;
};

TEST_F(VeqtalDocumentTest, ExportCommandCopiesHeaderAndDataLine) {
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->getModel()->getUnitType(), "vq");
    EXPECT_TRUE(doc->parts().protocol.canExportVqProtocol());
    QApplication::clipboard()->setText("before");

    doc->parts().protocol.OnExportVqProtocol();
    ASSERT_EQ(exportDialogs.entries.size(), 1u);
    EXPECT_TRUE(exportDialogs.entries[0].ends_with(" - Sample 7")) << exportDialogs.entries[0];
    const std::string text = clipboard();
    const std::size_t crlf = text.find("\r\n");
    ASSERT_NE(crlf, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, crlf), doc->parts().protocol.getVQExportHeaderData(kToxTime));
    EXPECT_EQ(text.substr(crlf + 2), doc->parts().protocol.buildVQExportData(kToxTime));
    EXPECT_TRUE(text.starts_with("Date/Time\tInit 1 conc\t"));
    EXPECT_TRUE(text.ends_with("\tLake Tennholt" + std::string(10, '\t') + "Sample 7" + std::string(10, '\t') + "MND-01-02"))
        << text.substr(text.size() - 80);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Data have been copied to Clipboard successfully.");

    // The other unit types have no such command.
    doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, "KV-1");
    EXPECT_FALSE(doc->parts().protocol.canExportVqProtocol());
}

// An empty header is a failed export: its message, and nothing copied.
TEST_F(VeqtalDocumentTest, EmptyHeaderIsAFailure) {
    {
        auto c = testsupport::openChecked(path);
        ASSERT_EQ(c->execBound("delete from T_Co_ViewProperty where Name = 'comment5' and ID_Co_Unit = 4", {}), 0);
        c->close();
    }
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    ASSERT_FALSE(doc->parts().protocol.buildVQExportData(kToxTime).empty());
    QApplication::clipboard()->setText("before");
    doc->exportVqProtocolToClipboard(kToxTime);
    EXPECT_EQ(clipboard(), "before");
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "An error occured while copying data to Clipboard !");
    EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Error);
}

TEST_F(VeqtalDocumentTest, CancelInTheDialogCopiesNothing) {
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    QApplication::clipboard()->setText("before");
    exportDialogs.choice = -1;
    doc->parts().protocol.OnExportVqProtocol();
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(boxes.asked.empty());
}

// "Veqtal Export" of the list view: the protocol of the row's measurement.
TEST_F(VeqtalDocumentTest, ListViewEntryExportsTheRowsMeasurement) {
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] {
        for (CZyntharViewList* l : viewsOf<CZyntharViewList>(*doc)) {
            if (l->getUnitType() == "vq" && l->tableModel().rowCount() == 1) return true;
        }
        return false;
    }));
    CZyntharViewList* list = nullptr;
    for (CZyntharViewList* l : viewsOf<CZyntharViewList>(*doc)) {
        if (l->getUnitType() == "vq") list = l;
    }
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(list->model()->index(0, 0));
    list->veqtalExport();
    EXPECT_TRUE(clipboard().starts_with("Date/Time\t")) << clipboard();
    EXPECT_TRUE(clipboard().ends_with("\tMND-01-02"));
}

// The copy of the tox-test unit takes the analyser's measurements its tests used, and the ties
// between them; the analyser's tied measurements are not deleted.
TEST_F(VeqtalDocumentTest, DatabaseExportTakesTheTiedAnalyserMeasurementsAndDeleteKeepsThem) {
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    environment.shell.openDocumentFile = [](const std::string&) {};
    const std::string ties = "select mv.DateTime, mm.DateTime, t.IsValid from T_Map_Measurement_VEQTAL t"
                             " join T_Measurement mv on mv.ID_Measurement = t.ID_Measurement"
                             " join T_Measurement mm on mm.ID_Measurement = t.ID_Measurement_MND order by 2";
    const std::string analyser = "select m.DateTime from T_Measurement m join T_Unit u using(ID_Unit)"
                                 " where u.Name = 'MND-01-02' order by 1";
    ASSERT_FALSE(rows(path, ties).empty());

    exportDialogs.saveFile = tmp.file("tox.qdb");
    {
        testsupport::ScriptedMessageBox answers({platform::MessageAnswer::No});
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::SaveDataToDatabase));
    }
    const std::string target = tmp.file("tox.qdb");
    EXPECT_EQ(rows(target, "select Name from T_Unit where IsTemplateUnit = 0 order by 1"),
              (std::vector<std::string>{kMnd, kVq}));
    EXPECT_EQ(rows(target, analyser), rows(path, analyser));
    EXPECT_EQ(rows(target, ties), rows(path, ties));

    // The analyser's measurements stay while tox tests use them, and the user is told why.
    doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, kMnd);
    ASSERT_EQ(doc->getModel()->getUnitType(), "mnd");
    {
        testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes, platform::MessageAnswer::Ok});
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::DeleteData));
        ASSERT_EQ(answers.asked.size(), 2u);
        EXPECT_NE(answers.asked[1].text.find("Veqtal"), std::string::npos) << answers.asked[1].text;
    }
    EXPECT_EQ(rows(path, analyser).size(), rows(target, analyser).size());
}

}  // namespace
}  // namespace doctest
