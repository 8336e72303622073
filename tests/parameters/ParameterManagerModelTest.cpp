// The parameter manager's model on a real database: selecting sets, display texts, checked
// edits and their storage, new, deleted and exported sets, templates, take-over and the text
// table.

#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"
#include "model/ZynDBModelFactory.h"
#include "model/ZynImportModel.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterManagerPages.h"
#include "parameters/ui/ParameterManagerSheetDlg.h"
#include "model/RecalcDataInterface.h"
#include "platform/ui/ModalDialog.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

constexpr double S1 = 45000.25, S2 = 45001.5;

class Counter : public CParameterManagerClientInterface {
public:
    void update() override { ++count; }
    int count = 0;
};

class ParameterManagerModelTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        CZynImportModel m;
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("kv", "KV-1"));
        ASSERT_TRUE(m.ensureUnit("kv", "KV-2"));
        ParamSet orig;
        orig.set("IsOrig", Variant(1));
        orig.set("Name", Variant("Factory"));
        ParamSet adapted;
        adapted.set("IsOrig", Variant(0));
        const NamedValueList values = {{"serial", Variant("4711")},       {"wavelength_led0", Variant("470")},
                                       {"offset_led0", Variant("0.5")},    {"algaename0", Variant("Greens")},
                                       {"useforfit0", Variant("1")},      {"useforfit1", Variant("1")},
                                       {"useforfit2", Variant("1")},      {"useforfit3", Variant("1")},
                                       {"useforfit4", Variant("1")},      {"useforfit5", Variant("0")}};
        NamedValueList first = values;
        first[3].second = Variant("Diatoms");  // an import keeps a set equal to the unit's last one
        ASSERT_EQ(m.addDataParaSet("KV-1", S1, first, orig, false), S1);
        ASSERT_EQ(m.addDataParaSet("KV-1", S2, values, adapted, false), S2);
        (void)m.commit();
        ASSERT_TRUE(parameters.connect(path));
        model = std::make_unique<CParameterManagerModel>(&parameters, nullptr, nullptr, &factory);
        ASSERT_TRUE(model->setUnit("KV-1"));
        model->addClient(&counter);
    }
    std::string stored(double date, const std::string& name) {
        return scalar(path,
                      "select pv.Value from T_ParameterValue pv, T_ParameterSet ps, T_Co_ParameterValue pvco where"
                      " pv.ID_ParameterSet = ps.ID_ParameterSet and pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue"
                      " and ps.DateTime = ? and pvco.Name = ?",
                      {Variant(date), Variant(name)});
    }

    void setSerial(double date, const std::string& serial) { setValue(date, "serial", serial); }
    // A value written as an instrument or an import would, past the checks.
    void setValue(double date, const std::string& name, const std::string& value) {
        auto c = open(path);
        ASSERT_EQ(c->execBound("update T_ParameterValue set Value = ? where ID_ParameterSet = (select ID_ParameterSet"
                               " from T_ParameterSet where DateTime = ?) and ID_Co_ParameterValue in (select"
                               " ID_Co_ParameterValue from T_Co_ParameterValue where Name = ?)",
                               {Variant(value), Variant(date), Variant(name)}),
                  0);
        c->close();
    }

    std::string path;
    ZynParameterModel parameters;
    CZynDBModelFactory factory;
    std::unique_ptr<CParameterManagerModel> model;
    Counter counter;
};

