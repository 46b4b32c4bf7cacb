// A channel line is framed once per form its members need (byte order and text coding):
// on an `auto` server, members that speak UTF-8 and CP932, one of them big-endian, each
// get the line in their own coding, and the undecided ones in AutoDefault's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_test_support.h"
#include "core/cp932.h"
#include "net/connection.h"

namespace velkor::test {
namespace {

std::string Cp932(const std::string& utf8) { return cp932::FromUtf8(utf8); }

class ChannelCodingTest : public ChannelTest {
 public:
  ChannelCodingTest() : ChannelTest("Encoding=auto\n") {}
};

TEST_F(ChannelCodingTest, EachMemberGetsTheLineInItsOwnCoding) {
  Chatter& u8 = Add("utf8");
  Chatter& cp = Add("cp932");
  Chatter& big = Add("bigcp932");
  big.conn->Set(Connection::kBigEndian);
  big.client.set_big_endian(true);
  for (Chatter* c : {&u8, &cp, &big}) Join(*c, "#room");
  DrainAll();

  // The first CP932 line decides its sender; the members not decided yet get UTF-8.
  EXPECT_EQ(PayloadsOf(Send(cp, 402, "#room " + Cp932("こんにちは")), 403),
            std::vector<std::string>{"#room cp932 " + Cp932("こんにちは")});
  EXPECT_EQ(PayloadsOf(Drain(u8), 403), std::vector<std::string>{"#room cp932 こんにちは"});
  EXPECT_EQ(PayloadsOf(Drain(big), 403), std::vector<std::string>{"#room cp932 こんにちは"});

  Send(big, 402, "#room " + Cp932("元気"));
  EXPECT_EQ(PayloadsOf(Drain(cp), 403), std::vector<std::string>{"#room bigcp932 " + Cp932("元気")});
  Send(u8, 402, "#room さようなら");
  EXPECT_EQ(big.conn->Text, WireText::kCp932);
  EXPECT_EQ(u8.conn->Text, WireText::kUtf8);

  // Now three forms of one line: UTF-8, CP932, CP932 big-endian.
  EXPECT_EQ(PayloadsOf(Send(u8, 402, "#room また明日"), 403), std::vector<std::string>{"#room utf8 また明日"});
  const std::string cpLine = "#room utf8 " + Cp932("また明日");
  for (Chatter* c : {&cp, &big}) {
    std::vector<std::string> got = PayloadsOf(Drain(*c), 403);
    ASSERT_FALSE(got.empty()) << c->nick;
    EXPECT_EQ(got.back(), cpLine) << c->nick;
  }
}

}  // namespace
}  // namespace velkor::test
