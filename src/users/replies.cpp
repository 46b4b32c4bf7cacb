/*
 * Answers users, reports errors, passes notices to staff and linked servers, and removes users
 * from the server. Most replies start from s.current, which holds the sender, connection, query
 * kind and arguments of the command being handled: the error helpers build a text, ReplyError
 * picks code and prefix by query kind, and SendToUser delivers it to a local connection or through
 * the user's own server. The remaining functions keep shared records in s.users, such as refused
 * addresses, client counts and the whowas cache, which the kick and login-error paths update
 * before a user is dropped.
 */
#include "users/replies.h"

#include <random>
#include <vector>

#include "config/message_ids.h"
#include "server/server.h"
#include "users/users.h"
#include "core/text.h"
#include "net/link_port.h"
#include "net/dispatch.h"
#include "users/data_file.h"
#include "users/hotlist.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {

namespace {

// The parts present, separated by single blanks.
void AppendPart(std::string& out, const std::string& part) {
  if (part.empty()) return;
  if (!out.empty()) out += ' ';
  out += part;
}

}  // namespace

// Tries the connection of the current command first, which often spares the walk through the list.
// In the list, a connection whose ConnectTick is 0 is passed over unless it is the console.
TLocalUser* FindLocalUser(Server& s, std::string_view nick) {
  if (nick.empty()) return nullptr;
  auto matches = [&](const TLocalUser* c) {
    if (!c || !c->OnlineUser) return false;
    const std::string& n = c->OnlineUser->Nick;
    return n.size() == nick.size() && SameText(n, nick);
  };
  if (matches(s.current.connection)) return s.current.connection;
  for (TLocalUser* c : s.users->LocalUsers)
    if (c->ConnectTick != 0 || c == s.users->ConsoleUser)
      if (matches(c)) return c;
  return nullptr;
}

// Null is accepted and ignored, so callers can pass the result of a lookup directly.
void SendToUser(Server& s, TOnlineUser* user, int code, const std::string& text) {
  if (!user) return;
  if (!user->IsLocal()) {
    // The target's server needs code and nickname to finish delivery: 404 with "hello" for bob
    // travels as "404 bob hello".
    std::string payload = std::to_string(code) + " " + user->Nick + " " + text;
    SendToNetworkServer(s, user->Server, 8100, payload);
    return;
  }
  if (!user->Local) return;
  // Pongs take a detour, because one that answers a network-wide ping is shown as a channel line
  // instead of a raw 752.
  if (code == 752) {
    DeliverPong(s, *user->Local, text);
    return;
  }
  user->Local->SendCmd(static_cast<uint32_t>(code), text);
  // The answer goes out as code 752, which does not lead back here, so console and sender cannot
  // answer each other endlessly.
  if (code == 751 && user->Local == s.users->ConsoleUser) AnswerConsolePing(s, text);
}

void AnswerConsolePing(Server& s, std::string_view ping) {
  // The console answers a ping ("<sender> <data>") with its pong, as a client would, also
  // when no window is there to do it.
  const std::string sender = FirstArg(ping);
  TOnlineUser* to = s.users->OnlineUsers.Find(sender);
  // A ping the console sent to itself gets no pong.
  if (!to || to->Local == s.users->ConsoleUser) return;
  const std::string data(SkipArgs(ping, 1));
  // The console's nickname takes the place of the sender's: "bob 123" returns to bob as the
  // console's nickname, a blank and "123".
  SendToUser(s, to, 752, ConsoleNick(s) + (data.empty() ? "" : " " + std::string(data)));
}

