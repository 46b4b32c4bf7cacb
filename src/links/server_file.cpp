// The file "servers": the persistent attributes of the known servers, one entry a line, and
// the window's edits of the entries.
//
// The file holds the link passwords in clear (the challenge needs them), so it is written
// readable by the owner only. Every text an entry holds is kept in the form the file can
// carry (CleanFieldText), so what is saved reads back exactly and no field can end a line
// or open a quote: an entry's texts can never make another entry.
#include <algorithm>
#include <limits>
#include <optional>

#include "core/files.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// Loading appends parsed entries to ServerList, and ApplyLinkDefaults later fills in what depends
// on the configuration, so it has to run after both the load and the configuration read. Saving
// turns the same list back into sorted text under this header. Window requests enter through
// HandleServerListEdit, change entries of that shared list in place and then ask for a view
// refresh; they do not write the file themselves. Relink delays are held in milliseconds but
// written in whole minutes.
constexpr const char* kHeader =
    "# Version 2\n"
    "#\n"
    "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。\n"
    "# 編集中にサーバーが稼動していないことを確認してください。\n"
    "#\n"
    "# 形式: ホスト名 ポート 自分のパスワード リモートパスワード 認証形式 圧縮 再リンクまでの時間 \"コメント\" 強制IP エイリアス\n"
    "#\n"
    "# 認証形式: 0 - ホスト名を解決, 1 - パスワードをチェック\n"
    "# 圧縮: 0 - 無圧縮, 1 - 最高速, 2 - 標準, 3 - 最大\n"
    "# 再リンクまでの時間: 0 - リンクしない, その他 - 起動時にリンクし、切断されたらこの数字の時間(分)後に再リンクする\n"
    "# IP: \"\" - 自動認識, その他 - 強制IP (サーバーがLANを通してリンクしているときに使えます)\n"
    "#\n";

std::string ServersPath(const Server& s) { return s.ProgramDir + "servers"; }

int64_t NumberOr(std::string_view text, int64_t def) {
  std::optional<int64_t> v = ParseInt(text);
  return v ? *v : def;
}

// Port 0 passes as valid here; text that is no number, or a value such as 70000, gives 8888.
int32_t PortOr8888(std::string_view text) {
  std::optional<int64_t> v = ParseInt(text);
  return v && *v >= 0 && *v <= 65535 ? static_cast<int32_t>(*v) : 8888;
}

// Out-of-range values become 3, not the nearest bound: "0" stays 0, while "7" and "-1" both give
// 3.
uint8_t CompressionOr3(std::string_view text) {
  std::optional<int64_t> v = ParseInt(text);
  return v && *v >= 0 && *v <= 3 ? static_cast<uint8_t>(*v) : 3;
}

// The worker refills the view when it next reads the window's requests (in this same drain
// when the edit came from the window).
void RefreshServersView(Server& s) { s.PostToWorker(WindowRequest::kRefreshServers); }

// A host already in the list keeps its stored port, even if the text names another one. The port
// stays 8888 unless SplitHostPort sets it.
void AddEntry(Server& s, const std::string& text) {
  std::string host;
  int32_t port = 8888;
  SplitHostPort(Trim(text), host, port);
  if (!IsValidHostName(host)) return;
  if (!FindServer(s, host, false)) AddServer(s, host, port);
  RefreshServersView(s);
}

// Fills the dialog from the entry. The key is the name the request used, which ApplyAttributes
// later compares to be sure the dialog still belongs to the same entry.
void ShowAttributes(Server& s, const std::string& host) {
  const TServer* server = FindServer(s, host, false);
  if (!server) return;
  ServerAttributeFields f;
  f.key = host;
  f.host = server->Host;
  f.port = server->Port;
  f.forced_ip = server->ForcedIP;
  f.check_password = server->AuthType == 1;
  f.my_password = server->MyPassword;
  f.remote_password = server->RemotePassword;
  f.compression = server->Compression <= 3 ? server->Compression : 0;
  f.relink = server->RelinkDelay != 0;
  // The dialog takes 1 to 60 minutes, so a delay of 90000 ms shows as 1. A delay of 0 also shows
  // as 1, but with the relink box off.
  f.relink_minutes = static_cast<int32_t>(std::clamp<uint32_t>(server->RelinkDelay / 60000, 1, 60));
  f.comment = server->Comment;
  f.host_read_only = server->State != LinkState::kDisconnected;
  s.frontend().ShowServerAttributes(f);
}

