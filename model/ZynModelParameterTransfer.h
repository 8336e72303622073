#pragma once
// Copies one parameter set of a unit (name, IsOrig flag and values) from the database of a
// parameter model into the database of an import model, and tells whether a database already
// holds a set of a date.

#include <string>

class ParameterModelInterface;
class ZynImportModelInterface;

class CModelParameterTransferInterface {
public:
    virtual ~CModelParameterTransferInterface() = default;
    // The caller has begun an import on `target` and commits or rolls it back by the result.
    virtual bool transferParameterSet(const std::string& unitName, double date, ParameterModelInterface* source,
                                      ZynImportModelInterface* target) = 0;
    virtual bool existsInTarget(const std::string& unitName, double date, ParameterModelInterface* model) = 0;
};

class CZynModelParameterTransfer : public CModelParameterTransferInterface {
public:
    bool transferParameterSet(const std::string& unitName, double date, ParameterModelInterface* source,
                              ZynImportModelInterface* target) override;
    bool existsInTarget(const std::string& unitName, double date, ParameterModelInterface* model) override;
};
