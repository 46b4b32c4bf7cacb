// The server-wide ban list: bans by nick mask, address mask or both, for a time or for ever,
// stored in the file "bans". One TBanList belongs to the server; it owns its TBan records.
//
// Time always comes in as a parameter (seconds since 1970 UTC), so expiry is driven by the
// caller's clock. Everything that needs the running server (staff notices, logging, telling
// the linked servers) is left to the caller: the list reports expired bans through the
// expiry handler and returns what an add did, and the notice texts are built here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/masks.h"  // TBanMask, SplitMask, JoinMask, NormalizeMask

namespace velkor {

struct TBan {
  std::string nick;    // nick mask, lower-case; "*" = any nick
  std::string ip;      // address mask, lower-case; "*" = any address
  std::string admin;   // who banned: a nick, or "server: " + server name; "?" when unknown
  std::string reason;  // "n/a" when none was given
  uint32_t time = 0;     // when the ban was made
  uint32_t expires = 0;  // when it ends; 0 = never
};

// "永久" for 0, otherwise days, hours, minutes and seconds ("1日, 0時間, 5分, 3秒", "2分, 0秒").
std::string BanDurationText(uint32_t seconds);

// Staff notice texts of the ban list (category BAN, this server only).
// An expired ban: "<server> nick!ipのBanを解除しました: <time since it was made>経過後解除しました".
std::string ExpiredBanNotice(std::string_view server_name, const TBan& ban, uint32_t now_unix);
// A ban by an operator, with or without a duration.
std::string OperatorBanNotice(std::string_view requester, std::string_view mask, uint32_t duration,
                              std::string_view reason);
// A ban made by the server itself (shown when WallopServerBans is on).
std::string ServerBanNotice(std::string_view server_name, std::string_view mask, uint32_t duration,
                            std::string_view reason);
// The data of link command 8022 for a server ban: mask, server name, duration and reason, the
// three texts quoted when they hold a blank and "\"\"" when empty.
std::string ServerBanLinkData(std::string_view mask, std::string_view server_name, uint32_t duration,
                              std::string_view reason);

class TBanList {
 public:
  // Called for every ban that ExpireBans removes (also from inside Banned), in removal order.
  using ExpiredHandler = std::function<void(const TBan& ban, uint32_t now_unix)>;
  // Called with the log text when a ban's mask cannot be matched (an invalid mask).
  using ErrorLog = std::function<void(const std::string& line)>;

  void SetExpiredHandler(ExpiredHandler handler) { on_expired_ = std::move(handler); }
  void SetErrorLog(ErrorLog log) { log_error_ = std::move(log); }

  // Appends a copy with nick and ip lower-cased, empty nick/ip (and "*.*" forms of the ip)
  // made "*", an empty reason "n/a" and an empty admin "?".
  void Add(const TBan& ban);
  void Delete(size_t index);  // nothing for an index out of range
  size_t Count() const { return bans_.size(); }
  // A ban's nick and ip are fixed once it is in the list (its masks are compiled then).
  const TBan& Items(size_t index) const { return bans_.at(index).ban; }
  TBan& Items(size_t index) { return bans_.at(index).ban; }
  void Clear() { bans_.clear(); }

  // Index of the first ban whose parts equal those of the mask (compared lower-cased), or -1.
  int IndexOf(std::string_view mask) const;
  int IndexOf(std::string_view nick, std::string_view ip) const;

  // A ban made now: expires = now + duration, or never for duration 0.
  void AddBan(std::string_view admin, std::string_view mask, uint32_t duration, std::string_view reason,
              uint32_t now_unix);

  enum class AddResult { kAdded, kDuplicate, kIgnored };
  // The list side of an operator's ban: an empty mask, "*" and "*!*" are ignored, a mask that
  // is already banned is a duplicate (the caller answers "すでにBanされています"), otherwise
  // the ban is added with the requester as admin. The caller sends OperatorBanNotice and
  // forwards the command.
  AddResult AddOperatorBan(std::string_view requester, std::string_view mask, std::string_view reason,
                           uint32_t duration, uint32_t now_unix);
  // The list side of a ban made by the server: ignored unless duration is above 0, a duplicate
  // when the mask is banned already, otherwise added with admin "server: " + server name.
  // The caller sends ServerBanNotice (WallopServerBans) and link command 8022.
  AddResult AddServerBan(std::string_view mask, std::string_view server_name, uint32_t duration,
                         std::string_view reason, uint32_t now_unix);

  // Removes every timed ban that ended before now, walking from the end of the list, and
  // returns them in that order (the expiry handler has seen each one already).
  std::vector<TBan> ExpireBans(uint32_t now_unix);

  // Expires bans, then returns the first ban that matches the nick or the dotted address, or
  // null. The pointer is valid until the list changes.
  const TBan* Banned(std::string_view nick, std::string_view ip, uint32_t now_unix);

  // Empties the list and reads the file; every well-formed line is loaded and the others are
  // skipped. False (list empty) when the file does not exist, cannot be read or is damaged
  // (data lines, not one ban in them); such a file is moved aside (core/files.h
  // LoadDataFile) so that saving cannot replace it, and `load` says what happened.
  bool LoadFromFile(const std::string& path, DataFileLoad* load = nullptr);
  // LoadFromFile on lines already read (nothing is read, moved or written).
  LineTally LoadFromLines(const std::vector<std::string>& lines);
  // The same from the file's text.
  LineTally LoadFromText(std::string_view text);
  // Writes the whole list, sorted, atomically. False (old file untouched) on failure.
  bool SaveToFile(const std::string& path) const;
  // The file text that SaveToFile writes.
  std::string FileText() const;

 private:
  // A ban with its two masks compiled when it joined the list ("*" parts need none).
  struct Entry {
    TBan ban;
    std::optional<TSMask> nick_mask, ip_mask;
    std::string error;  // why a mask could not be compiled (reported at every match)
  };
  std::vector<Entry> bans_;

  void ReportInvalid(const Entry& e) const;
  ExpiredHandler on_expired_;
  ErrorLog log_error_;
};

}  // namespace velkor
