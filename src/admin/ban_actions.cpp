/*
 * Ties the ban list to the rest of the server: the functions here run an operation on the one list
 * in `s.admin`, then turn its result into staff notices, link traffic or a note about the loaded
 * file. Time comes from `s.NowUnix`. Both ways of adding a ban clean the text first and lower-case
 * the mask, and nothing is announced or forwarded unless the list accepted the ban.
 */
#include "admin/ban_actions.h"

#include "config/message_ids.h"
#include "server/server.h"
#include "admin/admin.h"
#include "core/text.h"
#include "net/link_port.h"
#include "admin/admin.h"
#include "users/users.h"

namespace velkor {

namespace {

// The callback holds a reference to the server, so the list must not log through it once `s` is
// gone.
void InstallErrorLog(Server& s) {
  s.admin->BanList.SetErrorLog([&s](const std::string& line) { s.logs.LogError(line); });
}

}  // namespace

void ExpireBans(Server& s) {
  for (const TBan& ban : s.admin->BanList.ExpireBans(s.NowUnix))
    NotifyStaff(s, 404, kStaffBan, ExpiredBanNotice(s.settings.report_host, ban, s.NowUnix), true);
}

std::optional<TBan> Banned(Server& s, std::string_view nick, std::string_view ip) {
  ExpireBans(s);
  InstallErrorLog(s);
  const TBan* ban = s.admin->BanList.Banned(nick, ip, s.NowUnix);
  if (!ban) return std::nullopt;
  return *ban;
}

bool AddOperatorBan(Server& s, const std::string& rawMask, const std::string& rawReason, uint32_t duration,
                    bool forward) {
  // Stored as the "bans" file will give it back, so a restart changes nothing.
  const std::string mask = CleanFieldText(rawMask), reason = CleanFieldText(rawReason);
  const std::string requester = s.current.user ? s.current.user->Nick : std::string();
  TBanList::AddResult r = s.admin->BanList.AddOperatorBan(requester, LowerCase(mask), reason, duration, s.NowUnix);
  if (r == TBanList::AddResult::kIgnored) return false;
  if (r == TBanList::AddResult::kDuplicate) {
    // Only a local user has a connection here to answer on; for a remote one the duplicate ends
    // silently.
    if (s.current.user && s.current.user->IsLocal() && s.current.user->Local)
      s.current.user->Local->SendCmd(404, s.Msg(msg::ALREADY_BANNED));
    return false;
  }
  NotifyStaff(s, 404, kStaffBan, OperatorBanNotice(requester, LowerCase(mask), duration, reason), true);
  // Sends the current command as it stands, not the cleaned mask and reason, so a caller that
  // rewrites the command must do so before this call.
  if (forward) ForwardToServers(s, s.current.cmd.id, requester, s.current.cmd.cmd, nullptr);
  return true;
}

bool AddServerBan(Server& s, const std::string& rawMask, const std::string& rawServerName, uint32_t duration,
                  bool forward, const std::string& rawReason) {
  if (duration == 0) return false;
  const std::string mask = CleanFieldText(rawMask), serverName = CleanFieldText(rawServerName),
                    reason = CleanFieldText(rawReason);
  TBanList::AddResult r = s.admin->BanList.AddServerBan(LowerCase(mask), serverName, duration, reason, s.NowUnix);
  // A duplicate ends as quietly as an ignored mask, as there is no requester to tell.
  if (r != TBanList::AddResult::kAdded) return false;
  if (s.settings.wallop_server_bans)
    NotifyStaff(s, 404, kStaffBan, ServerBanNotice(serverName, LowerCase(mask), duration, reason), true);
  if (forward && LinkCount(s) > 0)
    SendToLinkedServers(s, 8022, ServerBanLinkData(LowerCase(mask), serverName, duration, reason), nullptr);
  return true;
}

void LoadBans(Server& s) {
  // Set before the read, so that what the list logs while loading has somewhere to go.
  InstallErrorLog(s);
  DataFileLoad load;
  s.admin->BanList.LoadFromFile(s.ProgramDir + "bans", &load);
  s.NoteDataFileLoad("bans", load);
}

bool SaveBans(Server& s) { return s.admin->BanList.SaveToFile(s.ProgramDir + "bans"); }

}  // namespace velkor
