// What the files of the links folder share among themselves: the link transport (framing,
// packing, compression, writing and reading), the handshake's steps that the worker's
// service runs, the state exchange and the staff notices of the links. Outside the folder
// only links/links.h is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/commands.h"

namespace velkor {

class Server;
class TServer;
class TLinkConnection;
struct LinkJobReport;
struct TOnlineUser;
struct TBan;
struct TRegisteredUser;

// ---- transport (transport.cpp) ----

// The largest frame a link carries, header included: the receiver's buffer.
inline constexpr size_t kMaxLinkFrame = 4096;
// The most command bytes one compressed block takes: by zlib's bound the compressed block
// and its header then fit the receiver's buffer.
size_t MaxBlockInput();

// Header (16-bit length, 16-bit code, both big-endian) and payload.
std::string FrameLinkCommand(uint32_t code, std::string_view payload);
// zlib's level for a Compression value (1 fastest, 2 default, 3 best).
int ZlibLevel(uint8_t compression);
// Compresses `data` at `level`; false on failure.
bool CompressBlock(std::string_view data, int level, std::string& out);
// Inflates `data`; false with `error` when it is damaged or would inflate past `limit`.
bool InflateBlock(std::string_view data, size_t limit, std::string& out, std::string& error);

// Moves OutQueue into blocks on the link (compressed once logged in, unless Compression 0).
void PackServerQueue(Server& s, TServer& server);
// Writes the link's blocks while the socket and the limiter take them.
void SendServerData(Server& s, TServer& server);
// Reads the link's socket and dispatches its frames (at most about 33 commands a pass).
void ReceiveServerData(Server& s, TServer& server);
// One service of a direct link: pack, write, read, pack, write.
void ServiceLink(Server& s, TServer& server);
// The payload as the ServerCommands log shows it: the passwords of user and registered-user
// records, also inside broadcasts and relays, and those of remote users' commands masked.
std::string MaskLinkPayload(uint32_t code, std::string_view payload);

// ---- handshake (handshake.cpp) ----

// The worker's part of a thread's report: the connect's outcome, or the addresses an
// incoming login waits for.
void HandleJobReport(Server& s, LinkJobReport& report);
// Drops the login state of connections that are gone.
void ForgetStaleLogins(Server& s);
// The login 8000 this server sends.
std::string LoginPayload(Server& s);
// MD5 (RFC 1321) of the text as 32 upper-case hexadecimal digits.
std::string Md5Upper(std::string_view text);
// The connecting side's link commands of the handshake.
void Handler_ServerChallenge(Server& s);  // 8005
void Handler_ServerLoginAck(Server& s);   // 8001
void Handler_ServerLoginError(Server& s); // 0
// 8029 from a link: an entry's display name.
void Handler_ServerAlias(Server& s);
std::span<const CommandRow> HandshakeCommands();

// ---- link commands (link_commands.cpp, state_exchange.cpp) ----

// The state exchange when a link comes up (override: channel attributes replace ours).
void SendServerState(Server& s, TServer& server, bool override);
// RelayToServer: a command for a server that is not directly linked, wrapped in 8007.
void RelayToServer(Server& s, TServer& server, int code, const std::string& payload, int32_t source,
                   int32_t target);

// The handlers of the link table (link_commands.cpp gathers them).
// server_picture.cpp
void Handler_SrvRemoteDisconnect(Server& s);  // 8004
void Handler_ServerJoined(Server& s);         // 8011
// channel_sync.cpp
void Handler_RemoteInvitation(Server& s);     // 8002
void Handler_SrvChannelAttributes(Server& s); // 8008
void Handler_SrvChannelVoice(Server& s);      // 8009
void Handler_SrvChannelOperator(Server& s);   // 8010
void Handler_SrvFloodMuzzle(Server& s);       // 8028
// Step 8 of the state exchange: every channel with its members and their rights.
void SendChannels(Server& s, TServer& server, bool override);
// user_picture.cpp
void Handler_SyncUser(Server& s);   // 8012, 8013, 8014
void Handler_UserStats(Server& s);  // 8017
// routing.cpp
void Handler_SrvRelay(Server& s);              // 8007
void Handler_DeliverToUser(Server& s);         // 8100
void Handler_RemoteSearchResult(Server& s);    // 8018
void Handler_RemoteSearchEnd(Server& s);       // 8019
void Handler_NetworkStaffNotice(Server& s);    // 8015
void Handler_RemoteUserCommand(Server& s);     // any other code
// ---- bans and accounts across the links (list_sync.cpp) ----

// The records as the links carry them: an account (8020, 8026) and a ban (8021, 8024).
std::string AccountRecord(const TRegisteredUser& account);
std::string BanLinkRecord(const TBan& ban);
// The hub's side of the state exchange: 8023 and a 8024 per ban, 8025 and a 8026 per
// account, wrapped for the new link and the servers behind it.
void SendBanList(Server& s, TServer& server);
void SendRegisteredUsers(Server& s, TServer& server);
// The list window of a server that accepted our side: opened when its link (or its joining
// behind the link) comes up, closed by the 214 that ends its state exchange.
void OpenListWindow(Server& s, TServer& server);
void CloseListWindow(TServer& server);
bool ListWindowOpen(const Server& s, const TServer* server);
void Handler_SyncRegistered(Server& s);     // 8020
void Handler_SyncBan(Server& s);            // 8021
void Handler_ServerTimedBan(Server& s);     // 8022
void Handler_ClearBans(Server& s);          // 8023
void Handler_AddBan(Server& s);             // 8024
void Handler_ClearRegistered(Server& s);    // 8025
void Handler_ReplaceRegistered(Server& s);  // 8026

// 8012 and 8013: the 17 fields of a user's record.
std::string UserRecord(const Server& s, const TOnlineUser& u);

// ---- the server ping (ping.cpp) ----

void Handler_PingServers(Server& s);  // 10120, from a link or a user
std::span<const CommandRow> PingCommands();

// ---- the file "servers" (server_file.cpp) ----

// A relink time as the file gives it, in minutes, normalised: under a minute (as an unsigned
// 32-bit number of milliseconds) is none; above an hour it is taken as written in seconds.
uint32_t NormalisedRelinkDelay(int64_t minutes);

// ---- user commands (user_commands.cpp) ----

std::span<const CommandRow> LinkUserCommands();

// ---- notices ----

// A staff notice about the links: 404, category SERVER, this server only.
void LinkNotice(Server& s, const std::string& text);

}  // namespace velkor
