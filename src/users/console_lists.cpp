// The operator's own hotlist and ignore list, the only ones kept between runs: "hotlist"
// and "ignored" in the program directory, one nickname per line.
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "server/server.h"
#include "users/local_user.h"
#include "users/users.h"

namespace velkor {

namespace {

// The ignore list holds lower-cased nicknames, each once; a hand-edited file may not.
void LoadIgnored(TStringQueue& list, const std::string& path) {
  list.Clear();
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return;
  for (const std::string& line : lines) {
    std::string nick = LowerCase(Trim(line));
    if (!nick.empty() && !list.Contains(nick, false)) list.Append(std::move(nick));
  }
}

}  // namespace

void LoadConsoleLists(Server& s) {
  if (!s.users->ConsoleUser) return;
  s.users->ConsoleUser->Hotlist.LoadFromFile(s.ProgramDir + "hotlist");
  LoadIgnored(s.users->ConsoleUser->IgnoreList, s.ProgramDir + "ignored");
}

bool SaveConsoleLists(Server& s) {
  if (!s.users->ConsoleUser) return true;
  const bool hotlist = s.users->ConsoleUser->Hotlist.SaveToFile(s.ProgramDir + "hotlist");
  const bool ignored = s.users->ConsoleUser->IgnoreList.SaveToFile(s.ProgramDir + "ignored");
  return hotlist && ignored;
}

}  // namespace velkor
