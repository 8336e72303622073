// The parameter manager's model on a real database: selecting sets, display texts, checked
// edits and their storage, new, deleted and exported sets, templates, take-over and the text
// table.

#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"
#include "model/ZynDBModelFactory.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParameterManagerModel.h"
#include "ParameterManagerFixture.h"
#include "parameters/ParameterManagerPages.h"
#include "parameters/ParameterTexts.h"
#include "parameters/ParameterValuePage.h"
#include "parameters/ui/ParameterManagerSheetDlg.h"
#include "model/RecalcDataInterface.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "platform/ui/ModalDialog.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/Variant.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <locale>

namespace {

using namespace paramtest;

// The parameter windows show dates in the short form of the program's language, whatever the
// user's locale.
TEST(ParameterDates, ShowInTheFormOfTheProgramsLanguage) {
    // The rows run in one process, and setDateLanguage keeps its choice between calls. Each row
    // therefore sets the language first, and the test puts English back at its end.
    struct Case {
        const char* language;
        const char* set;  // 15 December 2025, 12:00
        const char* day;
    };
    for (const Case& c : {Case{"English", "12/15/2025 12:00:00", "12/15/2025"},
                          Case{"Deutsch", "15.12.2025 12:00:00", "15.12.2025"}}) {
        setDateLanguage(c.language);
        // A date is a count of days whose fraction is the time of day: 46006 is 15 December 2025
        // and .5 adds twelve hours, so the set's text carries 12:00:00.
        EXPECT_EQ(formatSetDate(46006.5), c.set);
        // A whole day goes in here, and dateToText answers the day alone, without a midnight time
        // behind it.
        EXPECT_EQ(PropPageParameter_Dlg_1::dateToText(46006.0).getAsString(), c.day);
    }
    // The date language outlives the test, so leaving German set would change the date texts of
    // tests that run after it in the same program.
    setDateLanguage("English");
}

TEST_F(ParameterManagerModelTest, SelectsSetsByExactDateOrTheNewest) {
    // setUnit alone selects no set. Until one is selected the current date reads -1.0 and a value
    // reads as an empty text, not as a failure.
    EXPECT_EQ(model->getCurrentDate(), -1.0);
    EXPECT_EQ(model->getParameterValue("serial"), "");
    // As an argument, -1.0 asks for the newest set. Of S1 = 45000.25 and S2 = 45001.5 that is S2.
    ASSERT_TRUE(model->selectParameterSet("KV-1", -1.0));
    EXPECT_EQ(model->getCurrentDate(), S2);
    // The fixture adds the counter after its own setUnit, so the one update counted here comes
    // from this selection.
    EXPECT_EQ(counter.count, 1);
    // 1e-9 of a day is less than a tenth of a millisecond, yet the set is not found: dates are
    // compared exactly. A caller has to hand on a date as it was read and must not recompute it
    // from a text. The empty unit name keeps the unit chosen before.
    EXPECT_FALSE(model->selectParameterSet("", S1 + 1e-9));
    ASSERT_TRUE(model->selectParameterSet("", S1));
    EXPECT_EQ(model->getCurrentDate(), S1);
    EXPECT_TRUE(model->isOriginalSet(S1));
    EXPECT_FALSE(model->isOriginalSet(S2));
    EXPECT_EQ(model->getSetName(S1), "Factory");
    // The list runs from the oldest to the newest set. With true it leaves out original sets, so
    // only S2 remains.
    EXPECT_EQ(model->getParameterSetDates(false), (std::vector<double>{S1, S2}));
    EXPECT_EQ(model->getParameterSetDates(true), (std::vector<double>{S2}));
    // A set's entry ends with its name in brackets. The ten characters compared are the blank, two
    // brackets and the seven letters of "Factory", which keeps the check free of the date in
    // front.
    EXPECT_EQ(setEntryText(*model, S1).substr(setEntryText(*model, S1).size() - 10), " (Factory)");
    // No value of an original set is writable.
    std::string error;
    EXPECT_FALSE(model->isWritable("algaename0"));
    EXPECT_FALSE(model->setParameterValue("algaename0", "Blues", error, false));

    // A second manager works over the same parameter model here. The counter is a client of the
    // first manager only, so its unchanged count shows that the failed selection for KV-2, which
    // has no sets, does not reach the first one's clients.
    CParameterManagerModel other(&parameters);
    ASSERT_TRUE(other.setUnit("KV-2"));
    const int before = counter.count;
    EXPECT_FALSE(other.selectParameterSet("KV-2", -1.0));
    EXPECT_EQ(counter.count, before);
}

TEST_F(ParameterManagerModelTest, DisplaysAndChecksValuesAndStoresThemInTheCFormat) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    // The database holds "1". The display text is the mapping's entry at that index, and with
    // {"no", "yes"} index 1 gives "yes".
    EXPECT_EQ(model->getParameterValue("useforfit0"), "yes");
    EXPECT_EQ(model->getParameterValue("offset_led0"), "0.5");
    EXPECT_EQ(model->getMapping("useforfit0"), (std::vector<std::string>{"no", "yes"}));
    EXPECT_FALSE(model->getCategories(false).empty());
    EXPECT_FALSE(model->getCategoryText("kv_fit").empty());

