// What the start makes of the program directory's files when they are not what they should
// be: folders where files belong, damaged data files, temporaries a crash left behind. The
// server starts all the same, says what it found, and never saves over data it could not use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/message_ids.h"
#include "support/test_server.h"
#include "users/users.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using test::RecordingFrontend;
using test::TempDir;
using test::TestServer;

bool Logged(RecordingFrontend& f, const std::string& part) {
  for (const std::string& line : f.log_lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string LoggedLines(RecordingFrontend& f) {
  std::string all;
  for (const std::string& line : f.log_lines) all += line + "\n";
  return all;
}

TEST(StartFiles, FoldersInPlaceOfConfigAndTheTextFilesNeitherAbortNorGetReplaced) {
  TempDir dir;
  for (const char* name : {"config", "english.lng", "velkor.msg"}) {
    fs::create_directory(dir.File(name));
    dir.Write(std::string(name) + "/inside", "the operator's");
  }
  ManualClock clock;
  RecordingFrontend frontend;
  Messages builtIn;
  builtIn.LoadBuiltInTexts();
  {
    Server s(dir.path(), clock, frontend);
    s.CreateWindowState();
    // Every key at its default, as for a missing file; the built-in texts stand in.
    EXPECT_EQ(s.settings.timeout_login, 60000);
    EXPECT_EQ(s.settings.ports, (std::vector<int32_t>{3456, 8888}));
    EXPECT_EQ(s.messages.Msg(msg::SERVER_LISTEN), builtIn.Msg(msg::SERVER_LISTEN));
    EXPECT_EQ(s.messages.Msg(msg::GHOST), builtIn.Msg(msg::GHOST));
    s.SyncLog();
    for (const char* name : {"config cannot be read (is a folder)", "english.lng cannot be read (is a folder)",
                             "velkor.msg cannot be read (is a folder)"})
      EXPECT_TRUE(Logged(frontend, name)) << name << "\n" << LoggedLines(frontend);
    s.SaveConfiguration();
  }
  for (const char* name : {"config", "english.lng", "velkor.msg"}) {
    EXPECT_TRUE(fs::is_directory(dir.File(name))) << name;
    EXPECT_EQ(dir.Read(std::string(name) + "/inside"), "the operator's") << name;
  }
}

// One data file per case: a damaged text (data lines that give no entry, or no header the
// reader knows) and a text that is a valid empty list.
struct DataFileCase {
  const char* name;
  const char* damaged;
  const char* empty;
};

const DataFileCase kDataFiles[] = {
    // One damaged byte in the header: every account would be skipped.
    {"users", "# VERSI0N 3\nalice 5f4dcc3b5aa765d61d8327deb882cf99 User 0 0 0 0 0\n", "# VERSION 3\n"},
    {"bans", "alice * Admin 0\n", "# version 3\n#\n"},
    {"ips", "one two three\n", "# only a comment\n"},
    {"clientstats", "lots of clients\n", "\n"},
    {"block", "a b c\n", "# no pattern yet\n"},
    {"channels", "Lounge \"a topic\"\n", "; the header only\n;\n"},
    {"servers", "# Version 2\nhub.example 8888\n", "# Version 2\n#\n"},
};

TEST(StartFiles, ADamagedDataFileIsSetAsideAndTheSaveDoesNotReplaceIt) {
  for (const DataFileCase& c : kDataFiles) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.name, c.damaged);
    {
      TestServer ts(std::string(), dir.path());
      ts.server().SyncLog();
      EXPECT_TRUE(Logged(ts.frontend(), std::string("\"") + c.name + "\" 1 data line"))
          << LoggedLines(ts.frontend());
      EXPECT_TRUE(Logged(ts.frontend(), std::string("kept as \"") + c.name + ".unreadable\""));
      ts.server().PostToWorker(WindowRequest::kSaveAll);
      ts.Pump();
    }  // and the shutdown saves again
    EXPECT_EQ(dir.Read(std::string(c.name) + ".unreadable"), c.damaged);
    EXPECT_FALSE(dir.Exists(std::string(c.name) + ".unreadable.1"));
  }
}

TEST(StartFiles, AHeaderOrCommentsAloneAreAnEmptyListNotDamage) {
  for (const DataFileCase& c : kDataFiles) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.name, c.empty);
    {
      TestServer ts(std::string(), dir.path());
      ts.server().SyncLog();
      EXPECT_FALSE(Logged(ts.frontend(), std::string("\"") + c.name + "\" ")) << LoggedLines(ts.frontend());
    }
    EXPECT_FALSE(dir.Exists(std::string(c.name) + ".unreadable"));
  }
}

TEST(StartFiles, WithNoFreeNameLeftTheDamagedFileStaysAndIsNeverSaved) {
  TempDir dir;
  const std::string damaged = kDataFiles[0].damaged;
  dir.Write("users", damaged);
  dir.Write("users.unreadable", "first");
  for (int i = 1; i <= 9; ++i) dir.Write("users.unreadable." + std::to_string(i), "copy");
  {
    TestServer ts(std::string(), dir.path());
    EXPECT_EQ(ts.server().users->RegisteredUsers.Count(), 0u);
    EXPECT_TRUE(ts.server().DataFileHeld("users"));
    EXPECT_FALSE(ts.server().DataFileHeld("bans"));
    ts.server().SyncLog();
    EXPECT_TRUE(Logged(ts.frontend(), "the file is not saved while the server runs")) << LoggedLines(ts.frontend());
    ts.server().PostToWorker(WindowRequest::kSaveAll);
    ts.Pump();
    EXPECT_EQ(dir.Read("users"), damaged);
  }
  EXPECT_EQ(dir.Read("users"), damaged);  // the shutdown's save left it too
  EXPECT_EQ(dir.Read("users.unreadable"), "first");
  EXPECT_EQ(dir.Read("debug.log").find("\"users\" is not saved") != std::string::npos, true);
}

TEST(StartFiles, TheDaemonsTidyingRemovesOnlyTheWritersTemporariesAndSaysSo) {
  TempDir dir;
  dir.Write(".users.velkor-tmp-sYr0tZ", "password hashes of a save cut short");
  dir.Write("chmotd.Lounge.abc123", "a channel's message of the day");
  ManualClock clock;
  RecordingFrontend frontend;
  Server s(dir.path(), clock, frontend);
  s.CreateWindowState();
  s.RemoveStrayTemporaries();
  s.SyncLog();
  EXPECT_FALSE(dir.Exists(".users.velkor-tmp-sYr0tZ"));
  EXPECT_EQ(dir.Read("chmotd.Lounge.abc123"), "a channel's message of the day");
  EXPECT_TRUE(Logged(frontend, "Removed 1 temporary file left by an interrupted save: .users.velkor-tmp-sYr0tZ"))
      << LoggedLines(frontend);
  EXPECT_NE(dir.Read("startup.log").find(".users.velkor-tmp-sYr0tZ"), std::string::npos);
}

}  // namespace
}  // namespace velkor
