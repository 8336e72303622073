#pragma once
// The process-wide logger.
//
// Callers ask isEnabled(module) and only then log(); ZYN_LOG does both. Lines are
// "Time: hh:mm:ss:mmm\tModul: ..\tFile: ..\tLine: ..\tFkt: ..\tMsg: ..", buffered by the
// ini key "loggersize" and filtered by "loggermodulsUsed". Logging stops for the run once
// more than 2,000,000 characters were written. All operations are thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

class StringWriterInterface {
public:
    virtual ~StringWriterInterface() = default;
    virtual int addLine(const std::string& text) = 0;
    virtual void setLimit(int limit) = 0;
    virtual int flush() = 0;
};

// Holds lines until `limit` are pending, then prints them to standard output.
class ZynStringWriter : public StringWriterInterface {
public:
    ~ZynStringWriter() override = default;
    int addLine(const std::string& text) override;
    void setLimit(int limit) override { m_limit = static_cast<std::uint32_t>(limit); }
    int flush() override;
    static std::string escapeLineBreaks(const std::string& text);

private:
    std::uint32_t m_limit = 0;
    std::vector<std::string> m_pending;
};

// What the logger reads from the ini store: "loggersize" and "loggermodulsUsed".
struct LoggerSettings {
    Variant size;
    std::vector<Variant> modules;
};
using LoggerSettingsSource = std::function<LoggerSettings()>;

class LoggerInterface {
public:
    enum LogModul : std::uint32_t {
        ERR = 1,
        WARN = 2,
        DBG = 4,
        STD = 8,
        DB = 16,
        RS232 = 32,
        CON = 64,
    };

    virtual ~LoggerInterface() = default;
    virtual bool isEnabled(std::uint32_t module) = 0;
    virtual void log(const std::string& file, int line, std::uint32_t module,
                     const std::string& function, const std::string& message) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isActive() = 0;

    static LoggerInterface* getInstance();
    static void destroyInstance();
    static std::uint32_t stringToLogModul(const std::string& name);
    static std::string logModulToString(std::uint32_t module);

    // Where the logger reads its settings; without a source it uses the ini store's defaults.
    static void setSettingsSource(LoggerSettingsSource source);
    static LoggerSettings defaultSettings();
};

class ZynLogger : public LoggerInterface {
public:
    explicit ZynLogger(bool skipInit = false);
    ~ZynLogger() override;

    bool isEnabled(std::uint32_t module) override;
    void log(const std::string& file, int line, std::uint32_t module, const std::string& function,
             const std::string& message) override;
    void setEnabled(bool on) override;
    bool isActive() override;
    virtual void init();

    std::uint32_t getModuleMask() const { return m_mask; }

    // Shared state, exposed for tests.
    static std::uint32_t byteCount();
    static void setByteCount(std::uint32_t count);
    static constexpr std::uint32_t byteLimit = 2000000;
    // The millisecond shown for tick remainder m at broken-down time t (see log()).
    static std::uint32_t adjustMilliseconds(std::uint32_t m, const struct tm& t);
    static void resetTimeCache();

protected:
    void checkByteLimit();
    std::uint32_t m_mask = 0;
    std::unique_ptr<StringWriterInterface> m_writer;
    bool m_active = true;
};

// The fixed logger used while the real one is being built: all modules, every line at once.
class ZynLoggerNoInitStdOut : public ZynLogger {
public:
    ZynLoggerNoInitStdOut();
    ~ZynLoggerNoInitStdOut() override = default;
    void init() override;
};

#define ZYN_LOG(module, function, message)                                           \
    do {                                                                             \
        LoggerInterface* zynLog_ = LoggerInterface::getInstance();                   \
        if (zynLog_->isEnabled(module))                                              \
            zynLog_->log(__FILE__, __LINE__, (module), (function), (message));       \
    } while (0)

// Switches the process logger off for a scope when asked, and back to what it was however
// the scope ends (so scopes nest).
class LogSilence {
public:
    explicit LogSilence(bool silent) : m_silent(silent) {
        if (!m_silent) return;
        LoggerInterface* logger = LoggerInterface::getInstance();
        m_wasActive = logger->isActive();
        logger->setEnabled(false);
    }
    ~LogSilence() {
        if (m_silent) LoggerInterface::getInstance()->setEnabled(m_wasActive);
    }
    LogSilence(const LogSilence&) = delete;
    LogSilence& operator=(const LogSilence&) = delete;

private:
    bool m_silent;
    bool m_wasActive = true;
};
