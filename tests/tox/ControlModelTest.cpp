// The control model of the tox test, headless, on a scripted planner and process; and the
// logic of its dialogs (texts, start lock, countdown, highlighted parts, summary rows).

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/ImportError.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "support/HeldDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "support/TempDir.h"
#include "tox/ControlFakes.h"
#include "tox/control/VeqtalerCtrLogic.h"

namespace toxtest {
namespace {

// Counts the notifications, so a test can tell an attached client from one that was ignored or
// removed.
struct Client : CVeqtalerCtrClientInterface {
    int changes = 0;
    void modelChanged() override { ++changes; }
};

class ControlModelTest : public ::testing::Test {
protected:
    // The language sits in a singleton that outlives a test, so it is set each time before English
    // texts are compared. Building the model runs both factories, which is why tests may use
    // session.planner and session.process straight away.
    void SetUp() override {
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        model = std::make_unique<CVeqtalerCtrModel>(session.environment());
    }
    ParamSet values(std::initializer_list<std::pair<const char*, Variant>> entries) {
        ParamSet set;
        for (const auto& [k, v] : entries) set.set(k, v);
        return set;
    }

    // Declared before the model so that it is destroyed after it; the model's environment refers
    // back to this object.
    FakeSession session;
    std::unique_ptr<CVeqtalerCtrModel> model;
};

TEST_F(ControlModelTest, FailedMeasurementsAreCountedWithTheirFirstAndLastCode) {
    // Two failures with codes 30 and 50: 30 stays as the first code, 50 becomes the last, and the
    // count reaches 2.
    model->processStateChanged(report("StartMeasurement", 2, values({{"err", Variant(30)}})));
    model->processStateChanged(report("StartMeasurement", 2, values({{"err", Variant(50)}})));
    EXPECT_EQ(model->takeErrorCode(false), 30);
    // Taking a code clears it. The first is now 0, while the last, 50, is kept apart and can still
    // be taken.
    EXPECT_EQ(model->takeErrorCode(false), 0);
    EXPECT_EQ(model->takeErrorCode(true), 50);
    EXPECT_EQ(model->takeFailedMeasurements(), 2);
    EXPECT_EQ(model->takeFailedMeasurements(), 0);

    // A failure without a code leaves the first error open for the next one's.
    model->processStateChanged(report("StartMeasurement", 2));
    // The failure before this one brought no code, so the first code was still 0 and 1 can take
    // its place.
    model->processStateChanged(report("StartMeasurement", 2, values({{"err", Variant(1)}})));
    EXPECT_EQ(model->takeErrorCode(false), 1);
    // Two reports above and two here: the planner receives each one, whether or not it carries a
    // code.
    EXPECT_EQ(session.planner->handled.size(), 4u);
}

TEST_F(ControlModelTest, AFailedConnectIsRetriedWithTheStoredPortUntilAReportOfAnotherStatus) {
    model->connect("");  // a first connect without a port sends an empty one
    ASSERT_EQ(session.process->calls.size(), 1u);
    EXPECT_EQ(session.process->calls[0].params.get("con").getAsString(), "");
    model->connect("/dev/ttyUSB3");
    model->processStateChanged(report("Connect", 2));
    EXPECT_EQ(model->takeFailedConnects(), 1);
    EXPECT_EQ(model->takeFailedConnects(), 0);

    // Dropping the earlier calls leaves just the retries to count: two timer ticks, two new
    // attempts.
    session.process->calls.clear();
    model->onTimer();
    model->onTimer();
    ASSERT_EQ(session.process->calls.size(), 2u);
    EXPECT_EQ(session.process->calls[1].name, "Connect");
    // The port comes from the latest connect call, not from the first one with its empty port.
    EXPECT_EQ(session.process->calls[1].params.get("con").getAsString(), "/dev/ttyUSB3");
    EXPECT_EQ(session.process->calls[1].client, model.get());
    // While the process is busy the retry only waits.
    session.process->ready = false;
    model->onTimer();
    EXPECT_EQ(session.process->calls.size(), 2u);
    session.process->ready = true;
    // Each round first arms the retry with status 2 and then reports another status, so each of
    // the three has to end the retry by itself.
    for (int status : {0, 1, 3}) {
        model->processStateChanged(report("Connect", 2));
        model->processStateChanged(report("Connect", status));
        session.process->calls.clear();
        model->onTimer();
        EXPECT_TRUE(session.process->calls.empty()) << status;
    }
    // Two ticks at first, one while busy and three in the loop make 6: the timer steps the process
    // even when it is busy or no retry is pending.
    EXPECT_EQ(session.process->ticks, 6);
}

TEST_F(ControlModelTest, StartingATaskHandsTheRequestToTheProcessAndAnIncubationStartToNobody) {
    // The fakes start with a due task and a ready process, so the connection state is the one
    // condition still open.
    session.process->connectionState = 2;
    EXPECT_TRUE(model->isReadyForNextTask());
    model->processStateChanged(report("StartMeasurement", 2, values({{"err", Variant(40)}})));

    // An incubation start has the result id -1 and a type beginning with "i_". The start succeeds,
    // yet the process gets no instruction.
    session.planner->nextRequest = values({{"resultid", Variant(-1)}, {"measurementtype", Variant("i_std_ctr1")}});
    EXPECT_TRUE(model->startMeasurement({}));
    EXPECT_TRUE(session.process->calls.empty());
    EXPECT_EQ(model->takeErrorCode(true), 40);  // untouched

    // The check above emptied the last code, so a new failure is reported to give the real
    // instruction something to clear.
    model->processStateChanged(report("StartMeasurement", 2, values({{"err", Variant(40)}})));
    session.planner->nextRequest = values({{"resultid", Variant(3)}, {"measurementtype", Variant("std_init1")}});
    // The value from the dialog, the planner's request and the device name have to arrive together
    // in a single parameter set.
    ParamSet fromDialog;
    fromDialog.set("std_init1_algaevolume", Variant(200.0));
    EXPECT_TRUE(model->startMeasurement(fromDialog));
    ASSERT_EQ(session.process->calls.size(), 1u);
    const FakeProcess::Call& call = session.process->calls[0];
    EXPECT_EQ(call.name, "StartMeasurement");
    EXPECT_EQ(call.params.get("unitVEQTAL").getAsString(), "VQ-03-07");
    EXPECT_EQ(call.params.get("std_init1_algaevolume").getAsDouble(), 200.0);
    EXPECT_EQ(model->takeErrorCode(true), 0);  // cleared by the instruction

    // Connection and process are still ready, so only the missing due task makes both calls below
    // fail.
    session.planner->due = false;
    EXPECT_FALSE(model->startMeasurement({}));
    EXPECT_FALSE(model->isReadyForNextTask());
}

// Start while another program holds the online database: a measurement is refused before the
// planner hands it out (told once); an incubation start touches no file and is handed out.
TEST_F(ControlModelTest, AStartOnAHeldDatabaseHandsOutNoMeasurementButAnIncubationStart) {
    testsupport::ShortHeldFileWaits heldWaits{10};
    testsupport::TempDir tmp;
    session.databasePath = tmp.file("online.qdb");
    testsupport::HeldDatabase held(session.databasePath);
    // If the file were not really held, the refusal expected below would prove nothing about a
    // busy database, so the test stops here.
    ASSERT_TRUE(held.held());
    session.process->connectionState = 2;
    struct Case {
        const char* type;
        int resultId;
        bool handedOut;
    } cases[] = {{"std_ctr1", 3, false}, {"i_std_ctr1", -1, true}};
    // The fake keeps its task list and its request apart, so both are filled with the same step to
    // present a consistent planner, whichever of them the model reads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CVeqtalTask task;
        task.type = c.type;
        task.resultId = c.resultId;
        session.planner->tasks = {task};
        session.planner->nextRequest = values({{"resultid", Variant(c.resultId)}, {"measurementtype", Variant(c.type)}});
        EXPECT_EQ(model->startMeasurement({}), c.handedOut);
        // The two results are opposites: std_ctr1 gives a failed start with the busy flag,
        // i_std_ctr1 a successful start without it. The second take shows that reading the flag
        // clears it.
        EXPECT_EQ(model->takeStartRefusedAsBusy(), !c.handedOut);
        EXPECT_FALSE(model->takeStartRefusedAsBusy());
    }
    // Neither case reaches the process: the measurement is refused earlier, and the incubation
    // start needs no instruction. A busy refusal does not count as a failed measurement either.
    EXPECT_TRUE(session.process->calls.empty());
    EXPECT_EQ(model->takeFailedMeasurements(), 0);
}

// A refusal the process reports within the instruction because another program holds the
// database hands nothing out: no failure, the planner has the report (it takes the task back),
// the start is told as busy once.
TEST_F(ControlModelTest, ARefusalAsBusyWithinTheStartHandsNothingOut) {
    session.process->connectionState = 2;
    session.planner->nextRequest = values({{"resultid", Variant(3)}, {"measurementtype", Variant("std_init1")}});
    const int busy = errorCode(ImportError::DatabaseBusy);
    // The report arrives inside startProzess, which then returns true all the same. The model has
    // to put the refusal above that return value for the start below to be false.
    session.process->reportAtOnce = report("StartMeasurement", 2, values({{"err", Variant(busy)}}));
    EXPECT_FALSE(model->startMeasurement({}));
    EXPECT_TRUE(model->takeStartRefusedAsBusy());
    EXPECT_FALSE(model->takeStartRefusedAsBusy());
    EXPECT_EQ(model->takeFailedMeasurements(), 0);
    // The report names no file in which a result was kept, so there is nothing to tell.
    EXPECT_EQ(model->takeSetAsideNotice(), "");
    ASSERT_EQ(session.planner->handled.size(), 1u);
    EXPECT_EQ(session.planner->handled[0].getValues().get("err").getAsInt(), busy);
}

// The report of a measurement whose result was not stored: where the process kept it is told
// once, with the busy text when another program held the file (no failure then), with the
// failure otherwise.
TEST_F(ControlModelTest, WhereAResultNotStoredIsKeptIsToldOnce) {
    const int busy = errorCode(ImportError::DatabaseBusy);
    // Built at run time, because the expected texts contain the full path and the user data
    // directory differs between machines.
    const std::string log = getUserDataDir() + "Error.log";
    // The err value decides between busy and failed, the kept entries decide the text. The
    // database name is the refused file without ".refused.txt", so "/data/lake.qdb.refused.txt"
    // gives "/data/lake.qdb"; an empty name means there was no database. A refusederror says that
    // this file could not be written, and refusedbeside then names the place used instead; without
    // it only the log remains.
    struct Case {
        int err;
        std::vector<std::pair<const char*, Variant>> kept;
        std::string notice;
    } cases[] = {
        {busy,
         {{"refusedfile", Variant("/data/lake.qdb.refused.txt")}},
         "1 result(s) could not be stored in /data/lake.qdb; they are kept in /data/lake.qdb.refused.txt."},
        {busy,
         {{"refusedfile", Variant("/data/lake.qdb.refused.txt")}, {"refusederror", Variant("Permission denied")}},
         "1 result(s) could not be stored in /data/lake.qdb, and /data/lake.qdb.refused.txt could not be written "
         "(Permission denied); they are kept only in the log " + log + "."},
        {50, {{"refusedfile", Variant("/data/lake.qdb.refused.txt")}},
         "1 result(s) could not be stored in /data/lake.qdb; they are kept in /data/lake.qdb.refused.txt."},
        {50, {{"refusedfile", Variant(std::string())}},
         "1 result(s) had no database to be stored in; they are kept only in the log " + log + "."},
        {busy,
         {{"refusedfile", Variant("/data/lake.qdb.refused.txt")},
          {"refusederror", Variant("Permission denied")},
          {"refusedbeside", Variant("/data/RefusedResults.txt")}},
         "1 result(s) could not be stored in /data/lake.qdb, and /data/lake.qdb.refused.txt could not be written "
         "(Permission denied); they are kept in /data/RefusedResults.txt, beside the program's log."},
        {50,
         {{"refusedfile", Variant(std::string())},
          {"refusederror", Variant("no database")},
          {"refusedbeside", Variant("/data/RefusedResults.txt")}},
         "1 result(s) had no database to be stored in; they are kept in /data/RefusedResults.txt, beside the "
         "program's log."},
        {40, {}, ""},
    };
    // All cases share one model, so each relies on the previous one having been emptied by the
    // take calls; a leftover count or notice would show up in the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        ParamSet reported;
        reported.set("err", Variant(c.err));
        for (const auto& [key, value] : c.kept) reported.set(key, value);
        model->processStateChanged(report("StartMeasurement", 2, reported));
        // A busy report sets the busy flag and no failure; with any other code in the table it is
        // the other way round.
        EXPECT_EQ(model->takeStartRefusedAsBusy(), c.err == busy);
        EXPECT_EQ(model->takeFailedMeasurements(), c.err == busy ? 0 : 1);
        const std::string notice = model->takeSetAsideNotice();
        EXPECT_EQ(notice, c.notice);
        EXPECT_EQ(model->takeSetAsideNotice(), "");
        // An empty notice leaves the message as it is, as in the last case with code 40; otherwise
        // a blank line separates the two texts.
        EXPECT_EQ(vqctr::withSetAsideNotice("Busy.", notice), c.notice.empty() ? "Busy." : "Busy.\r\n\r\n" + c.notice);
    }
}

