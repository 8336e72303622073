#pragma once
// Common set-up of the shell tests: the XDG directories in a temp folder, one Qt
// application for the binary, the program's services torn down after each test, and
// standard output given back after the log rotation took it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "DBCommon/Logger.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppDirs.h"
#include "services/AppControler.h"
#include "services/SingleInstance.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynLogRotate.h"
#include "services/ZynParameterPool.h"
#include "shell/ZyntharApp.h"
#include "shell/ui/ShellWindows.h"
#include "support/QtTestApp.h"
#include "support/ReferenceDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

inline void ensureShellQtApp() { testsupport::ensureQtApp<platform::GuardedApplication>("test_shell"); }

inline bool waitFor(const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) {
    return testsupport::spinUntil(condition, boundMs);
}

// The measurements in a database, counted by a connection of its own; -1 while another
// program holds it.
inline int measurementsIn(const std::string& db) {
    sqlite3* c = nullptr;
    int n = -1;
    if (sqlite3_open(db.c_str(), &c) == SQLITE_OK) {
        sqlite3_exec(c, "select count(*) from T_Measurement", [](void* out, int, char** v, char**) {
            *static_cast<int*>(out) = std::atoi(v[0]);
            return 0;
        }, &n, nullptr);
    }
    sqlite3_close(c);
    return n;
}

// Answers modal dialogs with a function and records their object names.
class ModalAnswerer : public platform::ModalAnswererInterface {
public:
    explicit ModalAnswerer(std::function<int(QDialog&)> answer) : m_answer(std::move(answer)) {
        m_previous = platform::setModalAnswerer(this);
    }
    ~ModalAnswerer() override { platform::setModalAnswerer(m_previous); }
    int answer(QDialog& dialog) override {
        shown.push_back(dialog.objectName().toStdString());
        return m_answer(dialog);
    }
    std::vector<std::string> shown;

private:
    std::function<int(QDialog&)> m_answer;
    platform::ModalAnswererInterface* m_previous = nullptr;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetApplicationDirs();
        namespace fs = std::filesystem;
        runtimeDir = tmp.dirWithSlash() + "run/";
        fs::create_directories(runtimeDir);
        fs::permissions(runtimeDir, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp.dirWithSlash() + "share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp.dirWithSlash() + "config").c_str(), 1);
        ensureShellQtApp();
        dataDir = tmp.dirWithSlash() + "share/Qel++/";
        fs::create_directories(dataDir);
        testsupport::seedReferenceDatabase(dataDir);
        std::fflush(stdout);
        m_savedStdout = dup(fileno(stdout));
    }

    void TearDown() override {
        if (app) {
            app->ExitInstance();
            app.reset();
        }
        ZynParameterPool::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ZynAppControler::destroyInstance();
        SingleInstance::destroyInstance();
        CZynLogRotate::destroyInstance();
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(nullptr);
        resetApplicationDirs();
        (void)platform::takeUnhandledException();
        std::fflush(stdout);
        dup2(m_savedStdout, fileno(stdout));
        close(m_savedStdout);
    }

    // Writes "key TAB value" lines as the ini store of the data directory.
    void writeIni(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::ofstream out(dataDir + "Qel++.ini", std::ios::binary);
        for (const auto& [k, v] : entries) out << k << '\t' << v << "\r\n";
    }

    std::string iniValue(const std::string& key) {
        std::ifstream in(dataDir + "Qel++.ini");
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(key + "\t", 0) == 0) return line.substr(key.size() + 1);
        }
        return "<missing>";
    }

    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Starts the application object as the program does, with these arguments.
    bool start(std::vector<std::string> args = {}) {
        app = std::make_unique<CZyntharApp>(std::move(args), makeShellDialogs());
        return app->InitInstance();
    }

    // Ends the running program and its settings services, so that the next start reads its
    // files anew as a new process would; the results only the log holds (the exit code's 3).
    std::size_t endProgram() {
        app->ExitInstance();
        const std::size_t onlyInLog = app->resultsOnlyInLog();
        app.reset();
        SingleInstance::destroyInstance();
        CZynLogRotate::destroyInstance();
        ZynParameterPool::destroyInstance();
        ZynAppControler::destroyInstance();
        resetApplicationDirs();
        return onlyInLog;
    }

    testsupport::TempDir tmp;
    std::string runtimeDir;
    std::string dataDir;
    std::unique_ptr<CZyntharApp> app;

private:
    int m_savedStdout = -1;
};
