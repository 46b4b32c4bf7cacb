/*
 * Keeps a vector of strings either in insertion order or, when sorted, in CompareText order
 * without duplicates. In sorted mode Add is the one way in: Insert, LoadFromFile and SetSorted
 * pass their strings through it, and it asks LowerBound for the place. Put leaves a sorted list
 * alone, so the order that the binary search relies on holds.
 */
#include "core/lists.h"

#include <algorithm>

#include "core/text.h"
#include "core/text_file.h"

namespace velkor {

// The flag is set before the strings are added again, because Add looks at it to choose the place.
// For example b, A, a becomes A, b: the last string equals A and is dropped. Turning sorting off
// leaves the order as it is.
void TMyStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  sorted_ = sorted;
  if (!sorted_) return;
  std::vector<std::string> old;
  old.swap(items_);
  for (std::string& s : old) Add(std::move(s));
}

size_t TMyStringList::LowerBound(std::string_view text) const {
  const auto it = std::lower_bound(items_.begin(), items_.end(), text,
                                   [](const std::string& e, std::string_view t) { return CompareText(e, t) < 0; });
  return static_cast<size_t>(it - items_.begin());
}

int TMyStringList::Add(std::string text) {
  if (!sorted_) {
    items_.push_back(std::move(text));
    return Count() - 1;
  }
  const size_t pos = LowerBound(text);
  if (pos < items_.size() && CompareText(items_[pos], text) == 0) return static_cast<int>(pos);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(text));
  return static_cast<int>(pos);
}

bool TMyStringList::AddUnique(std::string text) {
  const int before = Count();
  Add(std::move(text));
  // The index that Add returns could not tell a new string from a duplicate; the count can.
  return Count() != before;
}

void TMyStringList::Insert(int index, std::string text) {
  if (sorted_) {
    Add(std::move(text));
    return;
  }
  // In a list of 3, -3 becomes 0 and 9 becomes 3, which appends.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::move(text));
}

void TMyStringList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

bool TMyStringList::Remove(std::string_view text) {
  const int i = IndexOf(text);
  if (i < 0) return false;
  Delete(i);
  return true;
}

int TMyStringList::IndexOf(std::string_view text) const {
  if (sorted_) {
    const size_t pos = LowerBound(text);
    return pos < items_.size() && CompareText(items_[pos], text) == 0 ? static_cast<int>(pos) : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    if (SameText(items_[i], text)) return static_cast<int>(i);
  }
  return -1;
}

void TMyStringList::Put(int index, std::string text) {
  if (sorted_ || index < 0 || index >= Count()) return;
  items_[static_cast<size_t>(index)] = std::move(text);
}

bool TMyStringList::LoadFromFile(const std::string& path) {
  Clear();
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return false;
  if (!sorted_) {
    items_ = std::move(lines);
    return true;
  }
  for (std::string& l : lines) Add(std::move(l));
  return true;
}

bool TMyStringList::SaveToFile(const std::string& path, mode_t mode) const {
  return WriteFileAtomic(path, JoinTextLines(items_), mode);
}

}  // namespace velkor