    // The rows build on each other: all of them edit set S2, and each is applied before the next
    // one starts. For a refused row, "stored" is therefore the value left by the last accepted row
    // of that parameter, or the fixture's.
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
        const char* stored;  // what the database holds after the apply
    };
    // The fit flags show the order at work. The fixture sets useforfit0 to useforfit4 to 1 and
    // useforfit5 to 0, so five classes are in use and "yes" for a sixth is refused. After
    // useforfit0 goes to "no" four are left, and the same "yes" is accepted. Moving one of these
    // rows changes the result of the others. 2147483648 is one more than a signed 32-bit integer
    // can hold.
    const Case cases[] = {
        {"wavelength_led0", "12abc", false, "470"},
        {"wavelength_led0", "2147483648", false, "470"},
        {"wavelength_led0", "70000", false, "470"},
        {"wavelength_led0", "650", true, "650"},
        {"offset_led0", "0.123456789012345", true, "0.123456789012345"},
        {"offset_led0", "x", false, "0.123456789012345"},
        {"algaename0", "A name that is far too long", false, "Greens"},
        {"useforfit5", "maybe", false, "0"},
        {"useforfit5", "yes", false, "0"},  // a sixth class
        {"useforfit0", "no", true, "0"},
        {"useforfit5", "yes", true, "1"},  // five again
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(model->setParameterValue(c.name, c.text, error, false), c.accepted) << c.name << " " << c.text;
        if (!c.accepted && std::string(c.text) == "70000") {
            EXPECT_FALSE(error.empty());
        }
        // The changes are applied after a refused edit too. That succeeds with nothing to write,
        // and the stored value then shows that the refusal left no pending edit behind.
        ASSERT_TRUE(model->applyChanges()) << c.name;
        EXPECT_EQ(stored(S2, c.name), c.stored) << c.name << " " << c.text;
    }
    // Shown with the parameter's precision, stored with all its digits.
    EXPECT_EQ(model->getParameterValue("offset_led0"), "0.12346");
    // The same text again changes nothing.
    const int before = counter.count;
    std::string error;
    // The set already holds "1" for this flag, and "yes" maps to the same value. The call still
    // answers true, but it leaves nothing to apply and sends the clients no update.
    EXPECT_TRUE(model->setParameterValue("useforfit5", "yes", error, false));
    EXPECT_FALSE(model->hasPendingChanges());
    EXPECT_EQ(counter.count, before);
    // A parameter of the administrator is not writable at the expert level.
    EXPECT_TRUE(model->isWritable("trans_offset"));
    // Whether a value is writable is judged for each parameter at the current level: at 20000
    // trans_offset drops out while algaename0 stays open. The level goes back to 10000 before the
    // next edit.
    model->setAccessLevel(20000);
    EXPECT_FALSE(model->isWritable("trans_offset"));
    EXPECT_TRUE(model->isWritable("algaename0"));
    // An edit of a parameter the set has no value of yet is appended to the set.
    model->setAccessLevel(10000);
    // The fixture gives S2 a value for offset_led0 but none for offset_led1, so the apply has to
    // add a row where the edits above changed an existing one.
    EXPECT_TRUE(model->setParameterValue("offset_led1", "2.5", error, false));
    EXPECT_TRUE(model->applyChanges());
    EXPECT_EQ(stored(S2, "offset_led1"), "2.5");
    // An allowed empty text passes "len" but not "min".
    EXPECT_TRUE(model->setParameterValue("algaename0", "", error, true));
    // The last argument permits an empty text, yet a parameter with a lower bound still refuses
    // it, as there is no number to hold against the bound.
    EXPECT_FALSE(model->setParameterValue("wavelength_led0", "", error, true));
}

// A number shows with the decimal sign of the program's language and without digit grouping,
// whatever the system's locale; a typed number takes "." or "," in every language (an exponent
// too, as a shown number may have one) and is stored in the C form, but a thousand written with
// the language's grouping sign is refused.
TEST_F(ParameterManagerModelTest, NumbersShowInTheProgramsLanguageAndTakeEitherDecimalSign) {
    // A system locale that writes 12345.6 as "12.345,6".
    struct GroupingCommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // A grouping string holds the group sizes as character codes, not as digits. The single
        // character of code 3 makes groups of three, whereas the text "3" would mean groups of 51.
        std::string do_grouping() const override { return "\3"; }
    };
    // "shown" is indexed by the session: entry 0 belongs to the first pass of the loop below,
    // entry 1 to the second. A new session needs another entry in each row.
    struct Typed {
        const char* text;
        const char* stored;
        const char* shown[2];  // in German on a C system, in English on a German system
    };
    // Storing and showing part ways from the third row on. 12345,6 is stored with its decimal but
    // shown in five significant digits, which rounds it to 12346 and leaves no decimal sign.
    // 150000 has six digits before the point, more than five, so it is shown with an exponent, and
    // -123456.7 becomes -1.2346e+05 in the same way.
    const Typed typed[] = {
        {"12,5", "12.5", {"12,5", "12.5"}},
        {" 0.25 ", "0.25", {"0,25", "0.25"}},
        {"12345,6", "12345.6", {"12346", "12346"}},  // five significant digits
        {"1,5e+05", "150000", {"1,5e+05", "1.5e+05"}},
        {"-123456.7", "-123456.7", {"-1,2346e+05", "-1.2346e+05"}},
    };
    // Language and locale disagree on purpose: German runs on the C locale, English on one with a
    // decimal comma. A text built from the locale instead of the language would fail in both
    // passes. The locale takes over the facet made with new and deletes it, so the test must not.
    const std::pair<const char*, std::locale> sessions[] = {
        {"Deutsch", std::locale::classic()}, {"English", std::locale(std::locale::classic(), new GroupingCommaPunct)}};
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(sessions[s].first);
        // The language and the user locale are set before the first edit of a pass, since both the
        // reading of the typed text and the display text are checked under them.
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(sessions[s].first));
        NumberFormats::setUserLocale(sessions[s].second);
        for (const Typed& t : typed) {
            std::string error;
            EXPECT_TRUE(model->setParameterValue("offset_led0", t.text, error, false)) << t.text << ": " << error;
            ASSERT_TRUE(model->applyChanges());
            EXPECT_EQ(stored(S2, "offset_led0"), t.stored) << t.text;
            // The shown text is read after the apply, so it comes from a value that was parsed,
            // stored in the C form and formatted again for the language.
            EXPECT_EQ(model->getParameterValue("offset_led0"), t.shown[s]) << t.text;
        }
        // A whole number takes either sign too; a text that is no number is refused.
        std::string error;
        // What counts is the value, not the sign: "650,0" is a whole number and is taken as 650,
        // while "650,5" has a fraction and is refused for an integer parameter.
        EXPECT_TRUE(model->setParameterValue("wavelength_led0", "650,0", error, false));
        EXPECT_FALSE(model->setParameterValue("wavelength_led0", "650,5", error, false));
        // With both signs in one text there is no single decimal sign to read, and the text is
        // refused in German and in English alike.
        EXPECT_FALSE(model->setParameterValue("offset_led0", "1.234,5", error, false));
        // A thousand written with the language's grouping sign is refused, saying how to write it.
        const std::string thousand = s == 0 ? "1.000" : "1,000";
        for (const char* name : {"offset_led0", "wavelength_led0"}) {
            EXPECT_FALSE(model->setParameterValue(name, thousand, error, false)) << name;
            // rfind with start position 0 can match only at the beginning, so this asks whether
            // the message starts with the typed text in quotes. The next check looks for the
            // ungrouped 1000 with a blank before it.
            EXPECT_EQ(error.rfind("\"" + thousand + "\"", 0), 0u) << error;
            EXPECT_NE(error.find(" 1000"), std::string::npos) << error;
        }
        // Only the "650,0" edit is pending here. The stored "650" shows that the refusals after it
        // neither replaced it nor took it back.
        ASSERT_TRUE(model->applyChanges());
        EXPECT_EQ(stored(S2, "wavelength_led0"), "650");
    }
    // The locale and the formatter instance belong to the whole program. Without these two lines
    // the tests that follow would start with the comma locale and with the language chosen last.
    NumberFormats::setUserLocale(std::locale::classic());
    ZynLanguageFormatter::destroyInstance();
}

