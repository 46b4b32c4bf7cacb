// TStringQueue: an ordered queue of strings, embedded by value in its owner. It holds each
// connection's outgoing packets (SendQueue, BulkQueue), the hotlist and ignore list of a
// connection, and the server's MotdLines and FriendsList. Appending and dropping the first
// element take constant time; the queue also keeps the total number of bytes it holds, so a
// connection can tell how much output is waiting without walking its queues.
//
// The sender writes packets from the front and, when the socket takes only part of the first
// packet, trims the bytes already written so the unsent tail stays at the head (TrimFront).
//
// Not thread-safe; it belongs to whoever embeds it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class TStringQueue {
 public:
  using const_iterator = std::deque<std::string>::const_iterator;

  // Init and Clear both leave the queue empty with count 0.
  void Init() { Clear(); }
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // Sum of the lengths of all elements.
  size_t TotalBytes() const { return bytes_; }

  // Adds at the end / at the front.
  void Append(std::string text);
  void Push(std::string text);

  // Drops the first element; nothing when empty.
  void RemoveFirst();
  // Removes the first element equal to `text` (ASCII case-insensitively when ignoreCase);
  // false when none matched.
  bool Remove(std::string_view text, bool ignoreCase);
  bool Contains(std::string_view text, bool ignoreCase) const;
  // The first matching element as stored (its own letter case); empty when none matched.
  std::string Lookup(std::string_view text, bool ignoreCase) const;

  // Element access; `index` must be below Count().
  const std::string& At(size_t index) const { return items_[index]; }
  const std::string& First() const { return items_.front(); }
  // Replaces the first element (there must be one).
  void ReplaceFirst(std::string text);
  // Drops the first `bytes` bytes of the first element (the part a socket took); an element
  // trimmed to nothing is removed. Nothing when the queue is empty.
  void TrimFront(size_t bytes);

  // Replaces the contents with the lines of the file, in file order (a trailing CR dropped);
  // false, leaving the queue empty, when the file cannot be read.
  bool LoadFromFile(const std::string& path);
  // One element per line in queue order / sorted (ASCII case-insensitively, ties in byte
  // order). Written atomically; false when writing fails.
  bool SaveToFile(const std::string& path, mode_t mode = 0644) const;
  bool SaveSortedToFile(const std::string& path, mode_t mode = 0644) const;

  // Replaces the other queue's contents with a copy in the same order.
  void CopyTo(TStringQueue& other) const;

  std::vector<std::string> ToVector() const { return {items_.begin(), items_.end()}; }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  int IndexOf(std::string_view text, bool ignoreCase) const;

  std::deque<std::string> items_;
  size_t bytes_ = 0;
};

// The data-file tokenizer (SplitLine of core/text.h) into a queue; clears it first and returns
// the number of fields.
int SplitLine(std::string_view text, TStringQueue& queue);

// JoinArgs of core/text.h over the elements of a queue.
std::string JoinArgs(const TStringQueue& queue);

}  // namespace velkor
