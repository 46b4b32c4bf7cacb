// The calls the start-up, the worker loop and the shutdown make into the subsystems:
// loading and saving their data files, their periodic checks, and the announcers and
// server links. Each subsystem defines its functions in its own folder.
#pragma once

#include <string>

namespace velkor {

class Server;
class TLocalUser;
class TServer;
struct TOnlineUser;

// Data files, in the order start-up loads them.
void LoadServerList(Server& s);       // "servers"
void LoadRegisteredUsers(Server& s);  // "users"
void LoadBans(Server& s);             // "bans"
void LoadMotd(Server& s);             // "motd"
void LoadFriends(Server& s);          // "friends"
void LoadClientStats(Server& s);      // "clientstats"
void LoadBlockedFiles(Server& s);     // "block"
void LoadIps(Server& s);              // "ips"
void LoadBlockedDirs(Server& s);      // "dirs"
void LoadConsoleLists(Server& s);     // the console user's "hotlist" and "ignored"

void SaveServerList(Server& s);
void SaveRegisteredUsers(Server& s);
void SaveBans(Server& s);
void SaveMotd(Server& s);
void SaveFriends(Server& s);
void SaveClientStats(Server& s);
void SaveBlockedFiles(Server& s);
void SaveIps(Server& s);
void SaveBlockedDirs(Server& s);
void SaveConsoleLists(Server& s);

// Periodic work.
void CheckMinShare(Server& s);                  // 30-second task
void CountStats(Server& s);                     // user and share totals of the network
void ExpireBans(Server& s);                     // one-minute task
bool CheckWinMX(Server& s, TLocalUser& c);      // one-minute task; false when dropped
void SyncTransferCounts(Server& s, TLocalUser& c);  // three-minute task, to the links

// The keyword index.
void InitKeywords(Server& s);
void FreeKeywords(Server& s);
// The seven file-type extension sets from the configured texts.
void RebuildExtensionSets(Server& s);
// "shared.dat".
void ExportSharedList(Server& s);

// Server links.
void CheckServers(Server& s);
void ConnectNextServer(Server& s);  // the automatic relink of the 30-second task
void UpdateLinkSetupActive(Server& s);
void TellServersStopping(Server& s, const std::string& nick);  // link command 8027
void HandleServerListEdit(Server& s, int request, const std::string& text);  // window 20016..20021
// One link command to every directly linked server that has logged in, except the one
// `except` is reached through; returns how many took it.
int SendToLinkedServers(Server& s, int code, const std::string& payload, const TServer* except);
// One link command to the direct link through which `via` is reached, if it has logged in.
bool SendToLinkedServer(Server& s, const TServer* via, int code, const std::string& payload);
// Link command 8013: a local user came online.
void AnnounceUserToLinks(Server& s, const TOnlineUser& user);

// Announcers.
void InitAnnouncers(Server& s);
void CheckAnnouncers(Server& s);
void StopAnnouncers(Server& s);
void SetAnnouncerPassword(Server& s, int request, const std::string& password);  // 20005, 20025

// Shares: a departing user's shares leave the index and the totals (and its list is freed).
void ReleaseShares(Server& s, TLocalUser& c);


// Staff notices (by category), on this server only or also to the links.
void NotifyStaff(Server& s, int code, int category, const std::string& text, bool localOnly);

}  // namespace velkor
