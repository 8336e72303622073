// The probe control against the simulated probe and against a scripted instrument on a
// socat pseudo-terminal pair: identification, measurement, lost line and device search.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/FrameFakes.h"
#include "DBCommon/Logger.h"
#include "comm/ComPortDialogModels.h"
#include "comm/Connection.h"
#include "comm/PtyPair.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ui/AirpressureDialog.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "ProbeTestApp.h"

namespace {

using framefakes::Report;
using Recorder = framefakes::FakeObserver;

// An instrument of the probe family as the identification sees it.
struct Instrument {
    std::string param704 = "0";  // "": answered with the bare code, as by a probe without it
    std::string param476 = "0";  // "801" answers like a fish-tank monitor
    unsigned serial = 1207;
    unsigned resultLines = 3;    // result lines of a measurement, then "141"
    unsigned firmware = 227;     // 265 and above list their parameter sets
    std::vector<std::string> sets;
};

testsupport::ScriptedPeer::Script instrumentScript(Instrument inst) {
    return [inst](const std::string& line, testsupport::ScriptedPeer& peer) {
        if (line == "000") peer.send("001\r");
        else if (line == "134 704") peer.send(inst.param704.empty() ? "135 \r" : "135 704 " + inst.param704 + "\r");
        else if (line == "134 476") peer.send(inst.param476 == "801" ? "801 Error: unknown Code\r" : "135 476 " + inst.param476 + "\r");
        else if (line == "134 6") peer.send("135 6 " + std::to_string(inst.firmware) + "\r");
        else if (line == "312") {
            for (const std::string& set : inst.sets) peer.send("315 " + set + "\r");
            peer.send("313 " + std::to_string(inst.sets.size()) + "\r");
        }
        else if (line == "134 9") peer.send("135 9 " + std::to_string(inst.serial) + "\r");
        // The reading cycle: no note of its parameter set, a memory without the sensors'
        // parameters, no stored data.
        else if (line == "170") peer.send("801 Error: unknown Code\r");
        else if (line == "134 1") peer.send("135 1 400\r");
        else if (line == "300 0 0") peer.send("301 0 0\r");
        else if (line == "146 4") peer.send("147 4 12.5\r");
        // The air-pressure dialog: the probe measures 975.5 mbar again and again.
        else if (line == "208 1") peer.send("209\r");
        else if (line == "142 1" || line == "142 0") peer.send("143\r");
        else if (line == "134 39") peer.send("135 39 3\r");
        else if (line == "134 39 1" || line == "134 39 3") peer.send("135 39 " + line.substr(7) + "\r");
        else if (line == "140 0 0 1") peer.send("555 C1 45000.5 C2 0.9755\r141\r");
        else if (line == "100") peer.send("101 2024 3 5\r");
        else if (line == "102") peer.send("103 10 20 30\r");
        else if (line == "140") {
            for (unsigned i = 0; i < inst.resultLines; ++i) peer.send("555 C1 45000." + std::to_string(i) + " C2 1.0\r");
            peer.send("141\r");
        }
    };
}

class ProbeControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        setUserDataDir(tmp.dirWithSlash());
        writeIni("kv");
    }
    void TearDown() override {
        control.reset();
        endPanelServices();
    }

    void writeIni(const std::string& unitType) {
        ZynParameterPool::destroyInstance();
        std::ofstream(tmp.file("Qel++.ini"), std::ios::binary) << "unittype\t" << unitType << "\r\n";
    }

    std::unique_ptr<CKavrelscopeControl> make(std::vector<std::string> ports = {}, TickSource tick = nullptr) {
        auto made = std::make_unique<CKavrelscopeControl>(
            DeviceControlContext{.unitType = "kv", .observer = &recorder, .tick = tick, .ports = [ports](bool) { return ports; }},
            makeKavrelscopeControlWindow);
        made->getMainPage()->setTimerInterval(5);  // the reading cycle in a twentieth
        made->setSimulatorClock(simulatorClock);
        return made;
    }

    bool connected() { return spinUntil([&] { return control->isConnected(-1); }); }

    testsupport::TempDir tmp;
    Recorder recorder;
    std::unique_ptr<CKavrelscopeControl> control;
};

}  // namespace