TEST_F(ControlModelTest, TaskRowsSkipIncubationStartsAndKeepLoadedResultsUntilASampleIsAdded) {
    // The model is given the address of this local, which goes out of scope before the fixture's
    // model does, so it is detached again further down.
    Client client;
    model->setClient(&client);
    EXPECT_EQ(client.changes, 1);  // at once
    Client second;
    model->setClient(&second);
    EXPECT_EQ(second.changes, 0);  // a further client is ignored

    // A planned time of 0.0 stands for "not planned": such a task gets a row whose time is null.
    auto task = [](std::string sample, std::string type, double planned, unsigned dilution, int id) {
        CVeqtalTask t;
        t.sampleId = std::move(sample);
        t.type = std::move(type);
        t.planned = planned;
        t.dilutionFactor = dilution;
        t.resultId = id;
        return t;
    };
    // Three tasks give two rows, since the "i_" task is left out. An empty sample id becomes a
    // null label, the id "1" becomes "S1", and the dilution factor 4 appears as the G value.
    model->setTasks({task("", "std_init1", 46000.5, 0, 0), task("", "i_std_ctr1", 46000.6, 0, -1),
                     task("1", "probe_verd4_0", 0.0, 4, 1)});
    std::vector<CVeqtalTaskRow> rows = model->getTaskRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].sampleLabel.isNull());
    EXPECT_EQ(rows[0].time.getAsDouble(), 46000.5);
    EXPECT_EQ(rows[1].sampleLabel.getAsString(), "S1");
    EXPECT_TRUE(rows[1].time.isNull());
    EXPECT_EQ(rows[1].gWert.getAsInt(), 4);
    // The answer is an index into the rows, not into the tasks: result id 1 belongs to the third
    // task but to row 1. An unknown id gives -1.
    EXPECT_EQ(model->findRowByResultId(1), 1);
    EXPECT_EQ(model->findRowByResultId(7), -1);

    // None of the rows above has a result, so there is nothing to hold over and the list becomes
    // empty.
    model->setTasks({task("", "i_std_ctr1", 46000.6, 0, -1)});
    EXPECT_TRUE(model->getTaskRows().empty());

    // Only "i_" tasks: the rows with a result stay; a new sample clears all rows.
    model->setTasks({task("", "std_init1", 46000.5, 0, 0)});
    // Result id 0 is found in the first row, so the parameters gain a "rowcount" of 0, the row's
    // index. Zero is a valid id and a valid index here, not a sign of a missing value.
    session.planner->lastMeasurement = values({{"resultid", Variant(0)}});
    EXPECT_EQ(model->getLastMeasurementParams().get("rowcount").getAsInt(), 0);
    // Without a result id no row can be looked up, and the key is left out instead of being set to
    // a default.
    session.planner->lastMeasurement = values({{"measurementtype", Variant("std_init1")}});
    EXPECT_FALSE(model->getLastMeasurementParams().contains("rowcount"));
    model->removeClient(&client);
    // The count is saved first because earlier calls also notified this client; what matters is
    // that adding a sample no longer raises it.
    const int before = client.changes;
    EXPECT_EQ(model->addSample(), 0);
    EXPECT_EQ(client.changes, before);
}

