// The parameter value page over a parameter model: the rows of a category at an access level,
// values taken or refused by the value editors and the n-out-of-m rule, Apply and Cancel; and
// the sheet's widgets offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <map>
#include <memory>

#include "DBCommon/DataTable.h"
#include "ValueEdits.h"
#include "model/ParameterModelInterface.h"
#include "parameters/ParameterValuePage.h"
#include "parameters/ui/ParamEditControls.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "platform/ui/ModalDialog.h"
#include "services/ZynLanguageFormatter.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

namespace {

using namespace paramtest;

// An OLE date counts days from 30 December 1899, and the fraction is the time of day, so this is
// noon on 15 March 2023. The pages are opened with the date 0.0, so a sheet that reports this
// value got it from the model.
constexpr double kSetDate = 45000.5;
// The 5 is the limit and the names after the colon are the rows it is counted over. They must
// match the names the model's constructor builds, and all eight rows carry the same text, so the
// rule applies whichever of them is edited.
const char* const kAlgae = "PARENTnoutofm=5:useforfit0,useforfit1,useforfit2,useforfit3,useforfit4,useforfit5,"
                           "useforfit6,useforfit7";

// The texts are borrowed, not owned: whatever a pointer refers to must live as long as the
// catalogue that holds the entry. String literals do, and for the generated class names the model
// keeps the strings itself.
struct Param {
    const char* set;
    const char* name;
    const char* value;  // null for a null value
    const char* type;
    const char* mapping;
    const char* plausi;
    const char* typeError;
    const char* plausiError;
    int precision;  // -1: null
    // A smaller number means more rights. A row is writable when the user's level is not above
    // this one: "serial" with 10000 is read-only for a user at 20000 and writable for one at
    // 10000.
    int writeLevel;
    const char* unit;
};

// A parameter model over a few catalogue types, in memory; what is saved is kept.
class MemoryParameterModel : public ParameterModelInterface {
public:
    MemoryParameterModel() {
        // Several entries are chosen for their edge cases. The 7 of "pump" is no key of its
        // mapping, "serial" has the stricter write level, and the 999999 of "calibrated" stands
        // for an unset date although it lies above the row's own maximum of 50000.
        std::vector<Param> params = {
            {"fit", "limit", "100", "int", nullptr, "min=0;max=65535", "Only integers allowed.",
             "Value is out of range {0 .. 65535}.", -1, 20000, "digits"},
            {"fit", "factor", "1.5", "dbl", nullptr, nullptr, "Only floating-point numbers allowed.", nullptr, 3, 20000,
             nullptr},
            {"fit", "label", "Lake", "str", nullptr, "len=20", nullptr, "No more than 20 characters allowed.", -1, 20000,
             nullptr},
            {"fit", "pump", "7", "list", "off=0;on=1", nullptr, nullptr, nullptr, -1, 20000, nullptr},
            {"fit", "serial", "4711", "int", nullptr, nullptr, nullptr, nullptr, -1, 10000, nullptr},
            {"device", "mode", "0", "list", "continuous=0;single=1;autostop=2", nullptr, nullptr, nullptr, -1, 20000,
             nullptr},
            {"device", "calibrated", "999999", "day", nullptr, "min=0;max=50000", nullptr, nullptr, -1, 20000, nullptr},
        };
        // The catalogue keeps c_str() pointers into these strings. Without the reserve a growing
        // vector would move the strings, and the pointers taken for earlier names could dangle.
        // The capacity must therefore cover every name added in the loop.
        names.reserve(8);
        for (int i = 0; i < 8; ++i) {
            names.push_back("useforfit" + std::to_string(i));
            // Numbers 0 to 4 start as "1" and 5 to 7 as "0", so the limit of five is already
            // reached when a page opens and the next "yes" must be refused.
            params.push_back({"classes", names.back().c_str(), i < 5 ? "1" : "0", "list", "no=0;yes=1", kAlgae, nullptr,
                              "You cannot select more than five classes at one time.", -1, 20000, nullptr});
        }
        for (const Param& p : params) {
            // The key is the name alone, without its set, so a name may occur only once in the
            // whole catalogue. Two sets sharing a name would overwrite each other's value.
            values[p.name] = p.value ? Variant(p.value) : Variant();
            catalogue.push_back(p);
        }
    }
    std::string getUnitName() override { return "KV-17-09"; }
    std::string getCoUnitName() override { return "kv"; }
    bool setUnit(const std::string&) override { return false; }
    bool load(double, std::string) override { return true; }
    bool load(std::string) override { return true; }
    double getLatestParameterSetTime() override { return kSetDate; }
    std::unique_ptr<DataTable> getDaObParameterSetList() override {
        auto t = std::make_unique<DataTable>();
        t->setColCount(4);
        t->setColName(0, "DateTime", 2);
        t->setColName(1, "ID_ParameterSet", 1);
        t->setColName(2, "Name", 3);
        t->setColName(3, "IsOrig", 1);
        // Only the date is filled in. The set's ID is left unwritten, and the state text "Online"
        // expected in the first test rests on that.
        t->setValueUnmarked(t->addDataSet(), 0, Variant(kSetDate));
        return t;
    }
    std::unique_ptr<DataTable> getDaObCoParameterSetList() override {
        auto t = std::make_unique<DataTable>();
        t->setColCount(2);
        t->setColName(0, "Name_Co_ParameterSet", 3);
        t->setColName(1, "Name_Extern_Co_ParameterSet", 3);
        // "empty" has no entry in the catalogue, so its value list comes back without rows. That
        // is the case in which no page may be made: four sets here, three pages in the tests.
        for (const char* set : {"fit", "empty", "classes", "device"}) {
            const int r = t->addDataSet();
            t->setValueUnmarked(r, 0, Variant(set));
            t->setValueUnmarked(r, 1, Variant(std::string("Set ") + set));
        }
        return t;
    }
    std::unique_ptr<DataTable> getDaObCoParameterTemplateList() override { return nullptr; }
    void setParamSet(ParamSet) override {}
    ParamSet getParamSet() override { return ParamSet(); }
    // The access level is ignored and every row of the set is returned, so whether a row is
    // writable has to be decided by the page from AccessLevel_write. Each call builds a new table
    // from the current values, which lets a page opened after a save show what was saved.
    std::unique_ptr<DataTable> getDaObParameterValueList(std::string setName, int) override {
        static const char* const cols[] = {"Name_CO_ParameterValue", "Name_Extern_Co_ParameterValue", "Value",
                                           "Value_Type", "Mapping_List", "Name_CO_ValueType", "Plausi_List",
                                           "Text_TypeError", "Text_PlausiError", "Precision", "Dimension",
                                           "AccessLevel_write"};
        auto t = std::make_unique<DataTable>();
        t->setTableName("ParameterValueList");
        t->setColCount(12);
        // Columns 9 and 11, Precision and AccessLevel_write, hold numbers and get type 1. Column
        // 10, Dimension, lies between them but is text, so it gets 3 like the first nine.
        for (int c = 0; c < 12; ++c) t->setColName(c, cols[c], c >= 9 && c != 10 ? 1 : 3);
        auto text = [](const char* s) { return s ? Variant(s) : Variant(); };
        for (const Param& p : catalogue) {
            if (setName != p.set) continue;
            const int r = t->addDataSet();
            // The order must follow that of the column names above, since cells are copied by
            // index. The value comes from the map and not from the catalogue entry, which keeps
            // only the starting value.
            const Variant cells[] = {Variant(p.name), Variant(std::string("Ext ") + p.name), values[p.name],
                                     Variant(p.type), text(p.mapping), Variant(std::string(p.type) + p.name),
                                     text(p.plausi), text(p.typeError), text(p.plausiError),
                                     p.precision < 0 ? Variant() : Variant(p.precision), text(p.unit),
                                     Variant(p.writeLevel)};
            for (int c = 0; c < 12; ++c) t->setValueUnmarked(r, c, cells[c]);
        }
        return t;
    }
    // An unknown name yields a null Variant, and the lookup also adds that name to the map.
    Variant getParam(const std::string& name, bool) override { return values[name]; }
    std::unique_ptr<DataTable> getDaObCoParameterValueList(std::string, int) override { return nullptr; }
    std::string getFormattedTitle(const std::string& format, int) override { return format; }
    double createCopy(const std::string&, bool) override { return 999999.0; }
    // Only rows marked 'u' are taken over, so an untouched row cannot overwrite a value in the
    // map. The counter rises on each call, even when no row has changed, which lets a test prove
    // that no save happened at all.
    bool save(DataTable* table) override {
        ++saves;
        for (int r = 0; r < table->getRowCount(); ++r)
            if (table->getTrans(r) == 'u') values[table->getAsString(r, "Name_CO_ParameterValue")] = table->getValue(r, "Value");
        return true;
    }

