#pragma once
// Batch jobs that change an open database with SQL text: a single data patch, and the
// versioned schema patch run with its patch log.

#include <map>
#include <set>
#include <memory>
#include <string>

class DataTable;
class DBConnection;
class SQLiteDBFacade;

// One versioned patch script; version 0 marks the empty script (end of a queue).
class DBSkript {
public:
    DBSkript() = default;
    virtual ~DBSkript() = default;
    DBSkript(const DBSkript&) = default;
    DBSkript& operator=(const DBSkript&) = default;

    void setVersion(double version);  // also names the script "Patch_" + version
    void setNextVersion(double next) { m_next = next; }
    void setSkript(const std::string& sql) { m_sql = sql; }
    void setName(const std::string& name) { m_name = name; }
    double getVersion() const { return m_version; }
    double getNextVersion() const { return m_next; }
    std::string getSkript() const { return m_sql; }
    std::string getName() const { return m_name; }
    bool isEmpty() const { return m_version == 0; }

private:
    std::string m_sql;
    std::string m_name;
    double m_version = 0;
    double m_next = -1;
};

// The ordered queue of patch scripts that the schema job consumes.
class DBSkriptQueue {
public:
    virtual ~DBSkriptQueue() = default;
    virtual void addDBSkript(const DBSkript& skript) = 0;
    virtual void clearDBSkripte() = 0;
    virtual DBSkript getFirstDBSkript() = 0;
    virtual DBSkript getNextDBSkript() = 0;
};

// A queue kept as a map from version to script; each script names its successor.
class VersionSkriptMap : public DBSkriptQueue {
public:
    // Keeps one script per version (a later one replaces it); version 0 raises.
    void addDBSkript(const DBSkript& skript) override;
    void clearDBSkripte() override;
    DBSkript getFirstDBSkript() override;
    DBSkript getNextDBSkript() override;
    std::size_t size() const { return m_skripte.size(); }

private:
    std::map<double, DBSkript> m_skripte;
    const DBSkript* m_current = nullptr;
    std::set<double> m_visited;  // versions passed since the first
};

// Runs one SQL text in one transaction ("SimpleDataPatch").
class DataPatch {
public:
    virtual ~DataPatch() = default;
    void setSkript(const std::string& sql) { m_sql = sql; }
    bool exec(DBConnection* connection);
    int getResult() const { return m_result; }

private:
    DBConnection* m_connection = nullptr;
    std::string m_sql;
    int m_result = 0;
};

class SkriptBatchJob {
public:
    virtual ~SkriptBatchJob() = default;
    virtual void setDBSkripte(DBSkriptQueue* queue) = 0;
    virtual bool exec(DBSkriptQueue* queue, DBConnection* connection, double appVersion) = 0;
    virtual DataTable* getPatchLog() = 0;
    virtual int getResult() const = 0;
    virtual void setResult(int result) = 0;
};

// Applies the scripts above the database's patch number, each in its own transaction,
// recording each version in T_Version and stopping at the first failure
// ("VersionControledExitAfterFirstError").
class SchemaSkriptBatchJob : public SkriptBatchJob {
public:
    explicit SchemaSkriptBatchJob(SQLiteDBFacade* facade);
    ~SchemaSkriptBatchJob() override;
    void setDBSkripte(DBSkriptQueue* queue) override;
    bool exec(DBSkriptQueue* queue, DBConnection* connection, double appVersion) override;
    DataTable* getPatchLog() override;
    int getResult() const override { return m_result; }
    void setResult(int result) override { m_result = result; }

private:
    SQLiteDBFacade* m_facade;
    DBConnection* m_connection = nullptr;
    std::unique_ptr<DataTable> m_patchLog;
    DBSkriptQueue* m_queue = nullptr;
    int m_result = 0;
};
