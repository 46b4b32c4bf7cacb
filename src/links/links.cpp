#include "links/links.h"

#include "core/server.h"

namespace velkor {

// No server links exist yet: the network is this server alone.
int LinkCount(const Server&) { return 0; }

std::vector<LinkedServerReport> LinkedServerReports(const Server&) { return {}; }

void NoteRedirect(Server&, const LinkedServerReport&) {}

}  // namespace velkor