TEST_F(ParameterManagerModelTest, NewSetsAnswerTheirOwnDateAndNamesAreLimited) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    // A set dated in the future (a clock set back) does not hide the new set's date.
    auto c = open(path);
    // The original set is moved to day 90000, more than a century ahead, which makes it the unit's
    // newest. An implementation that looked up the newest date after the insert would answer 90000
    // instead of the date of the set it had just made.
    ASSERT_EQ(c->execBound("update T_ParameterSet set DateTime = 90000 where DateTime = ?", {Variant(S1)}), 0);
    c->close();
    // With no template mode, no list of names and no source, the new set is a copy of the selected
    // one. That is why wavelength_led0 reads 470 in it.
    const double copy = model->createParameterSet("Copy", false, {}, nullptr);
    ASSERT_NE(copy, kFailedSetDate);
    EXPECT_LT(copy, 90000.0);
    EXPECT_EQ(stored(copy, "wavelength_led0"), "470");
    // Creating a set does not select it: the manager stays on S2, and a caller who wants to show
    // the copy has to select it.
    EXPECT_EQ(model->getCurrentDate(), S2);
    // 26 characters are one more than a set name may have. The call makes no set and answers
    // kFailedSetDate, so callers have to compare the result before using it as a date.
    EXPECT_EQ(model->createParameterSet(std::string(26, 'n'), false, {}, nullptr), kFailedSetDate);
    // The limit counts bytes, but a character is not split. 24 letters and a two-byte character
    // make 26 bytes, and a cut at 25 would leave half of the last character, so it is dropped
    // whole and 24 bytes remain.
    EXPECT_EQ(limitSetName(std::string(24, 'n') + "\xC3\xA4"), std::string(24, 'n'));
    EXPECT_EQ(limitSetName("Lake"), "Lake");
}

TEST_F(ParameterManagerModelTest, DeletingTheCurrentSetSelectsTheFollowingOne) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    // The copy is dated at its creation and comes after S2, which gives the order S1, S2, copy.
    // The two deletions below walk through it.
    const double copy = model->createParameterSet("", false, {}, nullptr);
    ASSERT_TRUE(model->selectParameterSet("", S2));
    // An empty list of dates stands for the current set. S2 is removed, and the selection moves on
    // to the next later set, the copy.
    ASSERT_TRUE(model->deleteParameterSets({}));
    EXPECT_EQ(model->getCurrentDate(), copy);
    EXPECT_EQ(count(path, "select * from T_ParameterSet where DateTime = ?", {Variant(S2)}), 0);
    // The copy is the last in the list, so no later set follows it. The selection then falls back
    // to the newest one left, which is S1.
    ASSERT_TRUE(model->deleteParameterSets({}));
    EXPECT_EQ(model->getCurrentDate(), S1);  // the newest left
}

TEST_F(ParameterManagerModelTest, TemplatesTakeTheSchemeValuesOfASet) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    // The templates get a parameter model and connection of their own, so that this manager and
    // the one holding the source set can be on different units at once.
    ZynParameterModel schemeSource;
    ASSERT_TRUE(schemeSource.connect(path));
    CParameterManagerModel templates(&schemeSource);
    // The name given is that of the unit type, "kv", and not of a unit such as "KV-1". The sets of
    // this manager are then the type's templates.
    ASSERT_TRUE(templates.setUnit("kv"));
    const std::vector<std::string> schemes = templates.getTemplates();
    ASSERT_FALSE(schemes.empty());
    EXPECT_EQ(schemes[0], "Yellow substances");
    const std::vector<std::string> names = templates.getTemplateParameters(0);
    ASSERT_NE(std::find(names.begin(), names.end(), "algaename0"), names.end());
    // A scheme index past the end gives an empty list, not an error, so the caller has to check
    // for it.
    EXPECT_TRUE(templates.getTemplateParameters(99).empty());
    // Values come from the set selected in the source manager, limited to the names listed.
    // algaename0 is in the scheme and brings "Greens". wavelength_led0 has the value 470 in the
    // source but is not listed, so it stays without a value and reads as empty.
    const double date = templates.createParameterSet("YS", true, names, model.get());
    ASSERT_GT(date, 0);
    ASSERT_NE(date, kFailedSetDate);
    ASSERT_TRUE(templates.selectParameterSet("", date));
    EXPECT_EQ(templates.getParameterValue("algaename0"), "Greens");
    EXPECT_EQ(templates.getParameterValue("wavelength_led0"), "");  // not in the scheme
    EXPECT_EQ(templates.getSetName(date), "YS");
}

TEST_F(ParameterManagerModelTest, TakeOverChecksTheIdentityAndRollsBackARefusal) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    // The take-over needs two sets of one unit: S2 stays selected in the target while a second
    // manager works on this copy as the source.
    const double copy = model->createParameterSet("", false, {}, nullptr);
    ZynParameterModel sourceParameters;
    ASSERT_TRUE(sourceParameters.connect(path));
    CParameterManagerModel source(&sourceParameters);
    ASSERT_TRUE(source.setUnit("KV-1"));
    ASSERT_TRUE(source.selectParameterSet("", copy));
    std::string error;
    ASSERT_TRUE(source.setParameterValue("algaename0", "Blues", error, false));
    ASSERT_TRUE(source.applyChanges());
    EXPECT_FALSE(source.isWritable("serial"));  // an instrument's own: set here as the instrument would
    setSerial(copy, "4712");
    // The serial number was written by SQL, past the manager. Selecting the set again reads it in,
    // and the take-over then compares the new value.
    ASSERT_TRUE(source.selectParameterSet("", copy));

    // The start value -1 is none of the expected results, so a status the call failed to write
    // would show up.
    int status = -1;
    // The source has serial 4712 and the target 4711. A difference in one of the identity
    // parameters ends the take-over with status 4 before anything is kept, although the class name
    // differs as well and could have been written.
    EXPECT_FALSE(model->takeOverParameters(&source, &status, identityParameters()));
    EXPECT_EQ(status, 4);
    EXPECT_FALSE(model->hasPendingChanges());

    setSerial(copy, "4711");
    ASSERT_TRUE(source.selectParameterSet("", copy));
    // With equal serial numbers the values arrive in the target as pending edits. They can be read
    // at once, but the database holds them only after applyChanges.
    EXPECT_TRUE(model->takeOverParameters(&source, &status, identityParameters()));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(model->getParameterValue("algaename0"), "Blues");
    ASSERT_TRUE(model->applyChanges());
    EXPECT_EQ(stored(S2, "algaename0"), "Blues");

    // A value the target refuses takes back what was taken over before it.
    ASSERT_TRUE(source.setParameterValue("algaename0", "Reds", error, false));
    // This edit creates the row for algaename1, which the fixture does not store. setValue only
    // updates existing rows, so without it the overlong name below would go nowhere and the
    // refusal would not be provoked.
    ASSERT_TRUE(source.setParameterValue("algaename1", "Blues", error, false));
    ASSERT_TRUE(source.applyChanges());
    setValue(copy, "algaename1", "A class name longer than twenty");
    ASSERT_TRUE(source.selectParameterSet("", copy));
    // algaename0 = "Reds" is acceptable by itself, but the 31 characters of algaename1 are not.
    // The whole take-over is undone with status 3, and the class name reads "Blues" again, the
    // value applied before.
    EXPECT_FALSE(model->takeOverParameters(&source, &status, identityParameters()));
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(model->hasPendingChanges());
    EXPECT_EQ(model->getParameterValue("algaename0"), "Blues");
}