void DeliverPong(Server& s, TLocalUser& to, std::string_view payload) {
  // The answer to a network-wide ping ("<nick> pingall <channel> <tick>") goes back as a
  // channel line naming the server it came from.
  std::vector<std::string> args = SplitArgs(payload);
  // Exactly four arguments are required. Other pongs, and those whose sender is neither the
  // console nor the operator of a reported server, fall through to the plain 752 below.
  if (args.size() == 4 && args[1] == "pingall") {
    std::string serverName;
    if (s.users->ConsoleUser && SameText(args[0], s.users->ConsoleUser->Nick())) {
      serverName = s.settings.report_host;
    } else {
      for (const LinkedServerReport& r : LinkedServerReports(s)) {
        if (SameText(r.operator_nick, args[0])) {
          serverName = r.host;
          break;
        }
      }
    }
    if (!serverName.empty()) {
      // A tick that does not parse is replaced by the current one, so the difference is taken
      // between equal values instead of against garbage.
      uint32_t sent = static_cast<uint32_t>(ParseIntDef(args[3], s.NowTick));
      DeliverServerPong(s, to, args[2], serverName, TickDiff(s.NowTick, sent));
      return;
    }
  }
  to.SendCmd(752, payload);
}

// Without a channel the line goes out as a 404 message; with one it is a 403, whose text must
// begin with the channel name.
void DeliverServerPong(Server&, TLocalUser& to, const std::string& channel, const std::string& serverName,
                       uint32_t rtt) {
  const std::string ms = Thousands(static_cast<int64_t>(rtt)) + "ms.";
  if (channel.empty()) {
    to.SendCmd(404, "Pong from server " + serverName + ": " + ms);
  } else {
    to.SendCmd(403, channel + " Server Pong from " + serverName + ": " + ms);
  }
}

void ReplyToSender(Server& s, int code, const std::string& text) { SendToUser(s, s.current.user, code, text); }

// Does nothing without a current user. With honourSwitch, a client's kUserNoErrors flag silences
// the error, but the three services and channel queries still report theirs, since the user has
// just spoken to them.
void ReplyError(Server& s, const std::string& text, bool honourSwitch) {
  if (!s.current.user) return;
  if (honourSwitch) {
    if (s.current.query == kQueryServer) return;
    if ((s.current.query == kQueryClient || s.current.query == kQueryServerUser) && (s.current.user->UserFlags & kUserNoErrors))
      return;
  }
  switch (s.current.query) {
    case kQueryOperServ:
      ReplyToSender(s, 205, "OperServ " + text);
      break;
    case kQueryNickServ:
      ReplyToSender(s, 205, "NickServ " + text);
      break;
    case kQueryChanServ:
      ReplyToSender(s, 205, "ChanServ " + text);
      break;
    case kQueryChannel:
      ReplyToSender(s, 403, s.current.channel + " Server " + text);
      break;
    case kQueryClient:
      ReplyToSender(s, 404, text);
      break;
    default:  // linked servers answer their own users
      break;
  }
}

// The prefix names what was refused and is joined with a colon; an empty one leaves the bare
// message.
void ReplyAccessDenied(Server& s, const std::string& prefix, bool honourSwitch) {
  const std::string denied = s.Msg(msg::ACCESS_DENIED);
  ReplyError(s, prefix.empty() ? denied : prefix + ": " + denied, honourSwitch);
}

void ReplyUserOffline(Server& s, const std::string& nick, bool honourSwitch) {
  ReplyError(s, s.messages.Msg1(msg::USER_OFFLINE_NICK, nick), honourSwitch);
}

void ReplyNoSuchUser(Server& s, bool honourSwitch) { ReplyError(s, s.Msg(msg::NO_SUCH_USER), honourSwitch); }

// Also fills s.current.args from the raw command, so it has to run before a handler reads them.
// Extra arguments pass, since n is only a minimum.
bool CheckArgCount(Server& s, int n, bool report) {
  SplitArgs(s.current.cmd.cmd, s.current.args);
  if (static_cast<int>(s.current.args.size()) >= n) return true;
  if (s.current.query != kQueryServer && report) ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
  return false;
}

