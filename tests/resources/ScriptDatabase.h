#pragma once
// A database file in a temporary folder, created from the program's creation script through
// SQLiteDBConnection, with small query helpers for the tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBCommon/SQLiteDBConnection.h"
#include "resources/SqlScript.h"
#include "support/TempDir.h"

namespace testsupport {

class ScriptDatabase {
public:
    ScriptDatabase() : m_path(m_dir.file("new.qdb")) {
        ParamSet p;
        p.set("db", Variant(m_path));
        p.set("appschema", Variant(resources::kSchemaBasisVersion));
        conn.setConnectionParams(p);
    }
    ~ScriptDatabase() { conn.close(); }
    ScriptDatabase(const ScriptDatabase&) = delete;
    ScriptDatabase& operator=(const ScriptDatabase&) = delete;

    // Opens the file (creating it) and runs the creation script; the SQLite result code.
    int create() {
        int rc = conn.open(0);
        return rc != 0 ? rc : conn.execTransSQL(std::string(resources::sqlCreationScript()));
    }

    const std::string& path() const { return m_path; }

    // The rows of a query, every cell as text ("NULL" for a null cell).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        auto st = conn.prepare(sql);
        EXPECT_TRUE(st) << sql << ": " << conn.getLastError();
        if (!st) return out;
        while (st->step() == 100) {
            std::vector<std::string> row;
            for (int c = 0; c < st->columnCount(); ++c)
                row.push_back(st->columnIsNull(c) ? "NULL" : st->column(c, Variant::String).getAsString());
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        for (auto& r : rows(sql)) out.push_back(r.at(0));
        return out;
    }
    std::string text(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() ? std::string("<no row>") : r.at(0).at(0);
    }
    long long count(const std::string& sql) { return std::stoll(text(sql)); }

    // Runs statements; the SQLite result code (0 on success). The error text is in lastError().
    int exec(const std::string& sql) { return conn.execTransSQL(sql); }
    std::string lastError() const { return conn.getLastError(); }

    SQLiteDBConnection conn;

private:
    TempDir m_dir;
    std::string m_path;
};

}  // namespace testsupport
