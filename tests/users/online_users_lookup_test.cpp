// Look-ups by nickname stay exact however many users share a name bucket.
#include <gtest/gtest.h>

#include <string>

#include "users/online_users.h"

namespace velkor {
namespace {

TEST(OnlineUsersLookup, ManyUsersInOneBucketAreFoundAndRemovedExactly) {
  TOnlineUsers table;
  for (int i = 0; i < 2000; ++i) {
    TOnlineUser u;
    u.Nick = "load_" + std::to_string(i);
    ASSERT_NE(table.Add(u), nullptr);
  }
  EXPECT_EQ(table.Find("LOAD_1234")->Nick, "load_1234");
  TOnlineUser dup;
  dup.Nick = "Load_7";
  EXPECT_EQ(table.Add(dup), nullptr);  // the nickname is online already
  table.Remove(table.Find("load_7"));
  EXPECT_EQ(table.Find("load_7"), nullptr);
  EXPECT_NE(table.Add(dup), nullptr);
  EXPECT_EQ(table.Find("load_7")->Nick, "Load_7");
  EXPECT_EQ(table.Count(), 2000u);
  table.Clear();
  EXPECT_EQ(table.Find("load_1"), nullptr);
}

}  // namespace
}  // namespace velkor
