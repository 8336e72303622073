/*
 * Declares the concrete unit macro, which supplies the one step its base leaves open: reading an
 * element.
 */
#pragma once
// The unit macro (macro type 1).

#include "services/MacroManagerInterface.h"

class MFCUnitStdStringMacro : public UnitMacroInterface {
public:
    MFCUnitStdStringMacro() { m_macroType = 1; }
    bool buildControl(MacroManagerInterface& manager, const std::string& macroName, const std::string& type,
                      const std::string& elementName) override;
};
