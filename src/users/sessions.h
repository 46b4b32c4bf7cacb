// A connection's passage through the server as a user: coming online, going offline, being
// disconnected or kicked, and the console user that stands for the operator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

class Server;
class TLocalUser;
struct TOnlineUser;

// The user's departure: counters, links, channels, shares, registration, log and hotlists;
// its record leaves the online table.
void UserOffline(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender);

// Ends a connection: UserOffline, then the socket is closed now (`immediate`) or after a
// last flush, about 5 seconds later. The object is recycled by CheckTimeouts.
void DisconnectUser(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender,
                    bool immediate);

// The console user: created from the [Console] settings, logged in at level Console.
void CreateConsoleUser(Server& s);
std::string ConsoleNick(const Server& s);
uint32_t ConsoleAddress(const Server& s);
void SetConsoleAddress(Server& s, uint32_t ip);

// Link command 8003 with this server's handle to every logged-in direct link except the
// one `except` is reached through; returns their number.
int ForwardToServers(Server& s, int code, const std::string& data, const std::string& text, TOnlineUser* except);

// The three-minute clean-up of the departed-users cache and the refused addresses.
void ClearWhowasAndRefused(Server& s);

}  // namespace velkor
