// The comment fields of the catalogue through the comment-field model, the template "cmt.xml",
// and the logic of the comment entry dialog, on databases made by the creation script.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "DBCommon/YXOLiteException.h"
#include "comments/CommentConfigModel.h"
#include "comments/CommentEditModel.h"
#include "comments/CommentTemplate.h"
#include "comments/ZynKommentarParser.h"
#include "CommentTestSupport.h"
#include "services/ZynLanguageFormatter.h"
#include "support/HeldDatabase.h"

namespace fs = std::filesystem;

namespace {

using commenttest::bytesOf;

// These tests drive the comment fields from the unit catalogue through to the comment entry, on a
// database made anew for each test. Edits go into a CCommentConfigModel and reach the database
// with save(); row() then reads the file by SQL, so a check does not rest on the model that made
// the change. The template carries the saved fields as XML into a second database. The entry model
// works on a field model and a history store through plain pointers, so both must outlive it;
// storedEntry() keeps all three in the fixture, which makes its returned reference good for the
// rest of the test.
class CommentFieldsTest : public commenttest::CommentDbTest {
protected:
    // The entry of a stored measurement's comments over the fields of "kv" with the third a number
    // field: the first comment and the number field's as given.
    CommentEditModel& storedEntry(const char* first, const char* number) {
        // Constructed with true, the model also lists comment0, so an index equals the column
        // number and index 3 is comment3. With false the list begins at comment1 and index 3 would
        // be comment4.
        m_fields = std::make_unique<CCommentConfigModel>(connection.get(), true);
        EXPECT_TRUE(m_fields->setUnittype("kv"));
        m_fields->setIsUsed(3, true);
        // The number type is the last of the type list; ANumberFieldFollowsTheProgramsLanguage
        // confirms this through isNumberField(1).
        m_fields->setCommentType(3, m_fields->getCommentTypes().back());
        m_fields->save();
        // The mode changes after the third field is set up, because it narrows the list to the
        // used fields. Then comment0 is entry row 0 and comment3 is row 1, and index 3 no longer
        // exists.
        m_fields->setMode(2);
        m_store = std::make_unique<ZynKommentarParser>(tmp.file("comments.xml"), &nls);
        KommentarListe preset("kv");
        // The preset holds all 20 columns in order, shown or not, so position i of the resulting
        // list is column i. The number field is therefore fields[3] in the result but row 1 in the
        // entry.
        for (int i = 0; i < 20; ++i) {
            KommentarFeld f;
            f.name = "comment" + std::to_string(i);
            f.value = Variant(i == 0 ? first : i == 3 ? number : "");
            preset.fields.push_back(f);
        }
        // With 1 the entry starts from the preset list and leaves the history alone; the history
        // test passes 0 and starts from the store instead. The preset is handed over before
        // init().
        m_entry = std::make_unique<CommentEditModel>(m_fields.get(), 1, m_store.get());
        m_entry->setKommentarListe(preset);
        m_entry->init();
        return *m_entry;
    }

    // Members are destroyed in reverse order, so the entry goes before the store and the fields it
    // points to.
    std::unique_ptr<CCommentConfigModel> m_fields;
    std::unique_ptr<ZynKommentarParser> m_store;
    std::unique_ptr<CommentEditModel> m_entry;
    // Reads one column of a field's catalogue row. A column name cannot be bound as an SQL
    // parameter, so it is joined into the text and must be a literal of the test. The file queried
    // is the one named by db, so a test can point this at another database by changing db.
    std::string row(const std::string& unit, const std::string& name, const std::string& column) {
        return scalar(db,
                      "select v." + column +
                          " from T_Co_ViewProperty v, T_Co_Unit u, T_Co_DataType d where v.ID_Co_Unit = u.ID_Co_Unit"
                          " and d.ID_Co_DataType = v.ID_Co_DataType and u.Name = ? and v.Name = ?",
                      {Variant(unit), Variant(name)});
    }
};

}  // namespace

