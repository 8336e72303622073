/*
 * Tests the log port, which answers one-letter requests on a serial line with header, units and
 * data lines, together with the records it builds and the text form of its serial settings. The
 * port and a scripted peer hold the two ends of a pseudo-terminal pair. Requests are served only
 * inside processRequests(), which the tests call themselves, so sending a letter has no effect
 * until the port is polled. A small view source supplies the column titles when a device is set.
 * The record and settings tests need no line at all.
 */
#include <gtest/gtest.h>

#include <limits>

#include "DBCommon/YXOLiteException.h"
#include "FakeDevice.h"
#include "PtyPair.h"
#include "comm/SerCheck.h"
#include "comm/SerialPort.h"
#include "comm/SerialSettingsHelper.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

// Records which view was asked for and returns two fixed columns. The throw on an empty unit type
// lets a test see that the error passes out through setDevice().
class Views : public CTextResultViewSourceInterface {
public:
    TextResultColumns getTextResultColumns(const std::string& unitType, const std::string& viewName) override {
        asked = unitType + "/" + viewName;
        if (unitType.empty()) throw YXOLiteException("CZynModel::getDataDesc", "Es konnten keine Einträge im DeviceDiscriptor ermittelt werden.", __FILE__, __LINE__);
        TextResultColumns c;
        c.titles = "Chl\tTemp";
        // The literal is split before the C because a hex escape takes in every hex digit that
        // follows, and C is one.
        c.units = "\xc2\xb5g/l\t\xc2\xb0" "C";
        return c;
    }
    std::string asked;
};

class LogPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetApplicationDirs();
        setUserDataDir(dir.dirWithSlash());
        ASSERT_TRUE(pair.ok());
        ASSERT_TRUE(port.open(pair.programEnd(), "ignored"));
    }
    void TearDown() override {
        ZynParameterPool::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        resetApplicationDirs();
    }
    // Sends the requests and serves them until `bytes` answer bytes arrived.
    std::string request(const std::string& bytes, std::size_t expected) {
        // received() holds everything since the start, so only the bytes after this mark belong to
        // the request. With an expected count of 0 the wait is over after one poll, possibly
        // before the letters have arrived; such a caller has to go on polling.
        std::size_t before = peer.received().size();
        peer.send(bytes);
        waitFor([&] {
            port.processRequests();
            return peer.received().size() >= before + expected;
        });
        return peer.received().substr(before);
    }

    // The order counts: the port takes the address of views and the peer the device end of pair,
    // so both must be built before them and outlive them.
    TempDir dir;
    PtyPair pair;
    Views views;
    CSerCheck port{&views};
    ScriptedPeer peer{pair.deviceEnd(), nullptr};
};

TEST_F(LogPortTest, AnswersBeforeAnyDevice) {
    // H U D 1 8 h u d answer CR LF; 0, 9 and X are ignored; the last D marks the end.
    port.setDataLine("end\r\n", 0);
    port.setDevice(nullptr);
    // Setting no device has reset the data line to a bare line end, so the text has to be set
    // again before the requests.
    EXPECT_EQ(port.getDataLine(), "\r\n");
    port.setDataLine("end\r\n", 0);
    // The 22 bytes are six bare line ends of 2 and two data lines of 5. The ignored letters stand
    // before the last d, so an answer to one of them would show up ahead of the final line.
    std::string answers = request("HUD18hu09Xd", 22);
    EXPECT_EQ(answers, "\r\n\r\n" "end\r\n" "\r\n\r\n\r\n\r\n" "end\r\n");
}

