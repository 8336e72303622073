// Whole KMZ exports: the document text, the order of the entries, the pictures, the text of
// outside data escaped, the failures that must leave an old file alone, and the library as
// the program loads it, read back with minizip and checked with independent tools.

#include <gd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "KartexTestSupport.h"
#include "kartex/Data.h"
#include "kartex/Images.h"
#include "kartex/KmzExport.h"
#include "platform/SharedLibrary.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace kartextest {
namespace {

namespace fs = std::filesystem;
// An empty cell in a table row.
constexpr auto None = std::nullopt;

// The columns of a Wendrik export as the program hands them over.
std::vector<Column> wdColumns() {
    // The rows in the tests follow this order: date, depth, turbidity, value, total, longitude,
    // latitude. The units are spelled as UTF-8 bytes, C2 B5 for micro and C2 B0 for the degree
    // sign.
    return {{"DateTime", "Date", ""},         {"depth", "Depth", "m"},      {"turb", "Turbidity", "FTU"},
            {"conc0", "Chl", "\xC2\xB5g/l"}, {"conctotal", "Total", "\xC2\xB5g/l"}, {"longitude", "Longitude", "\xC2\xB0"},
            {"latitude", "Latitude", "\xC2\xB0"}};
}

// A file that does not open gives an empty string, just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the contents are on hand for a
// tool started on the next line.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};
constexpr Pixel White{255, 255, 255}, Red{255, 0, 0}, Cyan{0, 255, 255};

// The GIF's palette may shift a colour slightly once antialiased text needs many of them.
bool near(const Pixel& a, const Pixel& b) {
    // The limit counts for each channel and is inclusive: a red of 247 still passes for 255, a red
    // of 246 does not.
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

// A GIF entry decoded for its pixels.
class Picture {
public:
    // gd takes a pointer that is not const, hence the cast. The decoded image belongs to this
    // object. Data that is no GIF leaves it null, so valid() has to be asked before the size or a
    // pixel.
    explicit Picture(const std::string& gif)
        : m_image(gdImageCreateFromGifPtr(static_cast<int>(gif.size()), const_cast<char*>(gif.data()))) {}
    ~Picture() {
        if (m_image) gdImageDestroy(m_image);
    }
    bool valid() const { return m_image != nullptr; }
    int width() const { return gdImageSX(m_image); }
    int height() const { return gdImageSY(m_image); }
    Pixel at(int x, int y) const {
        // A GIF pixel is an index into the palette, so the colour takes a second lookup.
        const int c = gdImageGetPixel(m_image, x, y);
        return {gdImageRed(m_image, c), gdImageGreen(m_image, c), gdImageBlue(m_image, c)};
    }

private:
    gdImagePtr m_image;
};

// GoogleTest builds a new fixture for each test, so each has its own folder and the file names may
// repeat between tests.
class KmzExportTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return (fs::path(tmp.path()) / name).string(); }
    // Exports and reads the archive back.
    std::vector<Entry> exportEntries(const CExportContainerInterface& c, int expected = kartex::Ok) {
        // An unexpected result does not stop the test here, and an archive that cannot be opened
        // reads as an empty list. The callers therefore assert on the entries before they use
        // back() or an index.
        std::string error;
        EXPECT_EQ(kartex::exportKmz(&c, error), expected) << error;
        return readZip(c.getFilePath());
    }

    testsupport::TempDir tmp;
};

