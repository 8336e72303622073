// Every file of every fuzz corpus (the seeds and the regression inputs) goes once through its
// target with the normal build: a crash, a hang (the test's time-out) or a finding fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "fuzz/FuzzTargetsDevices.h"

namespace fs = std::filesystem;

class CorpusReplay : public ::testing::TestWithParam<fuzz::NamedTarget> {};

TEST_P(CorpusReplay, EverySeedAndRegressionInputIsReadWithoutFault) {
    fuzz::setUp();
    const fuzz::NamedTarget& t = GetParam();
    for (const char* kind : {"seed", "regression"}) {
        const fs::path dir = fs::path(QELPP_FUZZ_CORPUS) / t.name / kind;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        EXPECT_FALSE(files.empty()) << dir;
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(t.target(bytes.data(), bytes.size()), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(fuzz::targets()),
                         [](const ::testing::TestParamInfo<fuzz::NamedTarget>& p) { return std::string(p.param.name); });

// The instrument families' answers and records, the comment, IO and view files.
INSTANTIATE_TEST_SUITE_P(DeviceTargets, CorpusReplay, ::testing::ValuesIn(fuzz::deviceTargets()),
                         [](const ::testing::TestParamInfo<fuzz::NamedTarget>& p) { return std::string(p.param.name); });
