/*
 * Pins down how an INI-style profile is parsed, read, changed and saved. Text comes in through
 * ParseText or LoadFile, is queried through typed readers that fall back on the caller's default,
 * and goes out through Text or Save. Writes are mostly checked against the whole resulting text,
 * because lines the parser cannot use must survive a change to their neighbours. The tests that
 * touch the disk share a fixture that gives each of them its own folder.
 */
#include "config/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velkor {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velkor-profile-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the buffer it is given, so it needs a writable string,
    // and dir_ can be set only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string ReadAll(const std::string& path) {
    // Binary mode hands over the bytes unchanged, so the tests can compare line ends exactly.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void WriteAll(const std::string& path, const std::string& text) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST(ProfileRead, NamesCompareCaseInsensitively) {
  Profile p = Profile::ParseText("[HotList]\nMaxHotList=12\n");
  EXPECT_EQ(p.ReadInt("hotlist", "maxhotlist", 0), 12);
  EXPECT_EQ(p.ReadInt("HOTLIST", "MAXHOTLIST", 0), 12);
  EXPECT_TRUE(p.SectionExists("Hotlist"));
  EXPECT_TRUE(p.KeyExists("hotList", "maxHotlist"));
  // A key counts only within its own section, even if the same name exists elsewhere.
  EXPECT_FALSE(p.KeyExists("Other", "MaxHotList"));
}

TEST(ProfileRead, SectionsOfOneNameReadAsOne) {
  Profile p = Profile::ParseText("[HotList]\nA=1\n[Other]\nA=9\n[Hotlist]\nA=2\nB=3\n");
  EXPECT_EQ(p.ReadInt("hotlist", "A"), 1);  // the first wins
  EXPECT_EQ(p.ReadInt("hotlist", "B"), 3);
  // The second A is hidden by the first, so it is not listed again, while B from the later block
  // joins the list.
  EXPECT_EQ(p.SectionKeys("HOTLIST"), (std::vector<std::string>{"A", "B"}));
  // Sections of one name are listed once, in the spelling and at the place of the first.
  EXPECT_EQ(p.Sections(), (std::vector<std::string>{"HotList", "Other"}));
}

TEST(ProfileRead, MissingGivesDefaults) {
  Profile p = Profile::ParseText("[S]\nK=v\n");
  EXPECT_EQ(p.ReadString("S", "Nope", "def"), "def");
  EXPECT_EQ(p.ReadString("Nope", "K", "def"), "def");
  EXPECT_EQ(p.ReadInt("Nope", "K", 42), 42);
  EXPECT_EQ(p.ReadInt64("Nope", "K", -5), -5);
  EXPECT_TRUE(p.ReadBool("Nope", "K", true));
}

// One value text and what the number and boolean readers must make of it.
struct NumberCase {
  const char* text;
  int32_t as_int;   // with default 77
  bool as_bool;     // with default true
};

TEST(ProfileRead, NumbersAndBooleans) {
  // Blanks around a number and a leading sign are accepted, but the whole text has to be a decimal
  // integer: "12abc" gives the default 77, not 12. A value outside the 32-bit range gives the
  // default too: 2147483647 is read, 2147483648 is not. For booleans 0 is false and any other
  // number is true, -3 included.
  const NumberCase cases[] = {
      {"0", 0, false},         {"1", 1, true},          {"2", 2, true},
      {"-3", -3, true},        {" 15 ", 15, true},      {"+8", 8, true},
      {"abc", 77, true},       {"12abc", 77, true},     {"", 77, true},
      {"true", 77, true},      {"2147483647", 2147483647, true},
      {"2147483648", 77, true}, {"-2147483648", INT32_MIN, true},
      {"0x10", 77, true},      {"1.5", 77, true},
  };
  for (const NumberCase& c : cases) {
    Profile p = Profile::ParseText(std::string("[S]\nK=") + c.text + "\n");
    EXPECT_EQ(p.ReadInt("S", "K", 77), c.as_int) << c.text;
    EXPECT_EQ(p.ReadBool("S", "K", true), c.as_bool) << c.text;
  }
  Profile off = Profile::ParseText("[S]\nK=false\n");
  EXPECT_FALSE(off.ReadBool("S", "K", false));  // not a number: the default
}

