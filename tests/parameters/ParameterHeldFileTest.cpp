// The writes of the parameter manager's pages and of the parameter values sheet while another
// program holds the database file: each one refused says that the database is busy, with its
// own text after it, and the file keeps what it had.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ParameterManagerFixture.h"
#include "ValueEdits.h"
#include "model/RecalcDataInterface.h"
#include "parameters/ParameterManagerPages.h"
#include "parameters/ParameterTexts.h"
#include "parameters/ParameterValuePage.h"
#include "support/CaptureStdout.h"
#include "support/HeldDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/ShortHeldFileWaits.h"

namespace {

using namespace paramtest;
using A = platform::MessageAnswer;

class NoRecalc : public CRecalcDataInterface {
public:
    bool canRecalcData() override { return true; }
    bool hasRecalculatedData() override { return false; }
    bool recalcWithParameterSet(double date) override {
        recalculated.push_back(date);
        return true;
    }
    std::vector<double> recalculated;
};

// The sets of the file as another program writes them: `afterWrite` runs after each copy and save.
class WatchedSets : public ZynParameterModel {
public:
    double createCopy(const std::string& name, bool withoutOrigin) override {
        const double date = ZynParameterModel::createCopy(name, withoutOrigin);
        if (afterWrite) afterWrite();
        return date;
    }
    bool save(DataTable* table) override {
        const bool saved = ZynParameterModel::save(table);
        if (afterWrite) afterWrite();
        return saved;
    }
    std::function<void()> afterWrite;
};

class ParameterHeldFileTest : public ParameterManagerModelTest {
protected:
    void SetUp() override {
        ParameterManagerModelTest::SetUp();
        ASSERT_TRUE(model->selectParameterSet("KV-1", S2));
        CParameterManagerModel& templates = openTemplates();
        // Away from the second in which the actions make their sets.
        const double blues = moveSet(templates.createParameterSet("Blues", true, {}, nullptr), 46000.5);
        ASSERT_TRUE(templates.selectParameterSet("", blues));
        std::string error;
        ASSERT_TRUE(templates.setParameterValue("algaename0", "Blues", error, true));
        ASSERT_TRUE(templates.applyChanges());
        // A value of a second category, so that the values sheet writes two pages.
        auto c = open(path);
        ASSERT_EQ(c->execBound("insert into T_ParameterValue (ID_ParameterSet, ID_Co_ParameterValue, Value) select"
                               " ps.ID_ParameterSet, pvco.ID_Co_ParameterValue, '1013' from T_Co_ParameterValue pvco,"
                               " T_ParameterSet ps, T_Co_ParameterSet psco, T_Unit u where pvco.Name = 'airpressure'"
                               " and ps.DateTime = ? and pvco.ID_Co_ParameterSet = psco.ID_Co_ParameterSet and"
                               " psco.ID_Co_Unit = u.ID_Co_Unit and ps.ID_Unit = u.ID_Unit",
                               {Variant(S2)}),
                  0);
        c->close();
        ASSERT_TRUE(sets.connect(path));
        ASSERT_TRUE(sets.load("KV-1"));
    }

    using ParameterManagerModelTest::stored;
    // Every set and value of the file.
    std::string stored() {
        return scalar(path, "select group_concat(line, '|') from (select DateTime || ':' || ifnull(Name, '') || ':' ||"
                            " IsOrig as line from T_ParameterSet union all select ID_ParameterSet || ':' ||"
                            " ID_Co_ParameterValue || ':' || ifnull(Value, '') from T_ParameterValue order by 1)");
    }

    // A values sheet over the file's sets with every page shown; the pages of algaename0 and of
    // airpressure (two categories) get a value typed.
    void typeIntoValuesSheet(ParameterValuesSheet& sheet) {
        for (auto& page : makeParameterPages(sets, 20000)) sheet.addPage(std::move(page));
        for (int i = 0; i < sheet.pageCount(); ++i) {
            PropPageParameter_Dlg_1& page = sheet.page(i);
            if (page.isInitialised()) page.OnSetActive(); else page.OnInitDialog();
            for (const auto& [name, text] : {std::pair{"algaename0", "Reds"}, std::pair{"airpressure", "1020"}}) {
                if (rowOf(page, name) >= 0) {
                    ASSERT_TRUE(edit(page, name, text));
                    ASSERT_EQ(page.lastError(), "");
                }
            }
        }
        ASSERT_TRUE(sheet.isModified());
    }

