// Loading the language and message files into the table, and writing the default files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/messages.h"
#include "core/embedded_files.h"
#include "core/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own and a table into which no file has been loaded
// yet.
class MessagesLoadTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
  // folder path.
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  void Write(const std::string& name, const std::string& text) const { temp_.Write(name, text); }
  std::string ReadAll(const std::string& name) const { return temp_.Read(name); }
  // A failing ASSERT leaves only this helper; the calling test is marked as failed but carries on.
  void WriteDefaults() const { ASSERT_TRUE(EnsureDefaultFiles(dir_)); }

  test_util::TempDir temp_;
  // Has to stay below temp_: members are initialised in the order of their declaration, and this
  // one reads temp_.path().
  fs::path dir_ = temp_.path();
  Messages messages_;
};

TEST_F(MessagesLoadTest, EnsureDefaultFilesWritesBothFilesIntoAnEmptyFolder) {
  ASSERT_TRUE(EnsureDefaultFiles(dir_));
  ASSERT_TRUE(fs::is_regular_file(dir_ / "english.lng"));
  ASSERT_TRUE(fs::is_regular_file(dir_ / "velkor.msg"));
  EXPECT_EQ(ReadAll("english.lng"), std::string(*EmbeddedFile("english.lng")));
  EXPECT_EQ(ReadAll("velkor.msg"), std::string(*EmbeddedFile("velkor.msg")));
  // No temporary file is left behind.
  EXPECT_EQ(temp_.EntryCount(), 2);
}

TEST_F(MessagesLoadTest, EnsureDefaultFilesKeepsExistingFiles) {
  Write("english.lng", "[Log]\nSERVER_LISTEN=mine $1\n");
  // Finding a file already there counts as success, and only the missing velkor.msg is added.
  ASSERT_TRUE(EnsureDefaultFiles(dir_));
  EXPECT_EQ(ReadAll("english.lng"), "[Log]\nSERVER_LISTEN=mine $1\n");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "velkor.msg"));
}

TEST_F(MessagesLoadTest, EnsureDefaultFilesReportsAFolderItCannotWrite) {
  EXPECT_FALSE(EnsureDefaultFiles(dir_ / "missing" / "folder"));
  // The two files are handled independently: velkor.msg cannot be written here, so the call
  // returns false, yet english.lng must still appear.
  fs::create_directory(dir_ / "velkor.msg");  // a folder where the file should be
  EXPECT_FALSE(EnsureDefaultFiles(dir_));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "english.lng"));
}

TEST_F(MessagesLoadTest, LoadingTheDefaultFilesGivesTheBuiltInTexts) {
  WriteDefaults();
  const LanguageLoadResult result = messages_.LoadLanguage(dir_, "english");
  EXPECT_TRUE(result.languageFileRead);
  EXPECT_TRUE(result.messageFileRead);
  Messages builtIn;
  builtIn.LoadBuiltInTexts();
  for (int id = 0; id < msg::kCount; ++id) EXPECT_EQ(messages_.Msg(id), builtIn.Msg(id)) << id;
  // The loop above would also pass if both tables had stayed undefined, so one text from each file
  // is checked to be a real one.
  EXPECT_NE(messages_.Msg(msg::SERVER_LISTEN), "未定義");
  EXPECT_NE(messages_.Msg(msg::GHOST), "未定義");
}

TEST_F(MessagesLoadTest, AnEmptyNameLoadsEnglish) {
  // english.lng is the only file in the folder, so languageFileRead can be true only if the empty
  // name was taken as "english".
  Write("english.lng", "[Log]\nSERVER_LISTEN=port $1\n");
  EXPECT_TRUE(messages_.LoadLanguage(dir_, "").languageFileRead);
  EXPECT_EQ(messages_.Msg1(msg::SERVER_LISTEN, 3456), "port 3456");
}

