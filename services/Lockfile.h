#pragma once
// Named locks between processes and threads.
//
// A lock is an exclusive flock on a file "Qel++_lock_<name>" in the lock directory, taken
// once and never waited for. Ten characters of the name (< > : " / | ? * \ and the blank)
// become "_", so names that differ only there share one lock. A lock object of the same
// process excludes another one for the same name as well.

#include <memory>
#include <string>

class LockfileInterface {
public:
    virtual ~LockfileInterface() = default;
    virtual bool lock(const std::string& name) = 0;
    // True when no lock is held.
    virtual bool isUnlocked() const = 0;
    virtual bool unlock() = 0;
    // Moves `from` over `to` in one step (replacing `to`).
    virtual bool replaceFile(const std::string& from, const std::string& to) = 0;
};

class MFCLockfile : public LockfileInterface {
public:
    // Makes the single lock attempt at once.
    explicit MFCLockfile(const std::string& name);
    ~MFCLockfile() override;
    MFCLockfile(const MFCLockfile&) = delete;
    MFCLockfile& operator=(const MFCLockfile&) = delete;

    bool lock(const std::string& name) override;
    bool isUnlocked() const override { return m_fd < 0; }
    bool unlock() override;
    bool replaceFile(const std::string& from, const std::string& to) override;

    // The name with the ten replaced characters, behind "Qel++_lock_".
    static std::string lockFileName(const std::string& name);
    // $XDG_RUNTIME_DIR when it is a directory, else the user data directory, else the
    // system's temporary directory; with a trailing "/".
    static std::string lockDirectory();

private:
    int m_fd = -1;
    std::string m_name;
};

// A new lock object for the name (the attempt is made); the caller checks isUnlocked.
std::unique_ptr<LockfileInterface> createLockfile(const std::string& name);

// Takes an exclusive flock on `path` (created when missing) without waiting; the open
// descriptor, or -1 when the lock is held elsewhere or the file cannot be opened.
int tryLockFile(const std::string& path);
