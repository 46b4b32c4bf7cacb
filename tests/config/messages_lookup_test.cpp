// Look-up and substitution of message texts: Msg, Msg1, Msg5, escapes and id bounds.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "config/messages.h"

namespace velkor {
namespace {

TEST(MessagesFill, Msg5TakesPositionsFromTheTemplate) {
  // The documented case: "$2 $1" with x and y gives "y x".
  EXPECT_EQ(FillArgs("$2 $1", {"x", "y", "", "", ""}), "y x");
  // An argument holding a later placeholder is copied, not substituted again.
  EXPECT_EQ(FillArgs("$1 / $2", {"$2", "b", "", "", ""}), "$2 / b");
  EXPECT_EQ(FillArgs("<$1> $2", {"$1$2$3", "$1", "", "", ""}), "<$1$2$3> $1");
  // Only the first occurrence of each placeholder is replaced.
  EXPECT_EQ(FillArgs("$1 $1 $2 $2", {"a", "b", "", "", ""}), "a $1 b $2");
  // Absent arguments become empty texts; placeholders beyond $5 stay.
  EXPECT_EQ(FillArgs("[$1][$3][$5][$6]", {"a", "", "", "", ""}), "[a][][][$6]");
  // All five, in reverse order, with arguments of different lengths.
  EXPECT_EQ(FillArgs("$5$4$3$2$1", {"1", "22", "333", "4444", "55555"}), "555554444333221");
  EXPECT_EQ(FillArgs("no marks", {"a", "b", "c", "d", "e"}), "no marks");
  EXPECT_EQ(FillArgs("$", {"a", "", "", "", ""}), "$");
  EXPECT_EQ(FillArgs("$$1", {"a", "", "", "", ""}), "$a");
}

TEST(MessagesFill, Msg1ReplacesTheFirstMarkOnceAndLeavesOthers) {
  EXPECT_EQ(FillFirstArg("no placeholder here", "x"), "no placeholder here");
  EXPECT_EQ(FillFirstArg("$1 and $1", "x"), "x and $1");
  EXPECT_EQ(FillFirstArg("$1 $2", "$1"), "$1 $2");
  EXPECT_EQ(FillFirstArg("end $1", ""), "end ");
}

TEST(MessagesFill, EscapesBecomeTabsAndLineFeeds) {
  EXPECT_EQ(ExpandEscapes("a\\tb\\nc"), "a\tb\nc");
  EXPECT_EQ(ExpandEscapes("\\t\\t\\n\\n"), "\t\t\n\n");
  // Other backslashes stay; a backslash before an escape pair is kept as it is.
  EXPECT_EQ(ExpandEscapes("C:\\dir\\x"), "C:\\dir\\x");
  EXPECT_EQ(ExpandEscapes("\\\\n"), "\\\n");
  EXPECT_EQ(ExpandEscapes("trailing\\"), "trailing\\");
  EXPECT_EQ(ExpandEscapes("\t already"), "\t already");
}

TEST(MessagesArg, NumbersAreWrittenInDecimal) {
  EXPECT_EQ(MsgArg(0).View(), "0");
  EXPECT_EQ(MsgArg(-42).View(), "-42");
  EXPECT_EQ(MsgArg(std::numeric_limits<std::int32_t>::min()).View(), "-2147483648");
  EXPECT_EQ(MsgArg(std::numeric_limits<std::int64_t>::min()).View(), "-9223372036854775808");
  EXPECT_EQ(MsgArg(std::numeric_limits<std::uint64_t>::max()).View(), "18446744073709551615");
  EXPECT_EQ(MsgArg(static_cast<unsigned short>(8888)).View(), "8888");
  EXPECT_EQ(MsgArg("text").View(), "text");
  EXPECT_EQ(MsgArg(std::string("owned")).View(), "owned");
  EXPECT_EQ(MsgArg(static_cast<const char*>(nullptr)).View(), "");
  // A copied numeric argument still shows its own digits.
  MsgArg original(1234);
  MsgArg copy = original;
  EXPECT_EQ(copy.View(), "1234");
}

class MessagesLookupTest : public ::testing::Test {
 protected:
  Messages messages_;
};

TEST_F(MessagesLookupTest, StartsUndefinedExceptTheFixedTexts) {
  EXPECT_EQ(messages_.Msg(msg::SERVER_LISTEN), "未定義");
  EXPECT_EQ(messages_.Msg(msg::GHOST), "未定義");
  EXPECT_EQ(messages_.Msg(msg::ACCESS_DENIED), "アクセス拒否");
  EXPECT_EQ(messages_.Msg(msg::BAD_ARG_COUNT), "引数の数がおかしいです");
  EXPECT_EQ(messages_.Msg1(msg::USER_OFFLINE_NICK, "bob"), "ユーザーbobはオフラインです");
}

TEST_F(MessagesLookupTest, IdsOutsideTheTableGiveEmptyTexts) {
  EXPECT_EQ(messages_.Msg(833), "");
  EXPECT_EQ(messages_.Msg(100000), "");
  EXPECT_EQ(messages_.Msg(-1), "");
  EXPECT_EQ(messages_.Msg1(833, "x"), "");
  EXPECT_EQ(messages_.Msg5(-5, "x", "y"), "");
  EXPECT_EQ(messages_.Msg(832), "未定義");
  EXPECT_EQ(messages_.Msg(0), "未定義");
}

TEST_F(MessagesLookupTest, UnassignedIdsStayUndefinedAfterLoadingTheShippedTexts) {
  messages_.LoadBuiltInTexts();
  for (int id : {108, 109, 202, 224, 232, 439, 440, 441, 442, 458, 494, 500, 501, 776, 800, 832})
    EXPECT_EQ(messages_.Msg(id), "未定義") << id;
}

TEST_F(MessagesLookupTest, FixedTextsTakeTheirArguments) {
  EXPECT_EQ(messages_.Msg5(msg::LEVEL_CHANGED, "op", "bob", "Moderator", 2),
            "<op> bobのユーザーレベルをModerator(2)にしました。");
  EXPECT_EQ(messages_.Msg1(msg::SERVER_FULL, 500), "このサーバーは満員です (500人のユーザー)");
  EXPECT_EQ(messages_.Msg1(msg::INVALID_COMMAND, "$2"), "不正なコマンドです [$2]");
  // Msg1 fills only $1.
  EXPECT_EQ(messages_.Msg1(msg::ACCOUNT_DELETED, "op"), "<op> $2のアカウントを削除しました。理由: $3");
  // Msg5 with missing arguments leaves their places empty.
  EXPECT_EQ(messages_.Msg5(msg::ACCOUNT_DELETED, "op", "bob"), "<op> bobのアカウントを削除しました。理由: ");
}

TEST_F(MessagesLookupTest, NumberFormsMatchTheTextForms) {
  messages_.LoadBuiltInTexts();
  EXPECT_EQ(messages_.Msg1(msg::SERVER_LISTEN, 8888), messages_.Msg1(msg::SERVER_LISTEN, "8888"));
  EXPECT_EQ(messages_.Msg5(msg::SHARE_LIMIT, "a.mp3", 100), messages_.Msg5(msg::SHARE_LIMIT, "a.mp3", "100"));
  EXPECT_EQ(messages_.Msg5(msg::MINSHARE, 10, 3), messages_.Msg5(msg::MINSHARE, "10", "3"));
  EXPECT_EQ(messages_.Msg5(msg::CHANGEVAR, "op", "max_users", 600),
            messages_.Msg5(msg::CHANGEVAR, "op", "max_users", "600"));
  EXPECT_EQ(messages_.Msg5(msg::SHARE_LIMIT, 7, "x"), messages_.Msg5(msg::SHARE_LIMIT, "7", "x"));
}

TEST_F(MessagesLookupTest, ShippedTextsAreFilledInTheirPlaces) {
  messages_.LoadBuiltInTexts();
  const std::string line = messages_.Msg5(msg::USERONLINE, "bob", "WinMX v3.31", "10.0.0.1");
  EXPECT_NE(line.find("bob"), std::string::npos);
  EXPECT_NE(line.find("WinMX v3.31"), std::string::npos);
  EXPECT_NE(line.find("10.0.0.1"), std::string::npos);
  EXPECT_EQ(line.find('$'), std::string::npos);
  // Whois lines carry their own line break through the escape in the file.
  const std::string whois = messages_.Msg1(msg::USER, "bob");
  ASSERT_FALSE(whois.empty());
  EXPECT_EQ(whois.back(), '\n');
  EXPECT_EQ(whois.find('\\'), std::string::npos);
}

}  // namespace
}  // namespace velkor
