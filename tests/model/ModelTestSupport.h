#pragma once

#include "support/ReferenceDatabase.h"
#include "support/ScriptDatabase.h"
// Common set-up of the model tests: program and user data directories in a temp folder, the
// ini store there with the program's schema version, a script-made database per test, and
// no process-wide object left behind.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "model/DatabaseFile.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBPatchReader.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/ZynParameterPool.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"

namespace modeltest {

// Every log line of every module, written at once, captured while the object lives.
class LogCapture {
public:
    LogCapture() {
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR;WARN;STD;DBG", ';')}; });
        m_capture = std::make_unique<testsupport::CaptureStdout>();
    }
    ~LogCapture() {
        m_capture.reset();
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(nullptr);
    }
    std::string text() { return m_capture->text(); }

private:
    std::unique_ptr<testsupport::CaptureStdout> m_capture;
};

inline void destroyModelSingletons() {
    ZynDBHandler::destroyInstance();
    ZynDBPatchReader::destroyInstance();
    ZynModelSessionHandler::destroyInstance();
    ZynDBSessionManager::destroyInstance();
    ZynParameterPool::destroyInstance();
    CBlackListManager::destroyInstance();
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        destroyModelSingletons();
        resetApplicationDirs();
        programDir = tmp.dirWithSlash() + "prog/";
        dataDir = tmp.dirWithSlash() + "data/";
        std::filesystem::create_directories(programDir);
        std::filesystem::create_directories(dataDir);
        std::filesystem::create_directories(tmp.dirWithSlash() + "run");
        setenv("XDG_RUNTIME_DIR", (tmp.dirWithSlash() + "run").c_str(), 1);
        setProgramDir(programDir);
        setUserDataDir(dataDir);
        if (seedsReference) testsupport::seedReferenceDatabase(dataDir);
        setAppVersion(Variant(1.88));
        facade = SQLiteDBFacade::getInstance();
        facade->setLanguage("English");
    }
    void TearDown() override {
        destroyModelSingletons();
        resetApplicationDirs();
    }

    static void setAppVersion(const Variant& v) {
        ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("appVersion", v);
    }
    // A fresh copy of the script-made database.
    std::string newDatabase(const std::string& name = "test.qdb") {
        std::string path = tmp.file(name);
        EXPECT_TRUE(testsupport::copyTemplateDatabase(path));
        return path;
    }
    static void writeFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A connection of its own on `path` (the handle is shared with the process's others).
    static std::unique_ptr<SQLiteDBConnection> open(const std::string& path) {
        auto c = std::make_unique<SQLiteDBConnection>();
        ParamSet p;
        p.set("db", Variant(path));
        p.set("appschema", Variant(-1));
        c->setConnectionParams(p);
        EXPECT_EQ(c->open(10), 0) << path;
        return c;
    }
    // A statement on a connection of its own (as another program would run it).
    static void execElsewhere(const std::string& path, const std::string& sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // One value of a query, as text ("" when there is no row).
    std::string scalar(const std::string& path, const std::string& sql, const VariantList& params = {}) {
        auto c = open(path);
        auto t = facade->getEmptyDataTable();
        t->setSQL(sql);
        t->setSQLParams(params);
        t->setColCount(1);
        EXPECT_TRUE(t->load(c.get())) << sql;
        std::string v = t->getRowCount() ? t->getAsString(0, 0, "null") : std::string();
        t.reset();
        c->close();
        return v;
    }
    int count(const std::string& path, const std::string& sql, const VariantList& params = {}) {
        return std::stoi(scalar(path, "select count(*) from (" + sql + ")", params));
    }

    testsupport::TempDir tmp;
    std::string programDir, dataDir;
    // The program's reference database is put in the data folder beforehand (tests of its
    // making turn this off).
    bool seedsReference = true;
    SQLiteDBFacade* facade = nullptr;
};


}  // namespace modeltest