// The first row has no longitude and so gives neither an icon nor a placemark. The second keeps
// its row index as the icon's name, which is why the archive starts with 1.gif.
TEST_F(KmzExportTest, WendrikDocumentHasStyleAndPlacemarkPerPositionedPoint) {
    TableContainer c(file("lake.kmz"), "wd", wdColumns(),
                     {{45000.0, 1.0, 0.5, 3.5, 12.3456789, None, 54.3},
                      {45001.0, 1.0, 0.5, 3.5, 12.3456789, 10.123456789012345, 54.3}});
    const auto entries = exportEntries(c);
    ASSERT_EQ(names(entries), (std::vector<std::string>{"1.gif", "scal.gif", "Qel.kml"}));
    for (const auto& e : entries) EXPECT_EQ(e.method, 8) << e.name;  // deflate
    const std::string mu = "\xC2\xB5";
    // The text is compared as a whole, blanks at line ends included. It also fixes the precision:
    // the total 12.3456789 appears as 12.3457, while the longitude 10.123456789012345 keeps nine
    // decimals as 10.123456789. The blank before 3.5 belongs to the value line, as the total line
    // has none.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"> \n"
        "  <Document> \n"
        "    <name>lake.kmz</name>\n"
        "    <Folder id=\"Measurements\">\n"
        "      <name>Measurements</name>\n"
        "      <Style id =\"QELStyle1\">\n"
        "        <IconStyle>\n"
        "          <scale>0.6</scale>\n"
        "          <Icon>\n"
        "            <href>1.gif</href>\n"
        "          </Icon>\n"
        "        </IconStyle>\n"
        "        <BalloonStyle>\n"
        "          <bgColor>ffffffbb</bgColor>\n"
        "          <text>\n"
        "            <![CDATA[\n"
        "              <table border=\"0\" padding=\"2\" width=\"230\">\n"
        "                <tr><th colspan=\"2\"><b>Measurement:</b></th></tr>\n"
        "                <tr><td>Device:</td><td>Wendrik WD-1</td></tr>\n"
        "                <tr><td>Date:</td><td>day 45001</td></tr>\n"
        "                <tr><td>Chl:</td><td> 3.5 " + mu + "g/l</td></tr>\n"
        "                <tr><td>Total:</td><td>12.3457 " + mu + "g/l</td></tr>\n"
        "                <tr><td>Turbidity:</td><td>0.5 FTU</td></tr>\n"
        "              </table>\n"
        "            ]]>\n"
        "          </text>\n"
        "        </BalloonStyle>\n"
        "      </Style>\n"
        "      <Placemark>\n"
        "        <name>12.3457 " + mu + "g/l</name>\n"
        "        <styleUrl>#QELStyle1</styleUrl>\n"
        "        <Point>\n"
        "          <coordinates>10.123456789,54.3,0</coordinates>\n"
        "        </Point>\n"
        "      </Placemark>\n"
        "    </Folder>\n"
        "    <ScreenOverlay>\n"
        "      <name>Scaling</name>\n"
        "      <Icon>\n"
        "        <href>scal.gif</href>\n"
        "      </Icon>\n"
        "      <overlayXY x=\"1\" y=\"1\" xunits=\"fraction\" yunits=\"fraction\"/>\n"
        "      <screenXY x=\"1\" y=\"1\" xunits=\"fraction\" yunits=\"fraction\"/>\n"
        "      <size x=\"0\" y=\"0\" xunits=\"pixels\" yunits=\"pixels\"/>\n"
        "    </ScreenOverlay>\n"
        "  </Document>\n"
        "</kml>\n";
    EXPECT_EQ(entries.back().bytes, expected);
    // Every entry carries the local time of the export.
    const std::time_t now = std::time(nullptr);
    // minizip gives the full year and std::tm counts from 1900, so the two meet only after adding
    // 1900.
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(entries.back().date.tm_year, static_cast<unsigned>(local.tm_year + 1900));
}

