// The tox-test protocol commands of a document: "Export (Veqtal protocol)" with its dialog,
// the list view's "Veqtal Export", and what lands on the clipboard.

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
    int choice = 0;
    std::vector<std::string> entries;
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

}  // namespace
}  // namespace doctest
