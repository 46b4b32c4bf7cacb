// Durations and calendar times as texts. Nothing here reads the clock: callers pass the seconds
// (from Clock::Unix()). Local time comes from the C library (localtime_r / mktime), so it
// follows the process's TZ setting.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace velkor {

// "h:mm:ss" when there is at least one whole hour (the hours are not limited to a day),
// otherwise "m:ss". Negative values are written as 0.
std::string Duration(int64_t seconds);

// Reads Duration's form back: the last ':'-separated number is the seconds, the one before it
// the minutes, the one before that the hours. A part that is not a number counts as 0.
int64_t ParseDuration(std::string_view text);

// Seconds since 1970 UTC to the local calendar time, and back (mktime decides summer time).
std::tm UnixToLocal(int64_t unixSeconds);
int64_t LocalToUnix(const std::tm& local);

// The local date and time of the seconds as "yyyy/mm/dd hh:nn:ss".
std::string UnixText(int64_t unixSeconds);
// Only the local date as "yyyy/mm/dd", and as "yyyymmdd" (the daily log file names).
std::string UnixDateText(int64_t unixSeconds);
std::string UnixDateStamp(int64_t unixSeconds);
// Only the local time as "hh:nn:ss".
std::string UnixTimeText(int64_t unixSeconds);

}  // namespace velkor
