// "io.xml": reading rules (a channel left out is logged with its reason), the byte-exact store
// of one unit type's element, escaping, the atomic replacement and the refusal to rebuild a file
// that does not parse.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>

#include "DBCommon/TextHelpers.h"
#include "calc/FrameTestSupport.h"
#include "devices/kit/io/IOManager.h"
#include "support/TempDir.h"

namespace {

// Binary mode keeps the line ends as given, which the byte-exact comparisons need. The stream
// closes on return, so the text is complete before a manager reads it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The "yxo" element has one channel for each reason to refuse: equal bounds (1), falling bounds
// (4), no source (2), no number (abc) and a bound that is not finite (the first 3x). The second 3x
// has the same number and is valid, so it shows that a refused channel does not block a later one.
// The comment and the "jx" element are there to be kept by a store.
const char* const kTwoUnits =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
    "<IOConfigs>\r\n"
    "  <IOConfig unittype=\"yxo\">\r\n"
    "    <AOut>\r\n"
    "      <Channel id=\"0\" src=\"conc0_f\" lowerbound=\"0\" upperbound=\"100\" />\r\n"
    "      <Channel id=\"1\" src=\"conctotal\" lowerbound=\"5\" upperbound=\"5\" />\r\n"
    "      <Channel id=\"4\" src=\"conc1_f\" lowerbound=\"100\" upperbound=\"20\" />\r\n"
    "      <Channel id=\"2\" src=\"\" lowerbound=\"0\" upperbound=\"1\" />\r\n"
    "      <Channel id=\"abc\" src=\"trans0\" lowerbound=\"0\" upperbound=\"1\" />\r\n"
    "      <Channel id=\"3x\" src=\"trans1\" datafilter=\"channel1\" lowerbound=\"0.5\" upperbound=\"nan\" />\r\n"
    "      <Channel id=\"3x\" src=\"trans2\" lowerbound=\"-2.5\" upperbound=\"1e3\" />\r\n"
    "    </AOut>\r\n"
    "    <DOut>\r\n"
    "      <Channel id=\"1\" src=\"alarmtotal\" />\r\n"
    "      <Channel id=\"2\" src=\"\" />\r\n"
    "    </DOut>\r\n"
    "  </IOConfig>\r\n"
    "  <!-- kept -->\r\n"
    "  <IOConfig unittype=\"jx\">\r\n"
    "    <AOut>\r\n"
    "      <Channel id=\"0\" src=\"activity\" lowerbound=\"0\" upperbound=\"10\" />\r\n"
    "    </AOut>\r\n"
    "    <DOut>\r\n"
    "    </DOut>\r\n"
    "  </IOConfig>\r\n"
    "</IOConfigs>\r\n";

}  // namespace

// Each test gets its own temporary directory. path() only names the file, so a test that does not
// write it starts without one.
class IOConfigFile : public ::testing::Test {
protected:
    std::string path() const { return dir.file("io.xml"); }
    testsupport::TempDir dir;
};

