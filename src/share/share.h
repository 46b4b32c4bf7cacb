// The share folder's face: share lists, the keyword index, sharing, search, browse and
// transfers, and what the server start and the worker loop call of them.
#pragma once

#include <string>
#include <string_view>

#include "net/commands.h"
#include "share/share_state.h"

namespace velkor {

class Server;
class TLocalUser;

// The rows of every command this folder handles.
void AddShareCommands(CommandTable& table);

// Data files, one load and one save each.
void LoadBlockedFiles(Server& s);  // "block"
bool SaveBlockedFiles(Server& s);
void LoadBlockedDirs(Server& s);  // "dirs"
bool SaveBlockedDirs(Server& s);
// "shared.dat", the dump of every shared file (window request).
void ExportSharedList(Server& s);

// The keyword index, made at the worker's start and freed at its end.
void InitKeywords(Server& s);
void FreeKeywords(Server& s);
// The seven file-type extension sets from the configured texts.
void RebuildExtensionSets(Server& s);
// The minimum-share rule (30-second task).
void CheckMinShare(Server& s);
// A departing user's shares leave the index and the totals (and its list is freed).
void ReleaseShares(Server& s, TLocalUser& c);

// The other servers' answers to a local user's search, as the links hand them over: a
// result ("<nick> <result>" of 8018) is sent as 201 while the user still waits for other
// servers; an end (8019) counts one server done, and at the last one the user gets 202.
void DeliverRemoteSearchResult(Server& s, std::string_view nick, const std::string& result);
void DeliverRemoteSearchEnd(Server& s, std::string_view nick);

}  // namespace velkor
