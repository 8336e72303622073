// The parameter matrix on a real database: cell names, what opening reads and which cells may
// change, OK writing the changed cells (all or none of them), its button on the parameter
// manager pages, and the window offscreen.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>
#include <set>
#include <QPushButton>

#include "model/ModelTestSupport.h"
#include "model/RecalcDataInterface.h"
#include "model/ZynDBModelFactory.h"
#include "model/ZynImportModel.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParamMatrix.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterManagerPages.h"
#include "parameters/ui/ParamMatrixDlg.h"
#include "parameters/ui/ParameterManagerSheetDlg.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppControler.h"
#include "services/ZynLanguageFormatter.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

namespace {

// Dates of the two sets, by which the tests select them. The fractions .25 and .5 are exact in a
// double, so a date read back can be compared with ==.
constexpr double Orig = 45000.25, Adapted = 45001.5;

// The control ids of the cells used below.
constexpr int FingerprintL3C2 = 1996 + 8 * 2 + 3, OffsetL2 = 1964 + 2, OffsetL0 = 1964, DaL2 = 2173 + 2,
              GlobalCorr = 2189, TempCorr1 = 2132 + 1, F0OffsetL2 = 1972 + 2, Name2 = 1988 + 2;

// Sets the application's access level for one scope. The destructor restores the level found at
// construction, even when an ASSERT leaves the test early, so the shared controller does not carry
// a level into the next test. In these tests a lower number allows more: 40000 gets no matrix,
// 20000 gets one.
class AccessLevel {
public:
    explicit AccessLevel(int level) : m_before(ZynAppControler::getInstance()->getAccessLevel()) {
        ZynAppControler::getInstance()->setAccessLevel(level);
    }
    ~AccessLevel() { ZynAppControler::getInstance()->setAccessLevel(m_before); }

private:
    int m_before;
};

// A document that cannot recalculate: the sheet shows the History page only.
class NoRecalc : public CRecalcDataInterface {
public:
    bool canRecalcData() override { return false; }
    bool hasRecalculatedData() override { return false; }
    bool recalcWithParameterSet(double) override { return false; }
};

// Gives each test a new database with unit KV-1 and two parameter sets, an original and an adapted
// one, and a manager model with the adapted set selected. The sets are written through the import
// model and committed before the parameter model connects to the same file.
class ParamMatrixTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        CZynImportModel m;
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("kv", "KV-1"));
        // Tests rely on what is listed here and on what is missing. offset_led0 has a value
        // although the matrix hides LED 0, and there is no value for the cell F0OffsetL2, which
        // must therefore stay empty and read-only.
        const NamedValueList values = {{"fingerprint_led3_class2", Variant("0.75")},
                                       {"offset_led2", Variant("12.5")},
                                       {"offset_led0", Variant("3")},
                                       {"da_led2", Variant("2000")},
                                       {"global_corrfac", Variant("1")},
                                       {"led_tempcorr1", Variant("0.02")},
                                       {"algaename2", Variant("Cyanos")}};
        ParamSet orig;
        orig.set("IsOrig", Variant(1));
        ParamSet adapted;
        adapted.set("IsOrig", Variant(0));
        ASSERT_EQ(m.addDataParaSet("KV-1", Orig, values, orig, false), Orig);
        // The sets differ only in the first value, so 0.75 in a cell tells the original set and
        // 0.8 the adapted one.
        NamedValueList changed = values;
        changed[0].second = Variant("0.8");  // an import keeps a set equal to the unit's last one
        ASSERT_EQ(m.addDataParaSet("KV-1", Adapted, changed, adapted, false), Adapted);
        (void)m.commit();
        ASSERT_TRUE(parameters.connect(path));
        model = std::make_unique<CParameterManagerModel>(&parameters, nullptr, nullptr, &factory);
        ASSERT_TRUE(model->setUnit("KV-1"));
        ASSERT_TRUE(model->selectParameterSet("", Adapted));
    }

    std::string path;
    ZynParameterModel parameters;
    CZynDBModelFactory factory;
    // Declared last so that it is destroyed first, as it is built with pointers to parameters and
    // factory.
    std::unique_ptr<CParameterManagerModel> model;
};

