/*
 * Hands out the creation script and the prebuilt database as views of static arrays, so nothing is
 * copied or freed.
 */
#include "resources/SqlScript.h"

#include <cstddef>

namespace resources {

namespace detail {
extern const char kSqlScriptText[];
extern const std::size_t kSqlScriptSize;
extern const char kCreationDatabase[];
extern const std::size_t kCreationDatabaseSize;
}  // namespace detail

std::string_view sqlCreationScript() { return {detail::kSqlScriptText, detail::kSqlScriptSize}; }

// The explicit size matters here: a database file contains zero bytes.
std::string_view creationDatabase() { return {detail::kCreationDatabase, detail::kCreationDatabaseSize}; }

std::string_view findResource(std::string_view type, int id) {
    if (type == kSqlScriptType && id == kSqlScriptId) return sqlCreationScript();
    return {};
}

}  // namespace resources
