/*
 * Runs blocking name lookups and connects on detached threads, so the worker never waits for them.
 * A connect job goes through address choice, connect and report, looking at its cancel flag before
 * and after the connect; a resolve job only looks up and reports. The mutex-guarded queue and the
 * cancel flag are all that a job shares with its starter, and the job number in the report lets
 * the worker find whom it belongs to.
 */
#include "links/connect_thread.h"

#include <exception>
#include <thread>

#include "net/socket.h"

namespace velkor {

namespace {

std::vector<std::string> Addresses(const std::string& host, const HostLookup& lookup) {
  if (sock::IsNumericAddress(host)) return {host};
  // An empty `lookup` falls back to the system resolver.
  return lookup ? lookup(host) : sock::Resolve(host);
}

void RunConnect(const std::shared_ptr<LinkJobQueue>& queue, uint64_t job, const std::string& host,
                const std::string& forcedIp, uint16_t port, const HostLookup& lookup,
                const std::shared_ptr<std::atomic<bool>>& cancel) {
  LinkJobReport r;
  r.job = job;
  if (forcedIp.empty()) {
    std::vector<std::string> found = Addresses(host, lookup);
    if (!found.empty()) r.address = found.front();
  } else {
    r.address = forcedIp;
  }
  if (cancel->load()) return;
  if (r.address.empty()) {
    r.kind = LinkJobReport::Kind::kResolveFailed;
    queue->Post(std::move(r));
    return;
  }
  int error = 0;
  int fd = sock::Connect(r.address, port, error);
  // The connect may have blocked for long, so the flag is read again; a cancelled job has no taker
  // for its socket.
  if (cancel->load()) {
    sock::Close(fd);
    return;
  }
  if (fd < 0) {
    r.kind = LinkJobReport::Kind::kConnectFailed;
    r.error = error;
  } else {
    r.kind = LinkJobReport::Kind::kConnected;
    r.socket = fd;
  }
  queue->Post(std::move(r));
}

}  // namespace

LinkJobQueue::~LinkJobQueue() {
  // No lock is needed: each thread holds a shared_ptr to the queue, so none can still post here.
  for (LinkJobReport& r : reports_) sock::Close(r.socket);
}

void LinkJobQueue::Post(LinkJobReport report) {
  std::lock_guard lock(mutex_);
  reports_.push_back(std::move(report));
}

bool LinkJobQueue::Take(LinkJobReport& report) {
  std::lock_guard lock(mutex_);
  if (reports_.empty()) return false;
  report = std::move(reports_.front());
  reports_.pop_front();
  return true;
}

std::shared_ptr<std::atomic<bool>> StartConnectThread(std::shared_ptr<LinkJobQueue> queue, uint64_t job,
                                                      std::string host, std::string forcedIp, uint16_t port,
                                                      HostLookup lookup) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  try {
    // `queue` is copied, not moved, because the outer catch still posts to it when the thread
    // cannot start.
    std::thread([queue, job, host = std::move(host), forcedIp = std::move(forcedIp), port, lookup = std::move(lookup),
                 cancel] {
      try {
        RunConnect(queue, job, host, forcedIp, port, lookup, cancel);
      } catch (const std::exception&) {
        // An exception leaving a thread would end the process; as a report, it lets the worker
        // take the server out of kConnecting.
        LinkJobReport r;
        r.job = job;
        r.kind = LinkJobReport::Kind::kResolveFailed;
        queue->Post(std::move(r));
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread: the attempt fails as a name that does not resolve would.
    LinkJobReport r;
    r.job = job;
    r.kind = LinkJobReport::Kind::kResolveFailed;
    queue->Post(std::move(r));
  }
  return cancel;
}

void StartResolveThread(std::shared_ptr<LinkJobQueue> queue, uint64_t job, std::string host, HostLookup lookup) {
  auto run = [queue, job, host = std::move(host), lookup = std::move(lookup)] {
    LinkJobReport r;
    r.job = job;
    r.kind = LinkJobReport::Kind::kResolved;
    try {
      r.addresses = Addresses(host, lookup);
    } catch (const std::exception&) {
      // An empty list still goes out as kResolved, so the waiting login is refused instead of
      // staying pending.
      r.addresses.clear();
    }
    queue->Post(std::move(r));
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::exception&) {
    LinkJobReport r;
    r.job = job;
    r.kind = LinkJobReport::Kind::kResolved;
    queue->Post(std::move(r));
  }
}

}  // namespace velkor
