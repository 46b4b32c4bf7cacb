// The small services on the server's ports: the fake web answer for browsers that open a
// client port, the old and new statistics reports, and the meta-server that points a
// client to the least loaded server of the network.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <condition_variable>

namespace velkor {

class Server;
class TLocalUser;

// Queues the 403 page (or the redirect to RedirectURL) and closes after sending.
void SendWebAnswer(Server& s, TLocalUser& c);
// Queues the one-line old report and closes after sending.
void AnswerOldReport(Server& s, TLocalUser& c);
// Queues the new report (this server and every logged-in linked server).
void AnswerNewReport(Server& s, TLocalUser& c);
// Answers "address:port\r" on the raw socket and closes it later.
void AnswerMeta(Server& s, int socket);

// Resolves host names off the worker thread; the worker reads the last answer.
class HostResolver {
 public:
  HostResolver() = default;
  ~HostResolver();
  HostResolver(const HostResolver&) = delete;
  HostResolver& operator=(const HostResolver&) = delete;

  // Starts resolving `host` now and then every `refreshSeconds`.
  void Start(const std::string& host, int refreshSeconds = 600);
  void Stop();
  // The first address of the last successful answer; empty when none.
  std::string FirstAddress() const;

 private:
  void Run(std::string host, int refreshSeconds);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<std::string> addresses_;
  std::thread thread_;
};

}  // namespace velkor