    std::map<std::string, Variant> values;
    std::vector<Param> catalogue;
    // Owns the text behind the name pointers of the "classes" entries, so it must not be changed
    // after construction.
    std::vector<std::string> names;
    int saves = 0;
};

class ParameterValuePageTest : public ::testing::Test {
protected:
    // Hands the page to the sheet and returns a reference to it. Moving the unique_ptr does not
    // move the page, so the reference stays good while the sheet keeps the page. Each call adds
    // another page, even for a category that is already open.
    PropPageParameter_Dlg_1& open(const std::string& category, int accessLevel = 20000) {
        auto page = std::make_unique<PropPageParameter_Dlg_1>(&model, category, 0.0, "Title " + category,
                                                              accessLevel, false);
        PropPageParameter_Dlg_1& p = *page;
        sheet.addPage(std::move(page));
        p.OnInitDialog();
        return p;
    }
    std::string shown(PropPageParameter_Dlg_1& page, const std::string& name) {
        // Should the row index be negative, the cast turns it into a huge number and at() throws,
        // so a missing name ends the test instead of reading outside the rows.
        return page.rows().at(static_cast<std::size_t>(rowOf(page, name))).value;
    }

    // Declared before the sheet so that it is destroyed after it: the sheet owns pages that were
    // given a pointer to this model.
    MemoryParameterModel model;
    ParameterValuesSheet sheet{"KV-17-09", false};
    testsupport::ScriptedMessageBox messages;
};

}  // namespace

