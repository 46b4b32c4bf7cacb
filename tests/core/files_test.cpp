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

TEST(Files, StrayTemporariesGoAndNothingElse) {
  TempDir dir;
  // What a save stopped between writing and renaming leaves, beside real data files whose
  // names merely look random, and things named like a temporary that the writer never made.
  dir.Write(".users.velkor-tmp-sYr0tZ", "hashes");
  dir.Write(".chmotd.Lounge.velkor-tmp-abc123", "motd");
  dir.Write("users", "# VERSION 3\n");
  dir.Write("chmotd.Lounge.abc123", "kept");
  dir.Write("users.sYr0tZ", "an older program's temporary: not ours to judge");
  std::filesystem::create_directory(dir.File(".bans.velkor-tmp-XXXXXX"));
  std::filesystem::create_symlink(dir.File("users"), dir.File(".friends.velkor-tmp-q1w2e3"));
  EXPECT_EQ(RemoveStrayTemporaries(dir.path()),
            (std::vector<std::string>{".chmotd.Lounge.velkor-tmp-abc123", ".users.velkor-tmp-sYr0tZ"}));
  EXPECT_FALSE(std::filesystem::exists(dir.File(".users.velkor-tmp-sYr0tZ")));
  EXPECT_EQ(dir.Read("users"), "# VERSION 3\n");
  EXPECT_EQ(dir.Read("chmotd.Lounge.abc123"), "kept");
  EXPECT_TRUE(std::filesystem::exists(dir.File("users.sYr0tZ")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File(".bans.velkor-tmp-XXXXXX")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File(".friends.velkor-tmp-q1w2e3")));
  EXPECT_TRUE(RemoveStrayTemporaries(dir.path()).empty());
  EXPECT_TRUE(RemoveStrayTemporaries(dir.File("missing")).empty());
}

TEST(Files, TalliesTellADamagedFileFromAnEmptyList) {
  struct Case {
    LineTally tally;
    bool damaged;
  } cases[] = {
      {{0, 0, true}, false},   // nothing but blanks and comments
      {{0, 0, false}, false},  // no header and no data: still an empty list
      {{3, 1, true}, false},   // one good line of three
      {{3, 0, true}, true},    // data, not one entry
      {{2, 2, false}, true},   // entries, but under no header the reader knows
  };
  for (const Case& c : cases)
    EXPECT_EQ(!c.tally.Damage().empty(), c.damaged)
        << c.tally.data_lines << " " << c.tally.entries << " " << c.tally.header_known;
}

// A reader of a list of numbers: blank lines and "#" comments are no data.
LineTally ParseNumbers(const std::vector<std::string>& lines, std::vector<std::string>& list) {
  list.clear();
  LineTally t;
  for (const std::string& l : lines) {
    if (l.empty() || l[0] == '#') continue;
    ++t.data_lines;
    if (l.find_first_not_of("0123456789") != std::string::npos) continue;
    ++t.entries;
    list.push_back(l);
  }
  return t;
}

TEST(Files, ADamagedOrUnreadableFileIsSetAsideNeverOverAnEarlierCopy) {
  TempDir dir;
  const std::string path = dir.File("bans");
  std::vector<std::string> list;
  auto load = [&] { return LoadDataFile(path, [&](const std::vector<std::string>& l) { return ParseNumbers(l, list); }); };

  EXPECT_EQ(load().status, DataFileLoad::Status::kMissing);
  dir.Write("bans", "# only a comment\n");
  EXPECT_EQ(load().status, DataFileLoad::Status::kLoaded);
  EXPECT_EQ(dir.Read("bans"), "# only a comment\n");
  dir.Write("bans", "1\nx\n");
  EXPECT_EQ(load().status, DataFileLoad::Status::kLoaded);
  EXPECT_EQ(list, std::vector<std::string>{"1"});

  dir.Write("bans.unreadable", "an earlier copy");
  dir.Write("bans", "x\ny\n");
  DataFileLoad damaged = load();
  EXPECT_EQ(damaged.status, DataFileLoad::Status::kSetAside);
  EXPECT_EQ(damaged.aside, path + ".unreadable.1");
  EXPECT_EQ(damaged.problem, "2 data lines and not one entry in them");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(dir.Read("bans.unreadable"), "an earlier copy");
  EXPECT_EQ(dir.Read("bans.unreadable.1"), "x\ny\n");
  EXPECT_FALSE(std::filesystem::exists(path));

  std::filesystem::create_directory(path);  // cannot be read
  DataFileLoad unreadable = load();
  EXPECT_EQ(unreadable.status, DataFileLoad::Status::kSetAside);
  EXPECT_EQ(unreadable.problem, "cannot be read (is a folder)");
  EXPECT_TRUE(std::filesystem::is_directory(path + ".unreadable.2"));

  // Every name taken: the file stays where it is, and the caller must not save over it.
  for (int i = 3; i <= 9; ++i) dir.Write("bans.unreadable." + std::to_string(i), "taken");
  dir.Write("bans", "z\n");
  DataFileLoad held = load();
  EXPECT_EQ(held.status, DataFileLoad::Status::kHeld);
  EXPECT_TRUE(held.aside.empty());
  EXPECT_EQ(dir.Read("bans"), "z\n");
  EXPECT_EQ(dir.Read("bans.unreadable.9"), "taken");
}

}  // namespace
}  // namespace velkor