TEST_F(ControlModelTest, SamplesCarryTheCommentFieldsAndBadIndexesGiveDefaults) {
    // The return value is the index of the new sample, and the calls below use it to address that
    // sample.
    ASSERT_EQ(model->addSample(), 0);
    ASSERT_EQ(session.planner->samples.size(), 1u);
    // The list is built from the session's two fields, in their order, before the user has entered
    // anything.
    CVeqtalSample::CommentList comments = model->getSampleComments(0);
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[1].first, "Depth");
    // The first argument is the sample, the second the comment. Only "Depth" has the numeric flag
    // set in the field list.
    EXPECT_TRUE(model->isNumericComment(0, 1));
    EXPECT_FALSE(model->isNumericComment(0, 0));
    EXPECT_EQ(model->getSampleName(0), "New sample");
    // Text in a single field is enough to turn the placeholder name into a numbered one: index 0
    // becomes "S1".
    comments[0].second = Variant("Lake");
    model->setSampleComments(comments, 0);
    EXPECT_EQ(model->getSampleName(0), "S1");

    // Just sample 0 exists, so index 5 is out of range. Each getter answers with a neutral value
    // instead of reaching past the end.
    EXPECT_EQ(model->getSampleName(5), "?");
    EXPECT_EQ(model->getSampleVeqtalDateTime(5), 0.0);
    EXPECT_TRUE(model->getSampleComments(5).empty());
    EXPECT_FALSE(model->isNumericComment(5, 0));

    // The planner's refusal shows as -1, which cannot be mistaken for an index.
    session.planner->canAdd = false;
    EXPECT_EQ(model->addSample(), -1);

    // A reset replaces planner and process; the new planner has no samples.
    model->resetSession();
    // One process came from the constructor and one from the reset. session.planner points to the
    // new planner by now, so the next check does not touch the old one.
    EXPECT_EQ(session.processesMade, 2);
    EXPECT_TRUE(session.planner->samples.empty());
    EXPECT_EQ(model->sampleCount(), 0u);
}