TEST_F(LogPortTest, StoredRecordsAndMeasurementControl) {
    port.setDataLine("rec\r\n", 3);
    EXPECT_EQ(request("1234D", 2 + 2 + 5 + 2 + 5), "\r\n\r\nrec\r\n\r\nrec\r\n");
    // Index 0 changes only the current line, which D returns, while digit 3 still gives the record
    // stored under index 3.
    port.setDataLine("new\r\n", 0);
    EXPECT_EQ(request("3D", 10), "rec\r\nnew\r\n");
    port.setDataLine("far\r\n", 1000);  // only the first eight are kept
    EXPECT_EQ(request("D", 5), "far\r\n");

    FakeDevice device;
    port.setUnitType("kv");
    port.setDevice(&device);
    port.setDataLine("far\r\n", 0);
    request("SsPp", 0);
    // No answer bytes tell when the four letters have been served, so the test polls until the
    // second stop, which belongs to the last letter.
    EXPECT_TRUE(waitFor([&] {
        port.processRequests();
        return device.stops == 2;
    }));
    EXPECT_EQ(device.startModes, (std::vector<int>{2, 2}));
    EXPECT_EQ(request("D", 5), "far\r\n");  // nothing was sent for S and P
    // The device is a local of the test and is gone before the port, so the port must let go of it
    // first.
    port.setDevice(nullptr);
}

TEST_F(LogPortTest, HeaderAndUnitsOfTheTextResultView) {
    FakeDevice device;
    device.textResults.view = "Online";
    port.setUnitType("kv");
    port.setDevice(&device);
    EXPECT_EQ(views.asked, "kv/Online");
    // 7B is the exclusive or, in hex, of the characters after the first tab up to the line end.
    // The 4 counts the columns: date, time and the two from the view.
    EXPECT_EQ(port.getHeaderLine(), "P7B\t02.00\t4\tDate\tTime\tChl\tTemp\r\n");
    EXPECT_EQ(request("H", port.getHeaderLine().size()), port.getHeaderLine());
    EXPECT_EQ(port.getUnitsLine().substr(3), "\t02.00\t4\tDate\tTime\t\xc2\xb5g/l\t\xc2\xb0" "C\r\n");
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    // The header is put together in setDevice(), so the device is set again to get the titles in
    // the new language.
    port.setDevice(&device);
    EXPECT_NE(port.getHeaderLine().find("\tDatum\tUhrzeit\t"), std::string::npos);
    port.setUnitType("");
    EXPECT_THROW(port.setDevice(&device), YXOLiteException);
    port.setDevice(nullptr);
}

