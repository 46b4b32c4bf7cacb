// One blocking HTTP GET, for `velkord --status` asking a running server's metrics listener.
// Never on the worker thread.
#pragma once

#include <cstdint>
#include <string>

namespace velkor {

struct HttpFetch {
  int status = 0;      // 0 when no answer came
  std::string body;
  std::string error;   // why no answer came
};

// Connects, asks for `path` and reads the answer; everything within `timeoutMs`. An answer
// larger than `maxBytes` is cut off and reported as an error.
HttpFetch HttpGet(const std::string& address, uint16_t port, const std::string& path, int timeoutMs,
                  size_t maxBytes = 1 << 20);

}  // namespace velkor
