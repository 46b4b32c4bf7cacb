// What both programs do first: the stop and save signals are blocked before any thread
// starts, so that only the main thread takes them (by sigtimedwait or a signal descriptor),
// writes never raise SIGPIPE, and the open-files limit is raised for many connections.
#pragma once

#include <pthread.h>
#include <signal.h>

#include "net/socket.h"

namespace velkor {

inline sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  sock::RaiseOpenFilesLimit();
  return signals;
}

}  // namespace velkor
