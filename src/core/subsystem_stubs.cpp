// Subsystems that are not built yet: their calls do nothing. Each function goes away
// from this file when its subsystem defines it.
#include "core/subsystems.h"

namespace velkor {

void LoadServerList(Server&) {}
void LoadRegisteredUsers(Server&) {}
void LoadBans(Server&) {}
void LoadMotd(Server&) {}
void LoadFriends(Server&) {}
void LoadClientStats(Server&) {}
void LoadChannels(Server&) {}
void LoadIps(Server&) {}
void LoadConsoleLists(Server&) {}
void SaveServerList(Server&) {}
void SaveRegisteredUsers(Server&) {}
void SaveBans(Server&) {}
void SaveMotd(Server&) {}
void SaveFriends(Server&) {}
void SaveClientStats(Server&) {}
void SaveChannels(Server&) {}
void SaveIps(Server&) {}
void SaveConsoleLists(Server&) {}
void CheckMinShare(Server&) {}
void CountStats(Server&) {}
void ExpireBans(Server&) {}
bool CheckWinMX(Server& , TLocalUser&) { return true; }
void SyncTransferCounts(Server& , TLocalUser&) {}
void CheckServers(Server&) {}
void ConnectNextServer(Server&) {}
void UpdateLinkSetupActive(Server&) {}
void TellServersStopping(Server& , const std::string&) {}
void HandleServerListEdit(Server& , int , const std::string&) {}
void InitAnnouncers(Server&) {}
void CheckAnnouncers(Server&) {}
void StopAnnouncers(Server&) {}
void SetAnnouncerPassword(Server& , int , const std::string&) {}
void RemoveFromAllChannels(Server& , TLocalUser*) {}
void ReloadChannelMotd(Server& , const std::string&) {}
void NotifyStaff(Server& , int , int , const std::string& , bool) {}

}  // namespace velkor
