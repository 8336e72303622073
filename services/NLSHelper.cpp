/*
 * Converts text between UTF-8 and Windows-1252 and formats or parses dates in the form of the
 * current language. OLE values are broken into calendar fields by formatOleDate and passed to
 * formatDateTime, which swaps in the language's forms before it calls strftime. The language is
 * one process-wide atomic, so setDateLanguage affects all later calls.
 */
#include "services/NLSHelper.h"

#include <atomic>

#include "services/Cp1252.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>

std::string CWinNLSHelper::acpToUtf8(const std::string& text) { return cp1252::toUtf8(text); }

std::string CWinNLSHelper::utf8ToAcp(const std::string& text) { return cp1252::fromUtf8(text); }

std::string CWinNLSHelper::formatDate(double date, const std::string& format) {
    // The clamp drops the time of day: 0.5 becomes 2.0, which is 1900-01-01 00:00.
    // COleDateTimeSafe::format shifts such values instead and so keeps the time.
    return formatOleDate(date < 2.0 ? 2.0 : date, format);
}

namespace {

// The short date forms of the languages; the time is "%H:%M:%S" in each.
enum class DateForms : int { English, German, Chinese };
std::atomic<DateForms> g_dateForms{DateForms::English};  // read by the graph's render thread too

const char* shortDate(DateForms forms) {
    switch (forms) {
        case DateForms::German: return "%d.%m.%Y";
        case DateForms::Chinese: return "%Y/%m/%d";
        default: return "%m/%d/%Y";
    }
}

// The format with the locale's date and time forms replaced by the language's.
std::string languageFormat(const std::string& format) {
    if (format.find('%') == std::string::npos) return format;
    // Loaded once, so that "%x" and "%c" in one format agree even if the language changes
    // meanwhile. Relaxed order is enough because no other data depends on the value.
    const std::string date = shortDate(g_dateForms.load(std::memory_order_relaxed));
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == 'x' || c == 'X' || c == 'c') {
                out += c == 'x' ? date : c == 'X' ? std::string("%H:%M:%S") : date + " %H:%M:%S";
                ++i;
                continue;
            }
            // The pair is copied whole, so the second "%" of "%%" does not start a new code: "%%x"
            // passes through unchanged.
            out += format[i];
            out += format[++i];
            continue;
        }
        out += format[i];
    }
    return out;
}
}  // namespace

void setDateLanguage(const std::string& language) {
    g_dateForms.store(language == "Deutsch"   ? DateForms::German
                      : language == "Chinese" ? DateForms::Chinese
                                              : DateForms::English);
}

std::string shortDateForm() { return shortDate(g_dateForms.load(std::memory_order_relaxed)); }

std::string shortDateFieldForm() {
    std::string form = shortDateForm();
    for (const auto& [code, letters] : {std::pair{"%d", "dd"}, std::pair{"%m", "MM"}, std::pair{"%Y", "yyyy"}}) {
        if (const std::size_t at = form.find(code); at != std::string::npos) form.replace(at, 2, letters);
    }
    return form;
}

std::string formatDateTime(const std::tm& t, const std::string& format) {
    char buf[512];
    // strftime returns 0 when the result does not fit into the buffer, so an overlong text comes
    // out as "".
    const std::size_t n = std::strftime(buf, sizeof buf, languageFormat(format).c_str(), &t);
    return std::string(buf, n);
}

bool parseShortDate(const std::string& text, std::tm& date) {
    // Parsing goes into a scratch value, so `date` is untouched on failure. On success the whole
    // struct is replaced, with the time fields at zero.
    std::tm t{};
    const char* end = strptime(text.c_str(), shortDate(g_dateForms.load(std::memory_order_relaxed)), &t);
    if (!end) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    date = t;
    return true;
}

double localOleNow() {
    const std::time_t utc = std::time(nullptr);
    std::tm local{};
    localtime_r(&utc, &local);
    // Adding the zone offset gives local wall-clock seconds, and 25569 is the OLE day of
    // 1970-01-01. Noon on that day is 43200 / 86400 + 25569 = 25569.5.
    return static_cast<double>(utc + local.tm_gmtoff) / 86400.0 + 25569.0;
}

std::string formatOleDate(double date, const std::string& format) {
    // Years 100 to 9999, as the OLE date type allows.
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return {};
    using namespace std::chrono;
    double dayPart = std::floor(date);
    long long seconds = std::llround((date - dayPart) * 86400.0);
    long long days = static_cast<long long>(dayPart);
    // Rounding to whole seconds can fill the day: 2.999999 leaves 86399.91 seconds, which round to
    // 86400 and become 00:00:00 of day 3.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    sys_days day = sys_days{year{1899} / December / 30} + std::chrono::days{days};
    year_month_day ymd{day};
    weekday wd{day};
    std::tm t{};
    t.tm_year = static_cast<int>(ymd.year()) - 1900;
    t.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    t.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.tm_hour = static_cast<int>(seconds / 3600);
    t.tm_min = static_cast<int>(seconds / 60 % 60);
    t.tm_sec = static_cast<int>(seconds % 60);
    t.tm_wday = static_cast<int>(wd.c_encoding());
    t.tm_yday = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count());
    t.tm_isdst = -1;
    return formatDateTime(t, format);
}

std::string COleDateTimeSafe::format(const std::string& fmt) const {
    // 0.25 is formatted as 2.25, so the time reads 06:00 and date codes show 1900-01-01.
    return formatOleDate(m_value < 2.0 ? m_value + 2.0 : m_value, fmt);
}