TEST_F(ControlModelTest, StartSaysWhyItIsDisabled) {
    ASSERT_EQ(model->addSample(), 0);  // the tab "New sample"
    // Evaluated anew at each call, so the steps below can lift one obstacle after another and see
    // which reason comes next.
    const auto reason = [this] { return vqctr::startBlockedReason(*model); };
    EXPECT_EQ(reason(), "Start waits for the analyser: it is not connected (the port \"COM\" of mnd.xml, or DEMO).");
    // Until here both the connection and a described sample were missing, and the connection was
    // named. With it in place, the sample becomes the reason.
    session.process->connectionState = 2;
    EXPECT_EQ(reason(), "Start waits for a sample: describe it on the tab \"New sample\" (a text in one of its fields).");
    CVeqtalSample::CommentList comments = model->getSampleComments(0);
    comments[0].second = Variant("Lake");
    model->setSampleComments(comments, 0);
    // Sample 0 is described now and a further tab stands behind it. With that, no reason is left
    // and the text is empty.
    ASSERT_EQ(model->addSample(), 1);
    EXPECT_EQ(reason(), "");
    session.process->ready = false;
    EXPECT_EQ(reason(), "Start waits for the measurement that is running.");
    session.process->ready = true;
    // The default of 999999 seconds did not block the start above, but a real wait of 25 seconds
    // does.
    session.planner->secondsToNext = 25;
    EXPECT_EQ(reason(), "Start waits for the next step, due in 25 s.");
    // The wait of 25 seconds is still set, so this also shows that a finished session is reported
    // ahead of it.
    session.planner->finished = true;
    EXPECT_EQ(reason(), "The session is finished.");
}

