// `velkord --add-user NICK LEVEL` and `velkord --set-password NICK`: how an operator makes the
// first administrator, or gives an account a new password, without a running server.
//
// The password is read from standard input (a password on the command line would show in
// `ps` and in the shell's history): typed twice without echo on a terminal, else the first
// line. The program directory's lock is held while "users" changes (a running server would
// write its own copy over it at shutdown), and the file is written by the account
// database's own writer, owner-readable only. A file that cannot be read, or that holds lines
// the writer would drop, is left as it is.
#pragma once

#include <cstdio>
#include <string>

namespace velkor {

struct AccountEdit {
  enum class Kind { kAdd, kSetPassword };
  Kind kind = Kind::kAdd;
  std::string dir;
  std::string nick;
  std::string level;  // kAdd: a level name or 0..4
};

// Runs the edit; the exit status of the program (0 done, 1 refused). What was done goes to
// `out`, refusals to `err`; the password comes from `in`.
int RunAccountEdit(const AccountEdit& edit, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace velkor
