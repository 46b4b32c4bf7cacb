#include "links/links.h"

namespace velkor {

// No server links exist yet: the network is this server alone, so there is nothing to
// load, service, tell or synchronise.
void LoadServerList(Server&) {}
void SaveServerList(Server&) {}
void CheckServers(Server&) {}
void ConnectNextServer(Server&) {}
void UpdateLinkSetupActive(Server&) {}
void TellServersStopping(Server&, const std::string&) {}
void HandleServerListEdit(Server&, int, const std::string&) {}
void SyncTransferCounts(Server&, TLocalUser&) {}

}  // namespace velkor