TEST(ParamMatrixBlocks, CellsAreNamedByPatternRowAndColumn) {
    const auto& blocks = paramMatrixBlocks();
    ASSERT_EQ(blocks.size(), 15u);
    // block is the index in paramMatrixBlocks(), so reordering the blocks breaks these cases. In
    // blocks 9 and 10 an id is the block's first id plus 8 * row + column: fingerprint_led3_class2
    // is row 2, column 3, thus 1996 + 16 + 3 = 2015, and stddev_led0_class7 is row 7, column 0,
    // thus 2068 + 56 = 2124.
    struct Case {
        std::size_t block;
        int row, column;
        const char* name;
        int id;
    } const cases[] = {
        {9, 2, 3, "fingerprint_led3_class2", FingerprintL3C2},
        {10, 7, 0, "stddev_led0_class7", 2068 + 56},
        {1, 0, 1, "led_tempcorr1", TempCorr1},
        {2, 0, 10, "sens_tempcorr10", 2164},
        {14, 0, 0, "global_corrfac", GlobalCorr},
        {0, 0, 7, "algaename7", 1995},
        {11, 0, 4, "cellfactor_class4", 2169},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blocks[c.block].cellName(c.row, c.column), c.name);
        EXPECT_EQ(blocks[c.block].cellId(c.row, c.column), c.id) << c.name;
    }
    // Every cell has an id of its own.
    std::set<int> ids;
    // The set drops duplicates while cells counts all of them, so the two numbers agree only if no
    // id is used twice.
    std::size_t cells = 0;
    for (const auto& b : blocks) {
        for (int r = 0; r < b.rows; ++r)
            for (int c = 0; c < b.columns; ++c) ids.insert(b.cellId(r, c));
        cells += static_cast<std::size_t>(b.rows * b.columns);
    }
    EXPECT_EQ(ids.size(), cells);
}

TEST_F(ParamMatrixTest, OpeningReadsTheShownCellsAndLetsOnlyWritableValuesChange) {
    ParamMatrixModel matrix(model.get(), false);
    EXPECT_EQ(matrix.cell(FingerprintL3C2)->text, "0.8");
    EXPECT_TRUE(matrix.cell(FingerprintL3C2)->editable);
    EXPECT_TRUE(matrix.cell(DaL2)->editable);
    EXPECT_EQ(matrix.cell(TempCorr1)->text, "0.02");
    EXPECT_EQ(matrix.cell(GlobalCorr)->text, "1");
    // The algae names are shown, never changed.
    EXPECT_EQ(matrix.cell(Name2)->text, "Cyanos");
    EXPECT_FALSE(matrix.cell(Name2)->editable);
    // LED 0 and LED 1 are not shown and not read, even with a value.
    EXPECT_FALSE(matrix.cell(OffsetL0)->shown);
    EXPECT_EQ(matrix.cell(OffsetL0)->text, "");
    EXPECT_FALSE(matrix.setText(OffsetL0, "4"));
    // A parameter without a value stays empty and read-only.
    EXPECT_EQ(matrix.cell(F0OffsetL2)->text, "");
    EXPECT_FALSE(matrix.cell(F0OffsetL2)->editable);
    EXPECT_TRUE(matrix.okEnabled());
    EXPECT_EQ(matrix.openError(), "");

    // Read-only, an original set, an expert who may not write the DA values, no model.
    ParamMatrixModel readOnly(model.get(), true);
    EXPECT_EQ(readOnly.cell(FingerprintL3C2)->text, "0.8");
    EXPECT_EQ(readOnly.editableCount(), 0);
    EXPECT_FALSE(readOnly.okEnabled());
    // Lowers the rights on the model itself, where the page tests set the application's level
    // through AccessLevel. Each check opens a new matrix so that its cells are set up under this
    // level: the DA value is locked, the offset is not.
    model->setAccessLevel(20000);
    EXPECT_FALSE(ParamMatrixModel(model.get(), false).cell(DaL2)->editable);
    EXPECT_TRUE(ParamMatrixModel(model.get(), false).cell(OffsetL2)->editable);
    // Back to the higher rights, so that the disabled OK below comes from the original set and not
    // from the level.
    model->setAccessLevel(10000);
    ASSERT_TRUE(model->selectParameterSet("", Orig));
    ParamMatrixModel original(model.get(), false);
    EXPECT_EQ(original.cell(FingerprintL3C2)->text, "0.75");
    EXPECT_FALSE(original.okEnabled());
    ParamMatrixModel none(nullptr, false);
    EXPECT_FALSE(none.okEnabled());
    EXPECT_EQ(none.cell(FingerprintL3C2)->text, "");
    std::string error;
    int failed = 0;
    EXPECT_TRUE(none.ok(error, failed));
}

