// The operators' ban commands: ban, ban for a time, change a ban, unban and the ban list.
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/command_rows.h"
#include "admin/moderation.h"
#include "config/message_ids.h"
#include "core/text.h"
#include "core/time_text.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// The length of a plain ban: 31 days.
constexpr uint32_t kDefaultBanSeconds = 2678400;

// Relies on the order of the query constants: whatever lies between these two counts as a service.
bool ThroughService(const Server& s) { return s.current.query >= kQueryOperServ && s.current.query <= kQueryChannel; }

// Cut from the raw command text, not from the parsed arguments, so a reason typed without quotes
// keeps all its words.
std::string RestAfter(const Server& s, int fields) { return std::string(TrimView(SkipArgs(s.current.cmd.cmd, fields))); }

std::string Quoted(const std::string& field) { return field.find(' ') != std::string::npos ? "\"" + field + "\"" : field; }

}  // namespace

// 8116
void Handler_TimedBan(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  const std::vector<std::string> args = s.current.args;
  // A missing or unreadable length becomes the default of 31 days.
  int64_t seconds = args.size() > 1 ? ParseIntDef(args[1], kDefaultBanSeconds) : kDefaultBanSeconds;
  if (seconds >= 1 && seconds <= 59) return;  // too short to mean anything
  // A negative length gives a ban that ends at once; kept, as it harms nothing.
  const std::string reason = args.size() == 3 ? args[2] : RestAfter(s, 2);
  // Only a local operator's ban is passed to the links from here; one from a remote user is
  // applied without being forwarded.
  AddOperatorBan(s, args[0], reason, static_cast<uint32_t>(seconds), s.current.user->IsLocal());
}

// 612
void Handler_Ban(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  const std::vector<std::string> args = s.current.args;
  // Three fields ending in a number are mask, reason, seconds. They are put in the order of 8116:
  // `joe "bad files" 3600` becomes `joe 3600 "bad files"`. Id and text are both rewritten, because
  // the forwarding sends the current command and the links must get the timed form.
  if (args.size() == 3 && IsDigits(args[2])) {
    s.current.cmd.id = 8116;
    s.current.cmd.cmd = Quoted(args[0]) + " " + Quoted(args[2]) + " " + Quoted(args[1]);
    Handler_TimedBan(s);
    return;
  }
  // With exactly two fields the second is the whole reason, its quotes already removed; otherwise
  // the reason is the tail after the mask, empty when only a mask was given.
  const std::string reason = args.size() == 2 ? args[1] : RestAfter(s, 1);
  AddOperatorBan(s, args[0], reason, kDefaultBanSeconds, s.current.user->IsLocal());
}

// 8117
void Handler_ModifyBan(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 2)) return;
  const std::vector<std::string> args = s.current.args;
  const TBanMask mask = SplitMask(args[0]);
  int index = s.admin->BanList.IndexOf(mask.nick, mask.ip);
  if (index < 0) return;
  // A reference into the list, so the assignments below change the stored ban itself.
  TBan& ban = s.admin->BanList.Items(static_cast<size_t>(index));
  const std::string requester = s.current.user->Nick;
  bool changed = false;
  // The second field is the moment the ban ends, in Unix seconds with 0 for never, not a length as
  // in 8116. Text that is no number leaves the end alone, and the reason is still looked at.
  if (std::optional<int64_t> expires = ParseInt(args[1]); expires && static_cast<uint32_t>(*expires) != ban.expires) {
    ban.expires = static_cast<uint32_t>(*expires);
    changed = true;
    const std::string end = ban.expires == 0 ? s.Msg(msg::BANS_NEVER_EXPIRE) : UnixText(ban.expires);
    NotifyStaff(s, 404, kStaffBan, s.messages.Msg5(msg::BANEXPCHANGE, requester, args[0], end), true);
  }
  // A reason that is empty after cleaning is passed over, so this command can replace a reason but
  // not clear it.
  if (args.size() > 2) {
    const std::string reason = CleanFieldText(args[2]);
    if (!reason.empty() && reason != ban.reason) {
      ban.reason = reason;
      changed = true;
      NotifyStaff(s, 404, kStaffBan, s.messages.Msg5(msg::BANREASONCHANGE, requester, args[0], reason), true);
    }
  }
  // A command that changed nothing is not forwarded.
  if (changed) ForwardCommand(s);
}

// 614
void Handler_Unban(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  // Bans are added under a lower-case mask, so the lookup uses the same form.
  const std::string mask = LowerCase(s.current.args[0]);
  const std::string requester = s.current.user->Nick, rest = RestAfter(s, 1);
  TBanList& list = s.admin->BanList;
  // Looks the mask up afresh after each removal, since deleting makes the old index stale; the
  // loop ends when no match is left.
  for (int index = list.IndexOf(mask); index >= 0; index = list.IndexOf(mask)) {
    const TBan& ban = list.Items(static_cast<size_t>(index));
    // The notice must come before the deletion, because `ban` refers to the entry about to go.
    NotifyStaff(s, 404, kStaffBan, "<" + requester + "> " + mask + " (" + ban.reason + ") のBanを解除しました: " + rest,
                true);
    list.Delete(static_cast<size_t>(index));
  }
  // Forwarded even when nothing matched here, as a linked server may still hold the ban.
  ForwardCommand(s);
}

// 615
void Handler_BanList(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator)) return;
  // A payload of three or more characters is taken as a ban request and run as 612, then the list
  // follows. The saved command is put back because the ban handler may have rewritten both id and
  // text.
  if (s.current.cmd.cmd.size() > 2) {
    const TNapCmd asked = s.current.cmd;
    s.current.cmd.id = 612;
    Handler_Ban(s);
    s.current.cmd = asked;
  }
  const TBanList& list = s.admin->BanList;
  const bool service = ThroughService(s);
  for (size_t i = 0; i < list.Count(); ++i) {
    const TBan& ban = list.Items(i);
    if (service) {
      const std::string end = ban.expires == 0 ? "never" : UnixText(ban.expires);
      ReplyError(s, ban.nick + "!" + ban.ip + " " + ban.admin + " " + UnixText(ban.time) + "-" + end + ": " + ban.reason,
                 false);
    } else {
      // The client gets a length, not an end: a ban made at 1000000 and ending at 1003600 is sent
      // as 3600, and 0 stands for one that never ends.
      const uint32_t length = ban.expires == 0 ? 0 : ban.expires - ban.time;
      ReplyToSender(s, 616,
                    ban.nick + " " + ban.ip + " \"" + ban.reason + "\" " + std::to_string(ban.time) + " " +
                        std::to_string(length));
    }
  }
  if (service) {
    ReplyError(s, s.messages.Msg1(msg::ITEMSLISTED, static_cast<int64_t>(list.Count())), false);
  } else {
    // The empty 615 closes the list, and is sent for an empty list too.
    ReplyToSender(s, 615, "");
  }
}

// The rows are static, so the returned span stays valid after the call.
std::span<const CommandRow> BanCommands() {
  static constexpr CommandRow kRows[] = {
      {612, Handler_Ban, kFromAnywhere, true},      {8116, Handler_TimedBan, kFromAnywhere, true},
      {8117, Handler_ModifyBan, kFromAnywhere, true}, {614, Handler_Unban, kFromAnywhere, true},
      {615, Handler_BanList, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
