// The worker's side of the settings dialog: the snapshot it hands over, the change payload,
// and storing a change by the rules that read `config`, step by step.
#include "server/settings_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "config/config_file.h"
#include "config/profile.h"
#include "core/text_file.h"
#include "server/server.h"
#include "support/test_server.h"
#include "users/users.h"

namespace velkor {
namespace {

// Runs the settings exchange between worker and window against a server started in a temporary
// folder on a loopback port. A test sends a SettingsChange or asks for a snapshot, then compares
// the settings in memory, the config read back from disk and the calls SettingsFrontend recorded.
// The tests call the bridge functions directly, except the last, which posts requests and runs one
// loop pass to have them served.
class SettingsFrontend : public test::RecordingFrontend {
 public:
  void ShowSettings(const SettingsSnapshot& s) override { snapshots.push_back(s); }
  void SettingsChanged(const WindowSettings& s) override { changed.push_back(s); }
  std::vector<SettingsSnapshot> snapshots;
  std::vector<WindowSettings> changed;
};

// The server is declared last so that it is destroyed first, while the folder, clock and frontend
// it was given still exist.
struct SettingsServer {
  test::TempDir dir;
  ManualClock clock;
  SettingsFrontend frontend;
  uint16_t port = test::FreePort();
  std::unique_ptr<Server> server;