TEST_F(ParameterValuePageTest, TheRowsOfACategoryAtAnAccessLevel) {
    PropPageParameter_Dlg_1& page = open("fit");
    EXPECT_EQ(sheet.getDate(), kSetDate);
    EXPECT_EQ(page.unitName(), "KV-17-09");
    ASSERT_EQ(page.setTexts().size(), 1u);
    EXPECT_EQ(page.stateText(), "Online");  // a set without a database id
    ASSERT_EQ(page.rows().size(), 5u);
    const auto& limit = page.rows()[0];
    EXPECT_EQ(limit.displayName, "Ext limit");
    EXPECT_EQ(limit.value, "100");
    EXPECT_EQ(limit.unit, "digits");
    EXPECT_TRUE(limit.writable);
    // A list key missing from the mapping shows nothing; a write level below the user's is read-only.
    EXPECT_EQ(shown(page, "pump"), "");
    EXPECT_FALSE(page.rows()[static_cast<std::size_t>(rowOf(page, "serial"))].writable);
    // Index 4 is "serial", the fifth "fit" entry. This opens a second "fit" page in the same
    // sheet, now with the level that the row asks for.
    EXPECT_TRUE(open("fit", 10000).rows()[4].writable);

    // A sheet without a set date has an empty date in its clipboard text.
    EXPECT_EQ(ParameterValuesSheet("", false).getClipboardText(), "Date: \nDevice: \n\n\n");
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
    // date's own format is left open.
    EXPECT_EQ(sheet.getClipboardText().rfind("Date: ", 0), 0u);
    EXPECT_NE(sheet.getClipboardText().find("Device: KV-17-09\n\n\nParameter set: Title fit"), std::string::npos);

    // One page per category with values, in catalogue order.
    auto pages = makeParameterPages(model, 20000);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1]->getTitle(), "Set classes");
    EXPECT_EQ(page.getClipboardText("\t", "\n").rfind("Parameter set: Title fit\n\nName\tValue\tUnit\t\nExt limit\t100\tdigits\n", 0),
              0u);
}

