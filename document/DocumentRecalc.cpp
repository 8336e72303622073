// Recalculation of the loaded data: with the parameter sets the results are bound to, with a
// changed copy of a parameter set, or back with the measurements' own sets. The calculators
// do the work on a data-change event; the document then reloads the loaded range.

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "calc/ZynRecalculation.h"
#include "document/DBErrorText.h"
#include "model/DataEvent.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParameterValuePage.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/UnitCatalogue.h"

namespace {

constexpr std::uint32_t StrRefitCaption = 40127;

bool isHandheld(const std::string& unitType) { return unitType == "wd" || unitType == "gw"; }

}  // namespace

bool CZyntharDoc::canRecalcData() {
    if (!m_model || m_model->getNumMeasurements() == 0) return false;
    const units::UnitType* unit = units::find(m_model->getUnitTypeOfUnit(""));
    return unit && unit->recalculation;
}

bool CZyntharDoc::hasRecalculatedData() { return m_model && m_model->getFlag(); }

bool CZyntharDoc::recalcWithParameterSet(double date) {
    if (!m_model) return false;
    const bool bound = m_model->setParameterSetTimeUsed(date);
    if (bound) OnRecalcCurrentParameters();
    return bound;
}

void CZyntharDoc::OnRecalcCurrentParameters() {
    if (!m_model || m_model->getNumMeasurements() == 0) return;
    DocumentDialogsInterface* dialogs = documentDialogs();
    std::unique_ptr<ImportProgressWindow> progress = dialogs ? dialogs->openImportProgress() : nullptr;

    RecalculationRange range;
    range.dbPath = m_model->getDBName();
    range.unitType = m_model->getUnitType();
    range.unitName = m_model->getUnitName();
    range.from = m_model->getFirstDataTime();
    range.to = m_model->getLastDataTime();
    const int code = recalculate(*ZynModelSessionHandler::getInstance(), getDocSession(), range,
                                 progress ? progress->display() : nullptr);
    if (progress) progress->hide();
    progress.reset();
    if (code != 0) platform::showMessage(dispatchDBErrorToString(code), platform::MessageIcon::Error);

    (void)loadEventData(recalculationEvent(range));
}

void CZyntharDoc::OnDataRefit() {
    if (!m_model || m_model->getNumMeasurements() == 0) return;
    DocumentDialogsInterface* dialogs = documentDialogs();
    const std::string unitName = m_model->getUnitName();
    const std::string unitType = m_model->getUnitType();
    const int accessLevel = ZynAppControler::getInstance()->getAccessLevel();
    const bool copyAllowed = unitType == "kv" || unitType == "hdr" || unitType == "mnd" || unitType == "nqu";

    ZynParameterModel parameters;
    if (!parameters.connect(m_model->getDBName())) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnDataRefit",
                "Es konnte keine Datenbankverbindung aufgebaut werden:" + m_model->getDBName());
        return;
    }
    (void)parameters.load(unitName);
    std::vector<std::unique_ptr<PropPageParameter_Dlg_1>> pages = makeParameterPages(parameters, accessLevel);
    double date = 0.0;
    const bool ok = dialogs && dialogs->runParameterSheet(doctext::text(StrRefitCaption), unitName, copyAllowed, pages, date);
    pages.clear();
    if (ok) recalcWithParameterSet(date);
}

void CZyntharDoc::OnRestoreOriginalParameters() {
    if (!m_model || m_model->getNumMeasurements() == 0 || !m_model->getFlag()) return;
    recalcWithParameterSet(0.0);
}

void CZyntharDoc::registerRecalcCommands() {
    using platform::CommandId;
    using platform::CommandState;
    auto hasData = [this] { return m_model && m_model->getNumMeasurements() > 0; };
    onCommand(RecalcCurrentParameters, [this](CommandId) { OnRecalcCurrentParameters(); });
    onUpdate(RecalcCurrentParameters, [hasData](CommandState& s) {
        if (!hasData()) s.enable(false);
    });
    onCommand(DataRefit, [this](CommandId) { OnDataRefit(); });
    onUpdate(DataRefit, [this, hasData](CommandState& s) {
        if (!hasData() || isHandheld(m_model->getUnitTypeOfUnit(""))) s.enable(false);
    });
    onCommand(RestoreOriginalParameters, [this](CommandId) { OnRestoreOriginalParameters(); });
    onUpdate(RestoreOriginalParameters, [this, hasData](CommandState& s) {
        if (!hasData() || isHandheld(m_model->getUnitTypeOfUnit("")) || !m_model->getFlag()) s.enable(false);
    });
}