  explicit SettingsServer(const std::string& config = {}) {
    // The caller's text follows the Language line, so bare keys such as Alias=old still belong to
    // [Server]; keys of another section need their own header first.
    dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(port) +
                            "\nSocketsInterface=127.0.0.1\nReportHost=localhost\nLanguage=english\n" + config);
    server = std::make_unique<Server>(dir.path(), clock, frontend);
    server->CreateWindowState();
    server->CreateThread();
    server->ExecuteStart();
  }
  ~SettingsServer() {
    server->RequestStop();
    server->ExecuteFinish();
  }
  Server& s() { return *server; }
  // The change goes through its text form, as when the window posts it, so these tests cover
  // encoder and decoder too.
  void Apply(const SettingsChange& c) { ApplySettingsChange(s(), EncodeSettingsChange(c)); }
  std::string File(const char* section, const char* key) {
    Profile p;
    // A fresh Profile reads the disk at each call, so this shows what was written, not what the
    // server holds. The fallback tells a missing key from an empty value.
    p.LoadFile(dir.File("config"));
    return p.ReadString(section, key, "<none>");
  }
};

TEST(SettingsChange, RoundTripsAndRefusesMalformedPayloads) {
  SettingsChange c;
  // Tabs separate the fields of the payload, yet one inside the value has to survive, as do the
  // spaces around the alias below.
  c.memory = {{"Server", "MaxConnections", "42"}, {"Blocked", "CustomMessage", "a\tb = c"}};
  c.file = {{"Server", "Alias", " two words "}};
  c.set_announcements = true;
  c.announcements = {"first", "", "third"};
  c.console_speed = 7;
  SettingsChange out;
  ASSERT_TRUE(DecodeSettingsChange(EncodeSettingsChange(c), out));
  EXPECT_EQ(out, c);

  // A value never carries a line break into the payload (nor into the file).
  SettingsChange broken;
  broken.memory = {{"Server", "BanMail", "x\ny\rz"}};
  // The first change is still in out; finding the new value at index 0 shows that decoding
  // replaces and does not append.
  ASSERT_TRUE(DecodeSettingsChange(EncodeSettingsChange(broken), out));
  EXPECT_EQ(out.memory.at(0).value, "x y z");

  // Nothing to announce is still an announcement change (every slot empty).
  SettingsChange cleared;
  cleared.set_announcements = true;
  ASSERT_TRUE(DecodeSettingsChange(EncodeSettingsChange(cleared), out));
  EXPECT_TRUE(out.set_announcements);
  EXPECT_TRUE(out.announcements.empty());

  // In order: an unknown record letter, M without key and value, an empty section, a slot with no
  // opening a line, a slot that is no number, one far too high, a speed in words, a negative
  // speed, and an a line with a field. The preset speed of 3 shows whether a refused payload
  // touched its target.
  for (const char* bad : {"X\tServer\tKey\tValue\n", "M\tServer\n", "M\t\tKey\tv\n", "A\t1\tline\n",
                          "a\nA\tone\tline\n", "a\nA\t99999\tline\n", "S\tfast\n", "S\t-1\n", "a\tb\n"}) {
    SettingsChange unchanged;
    unchanged.console_speed = 3;
    EXPECT_FALSE(DecodeSettingsChange(bad, unchanged)) << bad;
    EXPECT_EQ(unchanged.console_speed, 3) << bad;
  }
}

TEST(SettingsBridge, TheSnapshotHoldsTheSettingsAndTheFileButNoPasswords) {
  SettingsServer w("Alias=other\n[Napigator]\nPassword=hidden\nUser=me\n");
  Server& s = w.s();
  s.settings.announcements.lines = {"one", "", "three"};
  // Written after the start, so the snapshot has to read the file when it is asked for. Carriage
  // returns and the final line break are dropped.
  w.dir.Write("motd", "Hello\r\nthere\n");
  ShowSettingsSnapshot(s, "17");
  ASSERT_EQ(w.frontend.snapshots.size(), 1u);
  const SettingsSnapshot& snap = w.frontend.snapshots[0];
  EXPECT_EQ(snap.serial, 17u);
  // An optional keeps an absent key apart from an empty value: the password has to be missing from
  // both lists, not blank.
  auto find = [](const std::vector<SettingValue>& v, const char* section, const char* key) -> std::optional<std::string> {
    for (const SettingValue& e : v)
      if (e.section == section && e.key == key) return e.value;
    return std::nullopt;
  };
  EXPECT_EQ(find(snap.memory, "Server", "TimeoutLogin"), "60000");
  EXPECT_EQ(find(snap.memory, "Share", "MinShareSize"), "0");
  EXPECT_EQ(find(snap.memory, "Napigator", "User"), "me");
  EXPECT_EQ(find(snap.memory, "Napigator", "Password"), std::nullopt);
  EXPECT_EQ(find(snap.file, "Napigator", "Password"), std::nullopt);
  EXPECT_EQ(find(snap.file, "Server", "Alias"), "other");
  EXPECT_EQ(find(snap.defaults, "Levels", "Moderator"), "Moderator");
  EXPECT_TRUE(snap.file_read);
  EXPECT_EQ(snap.ports, std::vector<int32_t>{w.port});
  EXPECT_EQ(snap.announcements, (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(snap.motd, "Hello\nthere");
  EXPECT_EQ(snap.handle_in_use, s.settings.server_handle);
  EXPECT_EQ(snap.report_host_in_use, "localhost");
  EXPECT_EQ(snap.console_speed, 0);
  ASSERT_TRUE(snap.valid_console_name);
  EXPECT_TRUE(snap.valid_console_name("admin"));
  EXPECT_TRUE(snap.valid_console_name("Moderator"));
  EXPECT_FALSE(snap.valid_console_name("operserv"));
  EXPECT_FALSE(snap.valid_console_name("two words"));
}

TEST(SettingsBridge, ChangesAreStoredByTheRulesThatReadTheFile) {
  const uint16_t meta = test::FreePort();
  SettingsServer w("MetaServer=1\nMetaPort=" + std::to_string(meta) + "\n");
  Server& s = w.s();
  // Differs from the default of 60000, so the check below can tell a value that stayed from one
  // reset to the default.
  s.settings.timeout_login = 61000;
  SettingsChange c;
  c.memory = {
      {"Share", "MinShareSize", "5"},               // MiB in the file, bytes in memory
      {"Server", "AllowedServers", "Alpha BETA"},   // lower-cased as when read
      {"Server", "TimeoutLogin", "soon"},           // not a number: the value held stays
      {"Napigator", "ReportPort", "4321"},          // not a port the server listens on
      {"Dagsta", "ReportPort", std::to_string(meta)},  // the meta port while the meta server is on
      {"Dagsta", "Delay", "1000"},                  // below the least delay
      {"Server", "ReportHost", "elsewhere"},        // a key the save does not write: ignored
      {"colors", "CLTEXT", "255"},                  // names compare case-insensitively
  };
  w.Apply(c);
  EXPECT_EQ(s.settings.share.min_share_size, int64_t{5} * 1048576);
  EXPECT_EQ(s.settings.allowed_servers, "alpha beta");
  EXPECT_EQ(s.settings.timeout_login, 61000);
  // 4321 is refused and the listening port stands; the next check accepts a port because the meta
  // server uses it.
  EXPECT_EQ(s.settings.napigator.report_port, w.port);
  EXPECT_EQ(s.settings.dagsta.report_port, meta);
  EXPECT_EQ(s.settings.dagsta.delay, 60000);
  EXPECT_EQ(s.settings.report_host, "localhost");
  EXPECT_EQ(s.settings.colors.clText, 255);
  // The window is told what it shows of the settings.
  ASSERT_EQ(w.frontend.changed.size(), 1u);
  EXPECT_EQ(w.frontend.changed[0].colours.text, 255u);
  // Memory only: the file is written by the save at the end.
  EXPECT_EQ(w.File("Share", "MinShareSize"), "<none>");
}

TEST(SettingsBridge, FileKeysAreWrittenAtOnceAndAnAliasEqualToTheHostIsRemoved) {
  SettingsServer w("Alias=old\n");
  SettingsChange c;
  c.file = {{"Server", "Ports", "7001 7002"}, {"Channels", "IRCStyle", "1"}, {"Server", "Alias", "new_name"}};
  w.Apply(c);
  EXPECT_EQ(w.File("Server", "Ports"), "7001 7002");
  EXPECT_EQ(w.File("Channels", "IRCStyle"), "1");
  EXPECT_EQ(w.File("Server", "Alias"), "new_name");
  EXPECT_EQ(w.s().settings.ports, std::vector<int32_t>{w.port});  // at the next start
  // Trimmed, this equals ReportHost, so the key is deleted instead of being written with the same
  // name.
  c.file = {{"Server", "Alias", " localhost "}};
  w.Apply(c);
  EXPECT_EQ(w.File("Server", "Alias"), "<none>");
  // The mask keeps the nine read, write and execute bits, which have to come to 0600 after the
  // rewrite.
  EXPECT_EQ(std::filesystem::status(w.dir.File("config")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(SettingsBridge, AFileThatCannotBeWrittenEndsTheChangeAfterTheMemorySteps) {
  SettingsServer w;
  Server& s = w.s();
  s.settings.announcements.lines = {"kept"};
  std::vector<std::string> speeds;
  // Takes the place of the handler for 700 and notes its argument, which shows whether a console
  // speed was issued.
  s.handler_overrides[700] = [&speeds](Server& server) { speeds.push_back(server.current.cmd.cmd); };
  // `config` turns into something that cannot be read nor replaced.
  std::filesystem::remove(w.dir.File("config"));
  std::filesystem::create_directory(w.dir.File("config"));
  SettingsChange c;
  // The change has something for each step. Memory is stored first; the failed file write then
  // ends it before the announcements and the speed.
  c.memory = {{"Server", "MaxConnections", "42"}};
  c.file = {{"Console", "User", "Boss"}};
  c.set_announcements = true;
  c.announcements = {"lost"};
  c.console_speed = 4;
  w.Apply(c);
  EXPECT_EQ(s.settings.max_users, 42);
  EXPECT_EQ(s.settings.announcements.lines, std::vector<std::string>{"kept"});
  EXPECT_TRUE(speeds.empty());
  // Frees the name again for the save when the fixture shuts the server down.
  std::filesystem::remove(w.dir.File("config"));
}

TEST(SettingsBridge, AnnouncementSlotsAndTheConsoleSpeedFollowTheFile) {
  SettingsServer w;
  Server& s = w.s();
  std::vector<std::string> speeds;
  s.handler_overrides[700] = [&speeds](Server& server) { speeds.push_back(server.current.cmd.cmd); };
  SettingsChange c;
  c.set_announcements = true;
  // Three of 70 slots are filled. The spaces around the first go, the gap at index 1 stays, the
  // entry at 69 is dropped and the empty slots after the third are cut, which leaves three lines.
  c.announcements.assign(70, std::string());
  c.announcements[0] = " first ";
  c.announcements[2] = "third";
  c.announcements[69] = "beyond the last line";
  c.console_speed = 6;
  w.Apply(c);
  EXPECT_EQ(s.settings.announcements.lines, (std::vector<std::string>{"first", "", "third"}));
  EXPECT_EQ(speeds, std::vector<std::string>{"6"});
  // The file keeps the lines, not the gaps.
  s.SaveConfiguration();
  EXPECT_EQ(SplitTextLines(w.dir.Read("announcements")), (std::vector<std::string>{"first", "third"}));
}

TEST(SettingsBridge, TheMotdIsWrittenThenLoaded) {
  SettingsServer w;
  Server& s = w.s();
  SaveMotdText(s, "line one\r\nline two\n");
  EXPECT_EQ(w.dir.Read("motd"), "line one\nline two\n");
  EXPECT_EQ(s.users->MotdLines.ToVector(), (std::vector<std::string>{"line one", "line two"}));
  // Not written: the message of the day stays the one in effect.
  std::filesystem::remove(w.dir.File("motd"));
  std::filesystem::create_directory(w.dir.File("motd"));
  // Loading depends on a successful write, and the folder in the file's place makes the write
  // fail.
  SaveMotdText(s, "never");
  EXPECT_EQ(s.users->MotdLines.ToVector(), (std::vector<std::string>{"line one", "line two"}));
  std::filesystem::remove(w.dir.File("motd"));
}

TEST(SettingsBridge, TheWindowsRequestsReachTheirHandlers) {
  SettingsServer w;
  Server& s = w.s();
  s.PostToWorker(WindowRequest::kShowSettings, "3");
  SettingsChange c;
  c.memory = {{"Server", "MaxClones", "4"}};
  s.PostToWorker(WindowRequest::kApplySettings, EncodeSettingsChange(c));
  s.PostToWorker(WindowRequest::kShowSettings, "4");
  s.PostToWorker(WindowRequest::kApplySettings, "garbage");
  s.PostToWorker(WindowRequest::kDisconnectAnnouncer, "napigator");
  // One pass serves the queue in posting order: the first snapshot shows a limit of 1, the change
  // is stored, the second shows 4. The garbage payload after it must leave the 4 alone.
  s.LoopIteration();
  EXPECT_EQ(s.settings.max_clones, 4);
  ASSERT_EQ(w.frontend.snapshots.size(), 2u);
  auto clones = [](const SettingsSnapshot& snap) {
    for (const SettingValue& v : snap.memory)
      if (v.key == "MaxClones") return v.value;
    return std::string();
  };
  // In order: the second snapshot sees the change.
  EXPECT_EQ(clones(w.frontend.snapshots[0]), "1");
  EXPECT_EQ(clones(w.frontend.snapshots[1]), "4");
  EXPECT_EQ(w.frontend.snapshots[1].serial, 4u);
}

}  // namespace
}  // namespace velkor
