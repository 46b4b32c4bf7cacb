// What users and the console do with the links: connect (10100), disconnect (10101), kill
// (10110), remove (10111) and list (10112).
#include "config/message_ids.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// The null test comes first so that a command without a connection is not taken for the console
// when ConsoleUser is null too.
bool IsConsole(const Server& s) { return s.current.connection && s.current.connection == s.users->ConsoleUser; }

// Needs current.user to be set, which the needs_user flag in kRows ensures. The result refers into
// the user object, so handlers that drop a link or a record copy it first.
const std::string& SenderNick(const Server& s) { return s.current.user->Nick; }

// The entry named by the command's one field (by name or alias), or the error reply.
TServer* NamedServer(Server& s) {
  // args[0] exists only because each caller has run CheckArgCount before this.
  TServer* server = FindServer(s, s.current.args[0], true);
  if (!server) ReplyError(s, s.Msg(msg::NOSUCHSERVER), true);
  return server;
}

// Disconnect and kill both insist on this: a server reached through another one has no link here
// to close.
bool DirectlyConnected(const TServer& server) {
  return server.State == LinkState::kConnected && server.Direct();
}

void Handler_ConnectServer(Server& s) {
  if (!CheckLevel(s, "", kLevelAdmin) || !CheckArgCount(s, 1)) return;
  std::string host;
  // The port matters only when AddServer creates a record below; for a host already listed, the
  // typed port is not used.
  int32_t port = 8888;
  SplitHostPort(s.current.args[0], host, port);
  if (!IsValidHostName(host)) {
    ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
    return;
  }
  TServer* server = FindServer(s, host, true);
  // The console, the registered user and hosts whose record has a nonzero RelinkDelay escape the
  // restriction. With it on, an unknown host or a record with RelinkDelay 0 must appear in
  // restricted_list.
  const bool restricted = !IsConsole(s) && !SameText(SenderNick(s), s.settings.registered_user) &&
                          s.settings.restrict_outgoing_connections && (!server || server->RelinkDelay == 0);
  if (restricted && IndexOfText(SplitArgs(s.settings.restricted_list), host, true) < 0) {
    ReplyError(s, s.messages.Msg1(msg::OUTGOINGRESTRICTED, host), false);
    return;
  }
  if (!server) server = &AddServer(s, host, port);
  // Any state but disconnected refuses, so an attempt still in progress is not started twice.
  if (server->State != LinkState::kDisconnected) {
    ReplyError(s, s.Msg(msg::LINKED), true);
    return;
  }
  LinkNotice(s, s.messages.Msg5(msg::LINKREQ, SenderNick(s), host));
  server->Mark = s.NowTick;
  s.net.LinkSetupActive = true;
  ConnectServer(s, *server);
}

void Handler_ServerDisconnect(Server& s) {
  if (!CheckLevel(s, "", kLevelAdmin) || !CheckArgCount(s, 1)) return;
  TServer* server = NamedServer(s);
  if (!server) return;
  if (!DirectlyConnected(*server)) {
    ReplyError(s, s.messages.Msg1(msg::CANTDELINK, server->Host), true);
    return;
  }
  // Copied because the nickname is still needed after the disconnect, whatever that does to the
  // sender's user object.
  const std::string nick = SenderNick(s);
  // The 8027 must go out while the link still exists. A congested link skips the message but is
  // disconnected all the same.
  if (!IsCongested(s, server)) {
    ForwardToServer(s, server, 8027, nick, "");
    SendServerData(s, *server);
  }
  DisconnectServer(s, *server, "Handler_ServerDisconnect", false);
  LinkNotice(s, s.messages.Msg5(msg::DELINKREQ, server->Host, nick));
}

// Unlike the plain disconnect, this asks for Elite and closes the link without sending 8027 first.
void Handler_KillServer(Server& s) {
  if (!CheckLevel(s, "", kLevelElite) || !CheckArgCount(s, 1)) return;
  TServer* server = NamedServer(s);
  if (!server) return;
  if (!DirectlyConnected(*server)) {
    ReplyError(s, s.messages.Msg1(msg::CANTKILL, server->Host), true);
    return;
  }
  const std::string nick = SenderNick(s);
  DisconnectServer(s, *server, "Handler_KillServer", false);
  LinkNotice(s, s.messages.Msg5(msg::KILLSERVER, nick, server->Host));
}

