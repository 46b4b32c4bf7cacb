/*
 * Checks how LoadConfig turns the config file of a folder into Settings, which corrections it
 * makes on the way, and what SaveConfig writes back. A test usually writes a small file into its
 * own temporary folder, calls Load(), and compares the Settings. It then parses the file again
 * with Profile, because memory and disk are meant to differ in several cases. ConfigHooks replaces
 * the parts a running server would supply, such as the log, the setup dialog and the random
 * source, so hooks have to be set before the load that uses them. A null first_run hook stands for
 * a headless start, in which LoadConfig fills in the file by itself.
 */
#include "config/config_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/profile.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// The hooks capture the fixture, so log_ and first_runs_ add up over all loads of one test. A test
// that loads in a loop and looks at the log has to clear log_ itself.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer. dir_ is set
    // afterwards, when the string holds the real name.
    std::string tmpl = (fs::temp_directory_path() / "velkor-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The line arrives as a view, so it is copied into a string that outlives the call.
    hooks_.log = [this](std::string_view line) { log_.emplace_back(line); };
    hooks_.first_run = [this] { ++first_runs_; };
    hooks_.random = [this] { return random_; };
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Dir() const { return dir_.string(); }
  std::string Path(const std::string& name = "config") const { return (dir_ / name).string(); }
  // Replaces the whole file. Binary mode keeps "\r\n" as written, and the temporary stream closes
  // at the end of the statement, so the text is on disk before the next load.
  void WriteFile(const std::string& text, const std::string& name = "config") const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string.
  std::string ReadFile(const std::string& name = "config") const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Parses the file anew on each call. A Profile kept in a variable shows the file as it was then,
  // so it has to be fetched again after a save.
  Profile FileProfile() const {
    Profile p;
    p.LoadFile(Path());
    return p;
  }
  // Starts from default Settings each time, so the file and the hooks are the only things one load
  // can pass on to the next.
  Settings Load() {
    Settings s;
    LoadConfig(s, Dir(), hooks_);
    return s;
  }
  mode_t Mode(const std::string& name = "config") const {
    // The structure starts zeroed, so a failed stat reports the failure and returns 0 instead of
    // leftover bytes.
    struct stat st {};
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  fs::path dir_;
  ConfigHooks hooks_;
  std::vector<std::string> log_;
  int first_runs_ = 0;
  // The fixed draw for a server handle. With 4 the handle becomes 5, as the table in
  // ZeroServerHandleIsRandomAndNeverSaved shows.
  uint32_t random_ = 4;
};

// ---- first run and versions ----

TEST_F(ConfigFileTest, EmptyFolderGetsCompleteConfigWithoutSetupHook) {
  hooks_.first_run = nullptr;  // headless
  Settings s = Load();
  EXPECT_EQ(s.ports, (std::vector<int32_t>{3456, 8888}));
  EXPECT_EQ(s.max_users, 500);
  EXPECT_EQ(s.report_host, "localhost");
  EXPECT_EQ(s.language, "english");
  Profile p = FileProfile();
  EXPECT_EQ(p.ReadString("Server", "Version"), "2.3.0");
  EXPECT_EQ(p.ReadString("Server", "Ports"), "3456 8888");
  EXPECT_EQ(p.ReadString("Server", "ReportHost"), "localhost");
  EXPECT_EQ(p.ReadString("Console", "User"), "Admin");
  EXPECT_EQ(p.ReadInt("Server", "MaxConnections", -1), 500);
  EXPECT_EQ(p.ReadInt("Server", "MaxSendQueue", -1), 4 * 1024 * 1024);
  EXPECT_EQ(p.ReadInt("Server", "SendTimeout", -1), 120000);
  // The default "missing" tells a key that is present with an empty value from a key that is not
  // there at all. The -1 defaults around it do the same for numbers.
  EXPECT_EQ(p.ReadString("Blocked", "CustomClient31", "missing"), "");
  EXPECT_EQ(p.ReadInt("Colors", "clChatMyMessage", -1), 0);
  EXPECT_EQ(p.ReadString("Napigator", "ReportPort"), "3456");
  // The handle in use was drawn at random for this run, so it stays out of the file and the next
  // start draws again.
  EXPECT_FALSE(p.KeyExists("Server", "ServerHandle"));
  // The file holds passwords, so nobody but its owner may read it.
  EXPECT_EQ(Mode(), 0600u);
  // A second start reads the file it wrote and changes nothing in it.
  std::string written = ReadFile();
  Load();
  EXPECT_EQ(ReadFile(), written);
}

// The link password is eight letters from a to z. Once it is in the file, later loads return the
// same one.
TEST_F(ConfigFileTest, EachInstallationDrawsItsOwnLinkPassword) {
  hooks_.first_run = nullptr;
  Settings first = Load();
  const std::string password = first.link_password;
  ASSERT_EQ(password.size(), 8u);
  for (char c : password) EXPECT_TRUE(c >= 'a' && c <= 'z') << password;
  SaveConfig(first, dir_.string());
  EXPECT_EQ(FileProfile().ReadString("Server", "LinkPassword"), password);
  EXPECT_EQ(Load().link_password, password);  // kept from then on

  fs::path other = dir_ / "other";
  fs::create_directory(other);
  Settings second;
  LoadConfig(second, other.string(), hooks_);
  // The random hook returns 4 for both folders, so a password made from that hook alone would be
  // the same twice. With 26^8, about 209 billion, possible values, a chance match is no practical
  // concern.
  EXPECT_NE(second.link_password, password);

  // A file from before the setting gets its own default, which reading does not write and
  // the next save keeps beside the other keys.
  WriteFile("[Server]\nVersion=2.3.0\nMaxConnections=77\n");
  Settings old = Load();
  EXPECT_EQ(old.link_password.size(), 8u);
  EXPECT_FALSE(FileProfile().KeyExists("Server", "LinkPassword"));
  SaveConfig(old, dir_.string());
  EXPECT_EQ(FileProfile().ReadString("Server", "LinkPassword"), old.link_password);
  // A save changes the keys it writes and keeps the loaded values, so 77 is still there beside the
  // new password.
  EXPECT_EQ(FileProfile().ReadInt("Server", "MaxConnections", 0), 77);
}

// An unreadable file is not treated like a missing one. Writing a fresh file in its place would
// lose whatever the owner had configured, so the password stays in memory.
TEST_F(ConfigFileTest, UnreadableFileIsNotReplacedForTheLinkPassword) {
  fs::create_directory(Path());  // a folder where the file should be reads as unreadable
  Settings s = Load();
  EXPECT_EQ(s.link_password.size(), 8u);
  EXPECT_TRUE(fs::is_directory(Path()));
}

TEST_F(ConfigFileTest, MissingFileShowsSetupAndDefaultsApply) {
  Settings s = Load();
  EXPECT_EQ(first_runs_, 1);
  EXPECT_EQ(s.timeout_login, 60000);
  EXPECT_EQ(s.napigator.port, "8890");
  EXPECT_EQ(s.dagsta.port, "8000");
  // The default announcer port follows the first listened port, 3456 in the default list.
  EXPECT_EQ(s.napigator.report_port, 3456);
  EXPECT_FALSE(fs::exists(Path()));  // the setup hook wrote nothing
}

TEST_F(ConfigFileTest, VeryOldVersionRunsSetupAgain) {
  WriteFile("[Server]\nVersion=1.9.8\nMaxConnections=77\n");
  // Plays a setup that edits the existing file. It loads the file before writing its two keys,
  // which is how MaxConnections=77 survives its save.
  hooks_.first_run = [this] {
    ++first_runs_;
    Profile p;
    p.LoadFile(Path());
    p.WriteString("Server", "Version", "2.3.0");
    p.WriteString("Server", "Ports", "7000");
    p.Save(Path(), 0600);
  };
  Settings s = Load();
  EXPECT_EQ(first_runs_, 1);
  EXPECT_EQ(s.ports, (std::vector<int32_t>{7000}));  // read after the setup wrote the file
  EXPECT_EQ(s.max_users, 77);
}

// Without a setup hook a version this old is still accepted. Values that are present win over the
// setup defaults, and the new version number goes into the file, so the next start does not take
// this path.
TEST_F(ConfigFileTest, VeryOldVersionHeadlessKeepsValuesAndStampsVersion) {
  WriteFile("[Server]\nVersion=1.9.8\nPorts=5555\nMaxConnections=77\n");
  hooks_.first_run = nullptr;
  Settings s = Load();
  EXPECT_EQ(s.ports, (std::vector<int32_t>{5555}));
  EXPECT_EQ(s.max_users, 77);
  EXPECT_EQ(FileProfile().ReadString("Server", "Version"), "2.3.0");
  EXPECT_FALSE(FileProfile().KeyExists("Server", "Stats"));  // only the setup keys were added
}

TEST_F(ConfigFileTest, CurrentVersionSkipsSetup) {
  WriteFile("[Server]\nVersion=2.3.0\n");
  Load();
  EXPECT_EQ(first_runs_, 0);
}

// One [Server] section and the two values expected from it. The same numbers are checked in the
// loaded Settings and in the file.
struct UpgradeCase {
  const char* name;
  const char* server_lines;
  int32_t timeout_remote_search;
  int32_t max_cpu_usage;
};

// Below version 2.3.0 a remote search timeout of exactly 30000 becomes 90000, while 45000 stays. A
// missing or zero CPUUsage5 is taken from CPUUsage4 times ten, so 1500 gives 15000 and 2000 gives
// 20000, but 2500 is too high and gives the default 10000. A CPUUsage5 of 4000 wins over
// CPUUsage4=100. At 2.3.0 neither rule runs, so 30000 stays and CPUUsage4 is not looked at.
TEST_F(ConfigFileTest, OlderVersionsGetTheTwoCorrections) {
  const UpgradeCase cases[] = {
      {"both corrected", "Version=2.2.0\nTimeoutRemoteSearch=30000\nCPUUsage4=1500\n", 90000, 15000},
      {"cpu5 zero", "Version=2.2.0\nCPUUsage5=0\nCPUUsage4=2000\n", 90000, 20000},
      {"cpu4 too high", "Version=2.2.0\nCPUUsage4=2500\n", 90000, 10000},
      {"cpu4 missing", "Version=2.2.0\n", 90000, 10000},
      {"cpu5 kept", "Version=2.2.0\nCPUUsage5=4000\nCPUUsage4=100\n", 90000, 4000},
      {"other timeout kept", "Version=2.2.0\nTimeoutRemoteSearch=45000\n", 45000, 10000},
      {"current version untouched", "Version=2.3.0\nTimeoutRemoteSearch=30000\nCPUUsage4=1500\n", 30000, 10000},
  };
  for (const UpgradeCase& c : cases) {
    // Rewriting the file for each case matters, because the load before has put its corrections
    // into it.
    WriteFile(std::string("[Server]\n") + c.server_lines);
    Settings s = Load();
    EXPECT_EQ(s.timeout_remote_search, c.timeout_remote_search) << c.name;
    EXPECT_EQ(s.max_cpu_usage, c.max_cpu_usage) << c.name;
    EXPECT_EQ(first_runs_, 0) << c.name;
    // The corrections are in the file at once.
    Profile p = FileProfile();
    // The fallbacks equal the load defaults, so a case passes whether the key was written with its
    // default or left out.
    EXPECT_EQ(p.ReadInt("Server", "TimeoutRemoteSearch", 90000), c.timeout_remote_search) << c.name;
    EXPECT_EQ(p.ReadInt("Server", "CPUUsage5", 10000), c.max_cpu_usage) << c.name;
  }
}

// The values of [Report0] move to [Napigator]. It has no Port, so the default 8890 is filled in,
// and its ReportPort of 6699 is kept because the server listens on that port. Inform=1 under
// [Share] leaves share_error_inform off.
TEST_F(ConfigFileTest, OldAnnouncerSectionIsConverted) {
  WriteFile(
      "[Server]\nVersion=2.3.0\nPorts=6699\n[Share]\nInform=1\n"
      "[Report0]\nHost=list.example\nUser=me\nPassword=pw\nEnabled=1\nReportPort=6699\n");
  Settings s = Load();
  EXPECT_EQ(s.napigator.host, "list.example");
  EXPECT_EQ(s.napigator.port, "8890");
  EXPECT_EQ(s.napigator.user, "me");
  EXPECT_EQ(s.napigator.password, "pw");
  EXPECT_TRUE(s.napigator.enabled);
  EXPECT_EQ(s.napigator.report_port, 6699);
  EXPECT_FALSE(s.share.share_error_inform);
  Profile p = FileProfile();
  // With the old section gone from the file, the next start has nothing to convert and cannot
  // overwrite later changes to [Napigator].
  EXPECT_FALSE(p.SectionExists("Report0"));
  EXPECT_EQ(p.ReadString("Napigator", "Host"), "list.example");
  EXPECT_EQ(p.ReadString("Napigator", "Port"), "8890");
}

// The whole log is compared, so a new, missing or moved start-up line fails here. The file names a
// language and the current version, which keeps the lines for choosing a language out of the list.
TEST_F(ConfigFileTest, StartupLogLinesInOrder) {
  WriteFile("[Server]\nVersion=2.3.0\nLanguage=english\n");
  Load();
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "mainform::loadconfig: loading config",
                      "mainform::loadconfig: checking config version",
                      "mainform::loadconfig: converting config if it is in old format",
                      "mainform::loadconfig: loading interface configuration",
                      "mainform::loadconfig: loading colors",
                      "mainform::loadconfig: loading server data",
                      "mainform::loadconfig: checking extensions",
                      "mainform::loadconfig: loading blocked clients",
                      "mainform::loadconfig: loading announcements",
                      "mainform::loadconfig: setting up console user",
                      "mainform::loadconfig: loading hotlist and ignored list",
                      "mainform::loadconfig: end;",
                  }));
}

