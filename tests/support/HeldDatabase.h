#pragma once
// A database file held the way another program holds it: a second SQLite connection of its own
// in an exclusive transaction, until release() or the end of the object.

#include <sqlite3.h>

#include <string>

namespace testsupport {

class HeldDatabase {
public:
    explicit HeldDatabase(const std::string& path) {
        m_held = sqlite3_open(path.c_str(), &m_db) == SQLITE_OK &&
                 sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldDatabase() { release(); }
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

    // The exclusive transaction runs.
    bool held() const { return m_held; }
    void release() {
        if (!m_db) return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
        m_held = false;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

}  // namespace testsupport
