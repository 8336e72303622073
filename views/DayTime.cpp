/*
 * Gives the current local wall-clock time as a day number.
 */
#include "views/DayTime.h"

#include <ctime>

double oleNow() {
    std::time_t utc = std::time(nullptr);
    std::tm local{};
    localtime_r(&utc, &local);
    // 25569 is the day number of 1970-01-01; 86400 seconds make a day.
    return static_cast<double>(utc + local.tm_gmtoff) / 86400.0 + 25569.0;
}