TEST_F(CommentFieldsTest, TheModelListsRetitlesRetypesAndSavesTheFieldsOfAUnitType) {
    CCommentConfigModel model(connection.get(), false);
    EXPECT_EQ(model.getCommentCount(), -1);  // nothing loaded yet
    ASSERT_TRUE(model.setUnittype("mnd"));
    EXPECT_EQ(model.getUnittype(), "mnd");
    // Twenty columns exist, comment0 to comment19; this model leaves out comment0, hence 19
    // entries at indexes 0 to 18.
    ASSERT_EQ(model.getCommentCount(), 19);
    EXPECT_EQ(model.getCommentName(0), "comment1");
    EXPECT_EQ(model.getCommentTitle(0), "Comment [1]");
    EXPECT_FALSE(model.getIsUsed(0));
    EXPECT_EQ(model.getCommentType(0), "Text");
    // List position and column number differ by one here: position 6 holds comment7.
    EXPECT_EQ(model.getCommentIndex(6), 7);
    // Index 19 is one past the end, and an index out of range throws instead of giving an empty
    // name.
    EXPECT_THROW(model.getCommentName(19), YXOLiteException);

    EXPECT_TRUE(model.setCommentTitle(0, "Same"));
    EXPECT_TRUE(model.setIsUsed(0, true));
    EXPECT_TRUE(model.setCommentType(1, "Number"));
    // A type name that is not in the list is refused by the return value, without an exception.
    EXPECT_FALSE(model.setCommentType(2, "Colour"));
    EXPECT_TRUE(model.isChanged());
    model.save();
    EXPECT_FALSE(model.isChanged());
    EXPECT_EQ(row("mnd", "comment1", "Name_short"), "Same");
    EXPECT_EQ(row("mnd", "comment1", "UseLevel"), "2");
    // Retyping to a number changes two things in the row, the print format and the data type it
    // refers to, so both are checked.
    EXPECT_EQ(row("mnd", "comment2", "Format"), "%.6lg");
    EXPECT_EQ(scalar(db, "select d.Name from T_Co_ViewProperty v, T_Co_Unit u, T_Co_DataType d where "
                         "v.ID_Co_Unit = u.ID_Co_Unit and d.ID_Co_DataType = v.ID_Co_DataType and u.Name = 'mnd' "
                         "and v.Name = 'comment2'"),
              "double");
    // Used fields only (mode 2): comment0 and the one switched on.
    CCommentConfigModel used(connection.get(), true);
    used.setMode(2);
    ASSERT_TRUE(used.setUnittype("mnd"));
    ASSERT_EQ(used.getCommentCount(), 2);
    EXPECT_EQ(used.getCommentName(1), "comment1");
    EXPECT_FALSE(used.setUnittype("xx"));
    // A refused unit type leaves an empty list with count 0, which differs from the -1 of a model
    // that has loaded nothing.
    EXPECT_EQ(used.getCommentCount(), 0);
    EXPECT_FALSE(used.setUnittypeIndex(-2));
}

// A database another program holds has its catalogues still: the fields are refused as busy
// (what the comment entry then shows), never as a database without unit types.
TEST_F(CommentFieldsTest, AHeldDatabaseIsBusyToTheFieldsNotWithoutUnitTypes) {
    auto held = std::make_unique<testsupport::HeldDatabase>(db);
    ASSERT_TRUE(held->held());
    {
        // A budget of 0 makes the locked database fail at once instead of after a wait. It is
        // confined to this block, so the later model runs without it.
        SQLiteDBConnection::BusyBudget noWait(connection.get(), 0);
        try {
            // The constructor itself must already throw, since it reads the catalogue; no unit
            // type has been chosen yet.
            CCommentConfigModel model(connection.get(), true);
            FAIL() << "no exception";
        } catch (const YXOLiteException& e) {
            // The text is compared with string 40082 of the active language, so a changed wording
            // does not break the test but another message does.
            EXPECT_EQ(std::string(e.what()), ZynLanguageFormatter::getInstance()->getString(40082, true));
        }
    }
    // After the lock is released the same connection works again with a new model; the busy
    // failure leaves nothing behind on it.
    held.reset();
    CCommentConfigModel model(connection.get(), true);
    EXPECT_TRUE(model.setUnittype("mnd"));
}

