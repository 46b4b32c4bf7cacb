// Login payloads built at random from the pieces real and broken clients send: every one gets
// the answer its code allows (a success or a refusal text the login knows), a success only for
// a payload that really holds a valid login, and the server's counters stay true throughout.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/enums.h"
#include "server/server.h"
#include "core/text.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Packet;
using test::TestClient;
using test::TestServer;

// Each field has pieces a login accepts and pieces it refuses.
struct Pieces {
  std::vector<std::string> good, bad;
};
const Pieces kNicks = {{"fuzzy", "Fz_[1]", "abcdefghijklmnopqrs", "acct", "x$-@^{}"},
                       {"a", "", "\"\"", "abcdefghijklmnopqrst", "n\xC3\xA9", "bad!nick", "pipe|nick", "admin",
                        "operserv", "\"two words\"", "\"unterminated", "q\"uote", "\xFF\xFE", "tab\tnick"}};
const Pieces kPasswords = {{"pw", "\"\"", "\"with blank\"", "パスワード", "p\"w"}, {"\""}};
const Pieces kPorts = {{"6699", "0", "65535"},
                       {"-1", "65536", "99999999999999999999", "abc", "", "\"\"", "\"66 99\""}};
const Pieces kClients = {{"\"client 1.3\"", "v2.0", "WinMX", "\"" + std::string(40, 'x') + "\"", "\"  padded  \"",
                          "lopster-1.2"},
                         {"ab", "\"ab\"", "\"unterminated", "\"cl\"ie\"nt\"", "\"client \xE2\x98\x83\"",
                          "\"Velkor Console\"", "\"\""}};
const Pieces kSpeeds = {{"0", "3", "10", "+4", "04"}, {"11", "-1", "x", "", "\"5\"", "99999999999999999999"}};
const Pieces kExtras = {{"", "0 5201 0", "\"extra field\"", "0"}, {"\""}};

// Every text a refused login can get here (the conditions this server is set up with).
const std::set<std::string> kRefusals = {
    "引数の数がおかしいです", "回線速度が正しくありません", "クライアントソフトが正しくありません",
    "そのニックネームはすでにログインしています", "パスワードが正しくありません",
    "そのニックネームはすでに登録されています", "すでにログインしています",
};

bool IsRefusal(const std::string& text) {
  return kRefusals.count(text) != 0 || text.rfind("ニックネームが正しくありません: ", 0) == 0;
}

std::string Pick(std::mt19937& rng, const Pieces& pieces) {
  const std::vector<std::string>& from = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? pieces.bad : pieces.good;
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// A login payload of random pieces, sometimes with doubled blanks, cut short or with a byte
// changed.
std::string RandomPayload(std::mt19937& rng) {
  std::vector<std::string> parts = {Pick(rng, kNicks), Pick(rng, kPasswords), Pick(rng, kPorts),
                                    Pick(rng, kClients), Pick(rng, kSpeeds), Pick(rng, kExtras)};
  const size_t keep = std::uniform_int_distribution<size_t>(0, 9)(rng) == 0
                          ? std::uniform_int_distribution<size_t>(0, parts.size())(rng)
                          : parts.size();
  std::string out;
  for (size_t i = 0; i < keep; ++i) {
    if (i) out += std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? "  " : " ";
    out += parts[i];
  }
  switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0:
      if (!out.empty()) out.resize(std::uniform_int_distribution<size_t>(0, out.size())(rng));
      break;
    case 1:
      if (!out.empty()) {
        const char bytes[] = {'\0', '\r', '\n', '"', ' ', '\x7F', '\x80', '\xFF'};
        out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng)] =
            bytes[std::uniform_int_distribution<size_t>(0, sizeof bytes - 1)(rng)];
      }
      break;
    default:
      break;
  }
  return out;
}

// What a success says about the payload: at least five arguments, a speed 0..10, a nickname
// the table can hold and a client text the login accepts.
void ExpectValidLogin(const std::string& payload, const TOnlineUser* u) {
  std::vector<std::string> args = SplitArgs(payload);
  ASSERT_GE(args.size(), 5u) << payload;
  ASSERT_NE(u, nullptr) << payload;
  EXPECT_EQ(u->Nick, args[0]) << payload;
  EXPECT_TRUE(IsValidNick(u->Nick, false)) << payload;
  EXPECT_TRUE(IsValidClient(args[3])) << payload;
  EXPECT_LE(u->Client.size(), 32u) << payload;
  EXPECT_EQ(std::to_string(u->Speed), std::to_string(ParseIntDef(args[4], -1))) << payload;
}

TEST(LoginFuzz, RandomPayloadsGetTheirAnswerAndLeaveTheCountsTrue) {
  TestServer ts("ReconnectDelay=0\nMaxClones=0\nMaxUsersPerMinute=0\n");
  Server& s = ts.server();
  TRegisteredUser acct;
  acct.nick = "acct";
  acct.password = HashPassword("pw");
  s.users->RegisteredUsers.Add(acct);
  std::mt19937 rng(20261221);
  int successes = 0, refusals = 0;
  for (int round = 0; round < 240; ++round) {
    const std::string payload = RandomPayload(rng);
    const uint32_t code = std::vector<uint32_t>{2, 6, 7, 11}[static_cast<size_t>(round % 4)];
    {
      TestClient c;
      ASSERT_TRUE(c.Connect(ts.port()));
      c.Send(code, payload);
      std::optional<Packet> p = c.Read(ts.pump(), code == 11 ? 40 : 400);
      if (code == 2 || code == 6) {
        ASSERT_TRUE(p) << code << " " << payload;
        if (p->code == 3) {
          ++successes;
          ExpectValidLogin(payload, s.users->OnlineUsers.Find(SplitArgs(payload)[0]));
        } else {
          ++refusals;
          EXPECT_EQ(p->code, 0u) << code << " " << payload;
          EXPECT_TRUE(IsRefusal(p->payload)) << code << " " << payload << " -> " << p->payload;
        }
      } else if (code == 7) {
        ASSERT_TRUE(p) << payload;
        EXPECT_TRUE(p->code == 8 || p->code == 9 || p->code == 10) << payload << " -> " << p->code;
        if (p->code == 8) {
          EXPECT_TRUE(IsValidNick(FirstArg(payload), false)) << payload;
        }
      } else if (p) {
        EXPECT_TRUE(p->code == 12 || (p->code == 0 && p->payload == "パスワードが正しくありません"))
            << payload << " -> " << p->code << " " << p->payload;
      } else {
        // A password check that fails its argument count answers a sender the connection
        // does not have yet: nothing.
        EXPECT_LT(SplitArgs(payload).size(), 2u) << payload;
      }
    }
    // The client is gone: once the server noticed, only the console user is online. Refused
    // connections close five seconds after their answer.
    for (int i = 0; i < 50 && s.users->OnlineUsers.Count() > 1; ++i) ts.Pump();
    if (round % 20 == 19) ts.Advance(6000);
    ASSERT_EQ(s.users->OnlineUsers.Count(), 1u) << payload;
    ASSERT_EQ(s.totals.users.local_users, 0u) << payload;
    ASSERT_EQ(s.totals.users.total_users, 0u) << payload;
  }
  // The pieces are chosen so that both outcomes come up often.
  EXPECT_GT(successes, 5);
  EXPECT_GT(refusals, 20);
}

}  // namespace
}  // namespace velkor
