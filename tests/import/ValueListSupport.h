#pragma once
// Looking into (name, value) lists: parameter lists, raw-data and comment rows.

#include <string>
#include <vector>

#include "DBCommon/Variant.h"

namespace testsupport {

inline std::vector<std::string> names(const NamedValueList& row) {
    std::vector<std::string> out;
    for (const auto& [name, value] : row) out.push_back(name);
    return out;
}

inline bool has(const NamedValueList& row, const std::string& name) {
    for (const auto& [n, v] : row) {
        if (n == name) return true;
    }
    return false;
}

// The value of the first pair of the name; null when there is none.
inline Variant valueOf(const NamedValueList& row, const std::string& name) {
    for (const auto& [n, v] : row) {
        if (n == name) return v;
    }
    return {};
}

}  // namespace testsupport