// The chooser is asked because the file has no Language key. Its answer becomes the setting and is
// then handed to load_language.
TEST_F(ConfigFileTest, LanguageChooserAndCustomLanguage) {
  WriteFile("[Server]\nVersion=2.3.0\n");
  std::vector<std::string> loaded;
  hooks_.load_language = [&](const std::string& name) { loaded.push_back(name); };
  hooks_.choose_language = [] { return std::string("german"); };
  Settings s = Load();
  EXPECT_EQ(s.language, "german");
  EXPECT_EQ(loaded, (std::vector<std::string>{"german"}));
  EXPECT_NE(std::find(log_.begin(), log_.end(), "mainform::loadconfig: selecting language for the first time"),
            log_.end());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "mainform::loadconfig: loading custom language - german"),
            log_.end());

  // No chooser: the built-in English table stays and no file is looked for.
  hooks_.choose_language = nullptr;
  loaded.clear();
  // Getting "english" here also shows that the first load did not write "german" into the file.
  // Otherwise the second load would have read it back.
  EXPECT_EQ(Load().language, "english");
  EXPECT_TRUE(loaded.empty());
}

TEST_F(ConfigFileTest, ConsoleHooksSeeTheConsoleSettings) {
  WriteFile("[Server]\nVersion=2.3.0\n[Console]\nUser=Boss\nSpeed=7\n");
  // LoadConfig is called directly because the hooks capture this object. They read it at the
  // moment they run, so "setup Boss 7" proves that the [Console] keys were read before
  // setup_console, and the lists come after it.
  Settings s;
  std::vector<std::string> calls;
  hooks_.setup_console = [&] { calls.push_back("setup " + s.console.user + " " + std::to_string(s.console.speed)); };
  hooks_.load_console_lists = [&] { calls.push_back("lists"); };
  LoadConfig(s, Dir(), hooks_);
  EXPECT_EQ(calls, (std::vector<std::string>{"setup Boss 7", "lists"}));
}

