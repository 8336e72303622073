/*
 * Checks how the application controller restores, changes and stores the access level, the
 * language and flags. The controller and the parameter pool are process-wide objects, and stored
 * settings are picked up when they are created. A test therefore writes the ini file first, asks
 * for the instance next, and destroys both objects to imitate a restart. What was stored is
 * compared byte for byte with the ini file.
 */
#include "services/AppControler.h"

#include <filesystem>

#include "DBCommon/YXOLiteException.h"
#include "ServicesFixture.h"
#include "services/ZynParameterPool.h"
#include "support/CaptureStdout.h"

namespace {

struct CountingObserver : AppControlerObserverInterface {
    void onAccessLevelChanged() override { ++calls; }
    int calls = 0;
};

class AppControlerTest : public ServicesTest {
protected:
    // Both objects are dropped, otherwise the next test would get this one's level and language
    // instead of reading its own ini file.
    void TearDown() override {
        ZynAppControler::destroyInstance();
        Singleton<ZynParameterPool>::destroyInstance();
        ServicesTest::TearDown();
    }
    std::string ini() const { return dataDir + "Qel++.ini"; }
};

TEST_F(AppControlerTest, StoredAccessLevelAndLanguage) {
    // The match is exact: "Expert" with a capital falls back to 40000 just like the unknown "x".
    // "admin" yields 20000, so a stored word does not give administrator rights here.
    struct Case { const char* stored; int level; } cases[] = {
        {"admin", 20000}, {"expert", 20000}, {"service", 20000}, {"Expert", 40000}, {"user", 40000}, {"x", 40000},
    };
    for (const auto& c : cases) {
        put(ini(), std::string("accesslevel\t") + c.stored + "\r\nlanguage\tDeutsch\r\n");
        ZynAppControler* a = ZynAppControler::getInstance();
        EXPECT_EQ(a->getAccessLevel(), c.level) << c.stored;
        EXPECT_EQ(a->getLanguage(), "Deutsch");
        // Destroying the controller alone would not do, as the pool would still hold the values of
        // the previous case.
        ZynAppControler::destroyInstance();
        Singleton<ZynParameterPool>::destroyInstance();
    }
    std::filesystem::remove(ini());
    ZynAppControler* fresh = ZynAppControler::getInstance();
    EXPECT_EQ(fresh->getAccessLevel(), 40000);
    EXPECT_EQ(fresh->getLanguage(), "English");
}

TEST_F(AppControlerTest, SettingTheLevelWritesAndNotifies) {
    ZynAppControler* a = ZynAppControler::getInstance();
    CountingObserver o;
    a->addObserver(&o);
    a->addObserver(&o);
    // Registering calls the observer at once. The second registration of the same object is
    // ignored, so the count is 1 and not 2.
    EXPECT_EQ(o.calls, 1);
    a->setAccessLevel(30000);
    // 30000 is taken as 20000. Setting 30000 again further down thus changes nothing and notifies
    // nobody.
    EXPECT_EQ(a->getAccessLevel(), 20000);
    EXPECT_EQ(o.calls, 2);
    EXPECT_EQ(bytesOf(ini()), "accesslevel\texpert\r\n");
    a->setAccessLevel(30000);
    a->setAccessLevel(20000);
    EXPECT_EQ(o.calls, 2);
    // Administrator is a real change for the running program and is announced, but the file keeps
    // the word "expert".
    a->setAccessLevel(10000);
    EXPECT_EQ(o.calls, 3);
    EXPECT_EQ(bytesOf(ini()), "accesslevel\texpert\r\n");
    a->removeObserver(&o);
    // Removing an observer twice does no harm. The next change is still written, just no longer
    // counted.
    a->removeObserver(&o);
    a->setAccessLevel(40000);
    EXPECT_EQ(o.calls, 3);
    EXPECT_EQ(bytesOf(ini()), "accesslevel\tuser\r\n");
    a->setAccessLevel(10000);
    // After a restart the administrator is an expert.
    ZynAppControler::destroyInstance();
    Singleton<ZynParameterPool>::destroyInstance();
    EXPECT_EQ(ZynAppControler::getInstance()->getAccessLevel(), 20000);
}

TEST_F(AppControlerTest, FlagsLanguageAndExpertDigest) {
    ZynAppControler* a = ZynAppControler::getInstance();
    EXPECT_FALSE(a->getFlag(5));
    a->clearFlag(5);
    EXPECT_FALSE(a->getFlag(5));
    // A cleared flag reads false but is known to hasFlag, which tells it apart from a flag nobody
    // has touched.
    EXPECT_TRUE(a->hasFlag(5));
    a->setFlag(5);
    EXPECT_TRUE(a->getFlag(5));

    try {
        // Language names are case-sensitive. The error comes before anything is stored, so no ini
        // file exists afterwards.
        a->setLanguage("deutsch");
        FAIL() << "no error";
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "Unbekannte sprache:deutsch");
    }
    EXPECT_FALSE(exists(ini()));
    // The choice goes to the file, while the running language stays English until the controller
    // is created anew.
    a->setLanguage("Deutsch");
    EXPECT_EQ(a->getLanguage(), "English");
    EXPECT_EQ(bytesOf(ini()), "language\tDeutsch\r\n");
    a->setLanguage("English");  // the running language: nothing happens
    EXPECT_EQ(bytesOf(ini()), "language\tDeutsch\r\n");

    EXPECT_EQ(a->getExpertPassword(), "");
    a->setExpertPassword("ab12");
    EXPECT_EQ(a->getExpertPassword(), "ab12");
    EXPECT_EQ(bytesOf(ini()), "language\tDeutsch\r\n");  // memory only
}

TEST_F(AppControlerTest, WiringReachesTheHigherLayers) {
    int handlers = 0;
    std::string facadeLanguage;
    // The callbacks hold references to the two locals above. That is why the controller is
    // destroyed inside the test: TearDown runs after those locals are gone.
    AppControlerWiring wiring{
        [&](CNLSHelperInterface*) { ++handlers; },
        [&](const std::string& l) { facadeLanguage = l; },
    };
    // Placed in the program directory; asking for the path brings it into the data directory.
    put(programDir + "Views.xml", "<Views/>");
    ZynAppControler* a = ZynAppControler::getInstance(nullptr, std::move(wiring));
    EXPECT_EQ(handlers, 1);
    EXPECT_EQ(facadeLanguage, "English");
    EXPECT_EQ(a->getViewDescriptorPath(), dataDir + "Views.xml");
    EXPECT_TRUE(exists(dataDir + "Views.xml"));
    ZynAppControler::destroyInstance();
}

}  // namespace