TEST_F(ParameterValuePageTest, ValuesAreTakenOrRefusedWithTheTypesText) {
    PropPageParameter_Dlg_1& fit = open("fit");
    PropPageParameter_Dlg_1& classes = open("classes");
    struct Case {
        PropPageParameter_Dlg_1* page;
        const char* name;
        const char* typed;
        const char* shown;  // what the row shows afterwards
        const char* error;  // the type's or rule's text of a refused value
    };
    // The order matters, because each case starts from what the previous ones left. "limit" stays
    // at 100 through three refusals until 65535, the upper bound itself, is taken. 3.14159 becomes
    // 3.14, so a precision of 3 means three significant digits, not three decimals. The two labels
    // have 21 and 20 characters, one on each side of the limit. In the classes, turning number 0
    // off brings the count from five to four, and number 6 then fits.
    const Case cases[] = {
        {&fit, "limit", "70000", "100", "Value is out of range {0 .. 65535}."},
        {&fit, "limit", "12.5", "100", "Only integers allowed."},
        {&fit, "limit", "", "100", "An unknown error occurred while formating parameters."},
        {&fit, "limit", "65535", "65535", ""},
        {&fit, "factor", "3.14159", "3.14", ""},
        {&fit, "label", "abcdefghijklmnopqrstu", "Lake", "No more than 20 characters allowed."},
        {&fit, "label", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", ""},
        // "null" offered for the unknown key stores nothing; "off" stores 0.
        {&fit, "pump", "null", "", ""},
        {&fit, "pump", "off", "off", ""},
        {&fit, "pump", "maybe", "off", ""},
        // Five classes of eight are in use: a sixth is refused, one less makes room.
        {&classes, "useforfit6", "yes", "no", "You cannot select more than five classes at one time."},
        {&classes, "useforfit0", "no", "no", ""},
        {&classes, "useforfit6", "yes", "yes", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " <- '" + c.typed + "'");
        // True does not mean that the value was accepted, since the refused cases pass here as
        // well. Whether it was taken shows only in the row and in lastError().
        ASSERT_TRUE(edit(*c.page, c.name, c.typed));
        EXPECT_EQ(shown(*c.page, c.name), c.shown);
        // A refusal names the field.
        EXPECT_EQ(c.page->lastError(), *c.error ? std::string("Ext ") + c.name + ": " + c.error : "");
    }
    // A date comes from the calendar as an OLE date; the unset date shows as 1 January 1970.
    PropPageParameter_Dlg_1& device = open("device");
    EXPECT_EQ(shown(device, "calibrated"), PropPageParameter_Dlg_1::dateToText(25569.0).getAsString());
    const int calibrated = rowOf(device, "calibrated");
    (void)device.editValueInRow(calibrated);
    // The call before this one only selects the row, so its result is dropped. The second call on
    // the same row opens the editor.
    ASSERT_EQ(device.editValueInRow(calibrated), PropPageParameter_Dlg_1::DayEditor);
    // The date editor works with the stored day number, not with the date text shown in the row.
    // 45001 lies within the row's range of 0 to 50000.
    TypedEdit picked("999999", "45001");
    device.OnSetfocusValueList(picked);
    EXPECT_EQ(shown(device, "calibrated"), PropPageParameter_Dlg_1::dateToText(45001.0).getAsString());

    // One message for each refusal that has a text: three for "limit", one for "label" and one for
    // "useforfit6". The unknown list entry "maybe" is dropped without a message.
    EXPECT_EQ(messages.asked.size(), 5u);
    EXPECT_TRUE(sheet.isModified());
    // Nothing reached the model before Apply.
    EXPECT_EQ(model.values["limit"].getAsString(), "100");
    EXPECT_EQ(model.saves, 0);
}

// Numbers show and are typed as the program's language writes them, whatever the system's
// locale: in German with a comma, and a thousand written with a point is refused, not taken as 1.
TEST_F(ParameterValuePageTest, NumbersFollowTheProgramsLanguage) {
    struct Session {
        const char* language;
        const char* shown;    // "factor" as stored
        const char* decimal;  // 0.05 typed as a reader of the language writes it
        const char* grouped;  // a thousand with the language's grouping sign
        const char* refusal;  // of the thousand typed into "limit"
    };
    const Session sessions[] = {
        {"Deutsch", "0,03", "0,05", "1.000",
         "Ext limit: \"1.000\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1000, oder 1,000, wenn eine "
         "Dezimalzahl gemeint ist."},
        {"English", "0.03", "0.05", "1,000",
         "Ext limit: \"1,000\" would be read with a thousands separator. Please write it as 1000, or as 1.000 if a "
         "decimal number was meant."},
    };
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.language);
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(s.language));
        // The previous round saved 0.5 and 1000 into the model, so both values are put back before
        // a new page reads them.
        model.values["factor"] = Variant("0.03");
        model.values["limit"] = Variant("100");
        // Each round has its own sheet and page, created after the language was switched, so the
        // rows are formatted in that language from the start.
        ParameterValuesSheet own{"KV-17-09", false};
        auto made = std::make_unique<PropPageParameter_Dlg_1>(&model, "fit", 0.0, "fit", 20000, false);
        PropPageParameter_Dlg_1& page = *made;
        own.addPage(std::move(made));
        page.OnInitDialog();
        EXPECT_EQ(shown(page, "factor"), s.shown);
        // The thousand is refused for a whole number and for a fraction alike, naming the field.
        ASSERT_TRUE(edit(page, "limit", s.grouped));
        EXPECT_EQ(page.lastError(), s.refusal);
        EXPECT_EQ(shown(page, "limit"), "100");
        ASSERT_TRUE(edit(page, "factor", s.grouped));
        EXPECT_EQ(page.lastError().rfind("Ext factor: \"", 0), 0u) << page.lastError();
        // The language's decimal sign and the other one are both taken.
        ASSERT_TRUE(edit(page, "factor", s.decimal));
        EXPECT_EQ(page.lastError(), "");
        EXPECT_EQ(shown(page, "factor"), s.decimal);
        own.apply(false);
        // The model keeps the decimal point in either language: "0,05" typed in German is stored
        // as "0.05".
        EXPECT_EQ(model.values["factor"].getAsString(), "0.05");
        // The comma is typed in the English round too and is taken as a decimal sign there. Only
        // one digit follows it, unlike "1,000", which was refused because it reads as a thousand.
        ASSERT_TRUE(edit(page, "factor", "0,5"));
        ASSERT_TRUE(edit(page, "limit", "1000"));
        own.apply(false);
        EXPECT_EQ(model.values["factor"].getAsString(), "0.5");
        EXPECT_EQ(model.values["limit"].getAsString(), "1000");
    }
    // The formatter is shared by the whole process. Dropping the instance keeps the last round's
    // language from carrying over into later tests.
    ZynLanguageFormatter::destroyInstance();
}

