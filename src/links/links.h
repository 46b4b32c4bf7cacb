// What the rest of the server asks of the server links: how many servers are linked and
// the figures of each logged-in one (reports, the meta-server, redirects).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

class Server;

struct LinkedServerReport {
  std::string name;
  std::string host;
  uint16_t port = 0;
  uint32_t users = 0;
  uint32_t max_users = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::string operator_nick;
};

// Directly linked servers that have logged in.
int LinkCount(const Server& s);
// Every server of the network that has logged in.
std::vector<LinkedServerReport> LinkedServerReports(const Server& s);
// Counts a client referred to that server by the meta-server.
void NoteRedirect(Server& s, const LinkedServerReport& server);

}  // namespace velkor
