// The comment commands of the document: comments of stored measurements edited from the list
// view (the cursor's measurement, or all marked ones), and the comment-field template offered
// to a new database.

#include <filesystem>
#include <fstream>

#include "CommentDialogs.h"
#include "views/ui/ListView.h"

using namespace doctest;
using namespace modeltest;

namespace {

// Expected message text comes from the English table by id, so the test needs no copy of the
// wording.
std::string en(std::uint32_t id) { return ZynLanguageFormatter::compiledTable("en").at(id); }

class DocumentCommentsTest : public CommentDocumentTest {
protected:
    // Reads the database file rather than the document's model, so a match shows that the edit was
    // stored. The time is bound as a parameter, while the column name has to be concatenated
    // because SQL cannot bind identifiers.
    std::string commentOf(double time, const std::string& column = "comment0") {
        return scalar(path,
                      "select c." + column + " from T_Comment_KV c, T_Measurement m where c.ID_Measurement = "
                      "m.ID_Measurement and m.DateTime = ?",
                      {Variant(time)});
    }
};

}  // namespace

TEST_F(DocumentCommentsTest, EditedCommentsGoToTheCursorsMeasurementOrToAllMarkedOnes) {
    CZyntharDoc* doc = open(path);
    // The assertion also guards front() below, which is undefined on an empty vector.
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();

    // The cursor on A0, nothing marked: only A0 changes.
    list->setCurrentIndex(list->model()->index(0, 0));
    list->clearSelection();
    // The edit depends on the model's marked times, so the cleared selection must have arrived
    // there before the command runs.
    ASSERT_TRUE(waitFor([&] { return doc->getModel()->getSelectedTimes().empty(); }));
    // The markup characters must come back unchanged from the database, neither escaped nor
    // stripped.
    comments.typed = {{0, "first & <edit>"}};
    list->editComment();
    ASSERT_EQ(comments.edits, 1);
    EXPECT_EQ(comments.shown, std::vector<std::string>{"12.5"});
    EXPECT_EQ(commentOf(s.A0), "first & <edit>");
    EXPECT_EQ(commentOf(s.A2), "abc");
    // A0 already had a comment row, so its edit leaves the count at 2.
    EXPECT_EQ(count(path, "select * from T_Comment_KV"), 2);

    // Two marked measurements, one without a comment row yet: both get the value.
    list->selectRow(1);
    // Select without Clear adds row 2 and keeps row 1 marked.
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(waitFor([&] { return doc->getModel()->getSelectedTimes().size() == 2; }));
    comments.typed = {{0, "second"}};
    // Only A1 is passed, yet A2 must change too: the marked set decides, not just the argument.
    doc->editCommentsFor(s.A1);
    // The counter runs on from the first edit, so 2 means a single dialog served both
    // measurements.
    ASSERT_EQ(comments.edits, 2);
    EXPECT_EQ(commentOf(s.A1), "second");
    EXPECT_EQ(commentOf(s.A2), "second");
    EXPECT_EQ(commentOf(s.A0), "first & <edit>");
    // A1 gains a row and A2's is updated in place: 2 + 1 = 3.
    EXPECT_EQ(count(path, "select * from T_Comment_KV"), 3);
    EXPECT_EQ(commentOf(s.A2, "comment1"), "");  // untouched: still without a value

}

TEST_F(DocumentCommentsTest, ANewDatabaseTakesTheCommentFieldTemplateOnYes) {
    {
        // The enclosing block closes the stream, so the template is fully written before the new
        // document is created.
        std::ofstream out(dataDir + "cmt.xml", std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<commentproperties>\r\n  <unittype id=\"kv\">\r\n"
               "    <commentconfig id=\"comment1\" title=\"Station &amp; depth\" type=\"double\" used=\"true\" />\r\n"
               "  </unittype>\r\n</commentproperties>\r\n";
    }
    const std::string fresh = tmp.file("fresh.qdb");
    using platform::MessageAnswer;
    // Answers are used in order, so Yes goes to the first question, checked below as text 33308.
    testsupport::ScriptedMessageBox answers({MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::No});
    comments.saveFiles = {fresh};
    ASSERT_NE(documents->openNewDocument(true), nullptr);
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_EQ(answers.asked[0].text, en(33308));
    // One joined string checks three conversions: &amp; is decoded to &, used="true" gives
    // UseLevel 2, and type double gives the format %.6lg.
    EXPECT_EQ(scalar(fresh, "select v.Name_short || '|' || v.UseLevel || '|' || v.Format from T_Co_ViewProperty v, "
                            "T_Co_Unit u where v.ID_Co_Unit = u.ID_Co_Unit and u.Name = 'kv' and v.Name = 'comment1'"),
              "Station & depth|2|%.6lg");
}

TEST_F(DocumentCommentsTest, CommentFieldsConfiguresTheFieldsOfTheDocumentsUnitType) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::CommentFields));
    // The command gets no unit type as argument; kv has to come from the open document.
    EXPECT_EQ(comments.fieldsUnitType, "kv");
    // The general field comment0 is hidden: the first field shown is comment1.
    EXPECT_EQ(scalar(path, "select v.Name_short from T_Co_ViewProperty v, T_Co_Unit u where v.ID_Co_Unit = "
                           "u.ID_Co_Unit and u.Name = 'kv' and v.Name = 'comment1'"),
              "Station");
}
