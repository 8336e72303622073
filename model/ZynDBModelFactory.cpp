/*
 * Makes the models and the transfer object and hands them out through their interfaces. A model is
 * connected to its database file first, so the caller gets a connected model or null.
 */
#include "model/ZynDBModelFactory.h"

#include <memory>
#include <new>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"

#include "model/ZynImportModel.h"
#include "model/ZynModelParameterTransfer.h"
#include "model/ZynParameterModel.h"

namespace {
// Model is the class built, Face the interface returned. A failed allocation gives null without
// setting error, so callers must test the pointer; exceptions of the model's constructor pass
// through.
template <class Model, class Face>
std::unique_ptr<Face> connected(const std::string& dbPath, int& error) {
    std::unique_ptr<Model> model(new (std::nothrow) Model());
    if (!model) return nullptr;
    if (!model->connect(dbPath)) {
        error = 1;
        return nullptr;
    }
    return std::unique_ptr<Face>(model.release());
}
}  // namespace

std::unique_ptr<ParameterModelInterface> CZynDBModelFactory::createParameterModel(const std::string& dbPath, int& error) {
    return connected<ZynParameterModel, ParameterModelInterface>(dbPath, error);
}

std::unique_ptr<CModelParameterTransferInterface> CZynDBModelFactory::createParameterTransfer() {
    return std::unique_ptr<CModelParameterTransferInterface>(new (std::nothrow) CZynModelParameterTransfer());
}

std::unique_ptr<ZynImportModelInterface> CZynDBModelFactory::createImportModel(const std::string& dbPath, int& error) {
    return connected<CZynImportModel, ZynImportModelInterface>(dbPath, error);
}
