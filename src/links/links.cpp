// The links' state and port, the disconnect of a link with everything reached through it,
// the automatic relink and the links' part of the worker's tasks and shutdown.
#include "links/links.h"

#include <algorithm>

#include "config/message_ids.h"
#include "core/text.h"
#include "links/protocol.h"
#include "net/connections.h"
#include "net/socket.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// The flag is raised before our pointer to it is released, since after the reset this entry can no
// longer reach the thread's flag.
void CancelThread(TServer& server) {
  if (server.ThreadCancel) server.ThreadCancel->store(true);
  server.ThreadCancel.reset();
  server.ThreadJob = 0;
}

// The socket of a link goes to the delayed close; its connection object is recycled after
// the pass.
void CloseLinkSocket(Server& s, TServer& server) {
  TLinkConnection* link = server.Link;
  // An entry without a link is left alone, so CloseLinks may call this again for links that
  // DisconnectServer has already closed.
  if (!link) return;
  CloseSocketLater(s, DetachSocket(s, *link));
  link->SendQueue.Clear();
  link->BlockTicks.clear();
  // Both directions of the pairing are cut: with Peer null the connection object no longer acts
  // for this entry, and with Link null the entry no longer queues on an object that will be
  // recycled for another server.
  link->Peer = nullptr;
  MarkDead(s, *link);
  server.Link = nullptr;
}

}  // namespace

LinksState::LinksState() = default;

// No Server is at hand here, so sockets still open are closed directly instead of through the
// delayed close. Threads are only told to cancel, not waited for; the report queue is shared with
// them and outlives this object if they still hold it.
LinksState::~LinksState() {
  for (const auto& server : ServerList)
    if (server->ThreadCancel) server->ThreadCancel->store(true);
  for (const auto& link : link_arena)
    if (link->Socket >= 0) sock::ShutdownClose(link->Socket);
}

// ---------------------------------------------------------------- LinkPort

int LinksState::LinkCount(const Server& s) const { return CountLinks(s); }

std::vector<LinkFigures> LinksState::Figures(const Server& s) const {
  std::vector<LinkFigures> out;
  for (const auto& server : ServerList) {
    if (!server->LoggedIn || !server->Direct()) continue;
    LinkFigures f;
    f.name = DisplayName(s, server.get());
    f.lag_ms = QueueLag(s, *server);
    // Bytes wait in two places, the entry's own queue and the blocks already handed to its
    // connection: 1000 in the first and 500 in the second are reported as 1500.
    f.queued_bytes = server->OutQueueBytes + (server->Link ? server->Link->QueuedBytes() : 0);
    out.push_back(std::move(f));
  }
  return out;
}

// Unlike Figures, this includes servers reached through other servers, not just direct links.
std::vector<LinkedServerReport> LinksState::Reports(const Server& s) const {
  std::vector<LinkedServerReport> out;
  for (const auto& server : ServerList) {
    if (!server->LoggedIn) continue;
    LinkedServerReport r;
    r.name = DisplayName(s, server.get());
    r.host = server->Host;
    r.port = static_cast<uint16_t>(server->Port);
    // Negative figures become 0 before the cast; -1 users would otherwise turn into 4294967295.
    r.users = static_cast<uint32_t>(std::max(0, server->Users));
    r.max_users = static_cast<uint32_t>(std::max(0, server->MaxUsers));
    r.files = static_cast<uint64_t>(std::max(0, server->Files));
    r.bytes = static_cast<uint64_t>(std::max<int64_t>(0, server->Size));
    r.operator_nick = server->ConsoleNick;
    r.remote_admin = server->RemoteAdmin;
    r.version = server->Version;
    r.alias = server->Alias;
    out.push_back(std::move(r));
  }
  return out;
}

std::string LinksState::ServerName(const Server&, const TServer* server) const {
  return server ? server->Host : std::string();
}

