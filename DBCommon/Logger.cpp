/*
 * Builds log lines, buffers them in a writer and prints them to standard output. The first
 * getInstance() creates the process logger and runs init(), which takes the buffer limit and
 * module mask from the settings source or the defaults. A request for the logger that arrives
 * during that construction gets a fallback instead. Both loggers share one state: the
 * written-character count, the time cache and the settings source. log() formats a line and passes
 * it to the writer, and the count grows only when the writer flushes.
 */
#include "DBCommon/Logger.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "platform/Tick.h"

namespace {

// All logger state is guarded by one recursive mutex: a raise inside the logger logs again.
std::recursive_mutex& mtx() {
    // Created on first use, so logging from another file's static initialiser still finds a
    // constructed mutex.
    static std::recursive_mutex m;
    return m;
}

struct SharedState {
    std::uint32_t byteCount = 0;
    struct tm lastTime {};
    std::uint32_t lastShown = 0;
    std::uint32_t offset = 0;
    ZynLogger* mainInstance = nullptr;
    ZynLoggerNoInitStdOut* fallback = nullptr;
    bool building = false;
    LoggerSettingsSource source;
};

SharedState& state() {
    static SharedState s;
    return s;
}

// m.tm_isdst counts too: when clocks go back, the repeated local hour is not taken for the first
// one.
bool sameTime(const struct tm& a, const struct tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
           a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst;
}

struct ModuleName {
    const char* name;
    std::uint32_t bit;
};
constexpr ModuleName kModules[] = {
    {"ERR", LoggerInterface::ERR},     {"WARN", LoggerInterface::WARN},
    {"DBG", LoggerInterface::DBG},     {"STD", LoggerInterface::STD},
    {"DB", LoggerInterface::DB},       {"RS232", LoggerInterface::RS232},
    {"CON", LoggerInterface::CON},
};

}  // namespace

// --- ZynStringWriter --------------------------------------------------------------------

std::string ZynStringWriter::escapeLineBreaks(const std::string& text) {
    return replaceAll(text, "\n", "\n  ");
}

// Returns the characters printed, which is 0 while the line is only buffered. With limit 3 the
// first two calls return 0 and the third prints all three lines. Limits 0 and 1 both print at
// once.
int ZynStringWriter::addLine(const std::string& text) {
    m_pending.push_back(text);
    if (static_cast<std::uint32_t>(m_pending.size()) < m_limit) return 0;
    return flush();
}

int ZynStringWriter::flush() {
    int sum = 0;
    for (const auto& line : m_pending) {
        // The break comes before the line, so the output does not end with one. The count includes
        // this break and the added indentation, and a failed print, being negative, is left out.
        int n = std::fprintf(stdout, "\n%s", escapeLineBreaks(line).c_str());
        if (n > 0) sum += n;
    }
    std::fflush(stdout);
    m_pending.clear();
    return sum;
}

// --- LoggerInterface --------------------------------------------------------------------

LoggerInterface* LoggerInterface::getInstance() {
    std::lock_guard lock(mtx());
    SharedState& s = state();
    if (s.mainInstance) return s.mainInstance;
    if (s.building) {
        if (!s.fallback) s.fallback = new ZynLoggerNoInitStdOut();
        return s.fallback;
    }
    // Set before init() because the settings source may itself log. The recursive mutex lets that
    // call re-enter on the same thread, and the mark sends it to the fallback instead of into a
    // second construction.
    s.building = true;
    auto* logger = new ZynLogger(true);
    try {
        logger->init();
    } catch (...) {
        delete logger;
        throw;  // the building mark stays set: the fallback serves from now on
    }
    s.mainInstance = logger;
    s.building = false;
    return logger;
}

// Pointers obtained from getInstance() are invalid afterwards. Clearing the building mark lets the
// next getInstance() try a full construction again, even after one that threw.
void LoggerInterface::destroyInstance() {
    std::lock_guard lock(mtx());
    SharedState& s = state();
    ZynLogger* m = s.mainInstance;
    s.mainInstance = nullptr;
    delete m;
    ZynLoggerNoInitStdOut* f = s.fallback;
    s.fallback = nullptr;
    delete f;
    s.building = false;
}

std::uint32_t LoggerInterface::stringToLogModul(const std::string& name) {
    for (const auto& m : kModules) {
        if (name == m.name) return m.bit;
    }
    YXO_THROW("LoggerInterface::stringToLogModul", "unbekanntes LoggerModul:" + name);
}

// Expects exactly one module bit. A combination such as ERR | WARN (3) matches no entry and
// throws, although isEnabled() accepts it.
std::string LoggerInterface::logModulToString(std::uint32_t module) {
    for (const auto& m : kModules) {
        if (module == m.bit) return m.name;
    }
    YXO_THROW("LoggerInterface::logModulToString", "unbekanntes LoggerModul:" + std::to_string(module));
}

// Read only by init(), so a logger that is already built keeps its settings.
void LoggerInterface::setSettingsSource(LoggerSettingsSource source) {
    std::lock_guard lock(mtx());
    state().source = std::move(source);
}