    const testsupport::ShortHeldFileWaits shorter{20};
    testsupport::CaptureStdout quiet;
    WatchedSets sets;
};

TEST_F(ParameterHeldFileTest, AWriteThatAnotherProgramsHoldRefusesSaysBusyAndChangesNothing) {
    NoRecalc recalc;
    ParameterManagerSheet sheet(0, model.get(), nullptr, &recalc, templateModel.get());
    ASSERT_EQ(sheet.pageCount(), 3);
    ParameterManagerPage &history = sheet.page(0), &templatePage = sheet.page(1), &recalcPage = sheet.page(2);
    ASSERT_EQ(recalcPage.dialog(), pmpage::Recalc);
    ParameterManagerPrompts prompts;
    prompts.setName = [](bool, std::string& name) {
        name = "N";
        return true;
    };
    prompts.deleteSets = [](const std::vector<std::string>& offered, std::vector<int>& chosen) {
        chosen = {0};
        return !offered.empty();
    };
    prompts.templateFromScheme = [](const std::vector<std::string>&, int& scheme, std::string& name) {
        scheme = 0;
        name = "YS";
        return true;
    };
    prompts.selectTemplate = [](const std::vector<std::string>&, int& index) {
        index = 0;
        return true;
    };
    for (ParameterManagerPage* page : {&history, &templatePage, &recalcPage}) page->setPrompts(prompts);
    ParameterValuesSheet values("KV-1", true);
    values.setPrompts(prompts);
    typeIntoValuesSheet(values);
    const auto pend = [&] {
        std::string error;
        ASSERT_TRUE(model->setParameterValue("algaename0", "Blues", error, false));
    };
    const auto pending = [&] { return model->hasPendingChanges(); };
    const auto typed = [&] { return values.isModified(); };
    const std::string busy = parameterText(40082), notSaved = busy + "\n\n" + parameterText(40242);
    const std::string before = stored();

    // Each action runs while another program reads the file (which keeps it from being
    // written) and while one writes it (which keeps it from being read, too).
    struct Action {
        const char* name;
        std::function<void()> prepare, run;
        std::vector<A> answers;
        std::string said;
        // The refused changes stay, to be tried again.
        std::function<bool()> kept;
    };
    const Action actions[] = {
        {"OK of the parameter manager", pend, [&] { EXPECT_EQ(sheet.apply(), 0); }, {}, notSaved, pending},
        {"another set shown, the changes applied first", pend, [&] { recalcPage.selectSet(0); }, {A::Yes}, notSaved,
         pending},
        {"Create copy", {}, [&] { recalcPage.command(pmpage::CreateCopy); }, {}, busy, {}},
        {"Delete of sets", {}, [&] { recalcPage.command(pmpage::Delete); }, {}, busy, {}},
        {"New template", {}, [&] { templatePage.command(pmpage::New); }, {}, busy, {}},
        {"Delete of the template", {}, [&] { templatePage.command(pmpage::Delete); }, {A::Yes}, busy, {}},
        {"Template from a scheme", {}, [&] { history.command(pmpage::Template); }, {},
         busy + "\n\n" + parameterText(33513), {}},
        {"Tmpl. & recalc", {}, [&] { recalcPage.command(pmpage::TemplateAndRecalc); }, {}, busy, {}},
        {"Apply of the values sheet", {}, [&] { EXPECT_FALSE(values.apply(true)); }, {}, notSaved, typed},
        {"Create a copy in the values sheet", {}, [&] { EXPECT_FALSE(values.copyParameterSet(0)); }, {}, busy, {}},
    };
    for (const Action& action : actions) {
        for (const bool writes : {false, true}) {
            SCOPED_TRACE(std::string(action.name) + (writes ? ", another program writes" : ", another program reads"));
            if (action.prepare) action.prepare();
            testsupport::ScriptedMessageBox answers({action.answers.begin(), action.answers.end()});
            {
                const testsupport::OtherProgram other(path, writes);
                ASSERT_TRUE(other.holds());
                action.run();
            }
            EXPECT_EQ(answers.asked.empty() ? std::string() : answers.asked.back().text, action.said);
            EXPECT_EQ(stored(), before);
            EXPECT_EQ(model->getCurrentDate(), S2);
            if (action.kept) {
                EXPECT_TRUE(action.kept());
            }
            model->restorePendingChanges({});
            // The pages show the file again, as after the next notice.
            for (ParameterManagerPage* page : {&history, &templatePage, &recalcPage}) page->refresh();
        }
    }
    EXPECT_TRUE(recalc.recalculated.empty());
}

// Writes of one action in several steps, another program starting to read after the first: the
// file keeps what it had, and the user is told.
TEST_F(ParameterHeldFileTest, AnActionWhoseLaterWriteMeetsAHoldStoresNothing) {
    std::optional<testsupport::ReadingProgram> reader;
    const auto readAfterFirstWrite = [&] {
        if (!reader) reader.emplace(path);
    };
    const std::string before = stored();
    {
        SCOPED_TRACE("the values sheet's pages");
        ParameterValuesSheet values("KV-1", true);
        typeIntoValuesSheet(values);
        testsupport::ScriptedMessageBox answers;
        sets.afterWrite = readAfterFirstWrite;
        EXPECT_FALSE(values.apply(false));
        sets.afterWrite = {};
        ASSERT_TRUE(reader && reader->reading());
        reader.reset();
        EXPECT_EQ(stored(), before);
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked.front().text, parameterText(40082) + "\n\n" + parameterText(40242));
        // Free again, the same changes are stored.
        EXPECT_TRUE(values.isModified());
        EXPECT_TRUE(values.apply(false));
        EXPECT_EQ(stored(S2, "algaename0"), "Reds");
        EXPECT_EQ(stored(S2, "airpressure"), "1020");
    }
    {
        SCOPED_TRACE("a template from a scheme: the new set, then its values");
        const std::string now = stored();
        CParameterManagerModel templates(&sets);
        ASSERT_TRUE(templates.setUnit("kv"));
        sets.afterWrite = readAfterFirstWrite;
        const double made = templates.createParameterSet("YS", true, {"algaename0"}, model.get());
        sets.afterWrite = {};
        ASSERT_TRUE(reader && reader->reading());
        reader.reset();
        EXPECT_EQ(made, kFailedSetDate);
        EXPECT_EQ(stored(), now);
    }
}

}  // namespace
