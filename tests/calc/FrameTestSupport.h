#pragma once
// The set-up of the calculator tests on real files: program and user data directories in a
// temp folder, a database made by the creation script, the probe calculators registered with
// a session handler, and data written through the import model.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "devices/handheld/HandheldCalculators.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/probe/ProbeCalculators.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "model/DataEvent.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynParameterPool.h"
#include "support/CaptureStdout.h"
#include "support/ReferenceDatabase.h"
#include "support/ScriptDatabase.h"
#include "support/TempDir.h"

namespace calctest {

// The attributes of a parameter set as an import stores it.
inline ParamSet setAttributes() {
    ParamSet a;
    a.set("Name", Variant("test"));
    a.set("IsOrig", Variant(1));
    return a;
}

// Writes a measurement of `unit` with its raw-data row, bound to a parameter set of `setValues`
// stored at `setTime` (none: unbound).
inline void writeMeasurement(CZynImportModel& m, const std::string& type, const std::string& unit,
                             const std::string& rawList, std::optional<double> setTime,
                             const NamedValueList& setValues, double time, const NamedValueList& raw) {
    ASSERT_TRUE(m.ensureUnit(type, unit));
    double bound = 0.0;
    if (setTime) {
        bound = m.addDataParaSet(unit, *setTime, setValues, setAttributes(), false);
        ASSERT_GT(bound, 0.0) << m.getLastError();
    }
    ASSERT_EQ(m.addMeasurement(unit, time, 0.0, false), 1);
    ASSERT_TRUE(m.addData(unit, time, rawList, raw)) << m.getLastError();
    if (setTime) {
        ASSERT_TRUE(m.addFitting(unit, time, bound, "", 0.0)) << m.getLastError();
    }
}

// Times as instruments write them.
inline double at(int day, int seconds) { return 45000.0 + day + seconds / 86400.0; }

// An event of a unit's time range, as a recalculation or another writer sends it.
inline DataEvent rangeEvent(const std::string& type, const std::string& unit, double from, double to,
                            int flags = DataEvent::TimeRange) {
    DataEvent e;
    e.setUnitType(type);
    e.setUnitName(unit);
    e.setBeginTime(from);
    e.setEndTime(to);
    e.setFlags(flags);
    return e;
}

// The writer of the data: a device control or a document, registered under the file.
class SourceSession : public ZynModelSessionInterface {
public:
    explicit SourceSession(std::string name) : m_name(std::move(name)) {}
    std::string getSessionName() override { return m_name; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::string m_name;
};

// Records what the calculators show; may run an action at a position.
class ProgressRecorder : public FortschrittsanzeigeInterface {
public:
    void setRange(unsigned upper, int lower) override { calls.push_back("range " + num(upper) + " " + num(lower)); }
    void setPos(int pos) override {
        calls.push_back("pos " + num(pos));
        if (onPos) onPos(pos);
    }
    void setStepText(int code, unsigned first, unsigned second) override {
        calls.push_back("text " + num(code) + " " + num(first) + " " + num(second));
    }
    void setText(const std::string&) override {}
    void setStep(int code) override { calls.push_back("step " + num(code)); }
    void setTitle(const std::string&) override {}
    void stepBy(int) override {}
    void resetPos() override { calls.push_back("reset"); }
    void setBusy(bool) override {}

    std::vector<std::string> calls;
    std::function<void(int)> onPos;

private:
    template <typename T>
    static std::string num(T v) {
        return std::to_string(v);
    }
};

// No log lines while the tests run, except under a LogCapture.
inline void quietLogger() {
    LoggerInterface::destroyInstance();
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), {}}; });
}

// Every log line of every module, written at once, captured while the object lives.
class LogCapture {
public:
    LogCapture() {
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(
            [] { return LoggerSettings{Variant(1), splitToVariants("ERR;WARN;STD;DBG", ';')}; });
        m_capture = std::make_unique<testsupport::CaptureStdout>();
    }
    ~LogCapture() {
        m_capture.reset();
        quietLogger();
    }
    std::string text() { return m_capture->text(); }

private:
    std::unique_ptr<testsupport::CaptureStdout> m_capture;
};

inline void destroyProcessObjects() {
    ZynModelSessionHandler::destroyInstance();
    ZynModelSessionHandler::clearCalculatorFactories();
    ZynDBSessionManager::destroyInstance();
    ZynParameterPool::destroyInstance();
    CBlackListManager::destroyInstance();
    ZynAppControler::destroyInstance();
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        quietLogger();
        destroyProcessObjects();
        resetApplicationDirs();
        setProgramDir(tmp.dirWithSlash());
        setUserDataDir(tmp.dirWithSlash());
        testsupport::seedReferenceDatabase(tmp.dirWithSlash());
        ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("appVersion", Variant(1.88));
        SQLiteDBFacade::getInstance()->setLanguage("English");
        path = tmp.file("test.qdb");
        ASSERT_TRUE(testsupport::copyTemplateDatabase(path));

        registerHandheldCalculators();
        registerProbeCalculators();
        registerAnalyserCalculators();
        registerDatabaseMaintenanceCalculator();
        handler = ZynModelSessionHandler::getInstance();
        source = std::make_unique<SourceSession>(path);
        handler->registerSession(source.get());
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    void TearDown() override {
        handler->unregisterSession(source.get());
        destroyProcessObjects();
        resetApplicationDirs();
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(nullptr);
    }

    // Writes through the import model in one transaction; the event of its commit.
    DataEvent import(const std::function<void(CZynImportModel&)>& write) {
        CZynImportModel m;
        EXPECT_TRUE(m.connect(path));
        EXPECT_TRUE(m.begin());
        write(m);
        return m.commit();
    }
    // Hands the event to the sessions of the file as the writer does; the error code.
    int dispatch(DataEvent& event) {
        event.clearOutcome();
        handler->processDataChange(source.get(), &event);
        return event.outcome().errorCode;
    }
    // dispatch() with the log lines it wrote.
    int dispatch(DataEvent& event, std::string& log) {
        LogCapture capture;
        const int code = dispatch(event);
        log = capture.text();
        return code;
    }
    // The stored result row of the measurement at `time`, loaded through `list`.
    std::unique_ptr<DataTable> results(const std::string& list, const std::string& unit, double time) {
        auto c = connection();
        auto t = SQLiteDBFacade::getInstance()->getDataTable(list, {Variant(unit), Variant(time)});
        EXPECT_TRUE(t->load(c.get()));
        c->close();
        return t;
    }
    // One result value; null when the measurement has no result row or the cell is null.
    Variant result(const std::string& list, const std::string& unit, double time, const std::string& column) {
        auto t = results(list, unit, time);
        return t->getRowCount() > 0 ? t->getValue(0, column) : Variant();
    }
    // Runs SQL of the test on the file (triggers that refuse writes, ...).
    void exec(const std::string& sql) {
        auto c = connection();
        ASSERT_EQ(c->execTransSQL(sql), 0) << sql;
        c->close();
    }
    // A connection of the test's own on the file (or on another one, e.g. an archive).
    std::unique_ptr<SQLiteDBConnection> connection(const std::string& file = {}) {
        auto c = std::make_unique<SQLiteDBConnection>();
        ParamSet p;
        p.set("db", Variant(file.empty() ? path : file));
        p.set("appschema", Variant(-1));
        c->setConnectionParams(p);
        EXPECT_EQ(c->open(10), 0);
        return c;
    }
    testsupport::TempDir tmp;
    std::string path;
    ZynModelSessionHandler* handler = nullptr;
    std::unique_ptr<SourceSession> source;
};

}  // namespace calctest
