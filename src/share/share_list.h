// TShareList: the files one local connection shares, with its table of directories, and
// the per-user and server-wide share counters that move with every insertion and removal.
//
// A list owns its `TShare` records (they live in the index's share pool, addressed by
// handle) and enters each of them in the keyword index; the index refers to them only.
// File names are kept in the list's own name store and each directory text once in its
// `DirTable`, so a record is a small fixed-size block.
//
// Threading: worker thread only. A list must be destroyed before its index.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/totals.h"
#include "share/extensions.h"
#include "share/handle_table.h"
#include "share/keywords.h"
#include "share/path_table.h"
#include "share/share_record.h"

namespace velkor {

class TLocalUser;

// Directory and name of a shared path: the directory runs up to and including the last "\"
// or "/" that is not among the last three characters; without one it is empty.
std::pair<std::string_view, std::string_view> SplitSharePath(std::string_view path);

// The text a shared path is classified and indexed by: the path itself, except for the
// "|||" form, where it is the last element after "|||" (after the last "\" or ":"),
// without its extension, with every "|" made a ".".
std::string ShareFileText(std::string_view path);

// The 16-bit counters of one user's shares. `TypeCounts` is indexed by file type code
// (0 MP3 ... 6 text); type 7 counts as MP3. The counts are 16 bits wide on the wire and in
// the user records, so a share that would take one past 65 535 is refused (`CanAdd`).
struct TShareCounts {
  static constexpr uint32_t kMaxCount = 65535;

  uint16_t SharedCount = 0;
  std::array<uint16_t, kFileTypeCount> TypeCounts{};
  uint64_t SharedBytes = 0;

  static int CountSlot(int type) { return (type >= 0 && type < kFileTypeCount) ? type : kTypeMp3; }
  bool CanAdd(int type) const { return SharedCount < kMaxCount && TypeCounts[CountSlot(type)] < kMaxCount; }
  void Add(int type, uint64_t bytes);
  void Remove(int type, uint64_t bytes);
  void Reset() { *this = TShareCounts{}; }
};

// One file to share, as the share commands have classified it.
struct ShareFileRequest {
  std::string_view keyword_source;  // the text the keywords come from (the file text)
  std::string_view directory;       // from SplitSharePath
  std::string_view name;
  uint64_t size = 0;
  uint16_t bitrate = 0;
  uint16_t duration = 0;
  uint16_t frequency = 0;
  int type = kTypeOther;  // 0..7
  int category = 0;       // 0..29, firewall offset included
};

enum class ShareResult {
  kShared,
  kDuplicate,  // the same directory and name is already shared (only with the check on)
  kRefused,    // no keyword, a blocked pattern, a bad category or a name over 65 535 bytes
  kLimit,      // the user's 16-bit counts or directory table are full
};

class TShareList {
 public:
  struct DirEntry {
    uint32_t count;    // records using the directory
    std::string text;  // case kept, separator included
  };
  static constexpr size_t kMaxDirectories = 65536;

  explicit TShareList(ShareIndex& index, TLocalUser* owner = nullptr);
  // Takes every record out of the index (unless ClearForShutdown ran) and releases it.
  ~TShareList();
  TShareList(const TShareList&) = delete;
  TShareList& operator=(const TShareList&) = delete;

