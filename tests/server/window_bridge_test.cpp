// What the worker hands to a window: status figures, captions, settings, console commands
// split, sounds, the language switch and chooser, the log switches and the first-run form.
#include "server/window_bridge.h"

#include <gtest/gtest.h>

#include <optional>

#include "config/profile.h"
#include "users/users.h"
#include "support/test_client.h"
#include "support/test_server.h"

namespace velkor {
namespace {

// A window that records what it is handed.
class WindowFrontend : public test::RecordingFrontend {
 public:
  bool WindowTimerDisabled() const override { return true; }
  void RunWindowTimer(const WindowStatus& s) override { status.push_back(s); }
  void PlaySound(const std::string& path) override { sounds.push_back(path); }
  void ApplyTexts(const WindowTexts& t) override { texts.push_back(t); }
  void ShowConsoleReply(const ConsoleCommand& c) override { replies.push_back(c); }
  void ShowLanguageChooser(const std::vector<LanguageChoice>& c, const std::string& current) override {
    chooser = c;
    chooser_current = current;
  }
  // The call is counted even without an answer, and kNoForm then leaves the form as it was. With
  // an answer, the prefilled form is kept for the test before it is overwritten. valid_admin is
  // carried over from the server's form, since the answers in these tests do not set it.
  SetupResult RunFirstRunSetup(FirstRunSetup& form) override {
    ++setups;
    if (!setup_answer) return SetupResult::kNoForm;
    seen_form = form;
    FirstRunSetup answer = *setup_answer;
    answer.valid_admin = form.valid_admin;
    form = answer;
    return setup_result;
  }
  void ApplyWindowSettings(const WindowSettings& s) override { applied = s; }
  bool CollectWindowSettings(WindowSettings& s) override {
    // Until a test sets collected, this reports that there is nothing to hand back and leaves s
    // alone.
    if (!collected) return false;
    s = *collected;
    return true;
  }

  std::vector<WindowStatus> status;
  std::vector<std::string> sounds;
  std::vector<WindowTexts> texts;
  std::vector<ConsoleCommand> replies;
  std::vector<LanguageChoice> chooser;
  std::string chooser_current;
  int setups = 0;
  std::optional<FirstRunSetup> setup_answer;
  SetupResult setup_result = SetupResult::kAccepted;
  FirstRunSetup seen_form;
  std::optional<WindowSettings> applied;
  std::optional<WindowSettings> collected;
};

// A server with that window, in a folder of its own.
struct WindowServer {
  test::TempDir dir;
  ManualClock clock;
  WindowFrontend frontend;
  uint16_t port = test::FreePort();
  std::unique_ptr<Server> server;