TEST_F(ParameterManagerModelTest, RendersTheSetAsTextAndExportsIt) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    model->setAccessLevel(40000);
    // With true the table also lists parameters above the current access level. The check that
    // follows makes sure that the caller's level of 40000 is still in force afterwards.
    const std::string all = model->getTableText("Name", "Value", "Unit", true, "\t", "\r\n");
    EXPECT_EQ(model->getAccessLevel(), 40000);
    const std::string user = model->getTableText("Name", "Value", "Unit", false, "\t", "\r\n");
    EXPECT_GT(all.size(), user.size());
    // Each category starts with the column titles after an empty line. Both separators are the
    // caller's: the tab between the columns and the line end passed in.
    EXPECT_NE(all.find("\r\n\r\nName\tValue\tUnit\r\n"), std::string::npos);
    // Two empty lines between a category's last row and the next category.
    EXPECT_NE(all.find("\r\n\r\n\r\n"), std::string::npos);

    const std::string target = newDatabase("target.qdb");
    int status = -1;
    // The last argument decides about a set the target already has. With false the first export
    // succeeds with status 0, and the same call repeated below finds its own result and answers 1
    // without replacing it.
    EXPECT_TRUE(model->exportParameterSet(target, &status, false));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stored(S2, "wavelength_led0"), scalar(target, "select pv.Value from T_ParameterValue pv, T_ParameterSet ps,"
                                                            " T_Co_ParameterValue c where pv.ID_ParameterSet ="
                                                            " ps.ID_ParameterSet and pv.ID_Co_ParameterValue ="
                                                            " c.ID_Co_ParameterValue and c.Name = 'wavelength_led0'"));
    EXPECT_FALSE(model->exportParameterSet(target, &status, false));
    EXPECT_EQ(status, 1);
    // The folder of this path does not exist, so no database can be opened there. That has a
    // status of its own, 2, which lets a caller tell it from a set already present.
    EXPECT_FALSE(model->exportParameterSet(tmp.file("missing/none.qdb"), &status, false));
    EXPECT_EQ(status, 2);
}

// Recalculation as the document offers it, counted.
class Recalc : public CRecalcDataInterface {
public:
    bool canRecalcData() override { return possible; }
    // A set's date is a positive number of days, so 0 can stand for "not recalculated yet" and no
    // separate flag is needed.
    bool hasRecalculatedData() override { return recalculatedWith > 0; }
    bool recalcWithParameterSet(double date) override {
        recalculatedWith = date;
        return true;
    }
    bool possible = true;
    double recalculatedWith = 0;
};

TEST_F(ParameterManagerModelTest, TheSheetEditsACopyOnTheRecalcPageAndWritesItOnOk) {
    testsupport::ensureQtApp("test_parameters");
    ASSERT_TRUE(model->selectParameterSet("KV-1", -1.0));
    ZynParameterModel schemeSource;
    ASSERT_TRUE(schemeSource.connect(path));
    CParameterManagerModel templates(&schemeSource);
    ASSERT_TRUE(templates.setUnit("kv"));
    Recalc recalc;
    recalc.possible = false;
    {
        // Recalc impossible: no Recalc page, and its start page falls back to the first.
        CParameterManagerBaseSheet sheet(nullptr, 242, model.get(), nullptr, &recalc, &templates);
        // The start page asked for is the recalculation page, but canRecalcData answers false and
        // the page is left out. The sheet opens on index 0 instead of an index it does not have.
        ASSERT_EQ(sheet.pageCount(), 2);
        EXPECT_EQ(sheet.sheet().activeIndex(), 0);
        EXPECT_EQ(sheet.tree()->topLevelItemCount(), 2);
    }
    recalc.possible = true;
    // The answer of canRecalcData is taken up when a sheet is built, so the changed flag needs a
    // new sheet. Now there are three pages, and the same start page number leads to index 2.
    CParameterManagerBaseSheet sheet(nullptr, 242, model.get(), nullptr, &recalc, &templates);
    ASSERT_EQ(sheet.pageCount(), 3);
    ASSERT_EQ(sheet.sheet().activeIndex(), 2);
    ParameterManagerPageWidget* page = sheet.pageWidget(2);
    EXPECT_EQ(page->page().stateText(), "Adapted");
    // A copy made by "Create copy" is shown and edited in place.
    struct Name : platform::ModalAnswererInterface {
        // The answerer is called in place of running a modal dialog, which would wait for a user
        // and hold up the test. A dialog of another kind is rejected, so an unexpected question
        // cannot pass as an answer.
        int answer(QDialog& dialog) override {
            auto* d = dynamic_cast<ParamSetNameDlg*>(&dialog);
            if (!d) return QDialog::Rejected;
            d->edit()->setText(QString::fromStdString(std::string(30, 'x')));
            // QLineEdit emits textEdited for typing but not for setText. The signal is sent by
            // hand so that the dialog's reaction to typing takes part, and the 30 letters end up
            // as a name of 25.
            emit d->edit()->textEdited(d->edit()->text());
            d->accept();
            return QDialog::Accepted;
        }
    } name;
    // The answerer is a local object known by its address. The previous one is kept and put back
    // right after the click, before this one goes out of scope.
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&name);
    page->button(pmpage::CreateCopy)->click();
    platform::setModalAnswerer(previous);
    // Unlike createParameterSet by itself, the page's command also selects the copy. The current
    // date is therefore the new set's.
    const double copy = model->getCurrentDate();
    ASSERT_GT(copy, S2);
    EXPECT_EQ(model->getSetName(copy), std::string(25, 'x'));

    int row = -1;
    // The loop stops as soon as the row is found, which leaves the page on the tab that holds it.
    // The row number counts within that tab only, so the clicks below depend on this. The widget
    // is refreshed because the tab is changed in the page behind it.
    for (int tab = 0; tab < static_cast<int>(page->page().tabTitles().size()) && row < 0; ++tab) {
        page->page().selectTab(tab);
        page->refresh();
        const auto& rows = page->page().rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].name == "wavelength_led0") row = static_cast<int>(r);
    }
    ASSERT_GE(row, 0);
    page->clickRow(row);
    EXPECT_EQ(page->inPlaceEditor(), nullptr);  // the first click only selects
    page->clickRow(row);
    auto* edit = qobject_cast<QLineEdit*>(page->inPlaceEditor());
    ASSERT_NE(edit, nullptr);
    edit->setText("505");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the edit is already entered when the next
    // line looks for it. The editor pointer is not used again after this, as finishing an edit may
    // remove the editor.
    QApplication::sendEvent(edit, &enter);
    EXPECT_TRUE(model->hasPendingChanges());
    // A recalculation is given only the date of a set, so it can work with stored values alone.
    // The button stays disabled while the 505 exists as a pending edit and the database still says
    // 470.
    EXPECT_FALSE(page->button(pmpage::Recalculate)->isEnabled());
    EXPECT_EQ(stored(copy, "wavelength_led0"), "470");
    // OK applies the pending edit before the sheet closes with Accepted.
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(stored(copy, "wavelength_led0"), "505");
}

