// The server's message of the day ("motd"): the lines sent after a login and on request
// (621), with the $...$ tokens filled in for the user who reads them.
#pragma once

#include <string>

namespace velkor {

class Server;
class TLocalUser;
struct TOnlineUser;

// The line with every token replaced for `user` (null: no user).
std::string MotdSubstitute(Server& s, const std::string& line, const TOnlineUser* user);

// The 621 lines for the connection's user: the version, the server's alias and every line
// of the message of the day, substituted; lines that begin with ";" are skipped. Nothing for
// a user who switched the message of the day off (user mode MOTD).
void SendMotd(Server& s, TLocalUser& c);

}  // namespace velkor