bool ArgInRange(std::string_view text, int64_t min, int64_t max) {
  // Text that is no number becomes min - 1 and so fails the test below: with 0 to 10, "abc" is
  // read as -1. For this min must be greater than the smallest int64_t.
  int64_t v = ParseIntDef(text, min - 1);
  return v >= min && v <= max;
}

bool CheckArgInRange(Server& s, std::string_view text, int64_t min, int64_t max) {
  if (ArgInRange(text, min, max)) return true;
  ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
  return false;
}

// Without a current user the check fails silently, as there is nobody to tell.
bool CheckLevel(Server& s, const std::string& prefix, uint8_t minimum) {
  if (!s.current.user) return false;
  if (s.current.user->Level >= minimum) return true;
  ReplyAccessDenied(s, prefix, true);
  return false;
}

bool IsSenderKnown(const Server& s) { return s.current.user != nullptr; }
bool HasConnection(const Server& s) { return s.current.connection != nullptr; }

// Joins code, this server's handle, data and text. Empty parts leave no double blank, so with
// empty data the text moves up into its place: code 8015, handle 7, data "404 2" and text "hi"
// give "8015 7 404 2 hi".
std::string ForwardPayload(const Server& s, int code, const std::string& data, const std::string& text) {
  std::string out = std::to_string(code);
  AppendPart(out, std::to_string(s.settings.server_handle));
  AppendPart(out, data);
  AppendPart(out, text);
  return out;
}

// The except parameter names a user, not a server: the server that user is on is what gets passed
// along, and null excludes none.
int ForwardToServers(Server& s, int code, const std::string& data, const std::string& text, TOnlineUser* except) {
  if (LinkCount(s) == 0) return 0;
  return SendToLinkedServers(s, 8003, ForwardPayload(s, code, data, text), except ? except->Server : nullptr);
}

bool ForwardToServer(Server& s, TServer* server, int code, const std::string& data, const std::string& text) {
  if (!server) return false;
  return SendToLinkedServer(s, server, 8003, ForwardPayload(s, code, data, text));
}

uint32_t StaffCategoryFlag(int category) {
  // The position in this table is the category number that NotifyStaff also sends to linked
  // servers, so reordering it would change the meaning of numbers on the wire.
  static constexpr uint32_t kFlags[kStaffCategories] = {
      kUserNoWallops,       kUserNoBanNotices,     kUserNoChangeNotices,   kUserNoKillNotices,
      kUserNoLevelNotices,  kUserNoServerNotices,  kUserNoMuzzleNotices,   kUserNoPortNotices,
      kUserNoCloakNotices,  kUserNoFloodNotices,   kUserNoWhoisNotices,    kUserNoFriendNotices,
      kUserNoAnnouncements, kUserNoChannelNotices, kUserNoRegisterNotices, kUserNoVarNotices,
      kUserNoPingNotices,   kUserNoMotd,
  };
  // An unknown category yields no flag, so NotifyStaff then hides the notice from nobody.
  if (category < 0 || category >= kStaffCategories) return 0;
  return kFlags[category];
}

void NotifyStaff(Server& s, int code, int category, const std::string& text, bool localOnly) {
  const uint32_t hidden = StaffCategoryFlag(category);
  // Sending only queues, so the list cannot change under the loop; no copy of it per notice.
  for (TLocalUser* c : s.users->staff) {
    // The login test must come first, because OnlineUser is dereferenced right after it. The
    // console is let through even with a ConnectTick of 0.
    if (!c->IsLoggedIn() || (c->ConnectTick == 0 && c != s.users->ConsoleUser)) continue;
    const TOnlineUser& u = *c->OnlineUser;
    if (u.Level < kLevelModerator) continue;  // the login's own notice, made while it counts as a user
    if (u.UserFlags & hidden) continue;
    c->SendCmd(static_cast<uint32_t>(code), text);
  }
  // Code and category travel with the text, so the receiving side has what it needs to apply its
  // own staff's switches.
  if (!localOnly && LinkCount(s) > 0)
    ForwardToServers(s, 8015, std::to_string(code) + " " + std::to_string(category), text, nullptr);
}