// ---- values with load-time rules ----

struct ReportPortCase {
  const char* name;
  const char* server_lines;
  const char* report_port;  // nullptr: key missing
  // Expected for both announcers, since the loop writes the same ReportPort into [Napigator] and
  // [Dagsta].
  int32_t expected;
};

// A report port is kept if it is one of Ports, or if it is MetaPort while MetaServer is on.
// Anything else falls back to the first usable port: 7777 with "8888 6699" gives 8888, and with
// "abc 6699" it gives 6699, because "abc" is no port and is passed over.
TEST_F(ConfigFileTest, ReportPortMustBeAListenedPort) {
  const ReportPortCase cases[] = {
      {"not listened", "Ports=8888 6699\n", "7777", 8888},
      {"second port kept", "Ports=8888 6699\n", "6699", 6699},
      {"missing is first port", "Ports=8888 6699\n", nullptr, 8888},
      {"zero", "Ports=8888 6699\n", "0", 8888},
      {"not a number", "Ports=8888 6699\n", "x", 8888},
      {"meta port while meta server on", "Ports=8888\nMetaServer=1\nMetaPort=8875\n", "8875", 8875},
      {"meta port while meta server off", "Ports=8888\nMetaPort=8875\n", "8875", 8888},
      {"first entry not a port", "Ports=abc 6699\n", "7777", 6699},
  };
  for (const ReportPortCase& c : cases) {
    std::string text = std::string("[Server]\nVersion=2.3.0\n") + c.server_lines;
    // A null report_port leaves out both announcer sections, which is different from writing an
    // empty value.
    if (c.report_port) {
      text += std::string("[Napigator]\nReportPort=") + c.report_port + "\n";
      text += std::string("[Dagsta]\nReportPort=") + c.report_port + "\n";
    }
    WriteFile(text);
    Settings s = Load();
    EXPECT_EQ(s.napigator.report_port, c.expected) << c.name;
    EXPECT_EQ(s.dagsta.report_port, c.expected) << c.name;
  }
}

TEST_F(ConfigFileTest, PortsParsing) {
  WriteFile("[Server]\nVersion=2.3.0\nPorts=abc 8888 70000 -5 1 2 3 4 5 6 7\n");
  Settings s = Load();
  // Entries that are not in 1..65535 become 0 but keep their place, so they count towards the
  // eight. Here "abc", 70000 and -5 turn into zeros, 1 to 4 fill the last four places, and 5, 6
  // and 7 are dropped.
  EXPECT_EQ(s.ports, (std::vector<int32_t>{0, 8888, 0, 0, 1, 2, 3, 4}));  // at most 8 entries
  // MainPort passes over the zero in front and returns the first real port.
  EXPECT_EQ(s.MainPort(), 8888);
}

// The limit is a floor, not a fixed value: 30000 is raised to 60000 and 90000 stays.
TEST_F(ConfigFileTest, AnnouncerDelayAtLeastOneMinute) {
  WriteFile("[Server]\nVersion=2.3.0\n[Dagsta]\nDelay=30000\n[Napigator]\nDelay=90000\n");
  Settings s = Load();
  EXPECT_EQ(s.dagsta.delay, 60000);
  EXPECT_EQ(s.napigator.delay, 90000);
}

