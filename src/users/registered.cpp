/*
 * Keeps the registered accounts in memory, spread over a fixed set of buckets by nickname, and
 * turns them into the lines of the users file and back. Loading splits and cleans each data line,
 * reads it in the field order of the version last announced, and checks it before Add files the
 * record; saving formats the records into one text and then writes it. NameBucket decides whether
 * a nickname can be stored: a negative bucket makes lookup, insertion and deletion fail. Add does
 * not look for duplicates, so replacing an account means Delete first, then Add.
 */
#include "users/registered.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/text.h"
#include "users/data_file.h"
#include "users/online_users.h"

namespace velkor {

namespace {

std::string Md5Hex(std::string_view text, bool upper) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 digest failed");
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A number that does not parse or does not fit becomes 0, not the nearest limit: 2147483648 gives
// 0, while -5 is kept.
int32_t ParseI32Or0(std::string_view text) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(*v);
}

// Negative input counts as out of range, so -1 gives 0 instead of wrapping to 4294967295.
uint32_t ParseU32Or0(std::string_view text) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < 0 || *v > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(*v);
}

// Lets the loader read optional trailing fields without a size check. The empty string is static
// so that the returned reference outlives the call; a reference into f is good only until f is
// refilled.
const std::string& Field(const std::vector<std::string>& f, size_t i) {
  static const std::string kEmpty;
  return i < f.size() ? f[i] : kEmpty;
}

constexpr int kYieldEvery = 30;

}  // namespace

// Chains three MD5 passes: the first sets the length n, the second gives upper-case hex cut to n,
// and the third hashes that cut text. Letter case, prefix and both cuts all feed the result, so a
// change to one of them stops stored passwords from matching.
std::string HashPassword(std::string_view password) {
  const std::string h = Md5Hex(password, false);
  // The character code of the first hex digit picks a length from 15 to 24: 'a' is 97, 97 ^ 10 is
  // 107, 107 % 10 is 7, so n is 22.
  const size_t n = static_cast<size_t>((static_cast<unsigned char>(h[0]) ^ 10) % 10 + 15);
  const std::string t = Md5Hex("vizo-" + h, true).substr(0, n);
  std::string u = Md5Hex("vizo-" + t, false).substr(0, n);
  // Digits move to the letters after f, '0' to 'g' and '9' to 'p', so the sixteen hex digits stay
  // distinct.
  for (char& c : u)
    if (c >= '0' && c <= '9') c = static_cast<char>('g' + (c - '0'));
  return u;
}

// Computed once and kept, because CheckPassword and the default password of a new TRegisteredUser
// ask for it again and again.
const std::string& BlankHash() {
  static const std::string blank = HashPassword("");
  return blank;
}

// The 20-bit mask keeps flag bits 22 and 23 out of the shifted block, as they are placed
// separately. Flag value 4 (bit 2) becomes 2, and 0x800000 (bit 23) becomes 0x200000.
uint32_t PackUserFlags(uint32_t flags) {
  uint32_t packed = flags & 1u;
  packed |= ((flags >> 2) & 0xFFFFFu) << 1;  // flag bits 2..21 -> file bits 1..20
  packed |= ((flags >> 23) & 1u) << 21;
  packed |= ((flags >> 22) & 1u) << 22;
  return packed;
}

// Must mirror PackUserFlags shift for shift: 2 gives 4 again and 0x200000 gives 0x800000. Bits
// above 22 in the file value are dropped.
uint32_t UnpackUserFlags(uint32_t packed) {
  uint32_t flags = packed & 1u;
  flags |= ((packed >> 1) & 0xFFFFFu) << 2;
  flags |= ((packed >> 21) & 1u) << 23;
  flags |= ((packed >> 22) & 1u) << 22;
  return flags;
}

TRegUserDataBase::TRegUserDataBase() : buckets_(kNameBuckets) {}

// Records sit behind unique_ptr, so a bucket that grows moves its pointers but not the accounts a
// caller may still hold.
TRegisteredUser* TRegUserDataBase::Find(std::string_view nick) {
  const int bucket = NameBucket(nick);
  if (bucket < 0) return nullptr;
  for (auto& user : buckets_[static_cast<size_t>(bucket)])
    if (SameText(user->nick, nick)) return user.get();
  return nullptr;
}

const TRegisteredUser* TRegUserDataBase::Find(std::string_view nick) const {
  return const_cast<TRegUserDataBase*>(this)->Find(nick);
}

