#include "chat/channel_command_line.h"

#include <vector>

#include "chat/chat.h"
#include "server/server.h"
#include "core/text.h"
#include "users/users.h"

namespace velkor {

void RunChannelCommand(Server& s, const std::string& text) {
  if (!s.chat->channels.Find(s.current.channel)) return;
  std::vector<std::string> args = SplitArgs(text);
  std::string word = args.empty() || args[0].size() < 2 ? std::string(">help") : LowerCase(args[0]);
  word.erase(0, 1);
  if (IsDigits(word)) word = "raw";
  ReplyError(s, "\"" + word + "\"は不明なコマンドです。\">help\"でコマンド一覧が見れます。", false);
}

}  // namespace velkor
