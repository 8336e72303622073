/*
 * Checks the descriptor that keeps views in an XML file, from first start to failed writes. Its
 * constructor reads the file, adds the default views that are missing and writes the result back,
 * so a test must put its own file in place before making the descriptor. After that, views are
 * listed, fetched as copies, changed and handed to saveView; a second descriptor on the same path
 * shows what was really stored. The last tests compare the default columns with the database
 * catalogue and check the parser for the text files that define a unit's views.
 */
#include "views/ViewDescriptor.h"

#include <filesystem>
#include <map>
#include <set>

#include "DBCommon/YXOLiteException.h"
#include "services/Lockfile.h"
#include "services/UnitCatalogueViews.h"
#include "support/CaptureStdout.h"
#include "views/ViewsTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A file with one user view and no defaults. Its text ends in "</Views>" without a line break,
// which the prefix check in the saving test relies on.
const std::string kUserFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Views>\n"
    "\t<View name=\"Mine\" viewtype=\"list\" unittype=\"kv\">\n\t\t<Columns>\n"
    "\t\t\t<Col name=\"DateTime\"></Col>\n\t\t\t<Col name=\"conc0\"></Col>\n\t\t</Columns>\n"
    "\t\t<Properties bgcolor=\"255\"></Properties>\n\t</View>\n</Views>";

std::vector<std::string> columnNames(ViewDescriptionInterface& d) {
    std::vector<std::string> out;
    for (const ColumnProperty& c : d.getColumns()) out.push_back(c.name);
    return out;
}

class ViewDescriptorTest : public ViewsTest {};

TEST_F(ViewDescriptorTest, FirstStartWritesEveryDefaultViewUnderItsEnglishName) {
    ZynViewDescriptor vd(viewsPath, nullptr);
    const std::string text = bytesOf(viewsPath);
    // Finding the text at position 0 with rfind is a prefix test: the header has to match byte for
    // byte.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Views>\n\t<View", 0), 0u);
    EXPECT_EQ(count(text, "<View "), 84u);
    // The backup name is used while writing and must not be left behind.
    EXPECT_FALSE(fs::exists(viewsPath + ".bak"));
    EXPECT_TRUE(vd.lastSaveWritten());

    std::vector<std::unique_ptr<ViewDescription>> defaults = vd.writeDefaultViews();
    ASSERT_EQ(defaults.size(), 84u);
    EXPECT_EQ(defaults.front()->getUnitType(), "wd");
    EXPECT_EQ(defaults.back()->getUnitType(), "vq");
    EXPECT_EQ(defaults.back()->getColumns().size(), 174u);
    int lists = 0, graphs = 0, exports = 0;
    for (const auto& d : defaults) {
        EXPECT_EQ(d->getNumber(), 1);
        // Each comparison adds 1 or 0. The three totals 18, 53 and 13 make up the 84 views, so no
        // default has another view type.
        lists += d->getViewType() == "list";
        graphs += d->getViewType() == "xy";
        exports += d->getViewType() == "asciiexport";
        // Each reads back from the file as it was generated.
        auto back = vd.getViewDescription(d->getUnitType(), d->getViewType(), d->getName());
        EXPECT_EQ(columnNames(*back), columnNames(*d)) << d->getUnitType() << " " << d->getName();
        // Comparing the XML covers what the column names leave out, such as axes, colours and
        // titles.
        EXPECT_EQ(vd.toXml(*back, true), vd.toXml(*d, true));
    }
    EXPECT_EQ(lists, 18);
    EXPECT_EQ(graphs, 53);
    EXPECT_EQ(exports, 13);

    EXPECT_EQ(vd.getViews("kv", "list"), (std::vector<std::string>{"Default", "Cell count"}));
    // A unit without graphs gives an empty list, not an exception.
    EXPECT_EQ(vd.getViews("vq", "xy"), std::vector<std::string>{});
}

