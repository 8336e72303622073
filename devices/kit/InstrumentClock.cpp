/*
 * Turns calendar fields into day-count dates and these into text; the day number is worked out in
 * UTC, so the PC's time zone and daylight saving cannot shift it.
 */
#include "devices/kit/InstrumentClock.h"

#include <cmath>

#include "services/NLSHelper.h"

namespace instrumentclock {

double oleDate(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return 0.0;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    std::tm copy = t;
    if (timegm(&copy) == -1) return 0.0;
    // The whole-number division drops the noon hour: 1 January 1970 gives 43200 / 86400 = 0 days,
    // so with 06:00 the result is 25569.25.
    long days = static_cast<long>(timegm(&copy) / 86400);
    return static_cast<double>(days) + kUnixEpoch + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::tm localNow(int plusSeconds) {
    std::time_t now = std::time(nullptr) + plusSeconds;
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

double oleOf(const std::tm& t) {
    return oleDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string clockText(double ole) { return ole <= 0.0 ? std::string() : formatOleDate(ole, "%x %X"); }

}  // namespace instrumentclock