TEST_F(MessagesLoadTest, ASecondLanguageLackingAKeyKeepsTheEnglishText) {
  WriteDefaults();
  messages_.LoadLanguage(dir_, "english");
  // Copied before the second load, to be compared with what the table holds after it.
  const std::string englishListen = messages_.Msg(msg::SERVER_LISTEN);
  const std::string englishLabel = messages_.Msg(msg::USERS_LABEL);
  // Leaves out SERVER_LISTEN and the [Users] section on purpose, and spells its sections and keys
  // in another case than the shipped names.
  Write("deutsch.lng",
        "[Version]\nLanguage=Deutsch\nVersion=1\nComments=Test\n"
        "[log]\nserver_listenerr=Port $1 nicht verfügbar\n"
        "[HOTLIST]\nCB_SOUND=Ton\n");
  const LanguageLoadResult result = messages_.LoadLanguage(dir_, "deutsch");
  EXPECT_TRUE(result.languageFileRead);
  // Sections and keys compare case-insensitively; [HotList] and [Hotlist] are one section.
  EXPECT_EQ(messages_.Msg1(msg::SERVER_LISTENERR, 80), "Port 80 nicht verfügbar");
  EXPECT_EQ(messages_.Msg(msg::HOTLIST_CB_SOUND), "Ton");
  // A load is laid over the texts already in the table, so a key the new file lacks keeps its
  // earlier text instead of going back to undefined.
  EXPECT_EQ(messages_.Msg(msg::SERVER_LISTEN), englishListen);
  EXPECT_EQ(messages_.Msg(msg::USERS_LABEL), englishLabel);
}

TEST_F(MessagesLoadTest, UserTextsComeOnlyFromTheMessageFile) {
  WriteDefaults();
  messages_.LoadLanguage(dir_, "english");
  const std::string ghost = messages_.Msg(msg::GHOST);
  // A language file cannot change a text of the message file, even under its section name.
  Write("other.lng", "[Main]\nGHOST=changed\n[Channels]\nCHTOPIC=window $1\n");
  messages_.LoadLanguage(dir_, "other");
  EXPECT_EQ(messages_.Msg(msg::GHOST), ghost);
  // The window's [Channels] text changes; the message file's [Channels] text of the same key
  // comes from velkor.msg.
  EXPECT_EQ(messages_.Msg1(msg::CHANNELS_CHTOPIC, "t"), "window t");
  // Two ids share the key CHTOPIC in a section called [Channels], one for each file, so a value
  // from the language file must reach only the first of them.
  EXPECT_NE(messages_.Msg(msg::CHANNELS_MSG_CHTOPIC), "window $1");
}

TEST_F(MessagesLoadTest, FixedTextsCannotBeChangedByAFile) {
  // The same key is put in both files, so neither way in can replace the fixed text, which is in
  // the table before any load.
  Write("velkor.msg", "[Main]\nACCESS_DENIED=open\n");
  Write("english.lng", "[Log]\nACCESS_DENIED=open\n");
  messages_.LoadLanguage(dir_, "english");
  EXPECT_EQ(messages_.Msg(msg::ACCESS_DENIED), "アクセス拒否");
}

TEST_F(MessagesLoadTest, MissingFilesChangeNothing) {
  messages_.LoadBuiltInTexts();
  const std::string listen = messages_.Msg(msg::SERVER_LISTEN);
  const std::string ghost = messages_.Msg(msg::GHOST);
  // The folder is still empty, so both reads fail; the flags report that, and the built-in texts
  // loaded beforehand must survive.
  const LanguageLoadResult result = messages_.LoadLanguage(dir_, "nowhere");
  EXPECT_FALSE(result.languageFileRead);
  EXPECT_FALSE(result.messageFileRead);
  EXPECT_EQ(messages_.Msg(msg::SERVER_LISTEN), listen);
  EXPECT_EQ(messages_.Msg(msg::GHOST), ghost);
  // A missing folder is no different.
  messages_.LoadLanguage(dir_ / "gone", "english");
  EXPECT_EQ(messages_.Msg(msg::SERVER_LISTEN), listen);
}

