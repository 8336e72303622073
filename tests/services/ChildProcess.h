/*
 * Lets a test talk to a helper program, for example one that holds a file lock while the test
 * tries to use the file. The constructor starts the program, readLine waits for its messages, and
 * finish or the destructor ends it. Input is kept in a buffer between calls, since a read may
 * bring part of a line or several at once.
 */
#pragma once
// A second process for tests: started with pipes on stdin and stdout, read line by line
// with a bounded wait.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/EventBound.h"

namespace testsupport {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of other programs started later. The copies
        // dup2 makes on 0 and 1 do not carry the flag and so stay open in the helper.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached when execv fails. _exit skips the exit handlers and buffered output
            // inherited from the test process.
            _exit(127);
        }
        close(in[0]);
        // While the parent held this write end open, reading would not see the end of output after
        // the helper exits.
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ChildProcess() {
        if (m_in >= 0) close(m_in);
        // After finish() the process number may belong to another process, so it must not be
        // signalled again.
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output, or "<timeout>" / "<eof>".
    std::string readLine(int timeoutMs = kEventBoundMs) {
        // Fixed once, so output arriving in small pieces cannot stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer comes first: if "a\nb\n" arrives together, this call returns "a" and the
            // next finds "b" without waiting.
            auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return "<timeout>";
            pollfd p{m_out, POLLIN, 0};
            // A timeout or an interrupted wait goes back to the deadline check.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[512];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) return "<eof>";
            m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }
    void writeLine(const std::string& line) {
        std::string s = line + "\n";
        (void)!write(m_in, s.data(), s.size());
    }
    // Closes stdin (the helper then ends) and waits for the exit code.
    int finish() {
        // Marked as closed so that the destructor does not close the number a second time.
        if (m_in >= 0) { close(m_in); m_in = -1; }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_buffer;
};

}  // namespace testsupport
