// Comment lists and the comment history "comments.xml": the ring of ten texts per column, the
// file as it stands on disk, escaping, damaged files and failed writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "DBCommon/YXOLiteException.h"
#include "CommentTestSupport.h"
#include "comments/Kommentar.h"
#include "comments/ZynKommentarParser.h"
#include "services/NLSHelper.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

using commenttest::bytesOf;

// These tests run comment lists and the history store against a real file in a temporary
// directory. The number in a field's name selects its column, setKommentar() makes the text
// current in that column's ring and saves the file, and getKommentare() gives the texts back with
// the current one first. Results are checked on two sides: as bytes on disk, and through a second
// store opened on the same path, which sees nothing but what was saved. Files are written and read
// in binary mode so that CR LF pairs are compared as they stand.
void put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". The input must have bare LF ends; text
// that already has CR LF would get a second CR.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

KommentarFeld field(const std::string& name, const std::string& value, bool flagged = false) {
    KommentarFeld f;
    f.name = name;
    f.value = Variant(value);
    f.flagged = flagged;
    return f;
}

// Copies the column's texts into a vector in the store's order, current text first, so tests can
// compare whole rings and index into them.
std::vector<std::string> texts(ZynKommentarParser& store, const std::string& section, int position) {
    auto l = store.getKommentare(section, position).getComments();
    return {l.begin(), l.end()};
}

// The expected text of a column without entries, with current index -1. The two blanks after the
// tag name belong to the file's layout and matter, because the comparison is byte for byte.
std::string emptyColumn(int n) {
    return "\t\t\t<KommentarSpalte  Position=\"" + std::to_string(n) +
           "\" AktuellerIndex=\"-1\" IsAutoKommentar=\"false\">\n\t\t\t</KommentarSpalte>\n";
}

class CommentHistoryTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer asks it for the file name.
    TempDir tmp;
    std::string path = tmp.file("comments.xml");
    CWinNLSHelper nls;
};

}  // namespace

TEST(CommentListTest, FieldNamesGiveTheirColumnOrMinusOne) {
    // The name must begin with "comment" in lower case, followed by a number without a sign. A
    // leading zero is accepted (07 is 7) and reading stops at a point (1.5 is 1), but a letter
    // behind the digits or a missing number gives -1.
    const std::pair<const char*, int> cases[] = {{"UNDEF", -1},     {"comment", -1},   {"Comment3", -1},
                                                 {"comment3x", -1}, {"comment19", 19}, {"comment1.5", 1},
                                                 {"comment07", 7},  {"comment-1", -1}};
    for (const auto& [name, index] : cases) {
        KommentarFeld f;
        f.name = name;
        EXPECT_EQ(f.getCommmentIndex(), index) << name;
    }
    KommentarFeld undefined;
    EXPECT_TRUE(undefined.isUndefComment());
    EXPECT_EQ(undefined.value.getAsString(), "");
}

TEST(CommentListTest, FieldsAreReplacedByNameAndOnlyMarkedOnesCarryOver) {
    KommentarListe list("kv");
    list.setFields({field("comment0", "a"), field("comment2", "b", true), field("comment3", "c")});
    // Replaces the marked "b" in place and takes over the new mark as well, which is now false.
    // comment9 is not in the list yet and is appended, so three fields become four.
    list.setKommentarFeld(field("comment2", "B", false));
    list.setKommentarFeld(field("comment9", "new", true));
    ASSERT_EQ(list.getNumFields(), 4);
    EXPECT_EQ(list.getKommentarFeld("comment2").value.getAsString(), "B");
    EXPECT_EQ(list.fields.back().name, "comment9");
    // A name that is not found gives an undefined field, which the caller must test for; nothing
    // is thrown.
    EXPECT_TRUE(list.getKommentarFeld("comment5").isUndefComment());
    list.removeUnflaggedFields();
    // comment2 was marked at first, but its replacement was not, so comment9 alone remains.
    ASSERT_EQ(list.getNumFields(), 1);
    EXPECT_EQ(list.fields[0].name, "comment9");
    list.clearFields();
    // clearFields() empties the list and keeps its unit type; clear() drops both.
    EXPECT_EQ(list.getUnitType(), "kv");
    list.clear();
    EXPECT_EQ(list.getUnitType(), "");
}