TEST_F(ProbeControlTest, TheSimulatedProbeIsIdentifiedByItsUnitName) {
    control = make();
    EXPECT_EQ(control->getConnectionState(), 0);
    ASSERT_TRUE(control->open(CKavrelscopeControl::kDemoConnection));
    ASSERT_TRUE(connected());
    EXPECT_EQ(control->getUnitType(), "kv");
    EXPECT_EQ(control->getUnitName(), "KV-17-09");
    EXPECT_EQ(control->getPortName(), "DEMO");
    EXPECT_TRUE(recorder.reported(0));
    EXPECT_TRUE(recorder.reported(1));
    EXPECT_TRUE(recorder.reported(2));
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"kv KV-17-09"});
    EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), "KV-17-09");
    EXPECT_EQ(control->getSearchStatusText(), "Status: connected");
    // The same text again changes nothing; the simulated probe is never stored as the port.
    std::size_t reports = recorder.reports.size();
    EXPECT_TRUE(control->open(CKavrelscopeControl::kDemoConnection));
    EXPECT_EQ(recorder.reports.size(), reports);
    control->setComPort("DEMO");
    EXPECT_EQ(control->getComPort(), "");
    // While idle the probe's battery and clock are read and reported.
    ASSERT_TRUE(spinUntil([&] { return !recorder.voltages.empty(); }));
    EXPECT_GT(recorder.voltages.back(), 12.0);
}

// The panel shows its numbers with the decimal sign of the program's language, whatever the
// system's: in German the probe's battery as "12,50", the reading of the air-pressure dialog as
// "975,50" and the air pressure given there as "975,50 mbar".
TEST_F(ProbeControlTest, InGermanThePanelShowsItsNumbersWithADecimalComma) {
    struct Answer : platform::ModalAnswererInterface {
        Answer() : previous(platform::setModalAnswerer(this)) {}
        ~Answer() override { platform::setModalAnswerer(previous); }
        int answer(QDialog& d) override {
            auto& dialog = static_cast<CKVFAirpressureCalibration&>(d);
            auto* value = dialog.findChild<QLineEdit*>("1204");
            (void)spinUntil([&] {
                dialog.tick();
                return !value->text().isEmpty();
            });
            shown = value->text();
            dialog.findChild<QPushButton*>("1")->click();
            return dialog.result();
        }
        platform::ModalAnswererInterface* previous;
        QString shown;
    } answer;
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    testsupport::ScriptedPeer peer(pair.deviceEnd(), instrumentScript(Instrument{}));
    control = make();
    ASSERT_TRUE(control->open(makeConnectionText(pair.programEnd(), 19200)));
    ASSERT_TRUE(connected());
    QWidget* window = control->getWindow();
    auto* battery = window->findChild<QLineEdit*>("1016");
    auto* airpressure = window->findChild<QLabel*>("1824");
    ASSERT_TRUE(battery && airpressure);
    EXPECT_TRUE(spinUntil([&] { return !battery->text().isEmpty(); }));
    EXPECT_EQ(battery->text().toStdString(), "12,50");
    EXPECT_EQ(airpressure->text().toStdString(), "1000,00 mbar");
    EXPECT_TRUE(control->getMainPage()->onCommand(CKavrelscopeControlMain::Airpressure));
    EXPECT_TRUE(spinUntil([&] { return airpressure->text().toStdString() == "975,50 mbar"; }))
        << airpressure->text().toStdString();
    EXPECT_EQ(answer.shown.toStdString(), "975,50");
}

TEST_F(ProbeControlTest, TheFamilyFlagsDecideTheUnitTypeAndAProbeOfEitherTypeBecomesTheConfiguredOne) {
    struct Case {
        const char* p704;
        const char* p476;
        unsigned serial;
        const char* unitType;
        const char* unitName;  // "" for another family
    };
    const Case cases[] = {
        {"0", "0", 1207, "kv", "KV-12-07"},   {"1", "0", 5, "hdr", "HDR-00-05"}, {"0", "12289", 1, "wd", ""},
        {"0", "24576", 1, "gw", ""},          {"0", "4097", 1, "mnd", ""},      {"0", "1", 1, "yxo", ""},
        {"0", "801", 1, "jx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitType);
        testsupport::PtyPair pair;
        ASSERT_TRUE(pair.ok());
        Instrument inst;
        inst.param704 = c.p704;
        inst.param476 = c.p476;
        inst.serial = c.serial;
        testsupport::ScriptedPeer peer(pair.deviceEnd(), instrumentScript(inst));
        recorder = Recorder();
        writeIni("kv");
        control = make();
        ASSERT_TRUE(control->open(makeConnectionText(pair.programEnd(), 19200)));
        if (*c.unitName) {
            ASSERT_TRUE(connected());
            EXPECT_EQ(control->getUnitName(), c.unitName);
        } else {
            // Another family: reported with the port, never connected.
            ASSERT_TRUE(spinUntil([&] { return recorder.reported(0, c.unitType); }));
            EXPECT_EQ(recorder.reports.back().unitText, pair.programEnd());
            EXPECT_EQ(control->getConnectionState(), 3);
            EXPECT_EQ(control->getSearchStatusText(), "Status: unknown device");
        }
        // A Hadrell behind a configured Kavrelscope is the panel's too: the ini store takes
        // its unit type and name at once, without a question; another family leaves it.
        if (*c.unitName) {
            EXPECT_EQ(iniStore()->getParam("unittype").getAsString(""), c.unitType);
            EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), c.unitName);
            EXPECT_FALSE(recorder.reported(0, c.unitType));
            EXPECT_EQ(recorder.messages, std::vector<std::string>{std::string(c.unitType) + " " + c.unitName});
        } else {
            EXPECT_EQ(iniStore()->getParam("unittype").getAsString(""), "kv");
        }
        control.reset();
    }
}

