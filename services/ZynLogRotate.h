#pragma once
// Standard output into "Error.log", rotated into ten generations (Error.log.001 newest
// ... Error.log.010 oldest) at every start and at each change of the local day. No other
// file beside the log is touched (the results no refused-lines file took are kept in one).

#include <cstdint>
#include <ctime>
#include <string>

#include "services/Singleton.h"

class LogRotateInterface {
public:
    virtual ~LogRotateInterface() = default;
    virtual bool rotate(bool force) = 0;
};

class CZynLogRotate : public LogRotateInterface, public Singleton<CZynLogRotate> {
public:
    using Clock = std::time_t (*)();

    // An empty path gives an instance that never rotates.
    explicit CZynLogRotate(const std::string& logPath = std::string(), Clock clock = nullptr);
    ~CZynLogRotate() override = default;

    // True when a rotation was made; false when there was nothing to do or the new log
    // file could not be opened (logged at ERR; the current log stays in use, no generation
    // moves, and the next try comes with the next day or the next forced step).
    bool rotate(bool force) override;

    // Days since 1899-12-30 of the local date of `t`.
    static std::int32_t localDayNumber(std::time_t t);
    std::string generationPath(int n) const;

private:
    std::string m_dir;
    std::string m_file;
    std::int32_t m_lastDay = 0;
    Clock m_clock;
};
