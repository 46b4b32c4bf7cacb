/*
 * Keeps the ban list in memory, builds its notice texts and turns the list into file text and
 * back. Bans from operators, from the server and from the file all end in Add, which brings nick
 * and address to one stored form and compiles their masks. IndexOf compares against that stored
 * form, so the duplicate tests depend on it. Banned first drops what has run out through
 * ExpireBans, then tests a visitor against the compiled masks in list order. Add itself accepts
 * duplicates, so its callers here look with IndexOf first where a repeat must be refused.
 */
#include "admin/bans.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/masks.h"
#include "core/text.h"
#include "core/text_file.h"
#include "users/users.h"

namespace velkor {

namespace {

// The range is tested on the 64-bit value before narrowing, so "4294967296" gives 0 instead of
// wrapping. An expiry read as 0 means that the ban never ends.
uint32_t ParseU32Or0(std::string_view text) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < 0 || *v > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(*v);
}

}  // namespace

// Hours appear as soon as there are days, even when they are 0. For 86703: 86703 / 86400 = 1 day,
// 24 % 24 = 0 hours, 1445 % 60 = 5 minutes and 3 seconds are left, giving "1日, 0時間, 5分, 3秒".
std::string BanDurationText(uint32_t seconds) {
  if (seconds == 0) return "永久";
  const uint32_t d = seconds / 86400;
  const uint32_t h = (seconds / 3600) % 24;
  const uint32_t m = (seconds / 60) % 60;
  const uint32_t s = seconds % 60;
  std::string out;
  if (d != 0) out += std::to_string(d) + "日, ";
  if (h != 0 || d != 0) out += std::to_string(h) + "時間, ";
  out += std::to_string(m) + "分, ";
  out += std::to_string(s) + "秒";
  return out;
}

std::string ExpiredBanNotice(std::string_view server_name, const TBan& ban, uint32_t now_unix) {
  // The subtraction is unsigned: a ban time later than now would wrap to a huge age, so it is held
  // at 0.
  const uint32_t age = now_unix > ban.time ? now_unix - ban.time : 0;
  return "<" + std::string(server_name) + "> " + JoinMask(ban.nick, ban.ip) + "のBanを解除しました: " +
         BanDurationText(age) + "経過後解除しました";
}

std::string OperatorBanNotice(std::string_view requester, std::string_view mask, uint32_t duration,
                              std::string_view reason) {
  std::string out = "<" + std::string(requester) + "> " + std::string(mask);
  if (duration != 0) out += "を" + BanDurationText(duration) + "間";
  else out += "を";
  return out + "Banしました: " + std::string(reason);
}

// Needs no branch for duration 0, since AddServerBan ignores such a ban and there is nothing to
// announce.
std::string ServerBanNotice(std::string_view server_name, std::string_view mask, uint32_t duration,
                            std::string_view reason) {
  return "<Server " + std::string(server_name) + "> " + std::string(mask) + "を" + BanDurationText(duration) +
         "間Banしました: " + std::string(reason);
}

std::string ServerBanLinkData(std::string_view mask, std::string_view server_name, uint32_t duration,
                              std::string_view reason) {
  // The duration travels as a length in seconds, not as an end time; being digits only, it needs
  // no quoting.
  return QuoteArg(mask) + " " + QuoteArg(server_name) + " " + std::to_string(duration) + " " + QuoteArg(reason);
}

void TBanList::Add(const TBan& ban) {
  TBan b = ban;
  b.nick = b.nick.empty() ? std::string("*") : LowerCase(b.nick);
  b.ip = IsAnyAddress(b.ip) ? std::string("*") : LowerCase(b.ip);
  if (b.reason.empty()) b.reason = "n/a";
  if (b.admin.empty()) b.admin = "?";
  Entry e{std::move(b), std::nullopt, std::nullopt, {}};
  try {
    if (e.ban.nick != "*") e.nick_mask.emplace(e.ban.nick);
    if (e.ban.ip != "*") e.ip_mask.emplace(e.ban.ip);
  } catch (const std::exception& error) {
    // A ban with a bad mask stays in the list and is still saved; the text is kept for
    // ReportInvalid. The nick is compiled first, so when it throws the address mask stays unset
    // too.
    e.error = error.what();
  }
  bans_.push_back(std::move(e));
}

