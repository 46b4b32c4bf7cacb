/*
 * Checks the address replacement list by feeding it text or single entries and asking what a peer
 * address turns into. Text splits into a replacement for users on the server's own machine and an
 * ordered list of pattern entries; ReplacedAddress then runs a peer through both. Host names go
 * through a resolver that the fixture backs with a plain map, so results depend on no real DNS and
 * a test can change a name between two calls. The saving tests read the written text back into a
 * second list and compare the two.
 */
#include "users/ips.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/address.h"
#include "core/temp_dir.h"

namespace velkor {
namespace {

class IpListTest : public ::testing::Test {
 protected:
  // Names the background resolver already knows.
  TIpList::Resolver resolver = [this](std::string_view host) -> std::optional<uint32_t> {
    ++lookups;
    auto it = hosts.find(std::string(host));
    // A name missing from the map, such as unknown.example in the tests below, stands for a host
    // that cannot be resolved.
    if (it == hosts.end()) return std::nullopt;
    return ParseAddress(it->second);
  };
  std::map<std::string, std::string> hosts = {{"server.example", "62.63.64.65"}, {"nat.example", "62.63.64.70"}};
  int lookups = 0;

  uint32_t Replaced(const TIpList& list, const char* peer, const char* local = "127.0.0.1") {
    return list.ReplacedAddress(ParseAddress(peer), ParseAddress(local), "server.example", resolver);
  }
  test_util::TempDir dir;
  std::string path = dir.File("ips");
};

// Of the two-field lines, the _local_ one sets the local replacement and the other four become
// entries, in file order. Comments, the blank line and lines with one or three fields are dropped,
// and the carriage returns do not end up in the fields.
TEST_F(IpListTest, LoadReadsKindsAndSkipsOthers) {
  dir.Write("ips",
            "# comment line\r\n"
            "_local_ _server_\r\n"
            "192.168.* 62.63.64.66\r\n"
            "10.0.0.? nat.example\r\n"
            "1.2.3.4 nat.example\r\n"
            "1.2.3.5 62.63.64.67\r\n"
            "# 9.9.9.9\r\n"
            "three fields here\r\n"
            "single\r\n"
            "\r\n");
  TIpList list;
  ASSERT_TRUE(list.LoadFromFile(path));
  EXPECT_EQ(list.LocalReplacement(), "_server_");
  ASSERT_EQ(list.Entries().size(), 4u);
  EXPECT_EQ(list.Entries()[0].kind, TIpEntry::kWildcard);
  EXPECT_EQ(list.Entries()[0].pattern, "192.168.*");
  EXPECT_EQ(list.Entries()[0].replacement, "62.63.64.66");
  // The pattern decides first: this entry's replacement is a host name, yet the wildcard keeps it
  // from being an exact host entry.
  EXPECT_EQ(list.Entries()[1].kind, TIpEntry::kWildcard);
  EXPECT_EQ(list.Entries()[2].kind, TIpEntry::kExactHost);
  EXPECT_EQ(list.Entries()[3].kind, TIpEntry::kExactAddress);
  EXPECT_EQ(list.Entries()[3].replacement, "62.63.64.67");
}

TEST_F(IpListTest, UserOnServerMachineGetsReportHostAddress) {
  dir.Write("ips", "_local_ _server_\n");
  TIpList list;
  ASSERT_TRUE(list.LoadFromFile(path));
  EXPECT_EQ(Replaced(list, "127.0.0.1", "127.0.0.1"), ParseAddress("62.63.64.65"));
  EXPECT_EQ(Replaced(list, "5.5.5.5", "127.0.0.1"), ParseAddress("5.5.5.5"));
  EXPECT_EQ(list.LocalAddress("server.example", resolver), ParseAddress("62.63.64.65"));
}

TEST_F(IpListTest, MissingFileActsAsLocalServer) {
  TIpList list;
  // A failed load still leaves a usable list: the local replacement becomes _server_, unlike a
  // readable file without a _local_ line, which leaves it empty.
  EXPECT_FALSE(list.LoadFromFile(dir.File("absent")));
  EXPECT_EQ(list.LocalReplacement(), "_server_");
  EXPECT_EQ(Replaced(list, "127.0.0.1", "127.0.0.1"), ParseAddress("62.63.64.65"));
}

TEST_F(IpListTest, LocalReplacementForms) {
  TIpList list;
  list.SetLocalReplacement("9.8.7.6");
  EXPECT_EQ(Replaced(list, "127.0.0.1"), ParseAddress("9.8.7.6"));
  list.SetLocalReplacement("nat.example");
  EXPECT_EQ(Replaced(list, "127.0.0.1"), ParseAddress("62.63.64.70"));
  list.SetLocalReplacement("unknown.example");
  EXPECT_EQ(Replaced(list, "127.0.0.1"), ParseAddress("127.0.0.1"));
  // Without a usable replacement the two calls differ: ReplacedAddress falls back to the peer's
  // address, while LocalAddress has nothing to fall back to and returns nullopt.
  EXPECT_EQ(list.LocalAddress("server.example", resolver), std::nullopt);
  list.SetLocalReplacement("");
  EXPECT_EQ(Replaced(list, "127.0.0.1"), ParseAddress("127.0.0.1"));
  EXPECT_EQ(list.LocalAddress("server.example", resolver), std::nullopt);
  // The server's host name not known yet: the address stays.
  list.SetLocalReplacement("_server_");
  EXPECT_EQ(list.ReplacedAddress(ParseAddress("127.0.0.1"), ParseAddress("127.0.0.1"), "", resolver),
            ParseAddress("127.0.0.1"));
}

TEST_F(IpListTest, LastMatchingWildcardWins) {
  TIpList list;
  list.AddEntry("192.168.*", "62.63.64.66");
  list.AddEntry("192.168.1.*", "_server_");
  list.AddEntry("10.*", "unknown.example");
  EXPECT_EQ(Replaced(list, "192.168.5.5"), ParseAddress("62.63.64.66"));
  EXPECT_EQ(Replaced(list, "192.168.1.5"), ParseAddress("62.63.64.65"));
  EXPECT_EQ(Replaced(list, "10.1.1.1"), ParseAddress("10.1.1.1"));  // unresolvable: unchanged
  EXPECT_EQ(Replaced(list, "11.1.1.1"), ParseAddress("11.1.1.1"));
}

TEST_F(IpListTest, ExactEntriesStopTheScan) {
  TIpList list;
  list.AddEntry("1.2.3.4", "62.63.64.67");
  list.AddEntry("1.2.3.*", "62.63.64.66");
  list.AddEntry("1.2.3.5", "nat.example");
  list.AddEntry("1.2.3.6", "unknown.example");
  list.AddEntry("1.2.3.?", "62.63.64.99");
  EXPECT_EQ(Replaced(list, "1.2.3.4"), ParseAddress("62.63.64.67"));
  EXPECT_EQ(Replaced(list, "1.2.3.5"), ParseAddress("62.63.64.70"));
  // An exact host entry that does not resolve ends the scan and keeps what was found so far.
  EXPECT_EQ(Replaced(list, "1.2.3.6"), ParseAddress("62.63.64.66"));
  // No exact entry matches here, so the scan reaches the end and the last wildcard decides.
  EXPECT_EQ(Replaced(list, "1.2.3.7"), ParseAddress("62.63.64.99"));
}

TEST_F(IpListTest, HostEntryIsResolvedAtEachUse) {
  TIpList list;
  list.AddEntry("1.2.3.4", "nat.example");
  EXPECT_EQ(Replaced(list, "1.2.3.4"), ParseAddress("62.63.64.70"));
  // The entry keeps the host name, not an address, so a change in the resolver shows without
  // reloading the list. Once the name is gone, the peer's own address returns rather than the last
  // known result.
  hosts["nat.example"] = "62.63.64.71";
  EXPECT_EQ(Replaced(list, "1.2.3.4"), ParseAddress("62.63.64.71"));
  hosts.erase("nat.example");
  EXPECT_EQ(Replaced(list, "1.2.3.4"), ParseAddress("1.2.3.4"));
}

TEST_F(IpListTest, BadReplacementsChangeNothing) {
  TIpList list;
  std::string many;
  for (int i = 0; i < 31; ++i) many += "*1";
  list.AddEntry(many, "62.63.64.66");     // a mask that cannot be used
  list.AddEntry("1.2.3.*", "1.2.3");      // digits and dots, but no address
  EXPECT_EQ(Replaced(list, "1.2.3.4"), ParseAddress("1.2.3.4"));
}

TEST_F(IpListTest, SaveWritesHeaderAndReadsBack) {
  TIpList list;
  list.SetLocalReplacement("_server_");
  list.AddEntry("192.168.*", "62.63.64.66");
  list.AddEntry("1.2.3.4", "nat.example");
  // The blank forces quoting in the file, so a double quote inside a field cannot be kept: it
  // comes back as a backquote, and the trailing newline is lost.
  list.AddEntry("two words", "\"quoted\" text\n");
  ASSERT_TRUE(list.SaveToFile(path));
  const std::string text = dir.Read("ips");
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind(
                "# このファイルには、次の形式に変換されるIPの一覧が書いてあります\n"
                "# 形式:\n"
                "#  user_ip replace_ip\n"
                "#  \"_local_\" はこのコンピュータに属するすべてのipを意味します。 (ユーザーとサーバーが同じコンピューター上にいる)\n"
                "#  \"_server_\" はこのサーバーのホスト名のエイリアスです。 (ホスト名はサーバー設定で設定されていること)\n"
                "# 例:\n"
                "#  _local_ _server_\n",
                0),
            0u);
  EXPECT_NE(text.find("#  62.63.64.66 62.63.64.67\n#  192.168.* _server_\n_local_ _server_\n192.168.* 62.63.64.66\n"
                      "1.2.3.4 nat.example\n"),
            std::string::npos);
  TIpList back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.LocalReplacement(), "_server_");
  ASSERT_EQ(back.Entries().size(), 3u);  // the example lines in the header are not entries
  EXPECT_EQ(back.Entries()[1].pattern, "1.2.3.4");
  EXPECT_EQ(back.Entries()[1].kind, TIpEntry::kExactHost);
  EXPECT_EQ(back.Entries()[2].pattern, "two words");
  EXPECT_EQ(back.Entries()[2].replacement, "`quoted` text");
}

