/*
 * Builds a Server, loads it up to the running state and takes it down again. The constructor joins
 * the subsystems through callbacks, so that lower layers can call higher ones. CreateWindowState
 * then loads data files, texts and configuration and sets ServerRunning near its end, and
 * CreateThread loads the lists the worker adds. Problems met on the way go to the start's log, and
 * NoteDataFileLoad also remembers which files must not be saved. The destructor releases the
 * subsystems in a fixed order because they refer to one another.
 */
#include "server/server.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <filesystem>

#include "server/list_bridge.h"
#include "config/config_file.h"
#include "config/message_ids.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "core/files.h"
#include "core/text.h"
#include "server/window_bridge.h"
#include "net/connections.h"
#include "net/socket.h"
#include "server/metrics.h"
#include "users/users.h"
#include "admin/admin.h"
#include "chat/chat.h"
#include "share/share.h"

namespace velkor {

namespace {

// "data/users" gives "users"; a path without a slash comes back whole.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Joins the parts but loads no data file yet. The clock and the frontend are kept by reference and
// must outlive the server. Members are initialized in the order of their declaration, so
// ProgramDir is already set when logs receives the unfinished server.
Server::Server(std::string programDir, Clock& clock, Frontend& frontend)
    : ProgramDir(FolderWithSlash(std::move(programDir))),
      logs(*this),
      users(std::make_unique<UsersState>()),
      share(std::make_unique<ShareState>()),
      chat(std::make_unique<ChatState>()),
      admin(std::make_unique<AdminState>()),
      links(std::make_unique<LinksState>()),
      announce(std::make_unique<AnnounceState>()),
      random_(std::random_device{}()),
      clock_(clock),
      frontend_(frontend) {
  AddUsersCommands(commands);
  AddShareCommands(commands);
  AddChatCommands(commands);
  AddAdminCommands(commands);
  AddLinksCommands(commands);
  // These callbacks let users, net and chat reach functions of other subsystems through pointers.
  // They are set here so that they are in place before any connection is handled.
  users->departure.leave_channels = RemoveFromAllChannels;
  users->departure.release_shares = ReleaseShares;
  // Turns admin's TBan into the BanMatch that users works with, joining nickname and address into
  // one mask. No match gives an empty optional.
  users->bans.find = [](Server& s, std::string_view nick, std::string_view ip) -> std::optional<BanMatch> {
    std::optional<TBan> ban = Banned(s, nick, ip);
    if (!ban) return std::nullopt;
    return BanMatch{JoinMask(ban->nick, ban->ip), ban->reason};
  };
  users->bans.add_server_ban = AddServerBan;
  users->bans.count = [](const Server& s) { return s.admin->BanList.Count(); };
  net.links = links.get();
  chat->server_subcommand = RunServerSubcommand;
  net.make_client = AdmitClient;
  // Capturing this is sound because the server can be neither copied nor moved, and net is its own
  // member.
  net.console_nick = [this] { return ConsoleNick(*this); };
  users->channel_list = ChannelListOf;
  net.metrics.metrics_text = MetricsText;
  net.metrics.status_json = StatusJson;
  std::error_code ec;
  // With the error code given, a folder that cannot be created does not throw here.
  std::filesystem::create_directories(ProgramDir, ec);
  RefreshTime();
}

// The order is set by hand, because each step lets go of something a later step destroys.
Server::~Server() {
  net.report_host_resolver.Stop();
  // Remote users name their servers: they go before the server list does.
  users->OnlineUsers.Clear();
  // Redirected before links is destroyed, so that nothing in the rest of the teardown follows a
  // dangling pointer through net.
  net.links = &net.no_links;
  links.reset();
  // Sockets are plain descriptors, so destroying the connections is not relied on to close them.
  // The -1 marks each as closed.
  for (auto& c : users->connection_arena) {
    if (c->Socket >= 0) sock::ShutdownClose(c->Socket);
    c->Socket = -1;
  }
  // The connections' share lists refer to the keyword index: the users go first.
  users.reset();
  share.reset();
  // These sockets were waiting for a delayed close; no loop pass will come to do it, so they are
  // closed now.
  for (const PendingClose& p : net.PendingCloses) sock::ShutdownClose(p.socket);
  net.PendingCloses.clear();
  CloseListeners(*this, true, true);
  sock::Close(net.spare_fd);
}

// The sample is kept until NowTick changes, so several readers within one pass share it. The
// separate flag is needed because the first tick may be 0, the same as the initial
// memory_sample_tick_.
uint64_t Server::MemoryInUse() {
  if (!memory_sampled_ || memory_sample_tick_ != NowTick) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps the heap; malloc's own figures stay at zero.
    memory_sample_ = __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 mi = mallinfo2();
    // glibc serves large allocations by mmap and leaves them out of uordblks, so the mapped bytes
    // are added: 40 MB in the arenas and 8 MB mapped give 48 MB.
    memory_sample_ = mi.uordblks + mi.hblkhd;
#endif
    memory_sample_tick_ = NowTick;
    memory_sampled_ = true;
  }
  return memory_sample_;
}

// In glibc, ordblks counts free chunks and hblks the mapped regions, so this tells about
// fragmentation more than about the number of live allocations. Unlike MemoryInUse, it is read
// afresh on each call.
uint64_t Server::MemoryBlocks() {
#if defined(__SANITIZE_ADDRESS__)
  return 0;  // the sanitizer's allocator keeps its own books
#else
  struct mallinfo2 mi = mallinfo2();
  return mi.ordblks + mi.hblks;
#endif
}

// The order matters: the data files come first, then the English texts, then the configuration,
// whose hooks may load another language, and last what depends on the settings. A step moved ahead
// of LoadConfig would see default settings.
void Server::CreateWindowState() {
  logs.LogStartup("mainform::create: opening server log");
  logs.OpenServerLog();
  logs.LogStartup("mainform::create: resetting listeners");
  for (Listener& l : net.user_listeners) l = Listener{};
  settings.ports = {8888};
  logs.LogStartup("mainform::create: loading server list");
  LoadServerList(*this);
  logs.LogStartup("mainform::create: loading users");
  LoadRegisteredUsers(*this);
  logs.LogStartup("mainform::create: loading bans");
  LoadBans(*this);
  logs.LogStartup("mainform::create: loading motd and friends");
  LoadMotd(*this);
  LoadFriends(*this);
  logs.LogStartup("mainform::create: loading clientstats");
  LoadClientStats(*this);
  // Cleared after the loaders above, so nothing they may have counted stays in the totals.
  totals.users = UserCounters{};
  totals.shares = ShareTotals{};
  logs.LogStartup("mainform::create: loading language");
  // Comes before the texts are loaded, so that a first run finds the files just written.
  EnsureDefaultFiles(ProgramDir);
  // Where the files cannot be read (or could not be written), the built-in texts stand in.
  const LanguageLoadResult loaded = messages.LoadLanguageOrBuiltIn(ProgramDir, "english");
  LogUnreadableTextFile("english.lng", loaded.languageFileRead);
  LogUnreadableTextFile(std::string(kMessageFileName), loaded.messageFileRead);

  // LoadConfig calls these back while it reads. The hooks are local and capture this, so they are
  // meant for the length of that call.
  ConfigHooks hooks;
  hooks.log = [this](std::string_view line) { logs.LogStartup(line); };
  hooks.first_run = [this] { RunFirstRunSetup(*this); };
  hooks.choose_language = [this] { return ChooseFirstLanguage(*this); };
  hooks.load_language = [this](const std::string& name) { messages.LoadLanguageOrBuiltIn(ProgramDir, name); };
  hooks.warn = [this](const ConfigWarning& w) { logs.LogStartLine(settings.colors.clError, w.Text()); };
  hooks.unreadable = [this](const std::string& line) { logs.LogStartLine(settings.colors.clError, line); };
  hooks.setup_console = [this] { CreateConsoleUser(*this); };
  hooks.load_console_lists = [this] { LoadConsoleLists(*this); };
  LoadConfig(settings, ProgramDir, hooks);
  ApplyLinkDefaults(*this);
  // The window gets its settings and texts after LoadConfig, when the language and the level names
  // are settled.
  frontend_.ApplyWindowSettings(MakeWindowSettings(settings));
  WindowTexts texts = MakeWindowTexts(messages);
  texts.lists = MakeListTexts(*this);
  frontend_.ApplyTexts(texts);
  // The configured extension texts become the file-type sets as the configuration is read,
  // before anything of the start looks at a file's type.
  RebuildExtensionSets(*this);
  // "clientstats" is read before the configuration, so its clear switch takes effect here.
  if (settings.log.clear_client_stats) users->ClientStats.Clear();

  logs.LogStartup("mainform::create: loading channels");
  LoadChannels(*this);
  net.report_host_resolver.Start(settings.report_host);
  std::string version = "Velkor 2.3.0 (build 103 - 1 November 2002)";
  logs.LogStartLine(static_cast<uint32_t>(settings.colors.clText), version);
  // Posting only queues the requests; the lists are filled when the queue is worked off.
  for (WindowRequest request : kInitialRefreshes) FromWindowQueue.Post(request, "0");
  RunWindowTimer(*this);
  // Loading takes time, so the clock is read again: StartTick and StartTime mark the end of
  // loading, not the construction.
  RefreshTime();
  ServerRunning.store(true);
  StartTick = NowTick;
  StartTime = NowUnix;
  logs.LogStartup("mainform::create: RUNNING !!!!!");
}

// If the frontend has no window settings to give, the current ones are saved unchanged. Speed and
// modes are taken over only while the console user has an online entry; otherwise the earlier
// values stay.
void Server::SaveConfiguration() {
  WindowSettings window;
  if (frontend_.CollectWindowSettings(window)) StoreWindowSettings(window, settings);
  if (users->ConsoleUser && users->ConsoleUser->OnlineUser) {
    settings.console.speed = users->ConsoleUser->OnlineUser->Speed;
    settings.console.user_mode = static_cast<int32_t>(users->ConsoleUser->OnlineUser->UserFlags);
  }
  SaveConfig(settings, ProgramDir);
}

void Server::RemoveStrayTemporaries() {
  // The velkor:: prefix is needed: inside the class the plain name means this member, which takes
  // no argument.
  const std::vector<std::string> removed = velkor::RemoveStrayTemporaries(ProgramDir);
  if (removed.empty()) return;
  std::string names;
  for (const std::string& name : removed) names += (names.empty() ? "" : ", ") + name;
  const std::string line = "Removed " + std::to_string(removed.size()) + " temporary file" +
                           (removed.size() == 1 ? "" : "s") + " left by an interrupted save: " + names;
  logs.LogStartup(line);
  logs.LogStartLine(static_cast<uint32_t>(settings.colors.clError), line);
}

void Server::LogUnreadableTextFile(const std::string& name, bool read) {
  const std::string path = ProgramDir + name;
  std::error_code ec;
  // A missing file is passed over silently. With the error code, exists also returns false when
  // the path cannot be checked, so that case gives no line either.
  if (read || !std::filesystem::exists(path, ec)) return;
  const std::string line = path + " cannot be read (" + ReadFailureText(path) + "): its built-in texts are used";
  logs.LogStartup("mainform::create: " + line);
  logs.LogStartLine(static_cast<uint32_t>(settings.colors.clError), line);
}

// Loaded and missing files need no line. In the other two cases the list starts empty, and what
// differs is whether the old file could be kept under another name.
void Server::NoteDataFileLoad(const std::string& name, const DataFileLoad& load) {
  std::string line;
  switch (load.status) {
    case DataFileLoad::Status::kLoaded:
    case DataFileLoad::Status::kMissing:
      return;
    case DataFileLoad::Status::kSetAside:
      line = "\"" + name + "\" " + load.problem + ": kept as \"" + FileNameOf(load.aside) + "\", the list starts empty";
      break;
    case DataFileLoad::Status::kHeld:
      // The unreadable file still has its own name, so saving the empty list would overwrite it.
      // The entry makes DataFileHeld true, and nothing here takes it out again.
      held_files_.insert(name);
      line = "\"" + name + "\" " + load.problem + ", and no free name is left to keep it under (" + name +
             ".unreadable .. " + name + ".unreadable.9): the list starts empty and the file is not saved while the server runs";
      break;
  }
  logs.LogStartup(line);
  // During CreateWindowState the server is not yet running, so the line goes to the start's log; a
  // load after that goes to the normal log.
  if (Running()) {
    logs.LogLine(static_cast<uint32_t>(settings.colors.clError), line);
  } else {
    logs.LogStartLine(static_cast<uint32_t>(settings.colors.clError), line);
  }
}

void Server::CreateThread() {
  // CreateWindowState opened this log before the configuration was read, so the setting can take
  // effect only now.
  if (!settings.log.save_to_file) logs.CloseServerLog();
  logs.LogStartup("thread::create: resetting debug.log");
  logs.ResetDebugLog();
  logs.LogStartup("thread::create: opening \"serverstats\"");
  // The error code keeps a failed removal from throwing and stopping the start.
  if (settings.log.clear_server_stats) {
    std::error_code ec;
    std::filesystem::remove(ProgramDir + "serverstats", ec);
  }
  logs.LogStartup("thread::create: loading blocked files");
  LoadBlockedFiles(*this);
  logs.LogStartup("thread::create: loading ips");
  LoadIps(*this);
  logs.LogStartup("thread::create: loading blocked directories");
  LoadBlockedDirs(*this);
  logs.LogStartup("thread::create: inherited Create(false);");
}

}  // namespace velkor