TEST_F(ParameterValuePageTest, ClicksCancelAndApply) {
    PropPageParameter_Dlg_1& page = open("fit");
    const int limit = rowOf(page, "limit");
    // The first click selects, the second edits; a read-only row never edits.
    EXPECT_EQ(page.editValueInRow(limit), PropPageParameter_Dlg_1::NoEditor);
    EXPECT_EQ(page.editValueInRow(limit), PropPageParameter_Dlg_1::TextEditor);
    // The third argument makes the editor end with Escape, so the typed 5 is dropped although it
    // would be a valid value.
    TypedEdit escaped("100", "5", true);
    page.OnSetfocusValueList(escaped);
    EXPECT_EQ(shown(page, "limit"), "100");
    const int serial = rowOf(page, "serial");
    (void)page.editValueInRow(serial);
    EXPECT_EQ(page.editValueInRow(serial), PropPageParameter_Dlg_1::NoEditor);

    // An edited value without Apply (Cancel) leaves the model as it was.
    ASSERT_TRUE(edit(page, "limit", "200"));
    // 2 is the code of Cancel and comes back unchanged, because nothing has been applied yet.
    EXPECT_EQ(sheet.result(2), 2);
    EXPECT_EQ(model.values["limit"].getAsString(), "100");
    // OK writes the changed table.
    sheet.apply(false);
    EXPECT_EQ(model.values["limit"].getAsString(), "200");
    EXPECT_FALSE(sheet.isModified());
    // After Apply even Cancel gives 1.
    sheet.apply(true);
    // Once apply(true) has run, the sheet answers 1 even for the Cancel code, because closing it
    // can no longer undo what was written.
    EXPECT_EQ(sheet.result(2), 1);
}