TEST_F(ControlModelTest, WithoutPlannerAndProcessEveryOperationGivesItsDefault) {
    // Both factories return null, so each call below has to get by without a planner or a process.
    CVeqtalerCtrModel::Environment env;
    env.makePlanner = [] { return std::unique_ptr<CVeqtalPlannerInterface>(); };
    env.makeProcess = [] { return std::unique_ptr<VeqtalerProzessorInterface>(); };
    CVeqtalerCtrModel bare(env);
    // The same large number that the fake planner uses when no step is near, so a countdown does
    // not take it for a step about to start.
    EXPECT_EQ(bare.getSecondsToNextTask(), 999999);
    EXPECT_EQ(bare.getIncubationStart(0), -1.0);
    EXPECT_EQ(bare.getIncubationDuration(0), 0.0);
    EXPECT_EQ(bare.getNextTaskResultId(), -1);
    EXPECT_EQ(bare.getCommentIndex(0), -1);
    EXPECT_EQ(bare.getNextTaskText(), "");
    EXPECT_FALSE(bare.isConnected());
    EXPECT_FALSE(bare.startMeasurement({}));
    EXPECT_EQ(bare.addSample(), -1);
    EXPECT_EQ(bare.getValidationInfo(), nullptr);
    EXPECT_EQ(bare.openParameterModel(), nullptr);
    // With no process to ask, closing is refused, and a null model is no exception.
    EXPECT_FALSE(bare.closeParameterModel(nullptr));
    bare.onTimer();
    bare.processStateChanged(report("StartMeasurement", 2));
    // The model keeps this count itself, so a failure is registered even though there is no
    // planner to pass the report to.
    EXPECT_EQ(bare.takeFailedMeasurements(), 1);
}

TEST(ControlModelDisplay, AMissingValueShowsDashesWhereItsColumnAppliesToTheType) {
    struct Case {
        const char* type;
        const char* column;
        bool dashes;
    };
    // True means that the column applies to the type and its value is merely missing. The type
    // decides: "Genty_diff" stays blank for std_ctr1 but shows dashes for std_ctr2, and
    // "Hemmung_mittel" is blank for std_ref1_0 but dashed for std_ref1_1. An unknown type such as
    // "other" gets dashes too.
    const Case cases[] = {
        {"std_init1", "Hemmung", false},      {"std_init1", "Conc", true},
        {"probe_init2", "Genty_diff", false}, {"std_ctr1", "Genty_diff", false},
        {"std_ctr1", "Genty_mittel", false},  {"std_ctr1", "Trans", false},
        {"std_ctr2", "Genty_diff", true},     {"std_ref1_0", "Genty_diff", false},
        {"std_ref1_0", "Hemmung_mittel", false}, {"std_ref1_1", "Hemmung_mittel", true},
        {"probe_verd8_0", "Genty_mittel", false}, {"probe_verd8_1", "Genty_diff", true},
        {"other", "Hemmung", true},
    };
    for (const Case& c : cases) {
        const Variant shown = CVeqtalerCtrModel::getNullAnzeigeString(c.type, c.column, Variant());
        // Null is tested first, so the comparison does not depend on what a null Variant gives as
        // a string.
        EXPECT_EQ(!shown.isNull() && shown.getAsString() == "--", c.dashes) << c.type << " " << c.column;
    }
    // A value is returned as it is; a missing type shows nothing.
    EXPECT_EQ(CVeqtalerCtrModel::getNullAnzeigeString("std_init1", "Conc", Variant(2.5)).getAsDouble(), 2.5);
    // The column would apply to std_init1, as the table shows; here the empty type alone keeps the
    // dashes away.
    EXPECT_TRUE(CVeqtalerCtrModel::getNullAnzeigeString("", "Conc", Variant()).isNull());
}

// --- the dialogs' logic --------------------------------------------------------------------------

class ControlLogicTest : public ::testing::Test {
protected:
    // Set before each test because the language is shared by the whole program, and some of these
    // tests switch it.
    void SetUp() override { ZynLanguageFormatter::getInstance()->setActiveLanguage("English"); }
};

TEST_F(ControlLogicTest, FailureCodesBecomeTheirTexts) {
    const std::string timeout = "Timeout while waiting for answer from device.";
    // Codes 30 and 600 share the timeout text and 50 has a text of its own. Codes 1 and 500 show
    // as "E" with their number, while 0 and 300 give no text at all.
    const std::pair<int, std::string> codes[] = {{1, "E1"},       {500, "E500"}, {30, timeout}, {600, timeout},
                                                 {50, "Error: cannot insert results into database."},
                                                 {0, ""},         {300, ""}};
    for (const auto& [code, text] : codes) EXPECT_EQ(vqctr::errorText(code), text) << code;
    // Two equal codes name their text once, and a code of 0 adds nothing, so 0 and 1 leave just
    // "E1".
    EXPECT_EQ(vqctr::failedMeasurementMessage(30, 30), "Some sub measurement has failed.\r\n" + timeout);
    EXPECT_EQ(vqctr::failedMeasurementMessage(0, 1), "Some sub measurement has failed.\r\nE1");
}

