// The text coding at the connection's edge: what handlers see of a payload and what a
// client receives of a reply, for each [Server] Encoding, the decision of an `auto`
// connection, the link login, and the length limits counted on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp932.h"
#include "net/connection.h"
#include "net/packet.h"
#include "net/wire_text.h"
#include "server/server.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"

namespace velkor {
namespace {

using test::Packet;
using test::TestClient;
using test::TestServer;

// "日本語" and "検索失敗" in both codings.
const std::string kNihongoUtf8 = "日本語";
const std::string kNihongoCp932 = "\x93\xFA\x96\x7B\x8C\xEA";
const std::string kNoticeUtf8 = "検索失敗";
const std::string kNoticeCp932 = "\x8C\x9F\x8D\xF5\x8E\xB8\x94\x73";

// A server whose command 9000 records the payload it is handed and answers with `reply`.
class WireTextTest : public ::testing::Test {
 protected:
  void Start(const std::string& config) {
    ts = std::make_unique<TestServer>(config);
    ts->server().handler_overrides[9000] = [this](Server& s) {
      seen.push_back(s.current.cmd.cmd);
      s.current.connection->SendCmd(9001, reply);
    };
  }

  // Sends `payload` as 9000 and returns the reply's payload as it arrived.
  std::string Ask(TestClient& c, const std::string& payload) {
    c.Send(9000, payload);
    std::optional<Packet> p = c.ReadUntil(9001, ts->pump());
    EXPECT_TRUE(p.has_value()) << payload;
    return p ? p->payload : std::string();
  }

