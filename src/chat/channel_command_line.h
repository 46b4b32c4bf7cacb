// The channel command line: a line written into a channel that begins with ">".
#pragma once

#include <string>

namespace velkor {

class Server;

// Runs the line for the current user in the context channel (current.channel): its first
// word becomes a command run with query 4 on the writer's behalf, or is answered directly
// (help, lists, usage lines, diagnostics). Nothing for a channel that no longer exists.
void RunChannelCommand(Server& s, const std::string& text);

}  // namespace velkor