TEST_F(ParameterManagerModelTest, DeletingATemplateAsksFirst) {
    ZynParameterModel schemeSource;
    ASSERT_TRUE(schemeSource.connect(path));
    CParameterManagerModel templates(&schemeSource);
    ASSERT_TRUE(templates.setUnit("kv"));
    // No names and no source are given, so this template starts without copied values. It only has
    // to exist for the deletion.
    const double date = templates.createParameterSet("T", true, {}, nullptr);
    ASSERT_TRUE(templates.selectParameterSet("", date));
    ParameterManagerSheet sheet(240, model.get(), nullptr, nullptr, &templates);
    ASSERT_EQ(sheet.pageCount(), 1);
    ParameterManagerPage& page = sheet.page(0);
    {
        // The scripted box lives in a block of its own, so that its answer No is gone before the
        // second box with Yes takes over.
        testsupport::ScriptedMessageBox no({platform::MessageAnswer::No});
        page.command(pmpage::Delete);
        ASSERT_EQ(no.asked.size(), 1u);
    }
    // After No the template is still the only one in the list. Only the second command, answered
    // with Yes, empties it.
    EXPECT_EQ(templates.getParameterSetDates(false), std::vector<double>{date});
    testsupport::ScriptedMessageBox yes({platform::MessageAnswer::Yes});
    page.command(pmpage::Delete);
    EXPECT_TRUE(templates.getParameterSetDates(false).empty());
}

// The instrument as the parameter manager borrows it: a set of the same database stands for
// its parameter memory; what is applied to the lent model is written there.
class Instrument : public ParameterManagerDeviceInterface {
public:
    Instrument(std::string path, double date) : m_path(std::move(path)), m_date(date) {}
    bool isConnected(int) override { return true; }
    // Every borrowing opens a new connection and reads the set afresh, so it sees a serial number
    // written to the database just before. The instrument keeps ownership of the model. The caller
    // gives the pointer back and does not delete it, and nullptr means that no parameters could be
    // read.
    CParameterManagerModel* getOnlineParameterManagerModel() override {
        m_parameters = std::make_unique<ZynParameterModel>();
        if (!m_parameters->connect(m_path)) return nullptr;
        m_model = std::make_unique<CParameterManagerModel>(m_parameters.get());
        if (!m_model->setUnit("KV-1") || !m_model->selectParameterSet("KV-1", m_date)) return nullptr;
        return m_model.get();
    }
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override {
        // Only the model lent out is taken back. Another pointer is refused without being counted,
        // so "released" tells how many borrowings were closed properly.
        if (model != m_model.get()) return false;
        ++released;
        // The model works on the parameter model through a plain pointer, so it has to go first.
        m_model.reset();
        m_parameters.reset();
        return true;
    }
    int released = 0;

private:
    std::string m_path;
    double m_date;
    // Members are destroyed in reverse order. With the parameter model declared before the
    // manager, the manager is gone first even when a borrowing is still open at the end.
    std::unique_ptr<ZynParameterModel> m_parameters;
    std::unique_ptr<CParameterManagerModel> m_model;
};

// The search leaves the page on the tab where the name was found. The index counts within that
// tab, so selecting another tab makes it meaningless. Without a match the result is -1 and the
// last tab stays selected.
int rowOf(ParameterManagerPage& page, const std::string& name) {
    for (int tab = 0; tab < static_cast<int>(page.tabTitles().size()); ++tab) {
        page.selectTab(tab);
        const auto& rows = page.rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].name == name) return static_cast<int>(r);
    }
    return -1;
}

