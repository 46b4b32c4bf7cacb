// The link handshake. The connecting side: the connect thread's outcome, the login 8000,
// the challenge answer 8006 and the acknowledgement 8001. The accepting side: the login
// checks of 8000 in their order, the challenge or the address check, and the link coming
// up on the socket of the client connection the login arrived on.
//
// Nothing an unproved peer sends has an effect beyond its own connection: the users named
// in its console list are dropped, and our own attempt to link to it is given up, only once
// it has answered the challenge or its address has matched its name.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "config/message_ids.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "net/connections.h"
#include "net/side_services.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kVersionText = "Velkor 2.3.0 (build 103 - 1 November 2002)";
constexpr const char* kLinkProtocol = "18";

// The fields of a login 8000 (payload split), by number from 1.
const std::string& Field(const std::vector<std::string>& f, size_t number) {
  static const std::string kEmpty;
  return number >= 1 && number <= f.size() ? f[number - 1] : kEmpty;
}

int32_t ParseI32(std::string_view text, int32_t def) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return def;
  return static_cast<int32_t>(*v);
}

// A login refused: what the peer is told, what the staff are told, and whether our own
// attempt to link to the peer is given up with it.
struct Refusal {
  std::string peer;
  std::string staff;
  TServer* abort = nullptr;
};

// Checks 2 to 11 of a login, in their order, against the state of now. `proved`: the peer
// has answered the challenge or its address matched; only then does a login that meets
// our own attempt end that attempt.
std::optional<Refusal> CheckLinkLogin(Server& s, const std::vector<std::string>& f, const std::string& address,
                                      bool proved) {
  const Messages& m = s.messages;
  const std::string name = LowerCase(Field(f, 1));
  auto refuse = [&](int peer, std::string staff, TServer* abort = nullptr) {
    return std::optional<Refusal>(Refusal{s.Msg(peer), std::move(staff), abort});
  };
  if (Field(f, 4) != kLinkProtocol)
    return std::optional<Refusal>(Refusal{
        m.Msg1(msg::LINKBADVERSION, kVersionText),
        m.Msg5(msg::LINKBADVERSION2, name.empty() ? "<unknown>" : name, address,
               Field(f, 3).empty() ? "<unknown>" : Field(f, 3))});
  // A name that could not stand as an entry is in no list.
  if (!IsValidHostName(name)) return refuse(msg::LINKNOLIST, m.Msg5(msg::LINKNOLIST2, name, address));
  if (s.settings.allow_link == kAllowLinkNone) return refuse(msg::LINKNOLINK, m.Msg5(msg::LINKNOLINK2, name, address));
  if (s.settings.allow_link == kAllowLinkCustom && IndexOfText(SplitArgs(s.settings.allowed_servers), name, true) < 0)
    return refuse(msg::LINKNOLIST1, m.Msg5(msg::LINKNOLIST3, name, address));
  TServer* entry = FindServer(s, name, false);
  // Any setting but "all" and "custom" needs an entry (a value beyond the known ones reads
  // as the list, as the settings dialog reads it).
  if (!entry && s.settings.allow_link != kAllowLinkAll && s.settings.allow_link != kAllowLinkCustom)
    return refuse(msg::LINKNOLIST, m.Msg5(msg::LINKNOLIST2, name, address));
  if (entry && entry->LoggedIn) return refuse(msg::LINKLOGGED, m.Msg5(msg::LINKLOGGED2, name, address));
  const int32_t handle = ParseI32(Field(f, 5), 0);
  if (handle <= 0) return refuse(msg::LINKINVHANDLE, m.Msg5(msg::LINKINVHANDLE2, name, address));
  for (const std::string& h : SplitArgs(Field(f, 9))) {
    const int32_t known = ParseI32(h, 0);
    if (known == 0) continue;
    const TServer* owner = nullptr;
    if (known != s.settings.server_handle) {
      for (const auto& sv : s.links->ServerList)
        if (sv->LoggedIn && sv->Handle == known) owner = sv.get();
      if (!owner) continue;
    }
    return std::optional<Refusal>(Refusal{m.Msg5(msg::LINKINVHANDLE3, h, ServerName(s, owner)),
                                          m.Msg5(msg::LINKINVHANDLE2, name, address)});
  }
  for (const std::string& nick : SplitArgs(Field(f, 8))) {
    const TOnlineUser* u = s.users->OnlineUsers.Find(nick);
    if (u && u->Level == kLevelConsole)
      return std::optional<Refusal>(
          Refusal{m.Msg1(msg::LINKINVCONSOLE2, nick), m.Msg5(msg::LINKINVCONSOLE3, name, address)});
  }
  if (const TServer* same = FindServerByHandle(s, handle); same && same->State != LinkState::kDisconnected)
    return std::optional<Refusal>(
        Refusal{m.Msg5(msg::LINKINVHANDLE3, Field(f, 5), same->Host), m.Msg5(msg::LINKINVHANDLE2, name, address)});
  if (entry && (entry->State == LinkState::kConnecting || (entry->State == LinkState::kConnected && !entry->LoggedIn)))
    return refuse(msg::LINKLOGGING, m.Msg5(msg::LINKLOGGING2, name, address), proved ? entry : nullptr);
  return std::nullopt;
}