TEST_F(KmzExportTest, GowrinAndKavrelscopeBalloonsAndEntryOrder) {
    // The middle row has no latitude, so the icons jump from 0.gif to 2.gif: numbers follow the
    // rows and are not closed up.
    TableContainer gw(file("gw.kmz"), "gw",
                      {{"DateTime", "Datum", ""}, {"reflect", "Reflexion", "%"}, {"conc0", "A", "u"},
                       {"conc1", "B", "u"}, {"conc2", "C", "u"}, {"conctotal", "Sum", "u"},
                       {"longitude", "", ""}, {"latitude", "", ""}},
                      {{1.0, 2.0, 1.0, 2.0, 3.0, 6.0, -3.5, 54.3},
                       {1.0, 2.0, 1.0, 2.0, 3.0, 6.0, -3.5, None},
                       {1.0, 2.0, 4.0, 2.0, 3.0, 9.0, -3.6, 54.3}});
    auto entries = exportEntries(gw);
    ASSERT_EQ(names(entries), (std::vector<std::string>{"0.gif", "2.gif", "scal.gif", "Qel.kml"}));
    const std::string& kml = entries.back().bytes;
    // This unit's document carries German captions where the wd document has Measurements and
    // Scaling.
    EXPECT_NE(kml.find("<Folder id=\"Messpunkte\">"), std::string::npos);
    EXPECT_NE(kml.find("<name>Skalierung</name>"), std::string::npos);
    EXPECT_NE(kml.find("<tr><td>A:</td><td>1 u</td></tr>"), std::string::npos);  // no blank before the value
    EXPECT_EQ(kml.find("<tr><td>Sum:"), std::string::npos);                        // no total line
    EXPECT_NE(kml.find("<coordinates>-3.5,54.3,0</coordinates>"), std::string::npos);

    // Kavrelscope: thinned, so the two nearby points are one.
    TableContainer kv(file("kv.kmz"), "kv",
                      {{"conc0", "Greens", "u"}, {"conc3", "Blues", "u"}, {"conctotal", "Total", "u"},
                       {"longitude", "", ""}, {"latitude", "", ""}},
                      {{1.0, 2.0, 3.0, 10.0, 50.0}, {1.0, 2.0, 4.0, 10.0, 50.00001}, {1.0, 2.0, 3.0, 10.1, 50.0}});
    // The first two points lie 0.00001 degrees of latitude apart, about one metre, the third 0.1
    // degrees of longitude away, about seven kilometres. Three rows thus give two icons, numbered
    // 0 and 1, so here the numbers count the points left after thinning and not the rows.
    entries = exportEntries(kv);
    ASSERT_EQ(names(entries), (std::vector<std::string>{"0.gif", "1.gif", "scal.gif", "Qel.kml"}));
    EXPECT_NE(entries.back().bytes.find("<tr><td>Greens:</td><td> 1 u</td></tr>"), std::string::npos);
    EXPECT_NE(entries.back().bytes.find("<name>4 u</name>"), std::string::npos);  // the better of the group
}

TEST_F(KmzExportTest, OutsideTextIsEscapedAndUtf8) {
    // Titles and names with markup, a CDATA end and a Windows-1252 byte (0xB5, micro).
    TableContainer c(file("a&b.kmz"), "wd",
                     {{"DateTime", "Date <1>", ""}, {"turb", "T]]>x", "F&U"}, {"conc0", "Chl\x01", "\xB5g/l"},
                      {"conctotal", "\"Total\"", "\xB5g/l"}, {"longitude", "", ""}, {"latitude", "", ""}},
                     {{1.0, 0.5, 1.0, 2.0, 10.0, 50.0}});
    // The unit name goes into the balloon together with the device text, so it is outside text
    // like the titles.
    c.unitName = "<WD> & 'one'";
    const auto entries = exportEntries(c);
    ASSERT_FALSE(entries.empty());
    const std::string kmlPath = file("Qel.kml");
    writeFile(kmlPath, entries.back().bytes);
    // The parser refuses raw markup, control characters and broken UTF-8 anywhere in the document,
    // so this covers the places that the searches below do not name.
    const auto lint = testsupport::runProcess({"xmllint", "--noout", "--encode", "UTF-8", kmlPath});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    const std::string& kml = entries.back().bytes;
    EXPECT_NE(kml.find("<name>a&amp;b.kmz</name>"), std::string::npos);
    EXPECT_NE(kml.find("&lt;WD&gt; &amp; &apos;one&apos;"), std::string::npos);
    // The balloon stands in a CDATA section, which a raw "]]>" in a title would end early. With
    // the last character written as &gt; the section stays open up to its own end.
    EXPECT_NE(kml.find("<tr><td>T]]&gt;x:</td><td>0.5 F&amp;U</td></tr>"), std::string::npos);
    // Two repairs show in one line: the control character behind "Chl" is gone, and the single
    // byte B5 has become the UTF-8 pair C2 B5.
    EXPECT_NE(kml.find("<tr><td>Chl:</td><td> 1 \xC2\xB5g/l</td></tr>"), std::string::npos);
    // XML 1.0 does not allow this character even as a numeric reference, so it has to be dropped
    // and cannot be escaped.
    EXPECT_EQ(kml.find('\x01'), std::string::npos);
}

