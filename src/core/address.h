// IPv4 addresses as the protocol keeps them: a 32-bit value whose LOWEST byte holds the first
// number of the dotted text (the in-memory layout of an address in network order on a
// little-endian machine). Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// Dotted decimal, the lowest byte first: 0x0100007F -> "127.0.0.1".
std::string AddressText(uint32_t ip);

// The value of a dotted text, first number in the lowest byte. The text is trimmed; it must
// start with four numbers 0..255 separated by dots (anything after a fourth dot is ignored);
// otherwise 0.
uint32_t ParseAddress(std::string_view text);

// ParseAddress written as an unsigned decimal number ("0" when the text is not an address).
std::string AddressNumberText(std::string_view dotted);
// The same with the first number in the highest byte ("127.0.0.1" -> "2130706433").
std::string AddressNumberTextNetworkOrder(std::string_view dotted);

// Converts between the protocol's layout and the host-order value (first number highest).
constexpr uint32_t AddressToHostOrder(uint32_t ip) {
  return ((ip & 0xFFu) << 24) | ((ip & 0xFF00u) << 8) | ((ip >> 8) & 0xFF00u) | (ip >> 24);
}
constexpr uint32_t AddressFromHostOrder(uint32_t host) { return AddressToHostOrder(host); }

}  // namespace velkor
