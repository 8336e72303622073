#pragma once
// The message of the YXOLiteException a call raises, or "no error".

#include <functional>
#include <string>

#include "DBCommon/YXOLiteException.h"

namespace testsupport {

inline std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const YXOLiteException& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace testsupport
