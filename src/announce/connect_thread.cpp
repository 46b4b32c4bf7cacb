/*
 * Runs one connect attempt in a detached thread and hands the outcome back through the shared
 * queue. StartThread launches Run, which resolves the host, posts the address, connects and posts
 * a final report with the socket. The worker collects these with Take; a job number tells attempts
 * apart, and the cancel flag is the only signal back to the thread.
 */
#include "announce/connect_thread.h"

#include <cerrno>
#include <exception>
#include <thread>

#include "net/socket.h"

namespace velkor {

namespace {

std::string FirstAddress(const std::string& host, const AnnouncerLookup& lookup) {
  if (sock::IsNumericAddress(host)) return host;
  std::vector<std::string> found = lookup ? lookup(host) : sock::Resolve(host);
  return found.empty() ? std::string() : found.front();
}

AnnouncerReport Report(uint64_t job, AnnouncerReport::Kind kind) {
  AnnouncerReport r;
  r.job = job;
  r.kind = kind;
  return r;
}

// The flag is tested after each blocking call, since setting it does not interrupt the call
// itself.
void Run(const AnnouncerConnect& a, const CancelFlag& cancel) {
  std::string address = FirstAddress(a.host, a.lookup);
  if (cancel->load()) return;
  if (address.empty()) {
    a.queue->Post(Report(a.job, AnnouncerReport::Kind::kResolveFailed));
    return;
  }
  AnnouncerReport resolved = Report(a.job, AnnouncerReport::Kind::kResolved);
  resolved.address = address;
  a.queue->Post(std::move(resolved));

  // EINVAL is the error reported for port 0, where no connect is tried.
  int error = EINVAL;
  int fd = a.port ? sock::Connect(address, a.port, error) : -1;
  if (cancel->load()) {
    if (fd >= 0) sock::ShutdownClose(fd);
    return;
  }
  AnnouncerReport done = Report(a.job, fd >= 0 ? AnnouncerReport::Kind::kConnected : AnnouncerReport::Kind::kConnectFailed);
  // After Post the descriptor belongs to the queue or to whoever takes the report, so it must not
  // be closed here.
  done.socket = fd;
  done.error = fd >= 0 ? 0 : error;
  done.address = address;
  a.queue->Post(std::move(done));
}

CancelFlag StartThread(AnnouncerConnect args) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Queue and job are copied first because args is moved into the lambda; the outer catch could no
  // longer rely on it when creating the thread throws.
  std::shared_ptr<AnnouncerQueue> queue = args.queue;
  const uint64_t job = args.job;
  try {
    std::thread([args = std::move(args), cancel] {
      try {
        Run(args, cancel);
      } catch (const std::exception&) {
        // A resolver that throws counts as a name that gave nothing.
        if (!cancel->load()) args.queue->Post(Report(args.job, AnnouncerReport::Kind::kResolveFailed));
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread: the attempt fails as a name that does not resolve would.
    queue->Post(Report(job, AnnouncerReport::Kind::kResolveFailed));
  }
  return cancel;
}

}  // namespace

AnnouncerQueue::~AnnouncerQueue() {
  for (AnnouncerReport& r : reports_)
    if (r.socket >= 0) sock::ShutdownClose(r.socket);
}

void AnnouncerQueue::Post(AnnouncerReport report) {
  std::lock_guard lock(mutex_);
  reports_.push_back(std::move(report));
}

bool AnnouncerQueue::Take(AnnouncerReport& report) {
  std::lock_guard lock(mutex_);
  if (reports_.empty()) return false;
  report = std::move(reports_.front());
  reports_.pop_front();
  return true;
}

CancelFlag TNapigatorThread::Start(AnnouncerConnect args) { return StartThread(std::move(args)); }

CancelFlag TDagstaThread::Start(AnnouncerConnect args) { return StartThread(std::move(args)); }

}  // namespace velkor
