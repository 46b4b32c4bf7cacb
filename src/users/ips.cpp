#include "users/ips.h"

#include "core/masks.h"
#include "core/text.h"
#include "users/data_file.h"

namespace velkor {

namespace {

bool IsDottedDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// "_server_" is the server's host name; a text of digits and dots is an address (0, a text
// that is no address, counts as unresolvable); anything else is a host name.
std::optional<uint32_t> Resolve(std::string_view replacement, std::string_view report_host,
                                const TIpList::Resolver& resolve) {
  if (replacement == "_server_") replacement = report_host;
  if (replacement.empty()) return std::nullopt;
  if (IsDottedDigits(replacement)) {
    const uint32_t ip = ParseAddress(replacement);
    if (ip == 0) return std::nullopt;
    return ip;
  }
  if (!resolve) return std::nullopt;
  return resolve(replacement);
}

// Both fields as the protocol tokenizer reads them back as two arguments.
std::string IpField(std::string_view text) {
  std::string clean = CleanFieldText(text);
  if (clean.empty() || clean.find(' ') != std::string::npos || clean.front() == '"') return "\"" + clean + "\"";
  return clean;
}

}  // namespace

void TIpList::Clear() {
  local_.clear();
  entries_.clear();
}

void TIpList::AddEntry(std::string_view pattern, std::string_view replacement) {
  TIpEntry e;
  e.pattern = std::string(pattern);
  e.replacement = std::string(replacement);
  if (HasWildcard(pattern)) {
    e.kind = TIpEntry::kWildcard;
  } else if (IsDottedDigits(replacement)) {
    e.kind = TIpEntry::kExactAddress;
  } else {
    e.kind = TIpEntry::kExactHost;
  }
  entries_.push_back(std::move(e));
}

bool TIpList::LoadFromFile(const std::string& path, DataFileLoad* load) {
  const DataFileLoad result = LoadDataFile(path, [this](const std::vector<std::string>& lines) { return LoadFromLines(lines); });
  if (load) *load = result;
  if (result.status == DataFileLoad::Status::kLoaded) return true;
  local_ = "_server_";
  return false;
}

LineTally TIpList::LoadFromText(std::string_view text) { return LoadFromLines(SplitTextLines(text)); }

LineTally TIpList::LoadFromLines(const std::vector<std::string>& lines) {
  Clear();
  LineTally tally;
  std::vector<std::string> f;
  for (const std::string& line : lines) {
    const std::string_view text = TrimView(line);
    // Blank lines and comments are no data (a damaged file is told by its data).
    const bool comment = text.empty() || text.front() == '#';
    if (!comment) ++tally.data_lines;
    if (SplitArgs(line, f) != 2) continue;
    // The fields as the writer will write them (control bytes are blanks, the ends
    // trimmed), so that a pattern such as "\x01_local_" means here what it will mean when
    // the saved file is read again.
    for (std::string& field : f) field = CleanFieldText(field);
    if (f[0] == "#") continue;
    if (!comment) ++tally.entries;
    if (f[0] == "_local_") {
      local_ = f[1];
    } else {
      AddEntry(f[0], f[1]);
    }
  }
  return tally;
}

std::string TIpList::FileText() const {
  std::string out =
      "# このファイルには、次の形式に変換されるIPの一覧が書いてあります\n"
      "# 形式:\n"
      "#  user_ip replace_ip\n"
      "#  \"_local_\" はこのコンピュータに属するすべてのipを意味します。 (ユーザーとサーバーが同じコンピューター上にいる)\n"
      "#  \"_server_\" はこのサーバーのホスト名のエイリアスです。 (ホスト名はサーバー設定で設定されていること)\n"
      "# 例:\n"
      "#  _local_ _server_\n"
      "#  62.63.64.65 server.example.net\n"
      "#  62.63.64.66 62.63.64.67\n"
      "#  192.168.* _server_\n";
  if (!local_.empty()) out += "_local_ " + IpField(local_) + "\n";
  for (const TIpEntry& e : entries_) out += IpField(e.pattern) + " " + IpField(e.replacement) + "\n";
  return out;
}

bool TIpList::SaveToFile(const std::string& path) const { return WriteFileAtomic(path, FileText(), 0644); }

uint32_t TIpList::ReplacedAddress(uint32_t peer, uint32_t local, std::string_view report_host,
                                  const Resolver& resolve) const {
  if (peer == local && !local_.empty()) {
    std::optional<uint32_t> ip = Resolve(local_, report_host, resolve);
    return ip ? *ip : peer;
  }
  const std::string text = AddressText(peer);
  uint32_t result = peer;
  for (const TIpEntry& e : entries_) {
    if (e.kind == TIpEntry::kWildcard) {
      bool match = false;
      try {
        match = MatchesMask(e.pattern, text);
      } catch (const TMaskError&) {
        continue;  // an entry whose mask cannot be used matches nothing
      }
      if (!match) continue;
      if (std::optional<uint32_t> ip = Resolve(e.replacement, report_host, resolve)) result = *ip;
    } else if (text == e.pattern) {
      if (std::optional<uint32_t> ip = Resolve(e.replacement, report_host, resolve)) result = *ip;
      break;
    }
  }
  return result;
}

std::optional<uint32_t> TIpList::LocalAddress(std::string_view report_host, const Resolver& resolve) const {
  if (local_.empty()) return std::nullopt;
  return Resolve(local_, report_host, resolve);
}

}  // namespace velkor
