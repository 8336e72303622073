// The ADAM-4000 driver and the IO manager's module side, on pseudo-terminal pairs with
// simulated modules that answer at 9600 baud.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "comm/Connection.h"
#include "comm/PtyPair.h"
#include "devices/kit/io/ADAM4000.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/io/AdamSimulator.h"
#include "devices/kit/io/ModuleTiming.h"
#include "support/TempDir.h"

using testsupport::AdamSimulator;
using testsupport::PtyPair;

namespace {

// Counts exact matches by adding the comparison result, a bool, as 0 or 1. The simulator's lines
// carry no closing carriage return, so callers pass "$04M", not "$04M\r".
int countLines(AdamSimulator& sim, const std::string& line) {
    int n = 0;
    for (const auto& l : sim.lines()) n += l == line;
    return n;
}

}  // namespace

// The rows fix the text layout: a two-digit uppercase hex address (10 gives 0A), and currents with
// a sign, two integer digits and three decimals (4.0 gives +04.000). A trim is sent as a hex byte
// whose top bit marks a negative value and whose low digits hold the amount, so -15 becomes 8F and
// 15 becomes 0F. An amount of 16 does not fit and yields an empty command.
TEST(AdamCommands, FormatsFollowTheModuleProtocol) {
    struct Case {
        std::string made, expected;
    } cases[] = {
        {adam::identifyCommand(0), "$00M\r"},
        {adam::identifyCommand(10), "$0AM\r"},
        {adam::aoutCommand(0, 2, 4.0), "#00C2+04.000\r"},
        {adam::aoutCommand(1, 0, 12.5), "#01C0+12.500\r"},
        {adam::aoutCommand(1, 3, 20.0), "#01C3+20.000\r"},
        {adam::aoutCommand(1, 3, -1.5), "#01C3-01.500\r"},
        {adam::doutCommand(10, 3, true), "#0A1301\r"},
        {adam::doutCommand(1, 0, false), "#011000\r"},
        {adam::trimCommand(0, 1, -1), "$003C181\r"},
        {adam::trimCommand(0, 1, -15), "$003C18F\r"},
        {adam::trimCommand(0, 1, 15), "$003C10F\r"},
        {adam::trimCommand(0, 1, 16), ""},
        {adam::calibrateCommand(2, 1, false), "$020C1\r"},
        {adam::calibrateCommand(2, 1, true), "$021C1\r"},
    };
    // EXPECT rather than ASSERT, so one wrong format does not hide the rows after it.
    for (const auto& c : cases) EXPECT_EQ(c.made, c.expected);
}

// Joins a simulator on the device end of a pseudo-terminal to a connection on the program end.
// Members are destroyed in reverse order of declaration, so the connection goes before the
// simulator and the pair that carries both goes last; keep that order when adding members.
class AdamLine : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use sim and line
    // without checking them again.
    void SetUp() override {
        ASSERT_TRUE(pair.ok());
        sim = std::make_unique<AdamSimulator>(pair.deviceEnd());
        ASSERT_TRUE(sim->ok());
        ASSERT_TRUE(line.open(makeConnectionText(pair.programEnd(), 9600)));
    }
    PtyPair pair;
    std::unique_ptr<AdamSimulator> sim;
    RS232Connection line;
    // The modules here answer: the driver waits for their answers however late they come.
    const CADAM4000::Timing answering = testsupport::answeringModuleTiming();
};

