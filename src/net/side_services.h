// The small services on the server's ports: the fake web answer for browsers that open a
// client port, the old and new statistics reports, and the meta-server that points a
// client to the least loaded server of the network.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkor {

class Server;
class Connection;
struct LinkedServerReport;

// Queues the 403 page (or the redirect to RedirectURL) and closes after sending.
void SendWebAnswer(Server& s, Connection& c);
// Queues the one-line old report and closes after sending.
void AnswerOldReport(Server& s, Connection& c);
// Queues the new report (this server and every logged-in linked server).
void AnswerNewReport(Server& s, Connection& c);
// Answers "address:port\r" on the raw socket and closes it later.
void AnswerMeta(Server& s, int socket);

// The parts of the answers, for the services above and their tests.
// The first port of the configuration that is one (8888 when there is none).
uint16_t FirstConfiguredPort(const Server& s);
// The new report's text for this server and the given logged-in servers of the network.
std::string NewReportText(const Server& s, const std::vector<LinkedServerReport>& servers);
// The server a meta-server client is sent to: the one with the most free room, if it has
// strictly more than this server (`localRoom`) and every earlier one; null for this server.
const LinkedServerReport* ChooseMetaServer(int64_t localRoom, const std::vector<LinkedServerReport>& servers);
// The meta-server's answer without its final CR; counts a referral to another server.
std::string MetaAnswer(Server& s, const std::vector<LinkedServerReport>& servers);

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

// Addresses of a few host names (the linked servers'), each resolved off the worker
// thread by its own HostResolver. A numeric address is its own answer; a name is empty
// until its first resolution has come back.
class HostNameCache {
 public:
  std::string FirstAddress(const std::string& host);

 private:
  static constexpr size_t kMostNames = 64;
  std::map<std::string, std::unique_ptr<HostResolver>> resolvers_;
};

}  // namespace velkor
