// Browsing another user's shares: through the server (211, answered with 212 lines and the
// end 213) and directly between the clients (640, 641), with the notices to the browsed.
// Threading: worker thread only.
#pragma once

namespace velkor {

class Server;

// Command 211 from the current sender (a local client or a user of a linked server).
void Handler_Browse(Server& s);

}  // namespace velkor