TEST_F(CommentFieldsTest, TheTemplateCarriesTitlesTypesAndUseToANewDatabase) {
    const std::string file = tmp.file("cmt.xml");
    {
        CCommentConfigModel model(connection.get(), false);
        ASSERT_TRUE(model.setUnittype("kv"));
        // Quotes, an ampersand and angle brackets all need escaping inside an XML attribute.
        // Without comment0 in the list, index 2 is comment3 and index 4 below is comment5.
        model.setCommentTitle(2, "Depth \"a\" & <b>");
        model.setIsUsed(2, true);
        model.setCommentType(4, "Number");
        model.save();
    }
    CCommentTemplate out(connection.get(), file);
    ASSERT_TRUE(out.updateTemplateFromDB());
    const std::string text = bytesOf(file);
    // rfind with start position 0 can match at the very beginning or not at all, so this pins the
    // head of the file and leaves the rest open.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<commentproperties>\r\n  <unittype id=\"kv\">\r\n"
                         "    <commentconfig id=\"comment1\" title=\"Comment [1]\" type=\"string\" used=\"false\" />\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("<commentconfig id=\"comment3\" title=\"Depth &quot;a&quot; &amp; &lt;b&gt;\" type=\"string\" "
                        "used=\"true\" />"),
              std::string::npos);
    // The template leaves out comment0, which is why the second database still has its own title
    // "Comment" for that field at the end.
    EXPECT_EQ(text.find("\"comment0\""), std::string::npos);
    // The closing tag has 20 characters and CR LF adds two, so the last 22 bytes must be exactly
    // this line.
    EXPECT_EQ(text.substr(text.size() - 22), "</commentproperties>\r\n");
    EXPECT_FALSE(fs::exists(file + ".bak"));

    const std::string other = newDatabase("other.qdb");
    auto second = open(other);
    CCommentTemplate in(second.get(), file);
    EXPECT_TRUE(in.updateDBFromTemplate());
    second->close();
    const std::string saved = db;
    // row() reads the file named by db, so db points at the second database for these checks and
    // is set back afterwards.
    db = other;
    EXPECT_EQ(row("kv", "comment3", "Name_short"), "Depth \"a\" & <b>");
    EXPECT_EQ(row("kv", "comment3", "UseLevel"), "2");
    EXPECT_EQ(row("kv", "comment5", "Format"), "%.6lg");
    EXPECT_EQ(row("kv", "comment0", "Name_short"), "Comment");
    db = saved;
}

TEST_F(CommentFieldsTest, ATemplateWithoutUnitTypesDoesNotReplaceASoundOne) {
    const std::string file = tmp.file("cmt.xml");
    CCommentTemplate sound(connection.get(), file);
    ASSERT_TRUE(sound.updateTemplateFromDB());
    const std::string before = bytesOf(file);
    // A database without unit catalogue: nothing to write.
    const std::string bare = tmp.file("bare.qdb");
    // This creates a file of zero bytes, which SQLite opens as a valid database without tables.
    // The open therefore succeeds and the failure comes from the missing catalogue.
    std::ofstream{bare};
    auto empty = std::make_unique<SQLiteDBConnection>();
    empty->setConnectionParams(testsupport::connectionParams(bare));
    ASSERT_EQ(empty->open(0), 0);
    CCommentTemplate broken(empty.get(), file);
    EXPECT_FALSE(broken.updateTemplateFromDB());
    empty->close();
    // Byte equality shows that the failed export neither emptied nor rewrote the existing
    // template.
    EXPECT_EQ(bytesOf(file), before);
    // A file of another root applies nothing.
    std::ofstream(tmp.file("other.xml")) << "<x/>";
    EXPECT_FALSE(CCommentTemplate(connection.get(), tmp.file("other.xml")).updateDBFromTemplate());
    // Unescaping is a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again to "<". An
    // ampersand that begins no entity stays as it is.
    EXPECT_EQ(CCommentTemplate::unescapeXml("&amp;lt; & &quot;"), "&lt; & \"");
}

