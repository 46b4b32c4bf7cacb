// TPacketQueue: a connection's outgoing packets, in order. A packet is either the
// connection's own bytes or bytes shared with other connections (a channel line framed once
// for every member): a shared packet costs a reference, not a copy, per connection.
//
// Every packet counts in full towards the queue's byte total, shared or not, so the limit on
// what one peer may leave waiting means the same either way. The writer sends from the
// front; when the socket takes part of the first packet, TrimFront keeps the unsent tail at
// the head (a shared packet's tail becomes a private copy: the other connections still
// need the whole packet).
//
// Not thread-safe; it belongs to its connection. Shared bytes are never changed once queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "net/wire_text.h"

namespace velkor {

using SharedBytes = std::shared_ptr<const std::string>;

// One command for many connections: framed at most once per form (byte order and text
// coding, net/wire_text.h), when a connection of that form first asks for it, and then
// shared by every queue it goes to.
class SharedPacket {
 public:
  SharedPacket(uint32_t code, std::string payload) : code_(code), payload_(std::move(payload)) {}

  uint32_t code() const { return code_; }
  const std::string& payload() const { return payload_; }
  // The framed packet in that form (WireFormOf of a connection).
  const SharedBytes& Framed(size_t form);

 private:
  uint32_t code_;
  std::string payload_;
  SharedBytes framed_[kWireForms];
};

class TPacketQueue {
 public:
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // Bytes of every packet held (shared ones in full).
  size_t TotalBytes() const { return bytes_; }

  void Append(std::string packet);
  void Append(SharedBytes packet);

  // The bytes of a packet; `index` must be below Count().
  const std::string& At(size_t index) const { return items_[index].bytes(); }
  // Whether the packet is shared with other queues.
  bool IsShared(size_t index) const { return items_[index].shared != nullptr; }

  // The packets' bytes, front to back.
  class const_iterator;
  const_iterator begin() const;
  const_iterator end() const;

  // Drops the first packet; nothing when empty.
  void RemoveFirst();
  // Drops the first `bytes` bytes of the first packet (the part a socket took); a packet
  // trimmed to nothing is removed. Nothing when the queue is empty.
  void TrimFront(size_t bytes);

 private:
  struct Item {
    std::string own;
    SharedBytes shared;
    const std::string& bytes() const { return shared ? *shared : own; }
  };
  std::deque<Item> items_;
  size_t bytes_ = 0;

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    explicit const_iterator(std::deque<Item>::const_iterator it) : it_(it) {}
    reference operator*() const { return it_->bytes(); }
    pointer operator->() const { return &it_->bytes(); }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++it_;
      return old;
    }
    bool operator==(const const_iterator& other) const { return it_ == other.it_; }

   private:
    std::deque<Item>::const_iterator it_;
  };
};

inline TPacketQueue::const_iterator TPacketQueue::begin() const { return const_iterator(items_.begin()); }
inline TPacketQueue::const_iterator TPacketQueue::end() const { return const_iterator(items_.end()); }

}  // namespace velkor
