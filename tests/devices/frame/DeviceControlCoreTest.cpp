// The skeleton every device control stands on, run with a family of the test's own on a socat
// pseudo-terminal pair: search, identification, the main window reached through what the shell
// hands in, a lost line that ends the measurement and starts it again once the port is back,
// and the timer's re-entry guard.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/frame/FrameFakes.h"
#include "comm/Connection.h"
#include "comm/ConnectionState.h"
#include "comm/DeviceSearch.h"
#include "comm/PtyPair.h"
#include "devices/frame/DeviceControlCore.h"
#include "devices/frame/ReentryGuard.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

using Observer = framefakes::FakeObserver;

// A family that is identified as soon as its line is open and measures until told to stop.
class TestFamily : public DeviceControlCore {
public:
    class Identification : public DeviceIdentification {
    public:
        explicit Identification(TestFamily& family) : m_family(family) {}
        void step() override {
            if (m_family.link().connection()) m_family.identified();
        }
        void restart() override { ++restarts; }
        int restarts = 0;

    private:
        TestFamily& m_family;
    };

    // A family that keeps its line takes no search client and asks the main window for no port.
    TestFamily(CZynOnlineDeviceObserverInterface* observer, std::vector<std::string> ports, bool keepsLine = false)
        : DeviceControlCore({.unitType = "tf", .observer = observer, .ports = [ports](bool) { return ports; }},
                            {[](const std::string& text, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
                                 auto line = std::make_unique<RS232Connection>();
                                 serial = line.get();
                                 (void)text;
                                 return line;
                             },
                             true, "TestFamily", !keepsLine, !keepsLine}) {
        m_identification = &identifyWith(std::make_unique<Identification>(*this));
    }
    ~TestFamily() override { leaveMainFrame(); }

    bool isConnected(int) override { return link().isConnected(); }
    void startMeasurement(int type) override {
        startRequest().requestedType = type;
        starts.push_back(type);
        measuring = true;
    }
    void stopMeasurement() override { measuring = false; }
    QWidget* getWindow() override { return nullptr; }
    void getDeviceActions(std::vector<DeviceActionItem>& items) override { items.clear(); }
    bool performDeviceAction(int) override { return false; }
    std::string getComPort() override { return {}; }
    void setComPort(const std::string&) override {}

    void identified() {
        linkIdentified("T-07");
        storeUnit("tf", "T-07");
        if (int type = -1; takeResume(type)) startMeasurement(type);
    }

    bool measuring = false;
    std::vector<int> starts;
    int losses = 0;
    int searchStops = 0;
    Identification* m_identification = nullptr;

private:
    bool isMeasuring() override { return measuring; }
    void endMeasurementForSearch() override {
        ++searchStops;
        measuring = false;
    }
    void onLineLost() override {
        ++losses;
        measuring = false;
    }
};

std::string lineText(const std::string& port) { return "name:" + port + ";baudrate:19200"; }

class DeviceControlCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUserDataDir(tmp.dirWithSlash());
        std::ofstream(tmp.file("Qel++.ini"), std::ios::binary) << "unittype\ttf\r\n";
    }
    void TearDown() override {
        ZynParameterPool::destroyInstance();
        resetApplicationDirs();
    }
    // Polls the way the family's timer does until the condition holds.
    static bool pollUntil(TestFamily& family, const std::function<bool()>& condition, int ms = testsupport::kEventBoundMs) {
        return testsupport::waitFor(
            [&] {
                (void)family.pollConnection(nullptr);
                return condition();
            },
            ms);
    }

    testsupport::TempDir tmp;
    Observer observer;
};

}  // namespace

TEST_F(DeviceControlCoreTest, AFamilyIsFoundLosesItsLineWhileMeasuringAndMeasuresAgainOnceThePortIsBack) {
    auto pair = std::make_unique<testsupport::PtyPair>();
    ASSERT_TRUE(pair->ok());
    const std::string port = pair->programEnd();
    TestFamily family(&observer, {port});
    EXPECT_EQ(family.getSearchDevice(), &family);
    ASSERT_TRUE(family.open(lineText(port)));
    ASSERT_TRUE(pollUntil(family, [&] { return family.isConnected(-1); }));
    EXPECT_EQ(family.getUnitName(), "T-07");
    EXPECT_EQ(observer.states().back(), CConnectionState::Connected);
    EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), "T-07");

    family.startMeasurement(2);
    pair->stop();
    ASSERT_TRUE(pollUntil(family, [&] { return !family.isConnected(-1); }));
    EXPECT_EQ(family.losses, 1);
    EXPECT_FALSE(family.measuring);
    EXPECT_EQ(observer.states().back(), CConnectionState::Unconnected);
    EXPECT_EQ(family.getWatchedPort(), port);

    // The device node comes back under the same name: the line opens again, the family is
    // identified and the measurement that ran starts again with its type.
    testsupport::PtyPair back;
    ASSERT_TRUE(back.ok());
    std::filesystem::create_directories(std::filesystem::path(port).parent_path());
    std::filesystem::create_symlink(back.programEnd(), port);
    ASSERT_TRUE(pollUntil(family, [&] { return family.isConnected(-1); }));
    EXPECT_EQ(family.starts, (std::vector<int>{2, 2}));
    EXPECT_TRUE(family.getWatchedPort().empty());

    // A new search ends the measurement, closes the line and forgets the resume.
    family.closeSearchConnection();
    EXPECT_EQ(family.searchStops, 1);
    EXPECT_EQ(observer.states().back(), CConnectionState::Searching);
    EXPECT_EQ(family.link().connection(), nullptr);
    std::filesystem::remove(port);
}