bool TRegUserDataBase::CheckPassword(std::string_view nick, std::string_view hash) const {
  // Find returns null both for an unregistered nickname and for one without a bucket. Without this
  // test first, the second kind would be accepted as unregistered.
  if (NameBucket(nick) < 0) return false;
  const TRegisteredUser* user = Find(nick);
  if (!user) return true;
  if (user->password == BlankHash()) return true;
  return user->password == hash;
}

// A second entry under the same nickname would be counted and saved, yet stay hidden behind the
// first one that Find meets.
bool TRegUserDataBase::Add(const TRegisteredUser& user) {
  if (user.level < kLevelLeech || user.level > kLevelElite) return false;
  const int bucket = NameBucket(user.nick);
  if (bucket < 0) return false;
  buckets_[static_cast<size_t>(bucket)].push_back(std::make_unique<TRegisteredUser>(user));
  ++count_;
  return true;
}

bool TRegUserDataBase::Delete(std::string_view nick) {
  const int bucket = NameBucket(nick);
  if (bucket < 0) return false;
  auto& list = buckets_[static_cast<size_t>(bucket)];
  auto it = std::find_if(list.begin(), list.end(), [nick](const auto& u) { return SameText(u->nick, nick); });
  if (it == list.end()) return false;
  list.erase(it);
  --count_;
  return true;
}

void TRegUserDataBase::Clear() {
  for (auto& bucket : buckets_) bucket.clear();
  count_ = 0;
}

std::string SkippedUserLine::Text() const {
  std::string out = "users line " + std::to_string(line);
  if (!nick.empty()) out += " (\"" + nick + "\")";
  return out + ": skipped: " + reason;
}

bool TRegUserDataBase::LoadFromFile(const std::string& path, const YieldFn& yield, const LevelNames& level_names,
                                    const SkipFn& skipped, DataFileLoad* load) {
  const DataFileLoad result = LoadDataFile(path, [&](const std::vector<std::string>& lines) {
    return LoadFromLines(lines, yield, level_names, skipped);
  });
  // The result is handed out on failure as well, so the caller can tell the causes apart.
  if (load) *load = result;
  return result.status == DataFileLoad::Status::kLoaded;
}

LineTally TRegUserDataBase::LoadFromText(std::string_view text, const YieldFn& yield, const LevelNames& level_names,
                                         const SkipFn& skipped) {
  return LoadFromLines(SplitTextLines(text), yield, level_names, skipped);
}

LineTally TRegUserDataBase::LoadFromLines(const std::vector<std::string>& lines, const YieldFn& yield,
                                          const LevelNames& level_names, const SkipFn& skipped) {
  // Earlier accounts go before the first line is read, so pointers from Find are dead from here on
  // and a failed load does not bring them back.
  Clear();
  LineTally tally;
  // Zero means that no known header has been seen. A later header line switches the field order
  // for the lines after it.
  int version = 0;
  int counter = 0;
  size_t number = 0;
  std::vector<std::string> f;
  auto skip = [&](std::string nick, std::string reason) {
    if (skipped) skipped(SkippedUserLine{number, std::move(nick), std::move(reason)});
  };
  for (const std::string& raw : lines) {
    ++number;
    if (yield && ++counter % kYieldEvery == 0) yield();
    std::string_view line = TrimView(raw);
    // A line of one character is dropped without being counted or reported, but it still advances
    // the line number.
    if (line.size() <= 1) continue;
    if (line.front() == '#') {
      const std::string lower = LowerCase(line);
      if (lower == "# version 2") version = 2;
      if (lower == "# version 3") version = 3;
      continue;
    }
    ++tally.data_lines;
    const size_t fields = static_cast<size_t>(SplitLine(line, f));
    // The fields as the writer will write them, so that two nicknames that differ only in
    // control bytes are one account here as they will be in the saved file.
    for (std::string& field : f) field = CleanFieldText(field);
    const std::string nick = fields > 0 ? f[0] : std::string();
    if (version == 0) {
      skip(nick, "no \"# VERSION 3\" line before it");
      continue;
    }
    if (fields < 7) {
      skip(nick, std::to_string(fields) + " fields, 7 are needed");
      continue;
    }
    TRegisteredUser u;
    u.nick = f[0];
    u.password = f[1];
    // Version 3 has the level in field 2, version 2 in field 3, with the counters following it.
    // The check above guarantees only fields 0 to 6, so later ones go through Field.
    if (version == 3) {
      u.level = ParseLevel(f[2], level_names);
      u.downloads = ParseI32Or0(f[3]);
      u.uploads = ParseI32Or0(f[4]);
      u.address = ParseAddress(f[5]);
      u.last_seen = ParseU32Or0(f[6]);
      u.flags = UnpackUserFlags(ParseU32Or0(Field(f, 7)));
    } else {
      u.level = ParseLevel(f[3], level_names);
      u.downloads = ParseI32Or0(f[4]);
      u.uploads = ParseI32Or0(f[5]);
      u.address = ParseAddress(Field(f, 7));
      u.last_seen = ParseU32Or0(Field(f, 8));
      u.flags = UnpackUserFlags(ParseU32Or0(Field(f, 9)));
    }
    // The first line of a nickname wins; this test is needed because Add would store the second
    // one too.
    if (Find(u.nick)) {
      ++tally.entries;  // an account all the same: the file is not damaged by it
      skip(nick, "the nickname is registered on an earlier line");
    } else if (u.level == kLevelConsole) {
      skip(nick, "level Console is never stored");
    } else if (u.level < kLevelLeech || u.level > kLevelElite) {
      skip(nick, "level " + std::to_string(u.level) + " is not a level 0..4");
    } else if (!Add(u)) {
      // The level has already passed its range check, so Add can fail here only for want of a name
      // bucket.
      skip(nick, "not a nickname that can be stored");
    } else {
      ++tally.entries;
    }
  }
  tally.header_known = version != 0;
  return tally;
}