void LinksState::NoteRedirect(Server& s, const LinkedServerReport& server) {
  if (TServer* entry = FindServer(s, server.host, false)) entry->Redirects++;
}

// The exception covers a whole branch, because it is reduced to its root link. With direct links A
// and B and C behind B, excepting C sends to A alone and returns 1: the result counts links
// written to, not servers reached.
int LinksState::SendToAll(Server& s, int code, const std::string& payload, const TServer* except) {
  const TServer* skip = RootServer(except);
  int sent = 0;
  for (size_t i = 0; i < ServerList.size(); ++i) {
    TServer& server = *ServerList[i];
    if (!server.LoggedIn || !server.Direct() || &server == skip) continue;
    SendToServer(s, server, code, payload);
    sent++;
  }
  return sent;
}

bool LinksState::SendTo(Server& s, const TServer* via, int code, const std::string& payload) {
  // The command goes to the direct link on the way to `via`, not to `via` itself;
  // SendToServerItself is the one that addresses the server named.
  TServer* root = RootServer(const_cast<TServer*>(via));
  if (!root || !root->LoggedIn || !root->Direct()) return false;
  SendToServer(s, *root, code, payload);
  return true;
}

bool LinksState::SendToServerItself(Server& s, const TServer* server, int code, const std::string& payload) {
  auto* target = const_cast<TServer*>(server);
  const TServer* root = RootServer(server);
  // The target is tested first, so the root is not dereferenced for a null server. Both ends must
  // be logged in, as a relayed command needs the root's link to travel on.
  if (!target || !target->LoggedIn || !root->LoggedIn || root->State != LinkState::kConnected) return false;
  SendToServer(s, *target, code, payload);
  return true;
}

int LinksState::OpenLinks(const Server& s) const {
  int open = 0;
  for (const auto& server : ServerList)
    if (server->LoggedIn && server->Direct() && !IsCongested(s, server.get())) open++;
  return open;
}

bool LinksState::SendToNamed(Server& s, const std::string& name, int code, const std::string& payload) {
  TServer* server = FindServer(s, name, true);
  if (!server || !server->LoggedIn || server->State != LinkState::kConnected) return false;
  SendToServer(s, *server, code, payload);
  return true;
}

bool LinksState::Congested(const Server& s, const TServer* server) const { return IsCongested(s, server); }

void LinksState::AnnounceUser(Server& s, const TOnlineUser& user) { SendUserInfo(s, user, nullptr); }

// ---------------------------------------------------------------- the front door

void AddLinksCommands(CommandTable& table) {
  table.Add(HandshakeCommands());
  table.Add(LinkUserCommands());
  table.Add(PingCommands());
}

void LinkNotice(Server& s, const std::string& text) { NotifyStaff(s, 404, kStaffServer, text, true); }

void UpdateNetworkTotals(Server& s) { CountStats(s); }

