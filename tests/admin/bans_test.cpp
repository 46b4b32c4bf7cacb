/*
 * Exercises the ban list from mask parsing and notice texts up to expiry and the saved file. Masks
 * are split into a nickname part and an address part, and bans are stored in a normal form, so
 * most tests add a loosely written mask and then look for its normalized record. The present time
 * is passed into the calls instead of being read from a clock, which lets a test step over an
 * expiry by adding seconds. Tests on matching share a fixture with three permanent bans, and tests
 * on the file share one with a temporary folder, where a list is written, loaded into a second
 * list and compared.
 */
#include "admin/bans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "users/data_file.h"
#include "core/temp_dir.h"

namespace velkor {
namespace {

// Passed in as the present, so durations and expiry give the same result on every run.
constexpr uint32_t kNow = 1700000000;

// A mask without "!" goes to one part by its look: "Bob" is a nickname, "10.1.*" an address, and
// the other part becomes "*". Just the first "!" separates, so "a!b!c" gives nick "a" and ip
// "b!c". Splitting keeps the case of the nickname; normalizing lowers it. An address made of
// nothing but "*" pieces shrinks to a single "*", which lets differently written masks compare
// equal.
TEST(BanMaskTest, SplitAndNormalize) {
  struct Case {
    const char* mask;
    const char* nick;
    const char* ip;
    const char* normalized;
  } cases[] = {
      {"Bob", "Bob", "*", "bob!*"},
      {"10.1.*", "*", "10.1.*", "*!10.1.*"},
      {"bob!10.1.*", "bob", "10.1.*", "bob!10.1.*"},
      {"bob!*.*.*", "bob", "*", "bob!*"},
      {"bob!*.*", "bob", "*", "bob!*"},
      {"bob!*.*.*.*", "bob", "*", "bob!*"},
      {"!1.2.3.4", "*", "1.2.3.4", "*!1.2.3.4"},
      {"bob!", "bob", "*", "bob!*"},
      {"", "*", "*", "*!*"},
      {"a!b!c", "a", "b!c", "a!b!c"},
  };
  for (const Case& c : cases) {
    TBanMask parts = SplitMask(c.mask);
    EXPECT_EQ(parts.nick, c.nick) << c.mask;
    EXPECT_EQ(parts.ip, c.ip) << c.mask;
    EXPECT_EQ(NormalizeMask(c.mask), c.normalized) << c.mask;
  }
}

// Leading units that are zero are left out, but minutes and seconds are printed for any duration
// other than 0, which has its own word for permanent. 90061 is 86400 + 3600 + 60 + 1, one of each
// unit. Days are the largest unit, so a year stays 365 days.
TEST(BanDurationTextTest, Units) {
  struct Case {
    uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "永久"},
      {1, "0分, 1秒"},
      {59, "0分, 59秒"},
      {120, "2分, 0秒"},
      {3600, "1時間, 0分, 0秒"},
      {3661, "1時間, 1分, 1秒"},
      {86400, "1日, 0時間, 0分, 0秒"},
      {90061, "1日, 1時間, 1分, 1秒"},
      {31536000, "365日, 0時間, 0分, 0秒"},
  };
  for (const Case& c : cases) EXPECT_EQ(BanDurationText(c.seconds), c.text) << c.seconds;
}

TEST(BanNoticeTest, Texts) {
  EXPECT_EQ(OperatorBanNotice("op", "bob!*", 600, "spam"), "<op> bob!*を10分, 0秒間Banしました: spam");
  // With duration 0 the whole time phrase drops out of the notice; the word for permanent is not
  // used here.
  EXPECT_EQ(OperatorBanNotice("op", "bob!*", 0, "spam"), "<op> bob!*をBanしました: spam");
  EXPECT_EQ(ServerBanNotice("srv.example", "*!1.2.3.4", 86400, "WinMX"),
            "<Server srv.example> *!1.2.3.4を1日, 0時間, 0分, 0秒間Banしました: WinMX");
  EXPECT_EQ(ServerBanLinkData("*!1.2.3.4", "srv", 60, "two words"), "*!1.2.3.4 srv 60 \"two words\"");
  // An empty reason is still sent as a quoted empty field, so the line keeps its four fields.
  EXPECT_EQ(ServerBanLinkData("*!1.2.3.4", "srv", 60, ""), "*!1.2.3.4 srv 60 \"\"");
  TBan ban;
  ban.nick = "bob";
  ban.ip = "*";
  ban.time = kNow;
  // The elapsed time counts from the moment the ban was made: 121 seconds give 2 minutes and 1
  // second. The end time of the ban plays no part, as this record sets none.
  EXPECT_EQ(ExpiredBanNotice("srv", ban, kNow + 121), "<srv> bob!*のBanを解除しました: 2分, 1秒経過後解除しました");
}

// Add brings a raw record into the stored form: the nickname is lowered, an all-wildcard address
// becomes "*", and missing parts, admin and reason get their placeholders. Later lookups and saves
// rely on that form.
TEST(BanListTest, AddNormalizesTheRecord) {
  TBanList list;
  TBan b;
  b.nick = "BoB";
  b.ip = "*.*.*";
  list.Add(b);
  b = TBan{};
  b.ip = "10.1.*";
  b.admin = "Op";
  b.reason = "Why";
  list.Add(b);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Items(0).nick, "bob");
  EXPECT_EQ(list.Items(0).ip, "*");
  EXPECT_EQ(list.Items(0).reason, "n/a");
  EXPECT_EQ(list.Items(0).admin, "?");
  EXPECT_EQ(list.Items(1).nick, "*");
  EXPECT_EQ(list.Items(1).admin, "Op");
  EXPECT_EQ(list.Items(1).reason, "Why");
  // IndexOf normalizes the mask it is given, so case and spare wildcards do not matter.
  EXPECT_EQ(list.IndexOf("BOB!*.*.*.*"), 0);
  EXPECT_EQ(list.IndexOf("bob"), 0);
  EXPECT_EQ(list.IndexOf("10.1.*"), 1);
  EXPECT_EQ(list.IndexOf("*", "10.1.*"), 1);
  // The lookup wants one record with both parts. "bob" and "10.1.*" are both in the list, but in
  // two different bans.
  EXPECT_EQ(list.IndexOf("bob!10.1.*"), -1);
  list.Delete(0);
  list.Delete(7);  // out of range: nothing
  EXPECT_EQ(list.Count(), 1u);
  // Deleting the first ban moved this one from index 1 to 0, so an index must not be kept across a
  // Delete.
  EXPECT_EQ(list.IndexOf("10.1.*"), 0);
}

