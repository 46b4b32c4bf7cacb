/*
 * Reads and changes server settings by name through one table, in which each row ties a name to an
 * accessor for a Settings member, a kind, a range and a unit factor. Reading finds the row,
 * follows the accessor and divides the stored number by the factor. Setting parses the text by
 * kind, checks the range in shown units, multiplies by the factor and writes straight into the
 * Settings object passed in. Two variables also depend on whether the caller is the owner, and a
 * set that changes nothing is mostly reported as failed.
 */
#include "admin/server_variables.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "config/settings.h"
#include "core/text.h"

namespace velkor {

namespace {

// The kind decides which accessor of a row is followed and how the text is parsed. kAllowLink is
// an int32 in storage but is read and set by word.
enum class Kind { kBool, kInt, kInt64, kAllowLink };

// One variable: its member of Settings, its kind, how many stored units one shown unit is,
// and the range that a set accepts in shown units.
struct Variable {
  std::string_view name;
  Kind kind;
  // A row fills one of the three accessors, the one its kind calls for, and kAllowLink uses int32.
  // The others stay null, and the switches below call without a test, so kind and accessor must
  // agree.
  bool* (*flag)(Settings&) = nullptr;
  int32_t* (*int32)(Settings&) = nullptr;
  int64_t* (*int64)(Settings&) = nullptr;
  int64_t min = 0, max = 0;
  int64_t factor = 1;
  bool read_only = false;
};

// Stored units in one shown unit. With kMegabyte the largest memory_limit, 2047, is stored as
// 2146435072, which still fits an int32, while 2048 would not.
constexpr int64_t kSecond = 1000, kMinuteMs = 60000, kMinuteS = 60, kMegabyte = 1048576;
constexpr int64_t kTenGigabytes = 10737418240;

// This helper and the two after it fill Variable by position, so a member added to or moved in the
// struct has to be followed in all three.
constexpr Variable Bool(std::string_view name, bool* (*f)(Settings&), bool ro = false) {
  return {name, Kind::kBool, f, nullptr, nullptr, 0, 1, 1, ro};
}
constexpr Variable Int(std::string_view name, int32_t* (*f)(Settings&), int64_t min, int64_t max,
                       int64_t factor = 1, bool ro = false) {
  return {name, Kind::kInt, nullptr, f, nullptr, min, max, factor, ro};
}
constexpr Variable Int64(std::string_view name, int64_t* (*f)(Settings&), int64_t min, int64_t max,
                         int64_t factor = 1) {
  return {name, Kind::kInt64, nullptr, nullptr, f, min, max, factor, false};
}

// Makes a lambda without captures, which converts to the plain function pointer a row holds. The
// path may be nested, as in share.max_share. A member reached through a call, as with winmx_block,
// needs its lambda written out.
#define VELKOR_MEMBER(type, path) [](Settings& s) -> type* { return &s.path; }

// Names must be unique, since Find stops at the first match. Row order does not affect the
// listing, which is sorted separately.
const Variable kVariables[] = {
    Bool("registered_only", VELKOR_MEMBER(bool, registered_only)),
    Bool("allow_register", VELKOR_MEMBER(bool, allow_register)),
    Int("max_users", VELKOR_MEMBER(int32_t, max_users), 0, 65535),
    Int("stats_delay", VELKOR_MEMBER(int32_t, stats_delay), 15, 300, kSecond),
    Int("max_hotlist", VELKOR_MEMBER(int32_t, max_hotlist), 0, 256),
    Int("max_ignorelist", VELKOR_MEMBER(int32_t, max_ignorelist), 0, 256),
    Int("max_clones", VELKOR_MEMBER(int32_t, max_clones), 0, 256),
    Int("memory_limit", VELKOR_MEMBER(int32_t, memory_limit), 0, 2047, kMegabyte),
    Int("def_search_results", VELKOR_MEMBER(int32_t, def_search_results), 1, 65535),
    Int("max_search_results", VELKOR_MEMBER(int32_t, max_search_results), 1, 65535),
    Int("max_remote_search_results", VELKOR_MEMBER(int32_t, max_remote_search_results), 1, 65535),
    Int("max_browse_results", VELKOR_MEMBER(int32_t, max_browse_results), 0, 65535),
    Int("max_remote_browse_results", VELKOR_MEMBER(int32_t, max_remote_browse_results), 0, 65535),
    Bool("disable_remote_search", VELKOR_MEMBER(bool, disable_remote_search)),
    Int("max_searches_pm", VELKOR_MEMBER(int32_t, max_searches_pm), 1, 20),
    Int("timeout_remote_search", VELKOR_MEMBER(int32_t, timeout_remote_search), 30, 300, kSecond),
    Bool("drop_search_results", VELKOR_MEMBER(bool, drop_search_results)),
    Bool("drop_search_requests", VELKOR_MEMBER(bool, drop_search_requests)),
    Bool("drop_browse_results", VELKOR_MEMBER(bool, drop_browse_results)),
    Bool("drop_browse_requests", VELKOR_MEMBER(bool, drop_browse_requests)),
    Bool("allow_create_channels", VELKOR_MEMBER(bool, channels.allow_create_channels)),
    Int("max_channels", VELKOR_MEMBER(int32_t, channels.max_channels), 0, 15),
    Int("max_channels_total", VELKOR_MEMBER(int32_t, channels.max_channels_total), 0, 1023),
    Bool("block_cqex_chat", VELKOR_MEMBER(bool, channels.block_cqex_chat)),
    Bool("prevent_shouting", VELKOR_MEMBER(bool, channels.prevent_shouting)),
    Bool("flood_enable", VELKOR_MEMBER(bool, channels.flood_enable)),
    Bool("winmx_block", [](Settings& s) -> bool* { return &s.blocked.winmx_block(); }),
    Bool("winmx_detect", [](Settings& s) -> bool* { return &s.blocked.winmx_detect(); }),
    Bool("redirect_cqex", VELKOR_MEMBER(bool, redirect_cqex)),
    Int("max_users_per_minute", VELKOR_MEMBER(int32_t, max_users_per_minute), 0, 65535),
    Int("timeout_login", VELKOR_MEMBER(int32_t, timeout_login), 10, 300, kSecond),
    Int("max_cpu_usage", VELKOR_MEMBER(int32_t, max_cpu_usage), 0, 0, 1, true),
    Bool("max_cpu_disable", VELKOR_MEMBER(bool, max_cpu_disable)),
    Bool("allow_share", VELKOR_MEMBER(bool, share.allow_share)),
    Bool("share_nomodem", VELKOR_MEMBER(bool, share.share_nomodem)),
    Bool("share_error_inform", VELKOR_MEMBER(bool, share.share_error_inform)),
    Int("max_share", VELKOR_MEMBER(int32_t, share.max_share), 0, 65535),
    Int("min_share", VELKOR_MEMBER(int32_t, share.min_share), 0, 0),  // up to the current max_share
    Int64("min_share_size", VELKOR_MEMBER(int64_t, share.min_share_size), 0, 4096, kMegabyte),
    Int("min_share_delay", VELKOR_MEMBER(int32_t, share.min_share_delay), 0, 60, kMinuteMs),
    Bool("min_share_ban", VELKOR_MEMBER(bool, share.min_share_ban)),
    Bool("min_share_banip", VELKOR_MEMBER(bool, share.min_share_banip)),
    Int("min_share_bantime", VELKOR_MEMBER(int32_t, share.min_share_bantime), 1, 1440, kMinuteS),
    Bool("min_share_fullonly", VELKOR_MEMBER(bool, share.min_share_fullonly)),
    Bool("min_share_only10", VELKOR_MEMBER(bool, share.min_share_only10)),
    Bool("min_share_kickchat", VELKOR_MEMBER(bool, share.min_share_kickchat)),
    Int("min_filename", VELKOR_MEMBER(int32_t, share.min_filename), 0, 256),
    Int("min_duration", VELKOR_MEMBER(int32_t, share.min_duration), 0, 65535),
    Int64("max_share_total", VELKOR_MEMBER(int64_t, share.max_share_total), 0, 2147483647),
    Int("max_share_audio", VELKOR_MEMBER(int32_t, share.max_share_audio), 0, 65535),
    Int("max_share_video", VELKOR_MEMBER(int32_t, share.max_share_video), 0, 65535),
    Int("max_share_image", VELKOR_MEMBER(int32_t, share.max_share_image), 0, 65535),
    Int("max_share_app", VELKOR_MEMBER(int32_t, share.max_share_app), 0, 65535),
    Int("max_share_cd", VELKOR_MEMBER(int32_t, share.max_share_cd), 0, 65535),
    Int("max_share_text", VELKOR_MEMBER(int32_t, share.max_share_text), 0, 65535),
    Int("max_share_mp3", VELKOR_MEMBER(int32_t, share.max_share_mp3), 0, 65535),
    Int64("min_filesize_audio", VELKOR_MEMBER(int64_t, share.min_filesize_audio), 0, kTenGigabytes),
    Int64("max_filesize_audio", VELKOR_MEMBER(int64_t, share.max_filesize_audio), 0, kTenGigabytes),
    Int64("min_filesize_video", VELKOR_MEMBER(int64_t, share.min_filesize_video), 0, kTenGigabytes),
    Int64("max_filesize_video", VELKOR_MEMBER(int64_t, share.max_filesize_video), 0, kTenGigabytes),
    Int64("min_filesize_image", VELKOR_MEMBER(int64_t, share.min_filesize_image), 0, kTenGigabytes),
    Int64("max_filesize_image", VELKOR_MEMBER(int64_t, share.max_filesize_image), 0, kTenGigabytes),
    Int64("min_filesize_app", VELKOR_MEMBER(int64_t, share.min_filesize_app), 0, kTenGigabytes),
    Int64("max_filesize_app", VELKOR_MEMBER(int64_t, share.max_filesize_app), 0, kTenGigabytes),
    Int64("min_filesize_cd", VELKOR_MEMBER(int64_t, share.min_filesize_cd), 0, kTenGigabytes),
    Int64("max_filesize_cd", VELKOR_MEMBER(int64_t, share.max_filesize_cd), 0, kTenGigabytes),
    Int64("min_filesize_text", VELKOR_MEMBER(int64_t, share.min_filesize_text), 0, kTenGigabytes),
    Int64("max_filesize_text", VELKOR_MEMBER(int64_t, share.max_filesize_text), 0, kTenGigabytes),
    Int64("min_filesize_mp3", VELKOR_MEMBER(int64_t, share.min_filesize_mp3), 0, kTenGigabytes),
    Int64("max_filesize_mp3", VELKOR_MEMBER(int64_t, share.max_filesize_mp3), 0, kTenGigabytes),
    {"allow_link", Kind::kAllowLink, nullptr, VELKOR_MEMBER(int32_t, allow_link)},
    Bool("network_hub", VELKOR_MEMBER(bool, network_hub), true),
    Bool("hub_syncreg", VELKOR_MEMBER(bool, hub_syncreg)),
    Bool("hub_syncban", VELKOR_MEMBER(bool, hub_syncban)),
    Bool("autolink_only1", VELKOR_MEMBER(bool, autolink_only1)),
};

#undef VELKOR_MEMBER

// The match is exact and case-sensitive. The pointer leads into the static table and is null for
// an unknown name.
const Variable* Find(std::string_view name) {
  for (const Variable& v : kVariables)
    if (v.name == name) return &v;
  return nullptr;
}

// SetVariable stores the position of the word as the setting, so this order must agree with the
// kAllowLink constants that AllowLinkWord tests; "list" is at 1. Reordering the words would change
// the meaning of settings already stored.
constexpr std::string_view kAllowLinkWords[] = {"all", "list", "none", "custom"};

std::string AllowLinkWord(int32_t value) {
  switch (value) {
    case kAllowLinkAll: return "all";
    case kAllowLinkNone: return "none";
    case kAllowLinkCustom: return "custom";
    default: return "list";  // 1 and any other stored number
  }
}

// A number that is not one, or is -1, counts as no number.
std::optional<int64_t> NumberOf(std::string_view text, int64_t lowest, int64_t highest) {
  std::optional<int64_t> v = ParseInt(TrimView(text));
  // Both bounds are inclusive. Since -1 is turned away here, no numeric variable can be set to it,
  // whatever its range.
  if (!v || *v == -1 || *v < lowest || *v > highest) return std::nullopt;
  return v;
}

// Accepts the words bare or inside double quotes, in either case and with blanks around them.
// Other text gives no value, including the "yes" and "no" that ReadVariable returns.
std::optional<bool> BooleanOf(std::string_view text) {
  const std::string word = LowerCase(TrimView(text));
  for (std::string_view t : {"1", "on", "true", "\"1\"", "\"on\"", "\"true\""})
    if (word == t) return true;
  for (std::string_view f : {"0", "off", "false", "\"0\"", "\"off\"", "\"false\""})
    if (word == f) return false;
  return std::nullopt;
}

// A number in shown units stored, when it lies in the variable's range and differs.
template <typename T>
bool StoreNumber(const Variable& v, T& stored, int64_t shown, int64_t highest) {
  // The range is tested before the multiplication, which keeps the product small enough for int64.
  // For stats_delay, 14 is refused here, and 20 goes on to be stored as 20000.
  if (shown < v.min || shown > highest) return false;
  const int64_t value = shown * v.factor;
  // The scaled value must also fit the member's type, or the cast below would change it.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
  // An unchanged value returns false, so the caller sees the same result as for one out of range.
  if (value == stored) return false;
  stored = static_cast<T>(value);
  return true;
}

}  // namespace

// Gives no value for an unknown name. Read-only variables can be read like the others.
std::optional<std::string> ReadVariable(const Settings& settings, std::string_view name) {
  const Variable* v = Find(name);
  if (!v) return std::nullopt;
  Settings& s = const_cast<Settings&>(settings);  // the accessors only point at the member
  switch (v->kind) {
    case Kind::kBool:
      return std::string(*v->flag(s) ? "yes" : "no");
    case Kind::kInt:
      // Whole division drops a remainder: a stats_delay stored as 15500 reads as 15.
      return std::to_string(*v->int32(s) / v->factor);
    case Kind::kInt64:
      return std::to_string(*v->int64(s) / v->factor);
    case Kind::kAllowLink:
      return AllowLinkWord(*v->int32(s));
  }
  return std::nullopt;
}

// Built and sorted once, on the first call, and shared by later ones. max_users_per_minute is left
// out of the list but can still be read and set by name.
const std::vector<std::string>& ListedVariableNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Variable& v : kVariables)
      if (v.name != "max_users_per_minute") out.emplace_back(v.name);
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