TEST_F(ParameterManagerModelTest, SelectsSetsByExactDateOrTheNewest) {
    EXPECT_EQ(model->getCurrentDate(), -1.0);
    EXPECT_EQ(model->getParameterValue("serial"), "");
    ASSERT_TRUE(model->selectParameterSet("KV-1", -1.0));
    EXPECT_EQ(model->getCurrentDate(), S2);
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(model->selectParameterSet("", S1 + 1e-9));
    ASSERT_TRUE(model->selectParameterSet("", S1));
    EXPECT_EQ(model->getCurrentDate(), S1);
    EXPECT_TRUE(model->isOriginalSet(S1));
    EXPECT_FALSE(model->isOriginalSet(S2));
    EXPECT_EQ(model->getSetName(S1), "Factory");
    EXPECT_EQ(model->getParameterSetDates(false), (std::vector<double>{S1, S2}));
    EXPECT_EQ(model->getParameterSetDates(true), (std::vector<double>{S2}));
    EXPECT_EQ(setEntryText(*model, S1).substr(setEntryText(*model, S1).size() - 10), " (Factory)");
    // No value of an original set is writable.
    std::string error;
    EXPECT_FALSE(model->isWritable("algaename0"));
    EXPECT_FALSE(model->setParameterValue("algaename0", "Blues", error, false));

    CParameterManagerModel other(&parameters);
    ASSERT_TRUE(other.setUnit("KV-2"));
    const int before = counter.count;
    EXPECT_FALSE(other.selectParameterSet("KV-2", -1.0));
    EXPECT_EQ(counter.count, before);
}

TEST_F(ParameterManagerModelTest, DisplaysAndChecksValuesAndStoresThemInTheCFormat) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    EXPECT_EQ(model->getParameterValue("useforfit0"), "yes");
    EXPECT_EQ(model->getParameterValue("offset_led0"), "0.5");
    EXPECT_EQ(model->getMapping("useforfit0"), (std::vector<std::string>{"no", "yes"}));
    EXPECT_FALSE(model->getCategories(false).empty());
    EXPECT_FALSE(model->getCategoryText("kv_fit").empty());

    struct Case {
        const char* name;
        const char* text;
        bool accepted;
        const char* stored;  // what the database holds after the apply
    };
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
        ASSERT_TRUE(model->applyChanges()) << c.name;
        EXPECT_EQ(stored(S2, c.name), c.stored) << c.name << " " << c.text;
    }
    // Shown with the parameter's precision, stored with all its digits.
    EXPECT_EQ(model->getParameterValue("offset_led0"), "0.12346");
    // The same text again changes nothing.
    const int before = counter.count;
    std::string error;
    EXPECT_TRUE(model->setParameterValue("useforfit5", "yes", error, false));
    EXPECT_FALSE(model->hasPendingChanges());
    EXPECT_EQ(counter.count, before);
    // A parameter of the administrator is not writable at the expert level.
    EXPECT_TRUE(model->isWritable("trans_offset"));
    model->setAccessLevel(20000);
    EXPECT_FALSE(model->isWritable("trans_offset"));
    EXPECT_TRUE(model->isWritable("algaename0"));
    // An edit of a parameter the set has no value of yet is appended to the set.
    model->setAccessLevel(10000);
    EXPECT_TRUE(model->setParameterValue("offset_led1", "2.5", error, false));
    EXPECT_TRUE(model->applyChanges());
    EXPECT_EQ(stored(S2, "offset_led1"), "2.5");
    // An allowed empty text passes "len" but not "min".
    EXPECT_TRUE(model->setParameterValue("algaename0", "", error, true));
    EXPECT_FALSE(model->setParameterValue("wavelength_led0", "", error, true));
}

TEST_F(ParameterManagerModelTest, NewSetsAnswerTheirOwnDateAndNamesAreLimited) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    // A set dated in the future (a clock set back) does not hide the new set's date.
    auto c = open(path);
    ASSERT_EQ(c->execBound("update T_ParameterSet set DateTime = 90000 where DateTime = ?", {Variant(S1)}), 0);
    c->close();
    const double copy = model->createParameterSet("Copy", false, {}, nullptr);
    ASSERT_NE(copy, kFailedSetDate);
    EXPECT_LT(copy, 90000.0);
    EXPECT_EQ(stored(copy, "wavelength_led0"), "470");
    EXPECT_EQ(model->getCurrentDate(), S2);
    EXPECT_EQ(model->createParameterSet(std::string(26, 'n'), false, {}, nullptr), kFailedSetDate);
    EXPECT_EQ(limitSetName(std::string(24, 'n') + "\xC3\xA4"), std::string(24, 'n'));
    EXPECT_EQ(limitSetName("Lake"), "Lake");
}

