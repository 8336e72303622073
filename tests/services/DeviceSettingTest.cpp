/*
 * Exercises a store of device parameters kept in an XML file, with single values and named maps.
 * Changes collect in memory and reach the disk with save(), which edits the existing text in place
 * so that hand-made comments and unknown elements survive. The tests compare the file text as well
 * as the values, because a failed save must leave the file alone and keep the change in memory.
 * Locking is tested with a second process, and the shared instances at the end are deleted
 * explicitly.
 */
#include "services/ZynDeviceSetting.h"

#include <filesystem>

#include "ChildProcess.h"
#include "DBCommon/YXOLiteException.h"
#include "ServicesFixture.h"
#include "services/NLSHelper.h"
#include "support/CaptureStdout.h"

using testsupport::CaptureStdout;
using testsupport::ChildProcess;

class DeviceSettingTest : public ServicesTest {
protected:
    std::string file() const { return dataDir + "kv.xml"; }
    // The file as it stands on disk, with CR LF turned into LF.
    std::string text() const {
        std::string t;
        readTextFile(file(), t);
        return t;
    }
};

// Holds what an edit could easily damage: a comment, a blank line, two blanks inside a value and
// inside tags, a repeated key and an element the store does not know.
const char* const kFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<Parameters>\n"
    "\t<!-- edited by hand -->\n"
    "\t<SingleParameters>\n"
    "\t\t<Parameter  name=\"port\">/dev/ttyUSB0</Parameter>\n"
    "\n"
    "\t\t<Parameter  name=\"baud\">9600</Parameter>\n"
    "\t\t<Parameter  name=\"empty\"></Parameter>\n"
    "\t\t<Parameter  name=\"spaced\">a  b</Parameter>\n"
    "\t</SingleParameters>\n"
    "\t<ValueKeyMapParameters>\n"
    "\t\t<ValueKeyMapParameter  name=\"ExternalKVParameters\">\n"
    "\t\t\t<Parameter  name=\"k1\">v1</Parameter>\n"
    "\t\t\t<Parameter  name=\"k1\">ignored</Parameter>\n"
    "\t\t</ValueKeyMapParameter>\n"
    "\t</ValueKeyMapParameters>\n"
    "\t<Other keep=\"yes\"/>\n"
    "</Parameters>\n";

