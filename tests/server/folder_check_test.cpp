// The check of a program directory before a start: what it reports of each file, what it
// counts as a problem, and that it leaves the folder exactly as it was.
#include "server/folder_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_server.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Each table case builds a fresh temporary folder, lets CheckProgramDirectory read it, and
// compares the resulting FolderReport with the expected problem count and report lines. The count
// must match exactly, while the lines need only be present, so a case names just those it is
// about. A snapshot taken on either side of the call shows whether the check wrote, moved or
// removed anything. Two further tests cover the folder of a stopped server and a path that does
// not exist.
constexpr const char* kFolder = "<folder>";  // in a case's files: a folder of that name

// Every entry of the folder with its contents (folders by name only).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keys are paths relative to the folder, so two snapshots compare equal only if names, nesting
  // and bytes all agree.
  std::map<std::string, std::string> out;
  // With an error code the iterator does not throw when the folder cannot be opened; the loop then
  // has nothing to visit and the map stays empty.
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_directory()) {
      out[name] = kFolder;
    } else {
      // Binary mode keeps line endings as they are on disk, so even a changed newline would show
      // up.
      std::ifstream in(e.path(), std::ios::binary);
      out[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

// Matches a whole report line, not a part of it, so any change of wording in the report has to be
// made in these tests too.
bool Has(const FolderReport& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

// Used only in failure messages, to show the full report beside the line or count that did not
// match.
std::string Joined(const FolderReport& r) {
  std::string out;
  for (const std::string& l : r.lines) out += l + "\n";
  return out;
}

const std::string kUsersHeader = "# VERSION 3\n";

TEST(FolderCheck, ReportsEachFileAndCountsWhatAStartWouldLoseOrReplace) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    // Not the number of report lines: missing files are reported with a count of 0, and the
    // damaged files case expects four lines but three problems.
    int problems;
    std::vector<std::string> lines;
  };
  // Problems add up per finding. "47004 abc 70000" gives two for the ports and "lots" a third,
  // while "Ports=abc" alone gives one for the bad word and one more because no port is left.
  const Case cases[] = {
      {"empty folder: a first start",
       {},
       0,
       {"config: missing (a first start writes one with the defaults)", "client ports: 3456 8888 on 0.0.0.0",
        "english.lng: missing (written from the built-in copy at start)", "users: missing (starts empty)"}},
      {"values that are not numbers and ports that are not ports",
       {{"config", "[Server]\nPorts=47004 abc 70000\nMaxConnections=lots\nSocketsInterface=127.0.0.1\n"}},
       3,
       {"config: [Server] Ports=\"abc\" is not a port number in 1..65535 (used instead: no listener)",
        "config: [Server] Ports=\"70000\" is not a port number in 1..65535 (used instead: no listener)",
        "config: [Server] MaxConnections=\"lots\" is not a number (used instead: 500)",
        "client ports: 47004 on 127.0.0.1"}},
      {"no client port at all",
       {{"config", "[Server]\nPorts=abc\n"}},
       2,
       {"config: [Server] Ports names no port number in 1..65535; no client port can open"}},
      {"an interface that is no address",
       {{"config", "[Server]\nSocketsInterface=eth0\n"}},
       1,
       {"config: [Server] SocketsInterface=\"eth0\" is not an IPv4 address; no client port can open"}},
      {"users lines a start would drop",
       {{"users", "bob abc 3 0 0 1.2.3.4 0\n" + kUsersHeader + "carol hash 2 0 0 0.0.0.0 0\ncarol x 1 0 0 0.0.0.0 0\n"
                      "dave short\nsrv hash console 0 0 0.0.0.0 0\n"}},
       4,
       {"users: 1 account", "users line 1 (\"bob\"): skipped: no \"# VERSION 3\" line before it (a start drops it from the file)",
        "users line 4 (\"carol\"): skipped: the nickname is registered on an earlier line (a start drops it from the file)",
        "users line 5 (\"dave\"): skipped: 2 fields, 7 are needed (a start drops it from the file)",
        "users line 6 (\"srv\"): skipped: level Console is never stored (a start drops it from the file)"}},
      {"files that cannot be read",
       {{"users", kFolder}, {"motd", kFolder}, {"config", kFolder}, {"chmotd.#x", kFolder}},
       4,
       {"users: cannot be read (is a folder); a start would move it aside to users.unreadable",
        "motd: cannot be read (is a folder); a start would start without it",
        "config: cannot be read (is a folder); a start would use the defaults",
        "chmotd.#x: cannot be read (is a folder); its channel would have no message of the day"}},
      {"damaged data files and a save cut short",
       {{"users", "# VERSI0N 3\nalice hash 2 0 0 0.0.0.0 0\n"}, {"bans", "only four fields\n"},
        {"clientstats", "no count here\n"}, {".users.velkor-tmp-sYr0tZ", "half"}},
       3,
       {"users: 1 data line but no header line this version knows; a start would move it aside to users.unreadable "
        "and start empty",
        "bans: 1 data line and not one entry in them; a start would move it aside to bans.unreadable and start empty",
        "clientstats: 1 data line and not one entry in them; a start would move it aside to clientstats.unreadable "
        "and start empty",
        ".users.velkor-tmp-sYr0tZ: left by a save that was cut short; a start removes it"}},
      {"readable data files are counted",
       {{"bans", "# version 3\nx * admin 1 0 reason\ny * admin 1 0 reason\n"}, {"motd", "hello\n\nworld\n"},
        {"ips", "_local_ _server_\n10.* 1.2.3.4\n"}},
       0,
       {"bans: 2 bans", "motd: 2 lines", "ips: 1 address replacement"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, text] : c.files) {
      // The marker text decides what is made, so a case cannot have a file whose contents are
      // exactly "<folder>".
      if (text == kFolder)
        fs::create_directory(dir.File(name));
      else
        dir.Write(name, text);
    }
    // Must come after the case's files are written and before the check, or the comparison below
    // would not isolate what the check did.
    const auto before = Snapshot(dir.path());
    FolderReport r = CheckProgramDirectory(dir.path());
    EXPECT_EQ(r.problems, c.problems) << c.name << "\n" << Joined(r);
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(r, line)) << c.name << ": " << line << "\n" << Joined(r);
    EXPECT_EQ(Snapshot(dir.path()), before) << c.name << ": the check changed the folder";
  }
}

TEST(FolderCheck, AFolderAServerLeftBehindHasNoProblems) {
  TempDir dir;
  {
    // The server lives in an inner block so that it is stopped and destroyed before the check
    // reads what it left in the folder.
    test::TestServer ts({}, dir.path());
    ts.Stop();
  }
  FolderReport r = CheckProgramDirectory(dir.path());
  EXPECT_EQ(r.problems, 0) << Joined(r);
  // No config was written by the test itself, so this line also shows that the server's run left
  // one the check can read.
  EXPECT_TRUE(Has(r, "config: read (version 2.3.0)")) << Joined(r);
  EXPECT_TRUE(Has(r, "users: 0 accounts")) << Joined(r);
}

TEST(FolderCheck, AMissingFolderIsNotMade) {
  TempDir dir;
  // File only builds the path here; nothing creates the folder, and the last expectation relies on
  // that.
  const std::string folder = dir.File("not-yet");
  FolderReport r = CheckProgramDirectory(folder);
  EXPECT_EQ(r.problems, 0) << Joined(r);
  EXPECT_TRUE(Has(r, "program directory: missing (a first start creates it with default files)")) << Joined(r);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace velkor