// The login's refusal: the peer gets it with code 0 and its connection ends; the staff are
// told; a proved peer that met our own attempt ends that attempt too.
void Refuse(Server& s, const Refusal& r) {
  LoginError(s, r.peer);
  LinkNotice(s, r.staff);
  if (r.abort) DisconnectServer(s, *r.abort, "Handler_ServerLogin", false);
}

// The login in progress on the connection of the command being handled; null when there
// is none (or it belongs to an earlier life of the connection object).
PendingLinkLogin* LoginOf(Server& s, Connection* c) {
  if (!c) return nullptr;
  auto it = s.links->logins.find(c);
  if (it == s.links->logins.end()) return nullptr;
  if (it->second.generation != c->Generation) {
    s.links->logins.erase(it);
    return nullptr;
  }
  return &it->second;
}

// The source of a link login: a client connection without a user that speaks big-endian.
bool FromLinkPeer(const Server& s) {
  const TLocalUser* c = s.current.connection;
  return s.current.query == kQueryClient && c && !s.current.user && c != s.users->ConsoleUser &&
         c->Has(Connection::kBigEndian);
}

uint32_t DrawChallenge() {
  for (;;) {
    unsigned char b[2];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes for the link challenge");
    uint32_t v = (static_cast<uint32_t>(b[0]) << 8) | b[1];
    if (v < 65535) return v;  // 0..65534, every value as likely
  }
}

void ApplySocketOptions(Server& s, int fd) {
  sock::SetKeepAlive(fd);
  if (!s.settings.server_sockets_default) sock::SetBuffers(fd, s.settings.server_sockets_recv, s.settings.server_sockets_send);
}

// A link connection object carrying `fd` for the server.
TLinkConnection& OpenLink(Server& s, TServer& server, int fd) {
  TLinkConnection& link = TakeLinkConnection(s);
  link.Peer = &server;
  link.ConnectTick = s.NowTick;
  link.Set(Connection::kBigEndian);
  link.RecvBuffer.assign(TLinkConnection::kBufferSize, '\0');
  link.RecvLength = 0;
  server.Link = &link;
  ApplySocketOptions(s, fd);
  AttachSocket(s, link, fd);
  return link;
}