TEST_F(ParameterManagerModelTest, DeletingTheCurrentSetSelectsTheFollowingOne) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    const double copy = model->createParameterSet("", false, {}, nullptr);
    ASSERT_TRUE(model->selectParameterSet("", S2));
    ASSERT_TRUE(model->deleteParameterSets({}));
    EXPECT_EQ(model->getCurrentDate(), copy);
    EXPECT_EQ(count(path, "select * from T_ParameterSet where DateTime = ?", {Variant(S2)}), 0);
    ASSERT_TRUE(model->deleteParameterSets({}));
    EXPECT_EQ(model->getCurrentDate(), S1);  // the newest left
}

TEST_F(ParameterManagerModelTest, TemplatesTakeTheSchemeValuesOfASet) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    ZynParameterModel templateParameters;
    ASSERT_TRUE(templateParameters.connect(path));
    CParameterManagerModel templates(&templateParameters);
    ASSERT_TRUE(templates.setUnit("kv"));
    const std::vector<std::string> schemes = templates.getTemplates();
    ASSERT_FALSE(schemes.empty());
    EXPECT_EQ(schemes[0], "Yellow substances");
    const std::vector<std::string> names = templates.getTemplateParameters(0);
    ASSERT_NE(std::find(names.begin(), names.end(), "algaename0"), names.end());
    EXPECT_TRUE(templates.getTemplateParameters(99).empty());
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
    ASSERT_TRUE(source.selectParameterSet("", copy));

    int status = -1;
    EXPECT_FALSE(model->takeOverParameters(&source, &status, identityParameters()));
    EXPECT_EQ(status, 4);
    EXPECT_FALSE(model->hasPendingChanges());

    setSerial(copy, "4711");
    ASSERT_TRUE(source.selectParameterSet("", copy));
    EXPECT_TRUE(model->takeOverParameters(&source, &status, identityParameters()));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(model->getParameterValue("algaename0"), "Blues");
    ASSERT_TRUE(model->applyChanges());
    EXPECT_EQ(stored(S2, "algaename0"), "Blues");

    // A value the target refuses takes back what was taken over before it.
    ASSERT_TRUE(source.setParameterValue("algaename0", "Reds", error, false));
    ASSERT_TRUE(source.setParameterValue("algaename1", "Blues", error, false));
    ASSERT_TRUE(source.applyChanges());
    setValue(copy, "algaename1", "A class name longer than twenty");
    ASSERT_TRUE(source.selectParameterSet("", copy));
    EXPECT_FALSE(model->takeOverParameters(&source, &status, identityParameters()));
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(model->hasPendingChanges());
    EXPECT_EQ(model->getParameterValue("algaename0"), "Blues");
}

TEST_F(ParameterManagerModelTest, RendersTheSetAsTextAndExportsIt) {
    ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
    model->setAccessLevel(40000);
    const std::string all = model->getTableText("Name", "Value", "Unit", true, "\t", "\r\n");
    EXPECT_EQ(model->getAccessLevel(), 40000);
    const std::string user = model->getTableText("Name", "Value", "Unit", false, "\t", "\r\n");
    EXPECT_GT(all.size(), user.size());
    EXPECT_NE(all.find("\r\n\r\nName\tValue\tUnit\r\n"), std::string::npos);
    // Two empty lines between a category's last row and the next category.
    EXPECT_NE(all.find("\r\n\r\n\r\n"), std::string::npos);

    const std::string target = newDatabase("target.qdb");
    int status = -1;
    EXPECT_TRUE(model->exportParameterSet(target, &status, false));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stored(S2, "wavelength_led0"), scalar(target, "select pv.Value from T_ParameterValue pv, T_ParameterSet ps,"
                                                            " T_Co_ParameterValue c where pv.ID_ParameterSet ="
                                                            " ps.ID_ParameterSet and pv.ID_Co_ParameterValue ="
                                                            " c.ID_Co_ParameterValue and c.Name = 'wavelength_led0'"));
    EXPECT_FALSE(model->exportParameterSet(target, &status, false));
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(model->exportParameterSet(tmp.file("missing/none.qdb"), &status, false));
    EXPECT_EQ(status, 2);
}

