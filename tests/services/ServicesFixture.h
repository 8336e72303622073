/*
 * Gives each test its own directory tree and takes process-wide state back afterwards. SetUp
 * clears the application directories, builds the tree, and only then points the environment and
 * the directory setters at it; TearDown drops the logger and its settings source and clears the
 * directories again. A derived fixture that overrides either method has to call the one here.
 */
#pragma once
// Common set-up of the services tests: fresh program, data and lock directories in a temp
// folder, the environment pointing there, and no process-wide service left behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "DBCommon/Logger.h"
#include "services/AppDirs.h"
#include "services/SettingsFile.h"
#include "support/TempDir.h"

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetApplicationDirs();
        namespace fs = std::filesystem;
        programDir = tmp.dirWithSlash() + "prog/";
        dataDir = tmp.dirWithSlash() + "data/";
        runtimeDir = tmp.dirWithSlash() + "run/";
        for (const auto& d : {programDir, dataDir, runtimeDir}) fs::create_directories(d);
        // Replaces the mode, leaving access to the owner alone.
        fs::permissions(runtimeDir, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp.dirWithSlash() + "share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp.dirWithSlash() + "config").c_str(), 1);
        setProgramDir(programDir);
        setUserDataDir(dataDir);
    }
    void TearDown() override {
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(nullptr);
        resetApplicationDirs();
    }

    static std::string bytesOf(const std::string& path) {
        std::string b;
        readBinaryFile(path, b);
        return b;
    }
    static void put(const std::string& path, const std::string& bytes) {
        // A failed ASSERT leaves only put(); the calling test goes on with the failure recorded.
        ASSERT_TRUE(writeBinaryFile(path, bytes)) << path;
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    testsupport::TempDir tmp;
    std::string programDir, dataDir, runtimeDir;
};
