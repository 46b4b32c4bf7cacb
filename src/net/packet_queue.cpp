/*
 * Keeps outgoing packets with a running byte total and frames a shared command on first use per
 * form; whatever changes the items adjusts bytes_ in the same call, so it equals the bytes still
 * held.
 */
#include "net/packet_queue.h"

#include <utility>

#include "net/packet.h"
#include "net/wire_text.h"

namespace velkor {

const SharedBytes& SharedPacket::Framed(size_t form) {
  SharedBytes& slot = framed_[form];
  if (!slot) slot = std::make_shared<const std::string>(FrameInForm(form, code_, payload_));
  return slot;
}

void TPacketQueue::Clear() {
  items_.clear();
  bytes_ = 0;
}

void TPacketQueue::Append(std::string packet) {
  // Counted before the move, which leaves the string's size unspecified.
  bytes_ += packet.size();
  items_.push_back(Item{std::move(packet), nullptr});
}

void TPacketQueue::Append(SharedBytes packet) {
  if (!packet) return;
  bytes_ += packet->size();
  items_.push_back(Item{std::string(), std::move(packet)});
}

void TPacketQueue::RemoveFirst() {
  if (items_.empty()) return;
  bytes_ -= items_.front().bytes().size();
  items_.pop_front();
}

void TPacketQueue::TrimFront(size_t bytes) {
  if (items_.empty()) return;
  Item& front = items_.front();
  const std::string& all = front.bytes();
  if (bytes >= all.size()) {
    RemoveFirst();
    return;
  }
  if (front.shared) {
    // The tail is copied before the reference goes, because `all` refers to the shared string and
    // the reset may free it.
    front.own.assign(all, bytes, std::string::npos);
    front.shared.reset();
  } else {
    front.own.erase(0, bytes);
  }
  bytes_ -= bytes;
}

}  // namespace velkor