// The program's descriptor is made once, at first use, from the file it was set up with,
// and goes with its holder.
TEST_F(ViewDescriptorTest, TheProgramsDescriptorIsMadeAtFirstUse) {
    EXPECT_EQ(programViewDescriptor(), nullptr);
    ProgramViews::getInstance(viewsPath, nullptr);
    // getInstance only notes the path. The file appears with the first call of
    // programViewDescriptor, which makes the descriptor.
    EXPECT_FALSE(fs::exists(viewsPath));
    ZynViewDescriptor* first = programViewDescriptor();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(programViewDescriptor(), first);
    EXPECT_TRUE(fs::exists(viewsPath));
    EXPECT_EQ(first->getViews("kv", "list"), (std::vector<std::string>{"Default", "Cell count"}));
    // Ends the descriptor too, so the pointer in first must not be used from here on.
    ProgramViews::destroyInstance();
    EXPECT_EQ(programViewDescriptor(), nullptr);
}

// Time graphs have the X axis as the independent one; depth graphs turn this round, with depth as
// the first column and the primary Y axis independent.
TEST_F(ViewDescriptorTest, DefaultGraphsFollowTheirForms) {
    ZynViewDescriptor vd(viewsPath, nullptr);
    auto time = vd.getViewDescription("kv", "xy", "Conc. / time");
    ASSERT_EQ(time->getScale().getAxes().size(), 2u);
    EXPECT_EQ(time->getColumns()[0].name, "DateTime");
    EXPECT_EQ(time->getColumns()[0].axis, Axis::XAxis);
    EXPECT_EQ(time->getColumns()[1].rgb, 0x00FF00);
    // View colours have red in the lowest byte, so FF8040 is stored as 0x4080FF. The green of the
    // column before reads the same in both orders and could not show a swap.
    EXPECT_EQ(time->getColumns()[3].rgb, 0x4080FF);  // #FF8040
    EXPECT_FALSE(time->getScale().getAxes()[0].autoscale);
    EXPECT_EQ(time->getScale().getTitle(), "Concentration / Time");
    EXPECT_EQ(time->getIndependetAxis(), Axis::XAxis);

    auto depth = vd.getViewDescription("hdr", "xy", "Conc. / depth");
    EXPECT_EQ(depth->getColumns()[0].name, "depth");
    EXPECT_FALSE(depth->getColumns()[1].drawConnected);
    EXPECT_EQ(depth->getIndependetAxis(), Axis::PrimYAxis);
    EXPECT_TRUE(depth->getScale().getAxes()[1].invdir);
    EXPECT_TRUE(depth->getScale().getAxes()[0].invpos);

    auto flow = vd.getViewDescription("jx", "xy", "Flow rate / time");
    EXPECT_EQ(flow->getScale().getAxes()[1].lowerAutoMask, 1);
    EXPECT_EQ(flow->getInfoBar().getName(), "flowalarm");
    ASSERT_EQ(flow->getInfoBar().getMapping().size(), 2u);
    // Info bar colours use the same byte order: 0x1F1FFF is red FF, green 1F, blue 1F.
    EXPECT_EQ(flow->getInfoBar().getMapping()[1].colour, 0x1F1FFFu);
    EXPECT_EQ(flow->getLimit().getName(), "alarmreqflowrate");

    // Channel graphs are numbered from 1 in their names but from 0 in the data filter, so "time 2"
    // belongs to channel1.
    auto channel = vd.getViewDescription("wz", "xy", "Transmission / time 2");
    EXPECT_EQ(channel->getDataFilter().getName(), "channel1");
    EXPECT_EQ(channel->getScale().getTitle(), "Transmission / time 2");
}