TEST_F(ControlLogicTest, ValidationWarningsAreJoinedInTheirOrder) {
    CVeqtalValidationInfo info;
    EXPECT_EQ(vqctr::validationWarnings(info), "");
    // The flags are set in the reverse of the expected order: the Genty text still comes first, so
    // the order belongs to the function and not to the calls.
    info.setFlag(VQ_VI_REF_LOW_INHIBITION);
    info.setFlag(VQ_VI_GENTY_DEVIATION);
    const std::string text = vqctr::validationWarnings(info);
    EXPECT_EQ(text.find("Deviation of genty"), 0u);
    EXPECT_NE(text.find("\r\n\r\nRequired inhibition of control measurement with 5"), std::string::npos);

    // The German warnings, each bit alone.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    const std::pair<std::uint32_t, std::string> german[] = {
        {VQ_VI_SAMPLE_CONC_HIGH,
         "Die Chlorophyllkonzentration der Probe ist zu hoch. Die Probe muss filtriert werden."},
        {VQ_VI_SAMPLE_TRANS_LOW, "Die Transmission der Probe ist zu niedrig. Die Probe muss filtriert werden."},
        {VQ_VI_ALGAE_CONC_HIGH,
         "Die Konzentration der Testalgen ist zu hoch. Die Messung muss mit größerer Verdünnung wiederholt werden."},
        {VQ_VI_ALGAE_VOLUME_HIGH,
         "Die berechnete Zudosierung ist zu groß. Die Messung muss mit größerer Verdünnung wiederholt werden."},
        {VQ_VI_ALGAE_CONC_MISSED, "Die Sollkonzentration der Testalgen wurde verfehlt. Messungen zur Bestimmung der "
                                  "Zudosierung müssen wiederholt werden."},
        {VQ_VI_ALGAE_ACTIVITY_LOW, "Die Mindestaktivität der Testalgen wurde nicht erreicht. Messungen zur "
                                   "Bestimmung der Zudosierung müssen wiederholt werden."},
        {VQ_VI_GENTY_DEVIATION, "Die Abweichung des Genty-Parameters zwischen A- und B-Messung ist zu groß. Die "
                                "Messungen müssen wiederholt werden."},
        {VQ_VI_REF_LOW_INHIBITION,
         "Die Mindesthemmung für 5µg/l Isoproturon wurde nicht erreicht. Der Test wird abgebrochen."},
        {VQ_VI_REF_HIGH_INHIBITION,
         "Die Mindesthemmung für 500µg/l Isoproturon wurde nicht erreicht. Der Test wird abgebrochen."},
    };
    // Flags add up within one object, as the joined text above shows, so each bit gets a fresh one
    // to be compared alone.
    for (const auto& [bit, expected] : german) {
        CVeqtalValidationInfo one;
        one.setFlag(bit);
        const std::string warning = vqctr::validationWarnings(one);
        // An aborting reference adds its inhibition and the requirement on a line of its own.
        const bool reference = bit == VQ_VI_REF_LOW_INHIBITION || bit == VQ_VI_REF_HIGH_INHIBITION;
        // For the two reference bits only the part before the first line break is compared; the
        // added line depends on the inhibition values and has its own test.
        EXPECT_EQ(reference ? warning.substr(0, warning.find("\r\n")) : warning, expected) << bit;
    }
    // Put back because the singleton keeps its language after this test ends.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}

TEST_F(ControlLogicTest, AnAbortingReferenceNamesItsInhibitionAndTheRequirement) {
    struct Case {
        std::uint32_t bit;
        CVeqtalValidationInfo::Inhibition inhibition;
        std::string line;
    };
    // NaN marks a number that does not exist; 0.0 would not do, because it could be a measured
    // inhibition.
    const double none = std::numeric_limits<double>::quiet_NaN();
    // The three numbers are the measured inhibition, the required one and the tolerance. They are
    // shown with one decimal, so 4.26 becomes 4.3. The case without a tolerance reads "at least",
    // the one with 20.0 reads "within 20.0 % of it", and a missing measurement replaces the
    // numbers by the hint about Hmax.
    const Case cases[] = {
        {VQ_VI_REF_LOW_INHIBITION, {4.26, 10.0, none}, "Measured inhibition: 4.3 %, required: at least 10.0 %."},
        {VQ_VI_REF_HIGH_INHIBITION, {60.0, 100.0, 20.0},
         "Measured inhibition: 60.0 %, required: 100.0 % within 20.0 % of it."},
        {VQ_VI_REF_LOW_INHIBITION, {none, 10.0, none},
         "No inhibition was calculated: enter Hmax in the tox-test parameters (Parameters) before the session."},
    };
    for (const Case& c : cases) {
        CVeqtalValidationInfo info;
        info.setFlag(c.bit);
        info.setInhibition(c.inhibition);
        const std::string text = vqctr::validationWarnings(info);
        EXPECT_EQ(text.find("Required inhibition of control measurement"), 0u) << text;
        // Takes what follows the last line break (two characters, hence + 2), so the inhibition
        // line has to be the end of the text.
        EXPECT_EQ(text.substr(text.rfind("\r\n") + 2), c.line);
    }
}