// The login comes up as a link on the socket of its client connection.
void LinkServer(Server& s, TLocalUser& c) {
  PendingLinkLogin* pending = LoginOf(s, &c);
  if (!FromLinkPeer(s) || !pending) {
    ReplyAccessDenied(s);
    return;
  }
  const std::vector<std::string> f = SplitArgs(pending->payload);
  if (f.size() <= 8) {
    s.logs.LogError("Possible Error in Handler_LinkServer: hlist.count = " + std::to_string(f.size()));
    return;
  }
  const std::string address = pending->address;
  s.links->logins.erase(&c);
  // The state may have changed while the peer proved itself.
  if (std::optional<Refusal> r = CheckLinkLogin(s, f, address, true)) {
    Refuse(s, *r);
    return;
  }
  for (const std::string& nick : SplitArgs(Field(f, 8))) {
    TOnlineUser* u = s.users->OnlineUsers.Find(nick);
    if (u && u->Level != kLevelConsole) KickUser(s, u, "");
  }

  const std::string name = LowerCase(Field(f, 1));
  TServer* entry = FindServer(s, name, false);
  if (entry && entry->State != LinkState::kDisconnected) {
    DisconnectUser(s, c, "", "", "Handler_LinkServer", true);
    return;
  }
  if (!entry) entry = &AddServer(s, name, 8888);
  TServer& server = *entry;
  server.Port = ParseI32(Field(f, 2), 8888);
  server.Parent = nullptr;
  server.State = LinkState::kConnected;
  server.Mark = s.NowTick;

  // The socket moves to the link with whatever the connection still held for either side;
  // the connection itself is recycled without closing it.
  Flush(s, c, false);
  std::string leftover(c.RecvBuffer.data(), static_cast<size_t>(c.RecvLength));
  std::vector<std::string> unsent;
  for (const TPacketQueue* q : {&c.SendQueue, &c.BulkQueue})
    for (const std::string& packet : *q) unsent.push_back(packet);
  c.SendQueue.Clear();
  c.BulkQueue.Clear();
  c.RecvLength = 0;
  const int fd = DetachSocket(s, c);
  MarkDead(s, c);
  TLinkConnection& link = OpenLink(s, server, fd);
  if (leftover.size() > link.RecvBuffer.size()) leftover.resize(link.RecvBuffer.size());
  std::copy(leftover.begin(), leftover.end(), link.RecvBuffer.begin());
  link.RecvLength = static_cast<int32_t>(leftover.size());
  for (std::string& packet : unsent) link.QueueBlock(s, std::move(packet));

  server.LoggedIn = true;
  server.Hub = true;
  server.Version = Field(f, 3);
  server.ConsoleNick = Field(f, 6);
  server.Users = server.Files = server.MaxUsers = 0;
  server.Size = 0;
  server.Handle = ParseI32(Field(f, 5), 0);
  server.RemoteAdmin = LowerCase(Field(f, 7));

  std::vector<std::string> ack = {kVersionText, std::to_string(s.settings.server_handle), ConsoleNick(s),
                                  s.settings.registered_user};
  SendToServer(s, server, 8001, JoinArgs(ack));
  PackServerQueue(s, server);
  SendServerData(s, server);
  if (server.State == LinkState::kConnected) {
    server.LoggedIn = true;
    UpdateNetworkTotals(s);
    SendServerState(s, server, true);
  }
}

// The address check of a login: the peer's address is one of its name's.
void FinishAddressCheck(Server& s, TLocalUser& c, const std::vector<std::string>& addresses) {
  PendingLinkLogin* pending = LoginOf(s, &c);
  if (!pending) return;
  const std::vector<std::string> f = SplitArgs(pending->payload);
  const std::string name = LowerCase(Field(f, 1));
  const std::string address = pending->address;
  if (IndexOfText(addresses, address, false) < 0) {
    s.links->logins.erase(&c);
    Refuse(s, Refusal{s.Msg(msg::LINKINVIP), s.messages.Msg5(msg::LINKINVIP2, name, address)});
    return;
  }
  LinkNotice(s, s.messages.Msg1(msg::LINKSRVLOGGED2, name));
  LinkServer(s, c);
}

// The answer of the resolve job an incoming login waits for: the login resumes on its
// connection, if that is still the one the login arrived on.
void ResumeAddressCheck(Server& s, const LinkJobReport& report) {
  for (auto& [conn, pending] : s.links->logins) {
    if (pending.resolve_job != report.job) continue;
    Connection* c = conn;
    pending.resolve_job = 0;
    TLocalUser* user = c->AsLocalUser();
    if (!user || c->Generation != pending.generation || c->ConnectTick == 0 || c->Socket < 0 || c->IsLoggedIn()) {
      s.links->logins.erase(c);
      return;
    }
    // The login goes on as if its connection had just sent it.
    s.current.cmd.id = 8000;
    s.current.cmd.cmd = pending.payload;
    s.current.connection = user;
    s.current.user = nullptr;
    s.current.query = kQueryClient;
    FinishAddressCheck(s, *user, report.addresses);
    if (user->Socket >= 0) Flush(s, *user, true);
    return;
  }
}

