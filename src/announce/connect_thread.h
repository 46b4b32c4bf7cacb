// The announcers' connect threads, TNapigatorThread and TDagstaThread: each resolves its
// service's host and opens the connection to it, then ends. A thread gets its arguments by
// value, owns the descriptor it opens and a cancel flag, and hands what happened to the
// worker through an AnnouncerQueue, which the worker drains in the announcer's check. It
// never touches the Server, and nobody waits for it: a thread still running when its server
// goes finds only the queue, which it shares, and closes what it opened.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkor {

// The dotted addresses of a host name (blocking; run in the threads).
using AnnouncerLookup = std::function<std::vector<std::string>(const std::string& host)>;

struct AnnouncerReport {
  enum class Kind : uint8_t {
    kResolved,       // the host gave `address`; the connect follows
    kResolveFailed,  // the host gave no address; the thread has ended
    kConnected,      // `socket` is connected and the worker's from now on; the thread has ended
    kConnectFailed,  // connecting failed with `error`; the thread has ended
  };
  Kind kind = Kind::kResolveFailed;
  uint64_t job = 0;
  int socket = -1;
  int error = 0;
  std::string address;

  bool Final() const { return kind != Kind::kResolved; }
};

// Reports from the threads to the worker. Any thread.
class AnnouncerQueue {
 public:
  AnnouncerQueue() = default;
  // Closes the sockets of reports nobody took.
  ~AnnouncerQueue();
  AnnouncerQueue(const AnnouncerQueue&) = delete;
  AnnouncerQueue& operator=(const AnnouncerQueue&) = delete;

  void Post(AnnouncerReport report);
  // The oldest report; false when none waits.
  bool Take(AnnouncerReport& report);

 private:
  std::mutex mutex_;
  std::deque<AnnouncerReport> reports_;
};

// What a connect thread is started with.
struct AnnouncerConnect {
  std::shared_ptr<AnnouncerQueue> queue;
  uint64_t job = 0;
  std::string host;  // a dotted address is used as it is
  uint16_t port = 0;  // 0 (a port text that is no port) fails the connect
  AnnouncerLookup lookup;  // empty: the system's resolver
};

// The cancel flag of a running thread: once set, the thread ends at its next step, closing
// what it opened, and reports nothing more.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct TNapigatorThread {
  static CancelFlag Start(AnnouncerConnect args);
};

struct TDagstaThread {
  static CancelFlag Start(AnnouncerConnect args);
};

}  // namespace velkor