TEST_F(ParamMatrixTest, AStoredTextThatIsNoNumberIsReportedOnOpening) {
    // A set whose global correction holds a text the instrument never sends.
    struct OddSet : CParameterManagerModelInterface {
        // The empty description is why the message below starts with the bare parameter name.
        std::string getParameterDescription(const std::string&, int) override { return {}; }
        std::string getParameterValue(const std::string& name) override {
            return name == "global_corrfac" ? "n/a" : std::string();
        }
        // Every parameter is writable, but only global_corrfac has a value, so editableCount() is
        // 1: a cell without a value stays read-only even where writing is allowed.
        bool isWritable(const std::string&) override { return true; }
    } odd;
    ParamMatrixModel matrix(&odd, false);
    EXPECT_EQ(matrix.editableCount(), 1);
    EXPECT_EQ(matrix.openError(), "global_corrfac: Please enter a number.");
    std::string error;
    int failed = 0;
    // No cell was edited, yet ok() refuses: the text found on opening is checked too, not just
    // typed text.
    EXPECT_FALSE(matrix.ok(error, failed));
    EXPECT_EQ(failed, GlobalCorr);
}

TEST_F(ParamMatrixTest, OkWritesTheChangedCellsOrNoneOfThem) {
    std::string error;
    // Set outside the matrix, so that the test can tell a restore to the earlier pending changes
    // from a plain discard of all of them.
    ASSERT_TRUE(model->setParameterValue("global_corrfac", "1.5", error, false));  // pending before the matrix
    const auto before = model->getPendingChanges();
    int failed = 0;
    {
        // Not a number: the standard message naming the field, nothing written.
        ParamMatrixModel matrix(model.get(), false);
        ASSERT_TRUE(matrix.setText(OffsetL2, "13"));
        ASSERT_TRUE(matrix.setText(FingerprintL3C2, "abc"));
        EXPECT_FALSE(matrix.ok(error, failed));
        // The message names the cell as the user sees it: LEDs count from 1, so led3 appears as
        // LED 4, and class 2 appears under its name from algaename2, Cyanos.
        EXPECT_EQ(error, "Fingerprint LED 4 Cyanos: Please enter a number.");
        EXPECT_EQ(failed, FingerprintL3C2);
        EXPECT_EQ(model->getPendingChanges(), before);
        // An empty cell is no number either.
        ASSERT_TRUE(matrix.setText(FingerprintL3C2, ""));
        EXPECT_FALSE(matrix.ok(error, failed));
    }
    {
        // A number the model refuses: its message, the cell, and the values written before it
        // in this attempt are taken back.
        ParamMatrixModel matrix(model.get(), false);
        ASSERT_TRUE(matrix.setText(OffsetL2, "13"));
        // 5000 is a number, so it passes the check that stopped abc, and is refused by the model,
        // whose range ends at 4095. By then 13 has been written to offset_led2 and must be undone,
        // hence the 12.5 below.
        ASSERT_TRUE(matrix.setText(DaL2, "5000"));
        EXPECT_FALSE(matrix.ok(error, failed));
        EXPECT_EQ(failed, DaL2);
        EXPECT_NE(error.find("Value is out of range {0 .. 4095}."), std::string::npos) << error;
        EXPECT_EQ(model->getPendingChanges(), before);
        EXPECT_EQ(model->getParameterValue("offset_led2"), "12.5");
        // Corrected, OK writes every changed cell; unchanged cells add nothing.
        ASSERT_TRUE(matrix.setText(DaL2, " 3000 "));
        EXPECT_TRUE(matrix.ok(error, failed)) << error;
    }
    EXPECT_EQ(model->getParameterValue("offset_led2"), "13");
    EXPECT_EQ(model->getParameterValue("da_led2"), "3000");
    EXPECT_EQ(model->getParameterValue("global_corrfac"), "1.5");
    // These are global_corrfac from before, offset_led2 and da_led2. A fourth would mean that an
    // unchanged cell was written.
    EXPECT_EQ(model->getPendingChanges().size(), 3u);
    ASSERT_TRUE(model->applyChanges());
    EXPECT_EQ(model->getParameterValue("fingerprint_led3_class2"), "0.8");
}