void Handler_RemoveServer(Server& s) {
  if (!CheckLevel(s, "", kLevelElite) || !CheckArgCount(s, 1)) return;
  TServer* server = NamedServer(s);
  if (!server) return;
  if (server->State != LinkState::kDisconnected) {
    ReplyError(s, s.messages.Msg1(msg::CANTREMOVE, server->Host), true);
    return;
  }
  // Both strings are copies: erasing the entry invalidates `server`, and the notice is written
  // afterwards.
  const std::string host = server->Host;
  const std::string nick = SenderNick(s);
  auto& list = s.links->ServerList;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() != server) continue;
    // A disconnected record is nobody's parent and no user's server: nothing refers to it
    // but the dispatch context.
    if (s.links->CurrentServer == server) s.links->CurrentServer = nullptr;
    // The iterator is invalid after the erase, so the loop must end here.
    list.erase(it);
    break;
  }
  LinkNotice(s, s.messages.Msg5(msg::REMOVESERVER, nick, host));
}

// 10112 for a client: one record per logged-in server, then an empty one.
void ListLinksToClient(Server& s) {
  // Up to and including 10000 ticks after connecting, a client gets the servers' Host values; from
  // 10001 on it gets display names. Without a connection the sender counts as not young.
  const bool young = s.current.connection && TickDiff(s.NowTick, s.current.connection->ConnectTick) <= 10000;
  for (const auto& server : s.links->ServerList) {
    if (!server->LoggedIn) continue;
    std::string first, second;
    if (young) {
      first = ServerName(s, server->Parent);
      second = server->Host;
    } else if (server->Parent) {
      first = DisplayName(s, server->Parent);
      second = DisplayName(s, server.get());
    } else {
      // No parent means the server is linked straight to us, so our own alias stands as the near
      // end.
      first = s.settings.alias;
      second = DisplayName(s, server.get());
    }
    ReplyToSender(s, 10112,
                  QuoteArg(first) + " 0 " + QuoteArg(second) + " " + std::to_string(server->Port) + " 1");
  }
  // Sent even when no server was listed, so the client can tell that the list is complete.
  ReplyToSender(s, 10112, "");
}

// 10112 for the console and the services: lines of text.
void ListLinksAsText(Server& s) {
  if (LinkCount(s) == 0) {
    ReplyError(s, "リンクしているサーバーがありません。", false);
    return;
  }
  // Moderators and above see hosts, handles and a total; others see display names and a closing
  // ".".
  const bool staff = s.current.user->Level >= kLevelModerator;
  ReplyError(s, (staff ? s.settings.report_host : s.settings.alias) + "にリンクしているサーバー", false);
  for (const auto& server : s.links->ServerList) {
    if (!server->LoggedIn) continue;
    std::string line;
    if (staff) {
      line = server->Host;
      // A server b behind a is shown as "b (->a)"; a direct link has no suffix.
      if (server->Parent) line += " (->" + server->Parent->Host + ")";
      line += "\t   id=" + std::to_string(server->Handle) + ", users=" + std::to_string(server->Users) + "/" +
              std::to_string(server->MaxUsers);
    } else {
      line = DisplayName(s, server.get());
      if (server->Parent) line += " (->" + DisplayName(s, server->Parent) + ")";
      line += "\t   users=" + std::to_string(server->Users) + "/" + std::to_string(server->MaxUsers);
    }
    ReplyError(s, line, false);
  }
  ReplyError(s, staff ? "合計: " + std::to_string(LinkCount(s)) + "個のリンクサーバー" : std::string("."), false);
}

void Handler_LinkList(Server& s) {
  if (s.current.query == kQueryClient && !IsConsole(s)) {
    ListLinksToClient(s);
  } else {
    ListLinksAsText(s);
  }
}

// Every row sets needs_user because the handlers read current.user unchecked. Sources are open, so
// the level checks inside the handlers decide who may act; the list has none.
constexpr CommandRow kRows[] = {
    {10100, Handler_ConnectServer, kFromAnywhere, true},
    {10101, Handler_ServerDisconnect, kFromAnywhere, true},
    {10110, Handler_KillServer, kFromAnywhere, true},
    {10111, Handler_RemoveServer, kFromAnywhere, true},
    {10112, Handler_LinkList, kFromAnywhere, true},
};

}  // namespace

std::span<const CommandRow> LinkUserCommands() { return kRows; }

}  // namespace velkor