TEST_F(ParameterManagerModelTest, UploadsWithoutAMatchingSerialNumberAskOrAreRefused) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    // The instrument's memory: a copy of the shown set with another class name.
    const double memory = moveSet(model->createParameterSet("", false, {}, nullptr), 46000.5);
    CParameterManagerModel& templates = openTemplates();
    const double blues = templates.createParameterSet("Blues", true, {}, nullptr);
    ASSERT_TRUE(templates.selectParameterSet("", blues));
    std::string error;
    ASSERT_TRUE(templates.setParameterValue("algaename0", "Blues", error, true));
    ASSERT_TRUE(templates.applyChanges());
    Recalc recalc;
    Instrument instrument(path, memory);

    const std::string question = parameterText(40240), refused = parameterText(33472);
    // One row is one upload in a sheet of its own. "told" holds a keyword that the loop turns into
    // the text of the question or of the refusal.
    struct Case {
        int page;            // the page that uploads
        const char* serial;  // the instrument's
        platform::MessageAnswer answer;
        const char* told;      // the question or message, "" for none
        const char* expected;  // the instrument's class name afterwards
    };
    using A = platform::MessageAnswer;
    // "Reds" is written to the instrument before each row, so seeing it afterwards means that
    // nothing was sent. "Greens" is the class name of the shown set S2, "Blues" that of the
    // template. For a set the serial number decides: missing asks, 4712 is refused although Yes
    // stands ready, and 4711 is sent without a word. For a template even 4711 asks.
    const Case cases[] = {
        {pmpage::History, "", A::No, "ask", "Reds"},      {pmpage::History, "", A::Yes, "ask", "Greens"},
        {pmpage::History, "4712", A::Yes, "refuse", "Reds"}, {pmpage::History, "4711", A::Yes, "", "Greens"},
        // A template names no instrument: it is sent only when the user agrees.
        {pmpage::Templates, "4711", A::No, "ask", "Reds"}, {pmpage::Templates, "4711", A::Yes, "ask", "Blues"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " serial '" + c.serial + "'");
        // Serial number and class name are written again for each row, because an accepted upload
        // overwrites the instrument's set.
        setSerial(memory, c.serial);
        setValue(memory, "algaename0", "Reds");
        ParameterManagerSheet sheet(0, model.get(), &instrument, &recalc, &templates);
        ParameterManagerPage* page = nullptr;
        // The page is found by its dialog number and not by its position, since the pages a sheet
        // has depend on what it is given.
        for (int i = 0; i < sheet.pageCount(); ++i)
            if (sheet.page(i).dialog() == c.page) page = &sheet.page(i);
        ASSERT_NE(page, nullptr);
        const int released = instrument.released;
        testsupport::ScriptedMessageBox messages({c.answer});
        page->command(c.page == pmpage::History ? pmpage::UploadSet : pmpage::UploadTemplate);
        const std::string told = std::string(c.told) == "ask" ? question : std::string(c.told) == "refuse" ? refused : "";
        if (told.empty()) {
            EXPECT_TRUE(messages.asked.empty());
        } else {
            ASSERT_EQ(messages.asked.size(), 1u) << messages.asked.back().text;
            EXPECT_EQ(messages.asked[0].text, told);
        }
        EXPECT_EQ(stored(memory, "algaename0"), c.expected);
        // Exactly one return per upload is expected, after a No or a refusal as well. A path that
        // left early without returning the model would keep the instrument's connection open.
        EXPECT_EQ(instrument.released, released + 1);  // given back in every case
    }
}

TEST_F(ParameterManagerModelTest, PendingEditsSurviveATemplateMadeFromTheShownSet) {
    // At the expert level a template from a scheme reads the set at the administrator's level.
    model->setAccessLevel(20000);
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    CParameterManagerModel& templates = openTemplates();
    templates.setAccessLevel(20000);
    // This template is moved to another date because the command below makes a second one, perhaps
    // within the same second, and a template is selected by its date.
    const double shownTemplate = moveSet(templates.createParameterSet("T", true, {}, nullptr), 46000.5);
    ASSERT_TRUE(templates.selectParameterSet("", shownTemplate));
    Recalc recalc;
    ParameterManagerSheet sheet(0, model.get(), nullptr, &recalc, &templates);
    ASSERT_EQ(sheet.pageCount(), 3);
    ParameterManagerPage& history = sheet.page(0);
    ParameterManagerPage& templatePage = sheet.page(1);
    ParameterManagerPage& edits = sheet.page(2);
    ASSERT_EQ(edits.dialog(), pmpage::Recalc);
    const int row = rowOf(edits, "algaename0");
    ASSERT_GE(row, 0);
    std::string error;
    // Two managers now carry edits side by side: this one for the set, and the template manager
    // for its own set a few lines below. Creating the new template must keep the first and settle
    // the second.
    ASSERT_TRUE(edits.editValue(row, "Blues", error));
    ASSERT_TRUE(model->hasPendingChanges());
    // The shown template is edited, too.
    const int templateRow = rowOf(templatePage, "algaename1");
    ASSERT_GE(templateRow, 0);
    ASSERT_TRUE(templatePage.editValue(templateRow, "Reds", error));

    // The text of every level leaves the edit pending and shows it.
    EXPECT_NE(model->getTableText("Name", "Value", "Unit", true, "\t", "\n").find("\tBlues\t"), std::string::npos);
    EXPECT_TRUE(model->hasPendingChanges());

    ParameterManagerPrompts prompts;
    // The prompt replaces the dialog. It picks scheme 0, gives a name and answers true, as a user
    // pressing OK would.
    prompts.templateFromScheme = [](const std::vector<std::string>&, int& scheme, std::string& name) {
        scheme = 0;
        name = "YS";
        return true;
    };
    history.setPrompts(prompts);
    // The new template is shown next: the shown one's edit is applied first when the user wants.
    testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes, platform::MessageAnswer::No});
    history.command(pmpage::Template);
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[0].text, parameterText(33477));
    EXPECT_EQ(answers.asked[1].text, parameterText(33514));  // "created; show it?"
    EXPECT_EQ(stored(shownTemplate, "algaename1"), "Reds");
    // The template manager has the new template selected even though the question about showing it
    // was answered with No.
    EXPECT_EQ(templates.getSetName(templates.getCurrentDate()), "YS");
    // The new template takes its values from the manager and not from the database, so it gets the
    // pending "Blues". The set itself is stored only by the apply at the end.
    EXPECT_EQ(templates.getParameterValue("algaename0"), "Blues");  // the set as shown
    EXPECT_EQ(model->getAccessLevel(), 20000);
    EXPECT_EQ(model->getParameterValue("algaename0"), "Blues");
    // -1 goes with success here: the check after it finds the edit in the database.
    EXPECT_EQ(sheet.apply(), -1);
    EXPECT_EQ(stored(S2, "algaename0"), "Blues");
}

// A session open on the export's target file.
TEST_F(ParameterManagerModelTest, TheManagersRefusalOfATypedValueNamesTheParameter) {
    // The catalogue's refusal alone ("Only integers allowed.") does not say which of the rows
    // was wrong: the page's refusal names the parameter, in the catalogue's language.
    struct Case {
        const char* language;
        const char* name;
        const char* typed;
        const char* told;
    };
    // 12.5 is a number but not a whole one, 70000 is whole but above 65535, and 12abc is no
    // number. The first and the last lead to the same rule, told once in English and once in
    // German, with the parameter's name translated as well.
    const Case cases[] = {
        {"English", "wavelength_led0", "12.5", "Wavelength of LED 1: Only integers allowed."},
        {"English", "wavelength_led0", "70000", "Wavelength of LED 1: Value is out of range {0 .. 65535}."},
        {"Deutsch", "wavelength_led0", "12abc", "Wellenlänge LED 1: Nur ganze Zahlen erlaubt."},
    };
    Recalc recalc;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.typed);
        // A connection opened in a language reads the catalogue's texts of that language.
        SQLiteDBFacade::getInstance()->setLanguage(c.language);
        ZynParameterModel inLanguage;
        ASSERT_TRUE(inLanguage.connect(path));
        CParameterManagerModel manager(&inLanguage, nullptr, nullptr, &factory);
        ASSERT_TRUE(manager.setUnit("KV-1"));
        ASSERT_TRUE(manager.selectParameterSet("KV-1", S2));
        ParameterManagerSheet sheet(0, &manager, nullptr, &recalc, nullptr);
        ParameterManagerPage* edits = nullptr;
        for (int i = 0; i < sheet.pageCount(); ++i)
            if (sheet.page(i).dialog() == pmpage::Recalc) edits = &sheet.page(i);
        ASSERT_NE(edits, nullptr);
        // rowOf also leaves the page on the tab of the row, and editValue takes the row as an
        // index within that tab.
        const int row = rowOf(*edits, c.name);
        ASSERT_GE(row, 0);
        std::string error;
        EXPECT_FALSE(edits->editValue(row, c.typed, error));
        EXPECT_EQ(error, c.told);
        EXPECT_FALSE(manager.hasPendingChanges());
    }
    // The facade is shared by the whole program, so a later connection would read German texts
    // without this.
    SQLiteDBFacade::getInstance()->setLanguage("English");
}

