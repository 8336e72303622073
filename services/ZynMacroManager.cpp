/*
 * Unit macros are kept in an owning list and translated from and to a flat store of repeated keys.
 * Loading takes each name from the store, checks the macro's type, then builds its settings and
 * elements, and only a complete macro joins the list. Saving goes the other way: the store is
 * emptied, refilled from the list and written. Names in the list have the form "unit type:name",
 * which the lookups rely on.
 */
#include "services/ZynMacroManager.h"

#include <algorithm>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/AppDirs.h"
#include "services/MFCUnitMacro.h"
#include "services/ZynParameterPool.h"

// --- the list -------------------------------------------------------------------------------

MacroInterface* ZynMacroManager::getMacro(const std::string& name, const std::string& unitType) {
    std::string key = unitType + ":" + name;
    for (auto& m : m_macros) {
        if (m->getNameRaw() == key) return m.get();
    }
    return nullptr;
}

// The pointers refer to objects the list owns, so one is valid only until its macro is removed.
std::vector<MacroInterface*> ZynMacroManager::getMacrosOfUnitType(const std::string& unitType) {
    std::vector<MacroInterface*> out;
    for (auto& m : m_macros) {
        if (unitType.empty() || m->getUnitType() == unitType) out.push_back(m.get());
    }
    return out;
}

std::unique_ptr<MacroInterface> ZynMacroManager::createMacro() { return std::make_unique<MFCUnitStdStringMacro>(); }

bool ZynMacroManager::hasMacro(const std::string& name, const std::string& unitType) {
    // A name that already contains a colon counts as complete and the unit type is ignored:
    // "A:Start" is compared as it stands, "Start" with type "A" becomes "A:Start". This lets
    // saveMakro pass a macro's raw name.
    std::string key = name.find(':') != std::string::npos ? name : unitType + ":" + name;
    return std::any_of(m_macros.begin(), m_macros.end(), [&](auto& m) { return m->getNameRaw() == key; });
}

// Ownership moves to the list only on success, leaving the caller's pointer null. When a macro of
// that name exists, the result is false and the caller still owns its macro.
bool ZynMacroManager::saveMakro(std::unique_ptr<MacroInterface>& macro) {
    if (!macro) return false;
    if (macro->getMacroType() != 1) {
        YXO_THROW("ZynStdStringMacroManager::saveMakro",
                  "makrotyp nicht implementiert: " + std::to_string(macro->getMacroType()));
    }
    if (hasMacro(macro->getNameRaw(), macro->getUnitType())) return false;
    m_macros.push_back(std::move(macro));
    return true;
}

// Erasing destroys the macro, so the pointer passed in must not be used afterwards. A pointer that
// isn't in the list changes nothing.
void ZynMacroManager::removeMacro(MacroInterface* macro) {
    m_macros.erase(std::remove_if(m_macros.begin(), m_macros.end(), [&](auto& m) { return m.get() == macro; }),
                   m_macros.end());
}

// --- the file -------------------------------------------------------------------------------

ZynStdStringMacroManager::ZynStdStringMacroManager(const std::string& path) { load(path); }

// Defined here because the header only declares ZynMultiParameterPool, and destroying the
// unique_ptr needs the complete type.
ZynStdStringMacroManager::~ZynStdStringMacroManager() = default;

ZynStdStringMacroManager* ZynStdStringMacroManager::getInstance() {
    return Singleton<ZynStdStringMacroManager>::getInstance(resolveUserFile(getUserDataDir() + "Makros.ini"));
}

bool ZynStdStringMacroManager::load(const std::string& path) {
    m_store = std::make_unique<ZynMultiParameterPool>(path);
    // The store must be in place before this loop, as buidMakro reads every setting from it.
    // "MakroName" occurs once per macro, and the macros are built in the order of those entries.
    for (const Variant& name : m_store->getAll("MakroName")) buidMakro(name.getAsString(std::string()));
    return true;
}

Variant ZynStdStringMacroManager::getElementValue(const std::string& macroName, const std::string& elementName,
                                                  const std::string& field) {
    // Keys are joined with colons: macro "A:Start", element "Edit1" and field "Text" read
    // "A:Start:Edit1:Text".
    return m_store->getFirst(macroName + ":" + elementName + ":" + field);
}

// A macro with a missing or unknown type is logged and skipped, and loading goes on with the next
// name.
void ZynStdStringMacroManager::buidMakro(const std::string& macroName) {
    Variant type = m_store->getFirst(macroName + ":Makrotyp");
    if (type.isNull()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynStdStringMacroManager::buidMakro",
                "Makrotyp konnte nicht gefunden werden:" + macroName);
        return;
    }
    if (type.getAsString(std::string()) != "Unitmakro") {
        ZYN_LOG(LoggerInterface::WARN, "ZynStdStringMacroManager::buidMakro",
                "Makrotyp noch nicht implementiert:" + type.getAsString(std::string()));
        return;
    }
    // A null result was already logged where the build stopped, so nothing more is reported here.
    if (auto macro = buildUnitMakro(macroName)) m_macros.push_back(std::move(macro));
}