TEST_F(KmzExportTest, PicturesDrawTheBarsOnTheFrame) {
    TableContainer c(file("p.kmz"), "wd", wdColumns(),
                     {{1.0, 1.0, 0.5, 5.0, 10.0, 10.0, 50.0},   // total = maximum, value half of it
                      {1.0, 1.0, 0.5, 10.0, 10.0, 10.1, 50.0}});  // value = total: cyan only
    // Both totals are 10, the maximum, which makes a full bar of 228 pixels standing on row 270.
    // The first value of 5 takes 5 / 10 * 228 = 114 pixels and starts at 270 - 114 = 156. The
    // second value of 10 reaches up to 42 like its total.
    const auto entries = exportEntries(c);
    ASSERT_EQ(names(entries), (std::vector<std::string>{"0.gif", "1.gif", "scal.gif", "Qel.kml"}));
    const Picture first(entries[0].bytes), second(entries[1].bytes), legend(entries[2].bytes);
    ASSERT_TRUE(first.valid() && second.valid() && legend.valid());
    // Pointers reach the three pictures without copying them, since each object destroys its own
    // image.
    for (const Picture* p : {&first, &second, &legend}) {
        EXPECT_EQ(p->width(), 120);
        EXPECT_EQ(p->height(), 300);
    }
    // The samples come in pairs around an edge, 41 and 43 for the top at 42, 155 and 157 for the
    // change at 156. The edge row itself is left out, so its own colour does not matter.
    EXPECT_EQ(first.at(30, 41), White);
    EXPECT_EQ(first.at(30, 43), Red);    // the total reaches 270 - 228 = 42
    EXPECT_EQ(first.at(30, 155), Red);
    EXPECT_EQ(first.at(30, 157), Cyan);  // half the maximum: 114 high, from 156
    EXPECT_EQ(first.at(30, 269), Cyan);
    EXPECT_EQ(first.at(12, 100), (Pixel{0, 0, 0}));  // the axis
    // Just below the top of a full bar: cyan here means that the value's bar hides the total's red
    // completely.
    EXPECT_EQ(second.at(30, 43), Cyan);
    // The legend's fixed bars and a label right of them.
    EXPECT_TRUE(near(legend.at(30, 100), Red));
    EXPECT_TRUE(near(legend.at(30, 200), Cyan));
    // A single pixel that is not white in the right half is enough, so the check does not depend
    // on the shape of the letters.
    bool text = false;
    for (int y = 42; y < 270 && !text; ++y)
        for (int x = 60; x < 120 && !text; ++x) text = !(legend.at(x, y) == White);
    EXPECT_TRUE(text);

    // Without a cursor there is no picture.
    int length = 7;
    // The length starts at 7, so the 0 afterwards proves that the call has set it.
    EXPECT_EQ(CImageWDPlacemark(nullptr).getImage(length), nullptr);
    EXPECT_EQ(length, 0);
    // The class number is taken from the digits behind "conc", here two of them, and needs no
    // cursor.
    EXPECT_EQ(CImageKVPlacemark(nullptr).getClassNumber("conc12"), 12u);
}

