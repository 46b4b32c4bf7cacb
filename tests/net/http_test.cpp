// The metrics listener's request reader: whole requests, requests still arriving, and the
// bytes and sizes it refuses at once rather than waiting for them to end.
#include <gtest/gtest.h>

#include <string>

#include "net/http.h"

namespace velkor {
namespace {

// A row's method and path are compared only when it expects kComplete, so the empty strings in the
// incomplete rows are placeholders that no check reads.
TEST(HttpRequest, ReadsWholeRequestsAndWaitsForPartialOnes) {
  struct Case {
    const char* what;
    std::string bytes;
    HttpParse expect;
    const char* method;
    const char* path;
  } cases[] = {
      {"scrape", "GET /metrics HTTP/1.1\r\nHost: x\r\nUser-Agent: Prometheus/2.42\r\nAccept: */*\r\n\r\n",
       HttpParse::kComplete, "GET", "/metrics"},
      {"bare LF line ends", "GET /status HTTP/1.0\n\n", HttpParse::kComplete, "GET", "/status"},
      {"query dropped from the path", "GET /metrics?x=1 HTTP/1.1\r\n\r\n", HttpParse::kComplete, "GET", "/metrics"},
      {"other method", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", HttpParse::kComplete, "POST",
       "/metrics"},
      {"nothing yet", "", HttpParse::kIncomplete, "", ""},
      {"half a method", "GE", HttpParse::kIncomplete, "", ""},
      {"half a target", "GET /met", HttpParse::kIncomplete, "", ""},
      {"half a version", "GET /metrics HTTP/1", HttpParse::kIncomplete, "", ""},
      {"a CR waiting for its LF", "GET /metrics HTTP/1.1\r", HttpParse::kIncomplete, "", ""},
      {"header not ended", "GET /metrics HTTP/1.1\r\nHost: x\r\n", HttpParse::kIncomplete, "", ""},
      {"header value in UTF-8", "GET / HTTP/1.1\r\nX: \xc3\xa9\r\n\r\n", HttpParse::kComplete, "GET", "/"},
  };
  for (const Case& c : cases) {
    HttpRequest r;
    // The bound of 8192 is far above the longest row, so size never decides a result here.
    EXPECT_EQ(ParseHttpRequest(c.bytes, 8192, r), c.expect) << c.what;
    if (c.expect != HttpParse::kComplete) continue;
    EXPECT_EQ(r.method, c.method) << c.what;
    EXPECT_EQ(r.path, c.path) << c.what;
  }
}

// Several rows lack the blank line that would end a request, such as the one cut right after
// "HTTP/1.1" with a control byte in its target. Those must give kMalformed and not kIncomplete, or
// a peer sending junk would be waited for.
TEST(HttpRequest, RefusesJunkAsSoonAsItShows) {
  const std::string junk[] = {
      std::string("\x00\x01\x02\x03", 4),  // binary from the first byte
      std::string("\x0a\x00", 2),          // a Napster login header
      "GET metrics HTTP/1.1\r\n\r\n",        // target without its slash
      "GET /metrics HTTP/2.0\r\n\r\n",
      "GET /metrics FTP/1.1\r\n",
      "GET  /metrics HTTP/1.1\r\n",  // two blanks
      "GET /metrics HTTP/1.1 extra\r\n",
      "GET /me\x01trics HTTP/1.1",
      "GET /metrics HTTP/1.1\r\nHost: a\x00b\r\n",
      "GET /metrics HTTP/1.1\r\nno colon here\r\n",
      "GET /metrics HTTP/1.1\r\n folded: line\r\n",
      "\r\nGET / HTTP/1.1\r\n\r\n",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ / HTTP/1.1\r\n",  // no method is that long
  };
  for (const std::string& bytes : junk) {
    HttpRequest r;
    // PrintToString escapes the unprintable bytes, so a failing binary row can still be told from
    // the others.
    EXPECT_EQ(ParseHttpRequest(bytes, 8192, r), HttpParse::kMalformed) << testing::PrintToString(bytes);
  }
}

TEST(HttpRequest, RefusesRequestsBeyondTheBound) {
  // The head is 30 bytes: 23 for the request line with its CRLF and 7 for "X-Pad: ".
  const std::string head = "GET /metrics HTTP/1.1\r\nX-Pad: ";
  HttpRequest r;
  std::string endless = head + std::string(200, 'a');
  EXPECT_EQ(ParseHttpRequest(endless, 128, r), HttpParse::kTooLarge);  // still going at the bound
  // The padding is 128 - 30 - 4 = 94 bytes, the 4 being the closing CRLF pair, which makes a
  // complete request of exactly 128.
  std::string justOver = head + std::string(128 - head.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(justOver.size(), 128u);
  // The bound is inclusive: 128 bytes pass under a bound of 128, and the same bytes are too large
  // under 127.
  EXPECT_EQ(ParseHttpRequest(justOver, 128, r), HttpParse::kComplete);
  EXPECT_EQ(ParseHttpRequest(justOver + "", 127, r), HttpParse::kTooLarge);
  // These 30 bytes are both over the bound of 8 and too long for a method; the malformed verdict
  // wins.
  EXPECT_EQ(ParseHttpRequest(std::string(head.size(), 'G'), 8, r), HttpParse::kMalformed);
}

TEST(HttpResponse, StatesLengthTypeAndClose) {
  // Content-Length counts the body alone: nine characters and the newline make 10.
  EXPECT_EQ(HttpResponse(404, "text/plain", "Not Found\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
            "Not Found\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test on
  // the status line.
  EXPECT_EQ(HttpResponse(200, "application/json", "").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

}  // namespace
}  // namespace velkor
