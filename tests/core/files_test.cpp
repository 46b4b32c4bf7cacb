// The file layer: atomic replacement with its own temporary names, modes, reads that never
// throw, and an Env that a caller can swap for one whose writes fail.
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/temp_dir.h"

namespace velkor {
namespace {

using test_util::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Files, WriteReplacesTheFileWithItsModeAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("users");
  dir.Write("users", "old\n");
  ASSERT_TRUE(WriteFileAtomic(path, "new\n", 0600));
  EXPECT_EQ(dir.Read("users"), "new\n");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(dir.EntryCount(), 1);
  ASSERT_TRUE(WriteFileAtomic(path, "", 0644));  // an empty list is a file too
  EXPECT_EQ(dir.Read("users"), "");
  EXPECT_EQ(ModeOf(path), 0644u);
}

TEST(Files, FailedWriteKeepsTheOldFileAndRemovesItsTemporary) {
  TempDir dir;
  // The target is a folder: the rename fails after the data was written.
  std::filesystem::create_directory(dir.File("bans"));
  dir.Write("bans/keep", "x");
  EXPECT_FALSE(WriteFileAtomic(dir.File("bans"), "data\n", 0644));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("bans")));
  EXPECT_EQ(dir.Read("bans/keep"), "x");
  EXPECT_EQ(dir.EntryCount(), 1);
  // A folder that does not exist: nothing to write into.
  EXPECT_FALSE(WriteFileAtomic(dir.File("missing/users"), "data\n", 0644));
  EXPECT_FALSE(WriteFileAtomic(dir.path() + "/", "data\n", 0644));
}

TEST(Files, TemporaryNamesCarryTheMarkerNoDataFileHas) {
  // A writer stopped between writing and renaming leaves only such a name, which the
  // start-up can tell from a data file like "chmotd.Lounge.abc123".
  EXPECT_EQ(TemporaryPattern("/srv/velkor/users"), "/srv/velkor/.users.velkor-tmp-XXXXXX");
  EXPECT_EQ(TemporaryPattern("users"), "./.users.velkor-tmp-XXXXXX");
  EXPECT_TRUE(IsTemporaryName(".users.velkor-tmp-sYr0tZ"));
  EXPECT_TRUE(IsTemporaryName(".chmotd.Lounge.velkor-tmp-abc123"));
  EXPECT_FALSE(IsTemporaryName("users.sYr0tZ"));
  EXPECT_FALSE(IsTemporaryName("chmotd.Lounge.abc123"));
  EXPECT_FALSE(IsTemporaryName(".users.velkor-tmp-"));
  EXPECT_FALSE(IsTemporaryName("users"));
}

TEST(Files, ReadsNeverThrowAndSkipAByteOrderMark) {
  TempDir dir;
  std::string data = "junk";
  std::vector<std::string> lines{"junk"};
  EXPECT_FALSE(ReadWholeFile(dir.File("none"), data));
  EXPECT_TRUE(data.empty());
  std::filesystem::create_directory(dir.File("config"));  // a folder where a file should be
  EXPECT_FALSE(ReadWholeFile(dir.File("config"), data));
  EXPECT_FALSE(ReadTextLines(dir.File("config"), lines));
  EXPECT_TRUE(lines.empty());
  dir.Write("block", "\xEF\xBB\xBF" "# header\r\nfirst\r\n");
  ASSERT_TRUE(ReadTextLines(dir.File("block"), lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"# header", "first"}));
}

TEST(Files, AnEnvOfTheCallersChoiceDecidesTheWrite) {
  struct FailingEnv : Env {
    int writes = 0;
    bool WriteFileAtomic(const std::string&, std::string_view, mode_t) override {
      ++writes;
      return false;
    }
  } failing;
  TempDir dir;
  dir.Write("friends", "alice\n");
  EXPECT_FALSE(WriteFileAtomic(dir.File("friends"), "bob\n", 0644, failing));
  EXPECT_EQ(failing.writes, 1);
  EXPECT_EQ(dir.Read("friends"), "alice\n");
}

}  // namespace
}  // namespace velkor
