/*
 * Turns the server's live lists into rows for the operator's windows, often carrying a raw value
 * next to its formatted text. RefreshWindowList is the main way in: it picks the builder for the
 * requested list, passes the rows to the frontend and then tells it to refresh. Lists are rebuilt
 * whole each time, with no differences tracked between calls. The hotlist, the ignore list and the
 * notification modes belong to the console user, and their builders allow for that user being
 * absent.
 */
#include "server/list_bridge.h"

#include <utility>

#include "config/message_ids.h"
#include "core/address.h"
#include "core/enums.h"
#include "core/text.h"
#include "core/time_text.h"
#include "server/server.h"
#include "admin/admin.h"
#include "chat/chat.h"
#include "links/links.h"
#include "net/link_port.h"
#include "share/share.h"
#include "users/users.h"

namespace velkor {

namespace {

// A client that has not answered the server's ping this long after connecting is shown so.
constexpr uint32_t kPingAnswerMs = 20000;

// The separator is written only once `out` holds text, so there is none at the front or the end:
// "a" and "b" with ", " give "a, b", and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Lists the flag texts first and the ping state last, separated by commas; a user with nothing to
// remark gets an empty string.
std::string UserComments(Server& s, const TOnlineUser& u) {
  std::vector<std::string> parts;
  if (u.UserFlags & kUserMuzzled) parts.push_back(s.Msg(msg::LIST_MUZZLED));
  if (u.UserFlags & kUserCloaked) parts.push_back(s.Msg(msg::LIST_CLOAKED));
  if (u.UserFlags & kUserChatting) parts.push_back(s.Msg(msg::LIST_CHATTING));
  const TLocalUser* c = u.IsLocal() ? u.Local : nullptr;
  // Only a local client can be judged by its ping, so remote users and the console's own user are
  // left out. An unanswered ping shows LIST_WINMXH up to 19999 ms after connecting and LIST_NOPONG
  // from 20000 ms on.
  if (c && c != s.users->ConsoleUser && !c->Has(TLocalUser::kAnsweredPing)) {
    // The ping goes out with the login; until its answer is due the WinMX check waits on it.
    bool late = TickDiff(s.NowTick, c->ConnectTick) >= kPingAnswerMs;
    parts.push_back(s.Msg(late ? msg::LIST_NOPONG : msg::LIST_WINMXH));
  }
  return Join(parts, ", ");
}

UserRow MakeUserRow(Server& s, const TOnlineUser& u) {
  UserRow r;
  r.nick = u.Nick;
  r.level = u.Level;
  r.level_name = LevelName(u.Level, s.settings.levels);
  r.shared = u.SharedCount;
  r.local = u.IsLocal();
  // The byte total is read from the local connection object, so a remote user's row keeps the
  // field's default.
  if (r.local && u.Local) r.bytes = u.Local->SharedBytes;
  r.software = u.Client;
  r.speed = u.Speed;
  r.speed_name = std::string(SpeedName(u.Speed));
  r.ip = u.IP;
  r.ip_text = AddressText(u.IP);
  r.port = u.DataPort;
  // A login time later than this server's clock counts as 0 seconds, where a plain subtraction
  // would give a meaningless duration.
  r.online_seconds = s.NowUnix >= u.LoginTime ? s.NowUnix - u.LoginTime : 0;
  r.online_text = Duration(r.online_seconds);
  r.uploads = u.Uploads;
  r.downloads = u.Downloads;
  // Built in three steps, with -1 standing for no upload limit: 2 uploads, a limit of 5 and 1
  // download give "2 (5 max) / 1", and without the limit "2 / 1".
  r.transfers = std::to_string(u.Uploads);
  if (u.UploadLimit != -1) r.transfers += " (" + std::to_string(u.UploadLimit) + " max)";
  r.transfers += " / " + std::to_string(u.Downloads);
  r.total_uploads = u.TotalUploads;
  r.total_downloads = u.TotalDownloads;
  // Local users show this server's configured report host; the others show the name of the server
  // they are on.
  r.server = r.local ? s.settings.report_host : ServerNameOf(s, u.Server);
  r.comments = UserComments(s, u);
  r.muzzled = (u.UserFlags & kUserMuzzled) != 0;
  return r;
}

// The user mode bits in the order of kNotificationCategories.
constexpr uint32_t kModeBits[] = {
    kUserNoErrors,        kUserNoAnnouncements,  kUserNoBanNotices,     kUserNoChangeNotices,   kUserNoKillNotices,
    kUserNoLevelNotices,  kUserNoServerNotices,  kUserNoMuzzleNotices,  kUserNoPortNotices,     kUserNoWallops,
    kUserNoCloakNotices,  kUserNoFloodNotices,   kUserNoMessages,       kUserNoWhoisNotices,    kUserNoBrowseNotices,
    kUserNoFriendNotices, kUserNoChannelNotices, kUserNoRegisterNotices, kUserNoVarNotices,     kUserNoPingNotices,
};
// Checks the number of entries but not their order. A category added in the middle needs its bit
// at the same index, or the dialog would show the wrong state for those after it.
static_assert(std::size(kModeBits) == kNotificationCategories.size(), "one bit per category");

}  // namespace

std::vector<UserRow> MakeUserRows(Server& s) {
  std::vector<UserRow> rows;
  rows.reserve(s.users->OnlineUsers.Count());
  s.users->OnlineUsers.ForEach([&](const TOnlineUser& u) { rows.push_back(MakeUserRow(s, u)); });
  return rows;
}

// Takes its rows from the registered accounts and not from the online list, so the address and
// last-seen time are the ones stored with the account.
std::vector<RegisteredRow> MakeRegisteredRows(Server& s) {
  std::vector<RegisteredRow> rows;
  rows.reserve(s.users->RegisteredUsers.Count());
  s.users->RegisteredUsers.ForEach([&](const TRegisteredUser& a) {
    RegisteredRow r;
    r.nick = a.nick;
    r.level = static_cast<uint8_t>(a.level);
    r.level_name = LevelName(r.level, s.settings.levels);
    r.transfers = s.messages.Msg5(msg::REGISTERED_TRANSFERS, a.downloads, a.uploads);
    r.last_ip = a.address;
    r.last_ip_text = AddressText(a.address);
    r.last_seen = a.last_seen;
    r.last_seen_text = UnixText(a.last_seen);
    std::vector<std::string> flags;
    if (a.flags & kUserMuzzled) flags.push_back(s.Msg(msg::MUZZLED));
    if (a.flags & kUserCloaked) flags.push_back(s.Msg(msg::REGISTERED_CLOAKED));
    r.flags = Join(flags, ", ");
    r.muzzled = (a.flags & kUserMuzzled) != 0;
    rows.push_back(std::move(r));
  });
  return rows;
}

std::vector<ServerRow> MakeServerRows(Server& s) {
  std::vector<ServerRow> rows;
  for (const auto& server : s.links->ServerList) {
    const TServer& v = *server;
    ServerRow r;
    r.host = v.Host;
    r.port = v.Port;
    // LoggedIn is tested before State, so a server that is logged in through a parent shows its
    // hub's name whatever its own State says. State separates only the links that are not logged
    // in.
    if (v.LoggedIn)
      r.status = v.Parent ? s.messages.Msg1(msg::SRV_HUB, ServerName(s, v.Parent)) : s.Msg(msg::SRV_LOGGED);
    else if (v.State == LinkState::kConnected)
      r.status = s.Msg(msg::SRV_LOGGING);
    else if (v.State == LinkState::kConnecting)
      r.status = s.Msg(msg::SRV_CONNECTING);
    else
      r.status = s.Msg(msg::SRV_DISCONNECTED);
    // Lag is shown for a direct, connected link only; other rows leave it blank.
    if (v.State == LinkState::kConnected && v.Direct()) r.lag = s.messages.Msg1(msg::SLIST_LAGSEC, QueueLag(s, v));
    // The counts appear only after login, for example "120/500".
    if (v.LoggedIn) r.users = std::to_string(v.Users) + "/" + std::to_string(v.MaxUsers);
    r.auth = s.Msg(v.AuthType == 1 ? msg::SRV_PASSWORD : msg::SRV_RESOLVE);
    // A zero delay leaves the text blank; 300000 is shown as 5.
    if (v.RelinkDelay != 0) r.relink = s.messages.Msg1(msg::SRV_RELINKTIME, v.RelinkDelay / 60000);
    r.comments = v.Comment;
    r.alias = v.Alias;
    r.redirects = std::to_string(v.Redirects);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<ChannelRow> MakeChannelRows(Server& s) {
  std::vector<ChannelRow> rows;
  rows.reserve(s.chat->channels.Count());
  // Bans, operators and voiced names are joined with spaces, unlike the status words, which are
  // joined with commas.
  auto joined = [](const TStringQueue& list) { return Join(list.ToVector(), " "); };
  for (const auto& channel : s.chat->channels) {
    const TChannel& c = *channel;
    ChannelRow r;
    r.name = c.Name;
    r.members = static_cast<int32_t>(c.Members.size());
    r.limit = c.Limit;
    r.level = c.Level;
    r.level_name = LevelName(c.Level, s.settings.levels);
    std::vector<std::string> status;
    if (c.HasMode(kChannelRegistered)) status.push_back(s.Msg(msg::CH_REGISTERED));
    if (c.HasMode(kChannelModerated)) status.push_back(s.Msg(msg::CH_MODERATED));
    if (c.HasMode(kChannelPrivate)) status.push_back(s.Msg(msg::CH_PRIVATE));
    if (c.HasMode(kChannelTopic)) status.push_back(s.Msg(msg::CH_TOPIC));
    r.status = Join(status, ", ");
    r.topic = c.Topic;
    r.bans = joined(c.Bans);
    r.operators = joined(c.Operators);
    r.voiced = joined(c.Voiced);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<BanRow> MakeBanRows(Server& s) {
  const TBanList& list = s.admin->BanList;
  std::vector<BanRow> rows;
  rows.reserve(list.Count());
  for (size_t i = 0; i < list.Count(); ++i) {
    const TBan& b = list.Items(i);
    BanRow r;
    r.nick = b.nick;
    r.ip = b.ip;
    r.admin = b.admin;
    r.time = b.time;
    r.time_text = UnixText(b.time);
    r.expires = b.expires;
    // An expiry of 0 marks a permanent ban and must not reach UnixText, which would be asked to
    // format it as a date. The raw value stays in `expires` next to the text.
    r.expires_text = b.expires == 0 ? s.Msg(msg::BANS_NEVER_EXPIRE) : UnixText(b.expires);
    r.reason = b.reason;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Keeps the order of the console's hotlist and gives each nick a row whether or not it is online.
// Without a console user the result is empty.
std::vector<HotlistRow> MakeHotlistRows(Server& s) {
  std::vector<HotlistRow> rows;
  const TLocalUser* console = s.users->ConsoleUser;
  if (!console) return rows;
  for (const std::string& nick : console->Hotlist) {
    HotlistRow r;
    r.nick = nick;
    if (const TOnlineUser* u = s.users->OnlineUsers.Find(nick)) {
      r.online = true;
      r.server = u->IsLocal() ? s.settings.report_host : ServerNameOf(s, u->Server);
      r.speed = u->Speed;
      r.speed_name = std::string(SpeedName(u->Speed));
    } else {
      // The leading space is part of the value: in a byte-order comparison it puts offline entries
      // ahead of server names that begin with a letter or digit. Speed and its name stay unset.
      r.server = " " + s.Msg(msg::HLIST_OFFLINE);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Gathers three lists with different owners: friends come from the user store, ignored nicks from
// the console user, and block patterns from the keyword index. Without a console user only the
// ignored list stays empty.
UserListRows MakeUserListRows(Server& s) {
  UserListRows rows;
  rows.friends = s.users->FriendsList.ToVector();
  if (const TLocalUser* console = s.users->ConsoleUser) rows.ignored = console->IgnoreList.ToVector();
  for (const std::string& line : KeywordIndex(s).block_list().ListBlockPatterns()) rows.blocks.push_back(Trim(line));
  return rows;
}

NotificationModes MakeNotificationModes(Server& s) {
  NotificationModes modes;
  const TLocalUser* console = s.users->ConsoleUser;
  // With no console user the flags are 0, which makes every category count as shown.
  uint32_t flags = console && console->OnlineUser ? console->OnlineUser->UserFlags : 0;
  // The user flags say what is suppressed, so the test is inverted: with kUserNoWallops set,
  // shown[9] is false. The index is shared with kModeBits, so both must have the same length and
  // order.
  for (size_t i = 0; i < modes.shown.size(); ++i) modes.shown[i] = (flags & kModeBits[i]) == 0;
  return modes;
}

ListTexts MakeListTexts(const Server& s) {
  ListTexts t;
  // Only texts of the language file are included, each under "section.key".
  for (const msg::KeyedText& k : msg::kKeyedTexts)
    if (k.file == msg::MsgFile::Language)
      t.keyed[std::string(k.section) + "." + std::string(k.key)] = s.messages.Msg(k.id);
  // The loop includes kLevelConsole itself, so a name's index equals its level.
  for (uint8_t level = 0; level <= kLevelConsole; ++level) t.level_names.push_back(LevelName(level, s.settings.levels));
  // Both checks hold their own copies of the settings they need and no reference to the server, so
  // they can be called after this function returns. A later settings change reaches them only
  // through a new ListTexts.
  t.valid_nick = [names = s.settings.levels](const std::string& nick) { return IsValidNick(nick, false, names); };
  t.valid_channel = [irc = s.settings.channels.irc_style, lower = s.settings.channels.lower_case](
                        const std::string& name) { return !NormalizeChannelName(name, irc, lower).empty(); };
  return t;
}

// The rows are handed over before RefreshList, so the frontend has the new data when it is told to
// refresh.
void RefreshWindowList(Server& s, WindowRequest request, const std::string& text) {
  Frontend& f = s.frontend();
  switch (request) {
    case WindowRequest::kRefreshUsers:
      f.ShowUsers(MakeUserRows(s));
      break;
    case WindowRequest::kRefreshRegistered:
      f.ShowRegistered(MakeRegisteredRows(s));
      break;
    case WindowRequest::kRefreshServers:
      f.ShowServers(MakeServerRows(s));
      break;
    case WindowRequest::kRefreshChannels:
      f.ShowChannels(MakeChannelRows(s));
      break;
    case WindowRequest::kRefreshBans:
      f.ShowBans(MakeBanRows(s));
      break;
    case WindowRequest::kRefreshHotlist:
      f.ShowHotlist(MakeHotlistRows(s));
      break;
    case WindowRequest::kRefreshUserLists:
      f.ShowUserLists(MakeUserListRows(s));
      break;
    // A request without rows of its own is not an error; it still reaches RefreshList below with
    // its text.
    default:
      break;
  }
  f.RefreshList(request, text);
}

// Follows the same order as the lists: the modes are handed over first, then the request to show
// the dialog.
void ShowNotificationModes(Server& s) {
  s.frontend().ShowNotificationModes(MakeNotificationModes(s));
  s.frontend().RefreshList(WindowRequest::kShowModeDialog, {});
}

}  // namespace velkor
