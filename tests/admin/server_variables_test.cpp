// The server variables: reading in display units, the set rules (kinds, ranges, units,
// unchanged values, owner-only changes) and command 810 with its permissions and notices.
#include "admin/server_variables.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "server/server.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::TestClient;
using test::TestServer;

// Feeds a table of name and value pairs to SetVariable without owner rights and reads the variable
// back after each one. The read shows that a failed set left the old value in place, as well as
// that a successful one took effect. The order of the rows matters: max_channels can fail as
// unchanged at 15 only because the row before set it to 15.
TEST(ServerVariables, SetRulesTable) {
  struct Case {
    const char* name;
    // Taken as text, in the form a command would carry it. The "TRUE" row keeps its own quotation
    // marks and capitals and is still accepted as a boolean. The 10737418240 row needs more than
    // 32 bits; one more is refused, so it is the upper limit as well as the current value.
    const char* value;
    SetResult result;
    // In display units and normal spelling, so "off" reads back as "no" and "ALL" as "all". It is
    // nullptr when the name is unknown and there is nothing to read.
    const char* reads;  // the value afterwards
  };
  // Applied in order to one settings object, so a case sees the ones before it.
  const Case cases[] = {
      {"max_channels", "16", SetResult::kFailed, "5"},  // range 0..15
      {"max_channels", "15", SetResult::kChanged, "15"},
      {"max_channels", "15", SetResult::kFailed, "15"},  // unchanged
      {"flood_enable", "yes", SetResult::kFailed, "yes"},  // "yes" is no boolean
      {"flood_enable", "off", SetResult::kChanged, "no"},
      {"flood_enable", "\"TRUE\"", SetResult::kChanged, "yes"},
      {"stats_delay", "10", SetResult::kFailed, "60"},
      {"stats_delay", "20", SetResult::kChanged, "20"},
      {"network_hub", "1", SetResult::kFailed, "no"},  // read-only
      {"max_cpu_usage", "500", SetResult::kFailed, "10000"},
      {"min_share", "20000", SetResult::kFailed, "0"},  // above max_share
      {"min_share", "10000", SetResult::kChanged, "10000"},
      {"max_users", "-1", SetResult::kFailed, "500"},  // -1 is no number
      {"max_users", "abc", SetResult::kFailed, "500"},
      {"max_users", "on", SetResult::kFailed, "500"},  // a boolean for a number
      {"registered_only", "5", SetResult::kFailed, "no"},
      {"min_share_size", "4097", SetResult::kFailed, "0"},
      {"min_share_size", "2", SetResult::kChanged, "2"},
      {"min_share_delay", "7", SetResult::kChanged, "7"},
      {"memory_limit", "2048", SetResult::kFailed, "0"},
      {"max_filesize_mp3", "10737418240", SetResult::kFailed, "10737418240"},  // unchanged
      {"max_filesize_mp3", "10737418241", SetResult::kFailed, "10737418240"},
      {"allow_link", "ALL", SetResult::kChanged, "all"},
      {"allow_link", "all", SetResult::kChanged, "all"},  // succeeds although unchanged
      {"allow_link", "some", SetResult::kFailed, "all"},
      {"no_such_variable", "1", SetResult::kFailed, nullptr},
  };
  Settings settings;
  for (const Case& c : cases) {
    // A mismatch here does not stop the loop, but a wrong stored value can carry over into later
    // rows of the same variable, so look at the first failure first.
    EXPECT_EQ(SetVariable(settings, c.name, c.value, false), c.result) << c.name << " " << c.value;
    std::optional<std::string> now = ReadVariable(settings, c.name);
    if (c.reads) {
      // Asserted, because the next line dereferences the optional.
      ASSERT_TRUE(now) << c.name;
      EXPECT_EQ(*now, c.reads) << c.name << " " << c.value;
    } else {
      EXPECT_FALSE(now) << c.name;
    }
  }
  // The stored units behind the shown ones.
  EXPECT_EQ(settings.stats_delay, 20000);
  // One shown unit is 1048576 bytes, so 2 is stored as 2097152. The stats_delay of 20 above is
  // likewise stored as 20000, a thousand per unit.
  EXPECT_EQ(settings.share.min_share_size, 2 * 1048576);
  // Shown in minutes and stored in milliseconds: 7 becomes 420000.
  EXPECT_EQ(settings.share.min_share_delay, 7 * 60000);
}

TEST(ServerVariables, OwnerOnlyChanges) {
  Settings settings;
  // The last argument says whether the caller is the owner. kRefused means the caller may not make
  // this change, while kFailed means the name or value was not accepted.
  EXPECT_EQ(SetVariable(settings, "max_cpu_disable", "1", false), SetResult::kRefused);
  EXPECT_FALSE(settings.max_cpu_disable);
  EXPECT_EQ(SetVariable(settings, "max_cpu_disable", "1", true), SetResult::kChanged);
  EXPECT_EQ(SetVariable(settings, "max_cpu_disable", "0", false), SetResult::kChanged);  // on: anybody may
  settings.allow_link = kAllowLinkCustom;
  // Leaving "custom" needs the owner, although the same value was accepted without owner rights in
  // the table test.
  EXPECT_EQ(SetVariable(settings, "allow_link", "all", false), SetResult::kRefused);
  EXPECT_EQ(*ReadVariable(settings, "allow_link"), "custom");
  EXPECT_EQ(SetVariable(settings, "allow_link", "list", true), SetResult::kChanged);
  settings.allow_link = 7;  // any other stored number reads as "list"
  EXPECT_EQ(*ReadVariable(settings, "allow_link"), "list");
}

