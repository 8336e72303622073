#pragma once
// What the comment tests share: file bytes as they stand on disk, and a script-made database
// with a connection of its own.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "model/ModelTestSupport.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"

namespace commenttest {

inline std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CommentDbTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        db = newDatabase();
        connection = open(db);
    }
    void TearDown() override {
        connection->close();
        connection.reset();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }

    std::string db;
    std::unique_ptr<SQLiteDBConnection> connection;
    CWinNLSHelper nls;
};

}  // namespace commenttest
