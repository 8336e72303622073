#include "services/NLSHelper.h"

#include <atomic>

#include "services/Cp1252.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

std::string CWinNLSHelper::acpToUtf8(const std::string& text) { return cp1252::toUtf8(text); }

std::string CWinNLSHelper::utf8ToAcp(const std::string& text) { return cp1252::fromUtf8(text); }

std::string CWinNLSHelper::formatDate(double date, const std::string& format) {
    return formatOleDate(date < 2.0 ? 2.0 : date, format);
}

namespace {
std::atomic<bool> g_germanDates{false};  // read by the graph's render thread too

// The format with the locale's date and time forms replaced by the language's.
std::string languageFormat(const std::string& format) {
    if (!g_germanDates.load(std::memory_order_relaxed) || format.find('%') == std::string::npos) return format;
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == 'x' || c == 'X' || c == 'c') {
                out += c == 'x' ? "%d.%m.%Y" : c == 'X' ? "%H:%M:%S" : "%d.%m.%Y %H:%M:%S";
                ++i;
                continue;
            }
            out += format[i];
            out += format[++i];
            continue;
        }
        out += format[i];
    }
    return out;
}
}  // namespace

void setDateLanguage(const std::string& language) { g_germanDates.store(language == "Deutsch"); }

std::string formatOleDate(double date, const std::string& format) {
    // Years 100 to 9999, as the OLE date type allows.
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return {};
    using namespace std::chrono;
    double dayPart = std::floor(date);
    long long seconds = std::llround((date - dayPart) * 86400.0);
    long long days = static_cast<long long>(dayPart);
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
    char buf[512];
    std::size_t n = std::strftime(buf, sizeof buf, languageFormat(format).c_str(), &t);
    return std::string(buf, n);
}

std::string COleDateTimeSafe::format(const std::string& fmt) const {
    return formatOleDate(m_value < 2.0 ? m_value + 2.0 : m_value, fmt);
}