TEST_F(IpListTest, NoLocalLineWithoutLocalReplacement) {
  TIpList list;
  list.AddEntry("1.2.3.4", "5.6.7.8");
  // The leading newline matters: the header mentions _local_ too, but there it follows a comment
  // sign and never starts a line.
  EXPECT_EQ(list.FileText().find("\n_local_"), std::string::npos);
  ASSERT_TRUE(list.SaveToFile(path));
  TIpList back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.LocalReplacement(), "");
  EXPECT_EQ(Replaced(back, "127.0.0.1"), ParseAddress("127.0.0.1"));
}

// Found by fuzzing: a pattern whose control bytes the writer turns into trimmed blanks could
// come back as something else ("\x01\x02_local_" as the local replacement, "\x01#" as a
// comment). The reader takes the fields in the form the writer gives them.
TEST_F(IpListTest, FieldsMeanWhatTheyWillMeanWhenTheSavedFileIsRead) {
  TIpList list;
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and the 10 of the address would become part of it.
  list.LoadFromText("\x01\x02_local_ e\n\x01# 1.2.3.4\n\x02\x7f" "10.0.0.* 5.6.7.8\x03\n");
  EXPECT_EQ(list.LocalReplacement(), "e");
  ASSERT_EQ(list.Entries().size(), 1u);
  EXPECT_EQ(list.Entries()[0].pattern, "10.0.0.*");
  EXPECT_EQ(list.Entries()[0].replacement, "5.6.7.8");
  TIpList back;
  back.LoadFromText(list.FileText());
  EXPECT_EQ(back.LocalReplacement(), "e");
  EXPECT_EQ(back.Entries().size(), 1u);
  // Writing what was read back gives the same text again, so repeated loading and saving cannot
  // drift.
  EXPECT_EQ(back.FileText(), list.FileText());
}

}  // namespace
}  // namespace velkor
