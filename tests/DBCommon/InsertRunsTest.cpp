/*
 * Checks that joining neighbouring one-row inserts into multi-row statements changes the text of a
 * script but not its effect. A table of small scripts first fixes the exact output, including the
 * scripts that must stay untouched. A larger script with triggers is then run plain and joined
 * into separate SQLite files, and result code, message and a full text dump are compared. The
 * dumps are compared only for the script that succeeds, because a failing joined statement also
 * undoes its earlier rows.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "DBCommon/InsertRuns.h"
#include "support/TempDir.h"

namespace {

// One script with the text expected after joining.
struct JoinCase {
    const char* what;
    // Limits the rows of a joined statement, not the number of statements. With 3, a line that
    // already holds two rows takes one more, and the fourth row starts a new insert.
    std::size_t maxRows;
    const char* script;
    const char* joined;  // null: the script stays as it is
};

// A join drops the repeated head and puts a comma in place of the semicolon. It needs the same
// table and column list, one whole statement per line, and values that do not depend on their
// statement. A line that only looks like an insert, inside a text or a trigger body, does not
// count. In the CR LF case the joined lines end in a plain LF, the blank line keeps its CR and
// ends the run, and the last statement gains a line end.
const JoinCase kJoinCases[] = {
    {"a run into one table", 256,
     "insert into \"T\" (\"a\",\"b\") values (1,'x');\ninsert into \"T\" (\"a\",\"b\") values (2,'y');\n",
     "insert into \"T\" (\"a\",\"b\") values (1,'x'),\n(2,'y');\n"},
    {"runs end at the row limit", 2,
     "insert into T values (1);\ninsert into T values (2);\ninsert into T values (3);\n",
     "insert into T values (1),\n(2);\ninsert into T values (3);\n"},
    {"a line of several rows counts them", 3,
     "insert into T values (1),(2);\ninsert into T values (3);\ninsert into T values (4);\n",
     "insert into T values (1),(2),\n(3);\ninsert into T values (4);\n"},
    {"another table or column list starts a new run", 256,
     "insert into A values (1);\ninsert into B values (2);\ninsert into B (n) values (3);\n", nullptr},
    {"expressions of literals join", 256,
     "insert into T values (-5, 90000 +1, NULL, x'0a', 1.5e-3);\ninsert into T values (2, \"dq\", 'it''s', true, .5);\n",
     "insert into T values (-5, 90000 +1, NULL, x'0a', 1.5e-3),\n(2, \"dq\", 'it''s', true, .5);\n"},
    {"separators inside texts", 256,
     "insert into T values ('a;b', 'x), (y');\ninsert into T values ('c');\n",
     "insert into T values ('a;b', 'x), (y'),\n('c');\n"},
    {"a script that counts changes is not joined", 256,
     "insert into T values (1);\ninsert into T values (2);\nselect Total_Changes ();\n", nullptr},
    {"values that depend on their statement stay alone", 256,
     "insert into T values (1);\ninsert into T values (last_insert_rowid());\ninsert into T values (CURRENT_TIMESTAMP);\n"
     "insert into T values (random());\ninsert into T values (2);\n",
     nullptr},
    {"inserts of a trigger body", 256,
     "create trigger X after insert on A begin\ninsert into B values (1);\ninsert into B values (2);\nend;\n", nullptr},
    {"a text over several lines", 256,
     "insert into T values ('first\ninsert into T values (1);\n');\ninsert into T values (2);\n", nullptr},
    {"two statements on a line", 256,
     "insert into T values (1); insert into T values (2);\ninsert into T values (3); delete from T;\n", nullptr},
    {"more than the rows", 256,
     "insert into T values (1) on conflict do nothing;\ninsert into T values (2) returning n;\n"
     "insert into T select 1;\ninsert or replace into T values (3);\ninsert into T default values;\n",
     nullptr},
    {"comments", 256, "insert into T values (1 /* c */);\ninsert into T values (2); -- c\n", nullptr},
    {"CR LF line ends and blank lines", 256,
     "insert into T values (1);\r\ninsert into T values (2);\r\n\r\ninsert into T values (3);",
     "insert into T values (1),\n(2);\n\r\ninsert into T values (3);\n"},
};

TEST(InsertRunsTest, JoinsRunsOfSingleRowInsertsOnly) {
    for (const JoinCase& c : kJoinCases) {
        SCOPED_TRACE(c.what);
        // Where nothing may be joined, the script must come back unchanged to the last character.
        EXPECT_EQ(joinSingleRowInserts(c.script, c.maxRows), c.joined ? c.joined : c.script);
    }
}

