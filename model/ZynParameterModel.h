#pragma once
// The parameter sets of one unit in an open database: the unit's sets, the type's catalogues
// and templates, the values of the set the model stands on, copies of a set and title
// templates expanded with the values of that set. All access goes through the facade's lists.

#include <map>
#include <memory>
#include <string>

#include "model/ParameterModelInterface.h"
#include "model/ZynBasisModel.h"

class ZynParameterModel : public ZynBasisModel, public ParameterModelInterface {
public:
    ZynParameterModel() = default;
    ~ZynParameterModel() override;

    std::string getUnitName() override { return m_unitName; }
    std::string getCoUnitName() override { return m_coUnitName; }
    bool setUnit(const std::string&) override { return false; }
    bool load(double date, std::string unitName) override;
    bool load(std::string unitName) override;
    double getLatestParameterSetTime() override;
    std::unique_ptr<DataTable> getDaObParameterSetList() override;
    std::unique_ptr<DataTable> getDaObCoParameterSetList() override;
    std::unique_ptr<DataTable> getDaObCoParameterTemplateList() override;
    void setParamSet(ParamSet) override {}
    ParamSet getParamSet() override { return ParamSet(); }
    std::unique_ptr<DataTable> getDaObParameterValueList(std::string setName, int readLevel) override;
    Variant getParam(const std::string&, bool) override { return Variant(); }
    std::unique_ptr<DataTable> getDaObCoParameterValueList(std::string setName, int readLevel) override;
    std::string getFormattedTitle(const std::string& format, int index) override;
    double createCopy(const std::string& name, bool withoutOrigin) override;
    bool save(DataTable* table) override;

    // True when a load found the unit; otherwise a WARN line.
    bool check();
    // One value of the current set from the cache; the default without one.
    std::string getParameterValue(const std::string& setName, const std::string& parameterName,
                                  const std::string& dflt);
    void cachParamValues();
    void clearParameterCache();
    double getDateTime() const { return m_dateTime; }

private:
    std::unique_ptr<DataTable> loadOrThrow(const std::string& listName, const VariantList& params,
                                           const std::string& failText);

    std::string m_unitName;
    std::string m_coUnitName;
    double m_dateTime = 0.0;
    bool m_loaded = false;
    bool m_cacheValid = false;
    std::map<std::string, std::unique_ptr<DataTable>> m_parameterCache;
};