TEST_F(ControlLogicTest, StartStaysLockedUntilThreeWholeSecondsPassed) {
    vqctr::StartLock lock;
    // A lock that was never pressed stays open, whatever the time is.
    EXPECT_FALSE(lock.update(100));
    // The press carries no time of its own. The first update after it sets the deadline, here 100
    // + 3 = 103, and at the deadline itself the lock is already open.
    lock.press();
    EXPECT_TRUE(lock.update(100));  // deadline 103
    EXPECT_TRUE(lock.update(102));
    EXPECT_FALSE(lock.update(103));
    // Reads the state that the last update left behind, so it is only as current as that call.
    EXPECT_FALSE(lock.locked());
}

TEST_F(ControlLogicTest, CountdownIncubationAndNextStepDisplay) {
    using vqctr::CountdownColour;
    // The values sit on the borders: 9 is still red, 10 to 29 are yellow, and green begins at 30.
    // The number 999999 means that no step is waiting and gets no colour.
    const std::pair<int, CountdownColour> colours[] = {
        {9, CountdownColour::Red}, {10, CountdownColour::Yellow}, {29, CountdownColour::Yellow},
        {30, CountdownColour::Green}, {999999, CountdownColour::None}};
    for (const auto& [seconds, colour] : colours) EXPECT_EQ(vqctr::countdownColour(seconds, true, "x"), colour) << seconds;
    // 25 seconds would be yellow, but a false flag or an empty text for the next step suppresses
    // the colour.
    EXPECT_EQ(vqctr::countdownColour(25, false, "x"), CountdownColour::None);
    EXPECT_EQ(vqctr::countdownColour(25, true, ""), CountdownColour::None);
    EXPECT_EQ(vqctr::countdownText(25), " 25s");

    // Times are counted in days, so seconds are divided by 86400 before they are added.
    const double start = 46000.5;
    // Rounding has to come before the split into minutes and seconds: 59.6 s becomes 60 and shows
    // as "1:00", while 59.4 s stays below a minute and shows as a bare "59". For 725 s the result
    // is 12 * 60 + 5, so "12:05".
    EXPECT_EQ(vqctr::incubationText(start, start + 59.6 / 86400.0), "1:00");
    EXPECT_EQ(vqctr::incubationText(start, start + 59.4 / 86400.0), "59");
    EXPECT_EQ(vqctr::incubationText(start, start + 725.0 / 86400.0), "12:05");

    // The prefix covers "Incubation " with its space, 11 characters, so the seconds part "120s"
    // begins at 11 and has length 4.
    const vqctr::NextStepHighlights incubation = vqctr::nextStepHighlights("Incubation 120s");
    EXPECT_EQ(incubation.prefix.start, 0);
    EXPECT_EQ(incubation.prefix.length, 11);
    EXPECT_EQ(incubation.seconds.start, 11);
    EXPECT_EQ(incubation.seconds.length, 4);
    // "Inc. " counts 5 characters with its space. The text goes on in minutes, so there is no
    // seconds part to highlight.
    EXPECT_EQ(vqctr::nextStepHighlights("Inc. 5 min").prefix.length, 5);
    EXPECT_EQ(vqctr::nextStepHighlights("Inc. 5 min").seconds.length, 0);
    // A number of seconds alone is not enough; without a known prefix nothing is marked.
    EXPECT_EQ(vqctr::nextStepHighlights("45s").seconds.length, 0);
}

TEST_F(ControlLogicTest, ResultRowsShowTheirStateAsIcons) {
    CVeqtalTaskRow row;
    // The second argument of resultIcon is the result id of the next task. The -1 used at first
    // does not match this row's 4, so the row's own state decides.
    row.resultId = Variant(4);
    EXPECT_EQ(vqctr::resultIcon(row, -1, false), vqctr::IconToMeasure);
    row.time = Variant(46000.5);
    // With a time but no result, the last argument decides between the incubation icon and none.
    EXPECT_EQ(vqctr::resultIcon(row, -1, true), vqctr::IconIncubating);
    EXPECT_EQ(vqctr::resultIcon(row, -1, false), vqctr::IconNone);
    row.hasResult = true;
    // A result without a validity value counts as invalid; only the 1 set below makes it valid.
    EXPECT_EQ(vqctr::resultIcon(row, -1, false), vqctr::IconInvalid);
    row.isValid = Variant(1);
    EXPECT_EQ(vqctr::resultIcon(row, -1, false), vqctr::IconValid);
    EXPECT_EQ(vqctr::resultIcon(row, 4, false), vqctr::IconNext);  // the next task, result or not
    row.conc = Variant("12.50");
    const std::vector<std::string> cells = vqctr::resultCells(row);
    // Checked with ASSERT because the lines below index into the vector and would read past the
    // end of a shorter one.
    ASSERT_EQ(cells.size(), 11u);
    EXPECT_EQ(cells[5], "12.50");
    EXPECT_FALSE(cells[0].empty());
}

