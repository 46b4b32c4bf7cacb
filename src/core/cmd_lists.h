// The small record lists the server uses as queues and tables:
//   TNapCmdList        (id, text)               link command queues, keyword and pattern tables
//   TNapCmd2List       (first, second, text)    ClientStats, PendingCloses
//   TNapDoubleCmdList  (kind, id, text1, text2) the queues between the worker and the window
//   TNapCmdExList      (id, key, data)          WhowasCache, address replacements, PendingItems,
//                                               per-channel flood tracking
// Every list owns its records by value. Indexes are ints; reading outside the list gives an
// empty record (id -1) instead of failing, and deleting outside it does nothing.
//
// TNapCmdExList recycles the records it deletes through a TNapCmdExPool, which keeps their
// strings' storage for the next Add (channel flood tracking adds and removes at chat speed).
// The pool belongs to the Server; a list only borrows it and never touches it from its
// destructor, so the pool and its lists may be destroyed in any order.
//
// None of these types is thread-safe; the window queues wrap a TNapDoubleCmdList in a lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

namespace velkor {

// One protocol command: its 16-bit code (-1 marks an empty slot) and its payload text.
struct TNapCmd {
  int32_t id = -1;
  std::string cmd;
};

class TNapCmdList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  // Append a copy; return its index.
  int Add(TNapCmd record);
  int AddCmd(int32_t id, std::string text);
  void Delete(int index);
  void Clear() { items_.clear(); }

  // A copy; id -1 and an empty text outside the list.
  TNapCmd Get(int index) const;
  int32_t IdAt(int index) const;
  std::string TextAt(int index) const;
  // Direct access; `index` must be inside the list.
  TNapCmd& At(int index) { return items_[static_cast<size_t>(index)]; }
  const TNapCmd& At(int index) const { return items_[static_cast<size_t>(index)]; }

  // Index of the first element with that id / with that id and exactly that text /
  // whose text equals `text` (ASCII case-insensitively when ignoreCase); -1 if none.
  int FindId(int32_t id) const;
  int Find(int32_t id, std::string_view text) const;
  int FindText(std::string_view text, bool ignoreCase) const;

  // Sum of the lengths of all texts.
  int64_t TotalLength() const;

  std::vector<TNapCmd>::const_iterator begin() const { return items_.begin(); }
  std::vector<TNapCmd>::const_iterator end() const { return items_.end(); }

 private:
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  std::vector<TNapCmd> items_;
};

struct TNapCmd2 {
  int32_t first = 0;   // a count or a tick, by use
  int32_t second = 0;  // a hash or a socket, by use
  std::string text;
};

class TNapCmd2List {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  int Add(int32_t first, int32_t second, std::string text);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // A copy; first and second 0 and an empty text outside the list.
  TNapCmd2 Get(int index) const;
  TNapCmd2& At(int index) { return items_[static_cast<size_t>(index)]; }
  const TNapCmd2& At(int index) const { return items_[static_cast<size_t>(index)]; }

  // Orders by `first`, ascending: an exchange sort that compares each position with every
  // later one and swaps when the earlier value is greater (kept as such so that equal counts
  // come out in the order the saved files have always had).
  void SortByFirst();

  // One line per element in list order: first in decimal, a blank, the text (line breaks in a
  // text are written as blanks). Calls `yield` at the 50th element of every block of 200.
  // Written atomically; false when writing fails.
  bool SaveToFile(const std::string& path, const std::function<void()>& yield = {}, mode_t mode = 0644) const;
  // The text SaveToFile writes.
  std::string FileText(const std::function<void()>& yield = {}) const;

  // Clears, then reads the file: a line whose first argument is decimal digits only gives an
  // element with first = that number (saturated at the 32-bit maximum), text = the rest of the
  // line after the first argument, second = TextHash(text, true). Other lines are skipped.
  // False, leaving the list empty, when the file cannot be read.
  // A file that is there but cannot be read, or whose data lines give not one record, is
  // moved aside (core/files.h LoadDataFile) and `load` says so.
  bool LoadFromFile(const std::string& path, DataFileLoad* load = nullptr);
  // The same from the file's text.
  LineTally LoadFromText(std::string_view text);

