#pragma once
// The register of database reservations: at most one writer session holds a database file.
//
// Keys are absolute paths (FileHelper::getFullPath), compared byte by byte. A reservation is
// no lock on the file; writers ask first.

#include <map>
#include <string>

#include "services/Singleton.h"

class DBSessionManagerInterface {
public:
    virtual ~DBSessionManagerInterface() = default;
    virtual bool reserveTransaction(const std::string& dbPath, const std::string& sessionId) = 0;
    virtual bool releaseTransaction(const std::string& dbPath, const std::string& sessionId) = 0;
    virtual bool isReserved(const std::string& dbPath) = 0;
    virtual std::string newSessionId() = 0;
    virtual void clear() = 0;
};

class ZynDBSessionManager : public DBSessionManagerInterface, public Singleton<ZynDBSessionManager> {
public:
    ZynDBSessionManager() = default;
    ~ZynDBSessionManager() override = default;

    // True when the file was free or is already held by this session.
    bool reserveTransaction(const std::string& dbPath, const std::string& sessionId) override;
    // True when the file is free afterwards; false (nothing changes) when another session holds it.
    bool releaseTransaction(const std::string& dbPath, const std::string& sessionId) override;
    bool isReserved(const std::string& dbPath) override;
    // "1" ... "100000", then "1" again; shared by every caller of the process.
    std::string newSessionId() override;
    void clear() override { m_reservations.clear(); }

private:
    std::map<std::string, std::string> m_reservations;
};
