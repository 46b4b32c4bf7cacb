// The address replacement list of the file "ips": the addresses other clients should use for
// users that connect from behind address translation, from the server's own machine or from
// a local network. The login stores ReplacedAddress as the user's IP.
//
// Host names are never resolved here: the caller passes a resolver, which on the worker thread
// answers from names resolved in the background and says "unknown" for the rest, so a login
// never waits on the name service. "_server_" stands for the server's host name (ReportHost).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

namespace velkor {

struct TIpEntry {
  enum Kind : int { kWildcard = 1, kExactHost = 2, kExactAddress = 3 };
  int kind = kWildcard;
  std::string pattern;      // wildcard mask (kind 1) or dotted address (kinds 2 and 3)
  std::string replacement;  // host name, dotted address or "_server_"
};

class TIpList {
 public:
  // The first address of a host name, or nullopt when it is not known (or does not resolve).
  using Resolver = std::function<std::optional<uint32_t>(std::string_view host)>;

  // Empties the list and reads the file. Lines of exactly two fields (protocol tokenizer) are
  // used unless the first is "#": "_local_" sets the local replacement, a pattern with "*" or
  // "?" is kind 1, otherwise kind 3 when the replacement is all digits and dots, else kind 2.
  // A missing, unreadable or damaged file (data lines, not one entry of two fields in them)
  // makes the local replacement "_server_" (and returns false); an unreadable or damaged one
  // is moved aside (core/files.h LoadDataFile) so that saving cannot replace it, and `load`
  // says what happened.
  bool LoadFromFile(const std::string& path, DataFileLoad* load = nullptr);
  // LoadFromFile on lines already read (nothing is read, moved or written).
  LineTally LoadFromLines(const std::vector<std::string>& lines);
  // The same from the file's text.
  LineTally LoadFromText(std::string_view text);
  // Writes the commented header, the "_local_" line when set and one line per entry,
  // atomically. False (old file untouched) on failure.
  bool SaveToFile(const std::string& path) const;
  std::string FileText() const;

  // Adds an entry, choosing its kind from the pattern and the replacement as the loader does.
  void AddEntry(std::string_view pattern, std::string_view replacement);
  const std::vector<TIpEntry>& Entries() const { return entries_; }
  const std::string& LocalReplacement() const { return local_; }
  void SetLocalReplacement(std::string_view text) { local_ = std::string(text); }
  void Clear();

  // The address a login from `peer` on a socket whose own address is `local` is known by:
  // the local replacement for a user on the server's machine, else the matching entries in
  // order (a kind 1 match is taken and the scan goes on; kinds 2 and 3 end the scan on an
  // exact match), else `peer`. A replacement that cannot be resolved changes nothing.
  uint32_t ReplacedAddress(uint32_t peer, uint32_t local, std::string_view report_host,
                           const Resolver& resolve) const;

  // The console user's address from the local replacement, or nullopt when there is none or
  // it cannot be resolved (the console user then keeps its address).
  std::optional<uint32_t> LocalAddress(std::string_view report_host, const Resolver& resolve) const;

 private:
  std::string local_;
  std::vector<TIpEntry> entries_;
};

}  // namespace velkor
