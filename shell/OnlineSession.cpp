#include "shell/OnlineSession.h"

#include <cmath>

#include "DBCommon/TextHelpers.h"
#include "model/ZynDBSessionManager.h"
#include "document/ZyntharDoc.h"
#include "model/ModelSession.h"
#include "model/ZynModelInterface.h"
#include "platform/Document.h"
#include "services/NLSHelper.h"
#include "services/UnitCatalogue.h"
#include "views/DayTime.h"

bool CDocumentOnlineSession::isDatabaseBusy() {
    if (!m_document || m_document->getPathName().empty()) return false;
    ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance();
    return sessions && sessions->isReserved(FileHelper::getFullPath(m_document->getPathName()));
}

CZyntharDocOnlineSession::CZyntharDocOnlineSession(CZyntharDoc* document)
    : CDocumentOnlineSession(document), m_zynDocument(document) {}

void CZyntharDocOnlineSession::updateViews(bool measurementStarts) {
    if (ZynDocSessionInterface* session = m_zynDocument->getDocSession()) session->updateViews(measurementStarts);
}

void CZyntharDocOnlineSession::ensureLoaded() {
    if (ZynDocSessionInterface* session = m_zynDocument->getDocSession()) (void)session->ensureDataLoaded();
}

void CZyntharDocOnlineSession::followUnit(const std::string& unitType, const std::string& unitName) {
    CZynModelInterface* model = m_zynDocument->getModel();
    if (!model || unitType.empty() || unitName.empty()) return;
    // A unit named after its instrument (a tox test names its Mendalor analyser): the document
    // shows the unit.
    const units::UnitType* type = units::find(unitType);
    const std::string unit = type ? type->unitNameOf(unitName) : unitName;
    if (model->getUnitType() == unitType && model->getUnitName() == unit) return;
    // The time range stays; a model that has none yet shows the unit's today.
    double from = model->getSelectFrom(), to = model->getSelectTo();
    if (to <= from) {
        from = dayOf(localOleNow());
        to = from + 1.0;
    }
    (void)model->load(unitType, unit, from, to, false);
    // A unit of the type before is not loaded for the new type: the title no longer names it.
    m_zynDocument->showUnitInTitle(model->isLoaded());
}
