/*
 * Creates the calculators from a fixed table of names and hands them out by measurement type,
 * folding each type to the generic calculator of its family. setDatabasePath() fills the registry
 * when it is empty and passes the path on; getVQCalculator() does not fill it, so a path has to be
 * set or registerCalculators() called first. The returned object is shared by the whole family and
 * carries the type asked for last, so a caller should calculate and read the results before asking
 * for another type of that family.
 */
#include "tox/VQCalcManager.h"

#include <functional>
#include <utility>
#include <vector>

#include "DBCommon/YXOLiteException.h"
#include "tox/VQCalculators.h"

namespace {

// Stores how to build a calculator rather than a calculator, so registerCalculators() gets fresh
// objects from the same table each time.
template <class Calculator>
std::pair<const char*, std::function<std::unique_ptr<VQCalculator>()>> entry(const char* name) {
    return {name, [] { return std::make_unique<Calculator>(); }};
}

// The registry in the order of registration.
const std::vector<std::pair<const char*, std::function<std::unique_ptr<VQCalculator>()>>>& registryTable() {
    static const std::vector<std::pair<const char*, std::function<std::unique_ptr<VQCalculator>()>>> table = {
        entry<VQCalculator_std_init1>("std_init1"),
        entry<VQCalculator_std_init2>("std_init2"),
        entry<VQCalculator_std_ctr1>("std_ctr1"),
        entry<VQCalculator_std_ctr2>("std_ctr2"),
        entry<VQCalculator_std_ref1_0>("std_ref1_0"),
        entry<VQCalculator_std_ref1_1>("std_ref1_1"),
        entry<VQCalculator_std_ref2_0>("std_ref2_0"),
        entry<VQCalculator_std_ref2_1>("std_ref2_1"),
        entry<VQCalculator_probe_init1>("probe_init1"),
        entry<VQCalculator_probe_init2>("probe_init2"),
        entry<VQCalculator_probe_verd1_0>("probe_verd1_0"),
        entry<VQCalculator_probe_verd1_1>("probe_verd1_1"),
        entry<VQCalculator_probe_verd2_0>("probe_verd2_0"),
        entry<VQCalculator_probe_verd2_1>("probe_verd2_1"),
        entry<VQCalculator_probe_verd3_0>("probe_verd3_0"),
        entry<VQCalculator_probe_verd3_1>("probe_verd3_1"),
        entry<VQCalculator_probe_verd4_0>("probe_verd4_0"),
        entry<VQCalculator_probe_verd4_1>("probe_verd4_1"),
        entry<VQCalculator_probe_verd6_0>("probe_verd6_0"),
        entry<VQCalculator_probe_verd6_1>("probe_verd6_1"),
        entry<VQCalculator_probe_verd8_0>("probe_verd8_0"),
        entry<VQCalculator_probe_verd8_1>("probe_verd8_1"),
        entry<VQCalculator_probe_verd12_0>("probe_verd12_0"),
        entry<VQCalculator_probe_verd12_1>("probe_verd12_1"),
        entry<VQCalculator_probe_verd16_0>("probe_verd16_0"),
        entry<VQCalculator_probe_verd16_1>("probe_verd16_1"),
        entry<VQCalculator_probe_verd24_0>("probe_verd24_0"),
        entry<VQCalculator_probe_verd24_1>("probe_verd24_1"),
    };
    return table;
}

// The families by prefix, in the order they are tested, with their generic calculator.
constexpr std::pair<const char*, const char*> kFamilies[] = {
    {"probe_verd", "probe_verd1_0"}, {"probe_init", "probe_init1"}, {"std_init", "std_init1"},
    {"std_ctr", "std_ctr1"},         {"std_ref", "std_ref1_0"},
};

}  // namespace

VQ_CalcManager::VQ_CalcManager() = default;

VQ_CalcManager::~VQ_CalcManager() { clearCalculators(); }

void VQ_CalcManager::setDatabasePath(const std::string& path) {
    // The stored path starts empty, so an empty path on a new manager returns here and leaves the
    // registry unfilled.
    if (path == m_databasePath) return;
    m_databasePath = path;
    if (m_registry.empty()) registerCalculators();
    for (auto& [name, calc] : m_registry) (void)calc->setDatabasePath(path);
}

void VQ_CalcManager::registerCalculators() {
    clearCalculators();
    for (const auto& [name, make] : registryTable()) m_registry.emplace(name, make());
}

// Destroys the calculators, so pointers obtained from getVQCalculator() dangle afterwards;
// registerCalculators() comes through here too.
void VQ_CalcManager::clearCalculators() { m_registry.clear(); }

VQCalculator* VQ_CalcManager::getVQCalculator(const std::string& measurementType) {
    std::string name = measurementType;
    bool mapped = false;
    // "probe_verd12_1" matches "probe_verd" and is looked up as "probe_verd1_0". None of the
    // prefixes begins with another one, so at most one can match. The names in the table all carry
    // a family prefix, hence a type without one ends in the exception below.
    for (const auto& [prefix, generic] : kFamilies) {
        if (measurementType.starts_with(prefix)) {
            name = generic;
            mapped = true;
            break;
        }
    }
    auto it = m_registry.find(name);
    if (it == m_registry.end()) {
        const std::string text = "Der angeforderte VQCalculator konnten nicht gefunden werden: " + name;
        YXO_THROW("VQ_CalcManager::getVQCalculator", text);
    }
    // The calculators build their result keys from the current type, so the shared object must be
    // renamed before it calculates.
    if (mapped) it->second->setMeasurementType(measurementType);
    return it->second.get();
}