// Nothing changes unless the dialog's key equals the requested host and the entry still exists.
// The dialog has no alias field here, so the entry's alias stays as it was.
void ApplyAttributes(Server& s, const std::string& host) {
  ServerAttributeFields f;
  if (!s.frontend().ServerAttributesDialog(f) || f.key != host) return;
  TServer* server = FindServer(s, host, false);
  if (!server) return;
  // Host and port change only while the link is down, tested again here because the state may have
  // changed since the dialog was filled. A new name that is invalid or already taken is dropped,
  // and the other edits still apply.
  if (server->State == LinkState::kDisconnected) {
    const std::string newHost = LowerCase(Trim(f.host));
    if (newHost != server->Host && IsValidHostName(newHost) && !FindServer(s, newHost, false)) server->Host = newHost;
    server->Port = std::clamp<int32_t>(f.port, 1, 65535);
  }
  server->ForcedIP = CleanFieldText(Trim(f.forced_ip));
  server->AuthType = f.check_password ? 1 : 0;
  server->MyPassword = CleanFieldText(f.my_password);
  server->RemotePassword = CleanFieldText(f.remote_password);
  // Without this, a later ApplyLinkDefaults would replace the passwords just entered with the
  // configured link password.
  server->DefaultPasswords = false;
  server->Compression = f.compression >= 0 && f.compression <= 2 ? static_cast<uint8_t>(f.compression) : 3;
  server->RelinkDelay = f.relink ? static_cast<uint32_t>(std::clamp<int32_t>(f.relink_minutes, 1, 60)) * 60000u : 0;
  server->Comment = CleanFieldText(f.comment);
  RefreshServersView(s);
}

// "host value" of the servers view's popup menu.
TServer* PopupEntry(Server& s, const std::string& text, std::string& value) {
  std::vector<std::string> args = SplitArgs(Trim(text));
  if (args.empty()) return nullptr;
  value = args.size() > 1 ? args[1] : std::string();
  return FindServer(s, args[0], false);
}

}  // namespace

// The product is computed unsigned, so a huge number wraps instead of overflowing. For example, 5
// gives 300000 ms and is kept; 600 gives 36000000 ms, which exceeds an hour and is divided by 60
// to 600000 ms, that is 600 seconds.
uint32_t NormalisedRelinkDelay(int64_t minutes) {
  uint32_t ms = static_cast<uint32_t>(static_cast<uint64_t>(minutes) * 60000u);
  if (ms < 60000) ms = 0;
  if (ms > 3600000) ms /= 60;
  return ms;
}

namespace {

// Appends the usable entries to ServerList and counts data lines against well-formed entries. A
// line with too few fields or an invalid host raises only the first count.
LineTally ReadServerLines(Server& s, const std::vector<std::string>& lines) {
  LineTally tally;
  // Without the version line, a host and a port are enough; from that line on, an entry needs at
  // least five fields, through the authentication type.
  size_t minimum = 2;
  std::vector<std::string> f;
  for (const std::string& line : lines) {
    if (line == "# Version 2") minimum = 5;
    SplitLine(line, f);
    // The blank test comes first because front() must not be called on an empty string.
    if (TrimView(line).empty() || line.front() == '#') continue;
    ++tally.data_lines;
    if (f.size() < minimum) continue;
    const std::string host = LowerCase(f[0]);
    if (!IsValidHostName(host)) continue;
    ++tally.entries;  // a repeated or own name is no damage
    // Entries are pushed as they are read, so this also finds repeats within the file: the first
    // line for a host wins.
    if (FindServer(s, host, false) || f[0] == s.settings.report_host) continue;
    std::unique_ptr<TServer> server = MakeServer(s, host, PortOr8888(f[1]));
    if (f.size() > 4) {
      server->MyPassword = CleanFieldText(f[2]);
      server->RemotePassword = CleanFieldText(f[3]);
      std::optional<int64_t> auth = ParseInt(f[4]);
      if (auth && *auth >= 0 && *auth <= 255) server->AuthType = static_cast<uint8_t>(*auth);
    } else {
      // The configured password may not be known yet, so the entry is only marked here and
      // ApplyLinkDefaults fills both passwords in.
      server->DefaultPasswords = true;
    }
    if (f.size() > 5) server->Compression = CompressionOr3(f[5]);
    if (f.size() > 6) server->RelinkDelay = NormalisedRelinkDelay(NumberOr(f[6], 0));
    if (f.size() > 7) server->Comment = CleanFieldText(f[7]);
    if (f.size() > 8) server->ForcedIP = CleanFieldText(f[8]);
    if (f.size() > 9) server->Alias = CleanFieldText(f[9]);
    server->Redirects = 0;
    s.links->ServerList.push_back(std::move(server));
  }
  return tally;
}

}  // namespace