void SendStats(Server& s) {
  // The shift by 30 turns bytes into whole gibibytes, rounded down: 3000000000 bytes are sent as
  // 2.
  ReplyToSender(s, 214,
                std::to_string(s.totals.users.total_users) + " " + std::to_string(s.totals.shares.NetworkFiles) + " " +
                    std::to_string(s.totals.shares.NetworkBytes >> 30));
}

size_t CountClones(const Server& s, uint32_t ip) {
  // The console user carries the server's own address but is no client: it never counts
  // against the clone limit, or nobody could log in from the server's machine.
  size_t n = s.users->OnlineUsers.CountByAddress(ip);
  const TOnlineUser* console = s.users->ConsoleUser ? s.users->ConsoleUser->OnlineUser : nullptr;
  // The count is unsigned, so the test for n > 0 keeps it from wrapping around.
  if (n > 0 && console && console->IP == ip) n--;
  return n;
}

// Records nothing while reconnect_delay is 0. Addresses are kept as text, so a later lookup must
// use the same form, as AddressText gives it.
void NoteRefusedAddress(Server& s, const std::string& address) {
  if (s.settings.reconnect_delay && !address.empty()) s.users->RefusedAddresses.insert(address);
}

bool IsRefusedAddress(const Server& s, const std::string& address) {
  return s.users->RefusedAddresses.count(address) != 0;
}

// Being on the friends list is not enough: the nickname must also have an account, because
// CheckPassword accepts any password for an unregistered one.
bool IsRegisteredFriend(const Server& s, std::string_view nick) {
  return s.users->FriendsList.Contains(nick, true) && s.users->RegisteredUsers.Find(nick) != nullptr;
}

void ClientStatsCount(Server& s, std::string_view clientText) {
  // Cleaned like every text of a data file, so that "clientstats" reads back what it holds.
  const std::string text = CleanFieldText(Trim(clientText));
  const std::string lower = LowerCase(text);
  const int32_t hash = TextHash(lower, true);
  TNapCmd2List& stats = s.users->ClientStats;
  for (int i = 0; i < stats.Count(); ++i) {
    TNapCmd2& e = stats.At(i);
    // The hash is a cheap first filter and the text comparison settles collisions. Case is
    // ignored, and the spelling seen first is the one kept.
    if (e.second == hash && LowerCase(e.text) == lower) {
      e.first++;
      return;
    }
  }
  // Once the list holds more than 1000 entries, a new text is not added; the call drops entries
  // counted at most once instead, making room for later ones. Going backwards keeps the indexes
  // still to be visited unchanged by Delete.
  if (stats.Count() > 1000) {
    for (int i = stats.Count(); i-- > 0;)
      if (stats.At(i).first <= 1) stats.Delete(i);
    return;
  }
  stats.Add(1, hash, text);
}

void SaveRegisteredFromOnline(Server& s, const TOnlineUser& user) {
  SaveRegisteredFromOnline(s.users->RegisteredUsers, user, s.NowUnix);
}

void RememberWhowas(Server& s, const TOnlineUser& user) {
  const std::string key = LowerCase(user.Nick);
  TNapCmdExList& cache = s.users->WhowasCache;
  // WhowasKeys mirrors the keys in the cache, so a failed insert means an older entry exists and
  // must give way. A new nickname is spared the search through the list, but code that removes
  // entries must keep both in step.
  if (!s.users->WhowasKeys.insert(key).second) {
    int i = cache.FindKey(key);
    if (i >= 0) cache.Delete(i);
  }
  std::vector<std::string> parts = {user.Nick,
                                    LevelName(user.Level, s.settings.levels),
                                    std::to_string(s.NowUnix),
                                    std::to_string(user.IP),
                                    ServerNameOf(s, user.Server),
                                    user.Client};
  cache.AddCmd(static_cast<int32_t>(user.IP), key, JoinArgs(parts));
  if (cache.Count() > UsersState::kWhowasCacheMost) {
    // The oldest quarter goes at once, so that the list is not moved up for every departure;
    // a look-up of their nicknames finds nothing, as after the three-minute clear.
    const int evict = cache.Count() - UsersState::kWhowasCacheMost * 3 / 4;
    // The keys are read from the entries, so they must leave the set before DeleteFirst removes
    // those entries.
    for (int i = 0; i < evict; ++i) s.users->WhowasKeys.erase(cache.At(i).key);
    cache.DeleteFirst(evict);
  }
}