TEST_F(AdamLine, ModulesAreIdentifiedAndDrivenAtTheLinesPace) {
    sim->addModule(0, "4024");
    sim->addModule(10, "4060");
    sim->addModule(1, "4017");
    CADAM4000 aout(0, &line, answering);
    CADAM4000 relays(10, &line, answering);
    CADAM4000 other(1, &line, answering);
    // Nobody answers at address 5, so this driver takes the default timing; with the answering one
    // it could wait through an identification budget of 20000.
    CADAM4000 silent(5, &line);
    EXPECT_EQ(aout.getAOutCount(), 4u);
    EXPECT_EQ(aout.getDOutCount(), 0u);
    EXPECT_EQ(relays.getDOutCount(), 4u);
    // The 4017 does answer, but it brings neither analogue outputs nor relays the driver can set,
    // so it ends up with the same zero counts as the silent address.
    EXPECT_EQ(other.getAOutCount() + other.getDOutCount(), 0u);
    EXPECT_EQ(silent.getAOutCount() + silent.getDOutCount(), 0u);

    EXPECT_TRUE(aout.setAOut(2, 4.0));
    EXPECT_TRUE(aout.setAOut(1, 12.5));
    // Exact comparison works because 4.0 and 12.5 are exact both as doubles and in the three
    // decimals of the command. No wait is needed either: setAOut returns after the module's
    // answer.
    EXPECT_EQ(sim->module(0).current[2], 4.0);
    EXPECT_EQ(sim->module(0).current[1], 12.5);
    // The last argument concerns repeats after a failure; 0 means a single attempt.
    EXPECT_TRUE(relays.setDOut(3, 1, 0));
    EXPECT_TRUE(sim->module(10).relay[3]);
    // Out of range: nothing is sent.
    sim->clearLines();
    // A 4024 has outputs 0 to 3, so 4 is the first index past the end. The next two calls ask a
    // module for a kind of output it lacks, and the last one exceeds the trim limit of 15.
    EXPECT_FALSE(aout.setAOut(4, 4.0));
    EXPECT_FALSE(relays.setAOut(0, 4.0));
    EXPECT_FALSE(aout.setDOut(0, 1, 0));
    EXPECT_FALSE(aout.trimAOut(0, 16));
    EXPECT_TRUE(sim->lines().empty());

    EXPECT_TRUE(aout.trimAOut(1, -3));
    EXPECT_TRUE(aout.calibrate4mA(1));
    EXPECT_TRUE(aout.calibrate20mA(1));
    // Trimming and calibrating read no answer, so the commands may still be on their way when the
    // calls return. The line keeps their order: once the second calibration has arrived, the trim
    // sent before it has too.
    ASSERT_TRUE(testsupport::waitFor([&] { return sim->module(0).calibrations.size() == 2; }));
    EXPECT_EQ(sim->module(0).trim[1], -3);
    EXPECT_EQ(sim->module(0).calibrations, (std::vector<std::string>{"4mA:1", "20mA:1"}));
}

// Shows how the last argument of setDOut governs the sends while a module refuses: 3 gives three
// sends in total, 0 gives one. The final call shows that the line still works after those
// failures.
TEST_F(AdamLine, ARefusedRelayIsTriedAgainAfterReopeningTheLine) {
    sim->addModule(1, "4060");
    sim->setRelayRefused(1, true);
    // The fixture's timing is const, so a copy takes the shorter reopening pause.
    CADAM4000::Timing timing = answering;
    timing.reopenPause = 20;
    CADAM4000 relays(1, &line, timing);
    ASSERT_EQ(relays.getDOutCount(), 4u);
    sim->clearLines();
    EXPECT_FALSE(relays.setDOut(2, 1, 3));
    // "#011201" is address 01, relay 2, switched on.
    EXPECT_EQ(countLines(*sim, "#011201"), 3);
    sim->clearLines();
    EXPECT_FALSE(relays.setDOut(2, 1, 0));
    EXPECT_EQ(countLines(*sim, "#011201"), 1);
    sim->setRelayRefused(1, false);
    EXPECT_TRUE(relays.setDOut(2, 1, 0));
}

TEST(AdamSlowLine, EachCommandIsAcknowledgedByItsOwnAnswer) {
    // At 600 baud an answer takes some 70 ms: the trim's and the calibration's are still
    // coming when the next command goes out.
    PtyPair pair;
    ASSERT_TRUE(pair.ok());
    // The slow pace comes from the simulator. The program side still opens at 9600, as a
    // pseudo-terminal passes bytes on whatever rate is set at either end.
    AdamSimulator sim(pair.deviceEnd(), 600);
    sim.addModule(0, "4024");
    RS232Connection line;
    ASSERT_TRUE(line.open(makeConnectionText(pair.programEnd(), 9600)));
    CADAM4000 aout(0, &line, testsupport::answeringModuleTiming());
    ASSERT_EQ(aout.getAOutCount(), 4u);
    // Repeating the sequence lets leftovers of one round meet the commands of the next. Trims add
    // up, so three steps of 1 leave 3, and the last round sets 4.0 + 2 = 6.0.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(aout.trimAOut(1, 1));
        EXPECT_TRUE(aout.calibrate20mA(1));
        // If setAOut took a late answer to the trim or the calibration for its own, it could
        // return before the module had the new current, and the check after the loop could still
        // find 5.0.
        EXPECT_TRUE(aout.setAOut(2, 4.0 + round));
    }
    EXPECT_EQ(sim.module(0).current[2], 6.0);
    EXPECT_EQ(sim.module(0).trim[1], 3);
}

