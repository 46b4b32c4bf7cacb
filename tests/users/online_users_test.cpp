/*
 * Checks that the table of online users gives the same answer by nickname, by address and by count
 * through adding, look-up, removal, address change and clearing. Add stores a copy, and the
 * pointer it returns is what Remove and ChangeAddress expect. Each record sits in a bucket chosen
 * by the first two characters of its nickname and in another chosen by its address, so several
 * cases crowd one bucket to show that the exact match is still made. When a record with a
 * connection leaves, the table calls back, and the callback here clears the connection's pointer
 * to that record.
 */
#include "users/online_users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/address.h"
#include "core/text.h"

namespace velkor {
namespace {

// Stands in for a connection: the table only ever hands the pointer back to the callback.
struct FakeConnection {
  TOnlineUser* OnlineUser = nullptr;
  // The cast only changes the pointer's type and nothing is read through it as a TLocalUser, so
  // From must be given a pointer that came from Handle.
  TLocalUser* Handle() { return reinterpret_cast<TLocalUser*>(this); }
  static FakeConnection* From(TLocalUser* p) { return reinterpret_cast<FakeConnection*>(p); }
};

class OnlineUsersTest : public ::testing::Test {
 protected:
  TOnlineUser Make(std::string nick, const char* ip = "1.2.3.4") {
    TOnlineUser u;
    u.Nick = std::move(nick);
    u.IP = ParseAddress(ip);
    return u;
  }
  // Local has to be set before Add because the table keeps a copy. The connection then points at
  // that copy, or at null if the nickname was refused. The fixture's table outlives the locals of
  // a test body, so the record must be removed before its FakeConnection goes out of scope.
  TOnlineUser* AddLocal(FakeConnection& conn, std::string nick, const char* ip = "1.2.3.4") {
    TOnlineUser u = Make(std::move(nick), ip);
    u.Local = conn.Handle();
    conn.OnlineUser = users.Add(u);
    return conn.OnlineUser;
  }
  // Declared before the table, so it is destroyed after it: the table's destructor may still run
  // the callback, which appends here.
  std::vector<TLocalUser*> released;
  TOnlineUsers users{[this](TLocalUser* c) {
    released.push_back(c);
    FakeConnection::From(c)->OnlineUser = nullptr;
  }};
};

// The bucket is the class of the first character times 46 plus the class of the second. Letters of
// either case are 0 to 25, digits 26 to 35 and ten symbols 36 to 45, so "ba" gives 1 * 46 + 0 =
// 46. A nickname shorter than two characters, or with another character in the first two places,
// gives -1.
TEST(NameBucketTest, ClassesOfTheFirstTwoCharacters) {
  struct Case {
    const char* nick;
    int bucket;
  } cases[] = {
      {"aa", 0}, {"AB", 1}, {"ab", 1}, {"ba", 46}, {"a0", 26}, {"a9", 35}, {"a_", 36}, {"a[", 37},
      {"a]", 38}, {"a{", 39}, {"a}", 40}, {"a-", 41}, {"a@", 42}, {"a^", 43}, {"a!", 44}, {"a$", 45},
      {"$$", 45 * 46 + 45}, {"zz", 25 * 46 + 25}, {"a", -1}, {"", -1}, {"a.", -1}, {".a", -1},
      {"a|", -1}, {"\xC3\xA9x", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(NameBucket(c.nick), c.bucket) << c.nick;
  EXPECT_EQ(NameBucket("ab1"), NameBucket("AB2xyz"));
}

TEST_F(OnlineUsersTest, AddCopiesAndFindIgnoresCase) {
  TOnlineUser u = Make("alice");
  u.Level = 3;
  u.Client = "client 1.0";
  u.Speed = 7;
  u.UserFlags = kUserCloaked;
  TOnlineUser* rec = users.Add(u);
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rec, &u);
  u.Level = 0;  // the caller's record stays the caller's
  EXPECT_EQ(rec->Level, 3);
  EXPECT_EQ(rec->Client, "client 1.0");
  EXPECT_EQ(rec->NickHash, TextHash("alice", true));
  EXPECT_EQ(users.Find("ALICE"), rec);
  EXPECT_EQ(users.Find("Alice"), rec);
  // "alicf" and "alic" fall in the same name bucket as "alice", so a miss here depends on
  // comparing more than the bucket; "bob" misses by bucket alone.
  EXPECT_EQ(users.Find("alicf"), nullptr);
  EXPECT_EQ(users.Find("alic"), nullptr);
  EXPECT_EQ(users.Find("bob"), nullptr);
  EXPECT_EQ(users.Count(), 1u);
}

TEST_F(OnlineUsersTest, SameBucketDifferentHash) {
  TOnlineUser* a = users.Add(Make("ab1"));
  TOnlineUser* b = users.Add(Make("ab2"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->NickHash, b->NickHash);
  EXPECT_EQ(users.Find("AB1"), a);
  EXPECT_EQ(users.Find("ab2"), b);
}

TEST_F(OnlineUsersTest, SameHashSameBucketComparesText) {
  TOnlineUser* a = users.Add(Make("abxz"));
  TOnlineUser* b = users.Add(Make("abyz"));
  // With bucket and hash both equal, only the text can tell the two apart. The assertion stops the
  // test if a changed hash function no longer makes these names collide.
  ASSERT_EQ(a->NickHash, b->NickHash);
  EXPECT_EQ(users.Find("ABYZ"), b);
  EXPECT_EQ(users.Find("abxz"), a);
}

TEST_F(OnlineUsersTest, NicknameWithoutBucketIsRefused) {
  for (const char* nick : {"a", "", "a.b", "|x"}) {
    EXPECT_EQ(users.Add(Make(nick)), nullptr) << nick;
    EXPECT_EQ(users.Find(nick), nullptr) << nick;
  }
  EXPECT_EQ(users.Count(), 0u);
}

TEST_F(OnlineUsersTest, CountByAddressIsExact) {
  // 1.2.3.4 and 9.2.3.4 differ only in the low byte, so they share an address bucket.
  ASSERT_EQ(AddressBucket(ParseAddress("1.2.3.4")), AddressBucket(ParseAddress("9.2.3.4")));
  users.Add(Make("u1", "1.2.3.4"));
  users.Add(Make("u2", "1.2.3.4"));
  users.Add(Make("u3", "9.2.3.4"));
  users.Add(Make("u4", "5.6.7.8"));
  EXPECT_EQ(users.CountByAddress(ParseAddress("1.2.3.4")), 2u);
  EXPECT_EQ(users.CountByAddress(ParseAddress("9.2.3.4")), 1u);
  EXPECT_EQ(users.CountByAddress(ParseAddress("1.2.3.5")), 0u);
  // The list starts with a null entry to show that ListByAddress replaces the contents: appending
  // would give a size of 3.
  std::vector<TOnlineUser*> list{nullptr};
  EXPECT_EQ(users.ListByAddress(ParseAddress("1.2.3.4"), list), 2u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Nick, "u1");
  EXPECT_EQ(list[1]->Nick, "u2");
}

TEST_F(OnlineUsersTest, RemoveClearsTheConnectionsPointer) {
  FakeConnection conn;
  TOnlineUser* rec = AddLocal(conn, "alice");
  ASSERT_NE(conn.OnlineUser, nullptr);
  users.Remove(rec);
  EXPECT_EQ(conn.OnlineUser, nullptr);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], conn.Handle());
  EXPECT_EQ(users.Find("alice"), nullptr);
  EXPECT_EQ(users.CountByAddress(ParseAddress("1.2.3.4")), 0u);
  EXPECT_EQ(users.Count(), 0u);
  users.Remove(nullptr);
}

TEST_F(OnlineUsersTest, RemoteRecordHasNoConnectionToTell) {
  TOnlineUser u = Make("remote");
  u.Server = reinterpret_cast<TServer*>(&u);  // any non-null link
  TOnlineUser* rec = users.Add(u);
  EXPECT_FALSE(rec->IsLocal());
  users.Remove(rec);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(users.Count(), 0u);
}

TEST_F(OnlineUsersTest, RemoveAfterAddressChangeLeavesNoStaleEntry) {
  TOnlineUser* rec = users.Add(Make("alice", "1.2.3.4"));
  rec->IP = ParseAddress("200.100.50.25");
  users.Remove(rec);
  // The old address bucket must not keep the freed record (the sanitizer would see it here).
  EXPECT_EQ(users.CountByAddress(ParseAddress("1.2.3.4")), 0u);
  EXPECT_EQ(users.Count(), 0u);
}

TEST_F(OnlineUsersTest, ChangeAddressMovesTheRecordToItsNewBucket) {
  const uint32_t from = ParseAddress("1.2.3.4"), to = ParseAddress("200.100.50.25");
  ASSERT_NE(AddressBucket(from), AddressBucket(to));
  TOnlineUser* rec = users.Add(Make("alice", "1.2.3.4"));
  users.Add(Make("bob", "1.2.3.4"));
  users.ChangeAddress(rec, to);
  EXPECT_EQ(rec->IP, to);
  EXPECT_EQ(users.CountByAddress(from), 1u);
  EXPECT_EQ(users.CountByAddress(to), 1u);
  std::vector<TOnlineUser*> list;
  ASSERT_EQ(users.ListByAddress(to, list), 1u);
  EXPECT_EQ(list[0], rec);
  users.ChangeAddress(rec, to);  // the same address: nothing moves
  users.ChangeAddress(nullptr, from);
  EXPECT_EQ(users.CountByAddress(to), 1u);
  users.Remove(rec);
  EXPECT_EQ(users.CountByAddress(to), 0u);
  EXPECT_EQ(users.Count(), 1u);
}

TEST_F(OnlineUsersTest, ClearFreesEverythingAndTellsEachConnection) {
  FakeConnection c1, c2;
  AddLocal(c1, "alice");
  AddLocal(c2, "bob");
  users.Add(Make("carol"));
  EXPECT_EQ(users.Count(), 3u);
  users.Clear();
  EXPECT_EQ(users.Count(), 0u);
  EXPECT_EQ(c1.OnlineUser, nullptr);
  EXPECT_EQ(c2.OnlineUser, nullptr);
  // Three records go but only two calls are made, because "carol" was added without a connection.
  EXPECT_EQ(released.size(), 2u);
  EXPECT_EQ(users.Find("alice"), nullptr);
  EXPECT_EQ(users.CountByAddress(ParseAddress("1.2.3.4")), 0u);
  // The table is usable again.
  EXPECT_NE(users.Add(Make("alice")), nullptr);
  EXPECT_EQ(users.Count(), 1u);
}

// The inner block ends the table's life while the connection is still alive, so the cleared
// pointer can be checked afterwards.
TEST(OnlineUsersLifetimeTest, DestructionTellsConnections) {
  FakeConnection conn;
  {
    TOnlineUsers users([](TLocalUser* c) { FakeConnection::From(c)->OnlineUser = nullptr; });
    TOnlineUser u;
    u.Nick = "alice";
    u.Local = conn.Handle();
    conn.OnlineUser = users.Add(u);
    ASSERT_NE(conn.OnlineUser, nullptr);
  }
  EXPECT_EQ(conn.OnlineUser, nullptr);
}

TEST_F(OnlineUsersTest, ForEachWalksNameBucketsInOrder) {
  for (const char* n : {"zed", "bob", "alice", "al2", "9x"}) users.Add(Make(n));
  std::vector<std::string> seen;
  users.ForEach([&](const TOnlineUser& u) { seen.push_back(u.Nick); });
  // The order follows bucket numbers, not the alphabet: "al" is 11, "bo" 60, "ze" 1154 and "9x"
  // 1633, since digits rank after letters. Within bucket 11 "alice" comes before "al2" because it
  // was added first.
  EXPECT_EQ(seen, (std::vector<std::string>{"alice", "al2", "bob", "zed", "9x"}));
}

// Hundreds of users behind one address and with one two-letter prefix leave in an order of
// their own: the others keep their order, every look-up stays right after the buckets are
// squeezed, and a copy of a record is nobody the table holds.
TEST_F(OnlineUsersTest, ManyLeavingFromOneBucketKeepTheRestInOrder) {
  std::vector<TOnlineUser*> recs;
  for (int i = 0; i < 300; ++i) recs.push_back(users.Add(Make("ab" + std::to_string(i))));
  std::vector<std::string> kept;
  for (int i = 0; i < 300; ++i) {
    // Only i = 1, 4, ... 298 stay, so 100 records remain and 200 leave from between them.
    if (i % 3 != 1) {
      users.Remove(recs[static_cast<size_t>(i)]);
    } else {
      kept.push_back("ab" + std::to_string(i));
    }
  }
  ASSERT_EQ(users.Count(), kept.size());
  std::vector<std::string> seen;
  users.ForEach([&](const TOnlineUser& u) { seen.push_back(u.Nick); });
  EXPECT_EQ(seen, kept);
  std::vector<TOnlineUser*> list;
  ASSERT_EQ(users.ListByAddress(ParseAddress("1.2.3.4"), list), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(list[i]->Nick, kept[i]);
  for (const std::string& n : kept) EXPECT_NE(users.Find(n), nullptr) << n;
  EXPECT_EQ(users.Find("ab0"), nullptr);

  // The survivors moved in their buckets; each still leaves and changes address exactly.
  TOnlineUser* moved = users.Find("ab298");
  ASSERT_NE(moved, nullptr);
  // The copy equals the record in nickname, hash and address, so Remove has to go by the pointer;
  // matching by value would take "ab298" out here.
  TOnlineUser copy = *moved;
  users.Remove(&copy);
  EXPECT_EQ(users.Count(), kept.size()) << "a copy is not a record of the table";
  users.ChangeAddress(moved, ParseAddress("200.100.50.25"));
  EXPECT_EQ(users.CountByAddress(ParseAddress("1.2.3.4")), kept.size() - 1);
  EXPECT_EQ(users.CountByAddress(ParseAddress("200.100.50.25")), 1u);
  // This also removes "ab298", which by now sits in another address bucket than the rest, so both
  // buckets must end empty.
  for (const std::string& n : kept) users.Remove(users.Find(n));
  EXPECT_EQ(users.Count(), 0u);
  EXPECT_EQ(users.CountByAddress(ParseAddress("1.2.3.4")), 0u);
  EXPECT_EQ(users.CountByAddress(ParseAddress("200.100.50.25")), 0u);
  seen.clear();
  users.ForEach([&](const TOnlineUser& u) { seen.push_back(u.Nick); });
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace velkor
