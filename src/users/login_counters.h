// What the login counts since the server started: accepted logins (codes 2 and 6) and
// refusals by their reason, for the operator's monitoring. Kept by login.cpp; read by the
// composition root. Worker thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velkor {

enum class LoginRefusal : uint8_t {
  kArguments,        // too few arguments
  kSpeed,            // a link speed out of range
  kNick,             // a nickname the rules forbid
  kClient,           // a client text the rules forbid
  kNickInUse,        // somebody of that nickname is online
  kAlreadyLoggedIn,  // the connection has logged in before (or is being dropped)
  kAccessDenied,     // a login through anything but a client connection, or a hub
  kReconnectDelay,   // the address was refused or dropped a moment ago
  kLinking,          // a server link is being set up
  kBandwidth,        // the bandwidth limit is reached
  kFull,             // max_users reached
  kMemory,           // memory_limit reached
  kRate,             // max_users_per_minute reached
  kBanned,
  kRegisteredOnly,  // only registered nicknames may log in (or register)
  kClientBlocked,   // the client software is blocked
  kWinMXQuota,      // WinMX clients are at their share of the server
  kClones,          // too many connections from the address
  kPassword,        // a registered nickname with a wrong password
  kRegistered,      // code 6 for a nickname that is registered already
};
inline constexpr size_t kLoginRefusalKinds = 20;

// The reason as the metrics label it.
std::string_view LoginRefusalName(LoginRefusal why);

struct LoginCounters {
  uint64_t accepted = 0;
  std::array<uint64_t, kLoginRefusalKinds> refused{};

  void Refuse(LoginRefusal why) { refused[static_cast<size_t>(why)]++; }
  uint64_t Refused(LoginRefusal why) const { return refused[static_cast<size_t>(why)]; }
};

}  // namespace velkor