// Text between the elements ends the walk there (the elements behind it are not applied), and
// so does a syntax error; either way the apply reports failure.
TEST_F(CommentFieldsTest, StrayTextOrABrokenTemplateIsReportedAsFailure) {
    // The two fields mark both sides of the break: comment2 stands before it and must be applied,
    // comment3 stands behind it and must keep its catalogue title.
    const std::string field2 = "<commentconfig id=\"comment2\" title=\"Second\" type=\"string\" used=\"true\" />";
    const std::string field3 = "<commentconfig id=\"comment3\" title=\"Third\" type=\"string\" used=\"true\" />";
    // The cases are text inside a unit type, text between two unit types, and a file cut off. The
    // first 22 characters of field3 end at id="com, in the middle of an attribute value.
    const std::string cases[] = {
        "<commentproperties><unittype id=\"kv\">" + field2 + "stray" + field3 + "</unittype></commentproperties>",
        "<commentproperties><unittype id=\"kv\">" + field2 + "</unittype>stray<unittype id=\"kv\">" + field3 +
            "</unittype></commentproperties>",
        "<commentproperties><unittype id=\"kv\">" + field2 + "</unittype><unittype id=\"kv\">" + field3.substr(0, 22),
    };
    const std::string file = tmp.file("cmt.xml");
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        // The capture is made anew for each case, so the message found below belongs to this file
        // and not to an earlier pass.
        modeltest::LogCapture log;
        EXPECT_FALSE(CCommentTemplate(connection.get(), file).updateDBFromTemplate());
        EXPECT_NE(log.text().find("Vorlage '" + file + "'"), std::string::npos);
        // A failed apply is not rolled back: the elements before the break stay in the database
        // although the result is false.
        EXPECT_EQ(row("kv", "comment2", "Name_short"), "Second");
        EXPECT_EQ(row("kv", "comment3", "Name_short"), "Comment [3]");
    }
}

TEST_F(CommentFieldsTest, TheEntryStartsFromTheHistoryAndWritesItBack) {
    {
        CCommentConfigModel fields(connection.get(), true);
        ASSERT_TRUE(fields.setUnittype("kv"));
        fields.setIsUsed(1, true);
        fields.setIsUsed(2, true);
        fields.setCommentType(2, "Number");
        fields.save();
    }
    ZynKommentarParser store(tmp.file("comments.xml"), &nls);
    KommentarFeld old;
    old.name = "comment0";
    old.value = Variant("older");
    ASSERT_TRUE(store.setKommentar("kv", old));
    old.value = Variant("newest");
    // The same object is reused below, so the mark is also set on the comment2 entry.
    old.flagged = true;
    ASSERT_TRUE(store.setKommentar("kv", old));
    old.name = "comment2";
    old.value = Variant("not a number");
    ASSERT_TRUE(store.setKommentar("kv", old));

    CCommentConfigModel model(connection.get(), true);
    model.setUnittype("kv");
    model.setMode(2);
    CommentEditModel entry(&model, 0, &store);
    entry.init();
    ASSERT_EQ(entry.rowCount(), 3);
    EXPECT_EQ(entry.value(0), "newest");
    // The mark comes back from the history along with the text, so a comment kept for the next
    // measurement stays kept.
    EXPECT_TRUE(entry.flagged(0));
    EXPECT_EQ(entry.value(1), "");
    EXPECT_EQ(entry.value(2), "");  // a number field does not start from a text
    CommentEditModel::Choices choices;
    ASSERT_TRUE(entry.choicesFor(0, choices));
    EXPECT_EQ(choices.items, (std::vector<std::string>{"newest", "older"}));
    EXPECT_EQ(choices.selected, 0);

    // A refused edit leaves the earlier value in place, here the empty text.
    EXPECT_EQ(entry.endEdit(2, "abc"), CommentEditModel::EditResult::NotANumber);
    EXPECT_EQ(entry.value(2), "");
    EXPECT_EQ(entry.endEdit(2, "12.50"), CommentEditModel::EditResult::Changed);
    // A number is stored in its shortest form, so "12.50" is kept as "12.5" and that is also what
    // reaches the history.
    EXPECT_EQ(entry.value(2), "12.5");
    EXPECT_EQ(entry.endEdit(1, "a & <b>"), CommentEditModel::EditResult::Changed);
    entry.setFlagged(0, false);
    KommentarListe result = entry.getKommentarListe();
    EXPECT_EQ(result.getUnitType(), "kv");
    ASSERT_EQ(result.getNumFields(), 3);
    EXPECT_FALSE(result.fields[0].flagged);
    EXPECT_EQ(store.getKommentare("kv", 1).getComments().front(), "a & <b>");
    EXPECT_EQ(store.getKommentare("kv", 2).getComments().front(), "12.5");
    // comment0 kept its text and lost only its mark; that change alone must be written back too.
    EXPECT_FALSE(store.getKommentare("kv", 0).isAutoKommentar());
}

