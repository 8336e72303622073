#pragma once
// The process-wide registry of the tox-test calculators for the export: one calculator per
// measurement type, all on the database of the last path given. A type is calculated by the
// generic calculator of its family, set to the type's name; nothing on this road writes.

#include <map>
#include <memory>
#include <string>

#include "services/Singleton.h"
#include "tox/VQCalculator.h"

class VQ_CalcManager : public Singleton<VQ_CalcManager> {
public:
    VQ_CalcManager();
    virtual ~VQ_CalcManager();

    // Gives every calculator the database; fills the registry first when it is empty. The
    // same path again does nothing.
    void setDatabasePath(const std::string& path);
    std::string getDatabasePath() const { return m_databasePath; }
    // The calculator of the type, owned by the manager and shared by its family; a name that
    // finds none is logged and thrown.
    VQCalculator* getVQCalculator(const std::string& measurementType);
    void registerCalculators();
    void clearCalculators();
    std::size_t size() const { return m_registry.size(); }

private:
    std::string m_databasePath;
    std::map<std::string, std::unique_ptr<VQCalculator>> m_registry;
};
