/*
 * Keeps an ordered deque of strings together with a running sum of their lengths. Each function
 * that changes the deque adjusts the sum as well, so the total is read without a walk; new code
 * that touches the items must do the same. Text searches share one linear scan, and loading and
 * saving go through a vector of lines.
 */
#include "core/string_queue.h"

#include <algorithm>

#include "core/text.h"
#include "core/text_file.h"

namespace velkor {

void TStringQueue::Clear() {
  items_.clear();
  bytes_ = 0;
}

void TStringQueue::Append(std::string text) {
  // The length is taken before the move, which leaves the contents of the argument unspecified.
  bytes_ += text.size();
  items_.push_back(std::move(text));
}

void TStringQueue::Push(std::string text) {
  bytes_ += text.size();
  items_.push_front(std::move(text));
}

void TStringQueue::RemoveFirst() {
  if (items_.empty()) return;
  bytes_ -= items_.front().size();
  items_.pop_front();
}

int TStringQueue::IndexOf(std::string_view text, bool ignoreCase) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (ignoreCase ? SameText(items_[i], text) : items_[i] == text) return static_cast<int>(i);
  }
  return -1;
}

bool TStringQueue::Remove(std::string_view text, bool ignoreCase) {
  const int i = IndexOf(text, ignoreCase);
  if (i < 0) return false;
  // Subtracted while the element still exists, since the erase takes its size with it.
  bytes_ -= items_[static_cast<size_t>(i)].size();
  items_.erase(items_.begin() + i);
  return true;
}

bool TStringQueue::Contains(std::string_view text, bool ignoreCase) const { return IndexOf(text, ignoreCase) >= 0; }

std::string TStringQueue::Lookup(std::string_view text, bool ignoreCase) const {
  const int i = IndexOf(text, ignoreCase);
  return i < 0 ? std::string() : items_[static_cast<size_t>(i)];
}

void TStringQueue::ReplaceFirst(std::string text) {
  bytes_ -= items_.front().size();
  bytes_ += text.size();
  items_.front() = std::move(text);
}

void TStringQueue::TrimFront(size_t bytes) {
  if (items_.empty()) return;
  std::string& front = items_.front();
  // With a front of 10 bytes, 4 leaves a tail of 6, while 10 or more drops the element; an excess
  // is not carried over to the next one.
  if (bytes >= front.size()) {
    RemoveFirst();
    return;
  }
  front.erase(0, bytes);
  bytes_ -= bytes;
}

bool TStringQueue::LoadFromFile(const std::string& path) {
  Clear();
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return false;
  for (std::string& line : lines) Append(std::move(line));
  return true;
}

bool TStringQueue::SaveToFile(const std::string& path, mode_t mode) const {
  return WriteFileAtomic(path, JoinTextLines(ToVector()), mode);
}

bool TStringQueue::SaveSortedToFile(const std::string& path, mode_t mode) const {
  std::vector<std::string> lines = ToVector();
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareText(a, b);
    // std::sort is not stable, so the byte-order tie-break makes the file independent of queue
    // order: "Bob" comes before "bob".
    return c != 0 ? c < 0 : a < b;
  });
  return WriteFileAtomic(path, JoinTextLines(lines), mode);
}

void TStringQueue::CopyTo(TStringQueue& other) const {
  if (&other == this) return;
  other.items_ = items_;
  other.bytes_ = bytes_;
}

int SplitLine(std::string_view text, TStringQueue& queue) {
  queue.Clear();
  std::vector<std::string> fields;
  // The vector argument selects the tokenizer of core/text.h, so this is no recursion.
  SplitLine(text, fields);
  for (std::string& f : fields) queue.Append(std::move(f));
  return queue.Count();
}

std::string JoinArgs(const TStringQueue& queue) { return JoinArgs(queue.ToVector()); }

}  // namespace velkor
