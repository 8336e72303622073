#pragma once
// The connection part of every database model: its own connection, opened with the schema
// version the program expects, and a status (20000 when connected, else the open's code).

#include <memory>
#include <string>

class DataTable;
class SQLiteDBConnection;

class ZynBasisModelInterface {
public:
    virtual ~ZynBasisModelInterface() = default;
    virtual bool connect(const std::string& dbPath) = 0;
    virtual SQLiteDBConnection* getConnection() = 0;
    // Takes over the connection; the previous one is neither closed nor deleted.
    virtual void setConnection(SQLiteDBConnection* connection) = 0;
    // The "db" parameter of the connection; empty without a connection.
    virtual std::string getDBName() = 0;
    virtual int getStatus() = 0;
};

class ZynBasisModel : public ZynBasisModelInterface {
public:
    static constexpr int connected = 20000;

    ZynBasisModel() = default;
    ~ZynBasisModel() override;
    ZynBasisModel(const ZynBasisModel&) = delete;
    ZynBasisModel& operator=(const ZynBasisModel&) = delete;

    bool connect(const std::string& dbPath) override;
    SQLiteDBConnection* getConnection() override { return m_connection.get(); }
    void setConnection(SQLiteDBConnection* connection) override;
    std::string getDBName() override;
    int getStatus() override { return m_status; }

protected:
    void setStatus(int status) { m_status = status; }

private:
    void dropConnection();

    std::string m_dbName;
    std::unique_ptr<SQLiteDBConnection> m_connection;
    int m_status = 0;
};

class CZynModel;

class CZynControllerInterface {
public:
    virtual ~CZynControllerInterface() = default;
};

// The controller a document creates together with its model.
class CZynController : public CZynControllerInterface {
public:
    explicit CZynController(CZynModel* model) : m_model(model) {}
    CZynModel* getModel() const { return m_model; }

private:
    CZynModel* m_model;
};
