/*
 * Carries a client connection through its life: taken from the pool or newly made, listed in
 * LocalUsers, logged in while OnlineUser is set, then reset and pooled again. Commands go out
 * through SendCmd, which queues packets for a socket or posts them to the window for the console
 * user. The object itself stays in the arena throughout, so recycling moves only plain pointers.
 */
#include "users/local_user.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "server/server.h"
#include "core/text.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "net/packet_queue.h"
#include "net/socket.h"
#include "users/online_users.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {

TLocalUser::TLocalUser(Server& server) : server_(server) { ConnectTick = server.NowTick; }

TLocalUser::~TLocalUser() = default;

std::string TLocalUser::Nick() const { return OnlineUser ? OnlineUser->Nick : std::string(); }

std::string TLocalUser::ClientText() const { return OnlineUser ? OnlineUser->Client : std::string(); }

// Before log-in there is no user record, and the connection counts as level 1.
uint8_t TLocalUser::UserLevel() const { return OnlineUser ? OnlineUser->Level : 1; }

// The stored IP may be a replaced address and differ from the socket's peer address, so the answer
// can change at log-in.
uint32_t TLocalUser::Address() const {
  if (OnlineUser) return OnlineUser->IP;
  return PeerAddress();
}

namespace {

void TraceSend(Server& s, const TLocalUser& c, uint32_t code, std::string_view text) {
  std::string line = "Sending command [" + std::to_string(code) + "] \"" + std::string(text) + "\" (";
  if (c.IsLoggedIn()) line += c.Nick() + ", " + c.ClientText() + ", ";
  line += AddressText(c.Address()) + ")";
  s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clText), line, true);
}

}  // namespace

// Exceptions derived from std::exception and all others end here as a log entry, so a caller
// looping over many connections goes on with the next one.
void TLocalUser::SendCmd(uint32_t code, std::string_view text) {
  Server& s = server_;
  try {
    if (s.settings.log.log_commands) TraceSend(s, *this, code, text);
    if (this == s.users->ConsoleUser) {
      s.ToWindowQueue.Post(WindowRecord::kConsoleCommand, static_cast<int32_t>(code), std::string(text));
      return;
    }
    QueuePacket(s, *this, code, text);
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in SendCmd (code=" + std::to_string(code) + ") : " + e.what());
  } catch (...) {
    s.logs.LogError("Exception in SendCmd (code=" + std::to_string(code) + ")");
  }
}

void TLocalUser::SendCmd(SharedPacket& packet) {
  Server& s = server_;
  try {
    // Tracing and the console user need the plain payload, so both take the text overload, which
    // handles them; only the remaining case queues the shared bytes.
    if (s.settings.log.log_commands || this == s.users->ConsoleUser) return SendCmd(packet.code(), packet.payload());
    QueueShared(s, *this, packet);
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in SendCmd (code=" + std::to_string(packet.code()) + ") : " + e.what());
  } catch (...) {
    s.logs.LogError("Exception in SendCmd (code=" + std::to_string(packet.code()) + ")");
  }
}

void TLocalUser::Reset() {
  // The socket is handed over first, while the Socket field still names it.
  CloseSocketLater(server_, Socket);
  ResetConnection();
  ConnectTick = server_.NowTick;
  // This also takes the connection out of the server's hotlist index, which would otherwise keep
  // pointing at a pooled object and send the old user's notices to its next one.
  Hotlist.Clear();
  IgnoreList.Clear();
  SharedFiles.reset();
  TypeCounts.fill(0);
  SharedBytes = 0;
  SearchTick = 0;
  PendingSearches = 0;
  SearchesThisMinute = 0;
  ClientKind = 25;
  // Only the pointer is dropped; the user record is not freed here.
  OnlineUser = nullptr;
}

// ---------------------------------------------------------------- the connection layer's questions

void TLocalUser::OnVisit(Server& s) {
  // The end of a remote search: the servers that did not answer in time are not waited for.
  if (IsLoggedIn() && PendingSearches > 0 &&
      TickDiff(s.NowTick, SearchTick) > static_cast<uint32_t>(s.settings.timeout_remote_search)) {
    // Zeroing the count makes HasTimedWork false and keeps the next visit from sending 202 again
    // for the same search.
    PendingSearches = 0;
    SendCmd(202, "");
  }
}

bool TLocalUser::Dispatch(Server& s) { return ProcessCommand(s, this, kQueryClient); }

void TLocalUser::Drop(Server& s, DropCause cause, int error, const char* where) {
  // The texts are put together before DisconnectUser is called, since Nick, ClientText and Address
  // all read the user record through OnlineUser.
  const std::string described = ClientText() + ", " + AddressText(Address());
  std::string text;
  switch (cause) {
    case DropCause::kProtocol:
      text = s.messages.Msg5(msg::DISCONNECT_INVCMD, Nick(), described);
      break;
    case DropCause::kSocket:
      text = s.messages.Msg5(msg::DISCONNECT_SOCKETERR, Nick(), ClientText(), std::to_string(error), sock::ErrorText(error));
      break;
    case DropCause::kSendTimeout:
      text = s.messages.Msg5(msg::DISCONNECT_SENDTIMEOUT, Nick(), described);
      break;
  }
  DisconnectUser(s, *this, "", text, where, true);
}

void TLocalUser::Recycle(Server& s) {
  if (this == s.users->ConsoleUser) return;
  OnlineUser = nullptr;  // never among the staff once recycled
  // With OnlineUser already null, UserLevel gives 1 from here on.
  NoteStaffLevel(s, *this);
  std::vector<TLocalUser*>& live = s.users->LocalUsers;
  auto it = std::find(live.rbegin(), live.rend(), this);
  // A reverse iterator's base() lies one element further on: with A, B, C and B found, it.base()
  // is C and std::next(it).base() is B, the one to erase.
  if (it != live.rend()) live.erase(std::next(it).base());
  // Reset comes before the pooling because TakeConnection hands out a pooled object without
  // clearing it.
  Reset();
  s.users->ConnectionPool.push_back(this);
}

std::string TLocalUser::TraceText() const {
  if (OnlineUser) return OnlineUser->Nick + ", " + OnlineUser->Client + ", " + AddressText(OnlineUser->IP);
  return AddressText(Address());
}

// ---------------------------------------------------------------- the pool

TLocalUser& TakeConnection(Server& s) {
  UsersState& u = *s.users;
  if (!u.ConnectionPool.empty()) {
    TLocalUser* c = u.ConnectionPool.back();
    u.ConnectionPool.pop_back();
    // A reused object gets a new number too, so it sorts behind connections accepted earlier. Its
    // hotlist is empty at this point, so no index entry was placed by the old number.
    c->AcceptOrder = ++u.connections_taken;
    return *c;
  }
  // The arena holds owning pointers, so its growth does not move the connection objects that
  // LocalUsers, the pool and the hotlist index point to.
  u.connection_arena.push_back(std::make_unique<TLocalUser>(s));
  TLocalUser& c = *u.connection_arena.back();
  // Done once per object, when it is made; a pooled one returns above without registering again.
  RegisterConnection(s, c);
  c.AcceptOrder = ++u.connections_taken;
  return c;
}

Connection& AdmitClient(Server& s, int socket) {
  TLocalUser& c = TakeConnection(s);
  // The console user shows the server's own address: the first connection tells it.
  if (s.users->ConsoleUser && ConsoleAddress(s) == 0) SetConsoleAddress(s, sock::LocalAddress(socket));
  // Appending right after the number was drawn keeps LocalUsers in rising AcceptOrder.
  s.users->LocalUsers.push_back(&c);
  return c;
}

}  // namespace velkor
