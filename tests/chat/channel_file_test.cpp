// The "channels" file and the channels' messages of the day: what a registered channel
// keeps over a restart, how the file reads, and that no topic, list entry or channel name
// can change the file's meaning or write outside the program directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chat/channel_file.h"
#include "chat/chat_test_support.h"
#include "core/text_file.h"

namespace velkor {
namespace {

using test::Chatter;
using test::Lines;
using test::PayloadsOf;

// The saved file opens with these five lines, and the tests compare them exactly. Each starts with
// ";", so the loader skips them as comments. A server without channels writes these lines and
// nothing else.
const std::vector<std::string> kHeader = {
    "; ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。",
    "; 編集中にサーバーが稼動していないことを確認してください。",
    ";",
    "; 形式: チャンネル名 \"トピック\" 定員 レベル 管理 プライベート トピック変更可能 \"入室禁止者\" \"オペレーター\" \"発言権者\"",
    ";",
};

// The result of ReadTextLines is not checked here, so a failed read shows only as a difference in
// the lines the caller compares.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  ReadTextLines(path, lines);
  return lines;
}

// Two servers run one after the other on the same folder. A test sets up channels through the
// first, calls Restart(), then looks at the files through Dir() and at the loaded channels through
// second().
class ChannelFileTest : public ::testing::Test {
 protected:
  // Stops the first server (which saves) and starts a second one in the same folder.
  void Restart() {
    // The stop must come first: it writes the files that the second server loads while it is being
    // constructed.
    first_->ts().Stop();
    // The empty settings text means defaults. The first scene is stopped but not destroyed,
    // because Dir() still asks it for the folder's path.
    second_ = std::make_unique<test::TestServer>(std::string(), first_->ts().program_dir());
  }
  test::ChannelScene& first() { return *first_; }
  // Valid only after Restart(): until then second_ is null.
  Server& second() { return second_->server(); }
  // Ends in "/", so a file name can be appended directly.
  std::string Dir() { return first_->ts().program_dir() + "/"; }