// The bare answer is the probe's word that it has no such parameter: the identification goes on
// at once (on a clock that stands still no question could run out).
TEST_F(ProbeControlTest, AProbeWithoutTheSecondFlagWordIsIdentifiedOnItsBareAnswer) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    Instrument inst;
    inst.param704 = "";
    testsupport::ScriptedPeer peer(pair.deviceEnd(), instrumentScript(inst));
    control = make({}, [] { return std::uint32_t{5000}; });
    ASSERT_TRUE(control->open(makeConnectionText(pair.programEnd(), 19200)));
    ASSERT_TRUE(connected());
    EXPECT_EQ(control->getUnitType(), "kv");
    EXPECT_EQ(control->getUnitName(), "KV-12-07");
}

TEST_F(ProbeControlTest, ALostLineIsReportedUnconnectedAndItsPortWatched) {
    auto pair = std::make_unique<testsupport::PtyPair>();
    ASSERT_TRUE(pair->ok());
    auto peer = std::make_unique<testsupport::ScriptedPeer>(pair->deviceEnd(), instrumentScript(Instrument()));
    control = make();
    ASSERT_TRUE(control->open(makeConnectionText(pair->programEnd(), 19200)));
    ASSERT_TRUE(connected());
    recorder.reports.clear();
    peer.reset();
    pair->stop();
    ASSERT_TRUE(spinUntil([&] { return !control->isConnected(-1); }));
    EXPECT_TRUE(recorder.reported(0));
    EXPECT_EQ(control->getSearchStatusText(), "Status: unconnected");
    EXPECT_EQ(control->getWatchedPort(), pair->programEnd());
    EXPECT_EQ(control->getConnection(), nullptr);
}

TEST_F(ProbeControlTest, GarbageWithoutLineEndsIsDroppedAndTheProbeIsStillIdentified) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    auto answer = instrumentScript(Instrument());
    std::atomic<int> pings{0};
    testsupport::ScriptedPeer peer(pair.deviceEnd(), [&](const std::string& line, testsupport::ScriptedPeer& p) {
        if (line == "000" && pings++ == 0) return p.send(std::string(9000, 'x'));
        answer(line, p);
    });
    // The panel on a clock four times as fast: the hellos' waits run out in a quarter.
    control = make({}, &testsupport::fasterClock<4>);
    ASSERT_TRUE(control->open(makeConnectionText(pair.programEnd(), 19200)));
    ASSERT_TRUE(spinUntil([&] { return control->isConnected(-1); }));
    EXPECT_EQ(control->getUnitName(), "KV-12-07");
    EXPECT_GE(pings.load(), 2);
}

TEST_F(ProbeControlTest, TheProbesParameterSetsAreListedAndSelectedInItsCodePage) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    Instrument inst;
    inst.firmware = 265;
    inst.sets = {"Lake A", "Fl\xFC" "ss"};  // Windows-1252 on the line
    testsupport::ScriptedPeer peer(pair.deviceEnd(), instrumentScript(inst));
    control = make();
    EXPECT_FALSE(control->parameterSetsRole()->selectDeviceParameterSet("Lake A"));
    ASSERT_TRUE(control->open(makeConnectionText(pair.programEnd(), 19200)));
    ASSERT_TRUE(connected());
    ASSERT_NE(control->parameterSetsRole()->getParameterSetNames(), nullptr);
    EXPECT_EQ(*control->parameterSetsRole()->getParameterSetNames(), (std::vector<std::string>{"Lake A", "Flüss"}));
    EXPECT_TRUE(control->parameterSetsRole()->selectDeviceParameterSet("Flüss"));
    EXPECT_TRUE(testsupport::waitFor([&] {
        for (const std::string& l : peer.lines()) {
            if (l == "134 1011 Fl\xFCss") return true;
        }
        return false;
    }));
}

