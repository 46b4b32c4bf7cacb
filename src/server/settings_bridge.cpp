/*
 * Answers the settings dialog from the worker's side: it gathers what a page shows and carries out
 * what the page sends back. Requests arrive through the window queue, which SyncData empties, with
 * the request's text as the argument. Loading builds three key lists (memory, defaults, `config`)
 * in one format, so they can be compared key by key, and adds live values such as the ports.
 * Applying goes memory first, then the file, then announcements and console speed.
 */
#include "server/settings_bridge.h"

#include <algorithm>
#include <filesystem>

#include "announce/announce.h"
#include "config/config_file.h"
#include "config/profile.h"
#include "core/enums.h"
#include "core/text.h"
#include "core/text_file.h"
#include "server/server.h"
#include "server/window_bridge.h"
#include "users/users.h"

namespace velkor {

namespace {

// The window has no use for the announcers' passwords, which it only ever sets.
bool Secret(const std::string& section, const std::string& key) {
  // Both names must match: a Password key in another section still reaches the window.
  return SameText(key, "Password") && (SameText(section, "Napigator") || SameText(section, "Dagsta"));
}

std::vector<SettingValue> Values(const Profile& p) {
  std::vector<SettingValue> out;
  for (const std::string& section : p.Sections())
    for (auto& [key, value] : p.SectionValues(section))
      if (!Secret(section, key)) out.push_back({section, key, value});
  return out;
}

bool WriteFileKeys(Server& s, const std::vector<SettingValue>& keys) {
  return UpdateConfigFile(s.ProgramDir, [&](Profile& p) {
    for (const SettingValue& v : keys) {
      // An alias equal to the name the server runs with says nothing of its own.
      if (SameText(v.section, "Server") && SameText(v.key, "Alias") && Trim(v.value) == s.settings.report_host)
        p.DeleteKey(v.section, v.key);
      else
        p.WriteString(v.section, v.key, v.value);
    }
  });
}

void StoreAnnouncements(Server& s, const std::vector<std::string>& slots) {
  std::vector<std::string>& lines = s.settings.announcements.lines;
  // Slots beyond kMaxAnnouncements are dropped. Blank slots in the middle keep their place and
  // only trailing ones go: "a", " ", "b", "" is stored as "a", "", "b".
  lines.assign(std::min(slots.size(), kMaxAnnouncements), std::string());
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = Trim(slots[i]);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

}  // namespace

SettingsSnapshot MakeSettingsSnapshot(Server& s, uint32_t serial) {
  SettingsSnapshot snap;
  snap.serial = serial;
  snap.memory = Values(SettingsProfile(s.settings));
  snap.defaults = Values(SettingsProfile(Settings{}));
  const std::string path = ConfigPath(s.ProgramDir);
  Profile file;
  std::error_code ec;
  // A missing `config` counts as read, with no keys; false means that it exists but could not be
  // loaded.
  snap.file_read = file.LoadFile(path) || !std::filesystem::exists(path, ec);
  snap.file = Values(file);
  snap.ports = s.settings.ports;
  snap.announcements = s.settings.announcements.lines;
  std::vector<std::string> motd;
  if (ReadTextLines(s.ProgramDir + "motd", motd)) {
    for (size_t i = 0; i < motd.size(); ++i) snap.motd += (i ? "\n" : "") + motd[i];
  }
  snap.handle_in_use = s.settings.server_handle;
  snap.report_host_in_use = s.settings.report_host;
  // Without an online console user, console_speed keeps the snapshot's initial value.
  TLocalUser* console = s.users ? s.users->ConsoleUser : nullptr;
  if (console && console->OnlineUser) snap.console_speed = console->OnlineUser->Speed;
  snap.valid_console_name = [](const std::string& name) { return IsValidNick(name, true); };
  return snap;
}

void ShowSettingsSnapshot(Server& s, const std::string& serial) {
  uint32_t n = 0;
  // Reads leading digits only: "12x" gives 12, and an empty text gives 0.
  for (char c : serial) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  s.frontend().ShowSettings(MakeSettingsSnapshot(s, n));
}

void ApplySettingsChange(Server& s, const std::string& payload) {
  SettingsChange c;
  if (!DecodeSettingsChange(payload, c)) {
    s.logs.LogError("settings: a change from the window that could not be read was dropped");
    return;
  }
  if (!c.memory.empty()) {
    Profile changes;
    for (const SettingValue& v : c.memory) changes.WriteString(v.section, v.key, v.value);
    ApplySettingsProfile(s.settings, changes);
    s.frontend().SettingsChanged(MakeWindowSettings(s.settings));
  }
  // A failed write skips the announcements and the speed, but the memory changes above stay in
  // force.
  if (!c.file.empty() && !WriteFileKeys(s, c.file)) return;
  if (c.set_announcements) StoreAnnouncements(s, c.announcements);
  // -1 means the page left the speed alone. The change runs as the console user's own command 700,
  // and does nothing when there is no console user.
  if (c.console_speed != -1) s.DispatchConsoleCommand(700, std::to_string(c.console_speed));
}

void SaveMotdText(Server& s, const std::string& text) {
  if (!WriteFileAtomic(s.ProgramDir + "motd", JoinTextLines(SplitTextLines(text)))) return;
  LoadMotd(s);
}

void DisconnectAnnouncerNow(Server& s, const std::string& which) {
  // The flag picks the announcer: false for Napigator, true for Dagsta. The match is exact, and
  // another name does nothing.
  if (which == "napigator") DisconnectAnnouncer(s, false);
  else if (which == "dagsta") DisconnectAnnouncer(s, true);
}

}  // namespace velkor
