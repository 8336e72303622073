/*
 * Maps the full path of each reserved database file to the session that holds it, and hands out
 * the session ids. Reserving and releasing both compare the caller's id with the stored one.
 */
#include "model/ZynDBSessionManager.h"

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"

namespace {
int g_sessionCounter = 0;
}

std::string ZynDBSessionManager::newSessionId() {
    // The remainder is taken before adding, so ids stay within 1 and 100000: 99999 gives 100000,
    // and 100000 gives 0 + 1 = 1.
    g_sessionCounter = g_sessionCounter % 100000 + 1;
    return std::to_string(g_sessionCounter);
}

bool ZynDBSessionManager::reserveTransaction(const std::string& dbPath, const std::string& sessionId) {
    const std::string key = FileHelper::getFullPath(dbPath);
    auto it = m_reservations.find(key);
    if (it != m_reservations.end()) {
        // Repeated reservations are not counted: one release frees the file.
        if (it->second == sessionId) return true;
        ZYN_LOG(LoggerInterface::DBG, "ZynDBSessionManager::reserveTransaction",
                "Session bereits registiert: " + dbPath + "(" + sessionId + " gehalten von " + it->second + ")");
        return false;
    }
    ZYN_LOG(LoggerInterface::DBG, "ZynDBSessionManager::reserveTransaction",
            "Session wird registiert: " + dbPath + "(" + sessionId + ")");
    m_reservations.emplace(key, sessionId);
    return true;
}

bool ZynDBSessionManager::releaseTransaction(const std::string& dbPath, const std::string& sessionId) {
    const std::string key = FileHelper::getFullPath(dbPath);
    auto it = m_reservations.find(key);
    // Nothing reserved counts as released, so a second release also returns true.
    if (it == m_reservations.end()) return true;
    if (it->second != sessionId) return false;
    ZYN_LOG(LoggerInterface::DBG, "ZynDBSessionManager::releaseTransaction",
            "Session wird released: " + dbPath + "(" + sessionId + ")");
    m_reservations.erase(it);
    return true;
}

bool ZynDBSessionManager::isReserved(const std::string& dbPath) {
    return m_reservations.count(FileHelper::getFullPath(dbPath)) > 0;
}