TEST(ParameterValuesDlgTest, TheSheetShowsOnePagePerCategoryAndEditsInPlace) {
    // Qt needs an application object before the first widget is created, so this must stay ahead
    // of the dialog.
    testsupport::ensureQtApp("test_parameters");
    testsupport::ScriptedMessageBox messages;
    MemoryParameterModel model;
    ParameterValuesDlg dialog(40128, model.getUnitName(), false, nullptr);
    for (auto& page : makeParameterPages(model, 20000)) dialog.addPage(std::move(page));
    EXPECT_EQ(dialog.windowTitle(), "Edit parameters");
    ASSERT_EQ(dialog.tabs()->count(), 3);
    EXPECT_EQ(dialog.tabs()->tabText(2), "Set device");
    // Widgets are found by object name. Each page has its own "1010" table, so the search starts
    // at one page and not at the dialog.
    auto* list = dialog.tabs()->widget(0)->findChild<QTableWidget*>("1010");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 5);
    EXPECT_EQ(list->item(0, 1)->text(), "100");
    ASSERT_NE(dialog.findChild<QWidget*>("1911"), nullptr);

    // Second click on "limit": a text editor over the cell; Enter takes the value.
    PropPageParameterWidget* page = dialog.pageWidget(0);
    page->clickRow(0);
    EXPECT_EQ(page->inPlaceEditor(), nullptr);
    page->clickRow(0);
    auto* edit = qobject_cast<QLineEdit*>(page->inPlaceEditor());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), "6666");
    edit->setText("250");
    // sendEvent delivers the key at once, without an event loop or keyboard focus, so the result
    // can be checked on the next line. It does not take ownership, which is why the event may live
    // on the stack.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(page->inPlaceEditor(), nullptr);
    EXPECT_EQ(list->item(0, 1)->text(), "250");
    // The mode of the device page is chosen from a drop-down; Escape keeps the old value.
    dialog.tabs()->setCurrentIndex(2);
    PropPageParameterWidget* device = dialog.pageWidget(2);
    device->clickRow(0);
    device->clickRow(0);
    auto* combo = qobject_cast<QComboBox*>(device->inPlaceEditor());
    ASSERT_NE(combo, nullptr);
    // Exactly the three entries of the mapping are offered. The stored 0 is a known key, so
    // "continuous" is preselected.
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "continuous");
    combo->setCurrentIndex(2);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(combo, &escape);
    EXPECT_EQ(device->findChild<QTableWidget*>("1010")->item(0, 1)->text(), "continuous");

    // A date is picked in the calendar dialog.
    struct Pick : platform::ModalAnswererInterface {
        int answer(QDialog& d) override {
            auto* calendar = dynamic_cast<KalenderAuswahlDlg*>(&d);
            // Any dialog other than the calendar is rejected, so an unexpected one cannot pass for
            // a picked date.
            if (!calendar) return QDialog::Rejected;
            calendar->calendar()->setSelectedDate(QDate(2023, 3, 15));
            return QDialog::Accepted;
        }
    } pick;
    // The earlier answerer is remembered because the ones installed here are local objects. It has
    // to be put back before they go out of scope.
    platform::ModalAnswererInterface* before = platform::setModalAnswerer(&pick);
    device->clickRow(1);
    device->clickRow(1);
    // Counts from day zero of the OLE calendar and gives 45000 for 15 March 2023.
    const double picked = static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2023, 3, 15)));
    EXPECT_EQ(device->findChild<QTableWidget*>("1010")->item(1, 1)->text().toStdString(),
              PropPageParameter_Dlg_1::dateToText(picked).getAsString());

    // OK writes what was taken.
    struct Ok : platform::ModalAnswererInterface {
        int answer(QDialog& d) override {
            // The cast is unchecked and relies on DoModal() below opening the values dialog and no
            // other. Calling accept() runs the OK path, while returning the code alone would leave
            // the result to the caller.
            static_cast<ParameterValuesDlg&>(d).accept();
            return QDialog::Accepted;
        }
    } ok;
    platform::setModalAnswerer(&ok);
    EXPECT_EQ(dialog.DoModal(), 1);
    platform::setModalAnswerer(before);
    // One OK writes the changes of more than one page: "limit" from the first and "calibrated"
    // from the third. "mode" is still 0, since the entry chosen in the drop-down was given up with
    // Escape.
    EXPECT_EQ(model.values["limit"].getAsString(), "250");
    EXPECT_EQ(model.values["mode"].getAsString(), "0");
    EXPECT_EQ(model.values["calibrated"].getAsDouble(), picked);
}