// The third argument is a duration, and the end time is worked out from it: kNow + 120. A duration
// of 0 is stored as 0, meaning permanent, and not as kNow + 0, which would end the ban at once.
TEST(BanListTest, AddBanSetsTimes) {
  TBanList list;
  list.AddBan("op", "bob!*.*.*", 120, "flood", kNow);
  list.AddBan("op", "eve", 0, "", kNow);
  EXPECT_EQ(list.Items(0).nick, "bob");
  EXPECT_EQ(list.Items(0).ip, "*");
  EXPECT_EQ(list.Items(0).time, kNow);
  EXPECT_EQ(list.Items(0).expires, kNow + 120);
  EXPECT_EQ(list.Items(1).expires, 0u);
  EXPECT_EQ(list.Items(1).reason, "n/a");
}

// Both ways of adding report what happened. A mask that would cover everybody is ignored, and a
// mask whose normal form is already listed is a duplicate that leaves the first record as it was.
TEST(BanListTest, OperatorAndServerBans) {
  TBanList list;
  for (const char* m : {"", "*", "*!*"})
    EXPECT_EQ(list.AddOperatorBan("op", m, "r", 0, kNow), TBanList::AddResult::kIgnored) << m;
  EXPECT_EQ(list.AddOperatorBan("Op", "BOB!*", "r", 60, kNow), TBanList::AddResult::kAdded);
  // "bob" and "BOB!*" share the normal form "bob!*". The second request asked for a permanent ban
  // by op2, yet the record keeps admin "Op" and its end after 60 seconds.
  EXPECT_EQ(list.AddOperatorBan("op2", "bob", "again", 0, kNow), TBanList::AddResult::kDuplicate);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Items(0).admin, "Op");
  EXPECT_EQ(list.Items(0).expires, kNow + 60);

  // Refused for its duration of 0: the same mask is accepted on the next line with a day's length.
  EXPECT_EQ(list.AddServerBan("*!1.2.3.4", "srv", 0, "r", kNow), TBanList::AddResult::kIgnored);
  EXPECT_EQ(list.AddServerBan("*!1.2.3.4", "srv", 86400, "WinMX", kNow), TBanList::AddResult::kAdded);
  EXPECT_EQ(list.AddServerBan("1.2.3.4", "other", 60, "r", kNow), TBanList::AddResult::kDuplicate);
  ASSERT_EQ(list.Count(), 2u);
  // A server's ban carries its origin in the admin field, behind the prefix "server: ".
  EXPECT_EQ(list.Items(1).admin, "server: srv");
  EXPECT_EQ(list.Items(1).expires, kNow + 86400);
}

