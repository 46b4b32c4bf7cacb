// Accounts, bans, client statistics, the message of the day and the friends list survive a
// shutdown and a start of a new server on the same folder, exactly as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "admin/ban_actions.h"
#include "core/address.h"
#include "server/server.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "support/test_server.h"
#include "users/login_support.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/replies.h"
#include "users/users.h"
#include "admin/admin.h"

namespace velkor {
namespace {

using test::LoginPayload;
using test::LoginWith;
using test::TempDir;
using test::TestClient;
using test::TestServer;

// Joins the fields of an account into one string, so comparing two lists checks them all and a
// failure prints readable text. The result is not sorted, so accounts must also come back in the
// same order.
std::vector<std::string> Accounts(const Server& s) {
  std::vector<std::string> out;
  s.users->RegisteredUsers.ForEach([&](const TRegisteredUser& u) {
    out.push_back(u.nick + "|" + u.password + "|" + std::to_string(u.level) + "|" + std::to_string(u.downloads) + "|" +
                  std::to_string(u.uploads) + "|" + std::to_string(u.address) + "|" + std::to_string(u.last_seen) +
                  "|" + std::to_string(u.flags));
  });
  return out;
}

std::vector<std::string> Bans(const Server& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.admin->BanList.Count(); ++i) {
    const TBan& b = s.admin->BanList.Items(i);
    out.push_back(b.nick + "|" + b.ip + "|" + b.admin + "|" + b.reason + "|" + std::to_string(b.time) + "|" +
                  std::to_string(b.expires));
  }
  // Sorted, so that only the content of the bans is compared and not their place in the list.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Stats(const Server& s) {
  std::vector<std::string> out;
  // Each entry pairs a count with the client's text; both must survive the restart.
  for (const TNapCmd2& e : s.users->ClientStats) out.push_back(std::to_string(e.first) + "|" + e.text);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(UserDataRestart, EverythingReadsBackAsItWas) {
  TempDir folder;
  // Declared outside the inner block because the snapshots must outlive the first server.
  std::vector<std::string> accounts, bans, stats, motd, friends;
  {
    // The end of this block shuts the first server down, which writes the files. The second server
    // must not start on the folder before that.
    TestServer ts("RegisteredOnly=1\nAllowRegister=1\n", folder.path());
    Server& s = ts.server();
    {
      TestClient c;
      // Code 6 registers the account while logging in, so the password check after the restart
      // runs against an account made the ordinary way.
      ASSERT_EQ(LoginWith(ts, c, 6, LoginPayload("keeper", "pw"))->code, 3u);
    }
    // The client has just gone out of scope; these passes let the server handle the closed
    // connection before the accounts are recorded.
    ts.Pump(20);
    TRegisteredUser r;
    r.nick = "elder";
    r.password = HashPassword("x");
    // The highest level that is loaded from the file; an account above it would be missing after
    // the restart.
    r.level = 4;
    r.downloads = 7;
    r.uploads = 9;
    r.address = 0x0100007F;
    r.last_seen = 123456;
    // Low and high bits are mixed, so flags cut short on saving or loading would show in the
    // comparison.
    r.flags = (1u << 0) | (1u << 5) | (1u << 22) | (1u << 23);
    s.users->RegisteredUsers.Add(r);
    // Texts from outside with line breaks, quotes and blanks.
    s.current.user = s.users->ConsoleUser->OnlineUser;
    // The reason is kept as "said `no` then left": quotes become backquotes and the line break a
    // blank. This has to happen when the ban is added, since the list recorded below must equal
    // the one read back.
    ASSERT_TRUE(AddOperatorBan(s, "bad\"guy!*", "said \"no\"\nthen left", 0, false));
    ASSERT_TRUE(AddOperatorBan(s, "*!10.0.*", "range ban", 3600, false));
    ASSERT_TRUE(AddServerBan(s, "10.9.9.9", "localhost", 86400, false, "WinMX is not allowed"));
    s.current.user = nullptr;
    // This text and the next differ only in case and share one entry, so the four calls give the
    // three entries asserted below.
    ClientStatsCount(s, "WinMX v3.31");
    ClientStatsCount(s, "winmx V3.31");
    ClientStatsCount(s, "odd \"quoted\"\nclient");
    ClientStatsCount(s, "  two  blanks  ");
    s.users->MotdLines.Append("hello $user$");
    // An empty line is part of the message and must not be dropped on saving or loading.
    s.users->MotdLines.Append("");
    s.users->FriendsList.Append("zed");
    s.users->FriendsList.Append("amy");
    accounts = Accounts(s);
    bans = Bans(s);
    stats = Stats(s);
    motd = s.users->MotdLines.ToVector();
    // The sizes are fixed first, because two empty lists would also compare equal after the
    // restart.
    ASSERT_EQ(accounts.size(), 2u);
    ASSERT_EQ(bans.size(), 3u);
    ASSERT_EQ(stats.size(), 3u);
  }
  struct stat st{};
  ASSERT_EQ(::stat(folder.File("users").c_str(), &st), 0);
  // The file holds the password hashes, so only its owner may read or write it. The mask removes
  // the file type from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(folder.Read("bans").find("# version 3"), std::string::npos);

  TestServer again("", folder.path());
  Server& s = again.server();
  EXPECT_EQ(Accounts(s), accounts);
  EXPECT_EQ(Bans(s), bans);
  EXPECT_EQ(Stats(s), stats);
  EXPECT_EQ(s.users->MotdLines.ToVector(), motd);
  // Compared with a written-out list because the order changes: "zed" was added first, but "amy"
  // comes back ahead of it.
  EXPECT_EQ(s.users->FriendsList.ToVector(), (std::vector<std::string>{"amy", "zed"}));
  // The outside texts came back cleaned, not split or merged.
  bool found = false;
  for (size_t i = 0; i < s.admin->BanList.Count(); ++i)
    if (s.admin->BanList.Items(i).reason == "said `no` then left") found = true;
  EXPECT_TRUE(found);
  // The account made with code 6 still wants its password.
  {
    TestClient c;
    EXPECT_EQ(LoginWith(again, c, 2, LoginPayload("keeper", "other"))->payload, "パスワードが正しくありません");
  }
  // The wrong password above leaves the client's address among the refused ones. The next client
  // comes from the same machine, so without this it could be turned away despite the right
  // password.
  s.users->RefusedAddresses.clear();
  TestClient c;
  EXPECT_EQ(LoginWith(again, c, 2, LoginPayload("keeper", "pw"))->code, 3u);
}

TEST(UserDataRestart, ClientStatsAreSavedByCountAndCountCaseInsensitively) {
  TempDir folder;
  {
    TestServer ts("", folder.path());
    Server& s = ts.server();
    for (int i = 0; i < 3; ++i) ClientStatsCount(s, "Lopster 1.2");
    // Counts towards the existing entry, which makes 3 + 1 = 4 and keeps the spelling seen first.
    // The file lists the smallest count first.
    ClientStatsCount(s, "LOPSTER 1.2");
    ClientStatsCount(s, "xnap 2.0");
  }
  EXPECT_EQ(folder.Read("clientstats"), "1 xnap 2.0\n4 Lopster 1.2\n");
}

TEST(UserDataRestart, ClientStatsPastAThousandTextsKeepOnlyRepeatedOnes) {
  TestServer ts;
  Server& s = ts.server();
  ClientStatsCount(s, "keep me");
  // The second call lifts the count to 2, which is what saves this entry from the clearing below.
  ClientStatsCount(s, "keep me");
  // A thousand different texts plus the repeated one make 1001 entries, and nothing is cleared
  // yet.
  for (int i = 0; i < 1000; ++i) ClientStatsCount(s, "client " + std::to_string(i));
  EXPECT_EQ(s.users->ClientStats.Count(), 1001);
  // This new text finds more than a thousand entries, so those counted once are dropped. It is not
  // kept either, which leaves a single entry.
  ClientStatsCount(s, "one too many");
  ASSERT_EQ(s.users->ClientStats.Count(), 1);
  EXPECT_EQ(s.users->ClientStats.At(0).text, "keep me");
}

TEST(UserDataRestart, AccountLevelAboveEliteIsNotLoaded) {
  TempDir folder;
  // The number after the password is the level. Levels 5 and 9 are skipped, so editing the file
  // cannot create an account above level 4.
  folder.Write("users",
               "# VERSION 3\n"
               "god                   aaaa 5 0 0 1.2.3.4 0 0\n"
               "wizard                aaaa 9 0 0 1.2.3.4 0 0\n"
               "elite                 aaaa 4 0 0 1.2.3.4 0 0\n");
  TestServer ts("", folder.path());
  EXPECT_EQ(ts.server().users->RegisteredUsers.Find("god"), nullptr);
  EXPECT_EQ(ts.server().users->RegisteredUsers.Find("wizard"), nullptr);
  // Shows that the file itself was read, so the two missing accounts were refused for their level.
  ASSERT_NE(ts.server().users->RegisteredUsers.Find("elite"), nullptr);
}

// A hand-written account without the file's version line would vanish at the next save: the
// start says so, in the window and the server log, before the server runs.
TEST(UserDataRestart, EveryUsersLineThatIsNotLoadedIsReportedAtStart) {
  TempDir folder;
  folder.Write("users", "boss                  aaaa 4 0 0 0.0.0.0 0 0\n");
  TestServer ts("", folder.path());
  EXPECT_EQ(ts.server().users->RegisteredUsers.Count(), 0u);
  // The warning arises while the server starts; these passes let it reach the window.
  ts.Pump(2);
  const std::string warning = "users line 1 (\"boss\"): skipped: no \"# VERSION 3\" line before it";
  bool shown = false;
  // Window lines carry a prefix ending in "]: ", so only the end of the line is compared.
  for (const std::string& line : ts.frontend().log_lines) shown = shown || line.ends_with("]: " + warning);
  EXPECT_TRUE(shown);
  std::string log;
  // The log's name is known only by its start, so the files beginning with "server-" are joined
  // and searched together.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    if (entry.path().filename().string().rfind("server-", 0) == 0) log += folder.Read(entry.path().filename().string());
  EXPECT_NE(log.find(warning + "\r\n"), std::string::npos) << log;
}

TEST(UserDataRestart, LocalReplacementGivesUsersOnTheServerMachineItsAddress) {
  TestServer ts("MaxClones=0\n");
  // Written after the start, so LoadIps has to be called before the client logs in.
  ts.dir().Write("ips", "_local_ 62.63.64.66\n192.168.* 62.63.64.67\n");
  LoadIps(ts.server());
  TestClient c;
  ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("behindnat"))->code, 3u);
  // The client connects from the server's own machine, so the `_local_` line applies and its
  // address replaces the real one in the user's entry.
  EXPECT_EQ(AddressText(ts.server().users->OnlineUsers.Find("behindnat")->IP), "62.63.64.66");
  ts.Stop();
  std::string saved = ts.dir().Read("ips");
  // Stopping writes the file again. Both lines are looked for separately, so their order and any
  // other content do not matter.
  EXPECT_NE(saved.find("_local_ 62.63.64.66\n"), std::string::npos);
  EXPECT_NE(saved.find("192.168.* 62.63.64.67\n"), std::string::npos);
}

}  // namespace
}  // namespace velkor
