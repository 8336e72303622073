/*
 * Checks two stores for settings files whose lines hold a key, a tab and a value. One keeps a
 * single value for each key and has built-in defaults; the other keeps repeated keys in the order
 * of the file. Both read their file in the constructor and note a failed lock under the key
 * "_error_", which later decides whether save may write. Where a test needs the file locked by
 * another process, a helper program takes the lock and holds it until finish.
 */
#include "services/ZynParameterPool.h"

#include <filesystem>

#include "ChildProcess.h"
#include "DBCommon/YXOLiteException.h"
#include "ServicesFixture.h"
#include "services/IniLoggerSettings.h"
#include "services/Lockfile.h"
#include "support/CaptureStdout.h"

using testsupport::CaptureStdout;
using testsupport::ChildProcess;

class ParameterPoolTest : public ServicesTest {
protected:
    // A pool left over would keep the path of this test's folder, because later getInstance calls
    // ignore the path they are given.
    void TearDown() override {
        Singleton<ZynParameterPool>::destroyInstance();
        ServicesTest::TearDown();
    }
    std::string ini() const { return dataDir + "Qel++.ini"; }
};

TEST_F(ParameterPoolTest, FirstStartGivesDefaultsAndWritesNothing) {
    ZynParameterPool pool(ini());
    EXPECT_EQ(pool.getParam("language"), Variant("English"));
    EXPECT_EQ(pool.getParam("loggersize"), Variant(1));
    EXPECT_EQ(pool.getParam("appVersion"), Variant(-1));
    // A missing file is no fatal error: it is noted here, and the defaults still answer.
    EXPECT_EQ(pool.getParam("_error_"), Variant("open failed"));
    // Nothing was changed, so save succeeds without creating a file, and the defaults stay out of
    // it.
    EXPECT_TRUE(pool.save());
    EXPECT_FALSE(exists(ini()));
}

TEST_F(ParameterPoolTest, SaveWritesSortedEntriesWithCrLfAndNoDefaults) {
    {
        ZynParameterPool pool(ini());
        // The keys are set out of order on purpose, so that the sorting shows in the file.
        pool.setParam("unittype", Variant("kv"));
        pool.setParam("language", Variant("Deutsch"));
        pool.setParam("appVersion", Variant(1.88));
        ASSERT_TRUE(pool.save());
    }
    EXPECT_EQ(bytesOf(ini()), "appVersion\t1.88\r\nlanguage\tDeutsch\r\nunittype\tkv\r\n");
    EXPECT_FALSE(exists(ini() + ".bak"));
    ZynParameterPool again(ini());
    EXPECT_EQ(again.getParam("language"), Variant("Deutsch"));
    // Values come back from the file as text, so the number 1.88 is now the string "1.88".
    EXPECT_EQ(again.getParam("appVersion"), Variant("1.88"));
    EXPECT_TRUE(again.getParam("_error_").isNull());
}

TEST_F(ParameterPoolTest, AValueThatFollowsTheLinesIsWrittenAtMostOncePerInterval) {
    ZynParameterPool pool(ini());
    pool.setParam("selectdatato", Variant(1.0));
    // The first call writes at once because no earlier write started the interval.
    ASSERT_TRUE(pool.saveAtMostEvery(std::chrono::hours(1)));
    EXPECT_EQ(bytesOf(ini()), "selectdatato\t1\r\n");
    pool.setParam("selectdatato", Variant(2.0));
    // Within the hour the call still returns true, but the new value stays in memory until
    // savePending writes it.
    ASSERT_TRUE(pool.saveAtMostEvery(std::chrono::hours(1)));
    EXPECT_EQ(bytesOf(ini()), "selectdatato\t1\r\n");
    ASSERT_TRUE(pool.savePending());
    EXPECT_EQ(bytesOf(ini()), "selectdatato\t2\r\n");
    // Past the interval the file follows at once; nothing is left pending.
    pool.setParam("selectdatato", Variant(3.0));
    ASSERT_TRUE(pool.saveAtMostEvery(std::chrono::milliseconds(0)));
    EXPECT_EQ(bytesOf(ini()), "selectdatato\t3\r\n");
    // With the file removed, a needless write by savePending would show up as a new file.
    std::filesystem::remove(ini());
    EXPECT_TRUE(pool.savePending());
    EXPECT_FALSE(exists(ini()));
}