// Three permanent bans: by nickname, by address and by both. Each reason names its kind, so the
// reason that comes back tells which ban matched. Their order matters to the test of the first
// match.
class BannedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.AddBan("op", "bob!*", 0, "nick only", kNow);
    list.AddBan("op", "*!10.1.*", 0, "address only", kNow);
    list.AddBan("op", "eve!192.168.*", 0, "both", kNow);
  }
  // An empty result stands for no match; it cannot be mixed up with a ban, because an empty reason
  // is stored as "n/a".
  std::string ReasonFor(std::string_view nick, std::string_view ip) {
    const TBan* b = list.Banned(nick, ip, kNow);
    return b ? b->reason : "";
  }
  TBanList list;
};

TEST_F(BannedTest, MatchesNickOrAddress) {
  EXPECT_EQ(ReasonFor("bob", "1.2.3.4"), "nick only");
  EXPECT_EQ(ReasonFor("BOB", "1.2.3.4"), "nick only");
  EXPECT_EQ(ReasonFor("alice", "10.1.2.3"), "address only");
  EXPECT_EQ(ReasonFor("alice", "10.2.2.3"), "");
  EXPECT_EQ(ReasonFor("eve", "1.2.3.4"), "both");
  EXPECT_EQ(ReasonFor("alice", "192.168.0.1"), "both");
  EXPECT_EQ(ReasonFor("bobby", "1.2.3.4"), "");
  // A missing part never matches a ban's part.
  EXPECT_EQ(ReasonFor("", "1.2.3.4"), "");
  EXPECT_EQ(ReasonFor("alice", ""), "");
  EXPECT_EQ(ReasonFor("alice", "*.*.*.*"), "");
  EXPECT_EQ(ReasonFor("", "10.1.0.1"), "address only");
}

// By address eve fits the second ban, by nickname the third; the earlier one is returned.
TEST_F(BannedTest, FirstMatchInListOrderWins) {
  EXPECT_EQ(ReasonFor("eve", "10.1.0.1"), "address only");
}

TEST_F(BannedTest, InvalidMaskIsLoggedAndSkipped) {
  std::string bad;
  // Builds "*x" repeated 31 times, which the matcher rejects as a mask.
  for (int i = 0; i < 31; ++i) bad += "*x";
  TBan b;
  b.nick = bad;
  list = TBanList{};
  list.Add(b);
  list.AddBan("op", "mallory", 0, "later", kNow);
  std::vector<std::string> log;
  list.SetErrorLog([&](const std::string& line) { log.push_back(line); });
  // The bad ban stands first in the list, so reaching "later" shows that the search went on past
  // it.
  EXPECT_EQ(ReasonFor("mallory", "1.2.3.4"), "later");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Exception in TBanList::Banned : ", 0), 0u);
  EXPECT_NE(log[0].find("は正しくないマスク文字です"), std::string::npos);
}

