// The channel command line: a line written into a channel that begins with ">".
#pragma once

#include <string>

namespace velkor {

class Server;

// Runs the line for the current user in the context channel (current.channel, query 4).
// No word is known yet: every line answers the unknown-command text with its word.
void RunChannelCommand(Server& s, const std::string& text);

}  // namespace velkor
