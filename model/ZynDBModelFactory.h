#pragma once
// Creates parameter models, parameter-set transfers and import models; the models come
// connected to a database file. Every object belongs to the caller.

#include <memory>
#include <string>

#include "model/ParameterModelInterface.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelParameterTransfer.h"

class CZynDBModelFactoryInterface {
public:
    virtual ~CZynDBModelFactoryInterface() = default;
    // Null and error 1 when the connect fails; error is not touched on success.
    virtual std::unique_ptr<ParameterModelInterface> createParameterModel(const std::string& dbPath, int& error) = 0;
    virtual std::unique_ptr<CModelParameterTransferInterface> createParameterTransfer() = 0;
    virtual std::unique_ptr<ZynImportModelInterface> createImportModel(const std::string& dbPath, int& error) = 0;
};

class CZynDBModelFactory : public CZynDBModelFactoryInterface {
public:
    std::unique_ptr<ParameterModelInterface> createParameterModel(const std::string& dbPath, int& error) override;
    std::unique_ptr<CModelParameterTransferInterface> createParameterTransfer() override;
    std::unique_ptr<ZynImportModelInterface> createImportModel(const std::string& dbPath, int& error) override;
};
