// Readiness of the server's descriptors through epoll. Connections are edge-triggered: a
// descriptor reports when bytes arrive (or its peer hangs up, or its full send buffer takes
// bytes again), once per change, and needs no re-arming after it was served; what it still
// holds the server remembers itself (the connection's InputReported). So a message costs
// no epoll_ctl, and a connection the server chooses not to read (throttled, closing) never
// makes the loop spin. The interest changes only when the server wants to write or stops
// reading. Listeners are level-triggered.
#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <vector>

namespace velkor {

class Poller {
 public:
  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  struct Event {
    uint64_t token;
    bool readable;
    bool writable;
  };

  void AddListener(int fd, uint64_t token);
  // Registers a connection, reading and optionally writing.
  void AddConnection(int fd, uint64_t token, bool wantWrite);
  // Changes what a connection reports. A descriptor that is ready for what it now asks
  // reports at the next wait.
  void Rearm(int fd, uint64_t token, bool wantRead, bool wantWrite);
  void Remove(int fd);

  // Waits up to `timeoutMs` (0 polls) and appends what became ready to `out`.
  void Wait(int timeoutMs, std::vector<Event>& out);

 private:
  int epfd_;
  std::vector<epoll_event> buffer_;
};

}  // namespace velkor