void TBanList::Delete(size_t index) {
  // The bound also covers a -1 from IndexOf, which becomes a huge size_t here and deletes nothing.
  if (index < bans_.size()) bans_.erase(bans_.begin() + static_cast<std::ptrdiff_t>(index));
}

int TBanList::IndexOf(std::string_view mask) const {
  TBanMask parts = SplitMask(LowerCase(mask));
  return IndexOf(parts.nick, parts.ip);
}

int TBanList::IndexOf(std::string_view nick, std::string_view ip) const {
  const std::string n = LowerCase(nick);
  const std::string i = LowerCase(ip);
  // This is text equality, not mask matching: a ban on "ab*" is no duplicate of one on "a*".
  for (size_t k = 0; k < bans_.size(); ++k)
    if (bans_[k].ban.nick == n && bans_[k].ban.ip == i) return static_cast<int>(k);
  return -1;
}

void TBanList::AddBan(std::string_view admin, std::string_view mask, uint32_t duration, std::string_view reason,
                      uint32_t now_unix) {
  TBanMask parts = SplitMask(mask);
  TBan b;
  b.nick = std::move(parts.nick);
  b.ip = std::move(parts.ip);
  b.admin = std::string(admin);
  b.reason = std::string(reason);
  b.time = now_unix;
  // 0 is reserved for "never", so it must not be added to now: that ban would end at once. With
  // now 1000, a duration of 60 gives 1060.
  b.expires = duration != 0 ? now_unix + duration : 0;
  Add(b);
}

TBanList::AddResult TBanList::AddOperatorBan(std::string_view requester, std::string_view mask,
                                             std::string_view reason, uint32_t duration, uint32_t now_unix) {
  const std::string m = LowerCase(mask);
  // A ban with both parts "*" leaves Banned nothing to test and could match nobody.
  if (m.empty() || m == "*" || m == "*!*") return AddResult::kIgnored;
  if (IndexOf(m) >= 0) return AddResult::kDuplicate;
  AddBan(requester, m, duration, reason, now_unix);
  return AddResult::kAdded;
}

TBanList::AddResult TBanList::AddServerBan(std::string_view mask, std::string_view server_name, uint32_t duration,
                                           std::string_view reason, uint32_t now_unix) {
  // AddBan would turn duration 0 into a ban without end, so it is stopped here.
  if (duration == 0) return AddResult::kIgnored;
  const std::string m = LowerCase(mask);
  if (IndexOf(m) >= 0) return AddResult::kDuplicate;
  AddBan("server: " + std::string(server_name), m, duration, reason, now_unix);
  return AddResult::kAdded;
}

std::vector<TBan> TBanList::ExpireBans(uint32_t now_unix) {
  std::vector<TBan> expired;
  // Walking backwards keeps k right, because an erase shifts just the entries already visited.
  for (size_t k = bans_.size(); k-- > 0;) {
    // A ban still holds in the second it ends: with expires 1000 it stays at now 1000 and goes at
    // 1001.
    if (bans_[k].ban.expires == 0 || bans_[k].ban.expires >= now_unix) continue;
    expired.push_back(std::move(bans_[k].ban));
    bans_.erase(bans_.begin() + static_cast<std::ptrdiff_t>(k));
    // The ban has already left the list when the handler runs, so the handler gets the record held
    // in `expired`.
    if (on_expired_) on_expired_(expired.back(), now_unix);
  }
  return expired;
}

void TBanList::ReportInvalid(const Entry& e) const {
  if (log_error_) log_error_("Exception in TBanList::Banned : " + e.error);
}

