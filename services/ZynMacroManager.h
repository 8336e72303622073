#pragma once
// The macro manager: the list of unit macros and their file "Makros.ini".

#include <memory>
#include <string>
#include <vector>

#include "services/MacroManagerInterface.h"
#include "services/Singleton.h"

class ZynMultiParameterPool;

class ZynMacroManager : public MacroManagerInterface {
public:
    MacroInterface* getMacro(const std::string& name, const std::string& unitType) override;
    // An empty unit type gives every macro.
    std::vector<MacroInterface*> getMacrosOfUnitType(const std::string& unitType) override;
    std::unique_ptr<MacroInterface> createMacro() override;
    bool hasMacro(const std::string& name, const std::string& unitType) override;
    // Throws for a macro of another type than the unit macro.
    bool saveMakro(std::unique_ptr<MacroInterface>& macro) override;
    void removeMacro(MacroInterface* macro) override;

protected:
    std::vector<std::unique_ptr<MacroInterface>> m_macros;
};

class ZynStdStringMacroManager : public ZynMacroManager, public Singleton<ZynStdStringMacroManager> {
public:
    // Loads the file; a macro element without its type, or an unreadable start flag,
    // throws out of the construction.
    explicit ZynStdStringMacroManager(const std::string& path);
    ~ZynStdStringMacroManager() override;

    // The manager of "Makros.ini" in the user data directory, created on first use.
    static ZynStdStringMacroManager* getInstance();
    static void deleteInstance() { destroyInstance(); }

    bool save() override;
    bool load(const std::string& path) override;
    Variant getElementValue(const std::string& macroName, const std::string& elementName,
                            const std::string& field) override;
    void buidMakro(const std::string& macroName) override;
    bool buildUnitMakroElement(MacroInterface& macro, const std::string& macroName,
                               const std::string& elementName) override;
    std::unique_ptr<MacroInterface> buildUnitMakro(const std::string& macroName) override;
    void writeAll() override;

private:
    std::unique_ptr<ZynMultiParameterPool> m_store;
};