TEST(AdamIdentification, AStaleLineBeforeTheAnswerIsSkipped) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok());
    // Both lines go out in one send, so the stale one is already ahead of the answer when the
    // driver reads. The answer is "!", the address 01 and the module name 4060; without the
    // skipping, the driver would not learn of the four relays.
    testsupport::ScriptedPeer peer(pair.deviceEnd(), [](const std::string& line, testsupport::ScriptedPeer& p) {
        if (line == "$01M") p.send("?stale\r!014060\r");
    });
    RS232Connection line;
    ASSERT_TRUE(line.open(makeConnectionText(pair.programEnd(), 9600)));
    CADAM4000 module(1, &line, testsupport::answeringModuleTiming());
    EXPECT_EQ(module.getDOutCount(), 4u);
}

// Two separate lines, one for the IO port and one for the MCU port, each with its own simulator.
// The tests add the modules themselves before connecting, and the manager's XML file lives in the
// temporary folder.
class IOManagerLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(io.ok() && mcu.ok());
        ioSim = std::make_unique<AdamSimulator>(io.deviceEnd());
        mcuSim = std::make_unique<AdamSimulator>(mcu.deviceEnd());
    }
    testsupport::TempDir dir;
    PtyPair io, mcu;
    std::unique_ptr<AdamSimulator> ioSim, mcuSim;
};

TEST_F(IOManagerLine, ModulesOfBothPortsAreNumberedTogetherAndResetOnConnect) {
    ioSim->addModule(0, "4024");
    ioSim->addModule(1, "4060");
    mcuSim->addModule(2, "4060");
    CIOManager manager((dir.path() / "io.xml").string());
    // The simulated modules answer from another thread, late on a loaded machine.
    manager.setModuleTiming(testsupport::briskModuleTiming());
    ASSERT_TRUE(testsupport::connectModules(manager, io.programEnd(), 4, 4));
    EXPECT_TRUE(manager.isDeviceFound());
    EXPECT_EQ(manager.getComPort(), io.programEnd());
    // Addresses 2 to 4 were probed as well.
    EXPECT_GE(countLines(*ioSim, "$04M"), 1);
    // The scan stops at address 4. This holds however many attempts connectModules needed, which
    // is also why the count above is a lower bound.
    EXPECT_EQ(countLines(*ioSim, "$05M"), 0);
    EXPECT_EQ(ioSim->module(0).current[3], 4.0);

    // Eight relays are expected: channels 0 to 3 from the IO port's 4060 and 4 to 7 from the one
    // on the MCU port.
    ASSERT_TRUE(testsupport::connectBothPorts(manager, io.programEnd(), mcu.programEnd(), 4, 8));
    EXPECT_FALSE(manager.getDOutChannel(3).onMcuPort);
    EXPECT_TRUE(manager.getDOutChannel(4).onMcuPort);
    // Channel 5 is the second relay of the MCU port's module: 5 - 4 = 1.
    EXPECT_TRUE(manager.setDOut(5, true, 0));
    EXPECT_TRUE(mcuSim->module(2).relay[1]);

    // Trimming only for the channel last driven to exactly 4 or 20 mA.
    ioSim->clearLines();
    // Refused because channel 1 has not been driven to a current through setAOut yet.
    EXPECT_FALSE(manager.trimAOut(1, 1));
    EXPECT_TRUE(manager.setAOut(1, 20.0));
    EXPECT_TRUE(manager.trimAOut(1, 1));
    EXPECT_TRUE(manager.storeAOutTrim(1));
    // Driving channel 2 makes it the last driven one, so channel 1 can no longer be trimmed
    // although it still stands at 20 mA.
    EXPECT_TRUE(manager.setAOut(2, 12.0));
    EXPECT_FALSE(manager.trimAOut(1, 1));
    EXPECT_FALSE(manager.storeAOutTrim(1));
    // The one accepted store reads no answer, hence the wait. It went out as a 20 mA calibration
    // because that was the current channel 1 had last been driven to.
    ASSERT_TRUE(testsupport::waitFor([&] { return ioSim->module(0).calibrations.size() == 1; }));
    EXPECT_EQ(ioSim->module(0).calibrations[0], "20mA:1");
}

TEST_F(IOManagerLine, PortsWithoutTakenModulesGiveNoChannels) {
    ioSim->addModule(0, "4060");
    mcuSim->addModule(0, "4060");
    CIOManager manager((dir.path() / "io.xml").string());
    manager.setModuleTiming(testsupport::briskModuleTiming());
    // Connecting succeeds as soon as the port opens; whether a usable module was found is a
    // separate question, answered by isDeviceFound. A 4060 at address 0 does not count as one.
    EXPECT_TRUE(manager.connect(io.programEnd(), false));
    EXPECT_FALSE(manager.isDeviceFound());
    EXPECT_EQ(manager.getAOutCount() + manager.getDOutCount(), 0u);
    EXPECT_EQ(manager.getSearchStatusText(), "Status: searching for device");
    EXPECT_FALSE(manager.connect((dir.path() / "no-such-port").string(), false));
    EXPECT_TRUE(manager.open("name:" + mcu.programEnd() + ";baudrate:19200;mcuonly:true"));
    EXPECT_EQ(manager.getDOutCount(), 0u);
    // This text says "port:" where the accepted one says "name:", and it has no mcuonly part; open
    // turns it down.
    EXPECT_FALSE(manager.open("port:" + mcu.programEnd() + ";baudrate:9600"));
}

