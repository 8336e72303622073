#include "shell/OnlineSession.h"

#include "DBCommon/TextHelpers.h"
#include "model/ZynDBSessionManager.h"
#include "platform/Document.h"

bool CDocumentOnlineSession::isDatabaseBusy() {
    if (!m_document || m_document->getPathName().empty()) return false;
    ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance();
    return sessions && sessions->isReserved(FileHelper::getFullPath(m_document->getPathName()));
}
