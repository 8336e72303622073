/*
 * Checks how sessions working on the same database file are kept apart and told about each other's
 * changes. The session manager hands out ids and reserves files; the model session handler passes
 * a data event from its sender to the other sessions of that file and to those named "*".
 * Calculators made by registered factories receive such events too, in the order of their places.
 * Small receivers write their tags into a shared journal, which shows who was reached and in what
 * order. The handler keeps plain pointers to sessions, so tests that leave it in place unregister
 * their local ones at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "DBCommon/YXOLiteException.h"
#include "model/DataEvent.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "ModelTestSupport.h"

namespace {

using modeltest::LogCapture;

// A receiver that records what reached it (into a shared journal, to see the order).
class RecordingSession : public ZynModelSessionInterface {
public:
    // Several receivers share a file name, so the tag tells them apart in the journal. The journal
    // belongs to the test and must outlive the receiver.
    RecordingSession(std::string name, std::string tag, std::vector<std::string>* journal)
        : m_name(std::move(name)), m_tag(std::move(tag)), m_journal(journal) {}
    std::string getSessionName() override { return m_name; }
    void reload(DataEvent* event) override {
        // Written before the hook runs, so a receiver that throws still shows up as reached.
        m_journal->push_back(m_tag);
        event->addHandledBy(m_tag);
        if (onReload) onReload(event);
    }
    // No document behind it, so there is no title for the handler to number.
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    // Optional; lets a test throw or change the registrations in the middle of a dispatch.
    std::function<void(DataEvent*)> onReload;

private:
    std::string m_name, m_tag;
    std::vector<std::string>* m_journal;
};

// A session with a title. It returns itself as the document session, which is how the handler gets
// at the title to number it.
class DocSession : public ZynDocSessionInterface {
public:
    DocSession(std::string name, std::string title) : m_name(std::move(name)), m_title(std::move(title)) {}
    std::string getSessionName() override { return m_name; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return this; }
    void setTitle(const std::string& t) override { m_title = t; }
    std::string getTitle() override { return m_title; }

private:
    std::string m_name, m_title;
};

// A calculator that is a session as well, so events reach it by the same path. It counts itself in
// and out through a counter of the test, which shows when the handler creates and deletes it.
class CountingCalculator : public CZynModelCalculatorInterface, public ZynModelSessionInterface {
public:
    CountingCalculator(std::string tag, std::vector<std::string>* journal, int* alive)
        : m_tag(std::move(tag)), m_journal(journal), m_alive(alive) {
        ++*m_alive;
    }
    ~CountingCalculator() override { --*m_alive; }
    // The name that matches every file, so a calculator hears of changes in whichever database
    // they happen.
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override {
        m_journal->push_back(m_tag);
        event->addHandledBy(m_tag);
    }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::string m_tag;
    std::vector<std::string>* m_journal;
    int* m_alive;
};

class SessionTest : public modeltest::ModelTest {
protected:
    void TearDown() override {
        // The factories belong to the class and not to a handler, so they would stay for the next
        // test, where setting the same place again would throw.
        ZynModelSessionHandler::clearCalculatorFactories();
        ModelTest::TearDown();
    }
    // Without a path the event leaves it to the handler to fill in the file of the sender.
    DataEvent eventFor(const std::string& unit, const std::string& dbPath = "") {
        DataEvent e;
        e.setUnitName(unit);
        e.setDBPath(dbPath);
        return e;
    }
};

// A reservation belongs to a session id and covers the file itself, however its path is written.
// Only the holder can give it back, while clear drops the reservations of all sessions.
TEST_F(SessionTest, ReservationsPerAbsolutePath) {
    ZynDBSessionManager* m = ZynDBSessionManager::getInstance();
    const std::string file = tmp.file("a.qdb");
    const auto cwd = std::filesystem::current_path();
    // The relative names below lead to the test's files only from this directory. The setting
    // holds for the whole process and is put back at the end.
    std::filesystem::current_path(tmp.path());
    EXPECT_TRUE(m->reserveTransaction(file, "1"));
    EXPECT_TRUE(m->reserveTransaction(file, "1"));          // a session may reserve again
    EXPECT_FALSE(m->reserveTransaction("a.qdb", "2"));      // the relative name is the same file
    EXPECT_FALSE(m->releaseTransaction("./a.qdb", "2"));    // not the holder: nothing changes
    EXPECT_TRUE(m->isReserved(file));
    EXPECT_TRUE(m->releaseTransaction(file, "1"));
    EXPECT_FALSE(m->isReserved(file));
    EXPECT_TRUE(m->releaseTransaction(file, "1"));          // releasing a free file succeeds
    EXPECT_TRUE(m->reserveTransaction("a.qdb", "2"));
    EXPECT_TRUE(m->reserveTransaction(tmp.file("b.qdb"), "3"));
    m->clear();
    EXPECT_FALSE(m->isReserved(file));
    EXPECT_FALSE(m->isReserved(tmp.file("b.qdb")));
    std::filesystem::current_path(cwd);
}

// Ids run from 1 to 100000 and then start again. The counter may already have moved on, so the
// test works from the first id it gets: if that is 7, then 100000 more lead back to 7, another
// 99993 reach 100000, and the next one is 1.
TEST_F(SessionTest, SessionIdsWrapAfterOneHundredThousand) {
    ZynDBSessionManager* m = ZynDBSessionManager::getInstance();
    std::string first = m->newSessionId();
    int n = std::stoi(first);
    std::string id;
    for (int i = 0; i < 100000; ++i) id = m->newSessionId();
    EXPECT_EQ(id, first);  // 100000 further ids come back to the same one
    for (int i = 0; i < 100000 - n; ++i) id = m->newSessionId();
    EXPECT_EQ(id, "100000");
    EXPECT_EQ(m->newSessionId(), "1");
}

// hasFlags wants all the asked bits: 4 does not satisfy 5, because bit 1 is missing, while 7
// satisfies 4. Asking for 0 is true for whatever is set.
TEST_F(SessionTest, EventFlagsValuesAndReset) {
    struct Case { int flags; int asked; bool has; } cases[] = {
        {4, 5, false}, {7, 4, true}, {0, 0, true}, {16 | 1, 17, true}, {8, 0, true},
    };
    for (auto c : cases) {
        DataEvent e;
        e.setFlags(c.flags);
        EXPECT_EQ(e.hasFlags(c.asked), c.has) << c.flags << " " << c.asked;
    }
    DataEvent e;
    EXPECT_TRUE(e.hasExactFlags(0));
    e.setFlags(4);
    // Adds to the flags already set instead of replacing them: 4 and 8 give 12.
    e.setFlags(8);
    EXPECT_TRUE(e.hasExactFlags(12));
    EXPECT_EQ(e.getValue("channel1freepcratio"), "");  // a missing key is added empty
    e.setValue("channel1freepcratio", "0.5");
    e.setUnitName("KV-1");
    e.setTiedUnitName("VQ-1");
    e.setDBPath("/x.qdb");
    e.addHandledBy("KVImporter");
    e.setBeginTime(3);

    DataEvent copy = e;
    copy.addHandledBy("KVResultCalculatorTrans");
    // The copy has its own list of handlers, so an entry made there does not reach the original.
    EXPECT_FALSE(e.isHandledBy("KVResultCalculatorTrans"));

    // Clears what describes the single change: flags, unit name, begin time and values. The tied
    // unit, the database path and the list of handlers stay.
    e.reset();
    EXPECT_TRUE(e.hasExactFlags(0));
    EXPECT_FALSE(e.hasUnitName());
    EXPECT_EQ(e.getBeginTime(), 0.0);
    EXPECT_EQ(e.getValue("channel1freepcratio"), "");
    EXPECT_EQ(e.getTiedUnitName(), "VQ-1");
    EXPECT_EQ(e.getDBPath(), "/x.qdb");
    EXPECT_TRUE(e.isHandledBy("KVImporter"));
}

TEST_F(SessionTest, TheCalculatorsOutcomeKeepsTheFirstCodeUntilItIsCleared) {
    DataEvent e;
    EXPECT_EQ(e.outcome().errorCode, 0);
    e.reportError(0);  // no code: the next one is still taken
    e.reportError(200009);
    // Comes second and is dropped; the first code other than 0 is the one that counts.
    e.reportError(200008);
    e.reportAlarms(true, false);
    EXPECT_EQ(e.outcome().errorCode, 200009);
    DataEvent copy = e;  // an event handed on keeps what the calculators concluded
    EXPECT_EQ(copy.outcome().errorCode, 200009);
    EXPECT_TRUE(copy.outcome().alarm);
    EXPECT_FALSE(copy.outcome().freePcAlarm);

    // Takes back the code and the alarm together, after which a new code is accepted again.
    e.clearOutcome();
    EXPECT_EQ(e.outcome().errorCode, 0);
    EXPECT_FALSE(e.outcome().alarm);
    e.reportError(200008);
    EXPECT_EQ(e.outcome().errorCode, 200008);
}

// Five sessions on two files. An event for a file reaches the sessions of that file and those
// named "*", in the order they were registered, but not the session that sent it.
TEST_F(SessionTest, DispatchFollowsFileNameOrderAndSkipsSender) {
    std::vector<std::string> journal;
    const std::string fileA = tmp.file("a.qdb"), fileB = tmp.file("b.qdb");
    RecordingSession sender(fileA, "sender", &journal), docA(fileA, "docA", &journal), all("*", "all", &journal),
        docB(fileB, "docB", &journal), allSender("*", "allSender", &journal);
    ZynModelSessionHandler* h = ZynModelSessionHandler::getInstance();
    for (auto* s : {&docA, &sender, &all, &docB, &allSender}) h->registerSession(s);
    h->registerSession(&docA);  // once only
    EXPECT_EQ(h->sessions().size(), 5u);

    DataEvent e = eventFor("KV-1");
    // The event has no path yet, so the sender's file decides: docB is left out.
    h->processDataChange(&sender, &e);
    EXPECT_EQ(journal, (std::vector<std::string>{"docA", "all", "allSender"}));
    EXPECT_EQ(e.getDBPath(), fileA);  // taken from the sender's session name

    journal.clear();
    // Here the event brings its own path, which is needed because the name of a "*" sender points
    // to no file.
    DataEvent toB = eventFor("KV-1", fileB);
    h->processDataChange(&allSender, &toB);  // a "*" sender does not get its own event either
    EXPECT_EQ(journal, (std::vector<std::string>{"all", "docB"}));

    journal.clear();
    // An event without a unit name is passed to nobody, even with a known sender and path.
    DataEvent noUnit = eventFor("", fileA);
    h->processDataChange(&sender, &noUnit);
    RecordingSession stranger(fileA, "stranger", &journal);
    DataEvent fromStranger = eventFor("KV-1");
    h->processDataChange(&stranger, &fromStranger);  // not registered: ignored
    EXPECT_TRUE(journal.empty());

    DataEvent e2 = eventFor("KV-1");
    try {
        // A missing sender is an error and throws, unlike an unregistered one, which is ignored.
        h->processDataChange(nullptr, &e2);
        FAIL() << "no exception";
    } catch (const YXOLiteException& ex) {
        EXPECT_STREQ(ex.what(), "Uninitialisiertes Dokument übergeben");
    }
    h->unregisterSession(&stranger);  // not registered: nothing changes
    EXPECT_EQ(h->sessions().size(), 5u);
    for (auto* s : {&docA, &sender, &all, &docB, &allSender}) h->unregisterSession(s);
}

// One failing receiver must not keep the others from the event: the handler logs the failure and
// goes on. The list of sessions may also change during the dispatch.
TEST_F(SessionTest, ReceiverThatThrowsIsLoggedAndTheOthersStillRun) {
    std::vector<std::string> journal;
    const std::string file = tmp.file("a.qdb");
    RecordingSession sender(file, "sender", &journal), first(file, "first", &journal), bad(file, "bad", &journal),
        worse("*", "worse", &journal), last(file, "last", &journal);
    bad.onReload = [](DataEvent*) { YXO_THROW("Bad::reload", "Rechnung fehlgeschlagen"); };
    // An int is no std::exception, so it is caught only by a handler for everything, and the log
    // can name just the session.
    worse.onReload = [](DataEvent*) { throw 42; };
    // A receiver that leaves while the event is under way is not called afterwards.
    RecordingSession gone(file, "gone", &journal);
    // The session removed here comes later in the order, so the handler has to notice during the
    // run that it has gone.
    first.onReload = [&](DataEvent*) { ZynModelSessionHandler::getInstance()->unregisterSession(&gone); };
    ZynModelSessionHandler* h = ZynModelSessionHandler::getInstance();
    for (auto* s : {&sender, &first, &bad, &gone, &worse, &last}) h->registerSession(s);

    LogCapture log;
    DataEvent e = eventFor("KV-1");
    h->processDataChange(&sender, &e);
    std::string out = log.text();
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "bad", "worse", "last"}));
    EXPECT_TRUE(e.isHandledBy("last"));
    EXPECT_NE(out.find("Modul: ERR"), std::string::npos) << out;
    EXPECT_NE(out.find("Rechnung fehlgeschlagen"), std::string::npos) << out;
    EXPECT_NE(out.find("Unbekannter Fehler in Session '*'"), std::string::npos) << out;
    // One session is missing from this list because it was already unregistered during the
    // dispatch.
    for (auto* s : {&sender, &first, &bad, &worse, &last}) h->unregisterSession(s);
}

// Factories are set first, and the handler makes its calculators from them when it is created. It
// owns them and deletes them, while sessions registered from outside remain the caller's.
TEST_F(SessionTest, CalculatorsComeFromTheirPlacesInPlaceOrderAndBelongToTheHandler) {
    std::vector<std::string> journal;
    int alive = 0;
    auto calc = [&](const char* tag) {
        // The tag is captured by value, as the parameter is gone once the outer function returns;
        // journal and counter are locals of the test and outlive the calculators.
        return [&journal, &alive, tag](const CalculatorContext&) -> CZynModelCalculatorInterface* {
            return new CountingCalculator(tag, &journal, &alive);
        };
    };
    // Set out of order on purpose: the place decides, the stage before the order.
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Maintenance, 10}, calc("DBMaintenance"));
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 50}, calc("KVConc"));
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 30}, calc("KVTrans"));
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Outputs, 10}, calc("AOut"));
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 40}, calc("KVDepth"));

    CalculatorContext context;
    ZynModelSessionHandler* h = ZynModelSessionHandler::getInstance(context);
    EXPECT_EQ(alive, 5);
    RecordingSession device(tmp.file("x.qdb"), "device", &journal);
    RecordingSession other(tmp.file("other.qdb"), "other", &journal);
    h->registerSession(&device);
    h->registerSession(&other);
    DataEvent e = eventFor("KV-1");
    h->processDataChange(&device, &e);
    // The Results stage comes first with 30, 40 and 50, then Outputs and Maintenance, although
    // both have order 10. The second session works on another file and gets nothing.
    EXPECT_EQ(journal, (std::vector<std::string>{"KVTrans", "KVDepth", "KVConc", "AOut", "DBMaintenance"}));

    // The calculators go with the handler; the sessions it did not make stay alive.
    ZynModelSessionHandler::destroyInstance();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(device.getSessionName(), tmp.file("x.qdb"));
}

// A place is the pair of stage and order and holds one factory. Setting it twice throws and keeps
// the first, so a clash shows up at once instead of one calculator silently replacing another.
TEST_F(SessionTest, ASecondCalculatorAtATakenPlaceIsAnErrorAndTheFirstStays) {
    std::vector<std::string> journal;
    int alive = 0;
    auto calc = [&](const char* tag) {
        return [&journal, &alive, tag](const CalculatorContext&) -> CZynModelCalculatorInterface* {
            return new CountingCalculator(tag, &journal, &alive);
        };
    };
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 70}, calc("MND"));
    EXPECT_THROW(ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 70}, calc("NQU")),
                 CalculatorPlaceTaken);
    // The same order in another stage is another place; a cleared place can be taken again.
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Outputs, 70}, calc("AOut"));
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Maintenance, 10}, calc("Old"));
    // A null factory empties the place; without this step the next line would throw.
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Maintenance, 10}, nullptr);
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Maintenance, 10}, calc("DBMaintenance"));

    ZynModelSessionHandler* h = ZynModelSessionHandler::getInstance(CalculatorContext{});
    RecordingSession device(tmp.file("x.qdb"), "device", &journal);
    h->registerSession(&device);
    DataEvent e = eventFor("MND-1");
    h->processDataChange(&device, &e);
    EXPECT_EQ(journal, (std::vector<std::string>{"MND", "AOut", "DBMaintenance"}));
    h->unregisterSession(&device);
    ZynModelSessionHandler::destroyInstance();
}

// A title gets a number only while several documents show the same file. The numbers follow the
// order of registration and close up when one leaves: after the first goes, session 2 becomes 1
// and 3 becomes 2, and the last one left loses its number.
TEST_F(SessionTest, DocumentsOfOneFileAreNumbered) {
    const std::string file = tmp.file("a.qdb");
    DocSession d1(file, "a.qdb"), d2(file, "a.qdb"), d3(file, "a.qdb"), other(tmp.file("b.qdb"), "b.qdb");
    ZynModelSessionHandler* h = ZynModelSessionHandler::getInstance();
    h->registerSession(&d1);
    EXPECT_EQ(d1.getTitle(), "a.qdb");
    h->registerSession(&other);
    h->registerSession(&d2);
    EXPECT_EQ(d1.getTitle(), "a.qdb (Session 1)");
    // The document of the other file was registered in between but does not count: the second one
    // here is still number 2.
    EXPECT_EQ(d2.getTitle(), "a.qdb (Session 2)");
    h->registerSession(&d3);
    EXPECT_EQ(d3.getTitle(), "a.qdb (Session 3)");
    h->unregisterSession(&d1);
    EXPECT_EQ(d2.getTitle(), "a.qdb (Session 1)");
    EXPECT_EQ(d3.getTitle(), "a.qdb (Session 2)");
    h->unregisterSession(&d2);
    EXPECT_EQ(d3.getTitle(), "a.qdb");
    EXPECT_EQ(other.getTitle(), "b.qdb");
    h->unregisterSession(&d3);
    h->unregisterSession(&other);
}

// An empty name stands for no file: the session can register and leave but is not found under that
// name and gets no events.
TEST_F(SessionTest, ASessionWithoutAFileComesAndGoesWithoutAnErrorAndReceivesNothing) {
    const std::string file = tmp.file("a.qdb");
    DocSession document(file, "a.qdb");
    std::vector<std::string> journal;
    RecordingSession noFile("", "noFile", &journal);
    ZynModelSessionHandler* h = ZynModelSessionHandler::getInstance();
    LogCapture log;
    h->registerSession(&document);
    h->registerSession(&noFile);
    EXPECT_TRUE(h->findSessions("").empty());
    DataEvent e = eventFor("KV-01-01", file);
    h->processDataChange(&document, &e);
    // The sender is skipped as always and the other session has no file, so nobody is left to
    // write into the journal.
    EXPECT_TRUE(journal.empty());
    h->unregisterSession(&noFile);
    h->unregisterSession(&document);
    EXPECT_EQ(document.getTitle(), "a.qdb");
    // Read last, so that it also covers the unregistering of the session without a file.
    EXPECT_EQ(log.text().find("ERR"), std::string::npos) << log.text();
}

}  // namespace