TEST_F(DeviceSettingTest, FirstWriteCreatesTheFile) {
    ZynDeviceSetting s(file(), nullptr);
    // No file exists yet. Constructing the store does not count as loading and creates nothing
    // that could be read.
    EXPECT_FALSE(s.isFileLoaded());
    s.setSingleParameter("a", Variant(1));
    ASSERT_TRUE(s.save());
    EXPECT_EQ(bytesOf(file()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Parameters>\r\n\t<SingleParameters>\r\n"
              "\t\t<Parameter  name=\"a\">1</Parameter>\r\n\t</SingleParameters>\r\n"
              "\t<ValueKeyMapParameters>\r\n\t</ValueKeyMapParameters>\r\n</Parameters>\r\n");
    EXPECT_FALSE(exists(file() + ".bak"));
    EXPECT_TRUE(s.isFileLoaded());
    // Set as a number, read back as text: after a successful save the value is the one found in
    // the file.
    EXPECT_EQ(s.getSingleParameter("a"), Variant("1"));
}

TEST_F(DeviceSettingTest, ReadsSinglesAndMaps) {
    put(file(), kFile);
    ZynDeviceSetting s(file(), nullptr);
    ASSERT_TRUE(s.isFileLoaded());
    EXPECT_EQ(s.getSingleParameter("port"), Variant("/dev/ttyUSB0"));
    EXPECT_EQ(s.getSingleParameter("baud"), Variant("9600"));
    // An element without text is present but has a null value, unlike "none" below, which is not
    // there at all.
    EXPECT_TRUE(s.getSingleParameter("empty").isNull());
    // Reading folds the two blanks into one. The file itself keeps both, as the expected text of
    // the next test shows.
    EXPECT_EQ(s.getSingleParameter("spaced"), Variant("a b"));
    EXPECT_FALSE(s.hasSingleParameter("none"));
    ParamSet map = s.getVarKeyDataMapParam("ExternalKVParameters");
    // The key "k1" stands twice in the file; the first value wins and the second is dropped.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.get("k1"), Variant("v1"));
    // Asking for an unknown map gives an empty set, not an error.
    EXPECT_EQ(s.getVarKeyDataMapParam("Nope").size(), 0u);
}

TEST_F(DeviceSettingTest, EditsInPlaceKeepingTheRestOfTheFile) {
    put(file(), kFile);
    ZynDeviceSetting s(file(), nullptr);
    s.setSingleParameter("baud", Variant(19200));
    // Markup characters are escaped on writing, giving "a&lt;b&amp;c" in the file, and turned back
    // on reading.
    s.setSingleParameter("new", Variant("a<b&c"));
    // The whole line goes, but the blank line that followed it stays, as the expected text shows.
    s.delSingleParameter("port");
    // Set and deleted before the save, so it leaves no trace in the file.
    s.setSingleParameter("tmp", Variant(1));
    s.delSingleParameter("tmp");
    ParamSet map;
    // Set in the order "z", "a" but written as "a", "z". The new set replaces the old map, so "k1"
    // disappears instead of being merged.
    map.set("z", Variant(2));
    map.set("a", Variant("x"));
    s.setVarKeyDataMapParam("ExternalKVParameters", map);
    // An empty map is still written as a section of its own, and so it exists after the save.
    s.setVarKeyDataMapParam("Second", ParamSet());
    ASSERT_TRUE(s.save());
    EXPECT_EQ(text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<Parameters>\n"
              "\t<!-- edited by hand -->\n"
              "\t<SingleParameters>\n"
              "\n"
              "\t\t<Parameter  name=\"baud\">19200</Parameter>\n"
              "\t\t<Parameter  name=\"empty\"></Parameter>\n"
              "\t\t<Parameter  name=\"spaced\">a  b</Parameter>\n"
              "\t\t<Parameter  name=\"new\">a&lt;b&amp;c</Parameter>\n"
              "\t</SingleParameters>\n"
              "\t<ValueKeyMapParameters>\n"
              "\t\t<ValueKeyMapParameter  name=\"ExternalKVParameters\">\n"
              "\t\t\t<Parameter  name=\"a\">x</Parameter>\n"
              "\t\t\t<Parameter  name=\"z\">2</Parameter>\n"
              "\t\t</ValueKeyMapParameter>\n"
              "\t\t<ValueKeyMapParameter  name=\"Second\">\n"
              "\t\t</ValueKeyMapParameter>\n"
              "\t</ValueKeyMapParameters>\n"
              "\t<Other keep=\"yes\"/>\n"
              "</Parameters>\n");
    // text() hides the kind of line end, so the raw bytes are searched here. A blank line with CR
    // LF reads "\r\n\r\n", so two LF in a row could come only from bare ones left over from the
    // input.
    EXPECT_EQ(bytesOf(file()).find("\n\n"), std::string::npos);  // every line end is CR LF
    EXPECT_EQ(s.getSingleParameter("new"), Variant("a<b&c"));
    EXPECT_FALSE(s.hasSingleParameter("port"));
    EXPECT_TRUE(s.hasVarKeyDataMapParam("Second"));
}

TEST_F(DeviceSettingTest, AMapWriteCreatesAMissingFileAndASectionIsAddedWhereLoadingLooks) {
    ZynDeviceSetting s(file(), nullptr);
    ParamSet map;
    map.set("k", Variant("v"));
    // With no file on disk, a map alone is enough to have one created.
    s.setVarKeyDataMapParam("M", map);
    ASSERT_TRUE(s.save());
    EXPECT_EQ(s.getVarKeyDataMapParam("M").get("k"), Variant("v"));

    // Both sections are missing here. The new one has to be put where loading will look for it,
    // which the value read after the save confirms.
    put(dataDir + "jx.xml", "<Parameters>\n</Parameters>\n");
    ZynDeviceSetting j(dataDir + "jx.xml", nullptr);
    j.setSingleParameter("a", Variant("1"));
    ASSERT_TRUE(j.save());
    EXPECT_EQ(j.getSingleParameter("a"), Variant("1"));

    // A file written by hand with singles only: the map's section is added, the rest stays.
    const std::string handWritten = "<Parameters>\n\t<SingleParameters>\n\t\t<Parameter  name=\"COM\">/dev/ttyS1</Parameter>\n"
                                    "\t</SingleParameters>\n\t<!-- mine -->\n</Parameters>\n";
    put(dataDir + "mnd.xml", handWritten);
    ZynDeviceSetting m(dataDir + "mnd.xml", nullptr);
    m.setVarKeyDataMapParam("ExternalMNDParameters", map);
    ASSERT_TRUE(m.save());
    // A second store reads the file from scratch, so the checks cover what is on disk and not what
    // the first one remembers.
    ZynDeviceSetting again(dataDir + "mnd.xml", nullptr);
    EXPECT_EQ(again.getVarKeyDataMapParam("ExternalMNDParameters").get("k"), Variant("v"));
    EXPECT_EQ(again.getSingleParameter("COM"), Variant("/dev/ttyS1"));
    std::string now;
    readTextFile(dataDir + "mnd.xml", now);
    EXPECT_NE(now.find("<!-- mine -->"), std::string::npos);
}

TEST_F(DeviceSettingTest, ABrokenFileIsReportedAndNeverOverwritten) {
    const std::string broken = "<Parameters><SingleParameters></Parameters>";
    put(file(), broken);
    ZynDeviceSetting s(file(), nullptr);
    // Loaded means here that the file could be read, not that its XML was valid; the explicit load
    // below reports the parse error.
    EXPECT_TRUE(s.isFileLoaded());
    EXPECT_FALSE(s.load(file()));
    s.setSingleParameter("a", Variant(1));
    // Editing in place needs a readable structure, so the save is refused. The value just set can
    // still be read from memory.
    EXPECT_FALSE(s.save());
    EXPECT_EQ(bytesOf(file()), broken);
    EXPECT_EQ(s.getSingleParameter("a"), Variant(1));
}

TEST_F(DeviceSettingTest, ALockedFileIsNotWrittenAndTheChangeStaysPending) {
    put(file(), kFile);
    ZynDeviceSetting s(file(), nullptr);
    {
        ChildProcess holder({QELPP_SERVICES_HELPER, "lock", file()});
        // Waits until the other process really holds the lock; without this the save could get in
        // first and succeed.
        ASSERT_EQ(holder.readLine(), "locked");
        s.setSingleParameter("baud", Variant(4800));
        EXPECT_FALSE(s.save());
        EXPECT_EQ(bytesOf(file()), kFile);
        EXPECT_EQ(s.getSingleParameter("baud"), Variant(4800));

        // A store that had to read under the lock never writes a placeholder over the file.
        ZynDeviceSetting other(file(), nullptr);
        EXPECT_FALSE(other.isFileLoaded());
        // The lock ends with the helper, so it has to be finished before the next save. That save
        // must take in the existing content first, or the port entry would be lost.
        ASSERT_EQ(holder.finish(), 0);
        other.setSingleParameter("x", Variant(1));
        ASSERT_TRUE(other.save());
        EXPECT_NE(text().find("ttyUSB0"), std::string::npos);
    }
    // The value 4800 was kept through the failed attempt and needs no second set call. By now the
    // other store has rewritten the file as well.
    ASSERT_TRUE(s.save());
    EXPECT_NE(text().find("<Parameter  name=\"baud\">4800</Parameter>"), std::string::npos);
}

TEST_F(DeviceSettingTest, AnAnsiFileIsConvertedToUtf8) {
    // In ISO-8859-1 the byte 0xFC is "ü", which UTF-8 writes as C3 BC.
    put(file(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<Parameters>\r\n\t<SingleParameters>\r\n"
                "\t\t<Parameter  name=\"site\">M\xfcggelsee</Parameter>\r\n\t</SingleParameters>\r\n</Parameters>\r\n");
    CWinNLSHelper nls;
    // The helper passed here is what sets this case apart from the tests with a null pointer.
    // There is no call to save(): the constructor itself rewrites the file, including the encoding
    // named in its first line.
    ZynDeviceSetting s(file(), &nls);
    EXPECT_EQ(s.getSingleParameter("site"), Variant("M\xc3\xbcggelsee"));
    EXPECT_NE(bytesOf(file()).find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(bytesOf(file()).find("M\xc3\xbcggelsee"), std::string::npos);
}

TEST_F(DeviceSettingTest, InconsistentOffsetsAreReported) {
    // The element closes itself, so there is no text between two tags that the new value could
    // replace.
    put(file(), "<Parameters><SingleParameters><Parameter name=\"a\"/></SingleParameters></Parameters>");
    ZynDeviceSetting s(file(), nullptr);
    s.setSingleParameter("a", Variant(2));
    try {
        s.save();
        FAIL() << "no error";
    } catch (const YXOLiteException& e) {
        // rfind with position 0 matches just at the start, so the rest of the message is left
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("Inkonsitenter XmlString: ", 0), 0u);
    }
}

TEST_F(DeviceSettingTest, ProcessWideObjects) {
    // Put in the program directory, yet the shared instance, which is given no path, finds it.
    put(programDir + "mnd.xml", kFile);
    ZynDeviceSetting* m = ZynDeviceSetting::getInstance();
    EXPECT_EQ(m, ZynDeviceSetting::getInstance());
    EXPECT_EQ(m->getSingleParameter("baud"), Variant("9600"));
    ZynDeviceSetting::deleteInstance();
    ZynDeviceSetting* vq = ZynDeviceSetting::getVQInstance(dataDir + "vq.xml");
    // The path counts when the object is created. A later call with another path returns the
    // existing object until it is deleted.
    EXPECT_EQ(vq, ZynDeviceSetting::getVQInstance(dataDir + "other.xml"));
    ZynDeviceSetting::deleteVQInstance();
}
