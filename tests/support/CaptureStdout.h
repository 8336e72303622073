#pragma once
// Captures what the process writes to standard output while the object lives. A test that
// failed meanwhile gets the captured text, its failure messages among it, written out after all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

class CaptureStdout {
public:
    CaptureStdout() {
        std::fflush(stdout);
        m_saved = dup(fileno(stdout));
        std::FILE* f = std::fopen(m_dir.file("out.txt").c_str(), "w");
        dup2(fileno(f), fileno(stdout));
        std::fclose(f);
    }
    ~CaptureStdout() { restore(); }

    // Everything written so far; stops the capture.
    std::string text() {
        restore();
        std::ifstream in(m_dir.file("out.txt"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stdout);
        dup2(m_saved, fileno(stdout));
        close(m_saved);
        m_saved = -1;
        if (::testing::Test::HasFailure()) {
            std::ifstream in(m_dir.file("out.txt"));
            std::printf("--- written while captured ---\n%s\n--- end of the captured text ---\n",
                        std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            std::fflush(stdout);
        }
    }
    TempDir m_dir;
    int m_saved = -1;
};

}  // namespace testsupport
