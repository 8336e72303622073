#pragma once
// The monitor's parameter set lent to the parameter manager's Online page: read anew from the
// monitor with the settings of "jx.xml" beside it, and taken back once edited.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DBCommon/Variant.h"

class CParameterManagerModel;
class JXPageSettings;
class JXStore;
class KVFParameterModel;

class JXPageParameters {
public:
    JXPageParameters();
    ~JXPageParameters();
    JXPageParameters(const JXPageParameters&) = delete;
    JXPageParameters& operator=(const JXPageParameters&) = delete;

    bool lent() const { return m_managerModel != nullptr; }
    bool busy() const { return m_model || m_managerModel; }
    // Reads the monitor's set through the store; the model lent, or null when the read failed.
    CParameterManagerModel* lend(JXStore& store, JXPageSettings& settings, const std::string& unitName,
                                 std::function<double()> now);
    // The edited set, the model released; nothing for a model not lent here.
    std::optional<ParamSet> takeBack(CParameterManagerModel* model);

private:
    std::unique_ptr<KVFParameterModel> m_model;
    std::unique_ptr<CParameterManagerModel> m_managerModel;
};
