// The registered user database: accounts with a password hash, a level, transfer counters,
// the last address and visit and the stored user flags, kept in the file "users".
// TRegUserDataBase owns its TRegisteredUser records; pointers returned by Find stay valid
// until that record is deleted or the database is cleared or loaded.
//
// The file holds password hashes, so it is written owner-readable only and atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/enums.h"
#include "core/files.h"

namespace velkor {

struct TOnlineUser;

// The stored form of a password: an MD5-based hash of 15 to 24 letters "a".."p". Existing
// "users" files depend on this exact form.
std::string HashPassword(std::string_view password);
// HashPassword of the empty password; an account stored with it accepts any password.
const std::string& BlankHash();

// UserFlags <-> the packed flags of the file: file bit 0 = flag bit 0, file bits 1..20 = flag
// bits 2..21, file bit 21 = flag bit 23, file bit 22 = flag bit 22. Flag bit 1 and bits 24..31
// are not stored.
uint32_t PackUserFlags(uint32_t flags);
uint32_t UnpackUserFlags(uint32_t packed);

struct TRegisteredUser {
  std::string nick;
  std::string password = BlankHash();
  int32_t level = 1;  // 0..4; Console (5) is never stored
  int32_t downloads = 0;
  int32_t uploads = 0;
  uint32_t address = 0;  // first octet in the lowest byte
  uint32_t last_seen = 0;  // seconds since 1970 UTC
  uint32_t flags = 0;      // UserFlags without bit 1
};

// A data line of "users" that is not loaded (and so is gone from the file once the server
// saves it): its number (from 1), the nickname when the line has one, and why. Comments,
// blank lines and the header are not data lines.
struct SkippedUserLine {
  size_t line = 0;
  std::string nick;
  std::string reason;
  // One line for the log: `users line 9 ("bob"): skipped: ...`. The password hash is not shown.
  std::string Text() const;
};

class TRegUserDataBase {
 public:
  // Called every 30 lines while loading or saving so a big file does not stall the worker.
  using YieldFn = std::function<void()>;
  using SkipFn = std::function<void(const SkippedUserLine&)>;

  TRegUserDataBase();
  TRegUserDataBase(const TRegUserDataBase&) = delete;
  TRegUserDataBase& operator=(const TRegUserDataBase&) = delete;

  // The account whose nickname equals `nick` case-insensitively, or null.
  TRegisteredUser* Find(std::string_view nick);
  const TRegisteredUser* Find(std::string_view nick) const;

  // False when the nickname has no name bucket; true when it is not registered or its stored
  // password is BlankHash(); otherwise whether the stored password equals `hash`.
  bool CheckPassword(std::string_view nick, std::string_view hash) const;

  // Stores a copy at the end of its bucket. Nothing (false) for a level outside 0..4 or a
  // nickname without a name bucket. Callers delete an existing entry of the nickname first.
  bool Add(const TRegisteredUser& user);
  // Removes the first case-insensitive match; false when there was none.
  bool Delete(std::string_view nick);
  size_t Count() const { return count_; }
  void Clear();

  // Calls fn(const TRegisteredUser&) for every account, bucket by bucket, each in list order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const auto& bucket : buckets_)
      for (const auto& user : bucket) fn(*user);
  }

  // Empties the database and reads a version 2 or 3 file. Every well-formed line is loaded;
  // damaged ones are skipped. False (database empty) when the file is missing, unreadable or
  // damaged (data lines but no "# VERSION" header, or not one account in them); such a file
  // is moved aside (core/files.h LoadDataFile) so that saving cannot replace it, and `load`
  // says what happened. Level words are read with the server's configured level names.
  // Every data line that is not loaded is told to `skipped`.
  bool LoadFromFile(const std::string& path, const YieldFn& yield = {},
                    const LevelNames& level_names = kDefaultLevelNames, const SkipFn& skipped = {},
                    DataFileLoad* load = nullptr);
  // LoadFromFile on lines already read (nothing is read, moved or written).
  LineTally LoadFromLines(const std::vector<std::string>& lines, const YieldFn& yield = {},
                          const LevelNames& level_names = kDefaultLevelNames, const SkipFn& skipped = {});
  // The same from the file's text.
  LineTally LoadFromText(std::string_view text, const YieldFn& yield = {},
                         const LevelNames& level_names = kDefaultLevelNames, const SkipFn& skipped = {});
  // Writes every account in version 3 form, mode 0600, to a temporary file renamed over
  // `path`. False (old file untouched) on failure.
  bool SaveToFile(const std::string& path, const YieldFn& yield = {}) const;
  // The text SaveToFile writes.
  std::string FileText(const YieldFn& yield = {}) const;

 private:
  std::vector<std::vector<std::unique_ptr<TRegisteredUser>>> buckets_;
  size_t count_ = 0;
};

// Stores the online user as its account (nick, Password, Level, TotalDownloads,
// TotalUploads, IP, last seen = now, UserFlags without bit 1), replacing an existing entry of
// the nickname. A Console-level user ends up with no account.
void SaveRegisteredFromOnline(TRegUserDataBase& db, const TOnlineUser& user, uint32_t now_unix);

}  // namespace velkor
