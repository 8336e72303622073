#include "services/NLSHelper.h"

#include <atomic>

#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Runs iconv over the whole text; `onInvalid` handles an input sequence the target cannot
// take (it appends its replacement and returns how many input bytes to skip).
template <class OnInvalid>
std::string convert(const char* to, const char* from, const std::string& text, OnInvalid onInvalid) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            std::size_t skip = onInvalid(reinterpret_cast<const unsigned char*>(in), inLeft, out);
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

}  // namespace

std::string CWinNLSHelper::acpToUtf8(const std::string& text) {
    // The five bytes that Windows-1252 leaves undefined map to the control characters of
    // the same number, as Windows does.
    return convert("UTF-8", "WINDOWS-1252", text,
                   [](const unsigned char* p, std::size_t, std::string& out) {
                       out += static_cast<char>(0xC0 | (p[0] >> 6));
                       out += static_cast<char>(0x80 | (p[0] & 0x3F));
                       return std::size_t{1};
                   });
}

std::string CWinNLSHelper::utf8ToAcp(const std::string& text) {
    return convert("WINDOWS-1252", "UTF-8", text,
                   [](const unsigned char* p, std::size_t left, std::string& out) {
                       // U+0081, U+008D, U+008F, U+0090 and U+009D go back to their bytes.
                       if (left >= 2 && p[0] == 0xC2 && (p[1] == 0x81 || p[1] == 0x8D ||
                                                         p[1] == 0x8F || p[1] == 0x90 || p[1] == 0x9D)) {
                           out += static_cast<char>(p[1]);
                           return std::size_t{2};
                       }
                       out += '?';
                       std::size_t n = utf8Length(p[0]);
                       return n <= left ? n : left;
                   });
}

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