void Handler_ServerLogin(Server& s) {
  s.PositionMarker = 7101;
  if (!FromLinkPeer(s)) {
    ReplyAccessDenied(s);
    return;
  }
  TLocalUser& c = *s.current.connection;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  const std::string address = AddressText(c.Address());
  if (std::optional<Refusal> r = CheckLinkLogin(s, f, address, false)) {
    Refuse(s, *r);
    return;
  }
  s.PositionMarker = 7112;
  PendingLinkLogin& pending = s.links->logins[&c];
  pending = PendingLinkLogin{};
  pending.generation = c.Generation;
  pending.tick = s.NowTick;
  pending.payload = s.current.cmd.cmd;
  pending.address = address;
  const std::string name = LowerCase(Field(f, 1));
  TServer* entry = FindServer(s, name, false);
  if (entry && entry->AuthType != 0) {
    s.PositionMarker = 7113;
    pending.challenged = true;
    pending.challenge = DrawChallenge();
    c.SendCmd(8005, std::to_string(pending.challenge));
    return;
  }
  s.PositionMarker = 7114;
  if (sock::IsNumericAddress(name)) {
    FinishAddressCheck(s, c, {name});
    return;
  }
  // The name service may take long: the login waits for its answer off the worker.
  pending.resolve_job = s.links->next_job++;
  StartResolveThread(s.links->reports, pending.resolve_job, name, s.links->resolve);
}

void Handler_ServerCheckPass2(Server& s) {
  s.PositionMarker = 7120;
  PendingLinkLogin* pending = LoginOf(s, s.current.connection);
  if (!FromLinkPeer(s) || !pending || !pending->challenged) {
    ReplyAccessDenied(s);
    return;
  }
  TLocalUser& c = *s.current.connection;
  const std::vector<std::string> f = SplitArgs(pending->payload);
  if (f.size() <= 5) {
    s.logs.LogError("Possible Error in Handler_ServerCheckPass2: hlist.count = " + std::to_string(f.size()));
    return;
  }
  TServer* entry = FindServer(s, Field(f, 1), false);
  if (!entry) return;
  const std::string expected = Md5Upper(std::to_string(pending->challenge) + entry->RemotePassword);
  pending->challenged = false;  // a challenge is answered once
  const std::string& answer = s.current.cmd.cmd;
  if (answer.size() != expected.size() || CRYPTO_memcmp(answer.data(), expected.data(), expected.size()) != 0) {
    s.links->logins.erase(&c);
    LoginError(s, s.Msg(msg::LINKINVPASS));
    NotifyStaff(s, 0, kStaffServer, s.messages.Msg1(msg::LINKINVPASS2, entry->Host), true);
    return;
  }
  LinkNotice(s, s.messages.Msg1(msg::LINKSRVLOGGED2, entry->Host));
  LinkServer(s, c);
}

// 8029 from a client connection: only the login in progress on it may name its own entry.
void Handler_ClientServerAlias(Server& s) {
  PendingLinkLogin* pending = LoginOf(s, s.current.connection);
  if (!pending || s.current.query != kQueryClient) return;
  const std::vector<std::string> args = SplitArgs(s.current.cmd.cmd);
  if (args.empty() || LowerCase(args[0]) != LowerCase(Field(SplitArgs(pending->payload), 1))) return;
  Handler_ServerAlias(s);
}

constexpr CommandRow kRows[] = {
    {8000, Handler_ServerLogin},
    {8006, Handler_ServerCheckPass2},
    {8029, Handler_ClientServerAlias, kFromClient},
};

}  // namespace

std::span<const CommandRow> HandshakeCommands() { return kRows; }

std::string Md5Upper(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 digest failed");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string LoginPayload(Server& s) {
  std::string nicks, handles;
  auto add = [&](const std::string& nick, int32_t handle) {
    if (!nicks.empty()) nicks += ' ';
    if (!handles.empty()) handles += ' ';
    nicks += nick;
    handles += std::to_string(handle);
  };
  for (const auto& server : s.links->ServerList)
    if (server->LoggedIn) add(server->ConsoleNick, server->Handle);
  add(ConsoleNick(s), s.settings.server_handle);
  std::vector<std::string> f = {s.settings.report_host,
                                std::to_string(FirstConfiguredPort(s)),
                                kVersionText,
                                kLinkProtocol,
                                std::to_string(s.settings.server_handle),
                                ConsoleNick(s),
                                s.settings.registered_user,
                                nicks,
                                handles};
  return JoinArgs(f);
}

void ConnectServer(Server& s, TServer& server) {
  server.State = LinkState::kConnecting;
  server.ThreadJob = s.links->next_job++;
  server.ThreadCancel = StartConnectThread(s.links->reports, server.ThreadJob, server.Host, server.ForcedIP,
                                           static_cast<uint16_t>(server.Port), s.links->resolve);
}