void KickUser(Server& s, TOnlineUser* user, const std::string& text) {
  if (!user) return;
  // A remote user has no connection here, so the text is not sent and only this server's record is
  // taken down. Remove comes last, as the steps before it still read the user.
  if (!user->IsLocal()) {
    RememberWhowas(s, *user);
    if (s.users->departure.leave_channels) s.users->departure.leave_channels(s, *user);
    // What another server says of a user never replaces or deletes an account of ours that
    // it cannot prove to own: the password must be the account's.
    const TRegisteredUser* account = s.users->RegisteredUsers.Find(user->Nick);
    const bool owns = !account || account->password == user->Password;
    const bool plain = user->Level == kLevelUser && !(user->UserFlags & kUserMuzzled);
    // A Console level cannot be stored, so an account under that nickname is deleted instead of
    // updated.
    if (owns && user->Level == kLevelConsole) {
      s.users->RegisteredUsers.Delete(user->Nick);
    } else if (owns && (s.settings.registered_only || !plain || account)) {
      SaveRegisteredFromOnline(s, *user);
    }
    TellWatchersOffline(s, *user, nullptr, false);
    s.users->OnlineUsers.Remove(user);
    return;
  }
  TLocalUser* c = user->Local;
  if (!c) return;
  if (!text.empty()) c->SendCmd(404, text);
  DisconnectUser(s, *c, "", "", "KickUser", false);
}

// The address is noted and the text sent before the disconnect, which ends the connection both
// steps need.
void LoginError(Server& s, const std::string& text) {
  TLocalUser* c = s.current.connection;
  if (!c) return;
  NoteRefusedAddress(s, AddressText(c->Address()));
  c->SendCmd(0, text);
  DisconnectUser(s, *c, "", "", "LoginError", false);
}

void LoginErrorRedirect(Server& s, const std::string& text) {
  if (LinkCount(s) > 0 && s.current.connection) {
    NoteRefusedAddress(s, AddressText(s.current.connection->Address()));
    std::vector<LinkedServerReport> room;
    int64_t sum = 0;
    for (LinkedServerReport& r : LinkedServerReports(s)) {
      // Computed in 64 signed bits, so a server above its limit gives a negative number instead of
      // a huge one. Servers with 10 free places or fewer are not offered.
      int64_t free = static_cast<int64_t>(r.max_users) - static_cast<int64_t>(r.users);
      if (free > 10) {
        sum += free;
        room.push_back(std::move(r));
      }
    }
    // With no suitable server the sum is 0, and the distribution would get an upper bound of -1
    // below its lower bound. Otherwise servers with more free places are more likely to be picked.
    if (sum > 0) {
      int64_t pick = std::uniform_int_distribution<int64_t>(0, sum - 1)(s.users->random);
      int64_t total = 0;
      for (const LinkedServerReport& r : room) {
        total += static_cast<int64_t>(r.max_users) - static_cast<int64_t>(r.users);
        if (total >= pick) {
          s.current.connection->SendCmd(821, r.host + " " + std::to_string(r.port));
          break;
        }
      }
    }
  }
  // Runs with or without a redirect, and last, because it closes the connection that the 821 has
  // to go out on.
  LoginError(s, text);
}

}  // namespace velkor
