// Transfer negotiation: the server introduces two clients to each other (download request
// 203, firewalled download request 500, the uploader's answers 608, 609 and 619), relays
// the data-port error notice 626, the link-speed query 600 and the pings 750 to 752, and
// keeps the transfer counters that clients report (218 to 221). Files never pass through
// the server.
#pragma once

#include <cstdint>
#include <string_view>

namespace velkor {

class Server;
class TLocalUser;

// Accepted transfers (608) since start.
uint64_t TransferCount(const Server& s);

// `Size` of the connection's newest shared file with that path (as an unshare finds it);
// 0 when it shares no such file.
uint32_t SharedFileSize(const TLocalUser& c, std::string_view path);

// The checksum field of every message built here: the server keeps no checksums.
inline constexpr const char* kNoChecksum = "00000000000000000000000000000000";

}  // namespace velkor