  // Without a configuration (a first run) the server is made but not started: its default
  // ports would listen beyond loopback.
  explicit WindowServer(std::optional<std::string> config = std::string(),
                        std::optional<FirstRunSetup> setup = std::nullopt,
                        SetupResult result = SetupResult::kAccepted)
      : started(config.has_value()) {
    // An empty text still writes the base file and starts the server; nullopt alone makes a first
    // run. Keys added without a header fall into [Server].
    if (config)
      dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(port) +
                              "\nSocketsInterface=127.0.0.1\nReportHost=localhost\nLanguage=english\n" + *config);
    // The answer has to be in place before the server is made, because the first-run form is asked
    // for before this constructor returns.
    frontend.setup_answer = std::move(setup);
    frontend.setup_result = result;
    server = std::make_unique<Server>(dir.path(), clock, frontend);
    server->CreateWindowState();
    if (!started) return;
    server->CreateThread();
    server->ExecuteStart();
  }
  ~WindowServer() {
    server->RequestStop();
    if (started) server->ExecuteFinish();
  }
  bool started;
  void Pump() { server->LoopIteration(); }
  // Time moves by the manual clock, and the loop pass after it lets the server act on the new
  // time, so no test has to sleep.
  void Advance(uint32_t ms) {
    clock.Advance(ms);
    Pump();
  }
};

TEST(WindowBridge, LogSwitchesRoundTripAndMalformedTextsChangeNothing) {
  LogSwitches d;
  // The text is six digits, 0 or 1, parted by single spaces; by default the second switch alone is
  // off.
  EXPECT_EQ(EncodeLogSwitches(d), "1 0 1 1 1 1");
  LogSwitches other{false, true, false, true, false, true};
  LogSwitches out;
  ASSERT_TRUE(DecodeLogSwitches(EncodeLogSwitches(other), out));
  EXPECT_EQ(out, other);
  // In order: nothing, three switches, seven switches, a digit above 1, two digits run together,
  // commas for spaces, and a letter. A refused text has to leave the target at its defaults.
  for (const char* bad : {"", "1 0 1", "1 0 1 1 1 1 1", "2 0 1 1 1 1", "10 1 1 1 1", "1,0,1,1,1,1", "x 0 1 1 1 1"}) {
    LogSwitches unchanged;
    EXPECT_FALSE(DecodeLogSwitches(bad, unchanged)) << bad;
    EXPECT_EQ(unchanged, LogSwitches{}) << bad;
  }
}

TEST(WindowBridge, EveryCaptionHasItsText) {
  Messages m;
  m.LoadBuiltInTexts();
  WindowTexts t = MakeWindowTexts(m);
  for (size_t i = 0; i < t.captions.size(); ++i) {
    EXPECT_FALSE(t.captions[i].empty()) << i;
    // This is Japanese for "undefined": a caption that holds this placeholder is not empty, yet it
    // counts as missing.
    EXPECT_NE(t.captions[i], "未定義") << i;
  }
  EXPECT_EQ(t[Caption::kMenuServer], "Server");
  EXPECT_EQ(t[Caption::kLogResume], "Resume");
}

TEST(WindowBridge, StatusTextsFollowTheCounters) {
  WindowServer w;
  Server& s = *w.server;
  s.totals.users.local_users = 2;
  s.totals.users.total_users = 5;
  s.totals.users.peak_local_users = 3;
  s.totals.shares.LocalFiles = 3;
  s.totals.shares.LocalBytes = 3ull << 29;  // 1.5 GiB
  s.totals.shares.NetworkFiles = 10;
  s.totals.shares.NetworkBytes = 5ull << 30;
  s.net.traffic.bytes_in_last_minute = 600;
  s.net.traffic.logins_total = 7;
  // 125 seconds are 2 minutes and 5 seconds, and the uptime shows whole minutes. RefreshTime
  // brings the moved clock into the server, as no loop pass runs here.
  w.clock.Advance(125000);
  s.RefreshTime();
  WindowStatus st = MakeWindowStatus(s);
  // 3 files for 2 users are shown as 1, without the fraction, while 1.50 GB for 2 users keeps two
  // decimals, 0.75. A GB here is 2^30 bytes.
  EXPECT_EQ(st.local, "Local: 2/500 users, 3 files, 1.50 GB (1/0.75 per user)");
  EXPECT_EQ(st.network, "Network: 5 users, 10 files, 5.00 GB (2/1.00 per user)");
  EXPECT_EQ(st.local_peak.rfind("Local peak: 3 users", 0), 0u) << st.local_peak;
  EXPECT_EQ(st.uptime, "Up 2 min");
  EXPECT_EQ(st.links, "Not linked");
  // 600 bytes in the last minute, divided by 60 seconds, give 10 B/s.
  EXPECT_EQ(st.bytes, "In: 10 B/s  Out: 0 B/s");
  EXPECT_EQ(st.total_data, "Total: 7 logins, 0 searches, 0 transfers");
  EXPECT_EQ(st.bandwidth_limit, "");
  EXPECT_EQ(st.local_users, 2u);
  EXPECT_EQ(st.network_users, 5u);
  EXPECT_EQ(st.report_host, "localhost");
  EXPECT_EQ(st.console_nick, "Admin");

  s.net.traffic.bytes_in_last_minute = 0;
  // Files are still counted but no users are left: the averages have to come out as 0 without a
  // division by that count.
  s.totals.users.local_users = s.totals.users.total_users = 0;
  st = MakeWindowStatus(s);
  EXPECT_EQ(st.bytes, "");  // nothing when both are 0
  EXPECT_EQ(st.local.find("(0/0.00 per user)") != std::string::npos, true) << st.local;
}

TEST(WindowBridge, TheWindowsTimerRoutineRunsAtMostEvery200Milliseconds) {
  WindowServer w;
  size_t before = w.frontend.status.size();
  EXPECT_GE(before, 1u);  // once as the window is made
  // 100 ms are too few for another run; the next 150 make 250 and allow one. The last Pump moves
  // no time, so it must not add a run.
  w.Advance(100);
  EXPECT_EQ(w.frontend.status.size(), before);
  w.Advance(150);
  EXPECT_EQ(w.frontend.status.size(), before + 1);
  w.Pump();
  EXPECT_EQ(w.frontend.status.size(), before + 1);
}

TEST(WindowBridge, SoundsReachTheWindowAsRecords) {
  WindowServer w("FriendSound=1\n");
  w.server->users->FriendsList.Append("alice");
  test::TestClient c;
  ASSERT_TRUE(c.Connect(w.port));
  c.Send(2, "alice secret 6699 \"bridge-test 1.0\" 3");
  // The server handles the login in its loop passes, so waiting for the reply has to pump it.
  ASSERT_TRUE(c.ReadUntil(3, [&] { w.Pump(); }));
  w.Pump();
  ASSERT_EQ(w.frontend.sounds.size(), 1u);
  EXPECT_EQ(w.frontend.sounds[0], w.server->ProgramDir + "friendlogin.wav");
}

TEST(WindowBridge, ConsoleCommandsArriveSplit) {
  WindowServer w;
  w.server->ToWindowQueue.Post(WindowRecord::kConsoleCommand, 628, "Bot \"hello there\" x y");
  w.server->SyncLog();
  ASSERT_EQ(w.frontend.replies.size(), 1u);
  const ConsoleCommand& c = w.frontend.replies[0];
  EXPECT_EQ(c.code, 628);
  // The quotes hold the two words together and are stripped in args. rest1 and rest2 are the raw
  // text after the first and the second argument, so rest1 still has its quotes.
  EXPECT_EQ(c.args, (std::vector<std::string>{"Bot", "hello there", "x", "y"}));
  EXPECT_EQ(c.rest1, "\"hello there\" x y");
  EXPECT_EQ(c.rest2, "x y");
}

TEST(WindowBridge, TheLanguageSwitchReloadsTheWindowsTexts) {
  WindowServer w;
  w.dir.Write("german.lng", "[Version]\nLanguage=Deutsch\nVersion=1\nComments=Test\n[Menu]\nMENU_SERVER=Dienst\n");
  // Lacks the Version and Comments keys that german.lng has, and so is left out of the chooser,
  // which lists two names.
  w.dir.Write("nocomment.lng", "[Version]\nLanguage=Nothing\n");
  w.server->PostToWorker(WindowRequest::kShowLanguages);
  w.Pump();
  ASSERT_EQ(w.frontend.chooser.size(), 2u);
  EXPECT_EQ(w.frontend.chooser[0].name, "english");
  EXPECT_EQ(w.frontend.chooser[1].name, "german");
  EXPECT_EQ(w.frontend.chooser[1].language, "Deutsch");
  EXPECT_EQ(w.frontend.chooser_current, "english");

  size_t before = w.frontend.texts.size();
  w.server->PostToWorker(WindowRequest::kSetLanguage, "german");
  w.Pump();
  ASSERT_EQ(w.frontend.texts.size(), before + 1);
  EXPECT_EQ(w.frontend.texts.back()[Caption::kMenuServer], "Dienst");
  EXPECT_EQ(w.frontend.texts.back()[Caption::kMenuLog], "Log");  // the file lacks it: English
  EXPECT_EQ(w.server->settings.language, "german");

  // Back to English: every text English again.
  w.server->PostToWorker(WindowRequest::kSetLanguage, "English");
  w.Pump();
  EXPECT_EQ(w.frontend.texts.back()[Caption::kMenuServer], "Server");

  // A name that leads out of the program directory is not a language.
  for (const char* bad : {"../german", "/tmp/german", ".hidden", ""}) {
    w.server->PostToWorker(WindowRequest::kSetLanguage, bad);
    w.Pump();
    EXPECT_EQ(w.server->settings.language, "english") << bad;
  }
}

TEST(WindowBridge, TheLogMenuSwitchesTheServersCategories) {
  WindowServer w;
  w.server->PostToWorker(WindowRequest::kSetLogSwitches, "0 1 0 1 0 0");
  // Handled after the valid text in the same pass; it must not reset the switches just set.
  w.server->PostToWorker(WindowRequest::kSetLogSwitches, "garbage");
  w.Pump();
  const LogSettings& l = w.server->settings.log;
  EXPECT_FALSE(l.login);
  EXPECT_TRUE(l.search);
  EXPECT_FALSE(l.browse);
  EXPECT_TRUE(l.transfers);
  EXPECT_FALSE(l.napigator);
  EXPECT_FALSE(l.dagsta);
}

TEST(WindowBridge, WindowSettingsGoToTheWindowAndBackIntoTheFile) {
  WindowServer w("[Interface]\nWidth=640\nCloseWindow=2\nHideStatus4=1\n[Colors]\nclError=123\n[Log]\nSearch=1\n");
  ASSERT_TRUE(w.frontend.applied);
  EXPECT_EQ(w.frontend.applied->width, 640);
  EXPECT_EQ(w.frontend.applied->close_window, 2);
  // HideStatus4 lands at index 2: the number in the key is two more than the index.
  EXPECT_EQ(w.frontend.applied->hide_status, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_EQ(w.frontend.applied->colours.error, 123u);
  EXPECT_TRUE(w.frontend.applied->log.search);
  // A copy of the applied values with three fields changed, so the checks below can tell the
  // window's values from those the file had at the start.
  WindowSettings back = *w.frontend.applied;
  back.close_window = 1;
  back.width = 700;
  back.away_message = "gone fishing";
  w.frontend.collected = back;
  // The fixture's destructor requests the stop and finishes once more, so both calls have to bear
  // a second run.
  w.server->RequestStop();
  w.server->ExecuteFinish();
  w.server->SaveConfiguration();
  Profile p;
  ASSERT_TRUE(p.LoadFile(w.dir.File("config")));
  EXPECT_EQ(p.ReadInt("Interface", "CloseWindow", -1), 1);
  EXPECT_EQ(p.ReadInt("Interface", "Width", -1), 700);
  EXPECT_EQ(p.ReadString("Interface", "AwayMessage"), "gone fishing");
}

TEST(WindowBridge, FirstRunWithoutAFormWritesEveryDefault) {
  WindowServer w(std::nullopt);
  // The frontend is asked once and answers that it has no form; the defaults are then written
  // without one.
  EXPECT_EQ(w.frontend.setups, 1);
  Profile p;
  ASSERT_TRUE(p.LoadFile(w.dir.File("config")));
  EXPECT_EQ(p.ReadString("Server", "Ports"), "3456 8888");
  EXPECT_TRUE(p.KeyExists("Server", "MaxConnections"));  // the whole file of defaults
}

TEST(WindowBridge, FirstRunFormWritesItsFieldsOnlyForAValidName) {
  uint16_t port = test::FreePort();
  FirstRunSetup answer;
  answer.ports = std::to_string(port);
  answer.report_host = "velkor.example";
  answer.admin = "Boss";
  {
    WindowServer w(std::nullopt, answer);
    // These are the values the form was filled with before the answer replaced them.
    EXPECT_EQ(w.frontend.seen_form.ports, "3456 8888");
    EXPECT_EQ(w.frontend.seen_form.report_host, "localhost");
    EXPECT_EQ(w.frontend.seen_form.admin, "Admin");
    EXPECT_TRUE(w.frontend.seen_form.valid_admin("Boss"));
    EXPECT_FALSE(w.frontend.seen_form.valid_admin("two words"));
    Profile p;
    ASSERT_TRUE(p.LoadFile(w.dir.File("config")));
    EXPECT_EQ(p.ReadString("Server", "Version"), "2.3.0");
    EXPECT_EQ(p.ReadString("Server", "Ports"), std::to_string(port));
    EXPECT_EQ(p.ReadString("Server", "ReportHost"), "velkor.example");
    EXPECT_EQ(p.ReadString("Console", "User"), "Boss");
    EXPECT_EQ(w.server->settings.console.user, "Boss");
  }
  for (SetupResult result : {SetupResult::kCancelled, SetupResult::kAccepted}) {
    FirstRunSetup bad = answer;
    // Each case has one cause: the cancelled form carries a valid name, so the cancelling alone
    // must stop it, and the accepted one has a space in the name, so the name alone must.
    bad.admin = result == SetupResult::kAccepted ? "two words" : "Boss";
    WindowServer w(std::nullopt, bad, result);
    Profile p;
    ASSERT_TRUE(p.LoadFile(w.dir.File("config")));
    EXPECT_EQ(p.ReadString("Server", "Version"), "2.3.0");
    EXPECT_FALSE(p.KeyExists("Console", "User"));
    // The ports were valid in both cases, yet they are not written: the form's fields are stored
    // together or not at all, while Version is written regardless.
    EXPECT_FALSE(p.KeyExists("Server", "Ports"));
  }
}

}  // namespace
}  // namespace velkor
