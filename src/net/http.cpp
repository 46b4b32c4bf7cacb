#include "net/http.h"

namespace velkor {

namespace {

bool IsTokenChar(unsigned char c) {
  // The method is a token; monitoring clients only ever send upper-case letters.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

// Visible ASCII: what a request target may hold.
bool IsVisible(unsigned char c) { return c > 0x20 && c < 0x7F; }

// Control bytes are never part of a header line; bytes above ASCII may appear in values.
bool IsHeaderByte(unsigned char c) { return c == '\t' || c >= 0x20; }

// Checks the request line as far as it has arrived; false when it can no longer become
// "METHOD SP /target SP HTTP/1.x".
bool RequestLineSoFar(std::string_view line, bool whole, HttpRequest& out) {
  size_t i = 0;
  while (i < line.size() && IsTokenChar(static_cast<unsigned char>(line[i]))) ++i;
  if (i == line.size()) return !whole && i <= 16;
  if (i == 0 || i > 16 || line[i] != ' ') return false;
  const std::string_view method = line.substr(0, i);
  std::string_view rest = line.substr(i + 1);
  if (rest.empty()) return !whole;
  if (rest[0] != '/') return false;
  size_t t = 0;
  while (t < rest.size() && IsVisible(static_cast<unsigned char>(rest[t]))) ++t;
  if (t == rest.size()) return !whole;
  if (rest[t] != ' ') return false;
  const std::string_view target = rest.substr(0, t);
  const std::string_view version = rest.substr(t + 1);
  constexpr std::string_view kVersion = "HTTP/1.";
  if (version.size() > kVersion.size() + 1) return false;
  if (version.substr(0, std::min(version.size(), kVersion.size())) != kVersion.substr(0, version.size()))
    return false;
  if (version.size() == kVersion.size() + 1 && (version.back() != '0' && version.back() != '1')) return false;
  if (!whole) return true;
  if (version.size() != kVersion.size() + 1) return false;
  out.method = std::string(method);
  out.path = std::string(target.substr(0, target.find('?')));
  return true;
}

std::string_view ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Error";
  }
}

}  // namespace

HttpParse ParseHttpRequest(std::string_view bytes, size_t maxBytes, HttpRequest& out) {
  size_t start = 0;
  bool first = true;
  while (start <= bytes.size()) {
    const size_t end = bytes.find('\n', start);
    const bool whole = end != std::string_view::npos;
    std::string_view line = bytes.substr(start, whole ? end - start : std::string_view::npos);
    if (whole && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!whole && !line.empty() && line.back() == '\r') line.remove_suffix(1);  // a CR whose LF is on its way
    if (whole && end + 1 > maxBytes) return HttpParse::kTooLarge;
    if (first) {
      if (!RequestLineSoFar(line, whole, out)) return HttpParse::kMalformed;
    } else {
      for (char c : line)
        if (!IsHeaderByte(static_cast<unsigned char>(c))) return HttpParse::kMalformed;
      if (whole && line.empty()) return HttpParse::kComplete;
      // A header line holds a name and a colon; a continuation line is not wanted here.
      if (whole && (line.find(':') == std::string_view::npos || line[0] == ' ' || line[0] == '\t'))
        return HttpParse::kMalformed;
    }
    if (!whole) break;
    first = false;
    start = end + 1;
  }
  return bytes.size() >= maxBytes ? HttpParse::kTooLarge : HttpParse::kIncomplete;
}

std::string HttpResponse(int status, std::string_view contentType, std::string_view body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonOf(status)) + "\r\n";
  text += "Content-Type: " + std::string(contentType) + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += body;
  return text;
}

}  // namespace velkor