void LoadServerList(Server& s) {
  const std::string path = ServersPath(s);
  const DataFileLoad load = LoadDataFile(path, [&s](const std::vector<std::string>& lines) { return ReadServerLines(s, lines); });
  if (load.status == DataFileLoad::Status::kSetAside || load.status == DataFileLoad::Status::kHeld)
    s.logs.LogError("LoadServers : exception cannot read " + path + (load.aside.empty() ? "" : "; kept as " + load.aside));
  s.NoteDataFileLoad("servers", load);
}


// Clearing DefaultPasswords makes the password step happen once per entry; a later call leaves
// passwords that are already set alone.
void ApplyLinkDefaults(Server& s) {
  auto& list = s.links->ServerList;
  // The file was read before the configuration said what this server is called.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&s](const std::unique_ptr<TServer>& sv) {
                              // Erasing destroys the TServer, since the list owns it, so an entry
                              // under our own name goes only while it is disconnected.
                              return sv->State == LinkState::kDisconnected && sv->Host == s.settings.report_host;
                            }),
             list.end());
  for (const auto& server : list) {
    if (!server->DefaultPasswords) continue;
    server->MyPassword = server->RemotePassword = s.settings.link_password;
    server->DefaultPasswords = false;
  }
}

// Returns false, after logging, when the write fails. The list itself is not changed, so the call
// can be repeated.
bool SaveServerList(Server& s) {
  std::vector<std::string> lines;
  for (const auto& server : s.links->ServerList) {
    if (server->Host == s.settings.report_host) continue;
    // The field order must match the indexes ReadServerLines uses, f[0] for the host through f[9]
    // for the alias. Division drops part minutes: 90000 ms is written as 1.
    std::string line = server->Host + " " + std::to_string(server->Port) + " " + FileField(server->MyPassword) + " " +
                       FileField(server->RemotePassword) + " " + std::to_string(server->AuthType) + " " +
                       std::to_string(server->Compression) + " " + std::to_string(server->RelinkDelay / 60000) + " " +
                       FileField(server->Comment) + " " + FileField(server->ForcedIP) + " " + FileField(server->Alias);
    lines.push_back(std::move(line));
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  // The header's first line is what makes the next load demand five fields, so it has to stay
  // exactly as ReadServerLines compares it.
  std::string text = kHeader;
  for (const std::string& line : lines) text += line + "\n";
  const std::string path = ServersPath(s);
  if (WriteFileAtomic(path, text, 0600)) return true;
  s.logs.LogError("SaveServers : exception cannot write " + path);
  return false;
}

// The form of the text depends on the request: a host with an optional port to add, a host alone
// to show or apply attributes, and "host value" for the popup settings. Unknown requests are
// ignored.
void HandleServerListEdit(Server& s, int request, const std::string& text) {
  std::string value;
  switch (static_cast<WindowRequest>(request)) {
    case WindowRequest::kAddServer:
      AddEntry(s, text);
      return;
    case WindowRequest::kShowServerAttributes:
      ShowAttributes(s, Trim(text));
      return;
    case WindowRequest::kApplyServerAttributes:
      ApplyAttributes(s, Trim(text));
      return;
    case WindowRequest::kSetServerCompression:
      if (TServer* server = PopupEntry(s, text, value)) {
        server->Compression = CompressionOr3(value);
        RefreshServersView(s);
      }
      return;
    case WindowRequest::kSetServerRelinkDelay:
      if (TServer* server = PopupEntry(s, text, value)) {
        int64_t ms = NumberOr(value, 0);
        // The popup's value is already in milliseconds, unlike the minutes of the file and the
        // dialog. Clamping before the cast turns a negative value into 0, no relink, and keeps a
        // large one from wrapping.
        server->RelinkDelay = static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max()));
        RefreshServersView(s);
      }
      return;
    default:
      return;
  }
}

}  // namespace velkor