// Takes down a server and, depth first, everything behind it. The order matters: the network is
// told while the entry still counts as logged in, the servers behind go while their Parent still
// leads here, and users and totals follow once the link is closed. An entry already disconnected
// is just reset, with no notice.
void DisconnectServer(Server& s, TServer& server, const std::string& reason, bool notice) {
  if (server.State == LinkState::kDisconnected) {
    ResetServer(s, server);
    return;
  }
  s.PositionMarker = 7150;
  if (server.LoggedIn && server.Direct())
    s.links->SendToAll(s, 8003, ForwardPayload(s, 8004, server.Host, ""), &server);

  s.PositionMarker = 7151;
  auto& list = s.links->ServerList;
  for (size_t i = 0; i < list.size(); ++i) {
    TServer& behind = *list[i];
    // An entry that is its own Parent must be skipped, or the call would recurse into itself
    // without end, its state being still unchanged here.
    if (behind.Parent != &server || &behind == &server) continue;
    // Each level adds a prefix: "ShutDown" becomes "req-ShutDown" one hop behind and
    // "req-req-ShutDown" two hops behind. The ordinary notice is off because the one below names
    // both hosts.
    DisconnectServer(s, behind, "req-" + reason, false);
    LinkNotice(s, s.messages.Msg5(msg::DELINKHUB, behind.Host, server.Host));
  }

  s.PositionMarker = 7152;
  ResetServer(s, server);
  CancelThread(server);
  CloseLinkSocket(s, server);
  server.OutQueue.clear();
  server.OutQueueBytes = 0;

  s.PositionMarker = 7153;
  s.clock().Sleep(5);
  // Users are gathered first so that nobody is kicked while ForEach walks the list. Matching this
  // exact server is enough, as the recursion has dealt with the users of those behind it. For 120
  // users the loop yields twice, at indexes 49 and 99.
  std::vector<TOnlineUser*> reached;
  s.users->OnlineUsers.ForEach([&](TOnlineUser& u) {
    if (u.Server == &server) reached.push_back(&u);
  });
  for (size_t i = 0; i < reached.size(); ++i) {
    if (i % 50 == 49) s.Yield();
    KickUser(s, reached[i], "");
  }

  s.PositionMarker = 7154;
  UpdateNetworkTotals(s);
  if (notice) LinkNotice(s, s.messages.Msg5(msg::DELINK, server.Host, reason));
}

// Starts at most one relink per call, the first due entry in list order; others wait for a later
// call. A RelinkDelay of 0 keeps an entry out of automatic relinking.
void ConnectNextServer(Server& s) {
  for (size_t i = 0; i < s.links->ServerList.size(); ++i) {
    TServer& server = *s.links->ServerList[i];
    if (server.State != LinkState::kDisconnected || server.RelinkDelay == 0) continue;
    if (TickDiff(s.NowTick, server.Mark) <= server.RelinkDelay) continue;
    LinkNotice(s, s.messages.Msg1(msg::LINKREQ2, server.Host));
    // Marked before the attempt, so a failed one also waits the full delay. With a delay of 60000
    // and a mark of 1000000, tick 1060000 is still too early and 1060001 is due.
    server.Mark = s.NowTick;
    s.net.LinkSetupActive = true;
    ConnectServer(s, server);
    return;
  }
}

// ConnectNextServer raises the flag when it starts an attempt; here it is derived afresh from the
// entries, so it falls once none is connecting or waiting for its login.
void UpdateLinkSetupActive(Server& s) {
  bool active = false;
  for (const auto& server : s.links->ServerList)
    if (server->State == LinkState::kConnecting || (server->State == LinkState::kConnected && !server->LoggedIn))
      active = true;
  s.net.LinkSetupActive = active;
  ForgetStaleLogins(s);
}

// On the receiving side Handler_ServerShutDown shows this nick in its notice, or the entry's
// ConsoleNick when it is empty.
void TellServersStopping(Server& s, const std::string& nick) { ForwardToServers(s, 8027, nick, "", nullptr); }

// Connected direct links get the full disconnect first, taking the servers behind them along. The
// second pass catches what that skipped, such as entries still connecting, whose threads and
// sockets must be let go before the list frees them.
void CloseLinks(Server& s) {
  auto& list = s.links->ServerList;
  for (size_t i = 0; i < list.size(); ++i) {
    TServer& server = *list[i];
    if (server.State == LinkState::kConnected && server.Direct()) DisconnectServer(s, server, "ShutDown", false);
  }
  for (const auto& server : list) {
    CancelThread(*server);
    CloseLinkSocket(s, *server);
  }
  // Cleared before the list, since it points at an entry the list owns and would dangle.
  s.links->CurrentServer = nullptr;
  s.links->logins.clear();
  list.clear();
}

void SyncTransferCounts(Server& s, TLocalUser& c) {
  if (c.OnlineUser) SendUserStats(s, *c.OnlineUser, nullptr);
}

}  // namespace velkor
