// The operator's own hotlist and ignore list, the only ones kept between runs: "hotlist"
// and "ignored" in the program directory, one nickname per line.
#include "server/server.h"
#include "users/users.h"
#include "users/local_user.h"
#include "users/users.h"

namespace velkor {

void LoadConsoleLists(Server& s) {
  if (!s.users->ConsoleUser) return;
  s.users->ConsoleUser->Hotlist.LoadFromFile(s.ProgramDir + "hotlist");
  s.users->ConsoleUser->IgnoreList.LoadFromFile(s.ProgramDir + "ignored");
}

void SaveConsoleLists(Server& s) {
  if (!s.users->ConsoleUser) return;
  s.users->ConsoleUser->Hotlist.SaveToFile(s.ProgramDir + "hotlist");
  s.users->ConsoleUser->IgnoreList.SaveToFile(s.ProgramDir + "ignored");
}

}  // namespace velkor
