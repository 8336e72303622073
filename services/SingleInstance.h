#pragma once
// The single instance of the program per instance id, and the command line.
//
// The first process of an instance holds an flock on "Qel++_instance<id>" in the lock
// directory for its whole life and listens on a local socket of the same name; a later
// start finds the lock taken and asks the first one, through the socket, to bring its main
// window to the front.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/Singleton.h"

class QLocalServer;

class SingleInstance : public Singleton<SingleInstance> {
public:
    // `name` is "Qel++_instance" followed by the instance id; an empty name creates nothing.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();

    // 0: this process is the first instance; 1: the other instance's main window was found
    // and brought forward; 2: it was not found, could not be brought forward or did not
    // answer within a second.
    int activateRunningInstance();

    // In the first instance: brings the main window forward and tells whether that worked;
    // called on the GUI thread when a later start asks. Without a handler the answer is 2.
    void setActivationHandler(std::function<bool()> handler);

    // The main window the search takes: its title begins with "Qel++" and is exactly
    // "Qel++" or names a ".qdb" file.
    static bool isMainWindowTitle(const std::string& title);

private:
    std::string socketPath() const;
    void answer();

    std::string m_name;
    int m_lockFd = -1;
    std::unique_ptr<QLocalServer> m_server;
    std::function<bool()> m_handler;
};

// The application's command line: the instance option "--instanceid=<id>" (or
// "/-instanceid=<id>"), the file to open, and two options for the tests of the running program
// (not for users): "--testpace=<n>" (1 to 1000) and "--heldfilepace=<n>" (1 to 20), see
// platform/TestPace.h.
class MyCommandLineInfo {
public:
    // One argument with its first flag character removed (isFlag then set).
    void ParseParam(const std::string& param, bool isFlag, bool isLast);
    // All arguments behind the program name: "-" marks a flag, and "/" does when a "-"
    // follows it (so absolute paths stay file names).
    void parse(const std::vector<std::string>& args);

    std::string getInstanceId() const { return m_instanceId; }
    // The first argument that is not a flag: the file to open ("" for none).
    std::string getFileName() const { return m_fileName; }
    // The paces the test options give: 1 without the option or when its value was refused.
    std::uint32_t getTestPace() const { return m_testPace.value_or(1); }
    std::uint32_t getHeldFilePace() const { return m_heldFilePace.value_or(1); }
    // Whether the command line names the option at all (refused or not).
    bool namesTestPace() const { return m_testPace.has_value(); }
    bool namesHeldFilePace() const { return m_heldFilePace.has_value(); }
    // One message for each test option whose value is not a whole number within its range.
    const std::vector<std::string>& getRefusedOptions() const { return m_refused; }

private:
    // True when `param` is the test option `name` (with its leading "-"); its value taken into
    // `pace`, or refused.
    bool takePaceOption(const std::string& param, const char* name, std::uint32_t most,
                        std::optional<std::uint32_t>& pace);

    std::string m_instanceId;
    std::string m_fileName;
    std::optional<std::uint32_t> m_testPace;
    std::optional<std::uint32_t> m_heldFilePace;
    std::vector<std::string> m_refused;
};