TEST_F(IOManagerLine, WatchdogAndSampleRelaysFollowTheirConfiguration) {
    ioSim->addModule(1, "4060");
    ioSim->addModule(0, "4024");
    CIOManager manager((dir.path() / "io.xml").string());
    manager.setModuleTiming(testsupport::briskModuleTiming());
    manager.setUnitType("yxo");
    ASSERT_TRUE(testsupport::connectModules(manager, io.programEnd(), 4, 4));
    ASSERT_TRUE(manager.setDOutChannel(0, {0, "watchdog", "", false}));
    ASSERT_TRUE(manager.setDOutChannel(1, {0, "sample_channel0", "", false}));
    ASSERT_TRUE(manager.setDOutChannel(2, {0, "sample_channel1", "", false}));

    manager.updateWatchdog(true);   // a change of the flag switches at once
    // The relay is on while the flag is false and off while it is true.
    EXPECT_FALSE(ioSim->module(1).relay[0]);
    manager.updateWatchdog(false);
    EXPECT_TRUE(ioSim->module(1).relay[0]);
    ioSim->clearLines();
    // Repeating an unchanged flag sends nothing, so frequent calls do not load the line.
    for (int i = 0; i < 5; ++i) manager.updateWatchdog(false);
    EXPECT_TRUE(ioSim->lines().empty());

    EXPECT_TRUE(manager.selectSampleChannel(0));
    EXPECT_TRUE(ioSim->module(1).relay[1]);
    // Selecting another source releases the relay of the previous one as well as switching on its
    // own.
    EXPECT_TRUE(manager.selectSampleChannel(1));
    EXPECT_FALSE(ioSim->module(1).relay[1]);
    EXPECT_TRUE(ioSim->module(1).relay[2]);
    // No relay is configured for source 5. The call reports failure but still releases the relay
    // selected before, so no sample relay stays on.
    EXPECT_FALSE(manager.selectSampleChannel(5));
    EXPECT_FALSE(ioSim->module(1).relay[2]);

    // One sample source drives one relay.
    ASSERT_TRUE(manager.setDOutChannel(3, {0, "sample_channel0", "", false}));
    EXPECT_EQ(manager.getDOutChannel(1).src, "");
    EXPECT_EQ(manager.getDOutChannel(3).src, "sample_channel0");
}

namespace {
// The IO manager's clock in the lost-line test, moved on by the test only.
std::atomic<std::uint32_t> lostLineClockMs{1000};
// A plain function, since the manager is given its address; the time therefore has to live outside
// the test body.
std::uint32_t lostLineClock() { return lostLineClockMs.load(); }
}  // namespace

TEST(IOManagerLost, ALostLineShowsAtOnceAndIsTakenBackWhenItReturns) {
    testsupport::TempDir dir;
    // The manager knows the port by the name of a symbolic link, so a different pseudo-terminal
    // can later appear under the same name, as a replugged adapter would.
    const std::string port = (dir.path() / "ioline").string();
    auto first = std::make_unique<PtyPair>();
    ASSERT_TRUE(first->ok());
    std::filesystem::create_symlink(first->programEnd(), port);
    auto sim = std::make_unique<AdamSimulator>(first->deviceEnd());
    sim->addModule(0, "4024");
    CIOManager manager((dir.path() / "io.xml").string());
    // Waits on the line that is gone are what fails here: they stay short.
    manager.setModuleTiming(testsupport::briskModuleTiming(200));
    manager.setClock(&lostLineClock);
    ASSERT_TRUE(testsupport::connectModules(manager, port, 4, 0));
    ASSERT_EQ(manager.getConnectionState(), 2);

    // The simulator goes first because it works on the device end that stop() takes away.
    sim.reset();
    first->stop();
    // The loss is noticed with the clock standing still: 1000 ms is the time from which the next
    // attempt is counted.
    EXPECT_FALSE(manager.checkLines());
    EXPECT_EQ(manager.getConnectionState(), 0);
    EXPECT_FALSE(manager.setAOut(0, 8.0));

    PtyPair second;
    ASSERT_TRUE(second.ok());
    AdamSimulator back(second.deviceEnd());
    back.addModule(0, "4024");
    // create_symlink fails on an existing name, so the old link has to go first.
    std::filesystem::remove(port);
    std::filesystem::create_symlink(second.programEnd(), port);
    // Tried again once a second has passed since the loss, then every second.
    EXPECT_FALSE(manager.checkLines());
    // The clock now reads 1999 ms, one short of the full second after the loss at 1000.
    lostLineClockMs += 999;
    EXPECT_FALSE(manager.checkLines());
    ASSERT_TRUE(testsupport::waitFor([&] {
        // Each poll moves the clock a whole second, so each one is due for a new attempt. An
        // attempt that misses a late answer is followed by another.
        lostLineClockMs += 1000;
        return manager.checkLines();
    }));
    EXPECT_EQ(manager.getConnectionState(), 2);
    EXPECT_TRUE(testsupport::waitFor([&] { return manager.setAOut(0, 8.0); }));  // answered, however late
    EXPECT_EQ(back.module(0).current[0], 8.0);
}