// In German on a C system the cells show the parameter manager's numbers with a comma, opening
// reads them as numbers and OK takes a typed comma, stored in the C form.
TEST_F(ParamMatrixTest, InGermanTheCellsShowAndTakeADecimalComma) {
    // The formatter is one instance shared by the whole program, so the language must be set back
    // before other tests compare texts with a decimal point.
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    {
        ParamMatrixModel matrix(model.get(), false);
        EXPECT_EQ(matrix.openError(), "");
        EXPECT_EQ(matrix.cell(OffsetL2)->text, "12,5");
        EXPECT_EQ(matrix.cell(TempCorr1)->text, "0,02");
        ASSERT_TRUE(matrix.cell(OffsetL2)->editable);
        // A thousand written with a point is refused, naming the cell's parameter.
        ASSERT_TRUE(matrix.setText(OffsetL2, "1.000"));
        std::string error;
        int failed = 0;
        EXPECT_FALSE(matrix.ok(error, failed));
        EXPECT_EQ(failed, OffsetL2);
        EXPECT_NE(error.find(": \"1.000\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1000, oder 1,000"),
                  std::string::npos)
            << error;
        ASSERT_TRUE(matrix.setText(OffsetL2, "13,25"));
        // A point is still taken as the decimal sign where it cannot be a thousands separator:
        // 0.03 passes, 1.000 above does not.
        ASSERT_TRUE(matrix.setText(TempCorr1, "0.03"));
        EXPECT_TRUE(matrix.ok(error, failed)) << error;
    }
    ASSERT_TRUE(model->applyChanges());
    // The model also answers in the active language, so this comma does not show how the value was
    // stored. Reading it again in English as 13.25 does.
    EXPECT_EQ(model->getParameterValue("offset_led2"), "13,25");
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("English"));
    ParamMatrixModel english(model.get(), false);
    EXPECT_EQ(english.cell(OffsetL2)->text, "13.25");
    EXPECT_EQ(english.cell(TempCorr1)->text, "0.03");
}

TEST_F(ParamMatrixTest, ThePagesOfferTheMatrixToExpertsForProbesAndAnalysers) {
    ZynParameterModel templateParameters;
    ASSERT_TRUE(templateParameters.connect(path));
    CParameterManagerModel templates(&templateParameters);
    ASSERT_TRUE(templates.setUnit("kv"));
    struct Opened {
        CParameterManagerModelInterface* model = nullptr;
        bool readOnly = false;
        int count = 0;
    } opened;
    ParameterManagerPrompts prompts;
    prompts.matrix = [&opened](CParameterManagerModelInterface* m, bool readOnly) {
        opened = {m, readOnly, opened.count + 1};
        return true;
    };
    ParameterManagerPage history(pmpage::History, model.get(), nullptr);
    ParameterManagerPage recalc(pmpage::Recalc, model.get(), nullptr);
    ParameterManagerPage templatePage(pmpage::Templates, &templates, nullptr);
    for (auto* page : {&history, &recalc, &templatePage}) {
        page->setPrompts(prompts);
        const auto buttons = page->buttons();
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), pmpage::Matrix), buttons.end()) << page->dialog();
    }
    EXPECT_EQ(history.buttons(), (std::vector<int>{pmpage::Export, pmpage::Clipboard, pmpage::Matrix,
                                                    pmpage::UploadSet, pmpage::Template}));
    {
        AccessLevel user(40000);
        // The buttons take over a new level or unit on refresh(), which is why each change below
        // is followed by one.
        history.refresh();
        EXPECT_FALSE(history.isEnabled(pmpage::Matrix));
        // The command is sent although the button is disabled, and must still not reach the
        // prompt.
        history.command(pmpage::Matrix);
        EXPECT_EQ(opened.count, 0);
    }
    for (int level : {10000, 20000}) {
        AccessLevel expert(level);
        history.refresh();
        recalc.refresh();
        templatePage.refresh();
        EXPECT_TRUE(history.isEnabled(pmpage::Matrix));
        EXPECT_TRUE(recalc.isEnabled(pmpage::Matrix));
        EXPECT_FALSE(templatePage.isEnabled(pmpage::Matrix));
    }
    AccessLevel expert(20000);
    history.refresh();
    history.command(pmpage::Matrix);
    EXPECT_EQ(opened.count, 1);
    EXPECT_EQ(opened.model, model.get());
    EXPECT_TRUE(opened.readOnly);
    recalc.refresh();
    recalc.command(pmpage::Matrix);
    // History opened the matrix read-only, so the change to false also proves that this second
    // command reached the prompt.
    EXPECT_FALSE(opened.readOnly);

    // Only the probe and the laboratory analyser have a matrix.
    CZynImportModel m;
    ASSERT_TRUE(m.connect(path));
    ASSERT_TRUE(m.begin());
    ASSERT_TRUE(m.ensureUnit("yxo", "YXO-1"));
    (void)m.commit();
    ASSERT_TRUE(model->setUnit("YXO-1"));
    history.refresh();
    EXPECT_FALSE(history.isEnabled(pmpage::Matrix));
}

