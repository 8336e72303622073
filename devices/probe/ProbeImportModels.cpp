/*
 * Keeps a chain of import models over one database file: a base model, an options decorator and,
 * during a measurement, one more decorator. follow() tears the chain down and builds a new one,
 * while beginMeasurement() and endMeasurement() switch m_current between the upper two. m_current
 * owns nothing, so it is moved off a model before that model is destroyed.
 */
#include "devices/probe/ProbeImportModels.h"

#include "DBCommon/DataTable.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/probe/ProbeSettings.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "services/ZynDeviceSetting.h"

ProbeImportModels::ProbeImportModels(ZynModelSessionInterface& session) : m_session(session) {}

ProbeImportModels::~ProbeImportModels() {
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(&m_session);
    // Must come before drop(), which destroys the model this call goes through.
    if (m_current && m_locked) (void)m_current->releaseDB();
    drop();
}

void ProbeImportModels::drop() {
    m_current = nullptr;
    m_measureModel.reset();
    m_dlgParamModel.reset();
    m_baseImportModel.reset();
}

void ProbeImportModels::follow(const std::string& path, ZynDeviceSetting& settings) {
    drop();
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    if (!m_databasePath.empty()) sessions->unregisterSession(&m_session);
    m_databasePath = path;
    if (!m_databasePath.empty()) sessions->registerSession(&m_session);
    m_attached = !path.empty();
    if (!m_attached) return;
    m_baseImportModel = std::make_unique<CZynImportModel>();
    m_dlgParamModel =
        std::make_unique<CZynImportModelWithDlgParams>(m_baseImportModel.get(), &settings, ProbeSettings::kExternalMap);
    // After a failed connect the path and session registration stay, but follows() denies the
    // path, so a caller that checks it can try again.
    if (!m_dlgParamModel->connect(m_databasePath)) {
        m_dlgParamModel.reset();
        m_baseImportModel.reset();
        m_attached = false;
        return;
    }
    m_current = m_dlgParamModel.get();
}

void ProbeImportModels::beginMeasurement(std::unique_ptr<CZynImportModelDecorator> model) {
    // The assignment below destroys a decorator still in use, so m_current leaves it first.
    if (isMeasurementActive()) m_current = m_dlgParamModel.get();
    m_measureModel = std::move(model);
    if (m_measureModel) m_current = m_measureModel.get();
}

void ProbeImportModels::endMeasurement() {
    m_current = m_dlgParamModel.get();
    m_measureModel.reset();
}

bool ProbeImportModels::isMeasurementActive() const { return m_measureModel && m_current == m_measureModel.get(); }

void ProbeImportModels::lock(bool lock) {
    if (lock) {
        m_locked = true;
        // m_locked stays true even when this fails; without a model nothing is reserved and
        // m_lockFailed is false.
        m_lockFailed = m_current && !m_current->lockDB();
        if (m_lockFailed) platform::showMessage(instrumentText(40082), platform::MessageIcon::Warning);
        return;
    }
    m_lockFailed = m_current && !m_current->releaseDB();
    m_locked = false;
}