TEST_F(ViewDescriptorTest, GermanNamesAreShownAndEnglishNamesStored) {
    // Set before the descriptor is made, so the file is also written under German and must still
    // hold the English names.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    ZynViewDescriptor vd(viewsPath, nullptr);
    EXPECT_EQ(vd.getViews("mnd", "xy"),
              (std::vector<std::string>{"Konzentration / Zeit", "Aktivit\xc3\xa4t / Zeit"}));
    auto genty = vd.getViewDescription("mnd", "xy", "Aktivit\xc3\xa4t / Zeit");
    EXPECT_EQ(genty->getName(), "Aktivit\xc3\xa4t / Zeit");
    EXPECT_EQ(genty->getColumns().size(), 6u);
    EXPECT_EQ(genty->getScale().getTitle(), "Aktivit\xc3\xa4t / Zeit");
    EXPECT_NE(bytesOf(viewsPath).find("name=\"Genty / Time\""), std::string::npos);
    EXPECT_EQ(bytesOf(viewsPath).find("Aktivit"), std::string::npos);

    // Both lookups are static and need no file. A name that is no default comes back unchanged,
    // while an unknown view type gives an empty string.
    EXPECT_EQ(ZynViewDescriptor::getViewNameEnglish("yxo", "xy", "Konzentration / Zeit 2"), "Conc. / time 2");
    EXPECT_EQ(ZynViewDescriptor::getViewNameLocalised("kv", "fullscreen", "Default"), "Standard");
    EXPECT_EQ(ZynViewDescriptor::getViewNameLocalised("kv", "summary", "Default"), "");
    EXPECT_EQ(ZynViewDescriptor::getViewNameEnglish("kv", "list", "Mine"), "Mine");

    // A default view is found by its name in either language.
    ViewDescription english, german;
    vd.addDefaultView("yxo", "xy", "Conc. / time 1", english);
    vd.addDefaultView("yxo", "xy", "Konzentration / Zeit 1", german);
    // The XML is the same for both, although german keeps its German name below: toXml writes the
    // stored English name.
    EXPECT_EQ(vd.toXml(english, true), vd.toXml(german, true));
    EXPECT_EQ(german.getName(), "Konzentration / Zeit 1");
    EXPECT_EQ(german.getDataFilter().getName(), "channel0");
    // addDefaultView leaves the title in English; the German title above came from
    // getViewDescription.
    EXPECT_EQ(german.getScale().getTitle(), "Concentration / Time 1");
}

