// The build-time tool refuses broken data files with a message that names the file and line,
// and produces the same text as the one compiled into the program.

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

std::string binaryDir() {
    const char* dir = std::getenv("QELPP_TEST_BINARY_DIR");
    return dir ? dir : QELPP_BUILD_DIR;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Replaces the first occurrence of `from` in the file by `to`.
void edit(const fs::path& p, const std::string& from, const std::string& to) {
    std::string s = readFile(p);
    auto pos = s.find(from);
    ASSERT_NE(pos, std::string::npos) << from;
    writeFile(p, s.replace(pos, from.size(), to));
}

class SqlScriptGenTest : public ::testing::Test {
protected:
    // A copy of the script's data: resources/sql and resources/units.
    void SetUp() override {
        fs::create_directories(root());
        for (const char* folder : {"sql", "units"})
            fs::copy(fs::path(QELPP_SOURCE_DIR) / "resources" / folder, root() / folder, fs::copy_options::recursive);
    }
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove_all(root());
        SetUp();
        edit(data(c.file), c.from, c.to);
        auto r = generate();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("out.cpp")));
    }
}

}  // namespace
