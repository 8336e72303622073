#pragma once
// A fresh copy of a script-made database per test, opened as the data model opens it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DBCommon/SQLiteDBFacade.h"
#include "support/ScriptDatabase.h"
#include "support/TempDir.h"

namespace testsupport {

class FacadeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("test.qdb");
        ASSERT_TRUE(copyTemplateDatabase(path));
        facade = SQLiteDBFacade::getInstance();
        facade->setLanguage("English");
        conn = openChecked(path);
        ASSERT_NE(conn, nullptr);
    }
    void TearDown() override {
        if (conn) conn->close();
    }

    // The list loaded on the test's connection.
    std::unique_ptr<DataTable> load(const std::string& list, const VariantList& params = {}) {
        auto t = facade->getDataTable(list, params);
        EXPECT_TRUE(t->load(conn.get())) << list << "\n" << conn->getLastError();
        return t;
    }
    // One value of a query on the test's connection, as text ("" when there is no row).
    std::string scalar(const std::string& sql, const VariantList& params = {}) {
        auto t = facade->getEmptyDataTable();
        t->setSQL(sql);
        t->setSQLParams(params);
        t->setColCount(1);
        EXPECT_TRUE(t->load(conn.get())) << sql;
        return t->getRowCount() ? t->getAsString(0, 0, "null") : std::string();
    }
    int count(const std::string& table) { return std::stoi(scalar("select count(*) from " + table)); }
    // A unit of a unit type, and a measurement of a unit, saved through their lists.
    void addUnit(const std::string& name, const std::string& type = "kv") {
        auto t = facade->getDataTable("UnitList");
        int r = t->insertDataSet();
        t->setValue(r, "Name_Unit", Variant(name));
        t->setValue(r, "Name_CO_Unit", Variant(type));
        ASSERT_TRUE(t->save(conn.get()));
    }
    void addMeasurement(const std::string& unit, double time, int firstDataFlag = 0) {
        auto t = facade->getDataTable("MeasurementList");
        int r = t->insertDataSet();
        t->setValue(r, "Name_Unit", Variant(unit));
        t->setValue(r, "DateTime", Variant(time));
        t->setValue(r, "FirstDataFlag", Variant(firstDataFlag));
        ASSERT_TRUE(t->save(conn.get()));
    }

    TempDir dir;
    std::string path;
    SQLiteDBFacade* facade = nullptr;
    std::unique_ptr<SQLiteDBConnection> conn;
};

}  // namespace testsupport
