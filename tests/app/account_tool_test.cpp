// The operator's account tool: a first administrator in an empty folder, a new password for
// an account, and every refusal, which leaves "users" exactly as it was.
#include "app/account_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/program_lock.h"
#include "support/test_server.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::TempDir;

// Standard input, output and error of one run.
struct Streams {
  // Temporary files stand in for the three streams, so the tool works on ordinary FILE pointers;
  // they vanish when closed.
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  explicit Streams(const std::string& input) {
    std::fputs(input.c_str(), in);
    // Back to the start, so that the tool reads the input just written; C also asks for such a
    // call between writing and reading one stream.
    std::rewind(in);
  }
  ~Streams() {
    for (std::FILE* f : {in, out, err}) std::fclose(f);
  }
  static std::string Text(std::FILE* f) {
    // The tool left the position at the end of its output; without the rewind nothing would be
    // read.
    std::rewind(f);
    std::string s;
    // c is an int so that EOF stays distinct from a byte 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  }
};

struct Outcome {
  int status;
  std::string out, err;
};

// Runs one edit inside the test's process. The streams are new for each call, so the texts
// returned belong to this run alone.
Outcome Edit(const TempDir& dir, AccountEdit::Kind kind, const std::string& nick, const std::string& level,
         const std::string& input) {
  AccountEdit edit{kind, dir.path(), nick, level};
  Streams io(input);
  int status = RunAccountEdit(edit, io.in, io.out, io.err);
  return {status, Streams::Text(io.out), Streams::Text(io.err)};
}

// The permission bits alone. st starts zeroed, so a path that cannot be examined gives 0, which no
// check here expects.
mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(AccountTool, FirstAdministratorInAnEmptyFolderLogsInWithItsPassword) {
  TempDir dir;
  Outcome r = Edit(dir, AccountEdit::Kind::kAdd, "Boss", "admin", "s3cret\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "velkord: Boss is registered at level Admin in " + dir.path() + "/users\n");
  // The file holds password hashes: its owner may read and write it, others nothing.
  EXPECT_EQ(Mode(dir.File("users")), 0600u);
  EXPECT_EQ(dir.Read("velkor.lock"), "");  // released

  // The file is the database's own: the server reads it back, and the password works.
  TRegUserDataBase db;
  ASSERT_TRUE(db.LoadFromFile(dir.File("users")));
  // Registered as "Boss", looked up as "boss": the search does not depend on case.
  const TRegisteredUser* boss = db.Find("boss");
  ASSERT_NE(boss, nullptr);
  EXPECT_EQ(boss->level, kLevelAdmin);
  EXPECT_EQ(boss->password, HashPassword("s3cret"));
  EXPECT_FALSE(db.CheckPassword("boss", HashPassword("guess")));

  // Levels by number, and a password line with a Windows line end.
  ASSERT_EQ(Edit(dir, AccountEdit::Kind::kAdd, "helper", "2", "pw2\r\n").status, 0);
  ASSERT_TRUE(db.LoadFromFile(dir.File("users")));
  ASSERT_NE(db.Find("helper"), nullptr);
  EXPECT_EQ(db.Find("helper")->level, kLevelModerator);
  // Had the '\r' been kept as part of the password, the hash would differ.
  EXPECT_EQ(db.Find("helper")->password, HashPassword("pw2"));
}

TEST(AccountTool, NewPasswordKeepsEverythingElseOfTheAccount) {
  TempDir dir;
  // The numbers on Elder's line all differ, so a lost or swapped field shows below: level 4, 12
  // downloads, 34 uploads, last seen 1000, flags 1.
  dir.Write("users", "# VERSION 3\nElder                 oldhash 4 12 34 1.2.3.4 1000 1\nother                 h 1 0 0 0.0.0.0 0 0\n");
  Outcome r = Edit(dir, AccountEdit::Kind::kSetPassword, "ELDER", "", "fresh\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The account is reported in its stored spelling, not as the "ELDER" that was typed.
  EXPECT_EQ(r.out, "velkord: Elder has a new password in " + dir.path() + "/users\n");
  TRegUserDataBase db;
  ASSERT_TRUE(db.LoadFromFile(dir.File("users")));
  const TRegisteredUser* u = db.Find("elder");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->password, HashPassword("fresh"));
  EXPECT_EQ(u->nick, "Elder");
  EXPECT_EQ(u->level, 4);
  EXPECT_EQ(u->downloads, 12);
  EXPECT_EQ(u->uploads, 34);
  EXPECT_EQ(u->last_seen, 1000u);
  EXPECT_EQ(u->flags, 1u);
  ASSERT_NE(db.Find("other"), nullptr);
  EXPECT_EQ(db.Find("other")->password, "h");
}

TEST(AccountTool, RefusalsLeaveTheFileAsItWas) {
  const std::string good = "# VERSION 3\nElder                 oldhash 4 0 0 0.0.0.0 0 0\n";
  struct Case {
    const char* name;
    std::string users;  // empty: no file; "<folder>": a folder in its place
    AccountEdit::Kind kind;
    std::string nick, level, input;
    std::string error;
  };
  using K = AccountEdit::Kind;
  // Level "5" is a number the tool understands and still refuses. The stray line has seven fields
  // where the good one has eight; rewriting the file would lose it, so the edit is refused and the
  // line is named.
  const Case cases[] = {
      {"existing nickname", good, K::kAdd, "elder", "User", "pw\n", "Elder is registered already"},
      {"unknown level", good, K::kAdd, "newbie", "wizard", "pw\n", "\"wizard\" is not a level"},
      {"the Console level", good, K::kAdd, "newbie", "5", "pw\n", "Console is the operator's own level"},
      {"a level word as nickname", good, K::kAdd, "admin", "3", "pw\n", "\"admin\" is not a nickname"},
      {"a nickname too short to store", good, K::kAdd, "x", "3", "pw\n", "\"x\" is not a nickname"},
      {"empty password", good, K::kAdd, "newbie", "1", "\n", "an empty password would let anyone log in"},
      {"no password at all", good, K::kAdd, "newbie", "1", "", "no password on standard input"},
      {"unregistered nickname", good, K::kSetPassword, "nobody", "", "pw\n", "nobody is not registered"},
      {"lines the writer would drop", "stray hash 3 0 0 0.0.0.0 0\n" + good, K::kAdd, "newbie", "1", "pw\n",
       "users line 1 (\"stray\"): skipped"},
      {"an unreadable file", "<folder>", K::kAdd, "newbie", "1", "pw\n", "/users (is a folder); nothing changed"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // A folder in the file's place cannot be read even by root, whom missing permissions would not
    // stop.
    if (c.users == "<folder>")
      std::filesystem::create_directory(dir.File("users"));
    else if (!c.users.empty())
      dir.Write("users", c.users);
    Outcome r = Edit(dir, c.kind, c.nick, c.level, c.input);
    EXPECT_EQ(r.status, 1) << c.name;
    // A part of the message is enough here, because the rest may name the temporary folder, which
    // differs from case to case.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    // A folder has no text to compare; the other cases must keep the file byte for byte.
    if (c.users != "<folder>") {
      EXPECT_EQ(dir.Read("users"), c.users) << c.name;
    }
  }
}

TEST(AccountTool, RefusedWhileAServerHoldsTheFolder) {
  TempDir dir;
  ProgramLock server;
  std::string message;
  // The test's own process takes the lock, so the refusal below must name this process's id.
  ASSERT_EQ(server.Take(dir.path(), message), ProgramLock::Status::kTaken);
  // No "users" file exists here, so a password change that looked for Boss first would report an
  // unregistered nickname. Expecting the lock's message for both kinds fixes the order: the lock
  // comes before the accounts.
  for (AccountEdit::Kind kind : {AccountEdit::Kind::kAdd, AccountEdit::Kind::kSetPassword}) {
    Outcome r = Edit(dir, kind, "Boss", "4", "pw\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velkord: the program directory " + dir.path() + " is in use by another server (process " +
                         std::to_string(::getpid()) + "); stop it first: it rewrites \"users\" when it stops\n");
  }
  EXPECT_FALSE(dir.Exists("users"));
}

}  // namespace
}  // namespace velkor
