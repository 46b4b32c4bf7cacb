// Reading and writing the configuration file `config` of the program directory.
//
// LoadConfig runs once before the worker starts and fills a Settings from the file, with the
// first-run and upgrade steps and one start-up log line per step. What lives outside the
// settings (the setup form, the language chooser and the language file, the console user
// and its lists) is reached through ConfigHooks, so the window and the headless daemon can
// each supply their own. SaveConfig writes the settings back into the existing file: keys it
// does not own and lines it does not understand stay as they were. A damaged or missing file
// never stops the server: whatever cannot be read takes its default.
//
// The file holds the announcer passwords, so it is always written owner-readable only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/profile.h"
#include "config/settings.h"

namespace velkor {

// A value of the file that could not be used as written, and what is used instead. A key
// that is missing is no warning: its default is meant.
struct ConfigWarning {
  std::string section, key;
  std::string value;    // as written (for Ports: the one entry)
  std::string problem;  // "is not a number", ...
  std::string used;     // what the server uses instead
  // One line for the log:
  // `config: [Server] MaxConnections="lots" is not a number (used instead: 500)`.
  std::string Text() const;
};

struct ConfigHooks {
  // One line of the start-up log per step ("mainform::loadconfig: ...").
  std::function<void(std::string_view)> log;
  // The first-run setup, shown when the file is missing or older than 1.9.9. The window's
  // setup form writes Version, Ports, ReportHost and [Console] User into the file itself.
  // Unset: WriteFirstRunConfig (a complete file of defaults when there is none).
  std::function<void()> first_run;
  // The language chooser, when Language is empty; returns the chosen name (without ".lng").
  // Unset, or an empty answer: "english".
  std::function<std::string()> choose_language;
  // Loads the named language file over the built-in English table (any name but "english").
  std::function<void(const std::string&)> load_language;
  // Creates the console user from settings.console.
  std::function<void()> setup_console;
  // Loads the console user's files `hotlist` and `ignored`.
  std::function<void()> load_console_lists;
  // Source of the random network handle chosen when ServerHandle is 0. Unset: the system's
  // random device.
  std::function<uint32_t()> random;
  // Told of every value that is not used as written, in the order of reading. Unset: the
  // defaults are used without a word.
  std::function<void(const ConfigWarning&)> warn;
  // Told when `config` is there but cannot be read (a folder, no permission): every key
  // takes its default, as for a missing file, but no setup runs and SaveConfig leaves the
  // file alone. The line names the file and why.
  std::function<void(const std::string&)> unreadable;
  // Reads without writing: no first-run file, and the upgrade corrections and the old-format
  // conversion apply to the settings only (a check of the folder, which must change nothing).
  bool read_only = false;
};

struct SaveOptions {
  // [Console] Speed and UserMode are written only while the server runs (the caller copies
  // them from the console user into the settings first).
  bool console_state = true;
};

// A fresh default link password: 8 lower-case letters from the system's random source.
std::string RandomLinkPassword();

// The path of `config` in the program directory (which may or may not end with '/').
std::string ConfigPath(const std::string& program_dir);

// Fills `settings` from `config` of `program_dir` (every member is reset to its default
// first). Writes the upgrade corrections and the old-format conversion back into the file
// (unless read_only). A value that is not a number, and a Ports entry that is not a port in
// 1..65535 or beyond the eighth, takes its default and is reported through hooks.warn.
void LoadConfig(Settings& settings, const std::string& program_dir, const ConfigHooks& hooks);
// The same from the text of a `config` file, without touching any file: no first-run step,
// nothing written back, no "announcements".
void LoadConfigText(Settings& settings, std::string_view text, const ConfigHooks& hooks = {});

// Writes the settings into `config` (created when missing) and rewrites `announcements`.
// Not written: Ports, ReportHost, Alias, ServerHandle, [Console] User, [Channels] IRCStyle
// and LowerCase, [Napigator] FakeIP. False when `config` could not be replaced.
bool SaveConfig(const Settings& settings, const std::string& program_dir, const SaveOptions& options = {});

// The settings in the file's own form: every key SaveConfig writes, with the value it would
// write (the window's geometry and the console user's keys included).
Profile SettingsProfile(const Settings& settings);

// Stores the keys of `changes` into `settings` by the rules that read the file (a value that
// is not a number keeps the one held; the server lists are lower-cased, the announcers'
// reported port and delay corrected). Keys SaveConfig does not write are ignored.
void ApplySettingsProfile(Settings& settings, const Profile& changes);

// Reads `config`, lets `edit` change it and writes it back (created when missing). False,
// and the file untouched, when it exists but cannot be read or cannot be replaced.
bool UpdateConfigFile(const std::string& program_dir, const std::function<void(Profile&)>& edit);

// The [Metrics] keys of `config` in `program_dir` as LoadConfig would read them (defaults
// for a missing file), without any of its other steps and without writing anything: what
// a status query of a running server needs.
MetricsSettings ReadMetricsSettings(const std::string& program_dir);

// The headless first run: writes Version 2.3.0 and the keys of the setup form (Ports,
// ReportHost, [Console] User; their values in the file or the defaults) and, when there was
// no file at all, every key SaveConfig writes, so an empty folder gets a complete `config`.
bool WriteFirstRunConfig(const std::string& program_dir);

}  // namespace velkor
