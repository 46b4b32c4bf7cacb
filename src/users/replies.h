// The reply helpers every command handler answers through. The sender of the command being
// handled is the dispatch context of the Server (`current`: user, connection, query);
// the helpers know how the command arrived (a client, a service nickname, a channel command
// line or a linked server) and shape the reply to match.
//
// Every helper that sends to a user does nothing for a null user. None of them throws
// towards its caller for a missing sender or connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>


namespace velkor {

class Server;
class TLocalUser;
class TServer;
struct TOnlineUser;

// The connection whose nickname equals `nick` case-insensitively: current.connection when it
// matches, else the first match in LocalUsers; null when none.
TLocalUser* FindLocalUser(Server& s, std::string_view nick);

// One command to a user: SendCmd on a local user's connection, link command 8100
// ("<code> <nick> <text>") to the server a remote user is reached through.
void SendToUser(Server& s, TOnlineUser* user, int code, const std::string& text);
// A pong (752) for a local user or the console: the answer to a network-wide ping
// ("<nick> pingall <channel> <tick>" from a server's operator) arrives as the channel line
// 403 "<channel> Server Pong from <server>: <ms>ms."; any other pong as it is. Every 752
// delivered on this server goes through here (SendToUser does).
void DeliverPong(Server& s, TLocalUser& to, std::string_view payload);
// The pong line of a network-wide ping: `serverName` answered after `rtt` ms. A ping typed in
// a channel is answered there (403 "<channel> Server Pong from <server>: <ms>ms."), any other
// as 404 "Pong from server <server>: <ms>ms."; the milliseconds with thousands separators.
// DeliverPong uses it for the pongs of users, the links' 10120 for the pongs of servers.
void DeliverServerPong(Server& s, TLocalUser& to, const std::string& channel, const std::string& serverName,
                       uint32_t rtt);
// The console user's pong to a ping delivered to it (751 "<sender> <data>"): the sender
// gets 752 "<console nick> <data>". SendToUser runs it for every 751 to the console.
void AnswerConsolePing(Server& s, std::string_view ping);
// SendToUser with the sender of the current command.
void ReplyToSender(Server& s, int code, const std::string& text);

// An error text for the sender, as the command came: 404 for a client, 205 from OperServ,
// NickServ or ChanServ for a service request, 403 "<channel> Server <text>" for a channel
// command line, nothing for a linked server. With `honourSwitch`, nothing for a linked
// server's command and nothing for a sender who switched error notices off (user mode ERROR).
void ReplyError(Server& s, const std::string& text, bool honourSwitch);
// ReplyError with "アクセス拒否", or `prefix` + ": アクセス拒否" when a prefix is given.
void ReplyAccessDenied(Server& s, const std::string& prefix = {}, bool honourSwitch = true);
// ReplyError with "ユーザー<nick>はオフラインです".
void ReplyUserOffline(Server& s, const std::string& nick, bool honourSwitch = true);
// ReplyError with "そのようなユーザーはいません".
void ReplyNoSuchUser(Server& s, bool honourSwitch = true);

// Splits current.cmd.cmd into current.args; true when there are at least n arguments.
// Otherwise, unless the command came from a linked server or `report` is off, the sender
// gets "引数の数がおかしいです"; false.
bool CheckArgCount(Server& s, int n, bool report = true);
// The text read as an integer (min - 1 when it is not a number) lies in min..max.
bool ArgInRange(std::string_view text, int64_t min, int64_t max);
// ArgInRange; when it fails the sender gets "引数の数がおかしいです".
bool CheckArgInRange(Server& s, std::string_view text, int64_t min, int64_t max);
// The sender exists and its level is at least `minimum`; otherwise ReplyAccessDenied(prefix)
// (honouring the switch) and false.
bool CheckLevel(Server& s, const std::string& prefix, uint8_t minimum);
// current.user is set / current.connection is set.
bool IsSenderKnown(const Server& s);
bool HasConnection(const Server& s);

// Link command 8003 "<code> <ServerHandle> <data> <text>" (the parts present) to every
// directly linked server that has logged in, except the one `except` is reached through.
// Returns their number.
int ForwardToServers(Server& s, int code, const std::string& data, const std::string& text,
                     TOnlineUser* except = nullptr);
// The same 8003 to the direct link through which `server` is reached, if it has logged in.
bool ForwardToServer(Server& s, TServer* server, int code, const std::string& data, const std::string& text);
// The payload of link command 8003 (exposed for tests and for the link code).
std::string ForwardPayload(const Server& s, int code, const std::string& data, const std::string& text);

// Staff notices: the command goes to every logged-in local user of level Moderator or above
// who did not switch off the category (0..17); unless localOnly also as link command 8015 to
// the links.
void NotifyStaff(Server& s, int code, int category, const std::string& text, bool localOnly);
// Staff-notice categories (the numbers travel between servers in link command 8015).
enum StaffCategory : int {
  kStaffWallop = 0,
  kStaffBan = 1,
  kStaffChange = 2,
  kStaffKill = 3,
  kStaffLevel = 4,
  kStaffServer = 5,
  kStaffMuzzle = 6,
  kStaffPort = 7,
  kStaffCloak = 8,
  kStaffFlood = 9,
  kStaffWhois = 10,
  kStaffFriend = 11,
  kStaffAnnounce = 12,
  kStaffChannel = 13,
  kStaffRegister = 14,
  kStaffVar = 15,
  kStaffPing = 16,
  kStaffMotd = 17,
  kStaffCategories = 18,
};
// The UserFlags mode bit that switches a staff-notice category off; 0 for a category outside
// 0..17 (such notices reach every staff member).
uint32_t StaffCategoryFlag(int category);

// 214 to the sender: total users, total files, total gigabytes.
void SendStats(Server& s);
// Users online from this address, the console user not counted.
size_t CountClones(const Server& s, uint32_t ip);
// When "ReconnectDelay" is on, the address (dotted text) is refused until the next
// three-minute clean-up.
void NoteRefusedAddress(Server& s, const std::string& address);
bool IsRefusedAddress(const Server& s, const std::string& address);
// A nickname on the friends list that is also registered. Only such friends skip checks: the
// account's password proves who logs in, while anybody could take an unregistered name.
bool IsRegisteredFriend(const Server& s, std::string_view nick);
// Counts one login of that client software in ClientStats.
void ClientStatsCount(Server& s, std::string_view clientText);
// Stores the online user as its registered account (replacing an existing one); a
// Console-level user ends up with no account.
void SaveRegisteredFromOnline(Server& s, const TOnlineUser& user);

// Remembers a departing user in WhowasCache (key: lower-cased nickname, id: address, data:
// nick, level name, time, address number, server name, client text).
void RememberWhowas(Server& s, const TOnlineUser& user);
// Ends a user's presence: a remote user leaves its channels and the table here (the user's
// own server reports its departure), and its account is stored only when there is none or
// its password is the user's; a local user gets `text` as 404 (when given) and is
// disconnected.
void KickUser(Server& s, TOnlineUser* user, const std::string& text);

// A refused login: the address is noted for the reconnect delay, the client gets 0 with the
// text, and the connection ends.
void LoginError(Server& s, const std::string& text);
// LoginError, first pointing the client (821 "<host> <port>") to a linked server with room,
// chosen at random weighted by its free places, when one is linked.
void LoginErrorRedirect(Server& s, const std::string& text);

}  // namespace velkor
