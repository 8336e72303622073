// Hostile answers and files of the instrument families and of the comment, IO and view files,
// one row each (the inputs the fuzz targets found or that mended a fault): every reader fails
// with a clear error or reads what is sound, and loses nothing stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "BadInputFixture.h"
#include "fuzz/FuzzTargetsDevices.h"
#include "services/SettingsFile.h"
#include "tox/process/VqResultImport.h"

namespace {

using badinput::Row;

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"a tox data line whose flags lie beyond int (found by tox_process)",
         [](const std::string&) {
             const NamedValueList row = vqimport::rawDataRow("555 C1 1 C4 1 2 3 4 5 6 7 8 C36 1e30", 46000.5);
             const auto flags = std::find_if(row.begin(), row.end(), [](const auto& v) { return v.first == "hardwareerror"; });
             ASSERT_NE(flags, row.end());
             EXPECT_EQ(flags->second.getAsInt(0), std::numeric_limits<std::int32_t>::max());
         }},
    };
    return table;
}

class BadDeviceInput : public badinput::Fixture {};

}  // namespace

TEST_P(BadDeviceInput, FailsClearlyWithinItsLimits) { GetParam().run(tmp.dirWithSlash()); }

INSTANTIATE_TEST_SUITE_P(Rows, BadDeviceInput, ::testing::ValuesIn(rows()), badinput::rowName);