TEST_F(ProbeControlTest, TheSearchTriesEveryPortUntilTheProbeAnswers) {
    testsupport::PtyPair silent, pair;
    ASSERT_TRUE(silent.ok() && pair.ok());
    testsupport::ScriptedPeer peer(pair.deviceEnd(), instrumentScript(Instrument()));
    for (const std::vector<std::string>& ports :
         {std::vector<std::string>{tmp.file("no-such-port"), pair.programEnd()},
          std::vector<std::string>{tmp.file("no-such-port"), "DEMO"}}) {
        recorder = Recorder();
        control = make(ports);
        CSearchComportModel search(control.get());
        search.init();
        // The dialog's 100 ms timer.
        QElapsedTimer sinceTick;
        sinceTick.start();
        ASSERT_TRUE(spinUntil(
            [&] {
                if (sinceTick.elapsed() >= 100) {
                    sinceTick.restart();
                    search.tick();
                }
                return search.isCloseRequested();
            }));
        EXPECT_EQ(search.getFoundPort(), ports.back());
        EXPECT_TRUE(control->isDeviceFound());
        // One client holds the line at a time: the main page, until it steps back.
        search.release();
        CZynSearchDeviceClientInterface other;
        ASSERT_TRUE(spinUntil([&] { return !control->addConnectionClient(&other) && !control->isBusy(); }));
        control->getMainPage()->onDeactivated();
        EXPECT_TRUE(control->addConnectionClient(&other));
        control->removeConnectionClient(&other);
        control.reset();
    }
}

TEST_F(ProbeControlTest, WithoutAProbeTheDeviceMenuOffersTheSimulatedOne) {
    control = make();
    std::vector<DeviceActionItem> items;
    control->getDeviceActions(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].command, CKavrelscopeControl::kDemoMode);
    EXPECT_TRUE(control->performDeviceAction(items[0].command));
    ASSERT_TRUE(connected());
    // The panel's port box shows the simulated probe as the port in use.
    EXPECT_EQ(control->getMainPage()->view().selectedPort(), "DEMO");
    const std::vector<std::string> ports = control->getMainPage()->view().portList();
    EXPECT_NE(std::find(ports.begin(), ports.end(), "DEMO"), ports.end());
    // Connected: the main page's actions; a check box action flips the box.
    ASSERT_TRUE(spinUntil([&] { return !control->isBusy(); }));
    control->getDeviceActions(items);
    ASSERT_GE(items.size(), 8u);
    EXPECT_EQ(items[0].command, 1823);
    EXPECT_EQ(items[5].command, 1015);
    EXPECT_TRUE(control->performDeviceAction(1823));
    control->getDeviceActions(items);
    EXPECT_EQ(items[0].command, 1823 | 0x10000);
    // Empty port text: refused.
    EXPECT_FALSE(control->open(""));
}

TEST_F(ProbeControlTest, ThePortAndTheTextResultSettingsLiveInTheProbesSettingsFile) {
    control = make();
    EXPECT_EQ(control->getComPort(), "");
    control->setComPort("/dev/ttyUSB3");
    EXPECT_EQ(control->getComPort(), "/dev/ttyUSB3");
    EXPECT_TRUE(control->textResultsRole()->setTextResultSettings({"/data/results", "Standard", 14}));
    TextResultSettings back = control->getTextResultSettings();
    EXPECT_EQ(back.path, "/data/results");
    EXPECT_EQ(back.view, "Standard");
    EXPECT_EQ(back.maxAge, 14);
    ZynDeviceSetting file(tmp.file("kv.xml"), nullptr);
    EXPECT_EQ(file.getSingleParameter("COM").getAsString(""), "/dev/ttyUSB3");
    // A control made later opens the stored port once the event loop runs (here: none there).
    control = make({});
    ASSERT_TRUE(spinUntil([&] { return control->getPortName() == "/dev/ttyUSB3"; }));
    EXPECT_FALSE(control->isConnected(-1));
}

TEST_F(ProbeControlTest, AConnectionTextWrittenIntoTheComSettingIsUsedAsItStands) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    testsupport::ScriptedPeer peer(pair.deviceEnd(), instrumentScript(Instrument()));
    {
        ZynDeviceSetting kv(tmp.file("kv.xml"), nullptr);
        kv.setSingleParameter("COM", Variant(makeConnectionText(pair.programEnd(), 19200)));
        ASSERT_TRUE(kv.save());
    }
    testsupport::ScriptedMessageBox boxes;
    control = make({pair.programEnd()});
    ASSERT_TRUE(connected());
    EXPECT_EQ(control->getPortName(), pair.programEnd());
    EXPECT_TRUE(boxes.asked.empty());
    // The port is kept as its name from now on.
    EXPECT_EQ(control->getComPort(), pair.programEnd());
}
