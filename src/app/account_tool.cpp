/*
 * Adds one account to the "users" file of a program directory, or gives an existing one a new
 * password. The request is checked first, then the directory's lock is taken, the whole file is
 * loaded, the password is read, and the whole file is written back. The loaded accounts are what
 * gets saved, so the lock must be taken before the load and kept past the save. Each refusal
 * prints its reason and ends the run with 1.
 */
#include "app/account_tool.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "config/config_file.h"
#include "core/enums.h"
#include "core/files.h"
#include "core/program_lock.h"
#include "users/users.h"

namespace velkor {

namespace {

// One line of `in`, without its line end; nothing at the end of the input.
std::optional<std::string> ReadLine(std::FILE* in) {
  char* buf = nullptr;
  size_t cap = 0;
  const ssize_t n = ::getline(&buf, &cap, in);
  std::optional<std::string> line;
  // An empty line gives an empty string, not nothing: callers must tell the two apart. The length
  // comes from getline, so "abc\r\n" becomes "abc" and a zero byte inside the line is kept.
  if (n >= 0) {
    line.emplace(buf, static_cast<size_t>(n));
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  }
  // getline may allocate even when it returns -1, so the buffer is released on both paths, and
  // wiped over its whole capacity rather than the length read.
  if (buf) {
    explicit_bzero(buf, cap);  // the password does not stay in freed memory
    std::free(buf);
  }
  return line;
}

// Echo off on a terminal for as long as it lives.
class NoEcho {
 public:
  explicit NoEcho(int fd) : fd_(fd) {
    // On failure active_ stays false, so the destructor never applies the zeroed saved_ to the
    // terminal.
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH drops input not yet read, so keys typed before the prompt do not become part of
    // the password.
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// The new password: typed twice on a terminal, else the first line of the input.
std::optional<std::string> ReadPassword(const std::string& nick, std::FILE* in, std::FILE* err, std::string& why) {
  if (!::isatty(::fileno(in))) {
    std::optional<std::string> line = ReadLine(in);
    if (!line) why = "no password on standard input";
    return line;
  }
  // Lives until the function returns, so both reads are silent and every return restores the echo.
  NoEcho quiet(::fileno(in));
  std::fprintf(err, "Password for %s: ", nick.c_str());
  std::optional<std::string> first = ReadLine(in);
  // The Enter that ended the first password was not echoed, so the line break is printed here.
  std::fprintf(err, "\nAgain: ");
  std::optional<std::string> second = ReadLine(in);
  std::fputc('\n', err);
  if (!first || !second) {
    why = "no password given";
    return std::nullopt;
  }
  if (*first != *second) {
    why = "the two passwords differ";
    return std::nullopt;
  }
  return first;
}

class Edit {
 public:
  Edit(const AccountEdit& edit, std::FILE* in, std::FILE* out, std::FILE* err)
      : edit_(edit), dir_(FolderWithSlash(edit.dir)), in_(in), out_(out), err_(err) {}

  int Run() {
    Settings settings;
    ConfigHooks hooks;
    hooks.read_only = true;  // only for the level names; nothing is written
    LoadConfig(settings, dir_, hooks);
    names_ = settings.levels;

    int level = kLevelUser;
    // Must follow the loading of names_, since the level may be typed by its name in config. A
    // password change never looks at the level.
    if (edit_.kind == AccountEdit::Kind::kAdd && !ReadLevel(level)) return 1;
    if (!IsValidNick(edit_.nick, false, names_) || NameBucket(edit_.nick) < 0)
      return Refuse("\"" + edit_.nick + "\" is not a nickname a client can log in with");

    std::string message;
    // Taken before "users" is read: a server changing the file between load and save would have
    // its changes overwritten.
    const ProgramLock::Status locked = lock_.Take(edit_.dir, message);
    if (locked == ProgramLock::Status::kHeld)
      return Refuse(message + "; stop it first: it rewrites \"users\" when it stops");
    if (locked != ProgramLock::Status::kTaken) return Refuse(message);
    if (!LoadUsers()) return 1;

    // Points into db_ and is used until the final message; Add runs only when it is null, so no
    // insertion happens while it is in use.
    TRegisteredUser* existing = db_.Find(edit_.nick);
    if (edit_.kind == AccountEdit::Kind::kAdd && existing)
      return Refuse(existing->nick + " is registered already; --set-password gives it a new password");
    if (edit_.kind == AccountEdit::Kind::kSetPassword && !existing) return Refuse(edit_.nick + " is not registered");

    std::string why;
    std::optional<std::string> password = ReadPassword(edit_.nick, in_, err_, why);
    if (!password) return Refuse(why);
    // The hash of the empty password accepts any password at login.
    if (password->empty()) return Refuse("an empty password would let anyone log in as " + edit_.nick);
    const std::string hash = HashPassword(*password);
    // The hash is all that is needed from here on, so this copy of the plain text is overwritten.
    explicit_bzero(password->data(), password->size());

    if (existing) {
      existing->password = hash;
    } else {
      TRegisteredUser user;
      user.nick = edit_.nick;
      user.password = hash;
      user.level = level;
      db_.Add(user);
    }
    if (!db_.SaveToFile(path_)) return Refuse("cannot write " + path_ + "; nothing changed");
    if (existing) {
      std::fprintf(out_, "velkord: %s has a new password in %s\n", existing->nick.c_str(), path_.c_str());
    } else {
      std::fprintf(out_, "velkord: %s is registered at level %s in %s\n", edit_.nick.c_str(),
                   LevelName(static_cast<uint8_t>(level), names_).c_str(), path_.c_str());
    }
    return 0;
  }

 private:
  // Returns the exit status so that Run can refuse in one statement; the bool helpers ignore it
  // and return false.
  int Refuse(const std::string& why) {
    std::fprintf(err_, "velkord: %s\n", why.c_str());
    return 1;
  }

  bool ReadLevel(int& level) {
    if (!IsLevel(edit_.level, names_)) {
      Refuse("\"" + edit_.level + "\" is not a level (Leech, User, Moderator, Admin, Elite or 0-4)");
      return false;
    }
    level = ParseLevel(edit_.level, names_);
    if (level == kLevelConsole) {
      Refuse("Console is the operator's own level; no account holds it");
      return false;
    }
    return true;
  }

  // The accounts as they are, or false (and a refusal) when rewriting the file would lose or
  // replace something of it.
  bool LoadUsers() {
    path_ = dir_ + "users";
    std::vector<std::string> lines;
    if (!ReadTextLines(path_, lines)) {
      struct stat st {};
      // lstat looks at the name itself, so a symbolic link with a missing target counts as
      // existing and is refused instead of being taken for a first start. errno is read only after
      // lstat has failed.
      if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        lines.clear();  // no file yet: the first account
      } else {
        Refuse("cannot read " + path_ + " (" + ReadFailureText(path_) + "); nothing changed");
        return false;
      }
    }
    std::vector<std::string> skipped;
    // All skipped lines are gathered before refusing, so the operator sees every one in a single
    // run.
    db_.LoadFromLines(lines, {}, kDefaultLevelNames, [&](const SkippedUserLine& l) { skipped.push_back(l.Text()); });
    if (skipped.empty()) return true;
    for (const std::string& line : skipped) std::fprintf(err_, "velkord: %s\n", line.c_str());
    Refuse(path_ + " has lines that rewriting it would drop; correct them first");
    return false;
  }

  // A reference: the caller's AccountEdit must outlive this object.
  const AccountEdit& edit_;
  const std::string dir_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  LevelNames names_;
  ProgramLock lock_;
  TRegUserDataBase db_;
  // Set by LoadUsers, which must run before Run saves.
  std::string path_;
};

}  // namespace

int RunAccountEdit(const AccountEdit& edit, std::FILE* in, std::FILE* out, std::FILE* err) {
  return Edit(edit, in, out, err).Run();
}

}  // namespace velkor