  std::unique_ptr<TestServer> ts;
  std::vector<std::string> seen;
  std::string reply = kNoticeUtf8;
};

TEST_F(WireTextTest, PayloadsReachHandlersInUtf8AndRepliesLeaveInTheConnectionsCoding) {
  struct Step {
    std::string sent;      // on the wire
    std::string seen;      // by the handler
    std::string replied;   // the reply "検索失敗" on the wire
  };
  struct Case {
    const char* what;
    const char* config;
    std::vector<Step> steps;
  } cases[] = {
      {"utf-8 converts nothing, whatever arrives", "Encoding=utf-8\n",
       {{kNihongoUtf8, kNihongoUtf8, kNoticeUtf8}, {kNihongoCp932, kNihongoCp932, kNoticeUtf8}}},
      {"cp932 converts both ways", "Encoding=cp932\n",
       {{"ascii", "ascii", kNoticeCp932}, {kNihongoCp932, kNihongoUtf8, kNoticeCp932}}},
      {"auto: ASCII keeps AutoDefault, a CP932 payload decides for good", "Encoding=auto\n",
       {{"ascii", "ascii", kNoticeUtf8},
        {kNihongoCp932, kNihongoUtf8, kNoticeCp932},
        // Well-formed UTF-8 now, but read as CP932: half-width katakana.
        {"\xC3\xA9", "ﾃｩ", kNoticeCp932}}},
      {"auto with AutoDefault cp932: a UTF-8 payload decides for good", "Encoding=auto\nAutoDefault=cp932\n",
       {{"ascii", "ascii", kNoticeCp932}, {kNihongoUtf8, kNihongoUtf8, kNoticeUtf8}, {kNihongoCp932, kNihongoCp932, kNoticeUtf8}}},
      {"an unknown name is UTF-8", "Encoding=sjis\n", {{kNihongoCp932, kNihongoCp932, kNoticeUtf8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.config);
    TestClient client;
    ASSERT_TRUE(client.Connect(ts->port()));
    for (const Step& step : c.steps) {
      seen.clear();
      EXPECT_EQ(Ask(client, step.sent), step.replied) << step.sent;
      EXPECT_EQ(seen, std::vector<std::string>{step.seen});
    }
    client.Close();
    ts.reset();
  }
}

TEST_F(WireTextTest, AConnectionThatOpensWithTheLinkLoginSpeaksUtf8) {
  // Servers speak UTF-8 to each other whatever their clients do.
  struct Case {
    const char* config;
    uint32_t opening;  // the link login, or a server's login without it
  } cases[] = {{"Encoding=cp932\n", 920}, {"Encoding=auto\nAutoDefault=cp932\n", 920}, {"Encoding=cp932\n", 8000}};
  for (const auto& [config, opening] : cases) {
    SCOPED_TRACE(config + std::to_string(opening));
    Start(config);
    ts->server().handler_overrides[opening] = [](Server&) {};  // the links' handshake is theirs to test
    TestClient link;
    link.set_big_endian(opening == 920);  // 920 is how a link makes itself known as big-endian
    ASSERT_TRUE(link.Connect(ts->port()));
    TLocalUser* conn = test::ServerSideOf(*ts, link);
    ASSERT_NE(conn, nullptr);
    link.Send(opening, "00");
    for (int i = 0; i < 20 && conn->Text != WireText::kUtf8; ++i) ts->Pump();
    EXPECT_EQ(conn->Text, WireText::kUtf8);
    seen.clear();
    EXPECT_EQ(Ask(link, kNihongoUtf8), kNoticeUtf8);
    EXPECT_EQ(seen, std::vector<std::string>{kNihongoUtf8});
    link.Close();
    ts.reset();
  }
}

TEST_F(WireTextTest, TheIncomingLimitCountsWireBytesAndTheTextMayGrowPastIt) {
  Start("Encoding=cp932\n");
  TestClient client;
  ASSERT_TRUE(client.Connect(ts->port()));
  struct Case {
    const char* what;
    std::string sent;
    size_t seen_bytes;
  } cases[] = {
      // 4094 kanji of 2 bytes become 3 bytes each.
      {"kanji", [] {
         std::string s;
         for (int i = 0; i < 4094; ++i) s += kNihongoCp932.substr(0, 2);
         return s;
       }(),
       4094 * 3},
      // Each stray byte becomes a 4-byte escape: 8188 bytes, 32752 in the server.
      {"bytes that do not convert", std::string(8188, '\xFF'), 8188 * 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.sent.size(), 8188u) << c.what;
    seen.clear();
    EXPECT_EQ(Ask(client, c.sent), kNoticeCp932) << c.what;
    ASSERT_EQ(seen.size(), 1u) << c.what;
    EXPECT_EQ(seen[0].size(), c.seen_bytes) << c.what;
    EXPECT_EQ(cp932::FromUtf8(seen[0]), c.sent) << c.what;
  }
  // One byte more on the wire is a protocol error, as for any client.
  client.SendRaw(FramePacket(9000, std::string(8189, 'a'), false));
  EXPECT_TRUE(client.WaitClosed(ts->pump()));
}

TEST_F(WireTextTest, TheOutgoingLimitCountsWireBytes) {
  // 22,000 kanji: 66,000 bytes of UTF-8, too long for a packet, but 44,000 bytes of CP932.
  std::string kanji;
  for (int i = 0; i < 22000; ++i) kanji += "漢";
  ASSERT_GT(kanji.size(), 0xFFFFu);
  for (const char* config : {"Encoding=utf-8\n", "Encoding=cp932\n"}) {
    SCOPED_TRACE(config);
    Start(config);
    TestClient client;
    ASSERT_TRUE(client.Connect(ts->port()));
    TLocalUser* conn = test::ServerSideOf(*ts, client);
    ASSERT_NE(conn, nullptr);
    conn->SendCmd(9001, kanji);
    conn->SendCmd(9001, "after");
    std::vector<Packet> got;
    for (int i = 0; i < 2; ++i) {
      std::optional<Packet> p = client.ReadUntil(9001, ts->pump());
      if (p) got.push_back(*p);
      if (p && p->payload == "after") break;
    }
    ASSERT_FALSE(got.empty());
    if (std::string(config) == "Encoding=cp932\n") {
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0].payload.size(), 44000u);
      EXPECT_EQ(cp932::ToUtf8(got[0].payload), kanji);
    } else {
      ASSERT_EQ(got.size(), 1u);  // refused, and logged; the next packet is intact
    }
    EXPECT_EQ(got.back().payload, "after");
    client.Close();
    ts.reset();
  }
}

TEST(WireFormTest, APacketIsFramedOncePerByteOrderAndCoding) {
  // The four forms a packet shared by many connections may need.
  const std::string utf8 = "検索失敗";
  EXPECT_EQ(FrameInForm(0, 404, utf8), FramePacket(404, utf8, false));
  EXPECT_EQ(FrameInForm(2, 404, utf8), FramePacket(404, utf8, true));
  EXPECT_EQ(FrameInForm(1, 404, utf8), FramePacket(404, kNoticeCp932, false));
  EXPECT_EQ(FrameInForm(3, 404, utf8), FramePacket(404, kNoticeCp932, true));
  EXPECT_EQ(FrameInForm(3, 404, "ascii"), FramePacket(404, "ascii", true));

  TestServer ts("Encoding=cp932\n");
  TestClient client;
  ASSERT_TRUE(client.Connect(ts.port()));
  TLocalUser* conn = test::ServerSideOf(ts, client);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(WireFormOf(*conn), 1u);
  conn->Set(Connection::kBigEndian);
  EXPECT_EQ(WireFormOf(*conn), 3u);
  conn->Text = WireText::kUndecidedUtf8;
  EXPECT_EQ(WireFormOf(*conn), 2u);
}

}  // namespace
}  // namespace velkor