// The session's name is the path of the database file it stands for. Counting the reloads shows
// whether an export told the sessions open on its target.
struct TargetSession : ZynModelSessionInterface {
    explicit TargetSession(std::string file) : name(std::move(file)) {}
    std::string getSessionName() override { return name; }
    void reload(DataEvent*) override { ++reloads; }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    std::string name;
    int reloads = 0;
};

TEST_F(ParameterManagerModelTest, TheValuesSheetMakesANamedCopyAndExportsTheSet) {
    // Without a unit name only the clipboard is offered, even though the second argument asks for
    // the copy command. With a unit but false, the export is added and the copy stays out.
    EXPECT_EQ(ParameterValuesSheet("", true).buttons(), std::vector<int>{ParameterValuesSheet::ClipboardButton});
    EXPECT_EQ(ParameterValuesSheet("KV-1", false).buttons(),
              (std::vector<int>{ParameterValuesSheet::ClipboardButton, ParameterValuesSheet::ExportButton}));
    ParameterValuesSheet sheet("KV-1", true);
    // The sheet takes ownership of the pages. The reference to page 0 taken below stays usable
    // because the sheet lives to the end of the test.
    for (auto& page : makeParameterPages(parameters, 20000)) sheet.addPage(std::move(page));
    ASSERT_GE(sheet.pageCount(), 2);
    PropPageParameter_Dlg_1& first = sheet.page(0);
    // There is no window here to call the page's handlers, so the test does it. Initialising the
    // first page puts the sheet on the newest set, S2.
    first.OnInitDialog();
    EXPECT_EQ(sheet.getDate(), S2);
    // While values are unapplied neither a copy nor an export is offered.
    sheet.setModified(true);
    EXPECT_FALSE(sheet.isEnabled(ParameterValuesSheet::CopyButton));
    EXPECT_FALSE(sheet.isEnabled(ParameterValuesSheet::ExportButton));
    EXPECT_TRUE(sheet.isEnabled(ParameterValuesSheet::ClipboardButton));
    sheet.setModified(false);

    // A copy of the original set: named, writable, shown by every page.
    first.OnSelchangeSetDate(0);
    ASSERT_EQ(sheet.getDate(), S1);
    EXPECT_EQ(first.stateText(), "Original");
    // Every page on the sheet's set: whether the class name may be changed there.
    auto className = [&sheet](double date) {
        int writable = -1;
        for (int i = 0; i < sheet.pageCount(); ++i) {
            PropPageParameter_Dlg_1& p = sheet.page(i);
            if (p.isInitialised())
                p.OnSetActive();
            else
                p.OnInitDialog();
            EXPECT_EQ(p.setDate(), date) << i;
            for (const auto& r : p.rows())
                if (r.name == "algaename0") writable = r.writable;
        }
        return writable;
    };
    EXPECT_EQ(className(S1), 0);
    ParameterManagerPrompts prompts;
    // The name depends on the mode passed in. A copy asked for as a template would be called
    // "wrong mode" and fail the check of the entry text.
    prompts.setName = [](bool templateMode, std::string& name) {
        name = templateMode ? "wrong mode" : "Lake copy";
        return true;
    };
    sheet.setPrompts(prompts);
    ASSERT_TRUE(sheet.copyParameterSet(0));
    const double copy = sheet.getDate();
    ASSERT_GT(copy, S2);
    EXPECT_EQ(first.setDate(), copy);
    // The new set is the newest and so the last entry. Twelve characters cover the blank, the
    // brackets and the nine characters of the name.
    EXPECT_EQ(first.setTexts().back().substr(first.setTexts().back().size() - 12), " (Lake copy)");
    EXPECT_EQ(first.stateText(), "Adapted");
    EXPECT_EQ(className(copy), 1);
    // "Diatoms" is the class name in S1, while S2 has "Greens". The value proves that the set
    // shown was copied and not the newest one.
    EXPECT_EQ(stored(copy, "algaename0"), "Diatoms");
    // Cancel in the name dialog makes nothing.
    prompts.setName = [](bool, std::string&) { return false; };
    sheet.setPrompts(prompts);
    EXPECT_FALSE(sheet.copyParameterSet(0));
    EXPECT_EQ(sheet.getDate(), copy);

    // Export into another database file; the documents open on it hear of the new set.
    const std::string target = newDatabase("target.qdb");
    const std::string notAFolder = tmp.file("plain");
    { std::ofstream(notAFolder) << "x"; }
    std::string chosen = target;
    // "chosen" is captured by reference, so each row of the table below can direct the export to
    // another file without setting the prompts again.
    prompts.exportFile = [&chosen](std::string& file) {
        file = chosen;
        return true;
    };
    sheet.setPrompts(prompts);
    ZynModelSessionHandler handler;
    // From here on "open" names this session and hides the fixture's helper for opening a
    // database.
    TargetSession open(target);
    handler.registerSession(&sheet);
    handler.registerSession(&open);
    sheet.setSessionHandler(&handler);
    const std::string inTarget = "select count(*) from T_ParameterSet where DateTime = ? and Name = 'Lake copy'";
    using A = platform::MessageAnswer;
    struct Case {
        std::string file;
        std::vector<A> answers;
        std::vector<std::uint32_t> told;
        int reloads;  // of the session on the target, in all
    };
    // The reload counts add up over the rows. The first export gives 1, the one answered with No
    // leaves it at 1, overwriting makes it 2, and the failed export adds nothing.
    const Case cases[] = {
        {target, {}, {33293}, 1},
        // The target holds that set now: No leaves it without a word, Yes overwrites it.
        {target, {A::No}, {33292}, 1},
        {target, {A::Yes}, {33292, 33293}, 2},
        // A file that cannot be opened, also for root: its folder is a plain file.
        {notAFolder + "/target.qdb", {}, {33295}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.told.back()));
        chosen = c.file;
        testsupport::ScriptedMessageBox messages({c.answers.begin(), c.answers.end()});
        sheet.exportParameterSet(0);
        ASSERT_EQ(messages.asked.size(), c.told.size());
        for (std::size_t i = 0; i < c.told.size(); ++i) EXPECT_EQ(messages.asked[i].text, parameterText(c.told[i]));
        EXPECT_EQ(open.reloads, c.reloads);
        // One set is expected after every row. Overwriting replaces the set instead of adding a
        // second with the same date, and a failed export to another file leaves this target as it
        // was.
        EXPECT_EQ(scalar(target, inTarget, {Variant(copy)}), "1");
        EXPECT_EQ(sheet.getSessionName(), "*");
    }
    // The handler knows the sessions by address, and both are local objects. They are taken out
    // before the end of the test destroys them.
    handler.unregisterSession(&open);
    handler.unregisterSession(&sheet);
}

