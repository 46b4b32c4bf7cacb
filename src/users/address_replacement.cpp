/*
 * Joins the address replacement list to names resolved in the background.
 * StartReplacementResolvers fills the resolvers map, keyed by lower-cased name, and
 * AddressResolver reads it later; a name without an entry there stays unknown. ReplacedAddress
 * passes both ends of the socket and this lookup to the list.
 */
#include "users/address_replacement.h"

#include <memory>
#include <optional>
#include <string>

#include "core/address.h"
#include "server/server.h"
#include "core/text.h"
#include "net/connection.h"
#include "net/side_services.h"
#include "net/socket.h"
#include "users/users.h"

namespace velkor {

namespace {

bool IsHostName(const std::string& text) {
  if (text.empty() || text == "_server_") return false;
  for (char c : text)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return true;
  return false;
}

std::optional<uint32_t> FromText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint32_t ip = ParseAddress(text);
  if (ip == 0) return std::nullopt;
  return ip;
}

}  // namespace

TIpList::Resolver AddressResolver(Server& s) {
  return [&s](std::string_view host) -> std::optional<uint32_t> {
    if (SameText(host, s.settings.report_host)) return FromText(s.net.report_host_resolver.FirstAddress());
    auto it = s.users->resolvers.find(LowerCase(host));
    if (it == s.users->resolvers.end()) return std::nullopt;
    return FromText(it->second->FirstAddress());
  };
}

void StartReplacementResolvers(Server& s) {
  UsersState& st = *s.users;
  auto want = [&](const std::string& name) {
    if (!IsHostName(name) || SameText(name, s.settings.report_host)) return;
    std::string key = LowerCase(name);
    // Names that differ only in case share one resolver, and a repeated call leaves existing ones
    // alone.
    if (st.resolvers.count(key)) return;
    auto r = std::make_unique<HostResolver>();
    r->Start(name);
    st.resolvers.emplace(std::move(key), std::move(r));
  };
  want(st.ips.LocalReplacement());
  for (const TIpEntry& e : st.ips.Entries()) want(e.replacement);
}

uint32_t ReplacedAddress(Server& s, const Connection& c) {
  if (c.Socket < 0) return 0;
  const uint32_t peer = c.PeerAddress();
  const uint32_t local = c.LocalAddress();
  return s.users->ips.ReplacedAddress(peer, local, s.settings.report_host, AddressResolver(s));
}

}  // namespace velkor