TEST_F(CommentHistoryTest, ListsWriteTheirValidFieldsIntoTheHistory) {
    ZynKommentarParser store(path, &nls);
    KommentarListe list("mnd");
    // The undefined field stands in the middle on purpose: comment4 behind it must still be saved
    // although the whole call reports false.
    list.setFields({field("comment0", "first"), KommentarFeld(), field("comment4", "x")});
    EXPECT_FALSE(list.saveCommentsToHistory(&store));  // the undefined field has no column
    EXPECT_FALSE(list.saveCommentsToHistory(nullptr));
    EXPECT_EQ(texts(store, "mnd", 0), std::vector<std::string>{"first"});
    EXPECT_EQ(texts(store, "mnd", 4), std::vector<std::string>{"x"});
    // Given directly to the store, an undefined field counts as nothing to do and succeeds,
    // whereas a name with a column past 19 is an error.
    EXPECT_TRUE(store.setKommentar("mnd", KommentarFeld()));
    EXPECT_FALSE(store.setKommentar("mnd", field("comment20", "y")));
}

TEST_F(CommentHistoryTest, TheFileIsWrittenAsLaidOutWithCrLfAndReadBackByteForByte) {
    {
        ZynKommentarParser store(path, &nls);
        // Asking for a column of an unknown section is enough to create it: the file below holds
        // "mnd" with 20 empty columns although no text was entered.
        EXPECT_TRUE(store.getKommentare("mnd", 0).getComments().empty());
        std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Kommentare>\n"
                               "\t\t<KommentarAbteilung  Name=\"mnd\">\n";
        for (int n = 0; n < 20; ++n) expected += emptyColumn(n);
        expected += "\t\t</KommentarAbteilung>\n</Kommentare>\n";
        EXPECT_EQ(bytesOf(path), crlf(expected));

        // A, B and C take the ring places 0, 1 and 2, so the current index is 2 before B is
        // entered again.
        for (const char* t : {"A", "B", "C"}) ASSERT_TRUE(store.setKommentar("kv", field("comment0", t)));
        // Entered again, B becomes current; the others move down behind it.
        ASSERT_TRUE(store.setKommentar("kv", field("comment0", "B", true)));
    }
    const std::string bytes = bytesOf(path);
    // The current index stays 2 and the texts move instead: B takes place 2, C drops to 1 and A
    // stays at 0. The entries are written from the current one backwards.
    const std::string column0 =
        "\t\t\t<KommentarSpalte  Position=\"0\" AktuellerIndex=\"2\" IsAutoKommentar=\"true\">\n"
        "\t\t\t\t<Kommentar  Index=\"2\">B</Kommentar>\n"
        "\t\t\t\t<Kommentar  Index=\"1\">C</Kommentar>\n"
        "\t\t\t\t<Kommentar  Index=\"0\">A</Kommentar>\n"
        "\t\t\t</KommentarSpalte>\n";
    // The match runs from the end of section "mnd" into column 1 of "kv", so it also proves that
    // sections are appended in order and that column 1 is untouched.
    EXPECT_NE(bytes.find(crlf("\t\t</KommentarAbteilung>\n\t\t<KommentarAbteilung  Name=\"kv\">\n" + column0 +
                              emptyColumn(1))),
              std::string::npos)
        << bytes;

    ZynKommentarParser again(path, &nls);
    // The document in memory has bare LF ends and CR LF comes in with the file, hence the
    // conversion before comparing.
    EXPECT_EQ(crlf(again.documentText()), bytes);
    EXPECT_EQ(texts(again, "kv", 0), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_TRUE(again.getKommentare("kv", 0).isAutoKommentar());
    // The current text with the same mark again writes nothing.
    const auto written = fs::last_write_time(path);
    EXPECT_TRUE(again.setKommentar("kv", field("comment0", "B", true)));
    EXPECT_EQ(fs::last_write_time(path), written);
    EXPECT_EQ(again.getNumKommentare("kv", 0), 3);
}

TEST_F(CommentHistoryTest, TheEleventhTextOverwritesTheOldestOfTheRing) {
    ZynKommentarParser store(path, &nls);
    // Eleven texts go into ten places: t0 to t9 fill places 0 to 9, then t10 wraps round to place
    // 0 and replaces t0.
    for (int i = 0; i <= 10; ++i) ASSERT_TRUE(store.setKommentar("kv", field("comment1", "t" + std::to_string(i))));
    std::vector<std::string> expected{"t10"};
    // Read backwards from place 0 the ring continues at place 9, which gives t10, t9 and so on
    // down to t1.
    for (int i = 9; i >= 1; --i) expected.push_back("t" + std::to_string(i));
    EXPECT_EQ(texts(store, "kv", 1), expected);
    EXPECT_NE(bytesOf(path).find("<Kommentar  Index=\"0\">t10</Kommentar>"), std::string::npos);
    // An older text entered again becomes current without growing the ring.
    ASSERT_TRUE(store.setKommentar("kv", field("comment1", "t4")));
    EXPECT_EQ(store.getNumKommentare("kv", 1), 10);
    EXPECT_EQ(texts(store, "kv", 1).front(), "t4");
    // The former current text moves to second place, so re-entering an old text changes the order
    // but loses nothing.
    EXPECT_EQ(texts(store, "kv", 1)[1], "t10");
}

TEST_F(CommentHistoryTest, MarkupCharactersAreEscapedOnDiskAndComeBackUnchanged) {
    // The value contains a literal "&amp;". It must be escaped once more to "&amp;amp;" and
    // decoded just once on loading, or it would come back as a bare ampersand.
    const std::string value = "R&D <north> \"5\" 'x' &amp; Grün";
    {
        ZynKommentarParser store(path, &nls);
        ASSERT_TRUE(store.setKommentar("kv", field("comment2", value)));
    }
    const std::string bytes = bytesOf(path);
    EXPECT_NE(bytes.find("R&amp;D &lt;north&gt; &quot;5&quot; &apos;x&apos; &amp;amp; Grün"), std::string::npos)
        << bytes;
    ZynKommentarParser again(path, &nls);
    EXPECT_EQ(texts(again, "kv", 2), std::vector<std::string>{value});
}

TEST_F(CommentHistoryTest, ADamagedOrEmptyFileIsSetAsideAndANewHistoryStarted) {
    // The file breaks off inside an opening tag, so it cannot be parsed at all.
    const std::string damaged = "<?xml version=\"1.0\" ?>\r\n<Kommentare>\r\n\t\t<KommentarAbteilung  Name=\"kv\"";
    put(path, damaged);
    {
        ZynKommentarParser store(path, &nls);
        EXPECT_TRUE(store.getKommentare("kv", 0).getComments().empty());
        ASSERT_TRUE(store.setKommentar("kv", field("comment0", "after")));
    }
    // The damaged bytes are kept unchanged under another name, so the new history does not destroy
    // what could still be recovered by hand.
    EXPECT_EQ(bytesOf(path + ".broken"), damaged);
    put(path, "");
    // An empty file counts as damaged too, and it is set aside on construction. The name ".broken"
    // is taken by then, so this one becomes ".broken1" and the first copy is left alone.
    ZynKommentarParser store(path, &nls);
    EXPECT_TRUE(fs::exists(path + ".broken1"));
    EXPECT_EQ(fs::file_size(path + ".broken1"), 0u);
    EXPECT_EQ(bytesOf(path + ".broken"), damaged);
    ASSERT_TRUE(store.setKommentar("kv", field("comment0", "again")));
    EXPECT_EQ(texts(store, "kv", 0), std::vector<std::string>{"again"});
}

TEST_F(CommentHistoryTest, AFailedWriteThrowsAndLeavesTheFileAsItWas) {
    ZynKommentarParser store(path, &nls);
    ASSERT_TRUE(store.setKommentar("kv", field("comment0", "kept")));
    const std::string before = bytesOf(path);
    // The temporary file cannot be created where a directory stands (also for root).
    fs::create_directory(path + ".tmp");
    EXPECT_THROW(store.setKommentar("kv", field("comment0", "lost")), YXOLiteException);
    EXPECT_EQ(bytesOf(path), before);
    // The ring in memory must go back as well. Otherwise "lost" would be shown now and reach the
    // disk with the next successful save.
    EXPECT_EQ(texts(store, "kv", 0), std::vector<std::string>{"kept"});
    fs::remove(path + ".tmp");
    // With the obstacle gone the same store saves again, so one failed write does not disable it.
    EXPECT_TRUE(store.setKommentar("kv", field("comment0", "later")));
    EXPECT_EQ(texts(store, "kv", 0), (std::vector<std::string>{"later", "kept"}));
}

TEST_F(CommentHistoryTest, AnInconsistentColumnFailsAloneAndTheOthersGoOn) {
    {
        ZynKommentarParser store(path, &nls);
        ASSERT_TRUE(store.setKommentar("kv", field("comment3", "x")));
    }
    std::string text = bytesOf(path);
    const std::string column = "<KommentarSpalte  Position=\"3\" AktuellerIndex=\"0\" IsAutoKommentar=\"false\">\r\n"
                               "\t\t\t\t<Kommentar  Index=\"0\">x</Kommentar>";
    const std::size_t at = text.find(column);
    // The search text must match the saved layout exactly; without this stop, replace() would be
    // called with npos and throw.
    ASSERT_NE(at, std::string::npos);
    // The column now names place 2 as current, but its entries have the places 0, 1 and 3, so the
    // current text does not exist.
    text.replace(at, column.size(),
                 "<KommentarSpalte  Position=\"3\" AktuellerIndex=\"2\" IsAutoKommentar=\"false\">\r\n"
                 "\t\t\t\t<Kommentar  Index=\"0\">a</Kommentar>\r\n\t\t\t\t<Kommentar  Index=\"1\">b</Kommentar>\r\n"
                 "\t\t\t\t<Kommentar  Index=\"3\">d</Kommentar>");
    put(path, text);
    ZynKommentarParser store(path, &nls);
    EXPECT_TRUE(store.getKommentare("kv", 3).getComments().empty());
    // The damaged column refuses a new text by returning false; it is not silently cleared and
    // started again.
    EXPECT_FALSE(store.setKommentar("kv", field("comment3", "y")));
    // No latch: another column of the same file takes its text.
    EXPECT_TRUE(store.setKommentar("kv", field("comment4", "z")));
    // A fresh store shows that the text of column 4 reached the disk even though the file still
    // contains the bad column 3.
    ZynKommentarParser again(path, &nls);
    EXPECT_EQ(texts(again, "kv", 4), std::vector<std::string>{"z"});
}

// Texts keep their blank space as typed through a save and a load: double blanks, tabs, line
// ends, blanks at either end and a text of blank space alone; each is one entry of the ring.
TEST_F(CommentHistoryTest, TextsKeepTheirBlankSpaceThroughASaveAndALoad) {
    // Seven texts fit into the ring of ten, so none is pushed out and the count can be compared
    // with the size of this list.
    const std::vector<std::string> typed = {"Probe  1", "Probe\t1", "Probe\r\n1", " Probe 1 ", "\t", "  ", "a \n b"};
    {
        ZynKommentarParser store(path, &nls);
        for (const std::string& t : typed) ASSERT_TRUE(store.setKommentar("kv", field("comment1", t)));
        // Entered again, each text is found: no duplicate fills the ring.
        for (const std::string& t : typed) ASSERT_TRUE(store.setKommentar("kv", field("comment1", t)));
        EXPECT_EQ(store.getNumKommentare("kv", 1), static_cast<int>(typed.size()));
    }
    // Blanks that must survive are written as character references, because plain blank space on
    // its own is read as no text, as the end of this test shows.
    EXPECT_NE(bytesOf(path).find(">Probe&#32;&#32;1</Kommentar>"), std::string::npos) << bytesOf(path);
    ZynKommentarParser again(path, &nls);
    const std::vector<std::string> back = texts(again, "kv", 1);
    EXPECT_EQ(std::set<std::string>(back.begin(), back.end()), std::set<std::string>(typed.begin(), typed.end()));
    // The set comparison ignores order, so the current text is checked separately: it is the last
    // one typed.
    EXPECT_EQ(back.front(), typed.back());
    // Blank space written as such (by hand) is still no text.
    std::string text = bytesOf(path);
    // With ">" directly before the reference and the end tag directly behind it, this matches the
    // text that is a lone tab and not "Probe\t1".
    const std::string tab = ">&#9;</Kommentar>";
    text.replace(text.find(tab), tab.size(), ">  \t </Kommentar>");
    put(path, text);
    ZynKommentarParser edited(path, &nls);
    const std::vector<std::string> read = texts(edited, "kv", 1);
    // The edited entry keeps its place in the ring but reads as an empty text; there is exactly
    // one because no empty text was ever entered.
    EXPECT_EQ(std::count(read.begin(), read.end(), std::string()), 1);
}

// A current index that no ring holds (beyond the integers, too) fails that column alone.
TEST_F(CommentHistoryTest, ACurrentIndexOutsideTheRingIsRefused) {
    // Valid places are 0 to 9, so 10 is the first one past the end. The others are the two limits
    // of a 32-bit integer and a number far beyond them, which must be refused before any index
    // arithmetic can overflow.
    for (const char* index : {"1e30", "2147483647", "-2147483648", "10"}) {
        SCOPED_TRACE(index);
        put(path, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Kommentare>\r\n\t\t<KommentarAbteilung  Name=\"kv\">\r\n"
                  "\t\t\t<KommentarSpalte  Position=\"0\" AktuellerIndex=\"" +
                      std::string(index) +
                      "\" IsAutoKommentar=\"false\">\r\n\t\t\t\t<Kommentar  Index=\"0\">a</Kommentar>\r\n"
                      "\t\t\t</KommentarSpalte>\r\n\t\t</KommentarAbteilung>\r\n</Kommentare>\r\n");
        modeltest::LogCapture log;
        {
            ZynKommentarParser store(path, &nls);
            EXPECT_TRUE(store.getKommentare("kv", 0).getComments().empty());
            EXPECT_FALSE(store.setKommentar("kv", field("comment0", "b")));
        }
        // The message quotes the index as it was written in the file, "1e30" included, and not a
        // converted number.
        EXPECT_NE(log.text().find(std::string("Erwarteter Index liegt außerhalb des Rings: ") + index), std::string::npos);
    }
}
