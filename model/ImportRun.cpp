/*
 * Ties an import's savepoint to a scope through one flag, set from begin() and cleared by the
 * first commit or rollback; a separate step then dispatches the committed event.
 */
#include "model/ImportRun.h"

#include <exception>

#include "DBCommon/Logger.h"
#include "model/ModelSession.h"
#include "model/ZynImportModel.h"

ImportRun::ImportRun(ZynImportModelInterface& model) : m_model(model) { m_open = m_model.begin(); }

ImportRun::~ImportRun() { rollback(); }

DataEvent ImportRun::commit() {
    // After a failed begin or an ended run, the model stays untouched.
    if (!m_open) return DataEvent();
    m_open = false;  // a commit that throws has rolled back already
    return m_model.commit();
}

void ImportRun::rollback() noexcept {
    if (!m_open) return;
    // Cleared first, so the destructor does not repeat a rollback that threw.
    m_open = false;
    try {
        m_model.rollback();
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::ERR, "ImportRun::rollback", e.what());
    }
}

int publishImport(ModelSessionHandlerInterface& handler, ZynModelSessionInterface* source, DataEvent& event,
                  const ImportReload& reload) {
    event.clearOutcome();
    handler.processDataChange(source, &event);
    // Read before `reload`, which may change the event.
    const int code = event.outcome().errorCode;
    event.setProgressDisplay(nullptr);
    if (reload) reload(event);
    return code;
}