void HandleJobReport(Server& s, LinkJobReport& report) {
  if (report.kind == LinkJobReport::Kind::kResolved) {
    ResumeAddressCheck(s, report);
    return;
  }
  TServer* server = nullptr;
  for (const auto& sv : s.links->ServerList)
    if (sv->ThreadJob == report.job) server = sv.get();
  if (!server || server->State != LinkState::kConnecting) {
    sock::ShutdownClose(report.socket);  // an attempt given up meanwhile
    return;
  }
  server->ThreadJob = 0;
  server->ThreadCancel.reset();
  switch (report.kind) {
    case LinkJobReport::Kind::kResolveFailed:
      LinkNotice(s, s.messages.Msg1(msg::LINKERRRESOLVE, server->Host));
      server->State = LinkState::kDisconnected;
      s.net.LinkSetupActive = false;
      return;
    case LinkJobReport::Kind::kConnectFailed:
      LinkNotice(s, s.messages.Msg5(msg::LINKERRCONNECT, server->Host, sock::ErrorText(report.error)));
      server->State = LinkState::kDisconnected;
      server->Mark = s.NowTick;
      s.net.LinkSetupActive = false;
      return;
    default:
      break;
  }
  s.net.open_sockets++;
  OpenLink(s, *server, report.socket);
  server->Mark = s.NowTick;
  server->Hub = false;
  server->LoggedIn = false;
  SendToServer(s, *server, 920, "00");
  SendToServer(s, *server, 8000, LoginPayload(s));
  LinkNotice(s, s.messages.Msg1(msg::LINKCONNECTED, server->Host));
  server->State = LinkState::kConnected;
  s.net.LinkSetupActive = true;
}

void ForgetStaleLogins(Server& s) {
  for (auto it = s.links->logins.begin(); it != s.links->logins.end();) {
    const Connection* c = it->first;
    bool gone = c->Generation != it->second.generation || c->ConnectTick == 0 || c->Socket < 0;
    it = gone ? s.links->logins.erase(it) : std::next(it);
  }
}

void Handler_ServerChallenge(Server& s) {
  TServer* server = s.links->CurrentServer;
  // Only the login is challenged: a linked peer asking again learns nothing.
  if (!server || server->LoggedIn || !server->Direct()) return;
  SendToServer(s, *server, 8006, Md5Upper(s.current.cmd.cmd + server->MyPassword));
}

void Handler_ServerLoginAck(Server& s) {
  TServer* server = s.links->CurrentServer;
  if (!server || server->LoggedIn || !server->Direct()) return;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() <= 3) return;
  server->LoggedIn = true;
  server->Version = f[0];
  server->Handle = ParseI32(f[1], 0);
  server->ConsoleNick = f[2];
  server->RemoteAdmin = LowerCase(f[3]);
  if (TOnlineUser* u = s.users->OnlineUsers.Find(server->ConsoleNick)) {
    if (u->Level == kLevelConsole) {
      const std::string nick = server->ConsoleNick;  // the disconnect forgets it
      DisconnectServer(s, *server, "Handler_ServerLoginAck", false);
      LinkNotice(s, s.messages.Msg5(msg::LINKINVCONSOLE, server->Host, nick));
      return;
    }
    KickUser(s, u, "");
  }
  LinkNotice(s, s.messages.Msg1(msg::LINKSRVLOGGED, server->Host));
  UpdateNetworkTotals(s);
  SendServerState(s, *server, false);
}

void Handler_ServerLoginError(Server& s) {
  TServer* server = s.links->CurrentServer;
  // The refusal of a login is the link's own word; a server behind it cannot end it.
  if (!server || !server->Direct()) return;
  LinkNotice(s, s.messages.Msg5(msg::LINKLOGINERR, server->Host, s.current.cmd.cmd));
  DisconnectServer(s, *server, "Handler_ServerLoginError", false);
}

void Handler_ServerAlias(Server& s) {
  const std::vector<std::string> args = SplitArgs(s.current.cmd.cmd);
  if (args.empty()) return;
  TServer* entry = FindServer(s, args[0], false);
  if (!entry) return;
  // Kept as it will be written to "servers" and read back.
  entry->Alias = CleanFieldText(args.size() > 1 ? args[1] : args[0]);
}

}  // namespace velkor