TEST_F(ControlLogicTest, TheHmaxLineAndTheTimesTakeTheDateFormsOfTheProgramsLanguage) {
    testsupport::TempDir dir;
    ParamSet map;
    map.set("hmax", Variant("100"));
    map.set("hmaxdate", Variant(46006.0));  // 15 December 2025
    CVeqtalTaskRow row;
    // 86398 of 86400 seconds, just before midnight. The fraction is not exact in a double, so
    // cutting off instead of rounding could show a second too few.
    row.time = Variant(46006.0 + (23 * 3600 + 59 * 60 + 58) / 86400.0);
    struct Case {
        const char* language;
        const char* withoutSettings;  // the date 1 January 1970
        const char* withSettings;
    };
    // Without settings the value is empty, which leaves two spaces after the colon, and the date
    // falls back to the start of 1970.
    for (const Case& c : {Case{"English", "Hmax:  (01/01/1970)", "Hmax: 100 (12/15/2025)"},
                          Case{"Deutsch", "Hmax:  (01.01.1970)", "Hmax: 100 (15.12.2025)"}}) {
        ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language);
        // Each language has its own file name, so the second round starts without settings
        // whatever the first one may have left in the directory.
        ZynDeviceSetting vq(dir.file(std::string(c.language) + ".xml"), nullptr);
        EXPECT_EQ(vqctr::hmaxLine(&vq), c.withoutSettings);
        vq.setVarKeyDataMapParam("ExternalVQParameters", map);
        EXPECT_EQ(vqctr::hmaxLine(&vq), c.withSettings);
        // The time looks the same in both languages; only the date form in the Hmax line changes.
        EXPECT_EQ(vqctr::resultCells(row)[0], "23:59:58") << c.language;
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}

TEST_F(ControlLogicTest, TheSummaryShowsEachRealSampleWithItsLastRow) {
    // The number in a label is one higher than the sample index: "S3" belongs to 2 and "S12" to
    // 11. "P3" is read like "S3", and labels without a number pair with -1.
    const std::pair<const char*, int> labels[] = {{"S3", 2}, {"P3", 2}, {"S12", 11}, {"S", -1}, {"NOMATCH", -1}};
    for (const auto& [label, sample] : labels) EXPECT_TRUE(vqctr::isSampleText(label, sample)) << label;
    EXPECT_FALSE(vqctr::isSampleText("S3", 1));

    auto row = [](const char* label, Variant g) {
        CVeqtalTaskRow r;
        r.sampleLabel = Variant(label);
        r.gWert = g;
        return r;
    };
    // "S1" has two rows. Its first, with G = 4, would show the icon for above one, but the last,
    // with 1.0, makes it valid. "S2" with 1.5 is above one.
    const std::vector<CVeqtalTaskRow> rows = {row("S1", Variant(4)), row("S1", Variant(1.0)), row("S2", Variant(1.5))};
    EXPECT_EQ(vqctr::summaryIcon(vqctr::findSampleRow(rows, 0)), vqctr::IconValid);  // the last one decides
    EXPECT_EQ(vqctr::summaryIcon(vqctr::findSampleRow(rows, 1)), vqctr::IconAboveOne);
    // No row is labelled "S3", so the search finds nothing, and the icon function has to turn that
    // into the invalid icon.
    EXPECT_EQ(vqctr::summaryIcon(vqctr::findSampleRow(rows, 2)), vqctr::IconInvalid);

    // This fixture has no model, so the test makes its own. The session comes first so that it
    // outlives the model that refers to it.
    FakeSession session;
    CVeqtalerCtrModel model(session.environment());
    // Header and data lines come from callbacks that receive a time. These short ones make the
    // order and the line breaks visible, with 46001.0 becoming "D46001".
    auto header = [](double) { return std::string("H"); };
    auto data = [](double t) { return "D" + std::to_string(static_cast<int>(t)); };
    EXPECT_EQ(vqctr::summarySampleCount(model), 0);
    EXPECT_EQ(vqctr::summaryProtocol(model, header, data), "H");
    model.addSample();
    model.addSample();
    model.addSample();  // the placeholder
    // Three samples were added, but the last one is the open entry for a new sample and is not
    // counted.
    EXPECT_EQ(vqctr::summarySampleCount(model), 2);
    // Only the second sample gets a measuring time. The first keeps 0, which gives the line "D0"
    // in the protocol below.
    session.planner->samples[1]->setVeqtalResult(46001.0, "VQ-03-07");
    EXPECT_EQ(vqctr::summaryProtocol(model, header, data), "H\r\nD0\r\nD46001");
    const std::vector<vqctr::SummaryRow> summary = vqctr::summaryRows(model);
    ASSERT_EQ(summary.size(), 2u);
    // The comments are there although the user entered none: each sample carries one entry per
    // configured field.
    EXPECT_EQ(summary[0].comments.size(), 2u);
    EXPECT_EQ(summary[0].icon, vqctr::IconInvalid);  // no task row yet
    const std::vector<std::string> columns = vqctr::summaryColumns(model);
    // Two fixed columns come first, then the comment fields in the session's order, so the width
    // of the table follows the configuration.
    EXPECT_EQ(columns, (std::vector<std::string>{"Sample", "G", "Site", "Depth"}));
}

}  // namespace
}  // namespace toxtest
