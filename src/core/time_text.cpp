/*
 * Turns seconds into display text and back. Duration and ParseDuration handle lengths of time,
 * while the calendar functions all go through UnixToLocal and differ only in the fields they
 * print.
 */
#include "core/time_text.h"

#include <cstdio>

#include "core/text.h"

namespace velkor {

std::string Duration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t hours = seconds / 3600;
  const int minutes = static_cast<int>((seconds / 60) % 60);
  const int secs = static_cast<int>(seconds % 60);
  char buf[48];
  if (hours > 0) {
    std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", static_cast<long long>(hours), minutes, secs);
  } else {
    std::snprintf(buf, sizeof buf, "%d:%02d", minutes, secs);
  }
  return buf;
}

// Walks from the right, so the last part gets unit 1 whatever the number of parts. "1:02:03" gives
// 3 + 2 * 60 + 1 * 3600 = 3723; a fourth part from the right is ignored.
int64_t ParseDuration(std::string_view text) {
  static constexpr int64_t kUnits[] = {1, 60, 3600};
  std::string_view rest = TrimView(text);
  int64_t total = 0;
  for (int64_t unit : kUnits) {
    if (rest.empty()) break;
    const size_t colon = rest.rfind(':');
    const std::string_view part = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
    int64_t value = ParseIntDef(TrimView(part), 0);
    // Keep absurd inputs from overflowing; nothing real lasts a million hours.
    if (value < 0 || value > 1000000000) value = 0;
    total += value * unit;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(0, colon);
  }
  return total;
}

std::tm UnixToLocal(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  // A failed conversion leaves all fields zero, which UnixText prints as "1900/01/00 00:00:00".
  if (localtime_r(&t, &local) == nullptr) local = std::tm{};
  return local;
}

int64_t LocalToUnix(const std::tm& local) {
  // mktime normalises the struct it is given, so it works on a copy. The flag of -1 discards the
  // caller's summer time value and makes the library work it out for that date.
  std::tm copy = local;
  copy.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&copy));
}

std::string UnixText(int64_t unixSeconds) {
  const std::tm t = UnixToLocal(unixSeconds);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string UnixDateText(int64_t unixSeconds) {
  const std::tm t = UnixToLocal(unixSeconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

std::string UnixDateStamp(int64_t unixSeconds) {
  const std::tm t = UnixToLocal(unixSeconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

std::string UnixTimeText(int64_t unixSeconds) {
  const std::tm t = UnixToLocal(unixSeconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace velkor
