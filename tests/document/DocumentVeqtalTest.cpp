// The tox-test protocol commands the family enters into a document: "Export (Veqtal protocol)"
// with its dialog, the list view's "Veqtal Export", and what lands on the clipboard; "Export
// (Database)" and "Delete Data" of measurements tied to the analyser's.

#include <QClipboard>
#include <QComboBox>
#include <QDialog>

#include "DocumentTestSupport.h"
#include "devices/frame/DeviceControlMakers.h"
#include "document/ui/DocumentDialogs.h"
#include "platform/ui/ModalDialog.h"
#include "tox/DlgVQExportModel.h"
#include "tox/ToxDatabase.h"
#include "tox/VQProtocolExport.h"
#include "views/ui/ListView.h"

// Declared outside the doctest namespace, since a declaration inside it would name a different
// function and fail to link.
void registerToxControls(DeviceControlMakers& makers);

namespace doctest {
namespace {

using namespace toxtest;

// The program's dialogs, with the save dialog and the export options answered.
class ExportDialogs : public QtDocumentDialogs {
public:
    ExportDialogs() : QtDocumentDialogs(nullptr) {}
    std::string chooseFileToSave(const std::string&, const std::string&, const std::string&) override {
        // The path serves one request; a second save gets an empty string unless the test sets
        // saveFile again.
        return std::exchange(saveFile, std::string());
    }
    ExportChoice askExportOptions(int, const std::string&, bool) override { return ExportChoice::All; }
    std::string saveFile;
};

// The export dialog as the user answers it: the entry `choice` picked in its list (none for
// -1), then OK.
class ExportDialogAnswer : public platform::ModalAnswererInterface {
public:
    // Takes over modal dialogs for the object's lifetime and restores the previous answerer at the
    // end, so it must be created before the command runs and nested objects must end in reverse
    // order.
    ExportDialogAnswer() : m_previous(platform::setModalAnswerer(this)) {}
    ~ExportDialogAnswer() override { platform::setModalAnswerer(m_previous); }
    int answer(QDialog& dialog) override {
        // Noted before the list is looked up, so a dialog without that list is rejected but still
        // appears in shown.
        shown.push_back(dialog.objectName().toStdString());
        // The list is found by its object name, which is the control number written as decimal
        // text.
        auto* list = dialog.findChild<QComboBox*>(QString::number(DlgVQExportModel::measurementControl));
        if (!list) return QDialog::Rejected;
        for (int i = 0; i < list->count(); ++i) entries.push_back(list->itemText(i).toStdString());
        if (choice >= 0) {
            list->setCurrentIndex(choice);
            // setCurrentIndex does not send activated, which Qt reserves for a choice by the user,
            // so the signal is sent by hand for the dialog to notice the pick.
            emit list->activated(choice);
        }
        return QDialog::Accepted;
    }
    int choice = 0;
    std::vector<std::string> shown;
    std::vector<std::string> entries;

private:
    platform::ModalAnswererInterface* m_previous;
};

// Adds one worked tox test to the seeded database before a document opens. The base TearDown
// clears the environment before the members here are destroyed, so its pointer to exportDialogs
// does not outlive them.
class VeqtalDocumentTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // Replaces the "kv" unit that the base SetUp stored, so this must come after it.
        iniStore()->setParam("unittype", Variant("vq"));
        iniStore()->setParam("unitname", Variant(kVq));
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        ToxDatabase tox(path);
        tox.workedTox();
        recalculate(tox, kToxTime, workedExample());
        // From here the base fixture's ScriptedDialogs is out of use, and its notes stay empty in
        // these tests.
        environment.dialogs = &exportDialogs;
        registerToxControls(families);
    }
    // The document with the family's commands, as the program makes it.
    CZyntharDoc* openTox() {
        CZyntharDoc* doc = open(path);
        if (!doc) return nullptr;
        // The commands are entered into an existing document, so this follows open(). Selecting
        // the unit afterwards gives the model the unit type "vq".
        families.enterDocumentCommands(*doc, doc->familyFace());
        doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, kVq);
        return doc;
    }
    static bool exportOffered(CZyntharDoc& doc) {
        platform::CommandState state;
        state.id = VQProtocolExport::ExportCommand;
        return doc.runUpdate(state) && state.enabled;
    }
    std::string clipboard() { return QApplication::clipboard()->text().toStdString(); }

    ExportDialogs exportDialogs;
    DeviceControlMakers families;
};