TEST_F(ViewDescriptorTest, DefaultViewChecksAndTheirFailures) {
    ZynViewDescriptor vd(viewsPath, nullptr);
    testsupport::CaptureStdout cap;
    // An empty unit type is answered with false before the view type is looked at; with "kv" the
    // same "summary" throws below.
    EXPECT_FALSE(vd.isDefaultView("", "summary", "x"));
    EXPECT_FALSE(vd.isDefaultView("kv", "tableexport", "Default"));
    EXPECT_TRUE(vd.isDefaultView("kv", "xy", "Transmission / depth"));
    // Names are compared with their case, so "default" is not the view "Default".
    EXPECT_FALSE(vd.isDefaultView("kv", "list", "default"));
    const std::vector<std::tuple<std::string, std::string, std::string>> throwing = {
        {"kv", "summary", "ViewTyp nicht implementiert: summary"},
        {"zz", "list", "UnitTyp f\xc3\xbcr 'ListView' nich nicht implementiert: zz"},
    };
    for (const auto& [unit, type, message] : throwing) {
        try {
            vd.isDefaultView(unit, type, "Default");
            // Does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << message;
        } catch (const YXOLiteException& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    ViewDescription d;
    // Three ways to miss: a unit without graphs, and below it a name with a trailing blank.
    // Neither attempt may touch the description, which still has its initial name "null".
    EXPECT_THROW(vd.addDefaultView("vq", "xy", "Conc. / time", d), YXOLiteException);
    EXPECT_THROW(vd.addDefaultView("kv", "list", "Default ", d), YXOLiteException);
    EXPECT_EQ(d.getName(), "null");
    std::vector<std::string> names;
    // Unlike addDefaultView, the list version accepts a unit without views of this type and adds
    // nothing. Only an unknown view type throws, and only when a unit is given.
    vd.addDefaultViews("vq", "xy", names);
    vd.addDefaultViews("", "summary", names);
    EXPECT_TRUE(names.empty());
    EXPECT_THROW(vd.addDefaultViews("kv", "summary", names), YXOLiteException);
}

// The name and the separator contain the characters that XML has to escape. The first descriptor
// is gone before the second reads, so the values can come only from the file.
TEST_F(ViewDescriptorTest, ValuesWithQuotesAndMarkupRoundTrip) {
    {
        ZynViewDescriptor vd(viewsPath, nullptr);
        ViewDescription d;
        d.setUnitType("kv");
        d.setViewType("asciiexport");
        d.setName("Mine \"quoted\" & <tagged>");
        d.addColumn({"conc0", Axis::Undef, 0, true});
        d.getExportUnit().setSeparator("\"';");
        d.getExportUnit().setColsPerRow(3);
        setEoLasID(d.getExportUnit(), "Unix");
        EXPECT_TRUE(vd.saveView(d, false));
    }
    ZynViewDescriptor again(viewsPath, nullptr);
    std::vector<std::string> names = again.getViews("kv", "asciiexport");
    // The unit's one default export and the new view, which was appended behind it.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "Mine \"quoted\" & <tagged>");
    auto d = again.getViewDescription("kv", "asciiexport", names[1]);
    EXPECT_EQ(d->getExportUnit().getSeparator(), "\"';");
    EXPECT_EQ(d->getExportUnit().getEol(), "\n");
    EXPECT_EQ(d->getExportUnit().getColsPerRow(), 3);
    EXPECT_EQ(columnNames(*d), std::vector<std::string>{"conc0"});
    // A file that could not be parsed would have been moved to this name.
    EXPECT_FALSE(fs::exists(viewsPath + ".broken"));
}

TEST_F(ViewDescriptorTest, SavingReplacesInPlaceAppendsAndResets) {
    put(viewsPath, kUserFile);
    ZynViewDescriptor vd(viewsPath, nullptr);
    std::string before = bytesOf(viewsPath);
    // The 8 characters cut off are "</Views>". All text before them must be unchanged, with the
    // defaults added behind it.
    ASSERT_EQ(before.rfind(kUserFile.substr(0, kUserFile.size() - 8), 0), 0u);  // user's view stays first

    auto mine = vd.getViewDescription("kv", "list", "Mine");
    ASSERT_EQ(mine->getListProperty().getBgColor(), 255);
    mine->addColumn({"trans", Axis::Undef, 0, true});
    // With false, saveView stores the view; with true, as further down, it resets it.
    ASSERT_TRUE(vd.saveView(*mine, false));
    std::string changed = bytesOf(viewsPath);
    EXPECT_EQ(changed.find("<View"), before.find("<View"));
    // A view with a known name is replaced where it stands, so the user's order survives.
    EXPECT_LT(changed.find("name=\"Mine\""), changed.find("name=\"Default\""));
    EXPECT_NE(changed.find("name=\"trans\""), std::string::npos);
    EXPECT_EQ(vd.getViews("kv", "list"), (std::vector<std::string>{"Mine", "Default", "Cell count"}));

    mine->setName("Other");
    // Views are found by name, so saving under a changed name adds a second view at the end and
    // leaves "Mine" as it was.
    ASSERT_TRUE(vd.saveView(*mine, false));
    EXPECT_EQ(vd.getViews("kv", "list").back(), "Other");
    const std::string end = "\n\t</View>\n</Views>";
    EXPECT_EQ(bytesOf(viewsPath).substr(bytesOf(viewsPath).size() - end.size()), end);

    // Reset of a user view removes it with its line; of a changed default view restores it.
    ASSERT_TRUE(vd.saveView(*mine, true));
    EXPECT_EQ(vd.getViews("kv", "list"), (std::vector<std::string>{"Mine", "Default", "Cell count"}));
    auto standard = vd.getViewDescription("kv", "list", "Default");
    std::string generatedText = bytesOf(viewsPath);
    // Removing a column gives the default view a real change. Saving and then resetting must bring
    // back the same bytes, not just an equal view.
    standard->getColumns().pop_back();
    ASSERT_TRUE(vd.saveView(*standard, false));
    ASSERT_TRUE(vd.saveView(*standard, true));
    EXPECT_EQ(bytesOf(viewsPath), generatedText);
    // Deleting a view the file no longer holds changes nothing.
    ASSERT_TRUE(vd.saveView(*mine, true));
    EXPECT_EQ(bytesOf(viewsPath), generatedText);
}

TEST_F(ViewDescriptorTest, ReadingRulesForAttributes) {
    // The Other elements test where reading stops: the column "late" and the limit "x" both stand
    // behind one and are not taken.
    put(viewsPath,
        "<Views><View name=\"G\" viewtype=\"xy\" unittype=\"kv\"><Columns><Col name=\"DateTime\" type=\"XAxis\"/>"
        "<Col name=\"conc0\" type=\"PrimYAxis\" rgb=\"9\" drawConnected=\"FALSE\"/><Other/><Col name=\"late\"/>"
        "</Columns><Scale title=\"T\" pixel=\"4\"><Axis type=\"XAxis\" subtype=\"Indep\" autoscale=\"ON\" "
        "invdir=\"no\" invpos=\"off\" min=\"1.5\"/></Scale><InfoBar><InfoLine name=\"toxalarm\" pixel=\"6\" "
        "mapping=\"0.5:255;bad;2:65280\"/></InfoBar><Limits><Other/><Limit name=\"x\"/></Limits></View>"
        "<View name=\"H\" viewtype=\"xy\" unittype=\"kv\"><Columns><Col name=\"a\"/></Columns>"
        "<Scale title=\"kept out\"></Scale></View></Views>");
    ZynViewDescriptor vd(viewsPath, nullptr);
    auto g = vd.getViewDescription("kv", "xy", "G");
    EXPECT_EQ(columnNames(*g), (std::vector<std::string>{"DateTime", "conc0"}));
    EXPECT_FALSE(g->getColumns()[1].drawConnected);
    EXPECT_EQ(g->getColumns()[1].rgb, 9);
    ASSERT_EQ(g->getScale().getAxes().size(), 1u);
    AxisProperty x = g->getScale().getAxes()[0];
    // The flags are pinned as they are read, not as the words suggest: autoscale="ON" gives false
    // and invdir="no" gives true.
    EXPECT_FALSE(x.autoscale);
    EXPECT_TRUE(x.invdir);
    EXPECT_FALSE(x.invpos);
    EXPECT_EQ(x.min, 1.5);
    EXPECT_EQ(g->getScale().getPixel(), 4);
    // The mapping is split at semicolons, and "bad" is skipped for lack of a colon without losing
    // the entry after it.
    ASSERT_EQ(g->getInfoBar().getMapping().size(), 2u);
    EXPECT_EQ(g->getInfoBar().getMapping()[0].value, 0.5);
    EXPECT_EQ(g->getInfoBar().getMapping()[1].colour, 65280u);
    EXPECT_EQ(g->getLimit().getName(), "");
    auto h = vd.getViewDescription("kv", "xy", "H");
    // This Scale has no Axis below it, unlike that of G, and its title is not taken.
    EXPECT_EQ(h->getScale().getTitle(), "");
    // An element saved in place of an empty-element tag keeps the rest of the file.
    ASSERT_TRUE(vd.saveView(*h, false));
    EXPECT_EQ(count(bytesOf(viewsPath), "name=\"G\""), 1u);
    // G and H together with the unit's six default graphs.
    EXPECT_EQ(vd.getViews("kv", "xy").size(), 8u);
}

TEST_F(ViewDescriptorTest, LockedFileIsNeitherReadOverNorOverwritten) {
    put(viewsPath, kUserFile);
    // Held by the test itself, so the descriptor meets a lock file that is in use.
    auto lock = createLockfile(viewsPath);
    ASSERT_FALSE(lock->isUnlocked());
    testsupport::CaptureStdout cap;
    {
        ZynViewDescriptor vd(viewsPath, nullptr);
        // The constructor does not throw when it cannot get the file; lastSaveWritten is the way
        // to find out.
        EXPECT_FALSE(vd.lastSaveWritten());
        EXPECT_EQ(bytesOf(viewsPath), kUserFile);
        // The defaults still serve this run.
        EXPECT_EQ(vd.getViews("kv", "list"), (std::vector<std::string>{"Default", "Cell count"}));
        auto d = vd.getViewDescription("kv", "list", "Default");
        // A save under the lock fails as a whole, and the user's file keeps its bytes.
        EXPECT_FALSE(vd.saveView(*d, false));
        EXPECT_EQ(bytesOf(viewsPath), kUserFile);

        // Once the lock is free the change goes into the user's file, which keeps its views.
        lock.reset();
        d->getListProperty().setBgColor(17);
        // The descriptor has not seen "Mine" so far. This save must therefore read the file again
        // and merge into it, not write out only the views it has in memory.
        EXPECT_TRUE(vd.saveView(*d, false));
    }
    ZynViewDescriptor after(viewsPath, nullptr);
    // "Mine" is still first and the defaults follow, as if the file had been free from the start.
    EXPECT_EQ(after.getViews("kv", "list"), (std::vector<std::string>{"Mine", "Default", "Cell count"}));
    EXPECT_EQ(after.getViewDescription("kv", "list", "Default")->getListProperty().getBgColor(), 17);
}

// Two kinds of failure are kept apart: a path that cannot be read is left as it is, while a file
// with broken XML is moved aside and written anew.
TEST_F(ViewDescriptorTest, UnreadableOrBrokenFilesAreNotOverwritten) {
    testsupport::CaptureStdout cap;
    // A path that cannot be read as a file.
    fs::create_directory(viewsPath);
    {
        ZynViewDescriptor vd(viewsPath, nullptr);
        EXPECT_FALSE(vd.lastSaveWritten());
        EXPECT_TRUE(fs::is_directory(viewsPath));
        // The default views are still available from memory.
        EXPECT_FALSE(vd.getViews("kv", "list").empty());
    }
    // fs::remove deletes only an empty directory, so nothing may have been put into it.
    fs::remove(viewsPath);

    // A broken file is kept aside under a new name and replaced by the defaults.
    const std::string broken = "<Views><View name=\"lost\"";
    put(viewsPath, broken);
    // Takes the first backup name, so the broken file must go to ".broken1" and leave the older
    // one alone.
    put(viewsPath + ".broken", "older");
    {
        ZynViewDescriptor vd(viewsPath, nullptr);
        EXPECT_TRUE(vd.lastSaveWritten());
    }
    EXPECT_EQ(bytesOf(viewsPath + ".broken"), "older");
    EXPECT_EQ(bytesOf(viewsPath + ".broken1"), broken);
    EXPECT_EQ(count(bytesOf(viewsPath), "<View "), 84u);
}

TEST_F(ViewDescriptorTest, FailedWriteReportsFailureAndKeepsTheFile) {
    ZynViewDescriptor vd(viewsPath, nullptr);
    const std::string before = bytesOf(viewsPath);
    // A directory in the place of the backup file blocks the write before the views file itself is
    // touched.
    fs::create_directory(viewsPath + ".bak");  // the new text cannot be written
    auto d = vd.getViewDescription("kv", "list", "Default");
    d->setName("New one");
    // Has to stand before saveView, whose message is looked for at the end.
    testsupport::CaptureStdout cap;
    EXPECT_FALSE(vd.saveView(*d, false));
    EXPECT_EQ(bytesOf(viewsPath), before);
    EXPECT_NE(cap.text().find("konnte nicht gefunden werden."), std::string::npos);
}

}  // namespace

#include <sqlite3.h>

#include "support/ScriptDatabase.h"

namespace {

// Ties the default views to the database: a column name missing from the unit's rows in
// T_Co_ViewProperty fails here with unit, view and column.
TEST_F(ViewDescriptorTest, EveryDefaultColumnIsInTheViewPropertyCatalogueOfItsUnit) {
    // Maps the unit type to ID_Co_Unit. The lookup below uses at, which throws for a unit without
    // an entry, so a new unit has to be added here.
    const std::map<std::string, int> unitIds = {{"kv", 1}, {"mnd", 2}, {"wd", 3},  {"vq", 4},  {"gw", 5},  {"yxo", 6},
                                                {"hdr", 8}, {"nqu", 9}, {"wz", 10}, {"jx", 11}, {"brund", 12}};
    sqlite3* db = nullptr;
    // Opened read-only, so the template database cannot be changed by this test.
    ASSERT_EQ(sqlite3_open_v2(testsupport::templateDatabase().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::map<int, std::set<std::string>> catalogue;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select ID_Co_Unit, Name from T_Co_ViewProperty", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // SQLite keeps this text only until the next step; insert copies it into a string at once.
        catalogue[sqlite3_column_int(st, 0)].insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    // The statement has to go first: sqlite3_close refuses to close a connection with open
    // statements.
    sqlite3_finalize(st);
    sqlite3_close(db);

    ZynViewDescriptor vd(viewsPath, nullptr);
    for (const auto& d : vd.writeDefaultViews()) {
        // A unit without any catalogue rows gets an empty set here, so each of its columns is
        // reported.
        const auto& names = catalogue[unitIds.at(d->getUnitType())];
        for (const ColumnProperty& c : d->getColumns()) {
            EXPECT_TRUE(names.count(c.name)) << d->getUnitType() << " " << d->getName() << ": " << c.name;
        }
    }
}

}  // namespace

namespace {

TEST(UnitViewsData, AViewsFileItCannotReadIsNamedWithItsLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Numbers have to fit completely: a colour needs six hex digits, so 00000 and GG0000 both
    // fail, and 4004x is not cut to 4004.
    const Case cases[] = {
        {"channels\n", "zz/views.txt:1: channels without a graph above it"},
        {"list\t40042\n", "zz/views.txt:1: expected 2 values for list"},
        {"# note\nxy\t40045\tsideways\t40054\t000000\ta:00FF00\n", "zz/views.txt:2: unknown graph axis: sideways"},
        {"xy\t40045\ttime\t40054\t00000\ta:00FF00\n", "zz/views.txt:1: not a colour RRGGBB: 00000"},
        {"xy\t40045\ttime\t40054\t000000\ta\n", "zz/views.txt:1: expected name:RRGGBB, not a"},
        {"xy\t4004x\ttime\t40054\t000000\ta:00FF00\n", "zz/views.txt:1: not a string id: 4004x"},
        {"xy\t40045\ttime\t40054\t000000\ta:00FF00\nlimit\tx\tGG0000\n", "zz/views.txt:2: not a colour RRGGBB: GG0000"},
        {"table\t40042\tDateTime\n", "zz/views.txt:1: unknown line table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)units::readUnitViews("zz", c.text, "zz/views.txt");
            ADD_FAILURE() << "read without error";
        } catch (const YXOLiteException& e) {
            // Only part of the message is compared, so the exception may put more text around it.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The lines channels, infobar and limit have no graph name of their own; they go to the nearest xy
// line above them.
TEST(UnitViewsData, AGraphTakesTheLinesBelowIt) {
    const units::UnitViews views = units::readUnitViews(
        "zz",
        "list\t40042\tDateTime a b\r\n"
        "xy\t40219\ttime0\t40221\tFFFFFF\ta:00FF00 b:0000FF\n"
        "channels\ninfobar\talarm\t0:00FF00 2:FF1F1F\nlimit\tmin\tFE7A06\n"
        "xy\t40048\tdepth\t40057\t000000\tc:C0C0C0\n"
        "export\t40051\tDateTime c\n",
        "zz/views.txt");
    ASSERT_EQ(views.lists.size(), 1u);
    // The list line ends in \r\n, and the \r must not stick to the last column name.
    EXPECT_EQ(views.lists[0].columns, (std::vector<std::string>{"DateTime", "a", "b"}));
    ASSERT_EQ(views.graphs.size(), 2u);
    const units::GraphView& g = views.graphs[0];
    EXPECT_EQ(g.form, units::GraphForm::T0);
    EXPECT_EQ(g.titleId, 40221u);
    EXPECT_EQ(g.background, 0xFFFFFF);
    ASSERT_EQ(g.curves.size(), 2u);
    EXPECT_EQ(g.curves[1].key, "b");
    // Here colours are still plain RRGGBB numbers, with blue as 0x0000FF; the finished views hold
    // them with red lowest.
    EXPECT_EQ(g.curves[1].rgb, 0x0000FF);
    EXPECT_TRUE(g.perChannel);
    EXPECT_EQ(g.infoBar, "alarm");
    // Each pair is a value and its colour: "2:FF1F1F" becomes {2, 0xFF1F1F}.
    EXPECT_EQ(g.infoBarColours, (std::vector<std::pair<double, int>>{{0, 0x00FF00}, {2, 0xFF1F1F}}));
    EXPECT_EQ(g.limit, "min");
    EXPECT_EQ(g.limitRgb, 0xFE7A06);
    // A new xy line starts afresh and inherits nothing from the graph before it.
    EXPECT_FALSE(views.graphs[1].perChannel);
    EXPECT_TRUE(views.graphs[1].infoBar.empty());
    EXPECT_EQ(views.graphs[1].form, units::GraphForm::D);
    ASSERT_EQ(views.exports.size(), 1u);
    EXPECT_EQ(views.exports[0].nameId, 40051u);
}

}  // namespace
