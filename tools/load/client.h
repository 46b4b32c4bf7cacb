// The load engine of velkor-load: one state machine per simulated client and a single
// epoll loop that drives all of them through the phases of a scenario.
//
// Each client behaves as a real one: it logs in with code 2, answers the server's 751 ping
// with 752, and waits for the reply that ends a request (3, 214, 202, 213, 405, its own
// channel line, the delivery of its private message) before it sends the next one. An
// operation whose reply does not come within the reply time-out is an error. Phases run
// in a fixed order and each ends when its work is done or its time is up. A paced phase
// counts each latency from the request's intended send time (see PhaseRun in client.cpp).
//
// LoadRunner owns every socket it opens and closes them when it is destroyed. It runs on
// the calling thread and is not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "stats.h"

namespace velkor::load {

class LoadRunner {
 public:
  explicit LoadRunner(const Scenario& scenario);
  ~LoadRunner();
  LoadRunner(const LoadRunner&) = delete;
  LoadRunner& operator=(const LoadRunner&) = delete;

  // Runs every phase that has work; the reports come in run order. Progress and warnings
  // go to standard error.
  std::vector<PhaseReport> Run();

  // Set when the run could not start at all (no epoll instance, say).
  const std::string& fatal_error() const;
  // The server's 621 "VERSION ..." line as the first client received it; empty if none came.
  const std::string& server_version() const;
  // The nickname prefix in use (chosen per run unless the scenario gave one).
  const std::string& nick_prefix() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkor::load