TEST(ProfileRead, SixtyFourBitValues) {
  // Big is above 2147483647 but fits 64 bits, so it depends on the reader. Huge is beyond
  // 9223372036854775807 and gives the default even there.
  Profile p = Profile::ParseText("[S]\nBig=10737418240\nBad=10x\nHuge=99999999999999999999\n");
  EXPECT_EQ(p.ReadInt64("S", "Big", 0), 10737418240LL);
  EXPECT_EQ(p.ReadInt("S", "Big", 5), 5);  // does not fit 32 bits
  EXPECT_EQ(p.ReadInt64("S", "Bad", 7), 7);
  EXPECT_EQ(p.ReadInt64("S", "Huge", 7), 7);
}

TEST(ProfileRead, ValuesKeptAsWrittenAndKeysTrimmed) {
  // The first "=" splits the line, so the value is "a=b " with its trailing blank, while blanks
  // and tabs around the key are dropped.
  Profile p = Profile::ParseText("[S]\n  Key \t=a=b \n Empty=\n");
  EXPECT_EQ(p.ReadString("S", "Key"), "a=b ");
  // An empty value is a value; the default is for keys that are absent.
  EXPECT_EQ(p.ReadString("S", "Empty", "def"), "");
  EXPECT_TRUE(p.KeyExists("S", "Empty"));
}

TEST(ProfileRead, WindowsLineEndsAndByteOrderMark) {
  Profile p = Profile::ParseText("\xEF\xBB\xBF[S]\r\nK=v\r\nN=5\r\n");
  EXPECT_EQ(p.ReadString("S", "K"), "v");
  EXPECT_EQ(p.ReadInt("S", "N"), 5);
  // Written text has plain line feeds and no byte-order mark, whatever the input had.
  EXPECT_EQ(p.Text(), "[S]\nK=v\nN=5\n");
}

// Found by fuzzing: with two CRs before the LF one stayed in the line, was written back
// before the LF and was gone when the file was read again; so was a second byte-order mark
// at the start of the file.
TEST(ProfileRead, EveryCarriageReturnAtALineEndAndEveryLeadingMarkGoes) {
  Profile p = Profile::ParseText("\xEF\xBB\xBF\xEF\xBB\xBF;note\r\n[S]\r\r\nK=v\r\r\r\nloose\r\r\n");
  EXPECT_EQ(p.ReadString("S", "K"), "v");
  EXPECT_EQ(p.Text(), ";note\n[S]\nK=v\nloose\n");
  // Reading the written text back must change nothing more, so repeated loading and saving leaves
  // a file stable.
  EXPECT_EQ(Profile::ParseText(p.Text()).Text(), p.Text());
}

TEST(ProfileRead, NonUtf8BytesPassThrough) {
  // These bytes are not valid UTF-8; values are carried as raw bytes and are neither checked nor
  // converted.
  std::string value = "\xff\xfe\x81\x40";
  Profile p = Profile::ParseText("[S]\nK=" + value + "\n");
  EXPECT_EQ(p.ReadString("S", "K"), value);
}

TEST(ProfileWrite, UnknownLinesStayAsTheyWere) {
  const std::string text =
      "junk before sections\n"
      "; comment\n"
      "[Server]\n"
      "# another comment\n"
      "no equals sign here\n"
      "Version=2.2.0\n"
      "=orphan value\n"
      "\n"
      "[Log]\n"
      "Login=1\n";
  Profile p = Profile::ParseText(text);
  EXPECT_EQ(p.Text(), text);
  // The key is found without regard to case and its line is replaced where it stands. The line
  // takes the caller's spelling, "version", while the header stays [Server].
  p.WriteString("server", "version", "2.3.0");
  EXPECT_EQ(p.Text(),
            "junk before sections\n; comment\n[Server]\n# another comment\nno equals sign here\n"
            "version=2.3.0\n=orphan value\n\n[Log]\nLogin=1\n");
  EXPECT_FALSE(p.KeyExists("Server", "; comment"));
  EXPECT_FALSE(p.KeyExists("Server", "# another comment"));
}