  // Members are destroyed in reverse order, so the second server goes before the scene whose
  // folder it was given.
  std::unique_ptr<test::ChannelScene> first_ = std::make_unique<test::ChannelScene>();
  std::unique_ptr<test::TestServer> second_;
};

TEST_F(ChannelFileTest, RegisteredChannelComesBackWithItsListsAndMotd) {
  test::ChannelScene& t = first();
  Chatter& mod = t.Add("mod", 2);
  Chatter& alice = t.Add("alice");
  t.Join(mod, "#keep");
  t.Join(alice, "#gone");
  // Only #keep is made registered. #gone stays an ordinary channel, which is why the restart must
  // leave no trace of it.
  t.Send(mod, 10209, "#keep +registered +moderated +topic");
  // The later ban ends up in front: after both commands the list reads "*!10.1.2.*", then
  // "troll!*", and the file keeps that order.
  t.Send(mod, 422, "#keep troll!*");
  t.Send(mod, 422, "#keep *!10.1.2.*");
  // Nicks are stored in lower case, so "Alice" comes back as "alice". The voiced list below does
  // the same with "Dave".
  t.Send(mod, 10204, "#keep Alice carol");
  t.Send(mod, 10211, "#keep Dave erin");
  t.Send(mod, 826, "#keep 42");
  t.Send(mod, 410, "#keep a \"quoted\" topic");
  // This pointer belongs to the first server's table, so it is used only before the restart.
  TChannel* keep = t.Channel("#keep");
  // The text is changed in memory only; the stop in Restart() is what writes it to chmotd.#keep.
  keep->Motd.Clear();
  keep->Motd.Append("; a comment");
  keep->Motd.Append("welcome $user$");
  Restart();
  // After the topic come limit 42, level 1, then moderated 1, private 0 and topic 1. The three
  // quoted lists follow, with a space after each entry. Being registered has no field of its own,
  // since only registered channels are written.
  EXPECT_EQ(FileLines(Dir() + "channels"),
            ([] {
              std::vector<std::string> v = kHeader;
              v.push_back("#keep \"a `quoted` topic\" 42 1 1 0 1 \"*!10.1.2.* troll!* \" \"alice carol \" \"dave erin \"");
              return v;
            }()));
  EXPECT_EQ(FileLines(Dir() + "chmotd.#keep"), (std::vector<std::string>{"; a comment", "welcome $user$"}));
  EXPECT_FALSE(std::filesystem::exists(Dir() + "chmotd.#gone"));

  // The lookup ignores case: "#KEEP" finds "#keep".
  TChannel* ch = second().chat->channels.Find("#KEEP");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(second().chat->channels.Count(), 1u);
  EXPECT_EQ(ch->Topic, "a `quoted` topic");
  EXPECT_EQ(ch->Limit, 42);
  EXPECT_EQ(ch->Level, 1);
  // The registered flag is set by the loader for a channel it reads, as the line holds no value
  // for it.
  EXPECT_EQ(ch->Modes, kChannelRegistered | kChannelModerated | kChannelTopic);
  EXPECT_EQ(ch->Bans.ToVector(), (std::vector<std::string>{"*!10.1.2.*", "troll!*"}));
  EXPECT_EQ(ch->Operators.ToVector(), (std::vector<std::string>{"alice", "carol"}));
  EXPECT_EQ(ch->Voiced.ToVector(), (std::vector<std::string>{"dave", "erin"}));
  EXPECT_EQ(ch->Motd.ToVector(), (std::vector<std::string>{"; a comment", "welcome $user$"}));
  // Members are not part of the file: mod was in the channel at the stop, yet it loads empty.
  EXPECT_TRUE(ch->Members.empty());
}

TEST_F(ChannelFileTest, TopicsCannotForgeFieldsOrLines) {
  test::ChannelScene& t = first();
  Chatter& alice = t.Add("alice");
  t.Join(alice, "#a");
  t.Join(alice, "#b");
  // The registered flag gets the channel into the file, and the topic flag lets a plain member
  // such as alice change its topic. Both are set directly, so no moderator is needed.
  for (const char* name : {"#a", "#b"}) t.Channel(name)->Modes |= kChannelRegistered | kChannelTopic;
  // A member of a TOPIC channel writes topics that, stored raw, would make her an operator.
  t.Send(alice, 410, "#a x\" 100 1 0 0 0 \"\" \"alice\" \"");
  // The carriage return and the line feed each become one space, hence the two spaces in "y
  // #evil". Raw, they would have started a second line that defines #evil with alice as operator.
  t.Send(alice, 410, "#b y\r\n#evil \"t\" 100 0 0 0 0 \"\" \"alice\" \"\"");
  // Copied into strings, because the comparison after the restart needs the first server's values.
  const std::string topicA = t.Channel("#a")->Topic;
  const std::string topicB = t.Channel("#b")->Topic;
  EXPECT_EQ(topicA, "x` 100 1 0 0 0 `` `alice` `");
  EXPECT_EQ(topicB, "y  #evil `t` 100 0 0 0 0 `` `alice` ``");
  Restart();
  // One line for each of the two channels, so neither topic spilled over into a line of its own.
  EXPECT_EQ(FileLines(Dir() + "channels").size(), kHeader.size() + 2);
  ASSERT_NE(second().chat->channels.Find("#a"), nullptr);
  ASSERT_NE(second().chat->channels.Find("#b"), nullptr);
  EXPECT_EQ(second().chat->channels.Find("#evil"), nullptr);
  // The topic was already cleaned when it was set, so saving and loading must not change it again.
  EXPECT_EQ(second().chat->channels.Find("#a")->Topic, topicA);
  EXPECT_EQ(second().chat->channels.Find("#b")->Topic, topicB);
  EXPECT_TRUE(second().chat->channels.Find("#a")->Operators.Empty());
  EXPECT_TRUE(second().chat->channels.Find("#b")->Operators.Empty());
}

TEST_F(ChannelFileTest, ListEntriesThatCouldNotReadBackAreNeverWritten) {
  test::ChannelScene& t = first();
  Chatter& mod = t.Add("mod", 2);
  t.Join(mod, "#l");
  TChannel* ch = t.Channel("#l");
  // Without the flag the channel would not be saved at all, and the test could not tell dropped
  // entries from a dropped channel.
  ch->Modes |= kChannelRegistered;
  // What a link or a future path might put in: the file keeps only what reads back.
  ch->Bans.Append("ok!*");
  // Entries are separated by spaces, so this one would read back as two, "two" and "words!*". The
  // quote in the next entry would close its field early, and the line feed in the last would split
  // the channel's line. Append puts them straight into the lists, past the commands.
  ch->Bans.Append("two words!*");
  ch->Operators.Append("a\"b");
  ch->Voiced.Append("line\nbreak");
  Restart();
  TChannel* back = second().chat->channels.Find("#l");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Bans.ToVector(), (std::vector<std::string>{"ok!*"}));
  EXPECT_TRUE(back->Operators.Empty());
  EXPECT_TRUE(back->Voiced.Empty());
}

