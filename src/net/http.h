// The little HTTP the metrics listener speaks: one request per connection, read whole
// before it is answered, and one answer that closes the connection. Anything a monitoring
// client would not send (a request line that is not "METHOD /path HTTP/1.x", control bytes,
// a request larger than the caller's bound) is malformed, so the caller can drop it at once
// instead of waiting for more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor {

enum class HttpParse {
  kIncomplete,  // no end of the header yet, and nothing wrong so far
  kComplete,    // a whole request line and header
  kMalformed,   // bytes no well-formed request holds
  kTooLarge,    // the header does not end within the bound
};

struct HttpRequest {
  std::string method;
  std::string path;  // the target without its query ("?...")
};

// Reads the request at the start of `bytes`: a request line, header lines and the empty
// line ending them (CR LF or LF line ends). A request that ends after more than
// `maxBytes` bytes, or has not ended within them, is kTooLarge.
HttpParse ParseHttpRequest(std::string_view bytes, size_t maxBytes, HttpRequest& out);

// A whole answer: status line, Content-Type and Content-Length, "Connection: close", body.
std::string HttpResponse(int status, std::string_view contentType, std::string_view body);

}  // namespace velkor
