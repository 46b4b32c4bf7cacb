// A connection's passage through the server as a user: coming online, going offline, being
// disconnected or kicked, and the console user that stands for the operator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "users/replies.h"  // ForwardToServers and the other reply helpers

namespace velkor {

class Server;
class TLocalUser;
struct TOnlineUser;

// After a successful login or registration: the tick of the login, the log line (with
// `registrationText` for a new account), the per-minute count, the staff greeting, the
// server's ping (751), the counters, the watchers' hotlists (209) and the statistics (214).
void UserOnline(Server& s, TLocalUser& c, std::string_view registrationText);

// The user's departure: counters, links, channels, shares, registration, log and hotlists;
// its record leaves the online table.
void UserOffline(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender);

// Ends a connection: UserOffline, then the socket is closed now (`immediate`) or after a
// last flush, about 5 seconds later. The object is recycled by CheckTimeouts.
void DisconnectUser(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender,
                    bool immediate);

// Keeps the connection's place among the staff (UsersState::staff) in step with its user's
// level; a connection that is not logged in leaves it. Called wherever a local user's level
// is set.
void NoteStaffLevel(Server& s, TLocalUser& c);
// Sets a user's level (and, for a local user, its place among the staff).
void SetUserLevel(Server& s, TOnlineUser& u, uint8_t level);

// The console user: created from the [Console] settings, logged in at level Console.
void CreateConsoleUser(Server& s);
std::string ConsoleNick(const Server& s);
uint32_t ConsoleAddress(const Server& s);
void SetConsoleAddress(Server& s, uint32_t ip);

// Whether a departing user is stored as an account (RegisteredOnly, a level other than User,
// muzzled, or registered already); never for Console.
bool KeepsRegistration(const Server& s, const TOnlineUser& u);

// The three-minute clean-up of the departed-users cache and the refused addresses.
void ClearWhowasAndRefused(Server& s);

}  // namespace velkor