TEST_F(KmzExportTest, IndependentToolsReadTheFile) {
    std::vector<std::vector<std::optional<double>>> rows;
    // The points are 0.01 degrees apart and each total is the value plus one, so there are 25
    // different places, the last with value 25, total 26 and longitude 10.24.
    for (int i = 0; i < 25; ++i) rows.push_back({45000.0 + i, 1.0, 0.5, 1.0 + i, 2.0 + i, 10.0 + i * 0.01, 50.0});
    rows.push_back({45100.0, 1.0, 0.5, 1.0, 2.0, None, None});  // no position: no placemark
    TableContainer c(file("tools.kmz"), "wd", wdColumns(), rows);
    const auto entries = exportEntries(c);
    // 25 icons, the legend and the document; the row without a position adds nothing.
    ASSERT_EQ(entries.size(), 27u);

    // This unpacks all entries and compares their checksums, independently of the minizip reader
    // used above.
    const auto test = testsupport::runProcess({"unzip", "-t", c.getFilePath()});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    writeFile(file("Qel.kml"), entries.back().bytes);
    const auto lint = testsupport::runProcess({"xmllint", "--noout", file("Qel.kml")});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    // The summary of all layers is enough, as it states the number of features: one per placemark.
    const auto ogr = testsupport::runProcess({"ogrinfo", "-ro", "-al", "-so", c.getFilePath()});
    ASSERT_EQ(ogr.exitCode, 0) << ogr.err;
    EXPECT_NE(ogr.out.find("Feature Count: 25"), std::string::npos) << ogr.out;
    // Every image in one run of the tool, a line each.
    std::vector<std::string> identify{"identify", "-format", "%m %w %h\n"};
    // The expected lines grow together with the tool's arguments, so the comparison holds for
    // whatever order the pictures have in the archive.
    std::string expected;
    for (const auto& e : entries) {
        if (e.name == "Qel.kml") continue;
        writeFile(file(e.name), e.bytes);
        identify.push_back(file(e.name));
        expected += "GIF 120 300\n";
    }
    const auto id = testsupport::runProcess(identify);
    EXPECT_EQ(id.exitCode, 0) << id.err;
    EXPECT_EQ(id.out, expected) << id.err;
}

TEST_F(KmzExportTest, AnUnknownUnitGivesADocumentAndNoPositionWritesNothing) {
    // The table is a valid one with a position; only the upper-case code keeps it from being a
    // known unit. The export still succeeds, with a document that has no folder and no pictures.
    TableContainer upper(file("upper.kmz"), "WD", wdColumns(), {{1.0, 1.0, 0.5, 1.0, 2.0, 10.0, 50.0}});
    auto entries = exportEntries(upper);
    ASSERT_EQ(names(entries), std::vector<std::string>{"Qel.kml"});
    EXPECT_EQ(entries[0].bytes.find("<Folder"), std::string::npos);
    EXPECT_NE(entries[0].bytes.find("</kml>\n"), std::string::npos);

    // Without a single point with a position there is nothing to show: no file, and the reason.
    for (const char* unitType : {"gw", "wd", "kv"}) {
        // Here the whole latitude column is absent, unlike the empty cells in the tests above. The
        // three unit types are tried in turn, and the result, the message and the absence of a
        // file have to be the same for each.
        TableContainer noLatitude(file("nolat.kmz"), unitType,
                                  {{"conc0", "A", "u"}, {"longitude", "", ""}, {"conctotal", "T", "u"}},
                                  {{1.0, 10.0, 1.0}, {2.0, 11.0, 2.0}});
        std::string error;
        EXPECT_EQ(kartex::exportKmz(&noLatitude, error), kartex::NoPositions) << unitType;
        EXPECT_EQ(error, "No measurement has a position (longitude and latitude): no KMZ file was written.");
        EXPECT_FALSE(fs::exists(noLatitude.getFilePath())) << unitType;
    }
}