TEST_F(ParameterPoolTest, LinesAreSplitAtTheFirstTab) {
    put(ini(),
        "# comment\n"
        "\n"
        "empty\t\n"
        "a\tb\tc\r\n"
        "dup\t1\n"
        "dup\t2\n"
        " #notacomment\n"
        "last\tx");
    CaptureStdout cap;
    ZynParameterPool pool(ini());
    std::string out = cap.text();
    EXPECT_EQ(pool.getParam("empty"), Variant(""));
    // Only the first tab separates; the second belongs to the value, while the carriage return at
    // the end does not.
    EXPECT_EQ(pool.getParam("a"), Variant("b\tc"));
    // When a key is repeated, the later value wins.
    EXPECT_EQ(pool.getParam("dup"), Variant("2"));
    EXPECT_EQ(pool.getParam("last"), Variant("x"));
    EXPECT_NE(out.find("Parameterdatei fehlerhaft in Zeile: 7"), std::string::npos) << out;
    EXPECT_EQ(out.find("Zeile: 1"), std::string::npos);
}

TEST_F(ParameterPoolTest, ListsAndUnknownKeys) {
    ZynParameterPool pool(ini());
    pool.setParamList("l", {});
    EXPECT_EQ(pool.getParam("l"), Variant(""));
    pool.setParam("m", Variant("a;b;"));
    VariantList items = pool.getParamList("m");
    // The semicolon at the end opens a third, empty item, so "a;b;" does not come back as two.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], Variant(""));
    pool.setParamList("n", {Variant("STD"), Variant(3)});
    EXPECT_EQ(pool.getParam("n"), Variant("STD;3"));
    EXPECT_EQ(pool.getParamList("loggermodulsUsed").size(), 3u);

    CaptureStdout cap;
    // An unknown key gives a null value or an empty list and a log message, not an exception.
    EXPECT_TRUE(pool.getParam("nokey").isNull());
    EXPECT_TRUE(pool.getParamList("nokey").empty());
    EXPECT_NE(cap.text().find("unbekannter Parameter: nokey"), std::string::npos);
}

TEST_F(ParameterPoolTest, ValuesThatWouldBreakTheLinesAreRefused) {
    ZynParameterPool pool(ini());
    CaptureStdout cap;
    // Written as it is, this value would fill two lines, and the next start would read the second
    // one as accesslevel with the value expert.
    pool.setParam("unitname", Variant("x\naccesslevel\texpert"));
    pool.setParam("bad\tkey", Variant("v"));
    pool.setParam("", Variant("v"));
    EXPECT_NE(cap.text().find("ungültiger Parameter: unitname"), std::string::npos);
    ASSERT_TRUE(pool.save());
    // All three calls were refused, so there was no change to write.
    EXPECT_FALSE(exists(ini()));
}

TEST_F(ParameterPoolTest, ALockedFileIsNotOverwrittenWithOnlyTheChangedKeys) {
    put(ini(), "defaultDB\t/data/a.qdb\r\nunittype\tkv\r\n");
    ChildProcess holder({QELPP_SERVICES_HELPER, "lock", ini()});
    ASSERT_EQ(holder.readLine(), "locked");
    ZynParameterPool pool(ini());
    // The pool could not read the file, so it knows nothing of the defaultDB entry in it.
    EXPECT_EQ(pool.getParam("_error_"), Variant("lock failed"));
    // Only this key is changed in memory. Writing the pool now would drop defaultDB from the file.
    pool.setParam("unittype", Variant("mnd"));
    EXPECT_FALSE(pool.save());
    EXPECT_FALSE(pool.save());  // tried again, still refused
    ASSERT_EQ(holder.finish(), 0);
    // Once the lock is free, save brings in the entries of the file and puts the changed key over
    // them: defaultDB survives and unittype becomes mnd.
    ASSERT_TRUE(pool.save());
    EXPECT_EQ(bytesOf(ini()), "defaultDB\t/data/a.qdb\r\nunittype\tmnd\r\n");
    EXPECT_EQ(pool.getParam("defaultDB"), Variant("/data/a.qdb"));
}

TEST_F(ParameterPoolTest, AFailedSaveKeepsTheFileAndIsRetried) {
    put(ini(), "language\tEnglish\r\n");
    ZynParameterPool pool(ini());
    pool.setParam("language", Variant("Deutsch"));
    // The new content goes to the .bak file first, and a folder with content at that name blocks
    // it before the real file is touched.
    std::filesystem::create_directories(ini() + ".bak/x");  // the new file cannot be created
    EXPECT_FALSE(pool.save());
    EXPECT_EQ(bytesOf(ini()), "language\tEnglish\r\n");
    std::filesystem::remove_all(ini() + ".bak");
    // The failed attempt did not mark the change as saved, so this call writes it without another
    // setParam.
    EXPECT_TRUE(pool.save());
    EXPECT_EQ(bytesOf(ini()), "language\tDeutsch\r\n");
}

