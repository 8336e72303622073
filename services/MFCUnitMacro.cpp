/*
 * Copies one saved element from the macro manager into this macro. The type decides which fields
 * are read and how they are converted, and the element is appended only after every read has
 * succeeded.
 */
#include "services/MFCUnitMacro.h"

#include "DBCommon/Logger.h"

bool MFCUnitStdStringMacro::buildControl(MacroManagerInterface& manager, const std::string& macroName,
                                         const std::string& type, const std::string& elementName) {
    MacroElement element(elementName, type);
    // Both helpers work on the local element, so an exception halfway through the fields leaves
    // the macro as it was.
    auto value = [&](const char* field) { return manager.getElementValue(macroName, elementName, field); };
    auto integers = [&](std::initializer_list<const char*> fields) {
        for (const char* f : fields) element.setField(f, Variant(value(f).getAsInt()));
    };
    try {
        if (type == "ControlBar") {
            integers({"left", "right", "bottom", "top"});
            element.setField("isFloating", Variant(value("isFloating").getAsBool()));
            element.setField("isVisible", Variant(value("isVisible").getAsBool()));
            element.setField("style", value("style"));
        } else if (type == "View") {
            integers({"left", "right", "bottom", "top", "pos", "minormax"});
            element.setField("viewtype", value("viewtype"));
            element.setField("viewdefname", value("viewdefname"));
        } else {
            // An unknown type is refused silently; only a failed read leaves a warning in the log.
            return false;
        }
    } catch (const std::exception& e) {
        // Exceptions end here, so the caller learns of a failed read from the return value alone.
        ZYN_LOG(LoggerInterface::WARN, "MFCUnitStdStringMacro::buildControl",
                std::string("fehler beim ermitteln der Parameter aus dem MakroManagerInterface: ") + e.what());
        return false;
    } catch (...) {
        ZYN_LOG(LoggerInterface::WARN, "MFCUnitStdStringMacro::buildControl",
                "fehler beim ermitteln der Parameter aus dem MakroManagerInterface: Unbekannter Fehler");
        return false;
    }
    addMakroElement(element);
    return true;
}
