#include "core/address.h"

#include "core/text.h"

namespace velkor {

std::string AddressText(uint32_t ip) {
  std::string out;
  out.reserve(15);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string((ip >> (8 * i)) & 0xFFu);
  }
  return out;
}

uint32_t ParseAddress(std::string_view text) {
  std::string_view rest = TrimView(text);
  uint32_t ip = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    // A part that is not a number 0..255 means the text holds fewer than four numbers.
    if (part.empty() || part.size() > 3 || !IsDigits(part)) return 0;
    const int value = static_cast<int>(ParseIntDef(part, 256));
    if (value > 255) return 0;
    ip |= static_cast<uint32_t>(value) << (8 * i);
    if (i < 3) {
      if (dot == std::string_view::npos) return 0;
      rest = rest.substr(dot + 1);
    }
  }
  return ip;
}

std::string AddressNumberText(std::string_view dotted) { return std::to_string(ParseAddress(dotted)); }

std::string AddressNumberTextNetworkOrder(std::string_view dotted) {
  return std::to_string(AddressToHostOrder(ParseAddress(dotted)));
}

}  // namespace velkor
