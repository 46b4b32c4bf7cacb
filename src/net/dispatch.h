// The single entry through which every command of a local client, the console user, a
// service nickname, a channel command line or a linked server's user reaches its handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cmd_lists.h"

namespace velkor {

class Connection;
class Server;
class TLocalUser;
struct TOnlineUser;

// Kinds of source of a command (`query`).
enum QueryKind : uint8_t {
  kQueryClient = 0,
  kQueryOperServ = 1,
  kQueryNickServ = 2,
  kQueryChanServ = 3,
  kQueryChannel = 4,
  kQueryServer = 5,
  kQueryServerUser = 6,
};

// The command being handled and who sent it. Set by ProcessCommand (and by the link code for
// a remote user's command) before the handler runs; handlers read it, the reply helpers
// shape their answers by it.
struct DispatchContext {
  TNapCmd cmd;
  std::vector<std::string> args;           // cmd.cmd split by SplitArgs (CheckArgCount)
  TLocalUser* connection = nullptr;        // the local connection it came in on, if any
  TOnlineUser* user = nullptr;             // the sender, once known
  uint8_t query = kQueryClient;            // how it arrived (QueryKind)
  std::string channel;                     // the channel a ">" line was typed into
};

// Handles `s.current.cmd` from `connection` (for query 6, the context the caller set). False
// tells the reader to stop reading this connection for this pass.
bool ProcessCommand(Server& s, Connection* connection, uint8_t query);

// The payload with the password argument of the login-like codes replaced by "*****", for
// the command trace and for error reports.
std::string MaskedPayload(uint32_t code, const std::string& payload);

}  // namespace velkor
