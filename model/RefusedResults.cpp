#include "model/RefusedResults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/TextFill.h"
#include "services/ZynLanguageFormatter.h"

namespace {

constexpr char kHeaderMark = '#';
constexpr std::string_view kCutMark = "#!";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kFixedFields = 6;  // time, family, unit type, unit, reason, result
constexpr std::size_t kFirstBlock = std::size_t{1} << 12;
constexpr std::size_t kBlock = std::size_t{1} << 20;
// How far back from its end a file of an earlier version is looked at for a first line.
constexpr std::size_t kTailLook = std::size_t{1} << 16;
constexpr const char* kLogFunction = "RefusedResults::append";

constexpr std::uint32_t kStrKept = 90092;
constexpr std::uint32_t kStrHeader = 90112;
constexpr std::uint32_t kStrCutMark = 90113;
constexpr std::uint32_t kStrKeptCut = 90114;
constexpr std::uint32_t kStrLeftovers = 90115;
constexpr std::uint32_t kStrTheirDatabase = 90160;
constexpr std::uint32_t kStrRecordsOf = 90161;
constexpr std::uint32_t kStrRecordsOfNone = 90162;

std::string text(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        const ZynLanguageFormatter::Table& english = ZynLanguageFormatter::compiledTable("en");
        const auto it = english.find(id);
        return it == english.end() ? "#" + std::to_string(id) : it->second;
    }
}

std::string escaped(std::string_view text, bool inName = false) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20 || u == 0x7f || (inName && c == '=')) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", u);
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An escape that is not one of ours stays as it stands.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\' || next == 't' || next == 'n' || next == 'r') {
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && hexDigit(text[i + 2]) >= 0 && hexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            out += '\\';
        }
    }
    return out;
}

double oleDay(int y, int m, int d) {
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) return 0.0;
    return static_cast<double>((sys_days{date} - sys_days{year{1899} / December / 30}).count());
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

// The line has at least `n` fields. Tabs counted 16 bytes at a time where the processor can:
// the open counts a million records by this.
bool hasFields(std::string_view line, std::size_t n) {
    const std::size_t tabsWanted = n - 1;
    std::size_t tabs = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi8('\t');
    for (; end - p >= 16 && tabs < tabsWanted; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        for (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab))); found != 0; found &= found - 1)
            ++tabs;
    }
#endif
    for (; p < end && tabs < tabsWanted; ++p) tabs += *p == '\t';
    return tabs >= tabsWanted;
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Reads `size` bytes at `offset` (fewer at the file's end); -1 on a failed read.
ssize_t readAt(int fd, char* into, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The length of a byte-order mark at the file's start (0 when there is none).
off_t byteOrderMark(int fd) {
    char start[3];
    return readAt(fd, start, sizeof start, 0) == 3 && std::string_view(start, 3) == kByteOrderMark ? 3 : 0;
}

// Calls line(text) for each whole line of the file, in large blocks, without its "\n" (a byte-
// order mark at the start passed over); an unfinished last line is not given. `line` returns
// false to stop. False when the file could not be read.
template <class Line>
bool forEachLine(int fd, Line&& line) {
    std::vector<char> buffer(kFirstBlock);  // enough for a first line looked for
    off_t offset = byteOrderMark(fd);
    std::size_t held = 0;  // an unfinished line at the buffer's start
    for (;;) {
        if (held == buffer.size()) buffer.resize(buffer.size() * 2);
        const ssize_t n = readAt(fd, buffer.data() + held, buffer.size() - held, offset);
        if (n < 0) return false;
        if (n == 0) return true;
        offset += n;
        const char* p = buffer.data();
        const char* const end = p + held + static_cast<std::size_t>(n);
        while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            const char* nl = static_cast<const char*>(found);
            if (!line(std::string_view(p, static_cast<std::size_t>(nl - p)))) return true;
            p = nl + 1;
        }
        held = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, held);
        if (buffer.size() < kBlock) buffer.resize(kBlock);
    }
}

enum class Kind { Blank, First, CutMark, Earlier, Record, Cut };

// The line without its "\r", and what it is; `afterFirst`: a first line came before it.
Kind kindOf(std::string_view& line, bool afterFirst) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return Kind::Blank;
    if (line.front() == kHeaderMark) return line.starts_with(kCutMark) ? Kind::CutMark : Kind::First;
    if (!afterFirst) return Kind::Earlier;
    return hasFields(line, kFixedFields) ? Kind::Record : Kind::Cut;
}

