#pragma once
// A full disk for the tests, also as root: while a FullDisk lives no file of the process may
// grow (its writes fail with EFBIG instead of the signal).

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class FullDisk {
public:
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_signal = signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        none.rlim_cur = 0;
        m_full = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_signal);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool full() const { return m_full; }

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
    bool m_full = false;
};

}  // namespace testsupport
