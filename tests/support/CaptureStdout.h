#pragma once
// Captures what the process writes to standard output while the object lives.

#include <unistd.h>

#include <cstdio>
#include <fstream>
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
    }
    TempDir m_dir;
    int m_saved = -1;
};

}  // namespace testsupport