TEST_F(ChannelFileTest, MotdFilesStayInTheProgramDirectory) {
  test::ChannelScene& t = first();
  Chatter& mod = t.Add("mod", 2);
  // Such names pass the name rules: "/", "\" and "." are allowed characters.
  t.Join(mod, "../../escape");
  // This name starts with a letter and keeps its form, while the one above starts with "." and
  // gets a "#" in front.
  t.Join(mod, "a\\..\\b");
  for (const char* name : {"#../../escape", "a\\..\\b"}) {
    ASSERT_NE(t.Channel(name), nullptr) << name;
    t.Channel(name)->Modes |= kChannelRegistered;
  }
  // Dir() ends in "/", so the first parent_path() below only drops that slash and the second steps
  // up to the folder above.
  const std::filesystem::path dir = Dir();
  Restart();
  std::vector<std::string> motdFiles;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("chmotd.", 0) == 0) motdFiles.push_back(e.path().filename().string());
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::sort(motdFiles.begin(), motdFiles.end());
  // Only the separators are encoded, "/" as %2F and "\" as %5C. The dots may stay, since without a
  // separator ".." is just part of one file name.
  EXPECT_EQ(motdFiles, (std::vector<std::string>{"chmotd.#..%2F..%2Fescape", "chmotd.a%5C..%5Cb"}));
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path().parent_path() / "escape"));
  // The motd comes back from the encoded file.
  ASSERT_NE(second().chat->channels.Find("#../../escape"), nullptr);
  // Seven is the number of lines in the default text, comment lines included: the file holds the
  // whole text, not just what members see.
  EXPECT_EQ(second().chat->channels.Find("#../../escape")->Motd.Count(), 7);
}

TEST(ChannelFileLoadTest, ReadsHandWrittenFilesWithTheirQuirks) {
  test::TempDir dir;
  dir.Write("channels",
            "; comment line\r\n"
            ";\r\n"
            "#ok \"the topic\" 30 moderator 0 1 0 \"Bad!* \" \"Op1 \" \"\"\r\n"
            "short \"x\" 1\r\n"
            "  spaced   \"t\"   nolimit   2   1   0   0\r\n"
            "#ok \"second line of the same name\" 5 1 0 0 0\r\n"
            "a#b \"invalid name\" 5 1 0 0 0\r\n"
            "\r\n"
            "#lvl \"\" 100 9 0 0 0\r\n");
  dir.Write("chmotd.#ok", "line one\r\n\r\nline three\r\n");
  // The files are loaded while the server is constructed, so both must be in the folder before
  // this line.
  test::TestServer ts(std::string(), dir.path());
  TChannelTable& table = ts.server().chat->channels;
  // The three are #ok, spaced and #lvl. "short" has too few fields, the second #ok repeats a name,
  // and "a#b" is not a valid name.
  ASSERT_EQ(table.Count(), 3u);
  TChannel& ok = table.At(0);
  EXPECT_EQ(ok.Name, "#ok");
  EXPECT_EQ(ok.Topic, "the topic");
  EXPECT_EQ(ok.Limit, 30);
  // A level may be written as a word: "moderator" reads as 2.
  EXPECT_EQ(ok.Level, 2);
  EXPECT_EQ(ok.Modes, kChannelRegistered | kChannelPrivate);
  // List entries are put in lower case on loading, and the space after the last one adds no empty
  // entry.
  EXPECT_EQ(ok.Bans.ToVector(), (std::vector<std::string>{"bad!*"}));
  EXPECT_EQ(ok.Operators.ToVector(), (std::vector<std::string>{"op1"}));
  EXPECT_EQ(ok.Motd.ToVector(), (std::vector<std::string>{"line one", "", "line three"}));
  TChannel& spaced = table.At(1);
  EXPECT_EQ(spaced.Name, "spaced");
  // "nolimit" is not a number, so the default of 100 is used. This line also ends before the three
  // lists, which may be left out.
  EXPECT_EQ(spaced.Limit, 100);
  EXPECT_EQ(spaced.Modes, kChannelRegistered | kChannelModerated);
  EXPECT_EQ(spaced.Motd.Count(), 7) << "no motd file: the default";
  EXPECT_EQ(table.At(2).Level, 5) << "a level beyond Console is kept at Console";
}

