/*
 * Checks three small services: parameter schemas looked up by unit type, file listing by pattern,
 * and the manuals with their numeric ids. The fixture's fresh program directory holds the files,
 * so each listing sees just what its test put there. Schema registrations are static, and the test
 * that makes them has to clear them itself.
 */
#include <filesystem>

#include "QtApp.h"
#include "ServicesFixture.h"
#include "services/FileMatcher.h"
#include "services/MfcParamSchemaLoader.h"
#include "services/ui/ManualEnumerator.h"
#include "support/CaptureStdout.h"

namespace {

using SmallServicesTest = ServicesTest;

TEST_F(SmallServicesTest, ParamSchemaByUnitCode) {
    MfcParamSchemaLoader::registerParamConfig(399, "layout of wz\r\nline 2");
    MfcParamSchemaLoader::registerParamConfig(196, "mnd");
    MfcParamSchemaLoader* loader = MfcParamSchemaLoader::getInstance();
    // "brund" and "wz" both lead to the schema registered under 399.
    EXPECT_EQ(loader->getParamSchema("brund", ""), "layout of wz\r\nline 2");
    EXPECT_EQ(loader->getParamSchema("wz", ""), loader->getParamSchema("brund", ""));
    EXPECT_EQ(loader->getParamSchema("mnd", ""), "mnd");
    // Starts before the failing lookups, because what they print is part of the check.
    testsupport::CaptureStdout cap;
    EXPECT_EQ(loader->getParamSchema("vq", ""), "");
    EXPECT_EQ(loader->getParamSchema("kv", ""), "");
    std::string out = cap.text();
    EXPECT_NE(out.find("unbekannter unittype:vq"), std::string::npos);
    EXPECT_NE(out.find("Parameterkonfigdatei konnte nicht gelesen werden."), std::string::npos);
    MfcParamSchemaLoader::destroyInstance();
    MfcParamSchemaLoader::clearParamConfigs();
}

TEST_F(SmallServicesTest, FileMatcherListsMatchingEntries) {
    put(programDir + "b.pdf", "");
    put(programDir + "a.pdf", "");
    put(programDir + "c.txt", "");
    std::filesystem::create_directories(programDir + "d.pdf");
    CMFCFileMatcher m;
    // The order is by name although b.pdf was written first, and the directory d.pdf counts as a
    // match.
    EXPECT_EQ(m.match(programDir + "*.pdf"),
              (std::vector<std::string>{programDir + "a.pdf", programDir + "b.pdf", programDir + "d.pdf"}));
    EXPECT_TRUE(m.match(programDir + "*.xyz").empty());
}

TEST_F(SmallServicesTest, ManualsGetIdsAndOpenThroughTheDesktop) {
    for (int i = 0; i < 11; ++i) put(programDir + "Manual" + std::to_string(10 + i) + ".pdf", "%PDF");
    put(programDir + "Upper.PDF", "%PDF");
    put(programDir + "readme.txt", "");
    std::vector<std::string> opened;
    CMFCManualEnumerator m(33488, 33496, programDir, [&](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    auto list = m.getManuals();
    // 33488 to 33496 are nine ids, so the list ends there although eleven numbered manuals exist.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list.front(), std::make_pair(33488u, std::string("Manual10.pdf")));
    EXPECT_EQ(list.back().first, 33496u);
    EXPECT_EQ(m.getManualName(33489), "Manual11.pdf");
    EXPECT_EQ(m.getManualName(1), "");
    EXPECT_EQ(m.openManual(33488), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{programDir + "Manual10.pdf"}));
    EXPECT_EQ(m.openManual(33497), 1);
    // The list was built before the removal, so the id is still known and the missing file gives
    // 2, unlike the 1 for an id outside the range.
    std::filesystem::remove(programDir + "Manual11.pdf");
    EXPECT_EQ(m.openManual(33489), 2);

    // Without a viewer (the offscreen desktop has none) the open reports 3.
    ensureQtApp();
    CMFCManualEnumerator real(33488, 33496, programDir);
    EXPECT_EQ(real.openManual(33488), 3);
}

}  // namespace
