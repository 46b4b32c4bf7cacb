/*
 * Checks how registered accounts are hashed, held in memory, updated from an online user and
 * carried through the users file. An account enters the database through Add, through
 * SaveRegisteredFromOnline or by loading text, and the same limits on nickname and level show up
 * in the direct and the file cases. Saving packs the flags and cleans the texts, and loading
 * reverses the packing, so the round-trip cases compare a second database with the first. Loading
 * also reports skipped lines and moves a file it cannot use out of the way, so that a later save
 * does not overwrite it.
 */
#include "users/registered.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/address.h"
#include "users/data_file.h"
#include "users/online_users.h"
#include "core/temp_dir.h"

namespace velkor {
namespace {

// The password hash worked out step by step from its description, to check the library's
// version against.
std::string Md5(const std::string& text) {
  // The buffer fits the largest digest the library makes; n comes back as 16 for MD5, which gives
  // 32 hex characters.
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned int i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02x", d[i]);
    hex += buf;
  }
  return hex;
}

std::string ReferenceHash(const std::string& password) {
  std::string h = Md5(password);
  // The length depends on the first hex character and lies between 15 and 24. The MD5 of an empty
  // password starts with 'd', code 100: 100 ^ 10 = 110, 110 % 10 = 0, so its hash has 15
  // characters.
  int n = ((h[0] ^ 10) % 10) + 15;
  std::string upper = Md5("vizo-" + h);
  // The case matters because these characters are themselves hashed in the next step, and MD5 of
  // "A" is not MD5 of "a".
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string t = upper.substr(0, static_cast<size_t>(n));
  std::string u = Md5("vizo-" + t).substr(0, static_cast<size_t>(n));
  // Digits 0 to 9 become g to p, which together with the hex letters a to f leaves only letters
  // from a to p in the result.
  for (char& c : u)
    if (isdigit(static_cast<unsigned char>(c))) c = static_cast<char>('g' + (c - '0'));
  return u;
}

TEST(HashPasswordTest, KnownValues) {
  // Worked out with md5sum from the shell.
  EXPECT_EQ(HashPassword(""), "fdjfehojmoaahoi");
  EXPECT_EQ(HashPassword("secret"), "jeiflmddgcgneklkjc");
  EXPECT_EQ(HashPassword("パスワード"), "ehgejjijdkhakbjlo");
  EXPECT_EQ(BlankHash(), HashPassword(""));
}

TEST(HashPasswordTest, MatchesTheStepsAndStaysInRange) {
  std::vector<std::string> inputs = {"a", "A", "password", "P@ss w0rd", std::string(1000, 'x'), "\xff\x00\x01"};
  for (int i = 0; i < 200; ++i) inputs.push_back("pw" + std::to_string(i));
  for (const std::string& pw : inputs) {
    const std::string h = HashPassword(pw);
    EXPECT_EQ(h, ReferenceHash(pw)) << pw;
    EXPECT_GE(h.size(), 15u);
    EXPECT_LE(h.size(), 24u);
    for (char c : h) EXPECT_TRUE(c >= 'a' && c <= 'p') << pw << " -> " << h;
  }
}

// Bit 1 is dropped and the bits above it close the gap: 2 becomes 1, 4 becomes 3 and 21 becomes
// 20. Bits 22 and 23 break the pattern, 22 staying in place and 23 moving to 21. The 23 stored
// flags thus fill bits 0 to 22 exactly.
TEST(PackedFlagsTest, BitLayout) {
  struct Case {
    uint32_t flags;
    uint32_t packed;
  } cases[] = {
      {0, 0},
      {1u << 0, 1u << 0},
      {1u << 1, 0},  // chatting is not stored
      {1u << 2, 1u << 1},
      {1u << 4, 1u << 3},
      {1u << 21, 1u << 20},
      {1u << 22, 1u << 22},
      {1u << 23, 1u << 21},
      {1u << 24, 0},
      {0xFFFFFFFFu, 0x7FFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackUserFlags(c.flags), c.packed) << std::hex << c.flags;
    // The mask is bits 0 to 23 without bit 1, so unpacking gives back the original flags less
    // those that are not stored.
    EXPECT_EQ(UnpackUserFlags(c.packed), c.flags & 0xFFFFFDu) << std::hex << c.packed;
  }
}

TEST(RegUserDataBaseTest, FindAddDelete) {
  TRegUserDataBase db;
  TRegisteredUser u;
  u.nick = "Alice";
  u.level = 2;
  EXPECT_TRUE(db.Add(u));
  EXPECT_EQ(db.Count(), 1u);
  ASSERT_NE(db.Find("alice"), nullptr);
  EXPECT_EQ(db.Find("ALICE")->level, 2);
  EXPECT_EQ(db.Find("alic"), nullptr);
  EXPECT_EQ(db.Find("a"), nullptr);
  // Stored levels run from 0 to 4; 5 and above and negative values are refused before anything is
  // added.
  for (int level : {5, 6, 7, -1}) {
    TRegisteredUser x;
    x.nick = "bob";
    x.level = level;
    EXPECT_FALSE(db.Add(x)) << level;
  }
  TRegisteredUser one;
  one.nick = "x";
  // A nickname of one character has no name bucket, so there is nowhere to keep it.
  EXPECT_FALSE(db.Add(one));
  EXPECT_EQ(db.Count(), 1u);
  EXPECT_FALSE(db.Delete("bob"));
  EXPECT_TRUE(db.Delete("ALICE"));
  EXPECT_EQ(db.Count(), 0u);
  EXPECT_EQ(db.Find("alice"), nullptr);
}

// A stored hash must match unless it is the blank one, which accepts another password's hash too.
// A nickname that could be registered but is not also passes, while one without a bucket fails.
TEST(RegUserDataBaseTest, CheckPassword) {
  TRegUserDataBase db;
  TRegisteredUser with;
  with.nick = "alice";
  with.password = HashPassword("right");
  db.Add(with);
  TRegisteredUser blank;
  blank.nick = "bob";  // default password: the blank hash
  db.Add(blank);
  EXPECT_TRUE(db.CheckPassword("ALICE", HashPassword("right")));
  EXPECT_FALSE(db.CheckPassword("alice", HashPassword("wrong")));
  EXPECT_TRUE(db.CheckPassword("bob", HashPassword("anything")));
  EXPECT_TRUE(db.CheckPassword("nobody", HashPassword("anything")));
  EXPECT_FALSE(db.CheckPassword("x", HashPassword("anything")));  // no bucket
}

TEST(RegUserDataBaseTest, SaveFromOnlineReplacesAndDropsChatting) {
  TRegUserDataBase db;
  TRegisteredUser old;
  // The old account differs from the online user in case and level, so a count of one and the new
  // values show that the whole entry was replaced, including the spelling of the nickname.
  old.nick = "alice";
  old.level = 4;
  db.Add(old);
  TOnlineUser u;
  u.Nick = "Alice";
  u.Password = HashPassword("pw");
  u.Level = 2;
  u.TotalDownloads = 5;
  u.TotalUploads = 7;
  u.IP = ParseAddress("1.2.3.4");
  u.UserFlags = kUserMuzzled | kUserChatting | kUserCloaked;
  SaveRegisteredFromOnline(db, u, 12345);
  ASSERT_EQ(db.Count(), 1u);
  const TRegisteredUser* r = db.Find("alice");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nick, "Alice");
  EXPECT_EQ(r->password, HashPassword("pw"));
  EXPECT_EQ(r->level, 2);
  EXPECT_EQ(r->downloads, 5);
  EXPECT_EQ(r->uploads, 7);
  EXPECT_EQ(r->address, ParseAddress("1.2.3.4"));
  EXPECT_EQ(r->last_seen, 12345u);
  EXPECT_EQ(r->flags, kUserMuzzled | kUserCloaked);
  // A Console-level user leaves no account.
  u.Level = 5;
  // The account saved a moment ago is deleted as well, not just left as it was.
  SaveRegisteredFromOnline(db, u, 12346);
  EXPECT_EQ(db.Count(), 0u);
}

