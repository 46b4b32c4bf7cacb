// Subsystems that are not built yet: their calls do nothing. Each function goes away
// from this file when its subsystem defines it.
#include "core/subsystems.h"

namespace velkor {

void LoadServerList(Server&) {}
void SaveServerList(Server&) {}
void SyncTransferCounts(Server& , TLocalUser&) {}
void CheckServers(Server&) {}
void ConnectNextServer(Server&) {}
void UpdateLinkSetupActive(Server&) {}
void TellServersStopping(Server& , const std::string&) {}
void HandleServerListEdit(Server& , int , const std::string&) {}
int SendToLinkedServers(Server&, int, const std::string&, const TServer*) { return 0; }
bool SendToLinkedServer(Server&, const TServer*, int, const std::string&) { return false; }
void AnnounceUserToLinks(Server&, const TOnlineUser&) {}
void InitAnnouncers(Server&) {}
void CheckAnnouncers(Server&) {}
void StopAnnouncers(Server&) {}
void SetAnnouncerPassword(Server& , int , const std::string&) {}

}  // namespace velkor
