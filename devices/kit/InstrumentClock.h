#pragma once
// OLE dates (days since 30 December 1899) of an instrument's and the PC's clock.

#include <ctime>
#include <string>

namespace instrumentclock {

inline constexpr double kUnixEpoch = 25569.0;

// The date and time as an OLE date; 0 for an impossible date.
double oleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The local time, `plusSeconds` ahead.
std::tm localNow(int plusSeconds);
double oleOf(const std::tm& t);
// The language's short date and time ("%x %X"), "" for a date not set.
std::string clockText(double ole);

}  // namespace instrumentclock