LoggerSettings LoggerInterface::defaultSettings() {
    return LoggerSettings{Variant(1), splitToVariants("STD;ERR;WARN", ';')};
}

// --- ZynLogger --------------------------------------------------------------------------

ZynLogger::ZynLogger(bool skipInit) {
    std::lock_guard lock(mtx());
    // The fallback passes through here as well, so creating either logger restarts the shared
    // count.
    state().byteCount = 0;
    if (!skipInit) init();
}

ZynLogger::~ZynLogger() {
    std::lock_guard lock(mtx());
    // Prints the lines still buffered, which would otherwise be lost with the writer.
    if (m_writer) state().byteCount += static_cast<std::uint32_t>(m_writer->flush());
}

void ZynLogger::init() {
    std::lock_guard lock(mtx());
    m_writer = std::make_unique<ZynStringWriter>();
    // Works on a copy, so the callable stays alive even if it replaces the source while running.
    LoggerSettingsSource source = state().source;
    LoggerSettings settings = source ? source() : defaultSettings();
    m_writer->setLimit(static_cast<int>(settings.size.getAsDouble(0.0)));
    m_mask = 0;
    for (const auto& name : settings.modules) {
        // The defaults STD, ERR and WARN give 8 | 1 | 2 = 11. An unknown name throws, and
        // getInstance() then discards the half-built logger.
        m_mask |= stringToLogModul(name.getAsString());
    }
}

// Passes true because a virtual call from the base constructor would reach ZynLogger::init() and
// ask the settings source, not this class's fixed setup.
ZynLoggerNoInitStdOut::ZynLoggerNoInitStdOut() : ZynLogger(true) { ZynLoggerNoInitStdOut::init(); }

void ZynLoggerNoInitStdOut::init() {
    std::lock_guard lock(mtx());
    m_writer = std::make_unique<ZynStringWriter>();
    m_writer->setLimit(1);
    m_mask = RS232 | DB | STD | ERR | WARN | DBG | CON;
}

bool ZynLogger::isEnabled(std::uint32_t module) {
    std::lock_guard lock(mtx());
    return m_active && (m_mask & module) != 0;
}

void ZynLogger::setEnabled(bool on) {
    std::lock_guard lock(mtx());
    m_active = on;
    // Switching on has no lasting effect once the limit is passed: the check clears the flag again
    // at once.
    checkByteLimit();
}

bool ZynLogger::isActive() {
    std::lock_guard lock(mtx());
    checkByteLimit();
    return m_active;
}

void ZynLogger::checkByteLimit() {
    // Exactly 2,000,000 characters still leave logging on; one more stops it. isEnabled() relies
    // on this flag and does not look at the count itself.
    if (state().byteCount > byteLimit) m_active = false;
}

std::uint32_t ZynLogger::byteCount() {
    std::lock_guard lock(mtx());
    return state().byteCount;
}

void ZynLogger::setByteCount(std::uint32_t count) {
    std::lock_guard lock(mtx());
    state().byteCount = count;
}

std::uint32_t ZynLogger::adjustMilliseconds(std::uint32_t m, const struct tm& t) {
    std::lock_guard lock(mtx());
    SharedState& s = state();
    // Adding 1000 first keeps the unsigned subtraction from wrapping: m = 5 with offset 10 gives
    // 995.
    std::uint32_t v = (m + 1000 - s.offset) % 1000;
    if (sameTime(t, s.lastTime)) {
        if (v < s.lastShown) {
            s.offset = (s.offset + v + 1) % 1000;
        } else {
            s.lastShown = v;
        }
    } else {
        s.lastTime = t;
        s.lastShown = v;
    }
    return v;
}

void ZynLogger::resetTimeCache() {
    std::lock_guard lock(mtx());
    SharedState& s = state();
    s.lastTime = {};
    s.lastShown = 0;
    s.offset = 0;
}

void ZynLogger::log(const std::string& file, int line, std::uint32_t module,
                    const std::string& function, const std::string& message) {
    // An unknown module throws here, before the time cache or the buffer is touched. Neither the
    // mask nor the active flag is tested in this method; callers ask isEnabled() first.
    std::string moduleName = logModulToString(module);
    std::lock_guard lock(mtx());

    std::time_t now = std::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    std::uint32_t ms = adjustMilliseconds(platform::wallClockMillis() % 1000, t);
    std::string msText = std::to_string(ms);
    while (msText.size() < 3) msText.insert(0, "0");
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &t);

    std::string name = file;
    auto slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);

    std::string text;
    text.reserve(96 + function.size() + message.size());
    text += "Time: ";
    text += buf;
    text += ":";
    text += msText;
    text += "\tModul: " + moduleName;
    text += "\tFile: " + name;
    text += "\tLine: " + std::to_string(line);
    text += "\tFkt: " + function;
    text += "\tMsg: " + message;

    // A logger constructed with skipInit has no writer until init() runs, and its lines are
    // dropped.
    if (!m_writer) return;
    state().byteCount += static_cast<std::uint32_t>(m_writer->addLine(text));
    checkByteLimit();
}
