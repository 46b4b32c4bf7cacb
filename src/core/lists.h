// The program's plain list containers. TMyList is an ordered, growable list; the standard
// vector does everything it needs. TMyStringList is an ordered list of strings that loads and
// saves one string per line and can be kept sorted: a sorted list orders, finds and rejects
// duplicates by ASCII case-insensitive comparison. Plain values, not thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace velkor {

template <typename T>
using TMyList = std::vector<T>;

class TMyStringList {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;

  explicit TMyStringList(bool sorted = false) : sorted_(sorted) {}

  bool Sorted() const { return sorted_; }
  // Turning sorting on sorts the list and drops case-insensitive duplicates (the first kept).
  void SetSorted(bool sorted);

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  void Clear() { items_.clear(); }

  // Unsorted: appends and returns the new index. Sorted: inserts in order and returns the new
  // index, or the index of the equal (case-insensitively) string already held, which stays.
  int Add(std::string text);
  // True when Add stored the text (false for a duplicate of a sorted list).
  bool AddUnique(std::string text);
  // Unsorted lists only: inserts at `index` (clamped to 0..Count()).
  void Insert(int index, std::string text);
  // Removes the element; an index outside the list does nothing.
  void Delete(int index);
  // Removes the first element equal (case-insensitively) to text; false when none.
  bool Remove(std::string_view text);

  // Index of the element equal to text, ASCII case-insensitively (binary search when sorted);
  // -1 when none.
  int IndexOf(std::string_view text) const;
  bool Contains(std::string_view text) const { return IndexOf(text) >= 0; }

  // `index` must be inside the list.
  const std::string& operator[](int index) const { return items_[static_cast<size_t>(index)]; }
  // Unsorted lists only (a sorted list would lose its order).
  void Put(int index, std::string text);
  const std::vector<std::string>& Items() const { return items_; }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // Replaces the contents with the file's lines (a trailing CR dropped; a sorted list sorts
  // them and drops duplicates); false, leaving the list empty, when the file cannot be read.
  bool LoadFromFile(const std::string& path);
  // One string per line, written atomically; false when writing fails.
  bool SaveToFile(const std::string& path, mode_t mode = 0644) const;

 private:
  // Sorted lists: the first index whose element is not less than text.
  size_t LowerBound(std::string_view text) const;

  std::vector<std::string> items_;
  bool sorted_ = false;
};

using TMyStrings = TMyStringList;

}  // namespace velkor
