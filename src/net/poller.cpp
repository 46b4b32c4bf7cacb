/*
 * Wraps one epoll instance: the caller's token travels in each registration and comes back in the
 * Event that Wait appends, so no lookup by descriptor is needed.
 */
#include "net/poller.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velkor {

Poller::Poller() : epfd_(::epoll_create1(EPOLL_CLOEXEC)), buffer_(256) {
  if (epfd_ < 0) throw std::runtime_error("epoll_create1 failed");
}

Poller::~Poller() { ::close(epfd_); }

void Poller::AddListener(int fd, uint64_t token) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = token;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
}

void Poller::AddConnection(int fd, uint64_t token, bool wantWrite) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET | (wantWrite ? EPOLLOUT : 0u);
  ev.data.u64 = token;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
}

void Poller::Rearm(int fd, uint64_t token, bool wantRead, bool wantWrite) {
  epoll_event ev{};
  ev.events = EPOLLET | (wantRead ? (EPOLLIN | EPOLLRDHUP) : 0u) | (wantWrite ? EPOLLOUT : 0u);
  ev.data.u64 = token;
  ::epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev);
}

void Poller::Remove(int fd) { ::epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr); }

void Poller::Wait(int timeoutMs, std::vector<Event>& out) {
  int n = ::epoll_wait(epfd_, buffer_.data(), static_cast<int>(buffer_.size()), timeoutMs);
  // A timeout (0) and a failed wait (-1, for instance on a signal) both leave `out` as it was.
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) {
    const epoll_event& ev = buffer_[i];
    // Errors and hang-ups count as both readable and writable, so a caller testing either flag
    // notices them.
    bool err = ev.events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP);
    out.push_back({ev.data.u64, (ev.events & EPOLLIN) != 0 || err, (ev.events & EPOLLOUT) != 0 || err});
  }
  // A full buffer means more may be ready, so the next wait can take twice as many: 256, then 512.
  if (n == static_cast<int>(buffer_.size())) buffer_.resize(buffer_.size() * 2);
}

}  // namespace velkor