const TBan* TBanList::Banned(std::string_view nick, std::string_view ip, uint32_t now_unix) {
  ExpireBans(now_unix);
  std::string n = nick.empty() ? std::string("*") : LowerCase(nick);
  // "*" stands for a part the caller does not know; the loop then leaves that part untested.
  std::string i = (ip.empty() || ip == "*.*.*.*") ? std::string("*") : std::string(ip);
  for (const Entry& e : bans_) {
    // The address part is tried first; a mask that could not be compiled is reported and
    // ends the test of its ban.
    if (i != "*" && e.ban.ip != "*") {
      if (!e.ip_mask) {
        ReportInvalid(e);
        continue;
      }
      if (e.ip_mask->Matches(i)) return &e.ban;
    }
    if (n != "*" && e.ban.nick != "*") {
      if (!e.nick_mask) {
        ReportInvalid(e);
        continue;
      }
      if (e.nick_mask->Matches(n)) return &e.ban;
    }
  }
  return nullptr;
}

bool TBanList::LoadFromFile(const std::string& path, DataFileLoad* load) {
  const DataFileLoad result = LoadDataFile(path, [this](const std::vector<std::string>& lines) { return LoadFromLines(lines); });
  if (load) *load = result;
  return result.status == DataFileLoad::Status::kLoaded;
}

LineTally TBanList::LoadFromText(std::string_view text) { return LoadFromLines(SplitTextLines(text)); }

LineTally TBanList::LoadFromLines(const std::vector<std::string>& lines) {
  bans_.clear();
  LineTally tally;
  std::vector<std::string> f;
  for (const std::string& raw : lines) {
    std::string_view line = TrimView(raw);
    if (line.empty() || line.front() == '#') continue;
    ++tally.data_lines;
    if (SplitLine(line, f) < 5) continue;
    // Counted before the duplicate test, so a repeated ban still counts as well-formed. A line
    // with too few fields raises data_lines alone.
    ++tally.entries;
    // The fields as the writer will write them, so that what is read here is what the
    // saved file will give.
    for (std::string& field : f) field = CleanFieldText(field);
    TBan b;
    b.nick = LowerCase(f[0]);
    b.ip = LowerCase(f[1]);
    b.admin = f[2];
    b.time = ParseU32Or0(f[3]);
    // Five fields mean a line without an expiry: the fifth is the reason and expires stays 0.
    if (f.size() == 5) {
      b.reason = f[4];
    } else {
      b.expires = ParseU32Or0(f[4]);
      b.reason = f[5];
    }
    // Compare in the form Add stores, so that "" and "*" count as the same part.
    if (IndexOf(b.nick.empty() ? std::string_view("*") : std::string_view(b.nick),
                IsAnyAddress(b.ip) ? std::string_view("*") : std::string_view(b.ip)) >= 0)
      continue;
    // The first line for a nick and address pair wins; later repeats were skipped above.
    Add(b);
  }
  return tally;
}

std::string TBanList::FileText() const {
  std::vector<std::string> lines;
  lines.reserve(bans_.size());
  for (const Entry& e : bans_) {
    const TBan& b = e.ban;
    // The field order must stay the one LoadFromLines reads by position.
    lines.push_back(FirstFileField(b.nick) + " " + FileField(b.ip) + " " + FileField(b.admin) + " " +
                    std::to_string(b.time) + " " + std::to_string(b.expires) + " " + FileField(b.reason));
  }
  // The next load takes over this sorted order, not the order in which the bans were made, and
  // Banned returns the first match in it.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  std::string out =
      "# version 3\n"
      "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。\n"
      "# 編集中にサーバーが稼動していないことを確認してください。\n"
      "#\n"
      "# 形式: ユーザー名 IPアドレス BanしたAdmin Banした時刻 期限 理由\n"
      "#\n";
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

bool TBanList::SaveToFile(const std::string& path) const { return WriteFileAtomic(path, FileText(), 0644); }

}  // namespace velkor