TEST_F(ParamMatrixTest, TheWindowEditsTheCellsAndStaysOpenOnARefusal) {
    testsupport::ensureQtApp("test_parameters");
    {
        CParamMatrix dialog(nullptr, model.get(), false);
        EXPECT_EQ(dialog.windowTitle(), "Parametermatrix");
        ASSERT_NE(dialog.cellEdit(FingerprintL3C2), nullptr);
        EXPECT_EQ(dialog.cellEdit(FingerprintL3C2)->text(), "0.8");
        EXPECT_FALSE(dialog.cellEdit(FingerprintL3C2)->isReadOnly());
        EXPECT_TRUE(dialog.cellEdit(Name2)->isReadOnly());
        EXPECT_TRUE(dialog.cellEdit(F0OffsetL2)->isReadOnly());
        // Before show() no widget is visible, so isHidden() is asked here, which tells whether the
        // cell was hidden explicitly. isVisible() is meaningful only after show() below.
        EXPECT_TRUE(dialog.cellEdit(OffsetL0)->isHidden());
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        dialog.show();
        EXPECT_TRUE(dialog.cellEdit(OffsetL2)->isVisible());
        EXPECT_FALSE(dialog.cellEdit(OffsetL0)->isVisible());

        dialog.cellEdit(OffsetL2)->setText("14");
        dialog.cellEdit(DaL2)->setText("12.5");
        // Must exist before the click, so that it catches the refusal's message instead of a real
        // box waiting for a user.
        testsupport::ScriptedMessageBox box;
        dialog.okButton()->click();
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_NE(box.asked[0].text.find("Only integers allowed."), std::string::npos) << box.asked[0].text;
        EXPECT_TRUE(dialog.isVisible());
        // Nothing of the attempt stays pending, not even the valid 14. It is still in its edit
        // field, though, so correcting the DA value alone is enough for the next OK.
        EXPECT_FALSE(model->hasPendingChanges());
        dialog.cellEdit(DaL2)->setText("1000");
        dialog.okButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(model->getParameterValue("offset_led2"), "14");
        EXPECT_EQ(model->getParameterValue("da_led2"), "1000");
    }
    {
        CParamMatrix readOnly(nullptr, model.get(), true);
        EXPECT_FALSE(readOnly.okButton()->isEnabled());
        EXPECT_TRUE(readOnly.cellEdit(OffsetL2)->isReadOnly());
        EXPECT_EQ(readOnly.cellEdit(OffsetL2)->text(), "14");  // the pending value
    }

    // The History page's button opens it read-only; Cancel changes nothing.
    AccessLevel expert(20000);
    // Stands in for the user when a modal dialog opens. It inspects a CParamMatrix, counts it and
    // cancels; other dialogs are just rejected.
    struct Answer : platform::ModalAnswererInterface {
        int answer(QDialog& dialog) override {
            auto* matrix = dynamic_cast<CParamMatrix*>(&dialog);
            if (!matrix) return QDialog::Rejected;
            ++opened;
            okEnabled = matrix->okButton()->isEnabled();
            return QDialog::Rejected;
        }
        int opened = 0;
        // Starts as true, so false at the end can only come from the dialog.
        bool okEnabled = true;
    } answer;
    ZynParameterModel templateParameters;
    ASSERT_TRUE(templateParameters.connect(path));
    CParameterManagerModel templates(&templateParameters);
    ASSERT_TRUE(templates.setUnit("kv"));
    NoRecalc recalc;
    CParameterManagerBaseSheet sheet(nullptr, pmpage::History, model.get(), nullptr, &recalc, &templates);
    ParameterManagerPageWidget* page = sheet.pageWidget(0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->button(pmpage::Matrix), nullptr);
    ASSERT_TRUE(page->button(pmpage::Matrix)->isEnabled());
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&answer);
    page->button(pmpage::Matrix)->click();
    // answer is local, so the earlier answerer must be back before the function ends.
    platform::setModalAnswerer(previous);
    EXPECT_EQ(answer.opened, 1);
    EXPECT_FALSE(answer.okEnabled);
}

}  // namespace