// kRefused means that the caller must be the owner. kFailed covers an unknown or read-only name,
// text that does not parse, a number out of range and, except for allow_link, a value equal to the
// stored one. The setting is untouched unless the result is kChanged.
SetResult SetVariable(Settings& settings, std::string_view name, std::string_view value, bool owner) {
  const Variable* v = Find(name);
  if (!v || v->read_only) return SetResult::kFailed;
  switch (v->kind) {
    case Kind::kAllowLink: {
      int32_t& stored = *v->int32(settings);
      // Once the stored value is custom, only the owner may replace it, and the refusal comes
      // before the new word is looked at. Anyone else who reaches this function may still choose
      // custom from another state.
      if (stored == kAllowLinkCustom && !owner) return SetResult::kRefused;
      const std::string word = LowerCase(TrimView(value));
      for (size_t i = 0; i < std::size(kAllowLinkWords); ++i) {
        if (word == kAllowLinkWords[i]) {
          stored = static_cast<int32_t>(i);
          return SetResult::kChanged;  // also when the value does not change
        }
      }
      return SetResult::kFailed;
    }
    case Kind::kBool: {
      std::optional<bool> b = BooleanOf(value);
      if (!b) return SetResult::kFailed;
      bool& stored = *v->flag(settings);
      // While the variable is off, a caller who is not the owner is refused even when asking for
      // off again. While it is on, such a caller may switch it off.
      if (v->name == "max_cpu_disable" && !stored && !owner) return SetResult::kRefused;
      if (stored == *b) return SetResult::kFailed;
      stored = *b;
      return SetResult::kChanged;
    }
    case Kind::kInt: {
      std::optional<int64_t> n = NumberOf(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      if (!n) return SetResult::kFailed;
      // The row for min_share has a maximum of 0 as a placeholder, and the real limit is the
      // current max_share. With max_share at 500, 500 is accepted and 501 fails.
      const int64_t highest = v->name == "min_share" ? settings.share.max_share : v->max;
      return StoreNumber(*v, *v->int32(settings), *n, highest) ? SetResult::kChanged : SetResult::kFailed;
    }
    case Kind::kInt64: {
      // The full int64 span excludes nothing by itself, so the range check is left to StoreNumber.
      // A min_share_size of 4096 is stored as 4294967296, which is why that member is 64 bits
      // wide.
      std::optional<int64_t> n = NumberOf(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
      if (!n) return SetResult::kFailed;
      return StoreNumber(*v, *v->int64(settings), *n, v->max) ? SetResult::kChanged : SetResult::kFailed;
    }
  }
  return SetResult::kFailed;
}

}  // namespace velkor
