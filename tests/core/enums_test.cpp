/*
 * Checks the small vocabularies that turn text into numeric codes and back: user levels, line
 * speeds, comparisons and client kinds, along with the rules for acceptable nicknames and client
 * texts. Level names can be configured, and the same set of names feeds printing, parsing and the
 * nickname rules, so a renamed level changes what each of them accepts. Parsers fall back to a
 * default code for unknown text, while the separate validity checks refuse it.
 */
#include "core/enums.h"

#include <gtest/gtest.h>

#include <string>

namespace velkor {
namespace {

TEST(Levels, NamesComeFromTheSettings) {
  EXPECT_EQ(LevelName(kLevelLeech), "Leech");
  EXPECT_EQ(LevelName(kLevelConsole), "Console");
  // A number beyond the known levels yields a word instead of reading past the names.
  EXPECT_EQ(LevelName(9), "Unknown");
  LevelNames names;
  names.names[kLevelAdmin] = "Boss";
  EXPECT_EQ(LevelName(kLevelAdmin, names), "Boss");
}

TEST(Levels, ParseLevelReadsDigitsNamesAndWords) {
  struct Case {
    const char* text;
    uint8_t expected;
  };
  // Unrecognised or empty text gives 1, the user level, not 0. A digit is taken as it stands, so
  // "7" gives 7 although no such level has a name; IsLevel is the stricter check.
  const Case cases[] = {
      {"0", 0},         {"5", 5},         {"7", 7},          {"x", 1},     {"Leech", 0},
      {"user", 1},      {"MODERATOR", 2}, {"admin", 3},      {"Administrator", 3},
      {"elite", 4},     {"Console", 5},   {"somebody", 1},   {"", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLevel(c.text), c.expected) << c.text;
}

TEST(Levels, ConfiguredNamesWinOverTheFixedWords) {
  LevelNames names;
  names.names[kLevelLeech] = "Guest";
  // Level 3 keeps its default name "Admin", so two levels now share one name and the order of
  // checking decides.
  names.names[kLevelUser] = "Admin";  // checked after level 3's configured name
  names.names[kLevelModerator] = "Mod";
  names.names[kLevelElite] = "Moderator";
  EXPECT_EQ(ParseLevel("guest", names), 0);
  // The fixed word would mean level 2, but the configured name of level 4 is tried first.
  EXPECT_EQ(ParseLevel("moderator", names), 4);
  EXPECT_EQ(ParseLevel("admin", names), 3);
  EXPECT_EQ(ParseLevel("leech", names), 0);  // the fixed words still work
  EXPECT_EQ(ParseLevel("elite", names), 4);
  EXPECT_TRUE(IsLevel("GUEST", names));
  // Without the custom names "guest" is no level, so callers must pass the same names here as to
  // ParseLevel.
  EXPECT_FALSE(IsLevel("guest"));
}

TEST(Levels, IsLevelAcceptsDigitsToFiveNamesAndWords) {
  EXPECT_TRUE(IsLevel("0"));
  EXPECT_TRUE(IsLevel("5"));
  EXPECT_FALSE(IsLevel("6"));
  EXPECT_TRUE(IsLevel("administrator"));
  EXPECT_TRUE(IsLevel("User"));
  EXPECT_FALSE(IsLevel("usr"));
  EXPECT_FALSE(IsLevel(""));
}

TEST(Speeds, NamesUseTheLowSevenBits) {
  EXPECT_EQ(SpeedName(0), "Unknown");
  EXPECT_EQ(SpeedName(6), "ISDN-128K");
  EXPECT_EQ(SpeedName(10), "T3");
  EXPECT_EQ(SpeedName(11), "Unknown");
  // 128 + 8 = 136, whose low seven bits are 8. The top bit does not affect the name, while 255
  // leaves 127, which is beyond the table.
  EXPECT_EQ(SpeedName(128 + 8), "DSL");
  EXPECT_EQ(SpeedName(255), "Unknown");
}

TEST(Speeds, ParseSpeedReadsNumbersAndNames) {
  struct Case {
    const char* text;
    uint8_t expected;
  };
  // Numbers above a byte are held at 255, as 300 shows. Otherwise a speed name may stand inside a
  // longer text, as in "my T1 line", and text without one gives 0.
  const Case cases[] = {
      {"7", 7},        {"0", 0},          {"300", 255},       {"", 0},           {"ISDN-128K", 6},
      {"ISDN-64K", 5}, {"my T1 line", 9}, {"T3", 10},         {"Cable", 7},      {"dsl", 8},
      {"56K", 4},      {"33.6", 3},       {"28.8", 2},        {"14.4", 1},       {"Unknown", 0},
      {"modem", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSpeed(c.text), c.expected) << c.text;
  // Every name reads back as its own value.
  for (uint8_t s = 0; s <= 10; ++s) EXPECT_EQ(ParseSpeed(SpeedName(s)), s) << int(s);
}

TEST(Compare, WordsAndConditions) {
  // Surrounding quotes and case are ignored, while an unknown phrase gives the kind that sets no
  // condition.
  EXPECT_EQ(ParseCompare("\"AT BEST\""), kCompareBest);
  EXPECT_EQ(ParseCompare("equal to"), kCompareEqual);
  EXPECT_EQ(ParseCompare("at least"), kCompareLeast);
  EXPECT_EQ(ParseCompare("about"), kCompareNone);
  // The limit comes before the value: "at least 128" accepts 128 and refuses 127, and "at best 5"
  // accepts 4 and refuses 6. Swapping the arguments would reverse both.
  EXPECT_TRUE(CompareHolds(kCompareLeast, 128, 128));
  EXPECT_FALSE(CompareHolds(kCompareLeast, 128, 127));
  EXPECT_TRUE(CompareHolds(kCompareEqual, 5, 5));
  EXPECT_FALSE(CompareHolds(kCompareEqual, 5, 6));
  EXPECT_TRUE(CompareHolds(kCompareBest, 5, 4));
  EXPECT_FALSE(CompareHolds(kCompareBest, 5, 6));
  EXPECT_TRUE(CompareHolds(kCompareNone, 5, -100));
}

TEST(ClientKinds, FirstMatchingRuleWins) {
  struct Case {
    const char* text;
    uint8_t expected;
  };
  // Rules differ in how much of the text they need. "Dagsta" must be the whole text, so "Dagsta 1"
  // is Other, while WinMX is recognised with a version behind it. Case does not matter for the
  // beta texts.
  const Case cases[] = {
      {"v2.0 BETA 8", kClientNapster},
      {"V2.0 beta", kClientNapster},
      {"AudioGnome", kClientAudioGnome},
      {"AudioGnome 2", kClientOther},  // "is" rule: the whole text
      {"WinMX v2.6", kClientWinMX},
      {"TrippyMX", kClientWinMX},
      {"GnomePlus+", kClientGnomePlus},
      {"TekNap 1.3", kClientTekNap},
      {"Dagsta", kClientDagsta},
      {"Dagsta 1", kClientOther},
      {"Floodster", kClientFloodster},
      {"Napster 2.0", kClientNap},
      {"nap v1.5", kClientNap},
      {"MacNap 1.0", kClientMacNap},
      {"MP3 Rage 4", kClientMP3Rage},
      {"Lopster 1.2", kClientLopster},
      {"mldonkey", kClientMLDonkey},
      {"  \tWinMX 3.31\x01 ", kClientWinMX},  // control bytes become blanks and are trimmed
      {"Something else", kClientOther},
      {"", kClientOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientKindOf(c.text), c.expected) << c.text;
}

TEST(ClientKinds, BlockKeys) {
  // The keys need not match the texts: "v2.0 BETA 8" has the kind whose key is "Napster", while a
  // client calling itself "Napster 2.0" gets a different kind.
  EXPECT_EQ(ClientBlockKey(kClientNapster), "Napster");
  EXPECT_EQ(ClientBlockKey(kClientGnomePlus), "GnomePlus+");
  EXPECT_EQ(ClientBlockKey(kClientCQEX), "CQ_EX");
  EXPECT_EQ(ClientBlockKey(kClientMP3Rage), "MP3Rage");
  EXPECT_EQ(ClientBlockKey(kClientWinMXFake), "WinMXFake");
  EXPECT_EQ(ClientBlockKey(kClientMLDonkey), "MLDonkey");
  EXPECT_EQ(ClientBlockKey(kClientOther), "Other");
  // A kind without a key of its own falls back to "Other".
  EXPECT_EQ(ClientBlockKey(200), "Other");
}

TEST(Nicknames, Rules) {
  EXPECT_TRUE(IsValidNick("a", false));
  EXPECT_TRUE(IsValidNick("Nick_[x]{y}^$-@9", false));
  // 19 characters is the longest accepted nickname; the next line shows 20 refused.
  EXPECT_TRUE(IsValidNick(std::string(19, 'n'), false));
  EXPECT_FALSE(IsValidNick(std::string(20, 'n'), false));
  EXPECT_FALSE(IsValidNick("", true));
  // The flag lifts the ban on level names, as "admin" shows, but service names such as this one
  // stay refused with it set. Case makes no difference.
  EXPECT_FALSE(IsValidNick("ChanServ", true));
  EXPECT_FALSE(IsValidNick("chanserv", false));
  EXPECT_FALSE(IsValidNick("OPERATOR", true));
  EXPECT_TRUE(IsValidNick("admin", true));
  EXPECT_FALSE(IsValidNick("admin", false));
  EXPECT_FALSE(IsValidNick("Root", false));
  EXPECT_FALSE(IsValidNick("channel", false));
  EXPECT_TRUE(IsValidNick("console", false));  // only the names of levels 0 to 4 are refused
  EXPECT_FALSE(IsValidNick("bad!nick", true));
  EXPECT_FALSE(IsValidNick("bad|nick", true));
  EXPECT_FALSE(IsValidNick("two words", true));
  // Bytes outside ASCII are refused, here the three of one UTF-8 character.
  EXPECT_FALSE(IsValidNick("\xE6\x97\xA5", true));
  LevelNames names;
  names.names[kLevelElite] = "Star";
  // Renaming a level reserves its new name. The same nickname is free with the flag set, or under
  // the default names.
  EXPECT_FALSE(IsValidNick("star", false, names));
  EXPECT_TRUE(IsValidNick("star", true, names));
  EXPECT_TRUE(IsValidNick("star", false));
}

TEST(ClientTexts, Rules) {
  EXPECT_TRUE(IsValidClient("WinMX v3.31"));
  EXPECT_TRUE(IsValidClient("nap (1.5) [x]+{y}_-"));
  EXPECT_FALSE(IsValidClient("ab"));
  // Four bytes long, but the blanks around it do not help it reach the minimum length.
  EXPECT_FALSE(IsValidClient(" ab "));
  EXPECT_FALSE(IsValidClient("bad!client"));
  // Its characters are allowed elsewhere; the text itself is reserved.
  EXPECT_FALSE(IsValidClient("Velkor Console"));
  // A tab is refused here, whereas ClientKindOf turns control bytes into blanks.
  EXPECT_FALSE(IsValidClient("tab\tclient"));
}

}  // namespace
}  // namespace velkor
