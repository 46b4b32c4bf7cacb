/*
 * Keeps one connection's shared files as an ordered list of pool records, with each directory text
 * stored once, the names packed in one buffer and a hash table for exact paths. Sharing goes
 * through ShareFile: intern the directory, look for a duplicate, build the record, index its
 * keywords, insert it, then raise the counters. Unsharing finds a position, takes the record out
 * of the path table, directory table and index, then lowers the counters. Positions in the list
 * shift on removal, while directory indexes stay put. Views from Name and Directory may stop being
 * valid once the list changes.
 */
#include "share/share_list.h"

#include <algorithm>

#include "core/text.h"
#include "core/text_file.h"

namespace velkor {
namespace {

// TextHash (case kept) of directory + name, without joining the two texts.
uint16_t PathKeyOf(std::string_view directory, std::string_view name) {
  // The high byte is the total length modulo 256, the low byte the last character: "C:\" and
  // "a.mp3" give 8 characters ending in '3', so 0x0833. The test for 0 keeps back() off an empty
  // view.
  size_t n = directory.size() + name.size();
  if (n == 0) return 0;
  unsigned char last = static_cast<unsigned char>(name.empty() ? directory.back() : name.back());
  return static_cast<uint16_t>(((n & 255) << 8) | last);
}

uint64_t SubtractClamped(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

constexpr size_t kMaxNameLength = 65535;
// The 48 bits that a record's Size (32) and SizeHigh (16) hold together.
constexpr uint64_t kMaxCountedSize = (uint64_t{1} << 48) - 1;

}  // namespace

std::pair<std::string_view, std::string_view> SplitSharePath(std::string_view path) {
  if (path.size() >= 4) {
    // The first position tested is size - 4, so a separator among the last three characters stays
    // in the name: "a\b\cd" splits into "a\" and "b\cd".
    for (size_t i = path.size() - 3; i-- > 0;) {
      if (path[i] == '\\' || path[i] == '/') return {path.substr(0, i + 1), path.substr(i + 1)};
    }
  }
  return {std::string_view(), path};
}

std::string ShareFileText(std::string_view path) {
  if (path.substr(0, 3) != "|||") return std::string(path);
  std::string_view rest = path.substr(3);
  size_t sep = rest.find_last_of("\\:");
  if (sep != std::string_view::npos) rest = rest.substr(sep + 1);
  // The extension goes before the bars become dots, or a dot made from a bar could be taken for
  // its start: "|||C:\x\My|Song.mp3" gives "My|Song", then "My.Song".
  size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) rest = rest.substr(0, dot);
  std::string out(rest);
  for (char& c : out)
    if (c == '|') c = '.';
  return out;
}

// --- counters ---

void TShareCounts::Add(int type, uint64_t bytes) {
  // The counts stop at 65 535 without a signal, so ShareFile asks CanAdd first: a share left
  // uncounted here would still be subtracted by Remove.
  if (SharedCount < kMaxCount) ++SharedCount;
  uint16_t& t = TypeCounts[CountSlot(type)];
  if (t < kMaxCount) ++t;
  SharedBytes += bytes;
}

// Counts and bytes stop at 0 instead of wrapping: taking 8 bytes from a sum of 5 leaves 0.
void TShareCounts::Remove(int type, uint64_t bytes) {
  if (SharedCount > 0) --SharedCount;
  uint16_t& t = TypeCounts[CountSlot(type)];
  if (t > 0) --t;
  SharedBytes = SubtractClamped(SharedBytes, bytes);
}

// --- the list ---

TShareList::TShareList(ShareIndex& index, TLocalUser* owner)
    : index_(index), owner_(owner), id_(index.RegisterList(this)) {}

TShareList::~TShareList() {
  // After ClearForShutdown the records are no longer released from here; only the id is given
  // back.
  if (!disowned_) Clear();
  index_.UnregisterList(id_);
}

uint32_t TShareList::FindKey(std::string_view directory, std::string_view name) {
  // The directory's hash seeds the name's hash. ShareFile relies on this when it builds the same
  // key from the hash InternDirectory gave it.
  return HashBytes(name.data(), name.size(), HashBytes(directory.data(), directory.size()));
}

std::string TShareList::SharePath(const TShare& s) const {
  std::string out(Directory(s));
  out += Name(s);
  return out;
}

std::string TShareList::SharePath(int index) const {
  if (index < 0 || index >= Count()) return {};
  return SharePath(Get(index));
}

int TShareList::InternDirectory(std::string_view directory) {
  uint32_t hash = 0;
  return InternDirectory(directory, hash);
}

int TShareList::InternDirectory(std::string_view directory, uint32_t& hash) {
  // The files of a folder come one after the other: the last directory is asked first.
  if (last_dir_ >= 0 && dirs_[last_dir_].text == directory) {
    hash = last_dir_hash_;
    return last_dir_;
  }
  const uint32_t h = HashBytes(directory.data(), directory.size());
  hash = h;
  uint32_t v = dir_lookup_.Find(h, [&](uint32_t i) { return dirs_[i - 1].text == directory; });
  size_t index;
  // The lookup stores index + 1, so that 0 can mean "not found".
  if (v != 0) {
    index = v - 1;
  } else if (!free_dirs_.empty()) {
    // Freed slots are used before the table grows, so even a table of 65 536 entries takes a new
    // directory while one of them is free.
    index = free_dirs_.back();
    free_dirs_.pop_back();
    dirs_[index] = DirEntry{0, std::string(directory)};
    dir_lookup_.Insert(h, static_cast<uint32_t>(index + 1));
  } else {
    // The limit keeps every index within the record's 16-bit DirIndex.
    if (dirs_.size() >= kMaxDirectories) return -1;
    index = dirs_.size();
    dirs_.push_back(DirEntry{0, std::string(directory)});
    dir_lookup_.Insert(h, static_cast<uint32_t>(index + 1));
  }
  last_dir_ = static_cast<int>(index);
  last_dir_hash_ = h;
  return last_dir_;
}

void TShareList::FreeDirectoryIfUnused(int dir_index) {
  if (dir_index < 0 || static_cast<size_t>(dir_index) >= dirs_.size()) return;
  DirEntry& d = dirs_[dir_index];
  if (d.count != 0) return;
  // Stopping when the lookup has no such entry keeps an already freed slot from entering the free
  // list twice.
  if (!dir_lookup_.Erase(HashBytes(d.text.data(), d.text.size()), static_cast<uint32_t>(dir_index + 1))) return;
  // InternDirectory reads dirs_[last_dir_] without a range check, and the slot may be popped
  // below.
  if (dir_index == last_dir_) last_dir_ = -1;
  std::string().swap(d.text);
  // Only the last slot can be dropped without moving others; one in the middle keeps its index and
  // waits on the free list. Free indexes therefore stay below dirs_.size().
  if (static_cast<size_t>(dir_index) + 1 == dirs_.size()) {
    dirs_.pop_back();
  } else {
    free_dirs_.push_back(static_cast<uint16_t>(dir_index));
  }
}

ShareHandle TShareList::BuildShare(int dir_index, std::string_view name, uint64_t size, uint16_t bitrate,
                                   uint16_t duration, uint16_t frequency) {
  if (dir_index < 0 || static_cast<size_t>(dir_index) >= dirs_.size()) return kNullHandle;
  // Name offsets have 32 bits, which bounds the whole name store. The check comes before NewShare,
  // so a refusal leaves no record behind.
  if (name.size() > kMaxNameLength || names_.size() + name.size() > UINT32_MAX) return kNullHandle;
  ShareHandle h = index_.NewShare();
  TShare& s = index_.Share(h);
  s.Owner = id_;
  s.NameOffset = static_cast<uint32_t>(names_.size());
  s.NameLength = static_cast<uint16_t>(name.size());
  AppendName(name);
  s.PathKey = PathKeyOf(dirs_[dir_index].text, name);
  s.DirIndex = static_cast<uint16_t>(dir_index);
  s.Bitrate = bitrate;
  s.Duration = duration;
  s.Frequency = frequency;
  // A larger size is capped, then split: 5 368 709 120 bytes (0x140000000) become SizeHigh 1 and
  // Size 0x40000000.
  size = std::min(size, kMaxCountedSize);
  s.Size = static_cast<uint32_t>(size);
  s.SizeHigh = static_cast<uint16_t>(size >> 32);
  return h;
}

void TShareList::AppendName(std::string_view name) {
  const size_t need = names_.size() + name.size();
  // At a capacity of 1000, a need of 1010 reserves 1506 (1000 + 250 + 256); a need above that sum
  // is reserved exactly.
  if (need > names_.capacity()) names_.reserve(std::max(need, names_.capacity() + names_.capacity() / 4 + 256));
  names_.insert(names_.end(), name.begin(), name.end());
}

void TShareList::DiscardShare(ShareHandle h) {
  TShare& s = index_.Share(h);
  if (s.KeywordCount > 0) index_.UnindexShare(h);
  // A name still at the end of the store, as right after BuildShare, is cut off again; elsewhere
  // it only counts as garbage until MaybeCompactNames runs.
  if (static_cast<size_t>(s.NameOffset) + s.NameLength == names_.size())
    names_.resize(s.NameOffset);
  else
    names_garbage_ += s.NameLength;
  index_.ReleaseShare(h);
}

void TShareList::InsertShare(ShareHandle h) {
  const TShare& s = index_.Share(h);
  InsertShare(h, FindKey(Directory(s), Name(s)), false);
}

void TShareList::InsertShare(ShareHandle h, uint32_t key, bool known_new) {
  const TShare& s = index_.Share(h);
  ++dirs_[s.DirIndex].count;
  const bool duplicate = !known_new && PathEntry(key, Directory(s), Name(s)) >= 0;
  // EntryKey reads the key from `entries_`, so the entry must be there before its position enters
  // the path table. For a duplicate the table keeps the entry it has.
  entries_.push_back(Entry{h, key});
  if (duplicate)
    ++dup_records_;
  else
    paths_.Insert(key, entries_.size() - 1, EntryKey());
}

long TShareList::PathEntry(uint32_t key, std::string_view directory, std::string_view name) const {
  return paths_.Find(key, EntryKey(), [&](size_t i) {
    const TShare& s = index_.Share(entries_[i].handle);
    return Name(s) == name && Directory(s) == directory;
  });
}

ShareHandle TShareList::PathRecord(uint32_t key, std::string_view directory, std::string_view name) const {
  const long i = PathEntry(key, directory, name);
  return i < 0 ? kNullHandle : entries_[static_cast<size_t>(i)].handle;
}

int TShareList::NewestWithPath(uint32_t key, std::string_view directory, std::string_view name, size_t from) const {
  // `from` itself is excluded. Comparing the stored key first means a record is read only where
  // the hash agrees.
  for (size_t i = from; i-- > 0;) {
    if (entries_[i].find_key != key) continue;
    const TShare& s = index_.Share(entries_[i].handle);
    if (Name(s) == name && Directory(s) == directory) return static_cast<int>(i);
  }
  return -1;
}

// Must run while the entry is still in `entries_` and its directory text and name are intact,
// because the path is looked up by them. If the table holds another entry for the path, only the
// duplicate count falls.
void TShareList::ForgetPath(size_t entry) {
  const ShareHandle h = entries_[entry].handle;
  const uint32_t key = entries_[entry].find_key;
  const TShare& s = index_.Share(h);
  const long kept = PathEntry(key, Directory(s), Name(s));
  if (kept != static_cast<long>(entry)) {
    if (kept >= 0 && dup_records_ > 0) --dup_records_;
    return;
  }
  paths_.Erase(key, entry, EntryKey());
  if (dup_records_ == 0) return;
  // Another record of the same path takes its place.
  int other = NewestWithPath(key, Directory(s), Name(s), entries_.size());
  // The departing entry is still listed, so the search from the end can meet it and must go on
  // below it. Example: entries 2, 5 and 9 share a path, the table holds 2 and `dup_records_` is 2;
  // removing 2 puts 9 in the table and leaves 1.
  if (other >= 0 && static_cast<size_t>(other) == entry) other = NewestWithPath(key, Directory(s), Name(s), entry);
  if (other >= 0) {
    paths_.Insert(key, static_cast<size_t>(other), EntryKey());
    --dup_records_;
  }
}

void TShareList::YieldAfterMiss() const {
  if (entries_.size() > 50) index_.Yield();
}

int TShareList::FindShare(int dir_index, std::string_view name) const {
  if (dir_index >= 0 && static_cast<size_t>(dir_index) < dirs_.size()) {
    std::string_view directory = dirs_[dir_index].text;
    const uint32_t key = FindKey(directory, name);
    // The table may hold an older duplicate, so it only answers whether the path exists; the scan
    // for the newest runs on a hit alone.
    if (PathRecord(key, directory, name) != kNullHandle) return NewestWithPath(key, directory, name, entries_.size());
  }
  YieldAfterMiss();
  return -1;
}

bool TShareList::HasShare(int dir_index, std::string_view name) const {
  if (dir_index < 0 || static_cast<size_t>(dir_index) >= dirs_.size()) return false;
  std::string_view directory = dirs_[dir_index].text;
  return PathRecord(FindKey(directory, name), directory, name) != kNullHandle;
}

int TShareList::FindSharePath(std::string_view path) const {
  auto [directory, name] = SplitSharePath(path);
  const uint32_t key = FindKey(directory, name);
  if (PathRecord(key, directory, name) != kNullHandle) return NewestWithPath(key, directory, name, entries_.size());
  // With equal names the key in effect compares the path length modulo 256: "C:/m/a.mp3" finds a
  // record of "C:\m\a.mp3", both 10 characters ending in '3' (0x0A33).
  const uint16_t path_key = PathKeyOf(directory, name);
  for (size_t i = entries_.size(); i-- > 0;) {
    const TShare& s = index_.Share(entries_[i].handle);
    if (s.PathKey == path_key && Name(s) == name) return static_cast<int>(i);
  }
  YieldAfterMiss();
  return -1;
}

ShareHandle TShareList::FindSharePathRecord(std::string_view path) const {
  int i = FindSharePath(path);
  return i < 0 ? kNullHandle : entries_[i].handle;
}

void TShareList::RemoveShare(int index, bool release_directory) {
  if (index < 0 || index >= Count()) return;
  const ShareHandle h = entries_[index].handle;
  TShare& s = index_.Share(h);
  // Comes first because freeing the directory empties the text that ForgetPath compares.
  ForgetPath(static_cast<size_t>(index));
  if (release_directory && s.DirIndex < dirs_.size()) {
    DirEntry& d = dirs_[s.DirIndex];
    if (d.count > 0) --d.count;
    FreeDirectoryIfUnused(s.DirIndex);
  }
  index_.UnindexShare(h);
  names_garbage_ += s.NameLength;
  index_.ReleaseShare(h);
  // Erasing moves later entries down by one, so the path table is told the position and the count
  // from before the erase.
  paths_.Removed(static_cast<size_t>(index), entries_.size());
  entries_.erase(entries_.begin() + index);
  MaybeCompactNames();
}

void TShareList::MaybeCompactNames() {
  if (entries_.empty()) {
    names_.clear();
    names_garbage_ = 0;
    return;
  }
  // Packs only when garbage is at least 4096 bytes and half the store: of 10 000 bytes, 4999
  // unused are left alone and 5000 are packed.
  if (names_garbage_ < 4096 || names_garbage_ * 2 < names_.size()) return;
  std::vector<char> packed;
  packed.reserve(names_.size() - names_garbage_);
  // Only records in `entries_` get a new offset, so a record built but not yet inserted must not
  // exist when this runs.
  for (const Entry& e : entries_) {
    TShare& s = index_.Share(e.handle);
    uint32_t off = static_cast<uint32_t>(packed.size());
    packed.insert(packed.end(), names_.begin() + s.NameOffset, names_.begin() + s.NameOffset + s.NameLength);
    s.NameOffset = off;
  }
  names_.swap(packed);
  names_garbage_ = 0;
}

void TShareList::Clear() {
  // Paths and directories need no upkeep per record, since both tables are emptied whole below.
  // The user's counters are left to the caller, as in UnshareAll.
  for (size_t i = entries_.size(); i-- > 0;) {
    const ShareHandle h = entries_[i].handle;
    index_.UnindexShare(h);
    index_.ReleaseShare(h);
  }
  entries_.clear();
  dirs_.clear();
  last_dir_ = -1;
  free_dirs_.clear();
  dir_lookup_.Clear();
  paths_.Clear();
  dup_records_ = 0;
  names_.clear();
  names_garbage_ = 0;
}

void TShareList::ClearForShutdown() {
  // The records stay in the pool and index, marked with owner 0; `disowned_` later makes the
  // destructor skip Clear.
  for (const Entry& e : entries_) index_.Share(e.handle).Owner = 0;
  entries_.clear();
  dirs_.clear();
  last_dir_ = -1;
  free_dirs_.clear();
  dir_lookup_.Clear();
  paths_.Clear();
  dup_records_ = 0;
  names_.clear();
  names_garbage_ = 0;
  disowned_ = true;
}

ShareResult TShareList::ShareFile(const ShareFileRequest& file, bool check_duplicate, TShareCounts& counts,
                                  ShareTotals& totals) {
  // Full counts and overlong names are turned away before anything is changed, so these exits have
  // nothing to undo.
  if (!counts.CanAdd(file.type)) return ShareResult::kLimit;
  if (file.name.size() > kMaxNameLength) return ShareResult::kRefused;
  uint32_t dir_hash = 0;
  const int dir_index = InternDirectory(file.directory, dir_hash);
  if (dir_index < 0) return ShareResult::kLimit;
  // The path's key serves the duplicate check and the path table alike. The table holds
  // positions of 24 bits; the 16-bit counts keep a list far below that.
  const uint32_t key = HashBytes(file.name.data(), file.name.size(), dir_hash);
  // The directory needs no freeing here: the record that matched is using it.
  if (check_duplicate && PathEntry(key, dirs_[dir_index].text, file.name) >= 0)
    return ShareResult::kDuplicate;
  ShareHandle h = BuildShare(dir_index, file.name, file.size, file.bitrate, file.duration, file.frequency);
  // A directory interned for a file that is then refused holds no record; it is freed
  // again so that refused files cannot fill the table.
  if (h == kNullHandle) {
    FreeDirectoryIfUnused(dir_index);
    return ShareResult::kRefused;
  }
  if (!index_.IndexShare(file.keyword_source, file.category, h)) {
    DiscardShare(h);
    FreeDirectoryIfUnused(dir_index);
    return ShareResult::kRefused;
  }
  // With the check on, the lookup above has just missed, so `check_duplicate` doubles as
  // `known_new` and saves a second lookup.
  InsertShare(h, key, check_duplicate);
  // The size is read back from the record, where it may have been capped, so that a later removal
  // subtracts the same amount.
  const uint64_t size = index_.Share(h).CountedSize();
  counts.Add(file.type, size);
  totals.AddLocal(1, size);
  return ShareResult::kShared;
}

bool TShareList::UnshareFile(std::string_view path, TShareCounts& counts, ShareTotals& totals) {
  int i = FindSharePath(path);
  if (i < 0) return false;
  const TShare& s = Get(i);
  // Size and type are copied out first, because RemoveShare releases the record that `s` refers
  // to.
  const uint64_t size = s.CountedSize();
  const int type = FileTypeOfCategory(s.Category);
  RemoveShare(i, true);
  totals.RemoveLocal(1, size);
  counts.Remove(type, size);
  return true;
}

void TShareList::UnshareAll(TShareCounts& counts, ShareTotals& totals) {
  // The totals are lowered first, while the list's length and the user's byte sum still exist.
  totals.RemoveLocal(entries_.size(), counts.SharedBytes);
  Clear();
  counts.Reset();
}

size_t TShareList::MemoryBytes() const {
  size_t n = sizeof(*this) + entries_.capacity() * sizeof(Entry) + names_.capacity() + dir_lookup_.MemoryBytes() +
             paths_.MemoryBytes() + dirs_.capacity() * sizeof(DirEntry) + free_dirs_.capacity() * sizeof(uint16_t);
  // A capacity over 15 is taken as text held outside the string object, with one byte more for the
  // terminator.
  for (const DirEntry& d : dirs_) n += d.text.capacity() > 15 ? d.text.capacity() + 1 : 0;
  return n;
}

// --- export ---

bool ExportSharedList(const std::string& path,
                      const std::vector<std::pair<std::string_view, const TShareList*>>& users) {
  std::string text = "# 形式: user \"filename\"\n";
  for (const auto& [nick, list] : users) {
    // A user without a list adds no lines.
    if (list == nullptr) continue;
    for (int i = 0; i < list->Count(); ++i) {
      text += nick;
      text += ' ';
      text += QuoteArg(list->SharePath(i));
      text += '\n';
    }
  }
  return WriteFileAtomic(path, text);
}

}  // namespace velkor
