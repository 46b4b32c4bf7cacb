// The service nicknames OperServ, NickServ and ChanServ, and the ">admin" channel
// sub-commands: requests in words that become ordinary commands, run through the dispatcher
// with the source kind that makes their answers travel back the way they came.
#pragma once

#include <string>
#include <string_view>

namespace velkor {

class Server;

// "operserv", "nickserv" or "chanserv", compared case-insensitively.
bool IsServiceName(std::string_view nick);

// A private message to a service from the current (local) sender: `text` is what follows
// the service's name, "<word> [<arguments>]" (no word: "help").
void RunService(Server& s, std::string_view service, std::string_view text);

// A ">admin" (or ">a") channel line: `text` is what follows the first word, "<sub-command>
// [<arguments>]"; the channel is in the dispatch context. Runs with query 4.
void RunAdminCommand(Server& s, std::string_view text);

}  // namespace velkor