TEST(IOManagerNetworkPort, Com99WithoutAnAddressIsNotAvailable) {
    testsupport::TempDir dir;
    CIOManager manager((dir.path() / "io.xml").string());
    EXPECT_FALSE(manager.connect("COM99", false));
    // The status text stays empty here, unlike for a port that opens without modules, which shows
    // that it is searching.
    EXPECT_EQ(manager.getSearchStatusText(), "");
}

namespace {

// A free local TCP port (the kernel's choice, released for the bridge to take).
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the structure leaves the port at 0, which asks the kernel to pick a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer and writes back the size used, so it needs
    // a variable.
    socklen_t length = sizeof a;
    // Stays -1 if binding or reading the address back fails; the caller asserts a positive port.
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Looks for a listening socket in the kernel's table, where the local port is four uppercase hex
// digits, followed by an empty remote address and state 0A for listening. Port 8080 is found as
// ":1F90 00000000:0000 0A". Probing with a real connection would use up the one that socat accepts
// here.
bool listening(int port) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    // Opened afresh on each call, so a polling caller sees the current table.
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    while (std::getline(tcp, line))
        if (line.find(std::string(wanted) + " 00000000:0000 0A") != std::string::npos) return true;
    return false;
}

// A network serial server: socat joins a pseudo-terminal (the modules' side) to a TCP port.
class NetworkSerialServer {
public:
    NetworkSerialServer(const std::string& deviceLink, int port) {
        // Raw mode without echo passes the bytes through unchanged; with echo, commands would come
        // back as if they were answers. The link gives the pseudo-terminal a name known
        // beforehand, and the listener binds to the same loopback address on which the port was
        // found.
        m_pid = testsupport::startSocat("pty,raw,echo=0,link=" + deviceLink,
                                        "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", -1, false);
    }
    ~NetworkSerialServer() {
        // The check matters: kill with -1 would signal every process this user may signal, and
        // with 0 the test's own process group.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Collects the ended child, so it does not remain as a zombie.
            waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would stop the same process a second time, when its id may already belong to another
    // one.
    NetworkSerialServer(const NetworkSerialServer&) = delete;
    NetworkSerialServer& operator=(const NetworkSerialServer&) = delete;

private:
    pid_t m_pid = -1;
};

}  // namespace

TEST(IOManagerNetworkPort, Com99ReachesTheModulesBehindANetworkSerialServer) {
    testsupport::TempDir dir;
    const int port = freePort();
    ASSERT_GT(port, 0);
    const std::string device = (dir.path() / "device").string();
    NetworkSerialServer server(device, port);
    // Both ends must be there: the link before the simulator opens it, the listener before the
    // manager connects.
    ASSERT_TRUE(testsupport::waitFor([&] { return std::filesystem::exists(device) && listening(port); }));
    AdamSimulator modules(device);
    ASSERT_TRUE(modules.ok());
    modules.addModule(0, "4024");

    // The second argument is the address behind COM99; the manager dials it when asked for that
    // port name.
    CIOManager manager((dir.path() / "io.xml").string(), "127.0.0.1:" + std::to_string(port));
    manager.setModuleTiming(testsupport::briskModuleTiming());
    ASSERT_TRUE(testsupport::connectModules(manager, "COM99", 4, 0));
    EXPECT_TRUE(manager.isDeviceFound());
    EXPECT_TRUE(manager.setAOut(2, 12.0));
    EXPECT_EQ(modules.module(0).current[2], 12.0);
}