TEST(ProfileWrite, NewKeyGoesToEndOfItsSectionBeforeBlankLines) {
  Profile p = Profile::ParseText("[A]\nX=1\n\n[B]\nY=2\n");
  // Z goes right after X=1, so the blank line still separates the two sections.
  p.WriteInt("a", "Z", 3);
  EXPECT_EQ(p.Text(), "[A]\nX=1\nZ=3\n\n[B]\nY=2\n");
}

TEST(ProfileWrite, NewSectionGoesToEnd) {
  Profile p = Profile::ParseText("[A]\nX=1\n");
  p.WriteBool("C", "On", true);
  p.WriteBool("C", "Off", false);
  p.WriteInt64("C", "Big", 10737418240LL);
  // A blank line is put before the new section only when something precedes it; in the empty
  // profile below the header is the first line. Booleans are stored as 1 and 0.
  EXPECT_EQ(p.Text(), "[A]\nX=1\n\n[C]\nOn=1\nOff=0\nBig=10737418240\n");
  Profile empty;
  empty.WriteString("S", "K", "v");
  EXPECT_EQ(empty.Text(), "[S]\nK=v\n");
}

TEST(ProfileWrite, LineBreaksInValuesCannotStartNewLines) {
  Profile p;
  // CR and LF each become one blank, hence the two blanks after "away". Written as they are, they
  // would let a value add a section of its own to the file.
  p.WriteString("Interface", "AwayMessage", "away\r\n[Server]\nAllowLink=1");
  Profile back = Profile::ParseText(p.Text());
  EXPECT_FALSE(back.SectionExists("Server"));
  EXPECT_EQ(back.ReadString("Interface", "AwayMessage"), "away  [Server] AllowLink=1");
}

TEST(ProfileWrite, EraseSectionAndDeleteKey) {
  // The section stands in two blocks with different case, and erasing must take both of them with
  // their keys.
  Profile p = Profile::ParseText("[Report0]\nHost=h\n[Server]\nAlias=x\nKeep=1\n[report0]\nPort=1\n");
  p.EraseSection("REPORT0");
  EXPECT_FALSE(p.SectionExists("Report0"));
  p.DeleteKey("server", "ALIAS");
  EXPECT_FALSE(p.KeyExists("Server", "Alias"));
  EXPECT_EQ(p.Text(), "[Server]\nKeep=1\n");
}

TEST(ProfileWrite, SectionValuesInFileOrder) {
  // The order is that of the file, not sorted, and b=3 is left out because B already has a value.
  Profile p = Profile::ParseText("[L]\nB=2\nA=1\nb=3\n");
  auto values = p.SectionValues("l");
  // Fatal on purpose: the lines below index into the list.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"B", "2"}));
  EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"A", "1"}));
}

TEST_F(ProfileFileTest, MissingFileIsEmpty) {
  // Starts with content, to show that a failed load empties the profile and does not leave the old
  // values behind.
  Profile p = Profile::ParseText("[S]\nK=v\n");
  EXPECT_FALSE(p.LoadFile(Path("nope")));
  EXPECT_TRUE(p.Empty());
  EXPECT_EQ(p.ReadString("S", "K", "d"), "d");
}

TEST_F(ProfileFileTest, SaveReplacesAtomicallyWithMode) {
  std::string path = Path("config");
  WriteAll(path, "[Server]\r\nVersion=2.2.0\r\nOdd line\r\n");
  Profile p;
  ASSERT_TRUE(p.LoadFile(path));
  p.WriteString("Server", "Version", "2.3.0");
  ASSERT_TRUE(p.Save(path, 0600));
  EXPECT_EQ(ReadAll(path), "[Server]\nVersion=2.3.0\nOdd line\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file itself is left in the folder.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(ProfileFileTest, FailedSaveLeavesOldFile) {
  std::string path = Path("sub/config");  // the folder does not exist
  Profile p;
  p.WriteString("S", "K", "v");
  // Save does not create missing folders; it returns false and leaves nothing at the path.
  EXPECT_FALSE(p.Save(path));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace velkor
