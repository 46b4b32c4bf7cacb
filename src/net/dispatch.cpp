/*
 * Runs the handler for the command that the caller has put in s.current.cmd, behind guards and a
 * barrier for exceptions. ProcessCommand completes the dispatch context, prefers an override to
 * the command table, and flushes the connection once the handler has returned. The trace and the
 * error reports both take their payload text from MaskedPayload.
 */
#include "net/dispatch.h"

#include <exception>

#include "server/server.h"
#include "core/text.h"
#include "net/commands.h"
#include "net/connection.h"
#include "net/connections.h"

namespace velkor {

namespace {

void TraceCommand(Server& s, const Connection* connection) {
  std::string line = "Received command [" + std::to_string(s.current.cmd.id) + "] \"" +
                     MaskedPayload(static_cast<uint32_t>(s.current.cmd.id), s.current.cmd.cmd) + "\" (";
  line += connection ? connection->TraceText() + ")" : "unknown)";
  s.logs.LogLine(s.settings.colors.clText, line, true);
}

}  // namespace

std::string MaskedPayload(uint32_t code, const std::string& payload) {
  int index;
  switch (code) {
    case 2: case 6: case 11: case 753: case 10200:
      index = 1;
      break;
    case 701:
      index = 0;
      break;
    default:
      return payload;
  }
  // The index counts from 0: for code 2 the arguments bob, secret, 6699 become bob, *****, 6699,
  // while code 701 has its first argument replaced.
  std::vector<std::string> args = SplitArgs(payload);
  if (index == 1 && args.size() < 2) return payload;
  if (args.empty()) return payload;
  args[static_cast<size_t>(index)] = "*****";
  return JoinArgs(args);
}

bool ProcessCommand(Server& s, Connection* connection, uint8_t query) {
  s.PositionMarker = 1;
  if (!s.Running()) return true;
  if (query != kQueryServerUser) {
    if (!connection) return true;
    s.current.connection = connection->AsLocalUser();
    // A connection that is closing or has no ConnectTick gets no more commands, and false makes
    // the reader stop with it for this pass.
    if (connection->Has(Connection::kCloseAfterSend) || connection->ConnectTick == 0) return false;
    s.current.user = connection->User();
  } else {
    connection = nullptr;  // the caller set the context; a remote user has no connection here
  }
  // An exception from a handler ends here as a log entry and a false result, so it does not unwind
  // into the caller's loop.
  try {
    s.current.query = query;
    if (s.settings.log.log_commands && query == kQueryClient) TraceCommand(s, connection);
    auto code = static_cast<uint32_t>(s.current.cmd.id);
    // An override replaces the table row completely: the source mask and needs_user are not
    // consulted for it, so an override that depends on them has to check for itself.
    if (auto o = s.handler_overrides.find(code); o != s.handler_overrides.end()) {
      o->second(s);
    } else if (const CommandRow* row = s.commands.Find(code)) {
      // The row's guards are silent: a command from a source it does not accept, or one
      // that needs a logged-in sender before the login, is ignored like an unknown code.
      if ((row->sources & SourceOf(query)) && (!row->needs_user || s.current.user)) row->handler(s);
    }
    // The marker is printed as pos in the error reports; from here on a failure comes from the
    // flush or the yield, not from the handler.
    s.PositionMarker = 4;
    if (connection) Flush(s, *connection, true);
    s.Yield();
    return true;
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in ProcessCommand (id=" + std::to_string(s.current.cmd.id) + ",cmd=\"" +
                    MaskedPayload(static_cast<uint32_t>(s.current.cmd.id), s.current.cmd.cmd) +
                    "\",query=" + std::to_string(query) + ",pos=" + std::to_string(s.PositionMarker) + ") : " +
                    e.what());
    return false;
  } catch (...) {
    s.logs.LogError("Exception in ProcessCommand (id=" + std::to_string(s.current.cmd.id) + ",cmd=\"" +
                    MaskedPayload(static_cast<uint32_t>(s.current.cmd.id), s.current.cmd.cmd) +
                    "\",query=" + std::to_string(query) + ",pos=" + std::to_string(s.PositionMarker) +
                    ") : unknown exception");
    return false;
  }
}

}  // namespace velkor