// The alias is trimmed first and tested for emptiness afterwards, so a line of spaces counts as no
// alias, and so does a missing key.
TEST_F(ConfigFileTest, AliasTrimmedAndDefaultsToReportHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alias=   \n", "main.host"},
      {"Alias=\n", "main.host"},
      {"", "main.host"},
      {"Alias=  second.host \n", "second.host"},
  };
  for (const auto& [line, expected] : cases) {
    WriteFile(std::string("[Server]\nVersion=2.3.0\nReportHost=main.host\n") + line);
    Settings s = Load();
    EXPECT_EQ(s.alias, expected) << line;
    EXPECT_EQ(s.report_host, "main.host");
  }
}

TEST_F(ConfigFileTest, ZeroServerHandleIsRandomAndNeverSaved) {
  WriteFile("[Server]\nVersion=2.3.0\nServerHandle=0\n");
  // The handle is the draw modulo 16382, plus 1, which keeps it in 1..16382 and never 0. So 16381
  // gives 16382, 16382 wraps round to 1, and 0xFFFFFFFF leaves a remainder of 63 and gives 64.
  const std::pair<uint32_t, int32_t> draws[] = {{0, 1}, {4, 5}, {16381, 16382}, {16382, 1}, {0xFFFFFFFFu, 64}};
  for (const auto& [draw, handle] : draws) {
    random_ = draw;
    Settings s = Load();
    EXPECT_EQ(s.server_handle, handle) << draw;
    ASSERT_TRUE(SaveConfig(s, Dir()));
    // The save leaves the 0 in the file although the Settings hold a drawn handle. That is also
    // why the next pass can draw again without rewriting the file.
    EXPECT_EQ(FileProfile().ReadString("Server", "ServerHandle"), "0");
  }
  WriteFile("[Server]\nVersion=2.3.0\nServerHandle=1234\n");
  EXPECT_EQ(Load().server_handle, 1234);
}

TEST_F(ConfigFileTest, RealRandomHandleInRange) {
  // With no hook LoadConfig uses its own random source, so only the range can be checked. The file
  // has no ServerHandle, which counts as zero.
  hooks_.random = nullptr;
  WriteFile("[Server]\nVersion=2.3.0\n");
  for (int i = 0; i < 50; ++i) {
    int32_t h = Load().server_handle;
    EXPECT_GE(h, 1);
    EXPECT_LE(h, 16382);
  }
}

// Some values are not stored as they are used. Server lists are lower-cased on load, and
// MinShareSize is in megabytes in the file but in bytes in memory, so 5 becomes 5242880 and is
// saved as 5 again.
TEST_F(ConfigFileTest, DerivedServerValues) {
  WriteFile(
      "[Server]\nVersion=2.3.0\nNetworkHub=1\nAllowedServers=Hub.Example Two.EXAMPLE\n"
      "RestrictedList=Bad.Example\n[Share]\nMinShareSize=5\n");
  Settings s = Load();
  EXPECT_TRUE(s.hub_syncban);  // defaults to NetworkHub
  EXPECT_EQ(s.allowed_servers, "hub.example two.example");
  EXPECT_EQ(s.restricted_list, "bad.example");
  EXPECT_EQ(s.share.min_share_size, 5 * 1048576LL);
  ASSERT_TRUE(SaveConfig(s, Dir()));
  EXPECT_EQ(FileProfile().ReadString("Share", "MinShareSize"), "5");

  // A SyncBans key in the file wins over the value that would follow from NetworkHub.
  WriteFile("[Server]\nVersion=2.3.0\nNetworkHub=1\nSyncBans=0\n");
  EXPECT_FALSE(Load().hub_syncban);
  WriteFile("[Server]\nVersion=2.3.0\nNetworkHub=0\n");
  EXPECT_FALSE(Load().hub_syncban);
}

// Names are matched without regard to case or surrounding spaces, and "windows-31j" means the same
// as "cp932". An unknown name falls back to utf-8 with a log line. "auto" is valid for Encoding
// but not for AutoDefault, which has to name a concrete encoding.
TEST_F(ConfigFileTest, WireEncodingNames) {
  struct Case {
    const char* encoding;
    const char* auto_default;
    WireEncoding want_encoding;
    WireEncoding want_default;
    bool logged;  // a start-up line names a value that is not known
  } cases[] = {
      {nullptr, nullptr, WireEncoding::kUtf8, WireEncoding::kUtf8, false},
      {"CP932", "UTF8", WireEncoding::kCp932, WireEncoding::kUtf8, false},
      {" windows-31j ", "cp932", WireEncoding::kCp932, WireEncoding::kCp932, false},
      {"Auto", "Windows-31J", WireEncoding::kAuto, WireEncoding::kCp932, false},
      {"shift_jis", nullptr, WireEncoding::kUtf8, WireEncoding::kUtf8, true},
      {"auto", "auto", WireEncoding::kAuto, WireEncoding::kUtf8, true},
  };
  for (const Case& c : cases) {
    std::string text = "[Server]\nVersion=2.3.0\n";
    if (c.encoding) text += std::string("Encoding=") + c.encoding + "\n";
    if (c.auto_default) text += std::string("AutoDefault=") + c.auto_default + "\n";
    WriteFile(text);
    // Lines from the case before would otherwise count as this one's warning.
    log_.clear();
    Settings s = Load();
    EXPECT_EQ(s.encoding, c.want_encoding) << text;
    EXPECT_EQ(s.auto_default, c.want_default) << text;
    // Looks for two fragments in the same line, so the rest of the wording can change without
    // breaking the test.
    const bool logged = std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
      return l.find("unknown") != std::string::npos && l.find("utf-8 is used") != std::string::npos;
    });
    EXPECT_EQ(logged, c.logged) << text;
    // Saved under the names the setting documents.
    ASSERT_TRUE(SaveConfig(s, Dir()));
    // Whatever spelling was read, the name that goes back is the standard one for the value, so "
    // windows-31j " is saved as the name of kCp932.
    EXPECT_EQ(FileProfile().ReadString("Server", "Encoding"), WireEncodingName(c.want_encoding));
    EXPECT_EQ(FileProfile().ReadString("Server", "AutoDefault"), WireEncodingName(c.want_default));
  }
}

