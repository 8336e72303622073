#pragma once
// Permission tests that also hold when the tests run as root: while an Unprivileged object
// lives, a root process acts as the user "nobody" (the saved user id stays root, so the
// destructor takes the rights back). Without root it changes nothing: the permissions the
// test takes away refuse the write already.
//
// By default the effective ids change (opening and creating files); with `realOnly` only the
// real ids, which access() consults, so a file looks write-protected to the program while
// the process may still change it.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class Unprivileged {
public:
    explicit Unprivileged(bool realOnly = false) {
        if (geteuid() != 0) return;
        m_groups.resize(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
        if (!m_groups.empty()) m_groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(m_groups.size()), m_groups.data())));
        const bool ok = setgroups(0, nullptr) == 0 &&
                        (realOnly ? setresgid(gid(), -1, -1) : setresgid(-1, gid(), -1)) == 0 &&
                        (realOnly ? setresuid(uid(), -1, -1) : setresuid(-1, uid(), -1)) == 0;
        if (!ok) std::abort();
        m_active = true;
    }
    ~Unprivileged() {
        if (!m_active) return;
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0 || setgroups(m_groups.size(), m_groups.data()) != 0)
            std::abort();
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    static uid_t uid() {
        const passwd* p = getpwnam("nobody");
        return p ? p->pw_uid : 65534;
    }
    static gid_t gid() {
        const passwd* p = getpwnam("nobody");
        return p ? p->pw_gid : 65534;
    }
    // Hands a file or folder to that user when running as root.
    static void giveAway(const std::string& path) {
        if (geteuid() == 0 && chown(path.c_str(), uid(), gid()) != 0) std::abort();
    }

private:
    bool m_active = false;
    std::vector<gid_t> m_groups;
};

}  // namespace testsupport
