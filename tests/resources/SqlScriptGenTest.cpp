// The build-time tool refuses broken data files with a message that names the file and line,
// produces the same text as the one compiled into the program, and takes a unit type's lines
// from its own folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "resources/SqlScript.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The environment variable wins over the build folder compiled into the test. Only an unset
// variable falls back to that folder; one set to an empty string is used as it is.
std::string binaryDir() {
    const char* dir = std::getenv("QELPP_TEST_BINARY_DIR");
    return dir ? dir : QELPP_BUILD_DIR;
}

// Binary mode keeps the bytes as they are, line ends included, so that texts can be compared
// exactly. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content of an existing file. The folder must be there already, because a
// stream creates none, and a failed write is not reported here.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Replaces the first occurrence of `from` in the file by `to`.
void edit(const fs::path& p, const std::string& from, const std::string& to) {
    std::string s = readFile(p);
    auto pos = s.find(from);
    // ASSERT_NE leaves only this function: the test is marked as failed, but the caller goes on
    // with the unedited file.
    ASSERT_NE(pos, std::string::npos) << from;
    writeFile(p, s.replace(pos, from.size(), to));
}

class SqlScriptGenTest : public ::testing::Test {
protected:
    // A copy of the script's data: resources/sql and resources/units.
    void SetUp() override {
        fs::create_directories(root());
        // fs::copy throws on a file that already exists, so SetUp can run a second time only after
        // root() has been removed.
        for (const char* folder : {"sql", "units"})
            fs::copy(fs::path(QELPP_SOURCE_DIR) / "resources" / folder, root() / folder, fs::copy_options::recursive);
    }
    // The tool takes the data folder first, then the paths for the SQL text and the C++ source.
    // Both outputs lie beside root(), so removing root() leaves them in place.
    testsupport::ProcessResult generate() {
        return testsupport::runProcess(
            {binaryDir() + "/bin/sqlscript_gen", root().string(), dir.file("out.sql"), dir.file("out.cpp")});
    }
    fs::path root() const { return dir.path() / "resources"; }
    fs::path data(const std::string& rel) const { return root() / rel; }
    testsupport::TempDir dir;
};

TEST_F(SqlScriptGenTest, GeneratesTheCompiledText) {
    auto r = generate();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("out.sql")), resources::sqlCreationScript());
}

TEST_F(SqlScriptGenTest, BrokenDataFailsWithItsPlace) {
    const struct {
        const char* file;
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"sql/catalogues/logs.tsv", "1\tkv_log0\tLog", "1\tkv_log0", "sql/catalogues/logs.tsv:4: expected 3 fields"},
        {"sql/catalogues/logs.tsv", "2\tmnd_log0", "two\tmnd_log0",
         "sql/catalogues/logs.tsv:5: column ID_Co_Log needs a number"},
        {"sql/catalogues/units.tsv", "#columns\tID_Co_Unit", "#columns\tID_Co_Units", "unknown column ID_Co_Units of T_Co_Unit"},
        {"units/kv/tables.txt", "FOREIGN KEY (ID_Measurement) REFERENCES T_Measurement(ID_Measurement)",
         "FOREIGN KEY (ID_Measurement) REFERENCES T_Measurements(ID_Measurement)", "unknown table T_Measurements"},
        {"sql/schema.txt", "T_Co_Log\tName\n", "T_Co_Log\tName,Title\n", "sql/schema.txt:"},
        {"sql/schema.txt", "sql/catalogues/system.tsv", "sql/catalogues/missing.tsv",
         "sql/catalogues/missing.tsv: cannot be read"},
        {"units/kv/schema.txt", "[tables 10]", "[tables]", "units/kv/schema.txt:8: expected [slot key]"},
        {"units/kv/schema.txt", "[delete-rawdata 10]", "[delete-raw 10]", "no slot @delete-raw"},
        {"units/kv/schema.txt", "tables.txt", "table.txt", "units/kv/table.txt: cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The fixture has already made one copy before the test body starts, and each case spoils
        // its own. A fresh copy keeps one case's edit from causing the next case's error.
        fs::remove_all(root());
        SetUp();
        edit(data(c.file), c.from, c.to);
        auto r = generate();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The output folder is shared by all cases and not emptied between them, so a single case
        // that wrote out.cpp would fail the later ones too.
        EXPECT_FALSE(fs::exists(dir.file("out.cpp")));
    }
}

// A unit type's folder brings its table, catalogue rows and data through its schema.txt alone:
// each line lands at its slot, after the unit types with lower keys, before what follows the slot.
TEST_F(SqlScriptGenTest, AUnitFolderBringsItsLinesToTheirSlots) {
    const fs::path zz = root() / "units" / "zz";
    fs::create_directories(zz);
    writeFile(zz / "tables.txt",
              "T_Result_ZZ\n\tID_Result INTEGER NOT NULL PRIMARY KEY ASC AUTOINCREMENT\n\tID_Measurement INTEGER NOT NULL\n"
              "\tFOREIGN KEY (ID_Measurement) REFERENCES T_Measurement(ID_Measurement)\n");
    writeFile(zz / "parametersets.tsv",
              "#table\tT_Co_ParameterSet\n#columns\tID_Co_ParameterSet\tID_Co_Unit\tName\n13000\t13\tzz_set\n");
    // A header in brackets gives the slot and the key that orders the entries within it.
    // [tablefiles 12] names the file with the definition, [tables 120] places the table, and
    // [unique 120] with ID_Measurement becomes the index
    // IDX_UNIQUE_SIMPLE__T_Result_ZZxID_Measurement.
    writeFile(zz / "schema.txt",
              "# zz\n[units 13]\n13\tzz\tZetter\n[templateunits 13]\n13\tzz\t1\n[tablefiles 12]\ntables.txt\n"
              "[tables 120]\nT_Result_ZZ\n[unique 120]\nT_Result_ZZ\tID_Measurement\n[delete-results 120]\nT_Result_ZZ\n"
              "[parametersets 12]\nparametersets.tsv\n");
    auto r = generate();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string sql = readFile(dir.file("out.sql"));
    // Each triple holds a line of an existing unit type, the new line of zz, and a line that must
    // come later.
    const std::vector<std::vector<std::string>> inOrder = {
        {"create Table if not exists T_Comment_JX\n", "create Table if not exists T_Result_ZZ\n",
         "create Table if not exists T_Co_MeasurementType_VEQTAL\n"},
        {"IDX_UNIQUE_SIMPLE__T_Comment_JXxID_Measurement ", "IDX_UNIQUE_SIMPLE__T_Result_ZZxID_Measurement ",
         "IDX_UNIQUE_SIMPLE__T_SystemxName "},
        {"delete from T_Result_JX;", "delete from T_Result_ZZ;", "delete from T_Comment_KV;"},
        {"values (12,'brund','Brundel');", "values (13,'zz','Zetter');", "values (1,'kv',1);"},
        {"values (12,'brund',1);", "values (13,'zz',1);", "insert into \"T_Co_MeasurementType_VEQTAL\""},
        {"(11013,12,'brund_pigmentdistribution'", "values (13000,13,'zz_set');", "insert into \"T_Co_TextReplacement\""},
    };
    for (const auto& lines : inOrder) {
        std::size_t last = 0;
        for (const auto& line : lines) {
            // The search starts at the previous hit, so a line that occurs only before it is not
            // found. This proves the order, not that the lines are adjacent.
            const std::size_t at = sql.find(line, last);
            EXPECT_NE(at, std::string::npos) << line;
            if (at != std::string::npos) last = at;
        }
    }
}

}  // namespace