TEST(BanExpiryTest, TimedBanEndsAfterItsTime) {
  TBanList list;
  list.AddBan("op", "bob", 120, "r", kNow);
  std::vector<std::string> notices;
  list.SetExpiredHandler([&](const TBan& b, uint32_t now) { notices.push_back(ExpiredBanNotice("srv", b, now)); });
  // The ban runs up to and including its end second, kNow + 120.
  EXPECT_NE(list.Banned("bob", "1.2.3.4", kNow + 120), nullptr);  // ends at, not before, its time
  EXPECT_TRUE(notices.empty());
  // Banned itself clears out what has ended: this one call returns null, empties the list and
  // calls the handler once.
  EXPECT_EQ(list.Banned("bob", "1.2.3.4", kNow + 121), nullptr);
  EXPECT_EQ(list.Count(), 0u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "<srv> bob!*のBanを解除しました: 2分, 1秒経過後解除しました");
}

// At kNow + 500 the bans of 10 and 20 seconds are over, the one of 1000 is not, and "b" has no
// end. Working from the end returns "c" before "a", and the remaining bans keep their order.
TEST(BanExpiryTest, RemovesFromTheEndAndKeepsPermanentOnes) {
  TBanList list;
  list.AddBan("op", "a", 10, "r", kNow);
  list.AddBan("op", "b", 0, "r", kNow);
  list.AddBan("op", "c", 20, "r", kNow);
  list.AddBan("op", "d", 1000, "r", kNow);
  EXPECT_TRUE(list.ExpireBans(kNow).empty());
  std::vector<TBan> gone = list.ExpireBans(kNow + 500);
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[0].nick, "c");
  EXPECT_EQ(gone[1].nick, "a");
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Items(0).nick, "b");
  EXPECT_EQ(list.Items(1).nick, "d");
}

class BanFileTest : public ::testing::Test {
 protected:
  test_util::TempDir dir;
  // Must stay below dir: members are initialized in the order they are declared, and this one
  // calls dir.
  std::string path = dir.File("bans");
};

TEST_F(BanFileTest, RoundTripKeepsEveryBan) {
  TBanList list;
  list.AddBan("Op", "bob!*", 0, "spam", kNow);
  list.AddBan("server: srv.example", "*!10.1.*", 3600, "WinMX client", kNow - 5);
  list.AddBan("op", "eve!192.168.*", 60, "n/a", kNow);
  ASSERT_TRUE(list.SaveToFile(path));
  TBanList back;
  ASSERT_TRUE(back.LoadFromFile(path));
  ASSERT_EQ(back.Count(), list.Count());
  for (size_t i = 0; i < list.Count(); ++i) {
    const TBan& a = list.Items(i);
    // Looked up by mask and not by position, because the file is written sorted and the loaded
    // order differs from the order of adding.
    int j = back.IndexOf(a.nick, a.ip);
    ASSERT_GE(j, 0) << a.nick << "!" << a.ip;
    const TBan& b = back.Items(static_cast<size_t>(j));
    EXPECT_EQ(b.admin, a.admin);
    EXPECT_EQ(b.reason, a.reason);
    EXPECT_EQ(b.time, a.time);
    EXPECT_EQ(b.expires, a.expires);
  }
  EXPECT_EQ(dir.EntryCount(), 1);  // no temporary file left behind
}