TEST_F(LogPortTest, ReadsABoundedNumberOfRequestsPerTick) {
    port.setDataLine("x\r\n", 0);
    int probe = ::open(pair.programEnd().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    peer.send(std::string(600, 'D'));
    // All 600 requests must be waiting before the first poll, otherwise a short count could come
    // from a slow line. The second descriptor only counts the bytes and takes none away.
    ASSERT_TRUE(waitFor([&] { return serialport::queuedInput(probe) == 600; }));
    ::close(probe);
    // One call serves at most 256 requests, each answered with 3 bytes: 768 after the first, 1536
    // after the second, and the remaining 88 requests bring the total to 1800.
    for (std::size_t expected : {768u, 1536u, 1800u}) {
        port.processRequests();
        ASSERT_TRUE(waitFor([&] { return peer.received().size() >= expected; }));
        EXPECT_EQ(peer.received().size(), expected);
    }
}

TEST(LogPortRecordTest, RecordsAndTimeStamps) {
    std::string r = CSerCheck::buildRecord(0.0, "A", "\t");
    EXPECT_EQ(r.substr(3), "\t02.00\t1\tA");
    std::string stamped = CSerCheck::buildRecord(45000.5, "A", ";");
    // A time stamp adds date and time to the count, so one value gives 3. A time of 0.0 means no
    // stamp and a count of 1.
    EXPECT_EQ(stamped.substr(3, 9), ";02.00;3;");
    EXPECT_EQ(stamped.substr(1, 2), [&] {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", CSerCheck::computeChecksum(stamped.substr(4)));
        return std::string(hex);
    }());
    EXPECT_EQ(CSerCheck::buildRecord(0.0, "ab", "").substr(3), "02.00" "1" "ab");
    // Day 100 lies in 1900 and is raised to the start of 1970; day 60000 lies in 2064 and is
    // lowered to January 2038. tm_year counts from 1900, hence 70 and 138.
    std::tm early = CSerCheck::oleDateToTm(100.0);
    EXPECT_EQ(early.tm_year, 70);
    EXPECT_EQ(early.tm_mday, 1);
    EXPECT_EQ(early.tm_hour, 0);
    std::tm late = CSerCheck::oleDateToTm(60000.0);
    EXPECT_EQ(late.tm_year, 138);
    EXPECT_EQ(late.tm_mon, 0);
    std::tm noon = CSerCheck::oleDateToTm(45000.5);
    EXPECT_EQ(noon.tm_hour, 12);
    // Not-a-number is no date beyond the range: it counts as the earliest.
    std::tm none = CSerCheck::oleDateToTm(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(none.tm_year, 70);
    EXPECT_EQ(none.tm_mday, 1);
    CSerCheck closed;
    EXPECT_FALSE(closed.open(""));
    EXPECT_FALSE(closed.isOpen());
    closed.processRequests();
}

class SettingsTextTest : public ::testing::Test {
protected:
    TempDir dir;
    ZynParameterPool pool{dir.file("Qel++.ini")};
};

TEST_F(SettingsTextTest, WrittenAndReadBack) {
    DCB d;
    d.BaudRate = 19200;
    d.fBinary = 1;
    d.fDtrControl = 2;
    d.fRtsControl = 3;
    d.XonLim = 2048;
    d.ByteSize = 8;
    d.Parity = 2;
    d.StopBits = 1;
    d.XonChar = 17;
    d.XoffChar = 19;
    CSerialSettingsHelper helper("logportdcb", &pool);
    ASSERT_TRUE(helper.writeDcb(d));
    std::string text = pool.getParam("logportdcb").getAsString();
    EXPECT_EQ(text.substr(0, 40), "{\"BaudRate\":19200, \"fBinary\":1, \"fParity");
    EXPECT_NE(text.find("\"XonChar\":17, \"XoffChar\":19"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    DCB back;
    // These values differ from the ones written, so finding them unchanged proves that reading
    // leaves both fields alone.
    back.XonLim = 7;
    back.XonChar = 'q';
    ASSERT_TRUE(helper.readDcb(back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.fDtrControl, 2u);
    EXPECT_EQ(back.fRtsControl, 3u);
    EXPECT_EQ(back.Parity, 2);
    EXPECT_EQ(back.StopBits, 1);
    EXPECT_EQ(back.XonLim, 7);  // not read back
    EXPECT_EQ(back.XonChar, 'q');
}

TEST_F(SettingsTextTest, LenientReading) {
    CSerialSettingsHelper helper("logportdcb", &pool);
    DCB d;
    d.BaudRate = 4800;
    EXPECT_FALSE(helper.readDcb(d));  // key absent
    EXPECT_EQ(d.BaudRate, 4800u);
    pool.setParam("logportdcb", Variant("{\"BaudRate\" \t:19200}"));
    EXPECT_TRUE(helper.readDcb(d));
    EXPECT_EQ(d.BaudRate, 19200u);
    // Numbers too large for a field keep their low bits: 3 in one bit gives 1, 5 in two bits gives
    // 1, and 300 in a byte gives 300 - 256 = 44. The oversized StopBits ends as 0 instead.
    pool.setParam("logportdcb", Variant("{\"fBinary\":3, \"fDtrControl\":5, \"ByteSize\":300, \"Parity\":true, \"StopBits\":99999999999}"));
    DCB e;
    e.Parity = 1;
    EXPECT_TRUE(helper.readDcb(e));
    EXPECT_EQ(e.fBinary, 1u);
    EXPECT_EQ(e.fDtrControl, 1u);
    EXPECT_EQ(e.ByteSize, 44);
    EXPECT_EQ(e.Parity, 1);  // not a number: passed over
    EXPECT_EQ(e.StopBits, 0);
    pool.setParam("logportdcb", Variant("{\"nothing\":1}"));
    EXPECT_FALSE(helper.readDcb(e));
    CSerialSettingsHelper none("logportdcb", nullptr);
    EXPECT_FALSE(none.writeDcb(e));
    EXPECT_FALSE(none.readDcb(e));
}

}  // namespace
