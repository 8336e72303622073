#include "model/RefusedResults.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "services/NLSHelper.h"
#include "services/SettingsFile.h"

namespace {

constexpr char kHeaderMark = '#';
constexpr std::size_t kFixedFields = 6;  // time, family, unit type, unit, reason, result

std::string escaped(const std::string& text) {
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
                if (u < 0x20 || u == 0x7f) {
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
std::string unescaped(const std::string& text) {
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

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// The whole content read; false when the file exists but cannot be read.
bool readAll(const std::string& file, std::string& content) {
    content.clear();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return !ec;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    content = all.str();
    return !in.bad();
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

namespace {
constexpr std::string_view kFileEnd = ".refused.txt";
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
    return "# Qel++: results that could not be stored in " + escaped(database) +
           ". One record a line, fields separated by tabs: time, family, unit type, unit, reason, result, "
           "comments (name=value). In a field \\\\ \\t \\n \\r and \\xHH stand for a backslash, tab, line end, "
           "carriage return and other control byte.";
}

std::string RefusedResults::format(const Record& record) {
    std::string line = timeText(record.time);
    for (const std::string* field : {&record.family, &record.unitType, &record.unit, &record.reason, &record.result})
        line += "\t" + escaped(*field);
    for (const auto& [name, value] : record.comments) line += "\t" + escaped(name + "=" + value);
    return line;
}

std::optional<RefusedResults::Record> RefusedResults::parse(const std::string& line) {
    if (line.empty() || line.front() == kHeaderMark) return std::nullopt;
    const std::vector<std::string> parts = fields(line);
    if (parts.size() < kFixedFields) return std::nullopt;
    Record record;
    // The time field is the text shown: it reads back to the tenth of a second.
    if (!parts[0].empty()) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, t = 0;
        if (std::sscanf(parts[0].c_str(), "%d-%d-%d %d:%d:%d.%1d", &y, &mo, &d, &h, &mi, &s, &t) == 7) {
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
        const std::string comment = unescaped(parts[i]);
        const std::size_t eq = comment.find('=');
        record.comments.emplace_back(comment.substr(0, eq), eq == std::string::npos ? std::string() : comment.substr(eq + 1));
    }
    return record;
}

bool RefusedResults::append(const std::string& file, const std::vector<std::string>& records, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (records.empty()) return true;
    std::string content;
    if (!readAll(file, content)) return fail(systemError(file));
    // A file cut by a crash of an earlier version: its last line is ended before ours.
    if (!content.empty() && content.back() != '\n') content += '\n';
    // Records follow a first line; a file of an earlier version gets one before ours.
    if (content.empty() || content.front() != kHeaderMark) {
        content += header(databaseOf(file)) + "\n";
    }
    for (const std::string& record : records) content += record + "\n";

    // The new content beside the file, synced, then renamed over it.
    if (!replaceBinaryFile(file, content)) return fail(systemError(file));
    return true;
}

std::vector<RefusedResults::Record> RefusedResults::read(const std::string& file) {
    std::vector<Record> records;
    std::string content;
    if (!readAll(file, content)) return records;
    std::istringstream lines(content);
    bool recordLines = false;  // before the first line of ours, the lines of an earlier version
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == kHeaderMark) {
            recordLines = true;
            continue;
        }
        std::optional<Record> record = recordLines ? parse(line) : std::nullopt;
        if (!record) {
            record.emplace();
            record->result = line;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

std::size_t RefusedResults::count(const std::string& file) { return read(file).size(); }