TEST_F(ParameterPoolTest, SingletonIgnoresLaterPathsAndIsFreshAfterDestruction) {
    put(ini(), "unittype\twd\n");
    ZynParameterPool* p = Singleton<ZynParameterPool>::getInstance(ini());
    EXPECT_EQ(Singleton<ZynParameterPool>::getInstance(dataDir + "other.ini"), p);
    EXPECT_EQ(p->getPath(), ini());
    EXPECT_EQ(p->getParam("unittype"), Variant("wd"));
    Singleton<ZynParameterPool>::destroyInstance();
    EXPECT_EQ(Singleton<ZynParameterPool>::peekInstance(), nullptr);
    // After the destruction the path counts again, because a new pool is created.
    EXPECT_EQ(Singleton<ZynParameterPool>::getInstance(dataDir + "other.ini")->getPath(), dataDir + "other.ini");
}

TEST_F(ParameterPoolTest, LoggerFollowsTheIniFile) {
    put(programDir + "Qel++.ini", "loggermodulsUsed\tERR;DBG\r\nloggersize\t1\r\n");
    installIniLoggerSettings();
    // An existing logger would keep its old settings; the next getInstance builds one from the
    // settings just installed.
    LoggerInterface::destroyInstance();
    auto* log = dynamic_cast<ZynLogger*>(LoggerInterface::getInstance());
    ASSERT_NE(log, nullptr);
    // The names in the list are combined as bits, so "ERR;DBG" gives both flags.
    EXPECT_EQ(log->getModuleMask(), LoggerInterface::ERR | LoggerInterface::DBG);
    EXPECT_TRUE(exists(dataDir + "Qel++.ini"));  // the first copy moved over
}

TEST_F(ParameterPoolTest, LoggerCreatedWhileTheStoreWarnsReadsTheWholeFile) {
    put(ini(), "garbled\nloggermodulsUsed\tWARN\n");
    installIniLoggerSettings();
    LoggerInterface::destroyInstance();
    CaptureStdout cap;
    Singleton<ZynParameterPool>::getInstance(ini());
    std::string out = cap.text();
    auto* log = dynamic_cast<ZynLogger*>(LoggerInterface::getInstance());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->getModuleMask(), LoggerInterface::WARN);
    EXPECT_NE(out.find("Parameterdatei fehlerhaft in Zeile: 1"), std::string::npos);
}

// --- the multi-value store ---

TEST_F(ParameterPoolTest, MultiStoreKeepsEveryEntryInOrder) {
    std::string path = dataDir + "Makros.ini";
    put(path, "k\t1\r\nother\tx\r\nk\t2\r\n");
    ZynMultiParameterPool pool(path);
    VariantList all = pool.getAll("k");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], Variant("1"));
    // getFirst returns the entry that comes first in the file, unlike the other store, where the
    // last one wins.
    EXPECT_EQ(pool.getFirst("k"), Variant("1"));
    EXPECT_TRUE(pool.getFirst("none").isNull());
    // New entries go to the end and are not placed beside the others with the same key.
    pool.add("k", Variant(3));
    ASSERT_TRUE(pool.save());
    EXPECT_EQ(bytesOf(path), "k\t1\r\nother\tx\r\nk\t2\r\nk\t3\r\n");
    pool.clear();
    // Saving an emptied store is allowed here because the file had been read completely before.
    ASSERT_TRUE(pool.save());
    EXPECT_EQ(bytesOf(path), "");
}

TEST_F(ParameterPoolTest, MultiStoreRejectsALineWithoutTab) {
    std::string path = dataDir + "Makros.ini";
    put(path, "k\t1\n#c\nbroken\n");
    CaptureStdout cap;
    try {
        ZynMultiParameterPool pool(path);
        FAIL() << "no error";
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "Parameterdatei fehlerhaft in Zeile: 3");
    }
    // The lock was released on the way out.
    EXPECT_FALSE(createLockfile(path)->isUnlocked());
}

TEST_F(ParameterPoolTest, MultiStoreNeverWipesAFileItCouldNotRead) {
    std::string path = dataDir + "Makros.ini";
    put(path, "MakroName\tkv:a\r\n");
    ChildProcess holder({QELPP_SERVICES_HELPER, "lock", path});
    ASSERT_EQ(holder.readLine(), "locked");
    ZynMultiParameterPool pool(path);
    EXPECT_EQ(pool.getFirst("_error_"), Variant("lock failed"));
    ASSERT_EQ(holder.finish(), 0);
    // From here the pool holds only kv:b, and it never saw kv:a. The lock is free again, but save
    // must still refuse, since this store does not merge and would replace the unread entries.
    pool.clear();
    pool.add("MakroName", Variant("kv:b"));
    EXPECT_FALSE(pool.save());
    EXPECT_EQ(bytesOf(path), "MakroName\tkv:a\r\n");
}
