#include "document/DBErrorText.h"

#include <cstdint>
#include <map>

#include "DBCommon/Logger.h"
#include "services/ZynLanguageFormatter.h"

namespace {

constexpr std::uint32_t kUnknownError = 40075;

const std::map<int, std::uint32_t>& errorTexts() {
    static const std::map<int, std::uint32_t> texts = {
        {20000, 40075},  {20001, 40073},  {20002, 40074},  {20003, 40076},  {20004, 40077},  {20005, 40079},
        {100000, 40085}, {100001, 40086}, {100002, 40087}, {100003, 40088}, {100004, 40140}, {100005, 40216},
        {200000, 40010}, {200001, 40011}, {200002, 40012}, {200003, 40013}, {200004, 40014}, {200005, 40015},
        {200006, 40089}, {200007, 40090}, {200008, 40096}, {200009, 40099}, {200010, 40097}, {200011, 40098},
        {200012, 40101}, {200013, 40103}, {200014, 40144},
    };
    return texts;
}

}  // namespace

std::string dispatchDBErrorToString(int code) {
    if (code < 20000) code = 20000;
    std::uint32_t id = kUnknownError;
    auto it = errorTexts().find(code);
    if (it != errorTexts().end()) {
        id = it->second;
    } else {
        ZYN_LOG(LoggerInterface::WARN, "CZynModel::dispatchDBErrorToString",
                "Unbehandelter QEL-Fehlercode:" + std::to_string(code));
    }
    return ZynLanguageFormatter::getInstance()->getString(id, true);
}