TEST_F(DeviceControlCoreTest, APortThatIsNotThereAsksTheMainWindowThroughWhatTheShellHandedIn) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    const std::string missing = tmp.file("no-such-port");
    TestFamily family(&observer, {pair.programEnd()});
    // Without a way to the main window nothing is posted.
    EXPECT_FALSE(family.postToMainWindow(DeviceControlCore::kPostConnectComPort));
    EXPECT_FALSE(family.open(lineText(missing)));

    std::vector<int> posted;
    family.setMainWindowPost([&](int command) {
        posted.push_back(command);
        return true;
    });
    EXPECT_FALSE(family.open(lineText(missing)));
    EXPECT_EQ(posted, (std::vector<int>{DeviceControlCore::kPostConnectComPort}));
    // A listed port opens without asking; an empty text asks nothing.
    EXPECT_TRUE(family.open(lineText(pair.programEnd())));
    EXPECT_FALSE(family.open(""));
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(DeviceControlCoreTest, AFamilyThatKeepsItsLineTakesNoSearchClientAndAsksForNoPort) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    std::vector<int> posted;
    TestFamily family(&observer, {pair.programEnd()}, true);
    family.setMainWindowPost([&](int command) {
        posted.push_back(command);
        return true;
    });
    EXPECT_FALSE(family.open(lineText(tmp.file("no-such-port"))));
    EXPECT_TRUE(posted.empty());

    ASSERT_TRUE(family.open(lineText(pair.programEnd())));
    CZynSearchDeviceClientInterface searchPage;
    EXPECT_FALSE(family.addConnectionClient(&searchPage));
    // The search's polls answer at once and leave the line to the family's own timer.
    EXPECT_TRUE(family.pollConnection(&searchPage));
    EXPECT_FALSE(family.isConnected(-1));
    EXPECT_EQ(family.link().client(), nullptr);
    family.removeConnectionClient(&searchPage);
}

TEST_F(DeviceControlCoreTest, AFamilyWithoutARoleHandsOutNoneAndTheLogPortSeesNoTextResults) {
    TestFamily family(&observer, {});
    CZynMFCOnlineDeviceInterface& core = family;
    EXPECT_EQ(core.parametersRole(), nullptr);
    EXPECT_EQ(core.parameterSetsRole(), nullptr);
    EXPECT_EQ(core.dataImportRole(), nullptr);
    EXPECT_EQ(core.parameterEditRole(), nullptr);
    EXPECT_EQ(core.calibrationsRole(), nullptr);
    EXPECT_EQ(core.optionsRole(), nullptr);
    EXPECT_EQ(core.textResultsRole(), nullptr);
    EXPECT_EQ(core.auxiliaryUnitsRole(), nullptr);
    EXPECT_EQ(core.airPressureRole(), nullptr);
    EXPECT_TRUE(core.getTextResultSettings().path.empty());
    EXPECT_TRUE(core.closeConnection());  // idle
}

TEST(ReentryGuardTest, ANestedTickDoesNothingAndAThrowingTickLeavesTheGuard) {
    ReentryGuard guard;
    int steps = 0;
    auto tick = [&](const std::function<void()>& inside) {
        ReentryGuard::Scope scope(guard);
        if (!scope) return;
        ++steps;
        inside();
    };
    tick([&] { tick([] {}); });  // a dialog of the tick runs the timer again
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(guard.inside());
    EXPECT_THROW(tick([] { throw std::runtime_error("broken line"); }), std::runtime_error);
    EXPECT_FALSE(guard.inside());
    tick([] {});
    EXPECT_EQ(steps, 3);

    ReentryGuard other;  // each object has its own
    ReentryGuard::Scope held(guard);
    ReentryGuard::Scope free(other);
    EXPECT_TRUE(static_cast<bool>(free));
}