TEST_F(VeqtalDocumentTest, ExportCommandCopiesHeaderAndDataLine) {
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->getModel()->getUnitType(), "vq");
    EXPECT_TRUE(exportOffered(*doc));
    // A known text on the clipboard shows whether the command wrote to it; "before" holds no line
    // break, so an untouched clipboard fails the search for one below.
    QApplication::clipboard()->setText("before");

    ExportDialogAnswer dialog;
    ASSERT_TRUE(doc->runCommand(VQProtocolExport::ExportCommand));
    EXPECT_EQ(dialog.shown, (std::vector<std::string>{"229"}));
    ASSERT_EQ(dialog.entries.size(), 1u);
    EXPECT_TRUE(dialog.entries[0].ends_with(" - Sample 7")) << dialog.entries[0];
    const std::string text = clipboard();
    const std::size_t crlf = text.find("\r\n");
    ASSERT_NE(crlf, std::string::npos) << text;
    // A second exporter over the same family face supplies the expected lines; the literal checks
    // further down keep two equally wrong or empty results from passing.
    VQProtocolExport lines(doc->familyFace(), nullptr);
    EXPECT_EQ(text.substr(0, crlf), lines.header(kToxTime));
    // The first CRLF separates header from data, and + 2 skips both its characters. All the
    // remaining text must match, so an extra line ending after the data line would fail.
    EXPECT_EQ(text.substr(crlf + 2), lines.dataLine(kToxTime));
    EXPECT_TRUE(text.starts_with("Date/Time\tInit 1 conc\t"));
    // Ten tabs in a row mean nine empty columns between the two filled ones.
    EXPECT_TRUE(text.ends_with("\tLake Tennholt" + std::string(10, '\t') + "Sample 7" + std::string(10, '\t') + "MND-01-02"))
        << text.substr(text.size() - 80);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Data have been copied to Clipboard successfully.");

    // The other unit types have no such command.
    doc->parts().selection.selectDataForUnit(DocumentSelection::AllData, "KV-1");
    EXPECT_FALSE(exportOffered(*doc));
}

// An empty header is a failed export: its message, and nothing copied.
TEST_F(VeqtalDocumentTest, EmptyHeaderIsAFailure) {
    {
        auto c = testsupport::openChecked(path);
        // Removing this one property leaves the header empty while the measurement itself stays.
        // It is done and the connection closed before the document opens.
        ASSERT_EQ(c->execBound("delete from T_Co_ViewProperty where Name = 'comment5' and ID_Co_Unit = 4", {}), 0);
        c->close();
    }
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    // Proves that the data line can still be built, so the failure below comes from the header
    // alone.
    ASSERT_FALSE(VQProtocolExport(doc->familyFace(), nullptr).dataLine(kToxTime).empty());
    QApplication::clipboard()->setText("before");
    // The measurement's time is passed in directly, so no dialog has to be answered. The command
    // returns true although the copy fails: the failure is told by the message, not by the result.
    ASSERT_TRUE(doc->runMeasurementCommand(VQProtocolExport::MeasurementCommand, kToxTime));
    EXPECT_EQ(clipboard(), "before");
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "An error occured while copying data to Clipboard !");
    EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Error);
}

TEST_F(VeqtalDocumentTest, CancelInTheDialogCopiesNothing) {
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    QApplication::clipboard()->setText("before");
    ExportDialogAnswer dialog;
    // No entry is picked, yet the answerer still closes the dialog with Accepted, so this covers
    // an OK without a choice: no copy and no message.
    dialog.choice = -1;
    ASSERT_TRUE(doc->runCommand(VQProtocolExport::ExportCommand));
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(boxes.asked.empty());
}

// "Veqtal Export" of the list view: the protocol of the row's measurement.
TEST_F(VeqtalDocumentTest, ListViewEntryExportsTheRowsMeasurement) {
    CZyntharDoc* doc = openTox();
    ASSERT_NE(doc, nullptr);
    // Waits until the list has its row; before that, index(0, 0) would be invalid and there would
    // be no measurement to export.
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
    // The export works on the current row, so the row has to be made current first.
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
    // T_Measurement is joined twice, as mv for the tox test and mm for the analyser's measurement.
    // Comparing times instead of row IDs lets the copy number its rows differently.
    const std::string ties = "select mv.DateTime, mm.DateTime, t.IsValid from T_Map_Measurement_VEQTAL t"
                             " join T_Measurement mv on mv.ID_Measurement = t.ID_Measurement"
                             " join T_Measurement mm on mm.ID_Measurement = t.ID_Measurement_MND order by 2";
    const std::string analyser = "select m.DateTime from T_Measurement m join T_Unit u using(ID_Unit)"
                                 " where u.Name = 'MND-01-02' order by 1";
    // Without this check, two empty results would count as equal below and the test would prove
    // nothing.
    ASSERT_FALSE(rows(path, ties).empty());

    exportDialogs.saveFile = tmp.file("tox.qdb");
    {
        // The scripted answer lives for this command alone, so it cannot be used up by the
        // deletion further down.
        testsupport::ScriptedMessageBox answers({platform::MessageAnswer::No});
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::SaveDataToDatabase));
    }
    const std::string target = tmp.file("tox.qdb");
    // The save ran with just the tox unit selected, yet the analyser's unit must be in the copy
    // too; template units are filtered out.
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
        // The first box is answered with Yes, and the second has to name Veqtal as the reason.
        ASSERT_EQ(answers.asked.size(), 2u);
        EXPECT_NE(answers.asked[1].text.find("Veqtal"), std::string::npos) << answers.asked[1].text;
    }
    // The copy was shown equal to the source before the deletion, so its row count serves as the
    // count to keep.
    EXPECT_EQ(rows(path, analyser).size(), rows(target, analyser).size());
}

}  // namespace
}  // namespace doctest
