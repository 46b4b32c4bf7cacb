// One HTTP request to a test server's metrics listener, read until its answer is whole
// (the server's loop pumped meanwhile).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velkor::test {

struct HttpAnswer {
  int status = 0;
  std::string head;  // the status line and the header lines, without the empty line
  std::string body;
};

std::optional<HttpAnswer> AskHttp(const std::function<void()>& pump, uint16_t port, const std::string& request);

}  // namespace velkor::test