// Reasons and admin names may hold quotes, line breaks, tabs or nothing at all. None of these may
// shift a field or start a line of its own: written raw, the text with "injected" would read back
// as another ban.
TEST_F(BanFileTest, OutsideTextsReadBackAsWritten) {
  const std::string reasons[] = {
      "\"starts with a quote", "has a \" quote", "line\r\nbreak\ninjected 0 0 x", "", "  with  blanks  ",
      "\"", "tab\there", "末尾の\"引用符\"",
  };
  TBanList list;
  int n = 0;
  for (const std::string& r : reasons) list.AddBan("op \"x\"\n", "nick" + std::to_string(n++), 600, r, kNow);
  ASSERT_TRUE(list.SaveToFile(path));
  TBanList back;
  ASSERT_TRUE(back.LoadFromFile(path));
  ASSERT_EQ(back.Count(), list.Count());
  for (size_t i = 0; i < list.Count(); ++i) {
    const TBan& a = list.Items(i);
    int j = back.IndexOf(a.nick, a.ip);
    ASSERT_GE(j, 0);
    const TBan& b = back.Items(static_cast<size_t>(j));
    // Cleaning may change the text, so the loaded reason is compared with the cleaned original, or
    // with "n/a" if nothing is left.
    std::string want = CleanFieldText(a.reason);
    EXPECT_EQ(b.reason, want.empty() ? "n/a" : want) << "reason [" << a.reason << "]";
    EXPECT_EQ(b.admin, CleanFieldText(a.admin));
    EXPECT_EQ(b.expires, kNow + 600) << "a timed ban must stay timed: [" << a.reason << "]";
    EXPECT_EQ(b.time, kNow);
  }
  // One line per ban after the six header lines.
  std::string text = dir.Read("bans");
  // Eight reasons make 14 line ends; one more would mean that a line break got through.
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 6 + list.Count());
}

// Found by fuzzing: a field of control bytes was kept as read, then written as an empty
// field that reads back as something else (an admin of "\x0f" became "" and then "?").
TEST_F(BanFileTest, FieldsReadAsTheSavedFileWillGiveThem) {
  TBanList list;
  // The first admin consists of control bytes alone and must load as "?", exactly as it would
  // after a save. The control byte after "badnick" is dropped too.
  list.LoadFromText("badnick\x01 * \"\x0f\x02\" 100 0 \"\x03\"\n\"spam\x7f\" 1.2.3.* op 100 0 flood\n");
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Items(static_cast<size_t>(list.IndexOf("badnick", "*"))).admin, "?");
  TBanList back;
  back.LoadFromText(list.FileText());
  ASSERT_EQ(back.Count(), list.Count());
  // Writing, reading and writing again must give the same text, so repeated restarts do not alter
  // the file.
  EXPECT_EQ(back.FileText(), list.FileText());
  for (size_t i = 0; i < list.Count(); ++i) {
    const TBan& a = list.Items(i);
    const int j = back.IndexOf(a.nick, a.ip);
    ASSERT_GE(j, 0) << a.nick << "!" << a.ip;
    EXPECT_EQ(back.Items(static_cast<size_t>(j)).admin, a.admin);
    EXPECT_EQ(back.Items(static_cast<size_t>(j)).reason, a.reason);
  }
}

// Lines are sorted by nickname, not by order of adding. The fifth field is the end time and not
// the duration: 100 + 50 gives 150, and 0 marks a permanent ban. A reason is quoted when it holds
// a blank.
TEST_F(BanFileTest, WrittenFormHasHeaderAndSortedLines) {
  TBanList list;
  list.AddBan("op", "zed", 0, "two words", 100);
  list.AddBan("op", "Adam!1.2.3.4", 50, "x", 100);
  list.AddBan("op", "mike", 0, "", 100);
  EXPECT_EQ(list.FileText(),
            "# version 3\n"
            "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。\n"
            "# 編集中にサーバーが稼動していないことを確認してください。\n"
            "#\n"
            "# 形式: ユーザー名 IPアドレス BanしたAdmin Banした時刻 期限 理由\n"
            "#\n"
            "adam 1.2.3.4 op 100 150 x\n"
            "mike * op 100 0 n/a\n"
            "zed * op 100 0 \"two words\"\n");
}

// With five fields the last one is the reason and there is no end time, so the ban is permanent;
// with six, the fifth field is the end time.
TEST_F(BanFileTest, FiveFieldLineIsPermanentAndRewrittenWithSixFields) {
  dir.Write("bans", "bob * op 1000 \"old reason\"\n");
  TBanList list;
  ASSERT_TRUE(list.LoadFromFile(path));
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Items(0).reason, "old reason");
  EXPECT_EQ(list.Items(0).expires, 0u);
  // The line break at the start of the pattern ties the match to the beginning of a line.
  EXPECT_NE(list.FileText().find("\nbob * op 1000 0 \"old reason\"\n"), std::string::npos);
}