// The online counters are 16-bit: an account's larger counts survive a login and logoff.
TEST(RegUserDataBaseTest, SaveFromOnlineKeepsCountsAboveTheOnlineRange) {
  struct Case {
    int32_t stored;
    uint16_t online;
    int32_t want;
  };
  // Below 65535 the online count is taken as it is, even if it is lower. At 65535 the true count
  // may be higher, so a larger stored value wins: 100000 stays, but 70 becomes 65535.
  for (const Case& k : std::vector<Case>{{100000, 65535, 100000},  // saturated online: keep
                                         {100000, 12, 12},         // set lower on purpose
                                         {70, 65535, 65535},
                                         {0, 65535, 65535}}) {
    TRegUserDataBase db;
    TRegisteredUser old;
    old.nick = "counter";
    old.downloads = k.stored;
    old.uploads = k.stored;
    db.Add(old);
    TOnlineUser u;
    u.Nick = "counter";
    u.TotalDownloads = k.online;
    u.TotalUploads = k.online;
    SaveRegisteredFromOnline(db, u, 1);
    ASSERT_NE(db.Find("counter"), nullptr);
    EXPECT_EQ(db.Find("counter")->downloads, k.want) << k.stored << " " << k.online;
    EXPECT_EQ(db.Find("counter")->uploads, k.want) << k.stored << " " << k.online;
  }
}

