// The small enumerations of the protocol with their names and parsers: user levels (whose
// names are settings of each server, section [Levels] of the configuration), link speeds,
// the comparison words of search conditions and the client-software kinds, plus the rules for
// nicknames and client texts. Pure functions; the level names are passed in by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// ---- Levels ----

enum : uint8_t {
  kLevelLeech = 0,
  kLevelUser = 1,
  kLevelModerator = 2,
  kLevelAdmin = 3,
  kLevelElite = 4,
  kLevelConsole = 5,
};

// The configured names of levels 0..5 (keys "Leech" .. "Console" of section [Levels]).
struct LevelNames {
  std::array<std::string, 6> names{"Leech", "User", "Moderator", "Admin", "Elite", "Console"};
};
inline const LevelNames kDefaultLevelNames{};

// The configured name of a level; "Unknown" for a value above 5.
std::string LevelName(uint8_t level, const LevelNames& names = kDefaultLevelNames);

// Lower-cased: a single character gives its digit (1 when it is not a digit; not range-checked,
// so "7" gives 7); otherwise the configured names of levels 0, 2, 3, 4, 5 and 1, then the words
// "leech", "moderator", "admin"/"administrator", "elite", "console"; anything else is 1.
uint8_t ParseLevel(std::string_view text, const LevelNames& names = kDefaultLevelNames);

// A single digit 0..5, a configured level name, or one of the fixed level words (case-insensitive).
bool IsLevel(std::string_view text, const LevelNames& names = kDefaultLevelNames);

// ---- Link speeds ----

// The name of a speed 0..10 ("Unknown", "14.4", ... "T3"); only the low 7 bits are looked at.
std::string_view SpeedName(uint8_t speed);

// Lower-cased: a text of digits only gives its number (saturated at 255; the empty text gives 0);
// otherwise the first of "t3", "t1", "dsl", "cable", "128", "64", "56", "33", "28", "14" that it
// contains gives 10 down to 1; anything else 0.
uint8_t ParseSpeed(std::string_view text);

// ---- Comparison words of search conditions ----

enum : uint8_t { kCompareNone = 0, kCompareLeast = 1, kCompareEqual = 2, kCompareBest = 3 };

// Upper-cased: contains "BEST" -> 3, else "EQUAL" -> 2, else "LEAST" -> 1, else 0.
uint8_t ParseCompare(std::string_view text);

// kind 1: actual >= wanted; 2: actual == wanted; 3: actual <= wanted; anything else: true.
bool CompareHolds(uint8_t kind, int64_t wanted, int64_t actual);

// ---- Client kinds ----

enum : uint8_t {
  kClientNapster = 0,
  kClientAudioGnome = 1,
  kClientWinMX = 2,
  kClientGnomePlus = 3,
  kClientAmster = 4,
  kClientFileNavigator = 5,
  kClientCQEX = 6,
  kClientSunshineUN = 7,
  kClientTekNap = 8,
  kClientNap = 9,
  kClientMacNap = 10,
  kClientMP3Rage = 11,
  kClientXNap = 12,
  kClientSpotlight = 13,
  kClientNFS = 14,
  kClientDMNapster = 15,
  kClientKNapster = 16,
  kClientLopster = 17,
  kClientRapigator = 18,
  kClientSwaptor = 19,
  kClientDagsta = 20,
  kClientFloodster = 21,
  kClientDrumbeat = 22,
  kClientWinMXFake = 23,  // a WinMX client found under another name; never a result of ClientKindOf
  kClientMLDonkey = 24,
  kClientOther = 25,  // also the kind of a connection before its login
};
inline constexpr int kClientKindCount = 26;

// The kind of a client from the client text of its login: lower-cased, bytes below 32 or above
// 127 become blanks, trimmed, then the first matching rule of the client table.
uint8_t ClientKindOf(std::string_view clientText);

// The key of section [Blocked] that blocks a kind ("Napster", "WinMX", ..., "WinMXFake" for 23,
// "Other" for 25); "Other" for a value outside the table.
std::string_view ClientBlockKey(uint8_t kind);

// ---- Nicknames and client texts ----

// Length 1 to 19; not a service name ("operserv", "chanserv", "operator", "nickserv");
// without allowLevelWords also not a level word, "server", "channel", "root" or the configured
// names of levels 0 to 4 (all compared case-insensitively); every byte one of A-Z a-z 0-9 and
// $ - @ [ ] ^ _ { }.
bool IsValidNick(std::string_view nick, bool allowLevelWords, const LevelNames& names = kDefaultLevelNames);

// Trimmed length at least 3; every byte one of A-Z a-z 0-9, blank and ( ) + - . [ ] _ { };
// and not "velkor console" (case-insensitively).
bool IsValidClient(std::string_view text);

}  // namespace velkor
