#include "document/DBErrorText.h"

#include <cstdint>

#include "DBCommon/Logger.h"
#include "model/ImportError.h"
#include "services/ZynLanguageFormatter.h"

namespace {

constexpr std::uint32_t kUnknownError = 40075;

}  // namespace

std::string dispatchDBErrorToString(int code) {
    if (code < 20000) code = 20000;
    std::uint32_t id = errorTextId(code);
    if (id == 0) {
        id = kUnknownError;
        ZYN_LOG(LoggerInterface::WARN, "CZynModel::dispatchDBErrorToString",
                "Unbehandelter QEL-Fehlercode:" + std::to_string(code));
    }
    return ZynLanguageFormatter::getInstance()->getString(id, true);
}
