#pragma once
// A database file held the way another program holds it: a second SQLite connection of its own
// in an exclusive transaction, until release() or the end of the object; or one that reads it.

#include <sqlite3.h>

#include <optional>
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

// Another program that reads the file: its read transaction keeps every commit from ending.
class ReadingProgram {
public:
    explicit ReadingProgram(const std::string& path) {
        m_reading = sqlite3_open(path.c_str(), &m_db) == SQLITE_OK &&
                    sqlite3_exec(m_db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) ==
                        SQLITE_OK;
    }
    ~ReadingProgram() {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    ReadingProgram(const ReadingProgram&) = delete;
    ReadingProgram& operator=(const ReadingProgram&) = delete;
    bool reading() const { return m_reading; }

private:
    sqlite3* m_db = nullptr;
    bool m_reading = false;
};

// Another program on the file while the object lives: one that writes it (and so keeps it from
// being read, too) or one that reads it (and so keeps it from being written).
class OtherProgram {
public:
    OtherProgram(const std::string& path, bool writes) {
        if (writes) {
            m_writer.emplace(path);
        } else {
            m_reader.emplace(path);
        }
    }
    bool holds() const { return m_writer ? m_writer->held() : m_reader->reading(); }

private:
    std::optional<HeldDatabase> m_writer;
    std::optional<ReadingProgram> m_reader;
};

}  // namespace testsupport