class UsersFileTest : public ::testing::Test {
 protected:
  // Must stay declared before path, whose initializer calls it.
  test_util::TempDir dir;
  std::string path = dir.File("users");
};

// The fields are nickname, password hash, level, downloads, uploads, address, last visit and
// flags. Extra blanks between fields and a CR at the end of a line do no harm.
TEST_F(UsersFileTest, VersionThreeLines) {
  dir.Write("users",
            "# VERSION 3\n"
            "alice                 fdjfehojmoaahoi 2 10 20 1.2.3.4 1000 9\r\n"
            "bob abc 0 1 2 5.6.7.8 2000\n"
            "carol x admin 0 0 0.0.0.0 0 0\n");
  TRegUserDataBase db;
  ASSERT_TRUE(db.LoadFromFile(path));
  ASSERT_EQ(db.Count(), 3u);
  const TRegisteredUser* a = db.Find("alice");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->password, "fdjfehojmoaahoi");
  EXPECT_EQ(a->level, 2);
  EXPECT_EQ(a->downloads, 10);
  EXPECT_EQ(a->uploads, 20);
  EXPECT_EQ(a->address, ParseAddress("1.2.3.4"));
  EXPECT_EQ(a->last_seen, 1000u);
  // The file holds packed flags: 9 is bits 0 and 3, which unpack to bits 0 and 4, or 17.
  EXPECT_EQ(a->flags, UnpackUserFlags(9));
  EXPECT_EQ(db.Find("bob")->flags, 0u);  // optional flags missing
  EXPECT_EQ(db.Find("bob")->last_seen, 2000u);
  EXPECT_EQ(db.Find("carol")->level, 3);  // a level word
}

// This older form has one more field after the password and another before the address, and both
// are passed over. A line that ends before the address still loads, with the address left at 0.
TEST_F(UsersFileTest, VersionTwoLine) {
  dir.Write("users",
            "# version 2\n"
            "alice hash mail@example.com 2 5 7 ignored 1.2.3.4 1000 0\n"
            "bob hash mail 1 0 0 ignored\n");
  TRegUserDataBase db;
  ASSERT_TRUE(db.LoadFromFile(path));
  const TRegisteredUser* a = db.Find("alice");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->level, 2);
  EXPECT_EQ(a->downloads, 5);
  EXPECT_EQ(a->uploads, 7);
  EXPECT_EQ(a->address, ParseAddress("1.2.3.4"));
  EXPECT_EQ(a->last_seen, 1000u);
  ASSERT_NE(db.Find("bob"), nullptr);
  EXPECT_EQ(db.Find("bob")->address, 0u);
}

