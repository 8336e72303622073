#pragma once
// The data files of the unit types that the program carries compiled in and reads at start:
// resources/units/<code>/<file> (see resources/README.md). The SQL data of the same folders
// goes into the creation script instead.

#include <string>
#include <string_view>
#include <vector>

namespace resources {

// The text of resources/units/<code>/<name>; empty when the unit type has no such file.
std::string_view unitFile(std::string_view code, std::string_view name);

// The unit codes that have the file `name`, in the order of their folders' names.
std::vector<std::string> unitCodesWith(std::string_view name);

// One line of a data file: its fields (separated by one or more tabs) and where it stands
// ("kv/lists.txt:12"), for the reader's messages.
struct UnitRecord {
    std::vector<std::string> fields;
    std::string where;
};

// The lines of a data file's text that carry fields, each named `name`:<line>; blank lines and
// lines starting with "#" are skipped.
std::vector<UnitRecord> recordsOf(std::string_view text, std::string_view name);

// The lines of resources/units/<code>/<name> that carry fields.
std::vector<UnitRecord> unitRecords(std::string_view code, std::string_view name);

}  // namespace resources