TEST(ChannelFileLoadTest, AnUnreadableFileIsKeptAside) {
  test::TempDir dir;
  // A directory in the file's place cannot be read as a file, whatever rights the test runs with.
  std::filesystem::create_directory(dir.File("channels"));
  dir.Write("channels/inside", "kept");
  {
    // The inner block ends this server before the checks below, so its save on the way out has
    // already happened.
    test::TestServer ts(std::string(), dir.path());
    EXPECT_EQ(ts.server().chat->channels.Count(), 0u);
  }
  // The old entry was renamed as a whole, its content with it, so the save could not overwrite it.
  EXPECT_EQ(dir.Read("channels.unreadable/inside"), "kept");
  EXPECT_EQ(FileLines(dir.File("channels")), kHeader);
}

TEST(ChannelFileLoadTest, IrcStyleAndLowerCaseApplyToLoadedNames) {
  test::TempDir dir;
  dir.Write("channels", "Music \"t\" 100 1 0 0 0\n");
  test::TestServer ts("[Channels]\nIRCStyle=1\nLowerCase=1\n", dir.path());
  ASSERT_EQ(ts.server().chat->channels.Count(), 1u);
  // "Music" gets both its "#" and its lower case: loaded names pass through the same settings as
  // typed ones.
  EXPECT_EQ(ts.server().chat->channels.At(0).Name, "#music");
}

TEST_F(ChannelFileTest, WindowReloadsAChannelMotd) {
  test::ChannelScene& t = first();
  Chatter& alice = t.Add("alice");
  t.Join(alice, "#w");
  // Writing the file changes nothing in the running channel until the reload is called.
  t.ts().dir().Write("chmotd.#w", "fresh line\n");
  ReloadChannelMotd(t.s(), "#W");
  EXPECT_EQ(t.Channel("#w")->Motd.ToVector(), (std::vector<std::string>{"fresh line"}));
  std::filesystem::remove(t.ts().dir().File("chmotd.#w"));
  // With the file gone, the reload puts the default text back and does not keep "fresh line".
  ReloadChannelMotd(t.s(), "#w");
  EXPECT_EQ(t.Channel("#w")->Motd.Count(), 7);
  ReloadChannelMotd(t.s(), "#nothing");  // no such channel: nothing happens
}

TEST_F(ChannelFileTest, WindowsMotdIsWrittenAndLoadedTogether) {
  test::ChannelScene& t = first();
  Chatter& alice = t.Add("alice");
  t.Join(alice, "#w");
  EXPECT_TRUE(SaveChannelMotdText(t.s(), "#w", {"one", "", "two"}));
  EXPECT_EQ(t.ts().dir().Read("chmotd.#w"), "one\n\ntwo\n");
  EXPECT_EQ(t.Channel("#w")->Motd.ToVector(), (std::vector<std::string>{"one", "", "two"}));
  // A file that cannot be written: the channel keeps what its file holds (here none, so the
  // default text).
  std::filesystem::remove(t.ts().dir().File("chmotd.#w"));
  // A directory of that name makes the write fail.
  std::filesystem::create_directory(t.ts().dir().File("chmotd.#w"));
  // After the failed write "lost" must not stay in memory, or the channel would show a text that
  // no file holds.
  EXPECT_FALSE(SaveChannelMotdText(t.s(), "#w", {"lost"}));
  EXPECT_EQ(t.Channel("#w")->Motd.Count(), 7);
  // A channel that is gone still gets its file, under the safe name.
  EXPECT_TRUE(SaveChannelMotdText(t.s(), "#gone/x", {"kept"}));
  EXPECT_EQ(t.ts().dir().Read("chmotd.#gone%2Fx"), "kept\n");
}

}  // namespace
}  // namespace velkor
