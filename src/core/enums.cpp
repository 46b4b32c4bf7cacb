/*
 * Turns protocol numbers into words and words back into numbers with small constant tables, and
 * checks nicknames and client texts against fixed byte sets and word lists. Some tables are
 * indexed directly by the number, so their order is part of their meaning; the others are scanned
 * from the top and the first match wins. The parsers report no failure: text that matches nothing
 * gets a default number, so a caller that must tell an unknown level word from a real one asks
 * IsLevel as well.
 */
#include "core/enums.h"

#include "core/text.h"

namespace velkor {

namespace {

struct LevelWord {
  std::string_view word;
  uint8_t level;
};
// Fixed words that still work when a server renames its levels. "user" is not among them:
// ParseLevel gives level 1 for it anyway, as its fallback.
constexpr LevelWord kLevelWords[] = {
    {"leech", kLevelLeech}, {"moderator", kLevelModerator}, {"admin", kLevelAdmin},
    {"administrator", kLevelAdmin}, {"elite", kLevelElite}, {"console", kLevelConsole},
};

// The index is the speed number, and kSpeedWords must give the same numbers: "Cable" is entry 7
// here and {"cable", 7} there.
constexpr std::string_view kSpeedNames[] = {
    "Unknown", "14.4", "28.8", "33.6", "56K", "ISDN-64K", "ISDN-128K", "Cable", "DSL", "T1", "T3",
};

struct SpeedWord {
  std::string_view part;
  uint8_t speed;
};
// The order matters because the parts are searched anywhere in the text: "ISDN-128K" also contains
// "28", and gives 6 rather than 2 only because "128" is tried first.
constexpr SpeedWord kSpeedWords[] = {
    {"t3", 10}, {"t1", 9}, {"dsl", 8}, {"cable", 7}, {"128", 6},
    {"64", 5},  {"56", 4}, {"33", 3},  {"28", 2},    {"14", 1},
};

struct ClientRule {
  std::string_view text;
  bool whole;  // the whole text must be equal, not only its beginning
  uint8_t kind;
};
// Texts must be lower case, since they are compared with text already lower-cased. No entry begins
// with another one now; a new, longer text starting with "nap" would have to stand before the
// "nap" rule to be reached.
constexpr ClientRule kClientRules[] = {
    {"v2.0 beta", false, kClientNapster},
    {"audiognome", true, kClientAudioGnome},
    {"winmx", false, kClientWinMX},
    {"trippymx", false, kClientWinMX},
    {"gnomeplus+", true, kClientGnomePlus},
    {"teknap", false, kClientTekNap},
    {"dagsta", true, kClientDagsta},
    {"floodster", false, kClientFloodster},
    {"amster", false, kClientAmster},
    {"filenavigator", false, kClientFileNavigator},
    {"rapigator", false, kClientRapigator},
    {"swaptor", false, kClientSwaptor},
    {"cq_ex", false, kClientCQEX},
    {"sunshineun", false, kClientSunshineUN},
    {"nap", false, kClientNap},
    {"macnap", false, kClientMacNap},
    {"mp3 rage", false, kClientMP3Rage},
    {"xnap", false, kClientXNap},
    {"spotlight", false, kClientSpotlight},
    {"nfs", false, kClientNFS},
    {"dmnapster", false, kClientDMNapster},
    {"knapster", false, kClientKNapster},
    {"lopster", false, kClientLopster},
    {"drumbeat", false, kClientDrumbeat},
    {"mldonkey", false, kClientMLDonkey},
};

// Indexed by the kClient numbers, so a new kind needs its key at the same position. A missing
// entry would not stop the build but leave an empty key at the end.
constexpr std::string_view kClientBlockKeys[kClientKindCount] = {
    "Napster",   "AudioGnome", "WinMX",     "GnomePlus+", "Amster",    "FileNavigator", "CQ_EX",
    "SunshineUN", "TekNap",    "Nap",       "MacNap",     "MP3Rage",   "XNap",          "Spotlight",
    "NFS",       "DMNapster",  "KNapster",  "Lopster",    "Rapigator", "Swaptor",       "Dagsta",
    "Floodster", "Drumbeat",   "WinMXFake", "MLDonkey",   "Other",
};

constexpr std::string_view kServiceNicks[] = {"operserv", "chanserv", "operator", "nickserv"};
constexpr std::string_view kReservedNickWords[] = {"leech",  "user",    "moderator", "admin", "administrator",
                                                   "elite",  "server",  "channel",   "root"};

// Explicit ranges keep the answer independent of the locale, and bytes from 0x80 up fail whether
// char is signed or not.
bool IsNickChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '$': case '-': case '@': case '[': case ']': case '^': case '_': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool IsClientChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ' ': case '(': case ')': case '+': case '-': case '.': case '[': case ']': case '_': case '{': case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string LevelName(uint8_t level, const LevelNames& names) {
  if (level < names.names.size()) return names.names[level];
  return "Unknown";
}

uint8_t ParseLevel(std::string_view text, const LevelNames& names) {
  if (text.size() == 1) {
    const char c = text[0];
    return (c >= '0' && c <= '9') ? static_cast<uint8_t>(c - '0') : static_cast<uint8_t>(kLevelUser);
  }
  // User comes last, so when two levels are configured with the same name the other one wins: with
  // levels 1 and 3 both named "Staff", "staff" gives 3.
  static constexpr uint8_t kNameOrder[] = {kLevelLeech, kLevelModerator, kLevelAdmin,
                                           kLevelElite, kLevelConsole,   kLevelUser};
  for (uint8_t level : kNameOrder) {
    if (SameText(text, names.names[level])) return level;
  }
  for (const LevelWord& w : kLevelWords) {
    if (SameText(text, w.word)) return w.level;
  }
  return kLevelUser;
}

bool IsLevel(std::string_view text, const LevelNames& names) {
  // Narrower than ParseLevel, which turns "7" into 7; here "7" is refused unless a level is named
  // so.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') return true;
  for (const std::string& name : names.names) {
    if (SameText(text, name)) return true;
  }
  for (const LevelWord& w : kLevelWords) {
    if (SameText(text, w.word)) return true;
  }
  return false;
}

std::string_view SpeedName(uint8_t speed) {
  // The high bit is dropped before the look-up: 0x89 becomes 9, "T1". Values from 11 to 127 give
  // "Unknown".
  const uint8_t s = speed & 0x7F;
  return s < std::size(kSpeedNames) ? kSpeedNames[s] : kSpeedNames[0];
}

uint8_t ParseSpeed(std::string_view text) {
  // Digits alone are taken as the number itself, not as a speed word: "56" gives 56, while "56K"
  // gives 4.
  if (IsDigits(text)) {
    unsigned value = 0;
    for (char c : text) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Leaving at once keeps the value from overflowing on long input, as it never grows past
      // 2559.
      if (value > 255) return 255;
    }
    return static_cast<uint8_t>(value);
  }
  const std::string lower = LowerCase(text);
  for (const SpeedWord& w : kSpeedWords) {
    if (ContainsText(lower, w.part)) return w.speed;
  }
  return 0;
}

uint8_t ParseCompare(std::string_view text) {
  const std::string upper = UpperCase(text);
  // The first word found decides, wherever it stands in the text: "AT LEAST EQUAL" gives
  // kCompareEqual.
  if (ContainsText(upper, "BEST")) return kCompareBest;
  if (ContainsText(upper, "EQUAL")) return kCompareEqual;
  if (ContainsText(upper, "LEAST")) return kCompareLeast;
  return kCompareNone;
}

bool CompareHolds(uint8_t kind, int64_t wanted, int64_t actual) {
  switch (kind) {
    case kCompareLeast: return actual >= wanted;
    case kCompareEqual: return actual == wanted;
    case kCompareBest: return actual <= wanted;
    // A condition without a known comparison word therefore excludes nothing.
    default: return true;
  }
}

uint8_t ClientKindOf(std::string_view clientText) {
  std::string t = LowerCase(clientText);
  for (char& c : t) {
    const auto b = static_cast<unsigned char>(c);
    // Blanking comes before trimming, so control bytes at the start do not hide the name: a tab
    // before "WinMX 2.6" still gives kClientWinMX. The unsigned copy is needed because bytes from
    // 0x80 may be negative as char.
    if (b < 32 || b > 127) c = ' ';
  }
  const std::string_view s = TrimView(t);
  for (const ClientRule& rule : kClientRules) {
    if (rule.whole ? s == rule.text : StartsWith(s, rule.text)) return rule.kind;
  }
  return kClientOther;
}

std::string_view ClientBlockKey(uint8_t kind) {
  return kind < kClientKindCount ? kClientBlockKeys[kind] : kClientBlockKeys[kClientOther];
}

bool IsValidNick(std::string_view nick, bool allowLevelWords, const LevelNames& names) {
  if (nick.empty() || nick.size() > 19) return false;
  for (char c : nick) {
    if (!IsNickChar(c)) return false;
  }
  // Service names are refused even with allowLevelWords; only the checks below depend on that
  // flag.
  for (std::string_view s : kServiceNicks) {
    if (SameText(nick, s)) return false;
  }
  if (!allowLevelWords) {
    for (std::string_view w : kReservedNickWords) {
      if (SameText(nick, w)) return false;
    }
    for (size_t level = 0; level <= kLevelElite; ++level) {
      if (SameText(nick, names.names[level])) return false;
    }
  }
  return true;
}

bool IsValidClient(std::string_view text) {
  const std::string_view t = TrimView(text);
  if (t.size() < 3) return false;
  // Checks the untrimmed text, so a tab or line end at either edge is refused although the length
  // was measured without the edges.
  for (char c : text) {
    if (!IsClientChar(c)) return false;
  }
  return !SameText(t, "velkor console");
}

}  // namespace velkor