  std::vector<TNapCmd2>::const_iterator begin() const { return items_.begin(); }
  std::vector<TNapCmd2>::const_iterator end() const { return items_.end(); }

 private:
  LineTally LoadLines(const std::vector<std::string>& lines);

  std::vector<TNapCmd2> items_;
};

struct TNapDoubleCmd {
  int32_t kind = -1;  // what the receiver is to do with the record
  int32_t id = -1;    // a command code or a log colour
  std::string text1;
  std::string text2;
};

// Used first-in first-out: the producer appends, the consumer takes element 0 and deletes it,
// both in constant time.
class TNapDoubleCmdList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  int Add(TNapDoubleCmd record);
  int AddCmd(int32_t kind, int32_t id, std::string text1, std::string text2 = {});
  void Delete(int index);
  void Clear() { items_.clear(); }
  // A copy; kind and id -1 and empty texts outside the list.
  TNapDoubleCmd Get(int index) const;
  // Moves element 0 into `out` and removes it; false when the list is empty.
  bool TakeFirst(TNapDoubleCmd& out);

 private:
  std::deque<TNapDoubleCmd> items_;
};

struct TNapCmdEx {
  int32_t id = -1;  // a number, by use (an address, a tick)
  std::string key;  // the lookup key
  std::string data;
};

class TNapCmdExList;

// Spare TNapCmdEx records and spare cleared lists, held by the Server and shared by the lists
// created with it. Keeps at most a bounded number of spares so a burst cannot pin memory.
class TNapCmdExPool {
 public:
  static constexpr size_t kMaxSpareRecords = 4096;
  static constexpr size_t kMaxSpareLists = 256;

  TNapCmdExPool();
  ~TNapCmdExPool();
  TNapCmdExPool(const TNapCmdExPool&) = delete;
  TNapCmdExPool& operator=(const TNapCmdExPool&) = delete;

  // A cleared list bound to this pool: a spare one when there is one, else a new one.
  std::unique_ptr<TNapCmdExList> TakeList();
  // Clears the list and keeps it for TakeList (frees it when the pool is full).
  void ReturnList(std::unique_ptr<TNapCmdExList> list);

  size_t SpareRecords() const { return records_.size(); }
  size_t SpareLists() const { return lists_.size(); }

 private:
  friend class TNapCmdExList;
  // A spare record whose strings keep their storage, or a new one.
  TNapCmdEx TakeRecord();
  void ReturnRecord(TNapCmdEx&& record);

  std::vector<TNapCmdEx> records_;
  std::vector<std::unique_ptr<TNapCmdExList>> lists_;
};

class TNapCmdExList {
 public:
  // A list with a pool recycles the records it deletes through it; without one it frees them.
  explicit TNapCmdExList(TNapCmdExPool* pool = nullptr) : pool_(pool) {}
  ~TNapCmdExList() = default;
  TNapCmdExList(const TNapCmdExList&) = default;
  TNapCmdExList& operator=(const TNapCmdExList&) = default;
  TNapCmdExList(TNapCmdExList&&) = default;
  TNapCmdExList& operator=(TNapCmdExList&&) = default;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  int Add(const TNapCmdEx& record);
  int AddCmd(int32_t id, std::string_view key, std::string_view data);
  void Delete(int index);
  // Deletes the first `n` elements (all of them when there are fewer), in one move.
  void DeleteFirst(int n);
  void Clear();
  // A copy; id -1 and empty texts outside the list.
  TNapCmdEx Get(int index) const;
  TNapCmdEx& At(int index) { return items_[static_cast<size_t>(index)]; }
  const TNapCmdEx& At(int index) const { return items_[static_cast<size_t>(index)]; }

  // Index of the first element whose key equals `key` exactly (case-sensitive); -1 if none.
  int FindKey(std::string_view key) const;

  std::vector<TNapCmdEx>::const_iterator begin() const { return items_.begin(); }
  std::vector<TNapCmdEx>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<TNapCmdEx> items_;
  TNapCmdExPool* pool_ = nullptr;
};

}  // namespace velkor