// Recalculation as the document offers it, counted.
class Recalc : public CRecalcDataInterface {
public:
    bool canRecalcData() override { return possible; }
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
    ZynParameterModel templateParameters;
    ASSERT_TRUE(templateParameters.connect(path));
    CParameterManagerModel templates(&templateParameters);
    ASSERT_TRUE(templates.setUnit("kv"));
    Recalc recalc;
    recalc.possible = false;
    {
        // Recalc impossible: no Recalc page, and its start page falls back to the first.
        CParameterManagerBaseSheet sheet(nullptr, 242, model.get(), nullptr, &recalc, &templates);
        ASSERT_EQ(sheet.pageCount(), 2);
        EXPECT_EQ(sheet.sheet().activeIndex(), 0);
        EXPECT_EQ(sheet.tree()->topLevelItemCount(), 2);
    }
    recalc.possible = true;
    CParameterManagerBaseSheet sheet(nullptr, 242, model.get(), nullptr, &recalc, &templates);
    ASSERT_EQ(sheet.pageCount(), 3);
    ASSERT_EQ(sheet.sheet().activeIndex(), 2);
    ParameterManagerPageWidget* page = sheet.pageWidget(2);
    EXPECT_EQ(page->page().stateText(), "Adapted");
    // A copy made by "Create copy" is shown and edited in place.
    struct Name : platform::ModalAnswererInterface {
        int answer(QDialog& dialog) override {
            auto* d = dynamic_cast<ParamSetNameDlg*>(&dialog);
            if (!d) return QDialog::Rejected;
            d->edit()->setText(QString::fromStdString(std::string(30, 'x')));
            emit d->edit()->textEdited(d->edit()->text());
            d->accept();
            return QDialog::Accepted;
        }
    } name;
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&name);
    page->button(pmpage::CreateCopy)->click();
    platform::setModalAnswerer(previous);
    const double copy = model->getCurrentDate();
    ASSERT_GT(copy, S2);
    EXPECT_EQ(model->getSetName(copy), std::string(25, 'x'));

    int row = -1;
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
    QApplication::sendEvent(edit, &enter);
    EXPECT_TRUE(model->hasPendingChanges());
    EXPECT_FALSE(page->button(pmpage::Recalculate)->isEnabled());
    EXPECT_EQ(stored(copy, "wavelength_led0"), "470");
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(stored(copy, "wavelength_led0"), "505");
}

TEST_F(ParameterManagerModelTest, DeletingATemplateAsksFirst) {
    ZynParameterModel templateParameters;
    ASSERT_TRUE(templateParameters.connect(path));
    CParameterManagerModel templates(&templateParameters);
    ASSERT_TRUE(templates.setUnit("kv"));
    const double date = templates.createParameterSet("T", true, {}, nullptr);
    ASSERT_TRUE(templates.selectParameterSet("", date));
    ParameterManagerSheet sheet(240, model.get(), nullptr, nullptr, &templates);
    ASSERT_EQ(sheet.pageCount(), 1);
    ParameterManagerPage& page = sheet.page(0);
    {
        testsupport::ScriptedMessageBox no({platform::MessageAnswer::No});
        page.command(pmpage::Delete);
        ASSERT_EQ(no.asked.size(), 1u);
    }
    EXPECT_EQ(templates.getParameterSetDates(false), std::vector<double>{date});
    testsupport::ScriptedMessageBox yes({platform::MessageAnswer::Yes});
    page.command(pmpage::Delete);
    EXPECT_TRUE(templates.getParameterSetDates(false).empty());
}

}  // namespace
