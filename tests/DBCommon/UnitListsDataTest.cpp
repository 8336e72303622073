// The unit data lists read from the resources at start: the same lists, columns, rules and
// comment lists as the program had, and a clear error for a data file it cannot read.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/units/UnitDataLists.h"

namespace {

using unitlists::UnitDataList;

// A list in the form of tests/DBCommon/data/unit_lists.txt.
std::string canonical(const UnitDataList& l) {
    // Flattens a list into text so that a single string comparison covers its settings, columns
    // and aliases. The three column flags are printed without separators, so a required, writable,
    // loaded column ends in 101.
    std::ostringstream out;
    // A creator function has no printable value, so just its presence is recorded; exchanging one
    // creator for another does not change this text.
    out << "list " << l.name << " " << l.table << " " << l.key << " rowsOnly=" << l.rowsOnly
        << " orderRanges=" << l.orderRanges << " channel=" << l.channelColumn
        << " flag=" << static_cast<int>(l.newMeasurementFlag) << " creator=" << bool(l.createMeasurement) << "\n";
    for (const auto& c : l.columns)
        out << "  " << c.name << " " << c.type << " " << c.required << c.readOnly << c.loaded << "\n";
    // Aliases, updates and inserts are written in their stored order, so a mere reordering also
    // fails the comparison.
    for (const auto& a : l.aliases) {
        out << "  alias " << a.name << " refusal=" << a.refusal << "\n   updates";
        for (const auto& u : a.updates) out << " " << u;
        out << "\n   inserts";
        for (const auto& u : a.inserts) out << " " << u;
        out << "\n";
    }
    return out.str();
}

std::string expectedLists() {
    // A file that cannot be opened gives an empty string here instead of an error; the caller has
    // to check for that.
    std::ifstream in(QELPP_DBCOMMON_TEST_DATA "/unit_lists.txt");
    std::string text, line;
    while (std::getline(in, line)) {
        // Only a # in the first column marks a note. Each kept line gets its newline back, so a
        // missing one at the end of the file makes no difference.
        if (!line.starts_with("#")) text += line + "\n";
    }
    return text;
}

TEST(UnitListsData, TheResourcesGiveTheListsTheProgramHad) {
    // The map sorts by name, which makes the comparison independent of loading order. The expected
    // file must therefore hold the lists sorted by name, followed by the comment lines sorted by
    // code.
    std::map<std::string, std::string> byName;
    for (const UnitDataList& l : unitlists::unitDataLists()) {
        EXPECT_TRUE(byName.emplace(l.name, canonical(l)).second) << "twice: " << l.name;
    }
    std::string actual;
    for (const auto& [name, text] : byName) actual += text;
    std::map<std::string, std::string> comments;
    for (const auto& c : dbdetail::commentUnits()) {
        // The dash stands in for an empty channel table, so that the line keeps its last field.
        comments[c.code] = "comments " + c.code + " " + c.listName + " " + c.table + " " +
                           (c.channelTable.empty() ? "-" : c.channelTable) + "\n";
    }
    for (const auto& [code, line] : comments) actual += line;
    const std::string expected = expectedLists();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);
}

TEST(UnitListsData, AUnitsListsAndNamesAreFoundByCode) {
    const unitlists::UnitListSet* online = unitlists::unitListSet("wz");
    // Fatal, because the pointer is dereferenced on the next line.
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->channelTable, "T_Result_WZ");
    EXPECT_EQ(unitlists::unitListSet("zz"), nullptr);
    EXPECT_EQ(unitlists::commentListOf("vq"), "CommentVEQTALList");
    EXPECT_EQ(unitlists::commentListOf("null"), "");
    // The prefix changes and the number stays: VQ-03-07 gives MND-03-07, while a KV name gives an
    // empty string.
    EXPECT_EQ(unitlists::analyserNameOf("VQ-03-07"), "MND-03-07");
    EXPECT_EQ(unitlists::analyserNameOf("KV-03-07"), "");
}

TEST(UnitListsData, ADataFileItCannotReadIsNamedWithItsLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"columns\ta b\n", "zz/lists.txt:1: columns before the first list"},
        {"list\tL\tT\tID\ncolumns\ta:text\n", "zz/lists.txt:2: unknown type: text"},
        {"list\tL\tT\tID\n# note\ncolumns\ta!hidden\n", "zz/lists.txt:3: unknown flag: hidden"},
        {"list\tL\tT\tID\ncolumns\tled{7..0}\n", "zz/lists.txt:2: bad range: led{7..0}"},
        {"list\tL\tT\tID\ncolumns\tled{0..x}\n", "zz/lists.txt:2: no number: x"},
        {"list\tL\tT\tID\nnew\tsometimes\n", "zz/lists.txt:2: unknown rule for a new measurement: sometimes"},
        {"list\tL\tT\n", "zz/lists.txt:1: wrong number of fields for list"},
        {"list\tL\tT\tID\nsorted\tyes\n", "zz/lists.txt:2: unknown line: sorted"},
        {"list\tL\tT\tID\n", "zz/lists.txt: L has no columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)unitlists::readUnitListSet("zz", c.text);
            // Reached only when nothing was thrown; being non-fatal, it lets the remaining cases
            // run.
            ADD_FAILURE() << "read without error";
        } catch (const YXOLiteException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Also covers mixed line ends, CRLF then LF. The range 0..2 expands to led0_f, led1_f and
    // led2_f, each followed by the suffix, so with x there are four columns and index 2 is led2_f.
    const unitlists::UnitListSet set = unitlists::readUnitListSet(
        "zz", "list\tRawDataZZList\tT_RawData_ZZ\tID_RawData\r\ncolumns\tled{0..2}_f:int!readonly  x!unloaded\n");
    ASSERT_EQ(set.lists.size(), 1u);
    ASSERT_EQ(set.lists[0].columns.size(), 4u);
    EXPECT_EQ(set.lists[0].columns[2].name, "led2_f");
    EXPECT_EQ(set.lists[0].columns[2].type, Variant::Int);
    EXPECT_TRUE(set.lists[0].columns[2].readOnly);
    EXPECT_FALSE(set.lists[0].columns[3].loaded);
}

}  // namespace
