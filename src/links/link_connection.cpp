/*
 * Turns what the connection layer does with a link's socket into work on the server entry behind
 * it. A visit becomes a ServiceLink pass, a received frame a link command, and a drop the
 * disconnect of the entry with everything behind it. That disconnect clears Peer, after which
 * Visit, Dispatch and Drop do nothing. Recycle then resets the object for the pool, where
 * TakeLinkConnection looks before it makes a new one.
 */
#include "links/link_connection.h"

#include "config/message_ids.h"
#include "links/links.h"
#include "links/protocol.h"
#include "net/connections.h"
#include "net/socket.h"
#include "server/server.h"

namespace velkor {

void TLinkConnection::QueueBlock(Server& s, std::string block) {
  WatchOutput(s, *this);
  SendQueue.Append(std::move(block));
  BlockTicks.push_back(s.NowTick);
}

// With five ticks held and three blocks left in SendQueue, the two oldest ticks go, so the front
// tick again belongs to the front block.
void TLinkConnection::TrimBlockTicks() {
  // The writer takes blocks from the front only.
  while (BlockTicks.size() > static_cast<size_t>(SendQueue.Count())) BlockTicks.pop_front();
}

void TLinkConnection::Visit(Server& s) {
  if (Peer) ServiceLink(s, *Peer);
}

bool TLinkConnection::Dispatch(Server& s) {
  ProcessServerCommand(s, Peer);
  // The command may have ended this very link, which clears Peer; the result is then false.
  return Peer != nullptr;
}

void TLinkConnection::Drop(Server& s, DropCause cause, int error, const char* where) {
  if (!Peer) return;
  TServer& server = *Peer;
  if (cause == DropCause::kSocket) {
    LinkNotice(s, s.messages.Msg5(msg::DELINK2, server.Host, static_cast<int64_t>(error), sock::ErrorText(error), where));
  } else {
    s.logs.LogError(std::string("Link to ") + server.Host + " dropped: " +
                    (cause == DropCause::kSendTimeout ? "its output does not move" : "a frame it may not send") +
                    " (" + where + ")");
  }
  DisconnectServer(s, server, where, false);
}

void TLinkConnection::Recycle(Server& s) {
  ResetConnection();
  Peer = nullptr;
  BlockTicks.clear();
  CommandsThisPass = 0;
  ConnectTick = s.NowTick;
  s.links->link_pool.push_back(this);
}

std::string TLinkConnection::TraceText() const { return Peer ? Peer->Host : std::string("server link"); }

TLinkConnection& TakeLinkConnection(Server& s) {
  LinksState& links = *s.links;
  if (!links.link_pool.empty()) {
    TLinkConnection* c = links.link_pool.back();
    links.link_pool.pop_back();
    return *c;
  }
  links.link_arena.push_back(std::make_unique<TLinkConnection>());
  TLinkConnection& c = *links.link_arena.back();
  RegisterConnection(s, c);
  return c;
}

}  // namespace velkor