  // The id that the records carry in `Owner`.
  uint32_t Id() const { return id_; }
  TLocalUser* Owner() const { return owner_; }
  void SetOwner(TLocalUser* owner) { owner_ = owner; }
  ShareIndex& Index() const { return index_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  ShareHandle Handle(int i) const { return entries_[i].handle; }
  const TShare& Get(int i) const { return index_.Share(entries_[i].handle); }
  // Entries by DirIndex. The entry of a directory that no record uses any more is freed
  // (count 0, empty text) and reused for the next new directory, so the DirIndex of the
  // other records never changes.
  const std::vector<DirEntry>& DirTable() const { return dirs_; }
  // Directories in use.
  size_t DirectoryCount() const { return dirs_.size() - free_dirs_.size(); }

  std::string_view Name(const TShare& s) const { return std::string_view(names_.data() + s.NameOffset, s.NameLength); }
  std::string_view Directory(const TShare& s) const { return dirs_[s.DirIndex].text; }
  // Directory text followed by the name.
  std::string SharePath(int index) const;
  std::string SharePath(const TShare& s) const;

  // --- the steps of sharing one file ---
  // Index of the directory's entry, added with count 0 when new; -1 when the table is full.
  int InternDirectory(std::string_view directory);
  // A new record for a file of an interned directory (not yet indexed nor in the list);
  // 0 when the name does not fit.
  ShareHandle BuildShare(int dir_index, std::string_view name, uint64_t size, uint16_t bitrate, uint16_t duration,
                         uint16_t frequency);
  // Releases a record from BuildShare that was not inserted (a refused share).
  void DiscardShare(ShareHandle s);
  // Counts the record's directory and appends the record.
  void InsertShare(ShareHandle s);

  // Newest record of that directory index and name, or -1.
  int FindShare(int dir_index, std::string_view name) const;
  // Whether such a record exists; constant time (the duplicate check).
  bool HasShare(int dir_index, std::string_view name) const;
  // Newest record of that exact path; failing that the newest whose name and path key
  // match (an unshare with a differently written directory still finds its file). -1: none.
  int FindSharePath(std::string_view path) const;
  ShareHandle FindSharePathRecord(std::string_view path) const;

  // Takes the record out of the index and the list. With `release_directory` its DirTable
  // entry loses one user and is freed when none is left.
  void RemoveShare(int index, bool release_directory);
  // Removes every record (each leaves the index) and empties the DirTable.
  void Clear();
  // At shutdown, while the index is being torn down: records are only disowned.
  void ClearForShutdown();

  // --- the whole share step, counters included ---
  ShareResult ShareFile(const ShareFileRequest& file, bool check_duplicate, TShareCounts& counts, ShareTotals& totals);
  // One file by path (command 102). True when a record was removed.
  bool UnshareFile(std::string_view path, TShareCounts& counts, ShareTotals& totals);
  // Every file (command 110, and a user going offline): totals lowered, counts zeroed.
  void UnshareAll(TShareCounts& counts, ShareTotals& totals);

  // Bytes held by the list itself: handles, names, directories.
  size_t MemoryBytes() const;

 private:
  struct Entry {
    ShareHandle handle;
    uint32_t find_key;  // hash of directory text and name
  };
  static uint32_t FindKey(std::string_view directory, std::string_view name);
  // InsertShare with the record's FindKey already worked out; `known_new` when the path
  // table was just asked and holds no record of the path.
  void InsertShare(ShareHandle s, uint32_t key, bool known_new);
  // InternDirectory that also gives the hash of the directory text (FindKey's seed).
  int InternDirectory(std::string_view directory, uint32_t& hash);
  // The record kept in `paths_` for this exact directory text and name, or 0; its position
  // in `entries_`, or -1.
  ShareHandle PathRecord(uint32_t key, std::string_view directory, std::string_view name) const;
  long PathEntry(uint32_t key, std::string_view directory, std::string_view name) const;
  auto EntryKey() const {
    return [this](size_t i) { return entries_[i].find_key; };
  }
  // The newest entry with this exact path, searching from `from` down; -1 when none.
  int NewestWithPath(uint32_t key, std::string_view directory, std::string_view name, size_t from) const;
  void ForgetPath(size_t entry);
  void FreeDirectoryIfUnused(int dir_index);
  void MaybeCompactNames();
  void AppendName(std::string_view name);
  void YieldAfterMiss() const;

  ShareIndex& index_;
  TLocalUser* owner_;
  uint32_t id_;
  bool disowned_ = false;
  std::vector<Entry> entries_;
  std::vector<DirEntry> dirs_;
  std::vector<uint16_t> free_dirs_;
  HandleTable dir_lookup_;  // hash of the text -> index + 1
  int last_dir_ = -1;       // the directory interned last, and its hash
  uint32_t last_dir_hash_ = 0;
  // One record per distinct exact path (hash of directory text and name -> its position in
  // `entries_`), so that the duplicate check and finds that fail cost no scan.
  // `dup_records_` counts the records whose path is already represented (shared twice with
  // the check off).
  PathTable paths_;
  size_t dup_records_ = 0;
  // The names, one after the other. It grows by a quarter at a time, not twice as much as
  // a string does: the names are most of a list's own memory, and doubling leaves a third
  // of it unused on average.
  std::vector<char> names_;
  size_t names_garbage_ = 0;
};

// Writes "shared.dat": the header line, then per user (in the order given) one line per
// share: nickname, blank, the path through QuoteArg. False when the file was not written.
bool ExportSharedList(const std::string& path,
                      const std::vector<std::pair<std::string_view, const TShareList*>>& users);

}  // namespace velkor
