// Readiness of the server's descriptors through epoll. Connections are armed one-shot: a
// descriptor reports once and stays quiet until the server has served it and re-armed it,
// so a connection the server chooses not to read (throttled, closing) never makes the
// loop spin. Listeners stay armed.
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
  // Registers a connection one-shot, reading and optionally writing.
  void AddConnection(int fd, uint64_t token, bool wantWrite);
  // Re-arms a connection after it was served.
  void Rearm(int fd, uint64_t token, bool wantRead, bool wantWrite);
  void Remove(int fd);

  // Waits up to `timeoutMs` (0 polls) and appends what became ready to `out`.
  void Wait(int timeoutMs, std::vector<Event>& out);

 private:
  int epfd_;
  std::vector<epoll_event> buffer_;
};

}  // namespace velkor