// The schema and every row of every table, as text.
std::string dumpOf(sqlite3* db) {
    std::string out;
    // Runs a query and hands each result row to the callback. A query that cannot be prepared is
    // noted in the dump, so it shows up in the comparison instead of passing as an empty table.
    auto each = [&](const std::string& sql, auto&& row) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            out += "prepare failed: " + sql + "\n";
            return;
        }
        while (sqlite3_step(st) == SQLITE_ROW) row(st);
        sqlite3_finalize(st);
    };
    std::vector<std::string> tables;
    // Sorted by name, so the dump does not depend on the order of creation. The list includes
    // sqlite_sequence, which SQLite keeps for autoincrement, so the id counters are compared too.
    each("select type, name, sql from sqlite_schema order by name", [&](sqlite3_stmt* st) {
        for (int c = 0; c < 3; ++c) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + "|";
        out += "\n";
        if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "table") {
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
    });
    for (const std::string& t : tables) {
        each("select * from \"" + t + "\" order by rowid", [&](sqlite3_stmt* st) {
            out += t + ":";
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* v = sqlite3_column_text(st, c);
                const char* type = sqlite3_column_decltype(st, c);
                // Writes declared type, value and storage class: INT=5/1 is an integer 5, and a
                // text 5 would end in /3. Values that merely look alike therefore still differ.
                out += std::string(" ") + (type ? type : "") + "=" +
                       (v ? reinterpret_cast<const char*>(v) : "null") + "/" + std::to_string(sqlite3_column_type(st, c));
            }
            out += "\n";
        });
    }
    return out;
}

// What a script left behind: the SQLite result code, the message, empty if there was none, and the
// dump, which is taken after a failure as well.
struct Outcome {
    int code;
    std::string error;
    std::string dump;
};

// Needs a path without a database, since the script creates its tables.
Outcome run(const std::string& path, const std::string& script) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Skips waiting for the disk, which matters only for a crash of the system and not for the
    // content compared here.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    char* msg = nullptr;
    // Braced initialisers are evaluated from left to right, so the script has run and set msg
    // before the second one reads it. With parentheses this order would not be guaranteed.
    Outcome o{sqlite3_exec(db, script.c_str(), nullptr, nullptr, &msg), msg ? msg : "", ""};
    sqlite3_free(msg);
    o.dump = dumpOf(db);
    sqlite3_close(db);
    return o;
}

// A tree whose rows check their parent among the rows before them, texts in both quotes,
// values that read the statement before, and a run that fails in its middle.
const char* const kScript =
    "create table P (id integer primary key autoincrement, parent int, name text, w real);\n"
    "create trigger P_parent before insert on P for each row begin\n"
    "select raise(abort, 'no parent') where new.parent is not null and (select id from P where id = new.parent) is null;\n"
    "end;\n"
    "create table Log (n int, total int, last int);\n"
    "create trigger P_log after insert on P begin\n"
    "insert into Log values (new.id, (select count(*) from P), last_insert_rowid());\n"
    "end;\n"
    "insert into P (id, parent, name, w) values (1, null, 'root', 90000 +1);\n"
    "insert into P (id, parent, name, w) values (2, 1, 'a;b', -0.5);\n"
    "insert into P (id, parent, name, w) values (3, 2, 'it''s', 1e3);\n"
    "insert into P (id, parent, name, w) values (4, 3, \"dq\", null);\n"
    "insert into Log values (-1, -1, last_insert_rowid());\n"
    "insert into P (parent, name) values (4, 'next id');\n"
    "insert into P (parent, name) values (5, 'and the next');\n";

TEST(InsertRunsTest, JoinedScriptMakesTheSameDatabase) {
    testsupport::TempDir dir;
    // The row with parent 99 is rejected by the P_parent trigger, and the row after it must not be
    // reached.
    const std::string failing = std::string(kScript) +
                                "insert into P (parent, name) values (6, 'fine');\n"
                                "insert into P (parent, name) values (99, 'orphan');\n"
                                "insert into P (parent, name) values (7, 'never');\n";
    int n = 0;
    for (const std::string& script : {std::string(kScript), failing}) {
        for (std::size_t maxRows : {std::size_t{2}, std::size_t{256}}) {
            SCOPED_TRACE(std::to_string(n) + " rows " + std::to_string(maxRows));
            const std::string joined = joinSingleRowInserts(script, maxRows);
            // Guards against an empty comparison: if nothing had been joined, both runs would be
            // the same by nature.
            ASSERT_NE(joined, script);
            const Outcome plain = run(dir.file("plain" + std::to_string(n) + ".db"), script);
            const Outcome viaRuns = run(dir.file("joined" + std::to_string(n) + ".db"), joined);
            ++n;
            EXPECT_EQ(viaRuns.code, plain.code);
            EXPECT_EQ(viaRuns.error, plain.error);
            if (script == kScript) {
                // Log records the row count and last id at each insert into P. Equal dumps
                // therefore show that the triggers saw the rows one at a time in the joined script
                // too.
                EXPECT_EQ(viaRuns.dump, plain.dump);
                // Ids 1 to 4 are given, the next two are assigned. The last row thus has id 6 and
                // parent 5, which it can only have if the row before it was already in place.
                EXPECT_NE(plain.dump.find("P: INTEGER=6/1 INT=5/1 TEXT=and the next/3"), std::string::npos) << plain.dump;
            } else {
                // The same failure; a joined run undoes its rows before the failing one too.
                EXPECT_EQ(plain.code, SQLITE_CONSTRAINT);
                EXPECT_EQ(plain.error, "no parent");
            }
        }
    }
}

}  // namespace
