/*
 * Small lookups on the settings: accepted bitrates, encoding names and the main port.
 */
#include "config/settings.h"

#include "core/text.h"

namespace velkor {

bool ShareSettings::BitrateAccepted(int kbps) const {
  // Both arrays share one order: 320 reads flag 0, while 100 is not listed and falls to
  // share_unknown.
  for (size_t i = 0; i < kShareBitrates.size(); ++i)
    if (kShareBitrates[i] == kbps) return share_bitrates[i];
  return share_unknown;
}

const char* WireEncodingName(WireEncoding e) {
  switch (e) {
    case WireEncoding::kCp932: return "cp932";
    case WireEncoding::kAuto: return "auto";
    default: return "utf-8";
  }
}

std::optional<WireEncoding> ParseWireEncoding(std::string_view name) {
  const std::string n = LowerCase(Trim(name));
  if (n == "utf-8" || n == "utf8") return WireEncoding::kUtf8;
  if (n == "cp932" || n == "windows-31j") return WireEncoding::kCp932;
  if (n == "auto") return WireEncoding::kAuto;
  return std::nullopt;
}

// Skips entries that are not ports: {0, 8888} gives 8888.
int32_t Settings::MainPort() const {
  for (int32_t p : ports)
    if (p > 0) return p;
  return 0;
}

}  // namespace velkor