bool isRecord(Kind kind) { return kind == Kind::Earlier || kind == Kind::Record || kind == Kind::Cut; }

// Calls each(line, kind, previous) for every whole line of `file`, `previous` being the kind of
// the line before it; `each` returns false to stop. False when the file exists but cannot be
// read.
template <class Each>
bool forEachKind(int fd, Each&& each) {
    bool afterFirst = false;
    Kind previous = Kind::Blank;
    return forEachLine(fd, [&](std::string_view line) {
        const Kind kind = kindOf(line, afterFirst);
        afterFirst = afterFirst || kind == Kind::First;
        const bool more = each(line, kind, previous);
        previous = kind;
        return more;
    });
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes it, with the close's result.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// What is at the name when it cannot be opened, or is no regular file.
std::string openError(const std::string& file) {
    if (errno == ENXIO) return file + ": not a regular file";  // a pipe, a socket, a device
    return systemError(file);
}

// `fd` (opened without blocking) is a regular file: it is made to block again, as regular
// files do; else it is closed. What took the regular file's place after the look at the name
// is never read or written, and its open never waits.
int regularOnly(int fd, std::string* error, const std::string& file) {
    if (fd < 0) {
        if (error) *error = openError(file);
        return -1;
    }
    struct stat held {};
    const bool regular = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode);
    if (!regular || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        if (error) *error = regular ? systemError(file) : file + ": not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// `file` opened with `flags` when a regular file is at the name (through a link to one): what
// else is there is never opened, as a device's open alone acts on it (a serial line's modem
// lines). -1 otherwise, errno telling why: EISDIR for a folder, ENXIO for a pipe, a socket or
// a device.
int openRegular(const std::string& file, int flags) {
    struct stat named {};
    if (::stat(file.c_str(), &named) != 0) return -1;
    if (!S_ISREG(named.st_mode)) {
        errno = S_ISDIR(named.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    return ::open(file.c_str(), flags);
}

// A regular file opened for reading; -1 when there is none at the name.
int openForReading(const std::string& file) {
    return regularOnly(openRegular(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), nullptr, file);
}

// A symbolic link at the name whose target does not exist.
bool linkToNothing(const std::string& file) {
    struct stat named {};
    return ::lstat(file.c_str(), &named) == 0 && S_ISLNK(named.st_mode) && ::stat(file.c_str(), &named) != 0 &&
           errno == ENOENT;
}

// `file` opened for appending and locked, made when missing; waits up to kLockWaitMs for
// another writer to let go. A file replaced or removed while it was waited for is opened anew.
struct Locked {
    int fd = -1;
    bool made = false;
    std::string error;
};

Locked openLocked(const std::string& file) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(RefusedResults::kLockWaitMs);
    const auto late = [&] {
        return Locked{-1, false,
                      file + ": locked by another program for more than " +
                          std::to_string(RefusedResults::kLockWaitMs / 1000) + " s"};
    };
    for (;;) {
        bool made = false;
        constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        int opened = openRegular(file, kFlags);
        if (opened < 0 && errno == ENOENT) {
            // Never made through a link: one to nothing stays as it is.
            if (linkToNothing(file)) return {-1, false, file + ": a symbolic link to a missing file"};
            opened = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
            made = opened >= 0;
            if (opened < 0 && errno == EEXIST) {
                // Another writer made it meanwhile (or a link came to be there): looked at anew.
                if (Clock::now() >= until) return late();
                continue;
            }
        }
        std::string error;
        Descriptor fd(regularOnly(opened, &error, file));
        if (fd.get() < 0) return {-1, false, error};
        struct stat held {};
        if (::fstat(fd.get(), &held) != 0) return {-1, false, systemError(file)};
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return {-1, false, systemError(file)};
            if (Clock::now() >= until) return late();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        struct stat named {};
        if (::stat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return {fd.release(), made, {}};
        if (Clock::now() >= until) return late();
    }
}

// Where the last whole line ends in the file's first `size` bytes (`start` when none does).
off_t endOfWholeLines(int fd, off_t size, off_t start) {
    char block[65536];
    off_t end = size;
    while (end > start) {
        const off_t from = std::max(start, end - static_cast<off_t>(sizeof block));
        const ssize_t n = readAt(fd, block, static_cast<std::size_t>(end - from), from);
        if (n != end - from) return size;  // unreadable: nothing is cut short
        if (const void* nl = ::memrchr(block, '\n', static_cast<std::size_t>(n))) {
            return from + (static_cast<const char*>(nl) - block) + 1;
        }
        end = from;
    }
    return start;
}

// A first line of ours starts the file (it is of this version), or one stands in its last
// kTailLook bytes (a file of an earlier version, whose lines come first, got one after them):
// the records added next follow a first line. Looked for without reading the file through.
bool hasFirstLine(int fd, off_t start, off_t size) {
    char head[2];
    const ssize_t n = readAt(fd, head, sizeof head, start);
    if (n >= 1 && head[0] == kHeaderMark && !(n == 2 && head[1] == kCutMark[1])) return true;
    const off_t from = std::max(start, size - static_cast<off_t>(kTailLook));
    if (size <= from) return false;
    std::vector<char> tail(static_cast<std::size_t>(size - from));
    if (readAt(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return false;
    const std::string_view text(tail.data(), tail.size());
    for (std::size_t at = text.find("\n#"); at != std::string_view::npos; at = text.find("\n#", at + 1)) {
        if (at + 2 < text.size() && text[at + 2] != kCutMark[1]) return true;
    }
    return false;
}

void syncFolderOf(const std::string& file) {
    const std::filesystem::path path(file);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

constexpr std::string_view kFileEnd = ".refused.txt";
constexpr std::string_view kLeftoverEnd = ".new-";

}  // namespace

std::string RefusedResults::fileOf(const std::string& database) { return database + std::string(kFileEnd); }

std::string RefusedResults::databaseOf(const std::string& file) {
    return file.ends_with(kFileEnd) ? file.substr(0, file.size() - kFileEnd.size()) : file;
}

std::string RefusedResults::timeText(double oleDate) {
    if (!(oleDate > 0.0) || !std::isfinite(oleDate)) return {};
    const double day = std::floor(oleDate);
    long long tenths = std::llround((oleDate - day) * 864000.0);
    double whole = day;
    if (tenths >= 864000) {
        tenths -= 864000;
        whole += 1.0;
    }
    const std::string date = formatOleDate(whole + static_cast<double>(tenths / 10) / 86400.0, "%Y-%m-%d %H:%M:%S");
    if (date.empty()) return {};
    return date + "." + std::to_string(tenths % 10);
}

std::string RefusedResults::header(const std::string& database) {
    return "# Qel++: " + fillText(text(kStrHeader), {escaped(database)});
}

std::string RefusedResults::format(const Record& record) {
    std::string line = timeText(record.time);
    for (const std::string* field : {&record.family, &record.unitType, &record.unit, &record.reason, &record.result})
        line += "\t" + escaped(*field);
    for (const auto& [name, value] : record.comments) line += "\t" + escaped(name, true) + "=" + escaped(value);
    return line;
}

std::optional<RefusedResults::Record> RefusedResults::parse(const std::string& line) {
    if (line.empty() || line.front() == kHeaderMark) return std::nullopt;
    const std::vector<std::string_view> parts = fields(line);
    if (parts.size() < kFixedFields) return std::nullopt;
    Record record;
    // The time field is the text shown: it reads back to the tenth of a second.
    if (!parts[0].empty()) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, t = 0;
        if (std::sscanf(std::string(parts[0]).c_str(), "%d-%d-%d %d:%d:%d.%1d", &y, &mo, &d, &h, &mi, &s, &t) == 7) {
            const double day = oleDay(y, mo, d);
            if (day > 0.0) record.time = day + (h * 36000.0 + mi * 600.0 + s * 10.0 + t) / 864000.0;
        }
    }
    record.family = unescaped(parts[1]);
    record.unitType = unescaped(parts[2]);
    record.unit = unescaped(parts[3]);
    record.reason = unescaped(parts[4]);
    record.result = unescaped(parts[5]);
    for (std::size_t i = kFixedFields; i < parts.size(); ++i) {
        // An "=" in the name is escaped, so the first one ends it (files of an earlier version
        // read as before).
        const std::string_view comment = parts[i];
        const std::size_t eq = comment.find('=');
        record.comments.emplace_back(unescaped(comment.substr(0, eq)),
                                     eq == std::string_view::npos ? std::string() : unescaped(comment.substr(eq + 1)));
    }
    return record;
}

namespace {

// RefusedResults::append with `firstLine` as the first line of a new file.
bool appendAfter(const std::string& file, const std::string& firstLine, const std::vector<std::string>& records,
                 std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (records.empty()) return true;
    const Locked locked = openLocked(file);
    if (locked.fd < 0) return fail(locked.error);
    Descriptor fd(locked.fd);
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) return fail(systemError(file));

    std::string bytes;
    // A line a write cut short: ended, and marked as cut by the line after it.
    const off_t start = byteOrderMark(fd.get());
    const bool unfinished = endOfWholeLines(fd.get(), before.st_size, start) < before.st_size;
    if (unfinished) bytes += "\n" + std::string(kCutMark) + " " + text(kStrCutMark) + "\n";
    // Records follow a first line; a file of an earlier version gets one before ours (again
    // when its last one lies further back than the look at its end).
    if (!hasFirstLine(fd.get(), start, before.st_size)) bytes += firstLine + "\n";
    for (const std::string& record : records) bytes += record + "\n";

    if (!writeWhole(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        // As it was before: cut back, and a file made here removed (under the lock, so a
        // writer waiting for it opens it anew).
        const std::string why = systemError(file);
        if (::ftruncate(fd.get(), before.st_size) == 0 && locked.made && before.st_size == 0) (void)::unlink(file.c_str());
        return fail(why);
    }
    if (locked.made) syncFolderOf(file);
    if (!fd.close()) return fail(systemError(file));
    if (unfinished) ZYN_LOG(LoggerInterface::WARN, kLogFunction, file + ": its last line was cut short by an interrupted write, it is marked so");
    return true;
}

}  // namespace

bool RefusedResults::append(const std::string& file, const std::vector<std::string>& records, std::string* error) {
    return appendAfter(file, header(databaseOf(file)), records, error);
}

std::string RefusedResults::besideTheLog(const std::string& folder) {
    return (std::filesystem::path(folder) / "RefusedResults.txt").string();
}

bool RefusedResults::appendBesideTheLog(const std::string& besideLog, const std::string& database, const std::string& file,
                                        const std::string& why, const std::vector<std::string>& records,
                                        std::string* error) {
    if (records.empty()) return true;
    std::vector<std::string> lines;
    lines.reserve(records.size() + 1);
    lines.push_back("# " + (database.empty() ? fillText(text(kStrRecordsOfNone), {records.size()})
                                             : fillText(text(kStrRecordsOf), {records.size(), escaped(database),
                                                                              escaped(file), escaped(why)})));
    lines.insert(lines.end(), records.begin(), records.end());
    return appendAfter(besideLog, "# Qel++: " + fillText(text(kStrHeader), {text(kStrTheirDatabase)}), lines, error);
}

std::vector<RefusedResults::Record> RefusedResults::read(const std::string& file) {
    std::vector<Record> records;
    const Descriptor fd(openForReading(file));
    if (fd.get() < 0) return records;
    (void)forEachKind(fd.get(), [&](std::string_view line, Kind kind, Kind previous) {
        if (kind == Kind::CutMark && isRecord(previous)) records.back().cut = true;
        if (!isRecord(kind)) return true;
        std::optional<Record> record = kind == Kind::Record ? parse(std::string(line)) : std::nullopt;
        if (!record) {
            record.emplace();
            record->result = line;
            record->cut = kind == Kind::Cut;
        }
        records.push_back(std::move(*record));
        return true;
    });
    return records;
}

std::size_t RefusedResults::count(const std::string& file, std::size_t* cut) {
    std::size_t records = 0;
    std::size_t cutLines = 0;
    const Descriptor fd(openForReading(file));
    if (fd.get() >= 0) {
        (void)forEachKind(fd.get(), [&](std::string_view, Kind kind, Kind previous) {
            records += isRecord(kind);
            cutLines += kind == Kind::Cut || (kind == Kind::CutMark && isRecord(previous) && previous != Kind::Cut);
            return true;
        });
    }
    if (cut) *cut = cutLines;
    return records;
}

std::vector<std::string> RefusedResults::leftovers(const std::string& file) {
    std::vector<std::string> out;
    const std::filesystem::path path(file);
    const std::string prefix = path.filename().string() + std::string(kLeftoverEnd);
    std::error_code ec;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix) && it->is_regular_file(ec)) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string RefusedResults::notice(const std::string& file) {
    std::size_t cut = 0;
    const std::size_t kept = count(file, &cut);
    std::string out;
    if (kept > 0) out = fillText(text(kStrKept), {file, kept});
    if (cut > 0) out += " " + fillText(text(kStrKeptCut), {cut});
    if (const std::vector<std::string> left = leftovers(file); !left.empty()) {
        std::string names;
        for (const std::string& name : left) names += (names.empty() ? "" : "\n") + name;
        out += (out.empty() ? "" : "\n\n") + fillText(text(kStrLeftovers), {names});
    }
    return out;
}
