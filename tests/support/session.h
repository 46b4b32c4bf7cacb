// Shortcuts for protocol tests of logged-in users: the server side of a test client's
// connection, and a login without the login command.
#pragma once

#include <string>

#include "support/test_client.h"
#include "support/test_server.h"

namespace velkor {
class TLocalUser;
struct TOnlineUser;
}  // namespace velkor

namespace velkor::test {

// The server's connection object for `client`, pumping the loop until it was accepted.
TLocalUser* ServerSideOf(TestServer& ts, const TestClient& client);

// Puts a record for `nick` into the online table and attaches it to the connection, as a
// successful login does (without its replies). Null when the nickname cannot be stored.
TOnlineUser* ForceLogin(TestServer& ts, TLocalUser& connection, const std::string& nick, uint8_t level = 1);

// Connects `client` and force-logs it in as `nick`; the server-side connection or null.
TLocalUser* ConnectAs(TestServer& ts, TestClient& client, const std::string& nick, uint8_t level = 1);

}  // namespace velkor::test