// Each bad value falls back to its own default and the rest of the file still counts, so
// MaxClones=7 is read although broken lines stand before it.
TEST_F(ConfigFileTest, DamagedFileNeverStopsTheServer) {
  WriteFile(
      "garbage line\r\n[Server\r\n[Server]\r\nVersion=2.3.0\r\nMaxConnections=lots\r\n"
      "TimeoutLogin=\r\nno equals\r\nMaxClones=7\r\nRegisteredOnly=yes\r\nAllowRegister=5\r\n"
      "[Share]\r\nServerFilesLimit=12x\r\nMaxSizeVideo=99999999999\r\n");
  Settings s = Load();
  EXPECT_EQ(first_runs_, 0);
  EXPECT_EQ(s.max_users, 500);
  EXPECT_EQ(s.timeout_login, 60000);
  EXPECT_EQ(s.max_clones, 7);
  EXPECT_FALSE(s.registered_only);  // "yes" is not a number: the default
  EXPECT_TRUE(s.allow_register);    // any non-zero number
  // Digits followed by a letter are not read as 12. The whole value is rejected and the default 0
  // is used.
  EXPECT_EQ(s.share.max_share_total, 0);
  // The number does not fit in 32 bits, so this fails if the size is ever read or stored as a
  // 32-bit integer.
  EXPECT_EQ(s.share.max_filesize_video, 99999999999LL);
  ASSERT_TRUE(SaveConfig(s, Dir()));
  std::string text = ReadFile();
  // "[Server" lacks its closing bracket, so it opens no section. It is kept as an ordinary line,
  // and the save writes such lines back in their old order, with "\n" in place of "\r\n".
  EXPECT_NE(text.find("garbage line\n[Server\n"), std::string::npos);
  EXPECT_NE(text.find("no equals\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  Profile p = FileProfile();
  // The save replaced "lots" with the value in use, so the damage is gone from this key.
  EXPECT_EQ(p.ReadInt("Server", "MaxConnections", -1), 500);
}

// Each warning names the section, key, rejected text and replacement. Spaces around a number are
// accepted, so MaxClones gives none, and neither does ReportHost, which may hold any text. Of the
// ten ports the last two are reported for their position, although 5 and 6 are valid numbers.
TEST_F(ConfigFileTest, EveryValueNotUsedAsWrittenIsReportedOnce) {
  std::vector<std::string> warnings;
  hooks_.warn = [&](const ConfigWarning& w) { warnings.push_back(w.Text()); };
  WriteFile(
      "[Server]\nVersion=2.3.0\nPorts=abc 8888 70000 -5 1 2 3 4 5 6\nMaxConnections=lots\nTimeoutLogin=\n"
      "MaxClones= 7 \nRegisteredOnly=yes\nReportHost=any text\n[Share]\nServerFilesLimit=12x\n");
  Settings s = Load();
  EXPECT_EQ(s.max_users, 500);
  EXPECT_EQ(s.max_clones, 7);
  const std::vector<std::string> expected = {
      "config: [Server] Ports=\"abc\" is not a port number in 1..65535 (used instead: no listener)",
      "config: [Server] Ports=\"70000\" is not a port number in 1..65535 (used instead: no listener)",
      "config: [Server] Ports=\"-5\" is not a port number in 1..65535 (used instead: no listener)",
      "config: [Server] Ports=\"5\" is beyond the eighth port (used instead: no listener)",
      "config: [Server] Ports=\"6\" is beyond the eighth port (used instead: no listener)",
      "config: [Server] RegisteredOnly=\"yes\" is not a number (used instead: 0)",
      "config: [Server] TimeoutLogin=\"\" is not a number (used instead: 60000)",
      "config: [Server] MaxConnections=\"lots\" is not a number (used instead: 500)",
      "config: [Share] ServerFilesLimit=\"12x\" is not a number (used instead: 0)",
  };
  // Both lists are sorted because the order of the warnings is not part of the rule. A warning
  // given twice would still fail, since the lengths would differ.
  std::vector<std::string> sorted = warnings, want = expected;
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);

  // A file the server wrote itself, and missing keys, are no warnings.
  fs::remove(Path());
  ASSERT_TRUE(SaveConfig(Settings{}, Dir()));
  warnings.clear();
  // SaveConfig does not write Ports, so the key is added by hand in a second [Server] block.
  WriteFile(ReadFile() + "[Server]\nPorts=3456 8888\n");
  Load();
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// With read_only set, corrections still reach the Settings but never the disk, and a missing file
// or an old version does not start the setup.
TEST_F(ConfigFileTest, ReadOnlyLoadWritesNothing) {
  hooks_.read_only = true;
  Settings s = Load();  // no file: the defaults, and no first run
  EXPECT_EQ(first_runs_, 0);
  EXPECT_FALSE(fs::exists(Path()));
  EXPECT_EQ(s.max_users, 500);

  hooks_.first_run = nullptr;  // the headless first run would write a file
  Load();
  EXPECT_FALSE(fs::exists(Path()));

  // The upgrade corrections and the old announcer section apply to the settings only.
  const std::string old = "[Server]\nVersion=2.2.0\nTimeoutRemoteSearch=30000\n[Report0]\nHost=list.example\n";
  WriteFile(old);
  s = Load();
  EXPECT_EQ(s.timeout_remote_search, 90000);
  EXPECT_EQ(s.napigator.host, "list.example");
  // Compares the raw text, so even a rewrite that changed no value but moved a line would show.
  EXPECT_EQ(ReadFile(), old);
  WriteFile("[Server]\nVersion=1.9.8\n");  // the setup would run again
  Load();
  EXPECT_EQ(first_runs_, 0);
}

// ---- saving ----

TEST_F(ConfigFileTest, SaveKeepsUnknownLinesAndTheKeysItDoesNotOwn) {
  // The file gives each key that SaveConfig must leave alone a value that can be recognised later,
  // next to a comment, an unknown key and an unknown section.
  WriteFile(
      "; kept comment\n"
      "[Server]\nVersion=2.2.0\nPorts=1111 2222\nReportHost=host.one\nAlias=alias.one\n"
      "ServerHandle=0\nSomethingNew=abc\n"
      "[Console]\nUser=Boss\n"
      "[Channels]\nIRCStyle=1\nLowerCase=1\n"
      "[Napigator]\nFakeIP=1\n"
      "[Plugin]\nKey=value\n");
  Settings s = Load();
  EXPECT_TRUE(s.channels.irc_style);
  EXPECT_TRUE(s.channels.lower_case);
  EXPECT_TRUE(s.napigator.fake_ip);
  // These settings are changed in memory, but their keys belong to the setup or to a hand edit, so
  // the save has to ignore the new values. max_users is the counterexample: its 123 must arrive,
  // which proves that the save ran.
  s.ports = {9999};
  s.report_host = "changed";
  s.alias = "changed";
  s.server_handle = 55;
  s.console.user = "Other";
  s.channels.irc_style = false;
  s.channels.lower_case = false;
  s.napigator.fake_ip = false;
  s.max_users = 123;
  ASSERT_TRUE(SaveConfig(s, Dir()));
  Profile p = FileProfile();
  // Version is written by the save whatever the file said before.
  EXPECT_EQ(p.ReadString("Server", "Version"), "2.3.0");
  EXPECT_EQ(p.ReadString("Server", "Ports"), "1111 2222");
  EXPECT_EQ(p.ReadString("Server", "ReportHost"), "host.one");
  EXPECT_EQ(p.ReadString("Server", "Alias"), "alias.one");
  EXPECT_EQ(p.ReadString("Server", "ServerHandle"), "0");
  EXPECT_EQ(p.ReadString("Server", "SomethingNew"), "abc");
  EXPECT_EQ(p.ReadString("Console", "User"), "Boss");
  EXPECT_EQ(p.ReadString("Channels", "IRCStyle"), "1");
  EXPECT_EQ(p.ReadString("Channels", "LowerCase"), "1");
  EXPECT_EQ(p.ReadString("Napigator", "FakeIP"), "1");
  EXPECT_EQ(p.ReadString("Plugin", "Key"), "value");
  EXPECT_EQ(p.ReadInt("Server", "MaxConnections", 0), 123);
  // A match at position 0 means that the comment is still the first line.
  EXPECT_EQ(ReadFile().rfind("; kept comment\n", 0), 0u);
}

TEST_F(ConfigFileTest, SavedFileIsOwnerOnly) {
  WriteFile("[Server]\nVersion=2.3.0\n");
  // The file starts out readable for everybody, so the test covers a save over an existing file
  // and not just the mode of a newly created one.
  ASSERT_EQ(::chmod(Path().c_str(), 0644), 0);
  Settings s = Load();
  s.napigator.password = "secret";
  ASSERT_TRUE(SaveConfig(s, Dir()));
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_EQ(FileProfile().ReadString("Napigator", "Password"), "secret");
}

// State 0 is the normal window. In another state the position and size do not describe the normal
// window, so Left is left out while State itself is still saved.
TEST_F(ConfigFileTest, WindowGeometryOnlyInNormalState) {
  Settings s;
  s.window.left = 11;
  s.window.state = 2;
  ASSERT_TRUE(SaveConfig(s, Dir()));
  EXPECT_FALSE(FileProfile().KeyExists("Interface", "Left"));
  EXPECT_EQ(FileProfile().ReadInt("Interface", "State", -1), 2);
  s.window.state = 0;
  ASSERT_TRUE(SaveConfig(s, Dir()));
  EXPECT_EQ(FileProfile().ReadInt("Interface", "Left", -1), 11);
}

// With console_state off, the save leaves the console keys on disk as they are. The default
// options write them, which the second save shows.
TEST_F(ConfigFileTest, ConsoleStateOnlyWhileRunning) {
  WriteFile("[Console]\nSpeed=3\nUserMode=9\n");
  Settings s;
  s.console.speed = 8;
  s.console.user_mode = 1;
  ASSERT_TRUE(SaveConfig(s, Dir(), SaveOptions{.console_state = false}));
  EXPECT_EQ(FileProfile().ReadInt("Console", "Speed", -1), 3);
  EXPECT_EQ(FileProfile().ReadInt("Console", "UserMode", -1), 9);
  ASSERT_TRUE(SaveConfig(s, Dir()));
  EXPECT_EQ(FileProfile().ReadInt("Console", "Speed", -1), 8);
  EXPECT_EQ(FileProfile().ReadInt("Console", "UserMode", -1), 1);
}

TEST_F(ConfigFileTest, AnnouncementsFile) {
  std::string text = "  first  \r\n\r\n   \nsecond\n";
  for (int i = 0; i < 70; ++i) text += "line" + std::to_string(i) + "\n";
  WriteFile("[Server]\nVersion=2.3.0\n[Announcements]\nEnabled=1\nTimer=30\n");
  WriteFile(text, "announcements");
  Settings s = Load();
  // Lines are trimmed and blank ones skipped before the limit of 64 applies. "first" and "second"
  // take places 0 and 1, so line0 is at 2 and the last one kept is line61 at 63.
  ASSERT_EQ(s.announcements.lines.size(), 64u);
  EXPECT_EQ(s.announcements.lines[0], "first");
  EXPECT_EQ(s.announcements.lines[1], "second");
  EXPECT_EQ(s.announcements.lines[63], "line61");
  EXPECT_TRUE(s.announcements.enabled);
  EXPECT_EQ(s.announcements.timer, 30);

  s.announcements.lines = {"one", "  ", "two\nthree"};
  ASSERT_TRUE(SaveConfig(s, Dir()));
  // One line in the file is one announcement. A blank entry is therefore dropped, and the line
  // break inside "two\nthree" becomes a space so that it does not load as two.
  EXPECT_EQ(ReadFile("announcements"), "one\ntwo three\n");
}

// Sets every member that SaveConfig writes to a value other than its default.
Settings EveryValueChanged() {
  // A new setting that SaveConfig writes also has to be changed here, or EveryKeyRoundTrips fails
  // on its key. The values must pass the load rules unaltered as well, or the second save would
  // differ from the first.
  Settings s;
  s.sockets_interface = "127.0.0.1";
  s.user_sockets_default = false;
  s.user_sockets_send = 1001;
  s.user_sockets_recv = 1002;
  s.server_sockets_default = true;
  s.server_sockets_send = 1003;
  s.server_sockets_recv = 1004;
  s.max_cpu_usage = 1005;
  s.max_cpu_disable = true;
  s.timeout_login = 1006;
  s.registered_only = true;
  s.allow_register = true;
  s.allow_link = kAllowLinkCustom;
  s.autolink_only1 = true;
  s.registered_user = "owner";
  s.link_password = "tuvwxyzq";
  // Already in lower case, because loading lower-cases the server lists.
  s.allowed_servers = "a.example b.example";
  s.restrict_outgoing_connections = true;
  s.restricted_list = "c.example";
  s.language = "german";
  s.max_users = 1007;
  s.max_users_per_minute = 1008;
  s.stats_delay = 1009;
  s.max_hotlist = 1010;
  s.max_ignorelist = 1011;
  s.max_clones = 1012;
  s.memory_limit = 1013;
  s.reconnect_delay = false;
  s.max_searches_pm = 1014;
  s.drop_search_requests = false;
  s.drop_search_results = false;
  s.drop_browse_requests = false;
  s.drop_browse_results = false;
  s.timeout_remote_search = 1015;
  s.def_search_results = 1016;
  s.max_search_results = 1017;
  s.max_remote_search_results = 1018;
  s.disable_remote_search = true;
  s.max_browse_results = 1019;
  s.max_remote_browse_results = 1020;
  s.network_hub = true;
  s.hub_syncreg = true;
  s.hub_syncban = true;
  s.meta_server = true;
  s.meta_port = 1021;
  s.wallop_server_bans = true;
  s.redirect_cqex = false;
  s.ban_mail = "ban@example.org";
  s.redirect_url = "http://example.org/";
  s.max_bandwidth_up = 1022;
  s.max_bandwidth_down = 1023;
  s.limit_servers_bandwidth = true;
  s.friend_sound = true;
  s.hotlist_sound = true;
  s.max_send_queue = 1024;
  s.channel_output_delay = 25;
  s.send_timeout = 1025;
  s.max_pending_per_address = 1026;
  s.user_sockets_send_max = 1027;
  s.log.daily_file_limit_mb = 1028;
  s.encoding = WireEncoding::kAuto;
  s.auto_default = WireEncoding::kCp932;
  s.accept_remote_user_registrations = true;

  LogSettings& l = s.log;
  // Flipping a flag changes it whatever its default is, so this list needs no edit when a default
  // changes.
  for (bool* b : {&l.save_to_file, &l.log_console_data, &l.log_commands, &l.napigator, &l.dagsta, &l.login,
                  &l.search, &l.browse, &l.transfers, &l.server_commands, &l.write_stats, &l.clear_server_stats,
                  &l.clear_client_stats})
    *b = !*b;

  InterfaceSettings& w = s.window;
  for (bool* b : {&w.show_toolbar, &w.hide_status2, &w.hide_status3, &w.hide_status4, &w.hide_status5,
                  &w.hide_register_btn, &w.show_tray, &w.switch_chat, &w.cb_users_modes, &w.cb_users_users,
                  &w.cb_users_leeched, &w.cb_users_muzzled, &w.cb_users_local, &w.cb_users_remote,
                  &w.refresh_servers, &w.is_away, &w.away_popup})
    *b = !*b;
  for (bool& b : w.users_list_hide) b = !b;
  // The counter gives each number below a value of its own. A key that is read into the wrong
  // member then comes back with a different number in the second save.
  int32_t n = 2000;
  // window.state is left out on purpose. It has to stay 0, or the save would skip the position and
  // size set here.
  for (int32_t* i : {&w.left, &w.top, &w.width, &w.height, &w.splitter, &w.close_window, &w.sort_users,
                     &w.sort_registered, &w.sort_servers, &w.sort_channels, &w.sort_bans, &w.sort_lists,
                     &w.sort_hotlist})
    *i = n++;
  // Appending, not replacing, makes the text differ from its default even when that default is not
  // empty.
  for (std::string* t : {&w.users_filter, &w.reg_filter, &w.users_reason, &w.reg_reason, &w.ch_reason,
                         &w.ban_reason, &w.away_message})
    *t += " changed";
  for (std::string& widths : w.column_widths) widths = std::to_string(n++) + ",7";

  ColorSettings& c = s.colors;
  for (int32_t* i : {&c.clBackground, &c.clText, &c.clError, &c.clWallop, &c.clAnnounce, &c.clWhowas, &c.clPong,
                     &c.clOffline, &c.clOnline, &c.clDebugData, &c.clNapigator, &c.clDagsta, &c.clSearch,
                     &c.clBrowse, &c.clTransfer, &c.clTopic, &c.clChannelMessage, &c.clChannelMyMessage,
                     &c.clChannelEmote, &c.clChannelMyEmote, &c.clChannelJoin, &c.clChannelPart, &c.clChatMessage,
                     &c.clChatMyMessage})
    *i = n++;

  ChannelSettings& ch = s.channels;
  for (bool* b : {&ch.allow_create_channels, &ch.block_cqex_chat, &ch.old_op_say, &ch.show_operators,
                  &ch.prevent_shouting, &ch.chat_flash, &ch.chat_minimize, &ch.wallop_as_message, &ch.chat_sound,
                  &ch.flood_warning, &ch.flood_enable})
    *b = !*b;
  for (int32_t* i : {&ch.max_channels, &ch.max_channels_total, &ch.max_private_message, &ch.max_chat_message,
                     &ch.flood_repeat, &ch.flood_same})
    *i = n++;

  for (std::string& name : s.levels.names) name += "X";

  ShareSettings& sh = s.share;
  for (bool* b : {&sh.share_error_inform, &sh.allow_share, &sh.share_nomodem, &sh.check_dup, &sh.share_unknown,
                  &sh.min_share_ban, &sh.min_share_banip, &sh.min_share_fullonly, &sh.min_share_only10,
                  &sh.min_share_kickchat})
    *b = !*b;
  for (bool& b : sh.share_bitrates) b = !b;
  for (int32_t* i : {&sh.max_share, &sh.min_filename, &sh.max_index, &sh.min_duration, &sh.max_share_audio,
                     &sh.max_share_video, &sh.max_share_image, &sh.max_share_app, &sh.max_share_cd,
                     &sh.max_share_text, &sh.max_share_mp3, &sh.min_share, &sh.min_share_delay,
                     &sh.min_share_bantime})
    *i = n++;
  // Beyond the 32-bit range, so a size cut to 32 bits anywhere between save and load would show.
  int64_t big = 20000000000LL;
  for (int64_t* i : {&sh.max_share_total, &sh.min_filesize_audio, &sh.max_filesize_audio, &sh.min_filesize_video,
                     &sh.max_filesize_video, &sh.min_filesize_image, &sh.max_filesize_image, &sh.min_filesize_app,
                     &sh.max_filesize_app, &sh.min_filesize_cd, &sh.max_filesize_cd, &sh.min_filesize_text,
                     &sh.max_filesize_text, &sh.min_filesize_mp3, &sh.max_filesize_mp3})
    *i = big++;
  // A whole number of megabytes, since the file stores this size in megabytes and any remainder
  // could not come back.
  sh.min_share_size = 7 * 1048576LL;
  for (std::string* t : {&sh.mp3_extensions, &sh.audio_extensions, &sh.video_extensions, &sh.text_extensions,
                         &sh.image_extensions, &sh.app_extensions, &sh.cd_extensions})
    *t += " xyz";

  for (AnnouncerSettings* a : {&s.napigator, &s.dagsta}) {
    a->host += ".changed";
    a->port = std::to_string(n++);
    a->user = "user" + std::to_string(n++);
    a->password = "pass word";
    a->enabled = true;
    a->report_port = 8888;  // a listened port, so loading keeps it
    a->report_ip = "10.0.0.1";
    a->auto_disconnect = true;
    // Above 60000, because loading would raise a shorter delay to that minimum.
    a->delay = 61000 + n++;
  }

  BlockedSettings& b = s.blocked;
  for (bool& f : b.clients) f = !f;
  b.custom_message += " changed";
  b.use_custom_message = 2;
  b.limit_mx = true;
  b.quota_mx = n++;
  b.mx_ban_time = n++;
  // The index in the text gives each slot a different value, so two exchanged slots would be
  // noticed.
  for (size_t i = 0; i < b.custom_clients.size(); ++i) b.custom_clients[i] = "client" + std::to_string(i);

  s.old_report.enabled = true;
  s.old_report.port = n++;
  s.new_report.enabled = true;
  s.new_report.port = n++;
  s.new_report.hide_hub = false;
  s.metrics.enabled = true;
  s.metrics.port = n++;
  s.metrics.address = "0.0.0.0";
  s.announcements.enabled = true;
  s.announcements.user = "Bot2";
  s.announcements.timer = n++;
  // These lines go to the separate announcements file, so the comparison of the config text does
  // not cover them. The test compares them on their own.
  s.announcements.lines = {"hello", "world"};
  s.console.user_mode = n++;
  s.console.speed = 9;
  return s;
}

TEST_F(ConfigFileTest, EveryKeyRoundTrips) {
  Settings changed = EveryValueChanged();
  ASSERT_TRUE(SaveConfig(changed, Dir()));
  // The keys SaveConfig leaves alone, as the setup would write them.
  Profile p = FileProfile();
  p.WriteString("Server", "Ports", "8888");
  p.Save(Path(), 0600);
  // Taken after Ports was added, so the comparison below starts from the complete file that Load()
  // reads.
  std::string first = ReadFile();

  Settings loaded = Load();
  EXPECT_EQ(loaded.max_users, 1007);
  EXPECT_EQ(loaded.share.min_share_size, 7 * 1048576LL);
  EXPECT_EQ(loaded.share.max_filesize_mp3, changed.share.max_filesize_mp3);
  EXPECT_EQ(loaded.napigator.report_port, 8888);
  EXPECT_EQ(loaded.blocked.clients, changed.blocked.clients);
  EXPECT_EQ(loaded.levels.names, changed.levels.names);
  EXPECT_EQ(loaded.announcements.lines, changed.announcements.lines);

  // Saving what was loaded gives the same file again.
  ASSERT_TRUE(SaveConfig(loaded, Dir()));
  // Equal text means that each saved value was read into a member that writes it back unchanged.
  // The few direct comparisons above help to narrow down a failure.
  EXPECT_EQ(ReadFile(), first);

  // And every key written differs from what the defaults write, so none was skipped.
  fs::path other = dir_ / "defaults";
  // Placed inside the test's own folder so that TearDown removes it too.
  fs::create_directory(other);
  ASSERT_TRUE(SaveConfig(Settings{}, other.string()));
  Profile defaults;
  defaults.LoadFile((other / "config").string());
  Profile saved = FileProfile();
  size_t keys = 0;
  for (const std::string& section : defaults.Sections()) {
    for (const auto& [key, value] : defaults.SectionValues(section)) {
      // Version is the same in both files by design, so it cannot differ.
      if (section == "Server" && key == "Version") continue;
      if (section == "Interface" && key == "State") continue;  // 0 is needed to write the geometry
      ++keys;
      // A key that is missing from the changed file and a key that kept its default are reported
      // separately, each with its section and name.
      EXPECT_TRUE(saved.KeyExists(section, key)) << section << "/" << key;
      EXPECT_NE(saved.ReadString(section, key), value) << section << "/" << key;
    }
  }
  // Guards the loop itself: if the defaults file were empty or could not be parsed, no key would
  // be compared and the test would pass without checking anything.
  EXPECT_GT(keys, 300u);
}

TEST_F(ConfigFileTest, LoadTestConfigTurnsOffPublicLimits) {
  // Works on a copy, because a load may write to the file and the one in the source tree must not
  // change.
  fs::copy_file(fs::path(VELKOR_SOURCE_DIR) / "data" / "load-test.config", Path());
  Settings s = Load();
  EXPECT_EQ(first_runs_, 0);
  EXPECT_EQ(s.max_clones, 0);
  EXPECT_EQ(s.max_pending_per_address, 0);
  EXPECT_EQ(s.max_users_per_minute, 0);
  EXPECT_FALSE(s.reconnect_delay);
  EXPECT_EQ(s.max_users, 60000);
  EXPECT_EQ(s.max_searches_pm, 100000);
  EXPECT_TRUE(s.max_cpu_disable);
  EXPECT_EQ(s.ports, (std::vector<int32_t>{8888}));
}

// ReadMetricsSettings needs no hooks and reads nothing but its own values. Section and key names
// are matched without regard to case, as "[metrics]" and "enabled" show, and the address is
// trimmed.
TEST_F(ConfigFileTest, MetricsSettingsAreReadAloneWithoutTouchingTheFile) {
  MetricsSettings none = ReadMetricsSettings(Dir());
  EXPECT_FALSE(none.enabled);
  EXPECT_EQ(none.port, 9869);
  EXPECT_EQ(none.address, "127.0.0.1");
  EXPECT_FALSE(fs::exists(Path()));

  // Version 1.0 would send a full load through the setup, so the unchanged text afterwards shows
  // that this reader takes no such step.
  const std::string text = "[Server]\nVersion=1.0\n[metrics]\nenabled=1\nPort=9100\nAddress= 10.0.0.1 \n";
  WriteFile(text);
  MetricsSettings m = ReadMetricsSettings(Dir());
  EXPECT_TRUE(m.enabled);
  EXPECT_EQ(m.port, 9100);
  EXPECT_EQ(m.address, "10.0.0.1");
  EXPECT_EQ(ReadFile(), text);  // no upgrade step ran
  EXPECT_EQ(Load().metrics.address, "10.0.0.1");  // the same keys as the server reads
}

}  // namespace
}  // namespace velkor