TEST(ServerVariables, ListIsSortedAndLeavesOneOut) {
  const std::vector<std::string>& names = ListedVariableNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "max_users_per_minute"), 0);
  // Adding or removing a listed variable means changing this number too.
  EXPECT_EQ(names.size(), 74u);
  Settings settings;
  // The listing command prints a line for each of these names, so a name without a readable value
  // would leave a gap there.
  for (const std::string& name : names) EXPECT_TRUE(ReadVariable(settings, name)) << name;
  EXPECT_EQ(*ReadVariable(settings, "max_users_per_minute"), "100");  // readable by name
}

// Logs in a plain user, a moderator and two elites, one of whom is the owner. Both elites have the
// same level, so any difference between their results comes from the nick alone.
class VariableCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Spelled differently from the nick that logs in as "OWNER"; the last test passes only if the
    // two are matched without regard to case.
    ts.server().settings.registered_user = "Owner";
    ASSERT_TRUE(ConnectAs(ts, user, "plain", kLevelUser));
    ASSERT_TRUE(ConnectAs(ts, mod, "mod", kLevelModerator));
    ASSERT_TRUE(ConnectAs(ts, elite, "elite", kLevelElite));
    ASSERT_TRUE(ConnectAs(ts, owner, "OWNER", kLevelElite));
  }
  std::string Next(TestClient& c) {
    auto p = c.Read(ts.pump());
    return p ? std::to_string(p->code) + " " + p->payload : "(nothing)";
  }

  TestServer ts;
  TestClient user, mod, elite, owner;
};

TEST_F(VariableCommandTest, ModeratorsReadElitesSetStaffHear) {
  user.Send(810, "max_users");
  EXPECT_EQ(Next(user), "404 アクセス拒否");
  // Variable names are matched without regard to case, and the reply uses the lower-case name.
  mod.Send(810, "MAX_USERS");
  EXPECT_EQ(Next(mod), "404 max_users = 500");
  mod.Send(810, "nonsense");
  EXPECT_EQ(Next(mod), "404 " + ts.server().Msg(msg::NOVAR));
  mod.Send(810, "max_users 600");
  EXPECT_EQ(Next(mod), "404 アクセス拒否");
  // An equals sign separates name and value as well as a space does, and the later "max_channels =
  // 15" has both.
  elite.Send(810, "max_channels=15");
  const std::string notice = "404 " + ts.server().messages.Msg5(msg::CHANGEVAR, "elite", "max_channels", "15");
  // The notice reaches the moderator, who changed nothing, in the same words as the elite who sent
  // the command.
  EXPECT_EQ(Next(mod), notice);
  EXPECT_EQ(Next(elite), notice);
  EXPECT_EQ(ts.server().settings.channels.max_channels, 15);
  elite.Send(810, "max_channels = 15");  // unchanged: BADVAR
  EXPECT_EQ(Next(elite), "404 " + ts.server().Msg(msg::BADVAR));
}

TEST_F(VariableCommandTest, ASetValueReachesTheConfigurationFile) {
  elite.Send(810, "max_users 600");
  ts.Pump(5);
  // Writes the file at once. The pump before it is needed so that the command has been carried out
  // by then.
  ts.server().SaveConfiguration();
  // The file uses another name for this setting: max_users is stored as MaxConnections.
  EXPECT_NE(ts.dir().Read("config").find("MaxConnections=600"), std::string::npos);
  elite.Send(810, "timeout_login 45");
  ts.Pump(5);
  ts.server().SaveConfiguration();
  // The command takes seconds and the file keeps milliseconds, so 45 becomes 45000.
  EXPECT_NE(ts.dir().Read("config").find("TimeoutLogin=45000"), std::string::npos);
}

TEST_F(VariableCommandTest, ListingShowsEveryListedName) {
  mod.Send(810, "");
  const std::vector<std::string>& names = ListedVariableNames();
  // Reading one line per name also fixes the order: the reply must follow ListedVariableNames, and
  // a line too many or too few shifts the rest out of step.
  for (const std::string& name : names) {
    std::string line = Next(mod);
    EXPECT_EQ(line.rfind("404 " + name + " = ", 0), 0u) << line;
  }
}

TEST_F(VariableCommandTest, OnlyTheOwnerLeavesCustomLinking) {
  ts.server().settings.allow_link = kAllowLinkCustom;
  elite.Send(810, "allow_link all");
  EXPECT_EQ(Next(elite), "404 アクセス拒否");
  // A refusal must leave the stored value alone, not only answer with the error.
  EXPECT_EQ(ts.server().settings.allow_link, kAllowLinkCustom);
  owner.Send(810, "allow_link all");
  ts.Pump(5);
  EXPECT_EQ(ts.server().settings.allow_link, kAllowLinkAll);
}

}  // namespace
}  // namespace velkor