TEST_F(MessagesLoadTest, AMissingLanguageFileStillLoadsTheMessageFile) {
  Write("velkor.msg", "[Main]\nGHOST=taken\n");
  const LanguageLoadResult result = messages_.LoadLanguage(dir_, "klingon");
  EXPECT_FALSE(result.languageFileRead);
  EXPECT_TRUE(result.messageFileRead);
  EXPECT_EQ(messages_.Msg(msg::GHOST), "taken");
  // LoadLanguage does not fall back on the built-in texts by itself. With nothing loaded before,
  // the ids of the missing file stay undefined; LoadLanguageOrBuiltIn is the call that fills them.
  EXPECT_EQ(messages_.Msg(msg::SERVER_LISTEN), "未定義");
}

TEST_F(MessagesLoadTest, BuiltInTextsStandInForFilesThatCannotBeRead) {
  Messages builtIn;
  builtIn.LoadBuiltInTexts();
  // One folder layout with what the load must report and hold. The two flags tell whether a file
  // was read from disk, so they stay false where the built-in copy stood in.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // an empty text makes a folder
    std::string language;
    bool languageRead, messageRead;
    std::string listen, ghost;
  };
  const Case cases[] = {
      {"neither file", {}, "english", false, false, builtIn.Msg(msg::SERVER_LISTEN), builtIn.Msg(msg::GHOST)},
      {"both are folders", {{"english.lng", ""}, {"velkor.msg", ""}}, "english", false, false,
       builtIn.Msg(msg::SERVER_LISTEN), builtIn.Msg(msg::GHOST)},
      // A file that is there is read as it is: the built-in copy fills in only for a missing one.
      {"only the language file", {{"english.lng", "[Log]\nSERVER_LISTEN=mine $1\n"}}, "english", true, false,
       "mine $1", builtIn.Msg(msg::GHOST)},
      {"only the message file", {{"velkor.msg", "[Main]\nGHOST=taken\n"}}, "english", false, true,
       builtIn.Msg(msg::SERVER_LISTEN), "taken"},
  };
  for (const Case& c : cases) {
    // A new folder and a new table for each case, so that files or texts of one case cannot
    // satisfy the next.
    test_util::TempDir dir;
    for (const auto& [name, text] : c.files) {
      if (text.empty())
        fs::create_directory(fs::path(dir.path()) / name);
      else
        dir.Write(name, text);
    }
    Messages m;
    const LanguageLoadResult result = m.LoadLanguageOrBuiltIn(dir.path(), c.language);
    EXPECT_EQ(result.languageFileRead, c.languageRead) << c.name;
    EXPECT_EQ(result.messageFileRead, c.messageRead) << c.name;
    EXPECT_EQ(m.Msg(msg::SERVER_LISTEN), c.listen) << c.name;
    EXPECT_EQ(m.Msg(msg::GHOST), c.ghost) << c.name;
  }
  // Another language that is missing keeps the English texts loaded before it.
  Messages m;
  // dir_ has no files yet, so this puts the built-in English texts in the table.
  m.LoadLanguageOrBuiltIn(dir_, "english");
  Write("english.lng", "[Log]\nSERVER_LISTEN=mine $1\n");
  m.LoadLanguage(dir_, "english");
  // The fallback must not run over texts that are already loaded: if it did, SERVER_LISTEN would
  // go back from "mine $1" to the built-in text.
  m.LoadLanguageOrBuiltIn(dir_, "klingon");
  EXPECT_EQ(m.Msg(msg::SERVER_LISTEN), "mine $1");
}

// The junk begins with a zero byte, so its string is built with an explicit length of 30; as a
// plain C string it would end before its first character.
TEST_F(MessagesLoadTest, DamagedFilesKeepTheBuiltInTexts) {
  messages_.LoadBuiltInTexts();
  const std::string listen = messages_.Msg(msg::SERVER_LISTEN);
  const std::string ghost = messages_.Msg(msg::GHOST);
  const std::string label = messages_.Msg(msg::USERS_LABEL);
  // Binary junk, a line without "=", a truncated section header and Windows line ends.
  std::string junk("\x00\xff\xfe[Log\r\nSERVER_LISTEN\r\n\x01\x02=\x03\r\n", 30);
  // The junk ends with a line break, so [Users] starts on a line of its own and can be recognised
  // as a section.
  Write("english.lng", junk + "[Users]\r\nLABEL=People\r\n");
  fs::create_directory(dir_ / "velkor.msg");  // unreadable: a folder in place of the file
  messages_.LoadLanguage(dir_, "english");
  EXPECT_EQ(messages_.Msg(msg::SERVER_LISTEN), listen);
  EXPECT_EQ(messages_.Msg(msg::GHOST), ghost);
  // A readable key after the damage is still taken, without its CR.
  EXPECT_EQ(messages_.Msg(msg::USERS_LABEL), "People");
  // Shows that the built-in label differs from "People", so the check above can pass only if the
  // file's value was taken.
  EXPECT_NE(label, "People");
}