TEST(ParameterExportMessages, EachOutcomeOfTheExportIsToldAsItsStatusSays) {
    // Stands in for the manager and needs no database. It answers each export call with the next
    // status in the list, so outcomes that are hard to provoke on a file can be tried.
    struct Export : CParameterManagerModelInterface {
        std::vector<int> statuses;  // of the calls, in order
        std::string getParameterDescription(const std::string&, int) override { return {}; }
        std::string getParameterValue(const std::string&) override { return {}; }
        // statuses.at throws when there are more calls than planned, so a repeated export that
        // nobody agreed to fails the test. Too few calls are caught by comparing the counter with
        // the length of the list.
        bool exportParameterSet(const std::string&, int* status, bool) override {
            *status = statuses.at(calls++);
            return *status == 0;
        }
        std::size_t calls = 0;
    };
    using A = platform::MessageAnswer;
    struct Case {
        std::vector<int> statuses;
        std::vector<A> answers;
        std::vector<std::uint32_t> told;
    };
    // The third row shows the full course: the first call answers 1 and the question 33292
    // appears, Yes leads to a second call, which answers 0, and then 33293 reports success. With
    // No in the second row there is one call and no further message.
    const Case cases[] = {
        {{0}, {}, {33293}},
        {{1}, {A::No}, {33292}},
        {{1, 0}, {A::Yes}, {33292, 33293}},
        {{2}, {}, {33295}},
        {{3}, {}, {33294}},
        {{4}, {}, {}},  // no export was made: nothing is shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statuses.back());
        Export model;
        model.statuses = c.statuses;
        testsupport::ScriptedMessageBox messages({c.answers.begin(), c.answers.end()});
        exportParameterSetAsking(model, "target.qdb");
        EXPECT_EQ(model.calls, c.statuses.size());
        ASSERT_EQ(messages.asked.size(), c.told.size());
        for (std::size_t i = 0; i < c.told.size(); ++i) EXPECT_EQ(messages.asked[i].text, parameterText(c.told[i]));
    }
}

TEST_F(ParameterManagerModelTest, TheValuesSheetWindowOffersItsCommandsAsButtons) {
    testsupport::ensureQtApp("test_parameters");
    ParameterValuesDlg dialog(40127, "KV-1", true, nullptr);
    for (auto& page : makeParameterPages(parameters, 20000)) dialog.addPage(std::move(page));
    // The buttons carry their command number as object name, so they are found by it and not by
    // their text, which depends on the language.
    auto* copyButton = dialog.findChild<QPushButton*>("1806");
    auto* exportButton = dialog.findChild<QPushButton*>("1809");
    ASSERT_NE(copyButton, nullptr);
    ASSERT_NE(exportButton, nullptr);
    EXPECT_EQ(copyButton->text().toStdString(), parameterText(40121));
    EXPECT_EQ(exportButton->text().toStdString(), parameterText(40123));
    // Without the copy option the button does not exist at all, rather than being there disabled.
    EXPECT_EQ(ParameterValuesDlg(40127, "KV-1", false, nullptr).findChild<QPushButton*>("1806"), nullptr);

    // "Create a copy" asks for the name in its dialog; the pages show the copy.
    struct Name : platform::ModalAnswererInterface {
        int answer(QDialog& dialog) override {
            auto* d = dynamic_cast<ParamSetNameDlg*>(&dialog);
            if (!d) return QDialog::Rejected;
            // This name is shorter than the limit, so the text can be set without imitating
            // typing.
            d->edit()->setText("Windowed");
            d->accept();
            return QDialog::Accepted;
        }
    } name;
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&name);
    copyButton->click();
    platform::setModalAnswerer(previous);
    const double copy = dialog.getDate();
    ASSERT_GT(copy, S2);
    EXPECT_EQ(model->getSetName(copy), "Windowed");
    auto* sets = dialog.pageWidget(0)->findChild<QComboBox*>("1038");
    ASSERT_NE(sets, nullptr);
    // Only the end of the entry is compared. The date in front of it is the time of the copy and
    // differs from run to run.
    EXPECT_TRUE(sets->currentText().endsWith(" (Windowed)"));
    // An edit not yet applied disables both.
    dialog.sheet().setModified(true);
    EXPECT_FALSE(copyButton->isEnabled());
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("1911")->isEnabled());
    dialog.sheet().setModified(false);
    EXPECT_TRUE(exportButton->isEnabled());

    // "Export" picks an existing database in the file dialog.
    const std::string target = newDatabase("window.qdb");
    struct File : platform::ModalAnswererInterface {
        std::string file;
        int answer(QDialog& dialog) override {
            // The file dialog is answered by selecting the path and returning Accepted, without
            // closing it through its own button. Other dialogs are rejected.
            auto* d = dynamic_cast<QFileDialog*>(&dialog);
            if (!d) return QDialog::Rejected;
            d->selectFile(QString::fromStdString(file));
            return QDialog::Accepted;
        }
    } file;
    file.file = target;
    previous = platform::setModalAnswerer(&file);
    // No answer is scripted, because a successful first export asks nothing. The one text expected
    // is the report.
    testsupport::ScriptedMessageBox messages;
    exportButton->click();
    platform::setModalAnswerer(previous);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, parameterText(33293));
    EXPECT_EQ(scalar(target, "select count(*) from T_ParameterSet where DateTime = ?", {Variant(copy)}), "1");

    // The clipboard gets the text with every character the sheet shows.
    dialog.OnCopyToClipboard();
    const QString pasted = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(pasted.startsWith("Date: "));
    // The heading is followed by two empty lines, hence three line ends in a row after the
    // device's name.
    EXPECT_TRUE(pasted.contains("Device: KV-1\n\n\n"));
}

}  // namespace
