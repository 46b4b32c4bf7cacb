// The single entry through which every command of a local client, the console user, a
// service nickname, a channel command line or a linked server's user reaches its handler.
#pragma once

#include <cstdint>
#include <string>

namespace velkor {

class Server;
class TLocalUser;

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

using Handler = void (*)(Server&);

// Handles `s.CurrentCmd` from `connection`. False tells the reader to stop reading this
// connection for this pass.
bool ProcessCommand(Server& s, TLocalUser* connection, uint8_t query);

// The handler of a code, or null for codes the server ignores.
Handler FindHandler(uint32_t code);

// The payload with the password argument of the login-like codes replaced by "*****", for
// the command trace and for error reports.
std::string MaskedPayload(uint32_t code, const std::string& payload);

}  // namespace velkor