TEST_F(MessagesLoadTest, AnEmptyValueIsAText) {
  // The key is present with nothing after "=", which must give an empty text and not the undefined
  // one.
  Write("english.lng", "[Log]\nSAVINGDATA=\n");
  messages_.LoadLanguage(dir_, "english");
  EXPECT_EQ(messages_.Msg(msg::SAVINGDATA), "");
}

TEST_F(MessagesLoadTest, EscapesInAFileAreReplacedOnLookUp) {
  // In the file these are a backslash followed by a letter; only the last \n of the literal is a
  // real line end. Look-up turns the pairs into a tab and a line feed, while the table keeps them
  // as two characters each.
  Write("english.lng", "[Whois]\nUSER=User:\\t$1\\n\n");
  messages_.LoadLanguage(dir_, "english");
  EXPECT_EQ(messages_.Msg1(msg::USER, "bob"), "User:\tbob\n");
  // The table keeps the text as written.
  EXPECT_EQ(messages_.Table()->Text(msg::USER), "User:\\t$1\\n");
}

TEST_F(MessagesLoadTest, ReadersKeepTheirTableWhileALoadReplacesIt) {
  Write("english.lng", "[Log]\nSERVER_LISTEN=first $1\n");
  messages_.LoadLanguage(dir_, "english");
  // Holding this pointer keeps the old table alive. A load must put a new table in its place and
  // not edit the old one, or a reader could see texts change under it.
  const std::shared_ptr<const MessageTable> before = messages_.Table();
  Write("english.lng", "[Log]\nSERVER_LISTEN=second $1\n");
  messages_.LoadLanguage(dir_, "english");
  EXPECT_EQ(before->Text(msg::SERVER_LISTEN), "first $1");
  EXPECT_EQ(messages_.Table()->Text(msg::SERVER_LISTEN), "second $1");
}

TEST_F(MessagesLoadTest, LookUpsOnOtherThreadsNeverSeeAHalfLoadedTable) {
  // Two complete sets of texts; a reader must always find one whole set, never a mix.
  Write("a.lng", "[Log]\nSERVER_LISTEN=A $1\nSERVER_LISTENERR=A $1\n");
  Write("b.lng", "[Log]\nSERVER_LISTEN=B $1\nSERVER_LISTENERR=B $1\n");
  // Must come before the readers start: the undefined text is 9 bytes long in UTF-8, so a look-up
  // in an unloaded table would fail the length check and count as mixed.
  messages_.LoadLanguage(dir_, "a");
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Both texts are read from one table pointer. Two separate look-ups could fall on either
        // side of a load and differ without anything being wrong.
        const std::shared_ptr<const MessageTable> table = messages_.Table();
        if (table->Text(msg::SERVER_LISTEN)[0] != table->Text(msg::SERVER_LISTENERR)[0]) ++mixed;
        // This look-up may meet either set, but "A $1" and "B $1" both become 3 characters with
        // the argument 1, so any other length is an error.
        if (messages_.Msg1(msg::SERVER_LISTEN, 1).size() != 3) ++mixed;
      }
    });
  }
  // Starts with "b" at i = 0 because "a" is already loaded, so each of the 200 loads really
  // changes the texts.
  for (int i = 0; i < 200; ++i) messages_.LoadLanguage(dir_, i % 2 ? "a" : "b");
  // Has to be set before the joins, since the readers loop until they see it. The joins in turn
  // must come before the locals that the threads hold by reference go away.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace velkor
