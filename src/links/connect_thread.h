// The short-lived threads of the links: TServerThread resolves a server's name and opens
// the connection to it; the resolve job looks up the addresses of a name for the address
// check of an incoming login. Neither ever touches a TServer or the Server: each gets its
// arguments by value, owns the descriptor it opens and a cancel flag, and hands its result
// to the worker through a LinkJobQueue, which the worker drains in CheckServers. Nobody
// waits for them: a thread still running when its server goes finds only the queue, which
// it shares, and closes what it opened.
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
using HostLookup = std::function<std::vector<std::string>(const std::string& host)>;

struct LinkJobReport {
  enum class Kind : uint8_t {
    kConnected,      // `socket` is connected (and the worker's from now on) to `address`
    kResolveFailed,  // the name gave no address
    kConnectFailed,  // connecting to `address` failed with `error`
    kResolved,       // the resolve job's answer: `addresses` (maybe none)
  };
  Kind kind = Kind::kResolveFailed;
  uint64_t job = 0;
  int socket = -1;
  int error = 0;
  std::string address;
  std::vector<std::string> addresses;
};

// Reports from the threads to the worker. Any thread.
class LinkJobQueue {
 public:
  LinkJobQueue() = default;
  // Closes the sockets of reports nobody took.
  ~LinkJobQueue();
  LinkJobQueue(const LinkJobQueue&) = delete;
  LinkJobQueue& operator=(const LinkJobQueue&) = delete;

  void Post(LinkJobReport report);
  // The oldest report; false when none waits.
  bool Take(LinkJobReport& report);

 private:
  std::mutex mutex_;
  std::deque<LinkJobReport> reports_;
};

// Starts the connect thread of job `job`: the address is `forcedIp`, else the first
// address `lookup` gives for `host` (a dotted host is used as it is); then a blocking
// connect to it and `port`. Returns the cancel flag: once set, the thread ends at its next
// step, closing what it opened, and reports nothing.
std::shared_ptr<std::atomic<bool>> StartConnectThread(std::shared_ptr<LinkJobQueue> queue, uint64_t job,
                                                      std::string host, std::string forcedIp, uint16_t port,
                                                      HostLookup lookup);

// Starts a thread that reports every address of `host` (a dotted host is its own answer).
void StartResolveThread(std::shared_ptr<LinkJobQueue> queue, uint64_t job, std::string host, HostLookup lookup);

}  // namespace velkor