std::unique_ptr<MacroInterface> ZynStdStringMacroManager::buildUnitMakro(const std::string& macroName) {
    Variant unitType = m_store->getFirst(macroName + ":Unittyp");
    if (unitType.isNull()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynStdStringMacroManager::buildUnitMakro",
                "Unittyp konnte nicht gefunden werden:" + macroName);
        return nullptr;
    }
    std::string type = unitType.getAsString(std::string());
    auto macro = createMacro();
    // Only the macro's own name gets the prefix. The store is still read with macroName as the
    // file has it, since its keys were written with that spelling.
    macro->setName(macroName.find(':') != std::string::npos ? macroName : type + ":" + macroName);
    macro->setUnitType(type);
    macro->setStartMakro(m_store->getFirst(macroName + ":IsStartMakro").getAsBool());
    // An absent or non-numeric entry gives the fallback, so a damaged number doesn't stop the
    // macro from loading. The panel position falls back to 0, width and height to -1.
    auto integer = [&](const char* key, int fallback) {
        Variant v = m_store->getFirst(macroName + key);
        return v.isNumeric() ? v.getAsInt(fallback) : fallback;
    };
    macro->setPanelPosition(integer(":PanelPosition", 0));
    macro->setClientAreaWidth(integer(":ClientAreaWidth", -1));
    macro->setClientAreaHeight(integer(":ClientAreaHeight", -1));
    for (const Variant& element : m_store->getAll(macroName + ":MakroElement")) {
        // One element of unknown type discards the whole macro: the partly built object is
        // destroyed on return and never reaches the list.
        if (!buildUnitMakroElement(*macro, macroName, element.getAsString(std::string()))) return nullptr;
    }
    return macro;
}

bool ZynStdStringMacroManager::buildUnitMakroElement(MacroInterface& macro, const std::string& macroName,
                                                     const std::string& elementName) {
    Variant type = m_store->getFirst(macroName + ":" + elementName + ":MakroElementTyp");
    // A listed element without a type entry throws, and load doesn't catch it, so the remaining
    // macros aren't read. An unknown type is milder: it is logged and returns false.
    if (type.isNull()) {
        YXO_THROW("ZynStdStringMacroManager::buildUnitMakroElement",
                  "MakroElement konnte nicht gefunden werden:" + macroName + ":" + elementName);
    }
    std::string typeText = type.getAsString(std::string());
    if (!macro.buildControl(*this, macroName, typeText, elementName)) {
        ZYN_LOG(LoggerInterface::WARN, "ZynStdStringMacroManager::buildUnitMakroElement",
                "Unbekannter MakroElementTyp:" + typeText);
        return false;
    }
    return true;
}

void ZynStdStringMacroManager::writeAll() {
    for (auto& m : m_macros) {
        // The raw name serves as the key prefix. As it contains the unit type and a colon,
        // buildUnitMakro takes it over unchanged at the next load.
        std::string f = m->getNameRaw();
        m_store->add("MakroName", Variant(f));
        m_store->add(f + ":Makrotyp", Variant("Unitmakro"));
        m_store->add(f + ":Unittyp", Variant(m->getUnitType()));
        m_store->add(f + ":IsStartMakro", Variant(m->isStartMakro() ? "true" : "false"));
        m_store->add(f + ":PanelPosition", Variant(m->getPanelPosition()));
        m_store->add(f + ":ClientAreaWidth", Variant(m->getClientAreaWidth()));
        m_store->add(f + ":ClientAreaHeight", Variant(m->getClientAreaHeight()));
        for (int i = 0; i < m->getNumMakroElements(); ++i) {
            const MacroElement& e = m->getMakroElement(i);
            // This key repeats once per element, and its order in the store is the order in which
            // the elements are built again.
            m_store->add(f + ":MakroElement", Variant(e.getName()));
            m_store->add(f + ":" + e.getName() + ":MakroElementTyp", Variant(e.getType()));
            const auto& fields = e.fields();
            for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
                m_store->add(f + ":" + e.getName() + ":" + it->first, Variant(it->second.getAsString(std::string())));
            }
        }
    }
}

bool ZynStdStringMacroManager::save() {
    // add only appends, so without clearing, each save would write another copy of every macro. It
    // also means that only macros in the list reach the file.
    m_store->clear();
    writeAll();
    return m_store->save();
}
