/*
 * Builds a parameter model from the monitor's set and the stored external map, and lends out a
 * manager model on top of it. Both models stay owned here: lend() hands out a plain pointer, and
 * takeBack() must get that same pointer to return the edited set and end the loan.
 */
#include "fishtank/JXPageParameters.h"

#include "fishtank/JXCommands.h"
#include "fishtank/JXImporter.h"
#include "fishtank/JXPageSettings.h"
#include "fishtank/JXStore.h"
#include "import/KVFParameterModel.h"
#include "parameters/ParameterManagerModel.h"
#include "services/AppControler.h"
#include "services/ImportTransferFlag.h"
#include "services/ZynDeviceSetting.h"

JXPageParameters::JXPageParameters() = default;
JXPageParameters::~JXPageParameters() = default;

CParameterManagerModel* JXPageParameters::lend(JXStore& store, JXPageSettings& settings, const std::string& unitName,
                                               std::function<double()> now) {
    m_model = std::make_unique<KVFParameterModel>(jxcmd::kUnitType, 0.0);
    {
        ImportTransferFlag goAhead;
        JXImporter importer(std::move(now));
        if (store.importParameterSet(importer, *m_model)) {
            if (settings.file().hasVarKeyDataMapParam(jxcmd::kExternalMap))
                m_model->setParamSet(settings.file().getVarKeyDataMapParam(jxcmd::kExternalMap));
            (void)m_model->ensureUnit(jxcmd::kUnitType, unitName);
            // Made only after a successful read, so a manager model that exists is what marks the
            // loan as given.
            m_managerModel = std::make_unique<CParameterManagerModel>(m_model.get());
            (void)m_managerModel->setUnit(jxcmd::kUnitType);
            m_managerModel->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
            (void)m_managerModel->selectParameterSet(unitName, -1.0);
        }
    }
    // After a failed read the bare model is dropped too, otherwise busy() would stay true with
    // nothing lent.
    if (!m_managerModel) m_model.reset();
    return m_managerModel.get();
}

std::optional<ParamSet> JXPageParameters::takeBack(CParameterManagerModel* model) {
    if (!model || model != m_managerModel.get()) return std::nullopt;
    ParamSet edited = m_model->getParamSet();
    // The manager model goes first because it was built on a raw pointer to m_model.
    m_managerModel.reset();
    m_model.reset();
    return edited;
}