// Of the ten lines after the comment and the blank one, those with too few fields, an open quote,
// garbage or a repeated mask are dropped without stopping the load. CR LF endings and extra blanks
// are accepted.
TEST_F(BanFileTest, DamagedLinesAreSkippedGoodOnesLoaded) {
  dir.Write("bans",
            "# version 3\r\n"
            "\r\n"
            "good1 * op 10 0 fine\r\n"
            "short * op 10\r\n"
            "\"unterminated * op 10 0 x\r\n"
            "good2 10.0.* op notanumber alsonot \"a reason\"\r\n"
            "GOOD1 * other 99 0 duplicate\r\n"
            "\x01\x02\xff\xfe garbage\r\n"
            "   good3   *   op   20   30   spaced   \r\n"
            "\"\" 1.2.3.4 \"\" 5 6 \"\"\r\n");
  TBanList list;
  ASSERT_TRUE(list.LoadFromFile(path));
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.Items(0).nick, "good1");
  // "GOOD1" has the same normal form as "good1", and the first line wins.
  EXPECT_EQ(list.Items(0).admin, "op");
  EXPECT_EQ(list.Items(1).nick, "good2");
  EXPECT_EQ(list.Items(1).ip, "10.0.*");
  EXPECT_EQ(list.Items(1).time, 0u);
  // Text that is not a number reads as 0, so this ban loads as permanent.
  EXPECT_EQ(list.Items(1).expires, 0u);
  EXPECT_EQ(list.Items(1).reason, "a reason");
  EXPECT_EQ(list.Items(2).nick, "good3");
  EXPECT_EQ(list.Items(2).expires, 30u);
  EXPECT_EQ(list.Items(2).reason, "spaced");
  // Quoted empty fields still count as fields and get the same placeholders as in Add.
  EXPECT_EQ(list.Items(3).nick, "*");
  EXPECT_EQ(list.Items(3).ip, "1.2.3.4");
  EXPECT_EQ(list.Items(3).admin, "?");
  EXPECT_EQ(list.Items(3).reason, "n/a");
  // Everything loaded survives a save and a load.
  ASSERT_TRUE(list.SaveToFile(path));
  TBanList back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.Count(), list.Count());
}

// Header lines start with "#" as well, so a nickname with that first character must be written in
// a way that the loader does not skip.
TEST_F(BanFileTest, MaskThatLooksLikeACommentSurvives) {
  TBanList list;
  list.AddBan("op", "#chan!*", 0, "r", kNow);
  ASSERT_TRUE(list.SaveToFile(path));
  TBanList back;
  ASSERT_TRUE(back.LoadFromFile(path));
  ASSERT_EQ(back.Count(), 1u);
  EXPECT_EQ(back.Items(0).nick, "#chan");
}

// A failed load still clears the list: the ban added before it is gone.
TEST_F(BanFileTest, MissingFileGivesEmptyList) {
  TBanList list;
  list.AddBan("op", "bob", 0, "r", kNow);
  EXPECT_FALSE(list.LoadFromFile(dir.File("nothing")));
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(BanFileTest, UnreadableFileIsKeptAside) {
  // A folder in place of the file makes the read fail although the path exists.
  std::filesystem::create_directory(path);
  TBanList list;
  EXPECT_FALSE(list.LoadFromFile(path));
  // What could not be read is renamed, not deleted, which also frees the path for the save below.
  EXPECT_TRUE(std::filesystem::is_directory(path + ".unreadable"));
  list.AddBan("op", "bob", 0, "r", kNow);
  EXPECT_TRUE(list.SaveToFile(path));
}

TEST_F(BanFileTest, FailedSaveLeavesOldFile) {
  dir.Write("bans", "keep * op 1 0 r\n");
  TBanList list;
  // The parent folders do not exist, so the file cannot be created and the save has to report it.
  EXPECT_FALSE(list.SaveToFile(dir.File("no/such/dir/bans")));
  EXPECT_EQ(dir.Read("bans"), "keep * op 1 0 r\n");
}

}  // namespace
}  // namespace velkor