TEST_F(UsersFileTest, NoVersionLineLoadsNothingAndSetsTheFileAside) {
  const std::string text = "# users\nalice hash 2 5 7 1.2.3.4 1000 0\n";
  dir.Write("users", text);
  TRegUserDataBase db;
  DataFileLoad load;
  // The last argument receives the outcome, which tells a file that was set aside from one that
  // loaded with no accounts; the count is 0 for both.
  EXPECT_FALSE(db.LoadFromFile(path, {}, kDefaultLevelNames, {}, &load));
  EXPECT_EQ(db.Count(), 0u);
  EXPECT_EQ(load.status, DataFileLoad::Status::kSetAside);
  EXPECT_EQ(load.problem, "1 data line but no header line this version knows");
  // The accounts are still there for the operator; the next save cannot replace them.
  EXPECT_EQ(dir.Read("users.unreadable"), text);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The header alone is an empty database, not damage.
  dir.Write("users", "# VERSION 3\n");
  EXPECT_TRUE(db.LoadFromFile(path, {}, kDefaultLevelNames, {}, &load));
  EXPECT_EQ(load.status, DataFileLoad::Status::kLoaded);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(UsersFileTest, DamagedAndRefusedLinesAreSkipped) {
  dir.Write("users",
            "before hash 2 5 7 1.2.3.4 1000 0\n"  // before the version line
            "# VERSION 3\n"
            "good1 hash 2 5 7 1.2.3.4 1000 0\n"
            "short hash 2 5 7 1.2.3.4\n"
            "console hash 5 0 0 1.2.3.4 0 0\n"
            "seven hash 7 0 0 1.2.3.4 0 0\n"
            "nine hash 9 0 0 1.2.3.4 0 0\n"
            "x hash 2 0 0 1.2.3.4 0 0\n"
            "GOOD1 other 4 0 0 1.2.3.4 0 0\n"
            "\"broken hash 2 5 7 1.2.3.4 1000 0\n"
            "\x01\xff\xfe\n"
            "q\n"
            "good2 hash 1 lots none 1.2.3 when flags\n");
  TRegUserDataBase db;
  std::vector<SkippedUserLine> skipped;
  // The load still succeeds with nine lines refused; only the loss of the header or of the whole
  // file makes it fail.
  ASSERT_TRUE(db.LoadFromFile(path, {}, kDefaultLevelNames, [&](const SkippedUserLine& l) { skipped.push_back(l); }));
  EXPECT_EQ(db.Count(), 2u);
  // Every data line that is not loaded is told, by number; a line of one byte is no data.
  std::vector<size_t> numbers;
  for (const SkippedUserLine& l : skipped) numbers.push_back(l.line);
  EXPECT_EQ(numbers, (std::vector<size_t>{1, 4, 5, 6, 7, 8, 9, 10, 11}));
  // The size check above does not stop the test on failure, so this guard keeps the indexing below
  // within the list.
  if (skipped.size() == 9) {
    EXPECT_EQ(skipped[0].Text(), "users line 1 (\"before\"): skipped: no \"# VERSION 3\" line before it");
    EXPECT_EQ(skipped[1].Text(), "users line 4 (\"short\"): skipped: 6 fields, 7 are needed");
    EXPECT_EQ(skipped[2].reason, "level Console is never stored");
    EXPECT_EQ(skipped[3].reason, "level 7 is not a level 0..4");
    EXPECT_EQ(skipped[5].reason, "not a nickname that can be stored");
    EXPECT_EQ(skipped[6].Text(), "users line 9 (\"GOOD1\"): skipped: the nickname is registered on an earlier line");
    // The second field is the password hash, and a report must not repeat it, as its text may end
    // up where the users file itself would not.
    for (const SkippedUserLine& l : skipped) EXPECT_EQ(l.Text().find("hash"), std::string::npos) << l.Text();
  }
  ASSERT_NE(db.Find("good1"), nullptr);
  EXPECT_EQ(db.Find("good1")->password, "hash");
  EXPECT_EQ(db.Find("good1")->level, 2);
  // Fields that are not numbers, and an address with only three parts, become 0 instead of costing
  // the user the account.
  const TRegisteredUser* g2 = db.Find("good2");
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(g2->downloads, 0);
  EXPECT_EQ(g2->uploads, 0);
  EXPECT_EQ(g2->address, 0u);
  EXPECT_EQ(g2->last_seen, 0u);
  EXPECT_EQ(g2->flags, 0u);
  for (const char* n : {"before", "short", "console", "seven", "nine", "x"}) EXPECT_EQ(db.Find(n), nullptr) << n;
}

TEST_F(UsersFileTest, RoundTripKeepsEveryField) {
  TRegUserDataBase db;
  const uint32_t all_stored = 0xFFFFFDu;  // every flag bit that is kept
  // The last nickname fills the 22-byte column exactly, so it reads back only if a separator is
  // written besides the padding. Its flag and that of the row before are the two bits with places
  // of their own in the packed layout.
  struct Row {
    const char* nick;
    int level;
    uint32_t flags;
  } rows[] = {{"alice", 0, 0}, {"Bob", 4, all_stored}, {"carol", 2, kUserMuzzled | kUserCloaked},
              {"a_very_long_nickname_of_30_ch", 3, 1u << 23},  // longer than the 22-byte column
              {"exactly_twenty_two_ch_", 1, 1u << 22}};
  // Gives each row its own counts, address and time, so values swapped between accounts or fields
  // would show.
  int k = 0;
  for (const Row& r : rows) {
    TRegisteredUser u;
    u.nick = r.nick;
    u.password = HashPassword(r.nick);
    u.level = r.level;
    u.downloads = 100 + k;
    u.uploads = 200 + k;
    u.address = ParseAddress("10.20.30." + std::to_string(k));
    u.last_seen = 1700000000u + static_cast<uint32_t>(k);
    // Chatting is set on every account so that the comparison below can show it was dropped.
    u.flags = r.flags | kUserChatting;
    ASSERT_TRUE(db.Add(u));
    ++k;
  }
  ASSERT_TRUE(db.SaveToFile(path));
  TRegUserDataBase back;
  ASSERT_TRUE(back.LoadFromFile(path));
  ASSERT_EQ(back.Count(), db.Count());
  // A failed ASSERT inside this callback only leaves the callback; the walk goes on with the next
  // account.
  db.ForEach([&](const TRegisteredUser& u) {
    const TRegisteredUser* b = back.Find(u.nick);
    ASSERT_NE(b, nullptr) << u.nick;
    EXPECT_EQ(b->nick, u.nick);
    EXPECT_EQ(b->password, u.password);
    EXPECT_EQ(b->level, u.level);
    EXPECT_EQ(b->downloads, u.downloads);
    EXPECT_EQ(b->uploads, u.uploads);
    EXPECT_EQ(b->address, u.address);
    EXPECT_EQ(b->last_seen, u.last_seen);
    EXPECT_EQ(b->flags, u.flags & ~kUserChatting) << u.nick;
  });
}

TEST_F(UsersFileTest, OutsideTextsReadBackAsWritten) {
  // The third password is the hard one. Written raw, it would break its line after "cr", and the
  // piece starting with "next 1 2" would line up as nickname, password and level of another
  // account. The total could then still match, so each nickname is looked up as well.
  const std::string passwords[] = {"\"starts", "has \" quote", "cr\r\nlf\nnext 1 2 3 4.4.4.4 5", "", "with  blanks ",
                                   "\""};
  TRegUserDataBase db;
  int k = 0;
  for (const std::string& pw : passwords) {
    TRegisteredUser u;
    u.nick = "user" + std::to_string(k++);
    u.password = pw;
    u.level = 2;
    u.last_seen = 77;
    db.Add(u);
  }
  ASSERT_TRUE(db.SaveToFile(path));
  TRegUserDataBase back;
  ASSERT_TRUE(back.LoadFromFile(path));
  ASSERT_EQ(back.Count(), db.Count());
  db.ForEach([&](const TRegisteredUser& u) {
    const TRegisteredUser* b = back.Find(u.nick);
    ASSERT_NE(b, nullptr);
    // A password need not come back byte for byte, only in the cleaned form that the writer puts
    // in the file.
    EXPECT_EQ(b->password, CleanFieldText(u.password)) << "[" << u.password << "]";
    EXPECT_EQ(b->level, 2);
    EXPECT_EQ(b->last_seen, 77u);
  });
}

// Found by fuzzing: two nicknames of a damaged file that differ only in control bytes were
// two accounts until saved, when the writer made them one name and the second was lost. The
// reader takes the fields as the writer writes them: one account from the start.
TEST_F(UsersFileTest, FieldsReadAsTheSavedFileWillGiveThem) {
  TRegUserDataBase db;
  db.LoadFromText(std::string("# version 3\n"
                              "\"two words\" pw1 2 0 0 0.0.0.0 0 0\n"
                              "\"two words\x08\" pw2 3 0 0 0.0.0.0 0 0\n"
                              "carol pw\x01x 1 0 0 0.0.0.0 0 0\n"));
  // The control byte is cleaned away on reading, so the second nickname equals the first and is
  // refused as a duplicate; the earlier line with pw1 wins.
  ASSERT_EQ(db.Count(), 2u);
  EXPECT_EQ(db.Find("two words")->password, "pw1");
  EXPECT_EQ(db.Find("carol")->password, "pw x");
  TRegUserDataBase back;
  back.LoadFromText(db.FileText());
  EXPECT_EQ(back.Count(), db.Count());
  // Writing, reading and writing again must give the same text, so repeated restarts do not change
  // the accounts.
  EXPECT_EQ(back.FileText(), db.FileText());
}

TEST_F(UsersFileTest, WrittenFormHeaderColumnsAndSorting) {
  TRegUserDataBase db;
  TRegisteredUser u;
  u.nick = "zed";
  u.password = "hashzed";
  u.level = 2;
  u.downloads = 1;
  u.uploads = 2;
  u.address = ParseAddress("1.2.3.4");
  u.last_seen = 1000;
  u.flags = kUserMuzzled | kUserNoErrors;
  db.Add(u);
  u.nick = "Adam";
  u.flags = 0;
  db.Add(u);
  // Accounts come out sorted by nickname although "zed" was added first. The nickname is padded to
  // 22 bytes, and the flags are packed, so the two flags of "zed" appear as 3.
  EXPECT_EQ(db.FileText(),
            "# VERSION 3\n"
            "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。\n"
            "# 編集中にサーバーが稼動していないことを確認してください。\n"
            "#\n"
            "# 形式: 名前 パスワード レベル DL数 UL数 IPアドレス 最後の訪問 [発言禁止かどうか] \n"
            "# このファイルにはmods+と発言禁止者だけが記載されます。他のユーザーは削除されます。\n"
            "#\n"
            "Adam                  hashzed 2 1 2 1.2.3.4 1000 0\n"
            "zed                   hashzed 2 1 2 1.2.3.4 1000 3\n");
}

TEST_F(UsersFileTest, FileIsOwnerOnlyAndReplacedAtomically) {
  dir.Write("users", "old contents\n");
  ::chmod(path.c_str(), 0644);
  // The old file was made readable by all just before, so the mode checked below cannot have been
  // carried over from it.
  TRegUserDataBase db;
  TRegisteredUser u;
  u.nick = "alice";
  db.Add(u);
  ASSERT_TRUE(db.SaveToFile(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A single entry means that saving leaves no temporary file behind.
  EXPECT_EQ(dir.EntryCount(), 1);
  EXPECT_NE(dir.Read("users").find("alice"), std::string::npos);
  // A missing folder makes the save fail; it is not created.
  EXPECT_FALSE(db.SaveToFile(dir.File("missing/users")));
}

// The callback runs after each full 30 lines, at 30, 60 and 90. Loading counts header lines too,
// and 102 lines still give three calls.
TEST_F(UsersFileTest, YieldsEveryThirtyLines) {
  TRegUserDataBase db;
  for (int i = 0; i < 95; ++i) {
    TRegisteredUser u;
    u.nick = "user" + std::to_string(i);
    db.Add(u);
  }
  int yields = 0;
  ASSERT_TRUE(db.SaveToFile(path, [&] { ++yields; }));
  EXPECT_EQ(yields, 3);
  yields = 0;
  TRegUserDataBase back;
  ASSERT_TRUE(back.LoadFromFile(path, [&] { ++yields; }));
  EXPECT_EQ(back.Count(), 95u);
  EXPECT_EQ(yields, 3);  // 7 header lines + 95 users
}

TEST_F(UsersFileTest, MissingFileLeavesDatabaseEmpty) {
  TRegUserDataBase db;
  TRegisteredUser u;
  u.nick = "alice";
  db.Add(u);
  EXPECT_FALSE(db.LoadFromFile(dir.File("absent")));
  // The account added before the failed load is gone too: loading empties the database first, so
  // it must not be used to merge a file into existing accounts.
  EXPECT_EQ(db.Count(), 0u);
}

TEST_F(UsersFileTest, UnreadableFileIsKeptAsideNotOverwritten) {
  // A folder in place of the file cannot be read, whoever runs the test.
  std::filesystem::create_directory(path);
  dir.Write("users/inside", "saved data");
  TRegUserDataBase db;
  EXPECT_FALSE(db.LoadFromFile(path));
  EXPECT_EQ(db.Count(), 0u);
  EXPECT_EQ(dir.Read("users.unreadable/inside"), "saved data");
  TRegisteredUser u;
  u.nick = "alice";
  db.Add(u);
  // The save succeeds because the load moved the folder away and left the path free.
  ASSERT_TRUE(db.SaveToFile(path));
  EXPECT_EQ(dir.Read("users.unreadable/inside"), "saved data");
  // A second failure does not replace the first copy.
  std::filesystem::remove(path);
  // The saved file is replaced by a folder again to make the next load fail while
  // "users.unreadable" is already taken; the new copy gets the suffix ".1".
  std::filesystem::create_directory(path);
  EXPECT_FALSE(db.LoadFromFile(path));
  EXPECT_TRUE(std::filesystem::is_directory(path + ".unreadable.1"));
  EXPECT_EQ(dir.Read("users.unreadable/inside"), "saved data");
  // A missing file moves nothing.
  std::filesystem::remove(path);
  // An empty result means that nothing was moved.
  EXPECT_EQ(MoveAsideUnreadable(path), "");
}

}  // namespace
}  // namespace velkor
