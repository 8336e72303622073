#pragma once
// The set-up of the tox-test tests: data directories in a temp folder, a script-made
// database, the tox-test sessions registered with a session handler, and the planner's
// session as the sender of the events.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "services/ZyntharErrorHandler.h"
#include "support/CaptureStdout.h"
#include "support/ScriptDatabase.h"
#include "support/TempDir.h"
#include "tox/ToxDatabase.h"
#include "tox/VQCalcManager.h"
#include "tox/VQCalculators.h"

namespace toxtest {

inline void quietLogger() {
    LoggerInterface::destroyInstance();
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), {}}; });
}

// Every log line, captured while the object lives.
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

// The planner: the sender of the events.
class PlannerSession : public ZynModelSessionInterface {
public:
    explicit PlannerSession(std::string name) : m_name(std::move(name)) {}
    std::string getSessionName() override { return m_name; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::string m_name;
};

inline void destroyProcessObjects() {
    VQ_CalcManager::destroyInstance();
    ZynModelSessionHandler::destroyInstance();
    ZynModelSessionHandler::clearCalculatorFactories();
    ZynDBSessionManager::destroyInstance();
    ZynParameterPool::destroyInstance();
    CBlackListManager::destroyInstance();
    ZynAppControler::destroyInstance();
    CZyntharErrorHandler::destroyInstance();
}

class ToxTest : public ::testing::Test {
protected:
    void SetUp() override {
        quietLogger();
        destroyProcessObjects();
        resetApplicationDirs();
        setProgramDir(tmp.dirWithSlash());
        setUserDataDir(tmp.dirWithSlash());
        ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("appVersion", Variant(1.88));
        SQLiteDBFacade::getInstance()->setLanguage("English");
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        path = tmp.file("tox.qdb");
        ASSERT_TRUE(testsupport::copyTemplateDatabase(path));
        db = std::make_unique<ToxDatabase>(path);

        registerToxCalculators();
        handler = ZynModelSessionHandler::getInstance();
        planner = std::make_unique<PlannerSession>(path);
        handler->registerSession(planner.get());
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    void TearDown() override {
        handler->unregisterSession(planner.get());
        destroyProcessObjects();
        resetApplicationDirs();
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(nullptr);
    }

    // Sends the event as the planner does; the error code stored meanwhile.
    int dispatch(DataEvent& event) {
        CZyntharErrorHandler::getInstance()->reset();
        handler->processDataChange(planner.get(), &event);
        return CZyntharErrorHandler::getInstance()->getErrorCode();
    }
    int dispatch(DataEvent& event, std::string& log) {
        LogCapture capture;
        const int code = dispatch(event);
        log = capture.text();
        return code;
    }
    // The planner's events of the analyser measurements of a tox-test measurement, in order.
    void recalculateAll(const std::vector<Analyser>& analysers = workedExample(), double toxTime = kToxTime) {
        for (std::size_t i = 0; i < analysers.size(); ++i) {
            DataEvent e = db->event(toxTime, static_cast<int>(i), analysers[i].type);
            ASSERT_EQ(dispatch(e), 0) << analysers[i].type;
        }
    }

    testsupport::TempDir tmp;
    std::string path;
    std::unique_ptr<ToxDatabase> db;
    ZynModelSessionHandler* handler = nullptr;
    std::unique_ptr<PlannerSession> planner;
};

}  // namespace toxtest