TEST_F(KmzExportTest, FailuresReportAndLeaveTheOldFile) {
    const std::string old = file("old.kmz");
    writeFile(old, "old contents");
    std::string error = "stale";
    EXPECT_EQ(kartex::exportKmz(nullptr, error), kartex::NoContainer);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(old), "old contents");

    // A folder as the target.
    TableContainer folder(tmp.path(), "wd", wdColumns(), {{1.0, 1.0, 0.5, 1.0, 2.0, 10.0, 50.0}});
    // The target path is the temporary folder itself, which exists and cannot be replaced by a
    // file. The message has to say so.
    EXPECT_EQ(kartex::exportKmz(&folder, error), kartex::WriteFailed);
    EXPECT_NE(error.find("folder"), std::string::npos) << error;

    // A folder without write access (as a plain user also when the tests run as root).
    const fs::path ro = fs::path(tmp.path()) / "ro";
    fs::create_directory(ro);
    const std::string target = (ro / "lake.kmz").string();
    writeFile(target, "old contents");
    // Another user may pass through the outer folder but not list it, which is enough to reach the
    // inner one. Mode 0555 then forbids creating or renaming files in there.
    chmod(tmp.path().c_str(), 0711);
    chmod(ro.c_str(), 0555);
    TableContainer c(target, "wd", wdColumns(), {{1.0, 1.0, 0.5, 1.0, 2.0, 10.0, 50.0}});
    int result = 0;
    {
        // The guard lives only in this block. The result is carried out of it, so that the rights
        // can be given back before the first expectation.
        testsupport::Unprivileged user;
        result = kartex::exportKmz(&c, error);
    }
    // Without write access the good export further down could not work, nor could the folder be
    // cleared afterwards.
    chmod(ro.c_str(), 0755);
    EXPECT_EQ(result, kartex::WriteFailed);
    EXPECT_NE(error.find(target), std::string::npos) << error;
    EXPECT_EQ(readFile(target), "old contents");
    // The one entry is lake.kmz itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(ro), fs::directory_iterator()), 1);  // no temporary left

    // A good export replaces the old file and leaves nothing else.
    EXPECT_EQ(kartex::exportKmz(&c, error), kartex::Ok) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(names(readZip(target)), (std::vector<std::string>{"0.gif", "scal.gif", "Qel.kml"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(ro), fs::directory_iterator()), 1);
}

// The library as the program loads it, from a folder of its own: the legend needs the font
// beside it, the icons do not.
TEST_F(KmzExportTest, LoadedLibraryExportsAndFindsItsFontBesideItself) {
    const fs::path built = fs::path(QELPP_TEST_BINARY_DIR) / "bin";
    for (bool withFont : {true, false}) {
        const fs::path dir = fs::path(tmp.path()) / (withFont ? "with" : "without");
        fs::create_directory(dir);
        // The library is copied because the build folder also holds the font, which would then be
        // found in both rounds.
        fs::copy_file(built / "libkartex.so", dir / "libkartex.so");
        if (withFont) fs::copy_file(built / "Vera.ttf", dir / "Vera.ttf");
        platform::SharedLibrary library((dir / "libkartex.so").string());
        ASSERT_TRUE(library.isLoaded()) << library.error();
        // The compiler cannot check these casts: the signatures have to match those in the library
        // by hand. Returning a std::string also requires that both sides are built with the same
        // C++ ABI.
        auto exportData = reinterpret_cast<int (*)(const CExportContainerInterface*)>(library.symbol("exportData"));
        auto getError = reinterpret_cast<std::string (*)(int, int)>(library.symbol("getError"));
        ASSERT_TRUE(exportData && getError);
        EXPECT_EQ(library.symbol("exportKmz"), nullptr);  // nothing else is exported

        // This entry point has no error parameter. The caller gets a code and fetches the text
        // with a second call, so code 1 must have a text and code 0 an empty one.
        EXPECT_EQ(exportData(nullptr), 1);
        EXPECT_FALSE(getError(1033, 1).empty());
        TableContainer c((dir / "out.kmz").string(), "wd", wdColumns(), {{1.0, 1.0, 0.5, 1.0, 2.0, 10.0, 50.0}});
        // The result is 0 in both rounds, so a font that is not there shows only in the absence of
        // scal.gif.
        EXPECT_EQ(exportData(&c), 0);
        EXPECT_EQ(getError(1033, 0), "");
        const std::vector<std::string> expected =
            withFont ? std::vector<std::string>{"0.gif", "scal.gif", "Qel.kml"} : std::vector<std::string>{"0.gif", "Qel.kml"};
        EXPECT_EQ(names(readZip(c.getFilePath())), expected);
    }
}

}  // namespace
}  // namespace kartextest