TEST_F(IOConfigFile, OnlyValidChannelsOfTheUnitTypeAreTakenAndEveryOtherIsLoggedWithItsReason) {
    writeFile(path(), kTwoUnits);
    CIOManager manager(path());
    {
        // The capture ends with this block, so it holds the messages of the first read alone.
        calctest::LogCapture log;
        // Channels left out do not make the read fail; the unit type's element was found.
        EXPECT_TRUE(manager.setUnitType("yxo"));
        const std::string text = log.text();
        const std::string head = "config file '" + path() + "', unit type 'yxo': ";
        for (const std::string line : {
                 "analogue channel id=\"1\" src=\"conctotal\" not taken: its value at 4 mA (5) is not below its "
                 "value at 20 mA (5)",
                 "analogue channel id=\"4\" src=\"conc1_f\" not taken: its value at 4 mA (100) is not below its "
                 "value at 20 mA (20)",
                 "analogue channel id=\"2\" src=\"\" not taken: it has no source",
                 "analogue channel id=\"abc\" src=\"trans0\" not taken: it has no channel number",
                 "analogue channel id=\"3x\" src=\"trans1\" not taken: its value at 20 mA (nan) is not a finite number",
                 "relay channel id=\"2\" src=\"\" not taken: it has no source",
             }) {
            EXPECT_NE(text.find(head + line), std::string::npos) << line << "\n" << text;
        }
        // The other unit type's channels are not this one's to report.
        EXPECT_EQ(text.find("activity"), std::string::npos);
    }
    EXPECT_EQ(manager.getAOutChannel(0).src, "conc0_f");
    EXPECT_EQ(manager.getAOutChannel(0).upperbound, 100.0);
    EXPECT_EQ(manager.getAOutChannel(1).id, kNoIOChannel);  // equal bounds
    EXPECT_EQ(manager.getAOutChannel(4).id, kNoIOChannel);  // falling bounds
    EXPECT_EQ(manager.getAOutChannel(2).id, kNoIOChannel);  // empty source
    AOutChannelConfig three = manager.getAOutChannel(3);    // "3x" reads as 3; the NaN bound is refused
    EXPECT_EQ(three.src, "trans2");
    EXPECT_EQ(three.lowerbound, -2.5);
    EXPECT_EQ(three.upperbound, 1000.0);
    EXPECT_EQ(manager.getDOutChannel(1).src, "alarmtotal");
    EXPECT_EQ(manager.getDOutChannel(2).id, kNoIOChannel);
    // A second read keeps every channel once.
    EXPECT_TRUE(manager.setUnitType("yxo"));
    EXPECT_EQ(manager.getAOutChannel(3).src, "trans2");
    EXPECT_TRUE(manager.setUnitType("jx"));
    EXPECT_EQ(manager.getAOutChannel(0).src, "activity");
    // Relay 1 belonged to "yxo"; changing the unit type drops the channels of the previous one.
    EXPECT_EQ(manager.getDOutChannel(1).id, kNoIOChannel);
    // No element exists for this unit type, which is reported as false.
    EXPECT_FALSE(manager.setUnitType("wz"));
}

TEST_F(IOConfigFile, AStoreReplacesOnlyItsOwnElement) {
    writeFile(path(), kTwoUnits);
    CIOManager manager(path());
    // The unit type set here decides which element the store rewrites.
    manager.setUnitType("jx");
    AOutChannelConfig c;
    c.id = 7;  // the id argument wins
    c.src = "temperature";
    c.lowerbound = 4.0;
    c.upperbound = 0.5e2;
    ASSERT_TRUE(manager.setAOutChannel(1, c));
    EXPECT_EQ(manager.getAOutChannel(1).src, "temperature");
    // The expected text is the old file with just the "jx" element exchanged. The "yxo" element
    // must survive byte for byte, even with the channels the reader would refuse, and so must the
    // comment.
    std::string expected = kTwoUnits;
    const std::string oldJx =
        "<IOConfig unittype=\"jx\">\r\n"
        "    <AOut>\r\n"
        "      <Channel id=\"0\" src=\"activity\" lowerbound=\"0\" upperbound=\"10\" />\r\n"
        "    </AOut>\r\n"
        "    <DOut>\r\n"
        "    </DOut>\r\n"
        "  </IOConfig>";
    // Numbers are written in their short form: 4.0 becomes "4" and 0.5e2 becomes "50". The new
    // channel follows the existing one.
    const std::string newJx =
        "<IOConfig unittype=\"jx\">\r\n"
        "    <AOut>\r\n"
        "      <Channel id=\"0\" src=\"activity\" lowerbound=\"0\" upperbound=\"10\" />\r\n"
        "      <Channel id=\"1\" src=\"temperature\" lowerbound=\"4\" upperbound=\"50\" />\r\n"
        "    </AOut>\r\n"
        "    <DOut>\r\n"
        "    </DOut>\r\n"
        "  </IOConfig>";
    expected.replace(expected.find(oldJx), oldJx.size(), newJx);
    EXPECT_EQ(readFile(path()), expected);
    // No backup copy may be left behind after a successful store.
    EXPECT_FALSE(std::filesystem::exists(path() + ".bak"));
    // The value that stands for "no channel" is refused as an id, even with otherwise valid
    // settings.
    EXPECT_FALSE(manager.setAOutChannel(kNoIOChannel, c));
}

