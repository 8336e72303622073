/*
 * Looks texts up by number; an id whose lookup throws YXOLiteException gives a visible placeholder
 * such as "#33554" instead of an error.
 */
#include "devices/online/OnlineTexts.h"

#include "DBCommon/YXOLiteException.h"
#include "services/TextFill.h"
#include "services/ZynLanguageFormatter.h"

std::string onlineText(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

std::string onlineTextWith(std::uint32_t id, double value) { return fillText(onlineText(id), {value}); }
