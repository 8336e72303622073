#pragma once
// The parameter sets of one unit, as the parameter manager, the exports, the import variants
// and the parameter-set transfer work with them. Tables returned as unique_ptr are loaded and
// belong to the caller.

#include <memory>
#include <string>

#include "DBCommon/Variant.h"

class DataTable;

class ParameterModelInterface {
public:
    virtual ~ParameterModelInterface() = default;
    virtual std::string getUnitName() = 0;
    virtual std::string getCoUnitName() = 0;
    virtual bool setUnit(const std::string& unitName) = 0;
    // Stands on the set of that date (0: the unit's newest); an empty name keeps the unit.
    virtual bool load(double date, std::string unitName) = 0;
    virtual bool load(std::string unitName) = 0;
    virtual double getLatestParameterSetTime() = 0;
    virtual std::unique_ptr<DataTable> getDaObParameterSetList() = 0;
    virtual std::unique_ptr<DataTable> getDaObCoParameterSetList() = 0;
    // Null when the list cannot be loaded.
    virtual std::unique_ptr<DataTable> getDaObCoParameterTemplateList() = 0;
    virtual void setParamSet(ParamSet params) = 0;
    virtual ParamSet getParamSet() = 0;
    virtual std::unique_ptr<DataTable> getDaObParameterValueList(std::string setName, int readLevel) = 0;
    virtual Variant getParam(const std::string& name, bool quiet) = 0;
    virtual std::unique_ptr<DataTable> getDaObCoParameterValueList(std::string setName, int readLevel) = 0;
    virtual std::string getFormattedTitle(const std::string& format, int index) = 0;
    // The date of the new set; 999999 on failure.
    virtual double createCopy(const std::string& name, bool withoutOrigin) = 0;
    virtual bool save(DataTable* table) = 0;
};