TEST_F(IOConfigFile, AMissingElementGoesFirstAndValuesAreEscaped) {
    // There is no file yet, so the result of setUnitType is not checked; the store below has to
    // create the file.
    CIOManager manager(path());
    manager.setUnitType("yxo");
    // The id 0 in the settings gives way to the argument 2. The last member, onMcuPort, is set to
    // true but does not appear in the expected text, so it reads back as false at the end.
    ASSERT_TRUE(manager.setDOutChannel(2, {0, "alarm\"<&>'", "channel0", true}));
    EXPECT_EQ(readFile(path()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
              "<IOConfigs>\r\n"
              "  <IOConfig unittype=\"yxo\">\r\n"
              "    <AOut>\r\n"
              "    </AOut>\r\n"
              "    <DOut>\r\n"
              "      <Channel id=\"2\" src=\"alarm&quot;&lt;&amp;&gt;&apos;\" datafilter=\"channel0\" />\r\n"
              "    </DOut>\r\n"
              "  </IOConfig>\r\n"
              "</IOConfigs>\r\n");
    CIOManager other(path());
    other.setUnitType("wz");
    ASSERT_TRUE(other.setAOutChannel(0, {0, "conc0_f", "", 0.0, 0.5}));
    const std::string text = readFile(path());
    // A unit type without an element gets a new one in front of those already present.
    EXPECT_LT(text.find("unittype=\"wz\""), text.find("unittype=\"yxo\""));
    CIOManager reader(path());
    reader.setUnitType("yxo");
    // Reading has to undo the escaping and give back the five special characters.
    EXPECT_EQ(reader.getDOutChannel(2).src, "alarm\"<&>'");
    EXPECT_FALSE(reader.getDOutChannel(2).onMcuPort);
}

TEST_F(IOConfigFile, AFileThatDoesNotParseIsNeverRebuilt) {
    // The first 200 characters end inside the source attribute of the second channel. The first
    // channel is complete, so a lenient reader could have taken it and a store would then have
    // lost the rest.
    const std::string broken = std::string(kTwoUnits).substr(0, 200);
    writeFile(path(), broken);
    CIOManager manager(path());
    EXPECT_FALSE(manager.setUnitType("yxo"));
    // A store must fail too, as it cannot tell what else the file held.
    EXPECT_FALSE(manager.setAOutChannel(0, {0, "conc0_f", "", 0.0, 1.0}));
    EXPECT_EQ(readFile(path()), broken);
}

// A ">" inside a quoted attribute value is no end of a start tag: the store keeps every other
// element and the file reads back whole.
TEST_F(IOConfigFile, AQuotedGreaterThanSignDoesNotBreakTheFile) {
    // The element to be kept has the sign in its own start tag and in a channel's filter, so both
    // places are covered when it is compared as text and when it is read.
    const std::string jx =
        "<IOConfig unittype=\"jx\" note=\"a>b\">\r\n"
        "    <AOut>\r\n"
        "      <Channel id=\"0\" src=\"activity\" datafilter=\"x>y\" lowerbound=\"0\" upperbound=\"10\" />\r\n"
        "    </AOut>\r\n"
        "  </IOConfig>";
    // In the first file the root's attribute holds "><" and "yxo" has no element, so one is added.
    // In the second, "yxo" is an empty element whose attribute contains a closing tag, and the
    // store must replace it whole without stopping at that text.
    const std::string files[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<IOConfigs note=\"a><b\">\r\n  " + jx + "\r\n</IOConfigs>\r\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<IOConfigs>\r\n  <IOConfig unittype=\"yxo\" note=\"1></IOConfig>\"/>\r\n  " +
            jx + "\r\n</IOConfigs>\r\n",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        writeFile(path(), file);
        CIOManager manager(path());
        // Not checked, because the first file has no "yxo" element to find.
        manager.setUnitType("yxo");
        ASSERT_TRUE(manager.setAOutChannel(2, {2, "conc0_f", "channel0", 0.0, 50.0}));
        const std::string text = readFile(path());
        // The other element has to remain as the same text, not just with the same meaning.
        EXPECT_NE(text.find(jx), std::string::npos) << text;
        // New managers read the file from disk, so nothing the storing manager still holds can
        // hide a broken file.
        CIOManager yxo(path());
        EXPECT_TRUE(yxo.setUnitType("yxo"));
        EXPECT_EQ(yxo.getAOutChannel(2).datafilter, "channel0");
        CIOManager other(path());
        EXPECT_TRUE(other.setUnitType("jx"));
        EXPECT_EQ(other.getAOutChannel(0).datafilter, "x>y");
    }
}

// A store whose new text would not keep the other elements (here: the root renamed under a
// document type that names the old one) fails and leaves the file as it was.
TEST_F(IOConfigFile, AStoreThatCannotKeepTheOthersFailsAndLeavesTheFile) {
    // The file is well-formed and its root matches its document type, so the refusal comes from
    // what the store would have to change, not from a parse error.
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!DOCTYPE Outputs PUBLIC \"-//IO//EN\" \"io.dtd\">\r\n"
                             "<Outputs>\r\n  <IOConfig unittype=\"jx\">\r\n  </IOConfig>\r\n</Outputs>\r\n";
    writeFile(path(), file);
    CIOManager manager(path());
    manager.setUnitType("yxo");
    EXPECT_FALSE(manager.setAOutChannel(0, {0, "conc0_f", "", 0.0, 1.0}));
    EXPECT_EQ(readFile(path()), file);
    // A failed store must not leave its backup copy either.
    EXPECT_FALSE(std::filesystem::exists(path() + ".bak"));
}

// A bound is taken only as a finite number written in full; the forms the program writes read as
// before. Any other text leaves its channel out, logged with the text and why.
TEST_F(IOConfigFile, ABoundIsTakenOnlyAsAFiniteNumberInFull) {
    struct Case {
        const char* text;
        // Empty when the text must be refused.
        std::optional<double> taken;
    };
    // The edges of the range are included: 5e-324, the smallest positive double, is taken, while
    // 1e-999 and 1e999 lie outside what a double can hold and are refused. A leading plus, blanks,
    // a decimal comma and hexadecimal are refused too, although some common number readers accept
    // several of them.
    const Case cases[] = {
        {"4", 4.0},
        {"0.5", 0.5},
        {"-2.5", -2.5},
        {"-0", -0.0},
        {"1e3", 1000.0},
        {"1e+06", 1e6},
        {"1.23457e-05", 1.23457e-05},
        {"1e-07", 1e-7},
        {"1.0000001", 1.0000001},
        {"5e-324", std::numeric_limits<double>::denorm_min()},
        {"abc", std::nullopt},
        {"+4", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"20,5", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"1e-999", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // The text as the value at 4 mA of channel 0 and at 20 mA of channel 1.
        writeFile(path(), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<IOConfigs>\r\n"
                                      "  <IOConfig unittype=\"yxo\">\r\n    <AOut>\r\n"
                                      "      <Channel id=\"0\" src=\"conc0_f\" lowerbound=\"") +
                              c.text +
                              "\" upperbound=\"1e300\" />\r\n"
                              "      <Channel id=\"1\" src=\"conc1_f\" lowerbound=\"-1e300\" upperbound=\"" +
                              c.text + "\" />\r\n    </AOut>\r\n    <DOut>\r\n    </DOut>\r\n  </IOConfig>\r\n</IOConfigs>\r\n");
        CIOManager manager(path());
        // The capture has to start before setUnitType, which reads the file and logs the refusals.
        calctest::LogCapture log;
        manager.setUnitType("yxo");
        const AOutChannelConfig lower = manager.getAOutChannel(0);
        const AOutChannelConfig upper = manager.getAOutChannel(1);
        const std::string text = log.text();
        const std::string head = "config file '" + path() + "', unit type 'yxo': analogue channel id=\"";
        if (c.taken) {
            EXPECT_EQ(lower.id, 0u);
            EXPECT_EQ(upper.id, 1u);
            EXPECT_EQ(lower.lowerbound, *c.taken);
            // -0.0 and 0.0 compare equal, so the sign needs its own check for the "-0" case.
            EXPECT_EQ(std::signbit(lower.lowerbound), std::signbit(*c.taken));
            EXPECT_EQ(upper.upperbound, *c.taken);
            EXPECT_EQ(text.find("not taken"), std::string::npos) << text;
        } else {
            EXPECT_EQ(lower.id, kNoIOChannel);
            EXPECT_EQ(upper.id, kNoIOChannel);
            // The message repeats the text exactly as it stands in the file, blanks included; an
            // empty bound shows as "()".
            for (const std::string& line : {
                     head + "0\" src=\"conc0_f\" not taken: its value at 4 mA (" + c.text + ") is not a finite number",
                     head + "1\" src=\"conc1_f\" not taken: its value at 20 mA (" + c.text + ") is not a finite number",
                 }) {
                EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
            }
        }
    }
}