// A number field shows and takes numbers as the program's language writes them, whatever the
// system's locale, and keeps them in the C form; a thousand written with the language's grouping
// sign is refused by the field's name, not taken as 1.
TEST_F(CommentFieldsTest, ANumberFieldFollowsTheProgramsLanguage) {
    // The language is set before the entry is built. TearDown destroys the formatter instance, so
    // German does not carry over into the next test.
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    CommentEditModel& entry = storedEntry("", "12.5");
    ASSERT_EQ(entry.rowCount(), 2);
    ASSERT_TRUE(entry.isNumberField(1));
    EXPECT_EQ(entry.text(1), "12,5");
    CommentEditModel::Choices choices;
    ASSERT_TRUE(entry.choicesFor(1, choices));
    EXPECT_EQ(choices.items.front(), "12,5");
    // The number as shown, or written with a point, is the same number.
    EXPECT_EQ(entry.endEdit(1, "12,5"), CommentEditModel::EditResult::Unchanged);
    EXPECT_EQ(entry.endEdit(1, "12.50"), CommentEditModel::EditResult::Unchanged);
    // A point with two digits behind it was accepted just above, but with three the text could
    // mean a thousand, so it is refused instead of being stored as 1.
    EXPECT_EQ(entry.endEdit(1, "1.000"), CommentEditModel::EditResult::NotANumber);
    EXPECT_EQ(entry.refusal(1, "1.000").rfind(entry.title(1) + ": \"1.000\" würde mit Tausenderpunkt gelesen.", 0), 0u)
        << entry.refusal(1, "1.000");
    // Text that is no number in any reading gets the general request, while the grouping case
    // above has its own explanation.
    EXPECT_EQ(entry.refusal(1, "viel"), "Bitte geben Sie für \"" + entry.title(1) + "\" eine Zahl ein.");
    EXPECT_EQ(entry.value(1), "12.5");
    EXPECT_EQ(entry.endEdit(1, "0,75"), CommentEditModel::EditResult::Changed);
    EXPECT_EQ(entry.text(1), "0,75");
    KommentarListe result = entry.getKommentarListe();
    // What leaves the entry is in C form, "0.75", although the row shows "0,75"; the stored value
    // does not depend on the language.
    EXPECT_EQ(result.fields[3].value.getAsString(), "0.75");
    EXPECT_TRUE(result.fields[3].flagged);
}

TEST_F(CommentFieldsTest, StoredCommentsArePresetAndOnlyChangedFieldsAreMarked) {
    CommentEditModel& entry = storedEntry("stored", "4");
    ASSERT_EQ(entry.rowCount(), 2);
    EXPECT_EQ(entry.value(0), "stored");
    EXPECT_EQ(entry.value(1), "4");
    // Ending an edit with the same text is no change, so fields[0] stays unmarked in the result
    // below.
    EXPECT_EQ(entry.endEdit(0, "stored"), CommentEditModel::EditResult::Unchanged);
    EXPECT_EQ(entry.endEdit(1, "5"), CommentEditModel::EditResult::Changed);
    KommentarListe result = entry.getKommentarListe();
    // The result has all 20 columns of the preset, not just the two rows shown, so the comments of
    // unused fields are not lost.
    ASSERT_EQ(result.getNumFields(), 20);
    EXPECT_FALSE(result.fields[0].flagged);
    EXPECT_TRUE(result.fields[3].flagged);
    EXPECT_EQ(result.fields[3].value.getAsString(), "5");
    // No history is written for stored measurements.
    EXPECT_EQ(m_store->getNumKommentare("kv", 3), 0);
}
