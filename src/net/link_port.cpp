/*
 * Hands each call to the LinkPort that `NetState::links` points to, so callers need only the
 * Server; the pointer is used unchecked and must never be null, which `no_links` ensures until
 * another port is set.
 */
#include "net/link_port.h"

#include "server/server.h"

namespace velkor {

int LinkCount(const Server& s) { return s.net.links->LinkCount(s); }

std::vector<LinkedServerReport> LinkedServerReports(const Server& s) { return s.net.links->Reports(s); }

void NoteRedirect(Server& s, const LinkedServerReport& server) { s.net.links->NoteRedirect(s, server); }

int SendToLinkedServers(Server& s, int code, const std::string& payload, const TServer* except) {
  return s.net.links->SendToAll(s, code, payload, except);
}

bool SendToLinkedServer(Server& s, const TServer* via, int code, const std::string& payload) {
  return s.net.links->SendTo(s, via, code, payload);
}

bool SendToNetworkServer(Server& s, const TServer* server, int code, const std::string& payload) {
  return s.net.links->SendToServerItself(s, server, code, payload);
}

bool LinkCongested(const Server& s, const TServer* server) { return s.net.links->Congested(s, server); }

int OpenLinks(const Server& s) { return s.net.links->OpenLinks(s); }

bool SendToNamedServer(Server& s, const std::string& name, int code, const std::string& payload) {
  return s.net.links->SendToNamed(s, name, code, payload);
}

void AnnounceUserToLinks(Server& s, const TOnlineUser& user) { s.net.links->AnnounceUser(s, user); }

// A null server is answered without asking the port. An empty name from the port, which the base
// class returns for any server, also falls back to report_host, so a caller gets an empty string
// only when that setting is itself empty.
std::string ServerNameOf(const Server& s, const TServer* server) {
  if (!server) return s.settings.report_host;
  std::string name = s.net.links->ServerName(s, server);
  return name.empty() ? s.settings.report_host : name;
}
std::vector<LinkFigures> LinkedServerFigures(const Server& s) { return s.net.links->Figures(s); }

}  // namespace velkor