std::string TRegUserDataBase::FileText(const YieldFn& yield) const {
  std::vector<std::string> lines;
  lines.reserve(count_);
  int counter = 0;
  for (const auto& bucket : buckets_) {
    for (const auto& user : bucket) {
      // Runs inside the loops over the buckets, so the callback must not add or delete accounts.
      // The first call comes at the 30th account.
      if (yield && ++counter % kYieldEvery == 0) yield();
      // Add checked the level, but a record can be changed through the pointer from Find, so it is
      // checked again before it reaches the file.
      if (user->level < kLevelLeech || user->level > kLevelElite) continue;
      std::string line = FirstFileField(user->nick);
      // The hash follows the padded name directly; a name of 22 bytes or more still needs a
      // blank, or it would run into the hash and the account would not read back.
      if (line.size() < 22) line.append(22 - line.size(), ' ');
      else line += ' ';
      line += FileField(user->password);
      line += ' ' + std::to_string(user->level) + ' ' + std::to_string(user->downloads) + ' ' +
              std::to_string(user->uploads) + ' ' + AddressText(user->address) + ' ' +
              std::to_string(user->last_seen) + ' ' + std::to_string(PackUserFlags(user->flags));
      lines.push_back(std::move(line));
    }
  }
  // Up to 999 lines are sorted by their text; from 1000 on they stay in bucket order, which saves
  // the sort.
  if (lines.size() < 1000)
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  // The version line must come before the accounts, since LoadFromLines skips data lines until it
  // has seen one.
  std::string out =
      "# VERSION 3\n"
      "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。\n"
      "# 編集中にサーバーが稼動していないことを確認してください。\n"
      "#\n"
      "# 形式: 名前 パスワード レベル DL数 UL数 IPアドレス 最後の訪問 [発言禁止かどうか] \n"
      "# このファイルにはmods+と発言禁止者だけが記載されます。他のユーザーは削除されます。\n"
      "#\n";
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

bool TRegUserDataBase::SaveToFile(const std::string& path, const YieldFn& yield) const {
  return WriteFileAtomic(path, FileText(yield), 0600);
}

void SaveRegisteredFromOnline(TRegUserDataBase& db, const TOnlineUser& user, uint32_t now_unix) {
  TRegisteredUser r;
  r.nick = user.Nick;
  r.password = user.Password;
  r.level = user.Level;
  r.downloads = user.TotalDownloads;
  r.uploads = user.TotalUploads;
  r.address = user.IP;
  r.last_seen = now_unix;
  r.flags = user.UserFlags & ~kUserChatting;
  // The online counters hold 16 bits and stop at 65535, so a saturated one says "at least
  // this many": an account that counted more keeps its count instead of shrinking to it.
  if (const TRegisteredUser* old = db.Find(user.Nick)) {
    // With 70000 stored, an online count of 65535 keeps 70000, but an online count of 300 is taken
    // as it is.
    if (user.TotalDownloads == UINT16_MAX) r.downloads = std::max(r.downloads, old->downloads);
    if (user.TotalUploads == UINT16_MAX) r.uploads = std::max(r.uploads, old->uploads);
  }
  // Delete frees the record that old points to, so the counters are merged before it.
  db.Delete(user.Nick);
  db.Add(r);
}

}  // namespace velkor
