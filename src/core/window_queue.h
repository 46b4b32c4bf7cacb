// A record queue between the worker and the window thread. The window posts to the
// worker's queue at any time, so that queue is guarded; the worker's queue to the window
// is drained only inside Synchronize steps but shares the same type.
#pragma once

#include <mutex>
#include <string>

#include "core/window_protocol.h"
#include "core/cmd_lists.h"

namespace velkor {

class WindowQueue {
 public:
  void Post(int32_t kind, int32_t id, std::string text1, std::string text2 = {}) {
    std::lock_guard lock(mutex_);
    list_.AddCmd(kind, id, std::move(text1), std::move(text2));
  }
  void Post(WindowRequest request, std::string text1 = {}) {
    Post(static_cast<int32_t>(request), 0, std::move(text1));
  }
  void Post(WindowRecord record, int32_t id, std::string text1, std::string text2 = {}) {
    Post(static_cast<int32_t>(record), id, std::move(text1), std::move(text2));
  }
  // Takes the oldest record; false when the queue is empty.
  bool Take(TNapDoubleCmd& out) {
    std::lock_guard lock(mutex_);
    if (list_.Count() == 0) return false;
    out = list_.Get(0);
    list_.Delete(0);
    return true;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(list_.Count());
  }
  bool Empty() const {
    std::lock_guard lock(mutex_);
    return list_.Count() == 0;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    list_.Clear();
  }

 private:
  mutable std::mutex mutex_;
  TNapDoubleCmdList list_;
};

}  // namespace velkor
