// The worker thread's loop: its fixed steps with their position markers, the cooperative
// pause, the pass over the connections, the periodic tasks and the orderly shutdown.
#include <algorithm>
#include <exception>
#include <functional>
#include <random>

#include "config/message_ids.h"
#include "server/server.h"
#include "server/list_bridge.h"
#include "chat/chat.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "core/text.h"
#include "server/console_bridge.h"
#include "server/settings_bridge.h"
#include "server/window_bridge.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "net/socket.h"
#include "users/users.h"

namespace velkor {

namespace {

bool Due(uint32_t now, uint32_t since, uint32_t period) { return TickDiff(now, since) > period; }

}  // namespace

void Server::RefreshTime() {
  uint32_t tick = clock_.Tick();
  net.now_ext += TickDiff(tick, net.last_tick);
  net.last_tick = tick;
  NowTick = tick;
  NowUnix = clock_.Unix();
}

void Server::Yield() {
  if (settings.max_cpu_disable) return;
  int divisor = settings.max_cpu_usage > 0 ? settings.max_cpu_usage : 500;
  YieldCounter = static_cast<uint16_t>(((static_cast<uint32_t>(YieldCounter) + 10) ^ 30000) % static_cast<uint32_t>(divisor));
  if (YieldCounter > 200) {
    YieldCounter = static_cast<uint16_t>(YieldCounter + 1);
    return;
  }
  uint32_t ms = YieldCounter > 100 ? 0 : YieldCounter > 50 ? 1 : YieldCounter > 20 ? 5 : 10;
  loop.yield_sleeps++;
  loop.yield_sleep_ms += ms;
  clock_.Sleep(ms);
}

void Server::WaitReady(int ms) {
  const uint64_t before = clock_.Micros();
  WaitForEvents(*this, ms);
  waited_micros_ += clock_.Micros() - before;
}

// ---------------------------------------------------------------- Execute

void Server::ExecuteStart() {
  RefreshTime();
  logs.LogStartup("thread::execute: starting main thread");
  tasks.stats = tasks.minute = tasks.half_minute = tasks.three_minutes = tasks.window_timer = NowTick;
  tasks.announcements = NowTick;
  net.bandwidth = BandwidthWindow{};
  net.bandwidth.start = NowTick;
  totals.users.logins_this_minute = 0;

  logs.LogStartup("thread::execute: first Synchronize(SyncLog);");
  frontend_.Synchronize([this] { SyncLog(); });
  logs.LogStartup("thread::execute: creating sockets");
  CreateSockets(*this);
  Yield();

  logs.LogStartup("thread::execute: InitKeywords");
  InitKeywords(*this);
  logs.LogStartup("thread::execute: InitNapigator");
  logs.LogStartup("thread::execute: InitDagsta");
  InitAnnouncers(*this);
  logs.LogStartup("thread::execute: SyncLog");
  frontend_.Synchronize([this] { SyncLog(); });
  logs.LogStartup("thread::execute: CountStats");
  CountStats(*this);
  logs.LogStartup("thread::execute: CheckBandwidthTime");
  CheckBandwidthTime(*this);
  net.LinkSetupActive = false;
  logs.LogStartup("thread::execute: starting loop");
}

void Server::LoopIteration() {
  if (!Running()) return;
  // However the pass ends (a stop, an exception), it is counted with its time.
  struct Timed {
    Server& s;
    uint64_t start;
    ~Timed() {
      const uint64_t spent = s.clock_.Micros() - start;
      s.loop.passes++;
      s.loop.pass_seconds.Observe(static_cast<double>(spent > s.waited_micros_ ? spent - s.waited_micros_ : 0) / 1e6);
    }
  } timed{*this, clock_.Micros()};
  waited_micros_ = 0;
  try {
    PositionMarker = 1479;
    RefreshTime();
    if (Due(NowTick, net.bandwidth.start, 10000)) CheckBandwidthTime(*this);
    WaitReady(5);
    if (!Running()) return;

    PositionMarker = 1480;
    frontend_.Synchronize([this] { SyncData(); });
    Accept(*this);
    CheckServers(*this);
    ReceiveAll();
    WaitReady(10);
    if (!Running()) return;

    PositionMarker = 1481;
    Accept(*this);
    HalfMinuteTask();
    CheckServers(*this);
    Accept(*this);
    if (!Running()) return;

    PositionMarker = 1482;
    frontend_.Synchronize([this] { SyncData(); });
    RefreshTime();
    if (!Running()) return;

    PositionMarker = 1483;
    CheckAnnouncers(*this);
    CheckTimeouts(*this);
    WaitReady(5);
    if (!Running()) return;

    PositionMarker = 1484;
    SendAnnouncement();
    CheckServers(*this);
    if (!Running()) return;

    PositionMarker = 1485;
    MinuteTask();
    ClosePendingSockets(*this, false);

    PositionMarker = 1486;
  } catch (...) {
    // Whatever was thrown, the next iteration starts.
    logs.LogError("Exception in TMainThread.Execute()  pos=" + std::to_string(PositionMarker));
  }
}

void Server::ExecuteFinish() {
  // Each part on its own: a link that fails to take its good-bye must not keep the data
  // files from being saved, nor the window from closing.
  auto part = [this](const std::function<void()>& run) {
    try {
      run();
    } catch (...) {
      logs.LogError("Exception on shutdown in TMainThread.Execute. pos=" + std::to_string(PositionMarker), true);
    }
  };
  part([this] {
    TellServersStopping(*this, StoppedBy.empty() ? ConsoleNick(*this) : StoppedBy);
    if (LinkCount(*this) > 0) CheckServers(*this);
  });
  part([this] {
    logs.LogStartup("thread::execute: ShutDown");
    ShutDown();
  });
  part([this] {
    logs.LogStartup("thread::execute: SyncClose");
    frontend_.Synchronize([this] { SyncClose(); });
    logs.LogStartup("thread::execute: end;");
  });
}

bool Server::Execute(const std::function<bool()>& accept_start) {
  try {
    ExecuteStart();
  } catch (...) {
    // A step of the start that fails leaves its part out; the loop still serves the rest.
    logs.LogError("Exception in TMainThread.Execute()  pos=" + std::to_string(PositionMarker));
  }
  if (accept_start && !accept_start()) {
    RequestStop();
    return false;
  }
  while (Running()) LoopIteration();
  ExecuteFinish();
  return true;
}

// ---------------------------------------------------------------- the pass over connections

void Server::ReceiveAll() {
  size_t n = users->LocalUsers.size();
  size_t interval = n > 1000 ? 300 : n <= 50 ? 20 : n / 3;
  std::vector<Connection*> visit;
  visit.swap(net.service);
  net.service_checked = 0;
  net.service_rescan = false;
  const uint32_t pass = ++net.pass;
  net.woke_for_work = false;
  // Connections with input first: a command that came in is answered before the output
  // queued for everybody else in the last pass (a channel line's members) is written.
  auto outputOnly = std::stable_partition(visit.begin(), visit.end(), [](const Connection* c) { return c->InputReported; });
  // Where the visits with input end: input that arrives during the pass queues there, behind
  // the input that came before it and ahead of the output-only visits. Put at the front, it
  // would keep pushing the connections already waiting back for as long as new input kept
  // coming (a storm of logins, each answer bringing the next).
  size_t inputEnd = static_cast<size_t>(outputOnly - visit.begin());
  size_t i = 0;
  // A server with few connections still refreshes its window twice a pass.
  auto cadence = [&](size_t index) {
    if (index % 20 == 10) Yield();
    if (index % 100 == 30) CheckServers(*this);
    if (index % interval == 1 && !ToWindowQueue.Empty()) frontend_.Synchronize([this] { SyncLog(); });
    if (index % interval == interval / 2) frontend_.Synchronize([this] { SyncData(); });
  };
  // Whatever ends the pass early (a stop, or an exception on its way to the loop's handler),
  // the connections not yet done, the one in hand included, go back on the service list:
  // marked as in service while on no list, they would never be read again.
  struct Relist {
    Server& s;
    std::vector<Connection*>& visit;
    size_t next = 0;
    ~Relist() {
      for (; next < visit.size(); ++next) {
        visit[next]->InService = false;
        MarkForService(s, *visit[next]);
      }
    }
  } relist{*this, visit};
  // A long pass of output (a channel line to a hundred members, each written on its own
  // socket) looks for new input every few visits and serves it next: a command that comes
  // in meanwhile is answered at once instead of after the whole pass.
  constexpr size_t kInputCheck = 32;
  std::vector<Connection*> fresh;
  auto serveListed = [&] {
    while (relist.next < visit.size() && Running()) {
      Connection* c = visit[relist.next];
      // Only a visit that reads spends the connection's budget of commands for this pass.
      if (c->InputReported) c->ServedInPass = pass;
      cadence(i++);
      if (c->ConnectTick != 0 && c->Socket >= 0) {  // the console user has no socket
        // Marked as in service until its visit is over: the answers to its own commands are
        // written by the visit itself (what the socket does not take arms the poller for
        // writing), so they need not put it on the list for another visit. In a storm of
        // logins that list would otherwise hold every connection answered in the pass.
        c->Visit(*this);
        c->InService = false;
        AfterVisit(*this, *c);
      } else {
        c->InService = false;
      }
      ++relist.next;
      if (i % kInputCheck == 0 && relist.next < visit.size()) {
        fresh.clear();
        TakeNewInput(*this, fresh);
        inputEnd = std::max(inputEnd, relist.next);
        visit.insert(visit.begin() + static_cast<std::ptrdiff_t>(inputEnd), fresh.begin(), fresh.end());
        inputEnd += fresh.size();
      }
    }
  };
  serveListed();
  // The output that the pass queued for others (a private message's addressee, a line's
  // members) goes out before the loop waits again, not one whole iteration later. What these
  // visits queue in turn waits for the next pass.
  if (Running()) {
    // Output alone: a connection with bytes or packets to read keeps them for the next pass,
    // whose budget they count against.
    auto outputOnly = std::stable_partition(net.service.begin(), net.service.end(),
                                            [](const Connection* c) { return c->InputReported || HoldsWork(*c); });
    inputEnd = visit.size();
    visit.insert(visit.end(), outputOnly, net.service.end());
    net.service.erase(outputOnly, net.service.end());
    net.service_checked = std::min(net.service_checked, net.service.size());
    serveListed();
  }
  for (; i < 2 && Running(); ++i) cadence(i);

  if (Due(NowTick, tasks.stats, static_cast<uint32_t>(settings.stats_delay))) {
    tasks.stats = NowTick;
    CountStats(*this);
    std::string text = std::to_string(totals.users.total_users) + " " + std::to_string(totals.shares.NetworkFiles) + " " +
                       std::to_string(totals.shares.NetworkBytes >> 30);
    size_t index = 0;
    for (TLocalUser* c : std::vector<TLocalUser*>(users->LocalUsers)) {
      if (index++ % 50 == 10) Yield();
      if (c != users->ConsoleUser && c->IsLoggedIn()) c->SendCmd(214, text);
    }
  }
}

// ---------------------------------------------------------------- periodic tasks

void Server::HalfMinuteTask() {
  if (!Due(NowTick, tasks.half_minute, 30000)) return;
  tasks.half_minute += 30000;
  CheckMinShare(*this);
  CountStats(*this);
  if (!settings.autolink_only1 || LinkCount(*this) == 0) ConnectNextServer(*this);
  CheckStalledOutput(*this);
  ThreeMinuteTask();
}

void Server::ThreeMinuteTask() {
  if (!Due(NowTick, tasks.three_minutes, 180000)) return;
  tasks.three_minutes += 180000;
  ClearWhowasAndRefused(*this);
  if (LinkCount(*this) > 0) {
    size_t index = 0;
    for (TLocalUser* c : std::vector<TLocalUser*>(users->LocalUsers)) {
      if (index++ % 50 == 10) Yield();
      if (c->IsLoggedIn() && c->Has(TLocalUser::kNeedsSync)) {
        SyncTransferCounts(*this, *c);
        c->Clear(TLocalUser::kNeedsSync);
      }
    }
  }
}

void Server::MinuteTask() {
  if (!Due(NowTick, tasks.minute, 60000)) return;
  tasks.minute += 60000;
  totals.users.logins_this_minute = 0;
  ExpireBans(*this);
  CountStats(*this);
  ForwardToServers(*this, 214,
                   std::to_string(totals.users.local_users) + " " + std::to_string(totals.shares.LocalFiles) + " " +
                       std::to_string(totals.shares.LocalBytes) + " " + std::to_string(settings.max_users),
                   "", nullptr);
  Yield();
  for (TLocalUser* c : std::vector<TLocalUser*>(users->LocalUsers)) {
    if (!c->IsLoggedIn()) continue;
    if (c->SearchesThisMinute != 999) c->SearchesThisMinute = 0;
    if (c != users->ConsoleUser && !c->Has(TLocalUser::kAnsweredPing) && c->ClientKind != 2 &&
        TickDiff(NowTick, c->ConnectTick) > 300000)
      CheckWinMX(*this, *c);
  }
  UpdateLinkSetupActive(*this);
  TrafficCounters& t = net.traffic;
  t.bytes_in_total += t.bytes_in_minute;
  t.bytes_out_total += t.bytes_out_minute;
  t.searches_total += t.searches_minute;
  t.transfers_total += t.transfers_minute;
  t.logins_total += t.logins_minute;
  t.refused_total += t.refused_minute;
  t.bytes_in_last_minute = t.bytes_in_minute;
  t.bytes_out_last_minute = t.bytes_out_minute;
  t.searches_last_minute = t.searches_minute;
  t.transfers_last_minute = t.transfers_minute;
  t.logins_last_minute = t.logins_minute;
  t.refused_last_minute = t.refused_minute;
  t.bytes_in_minute = t.bytes_out_minute = 0;
  t.searches_minute = t.transfers_minute = t.logins_minute = t.refused_minute = 0;
  if (settings.log.write_stats) WriteStatistics();
}

void Server::WriteStatistics() {
  std::vector<std::string> v = {
      UnixDateText(NowUnix),
      UnixTimeText(NowUnix),
      // From the calendar: the 32-bit tick would start again from 0 after 49 days.
      std::to_string(NowUnix >= StartTime ? NowUnix - StartTime : 0),
      std::to_string(totals.users.local_users),
      std::to_string(totals.shares.LocalFiles),
      std::to_string(totals.shares.LocalBytes),
      std::to_string(totals.users.total_users),
      std::to_string(totals.shares.NetworkFiles),
      std::to_string(totals.shares.NetworkBytes),
      std::to_string(net.traffic.logins_last_minute),
      std::to_string(net.traffic.refused_last_minute),
      std::to_string(net.traffic.searches_last_minute),
      std::to_string(net.traffic.transfers_last_minute),
      std::to_string(MemoryInUse()),
      std::to_string(net.open_sockets),
      std::to_string(net.traffic.bytes_in_last_minute),
      std::to_string(net.traffic.bytes_out_last_minute),
      std::to_string(LinkCount(*this)),
  };
  std::string line;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) line += ",";
    line += Trim(v[i]);
  }
  logs.WriteStatsLine(line);
}

void Server::SendAnnouncement() {
  if (!settings.announcements.enabled) return;
  uint32_t period = static_cast<uint32_t>(std::max(1, settings.announcements.timer)) * 1000;
  if (!Due(NowTick, tasks.announcements, period)) return;
  tasks.announcements = NowTick;
  std::vector<const std::string*> lines;
  for (const std::string& l : settings.announcements.lines)
    if (!Trim(l).empty() && lines.size() < 64) lines.push_back(&l);
  if (lines.empty()) return;
  std::uniform_int_distribution<size_t> pick(0, lines.size() - 1);
  std::string text = settings.announcements.user + " " + Trim(*lines[pick(random_)]);
  size_t index = 0;
  for (TLocalUser* c : std::vector<TLocalUser*>(users->LocalUsers)) {
    if (index++ % 20 == 10) Yield();
    if (c->IsLoggedIn() && !(c->OnlineUser->UserFlags & kUserNoAnnouncements)) c->SendCmd(628, text);
  }
}

// ---------------------------------------------------------------- synchronisation

void Server::SyncLog() {
  try {
    TNapDoubleCmd r;
    while (ToWindowQueue.Take(r)) {
      switch (static_cast<WindowRecord>(r.kind)) {
        case WindowRecord::kLogLine:
          frontend_.ShowLogLine(static_cast<uint32_t>(r.id), r.text2);
          break;
        case WindowRecord::kRestart:
          frontend_.RequestRestart();
          break;
        case WindowRecord::kConsoleCommand:
          frontend_.ShowConsoleReply(MakeConsoleCommand(*this, r.id, r.text1));
          break;
        case WindowRecord::kPlaySound:
          frontend_.PlaySound(r.text1);
          break;
      }
    }
  } catch (...) {
    frontend_.ShowLogLine(settings.colors.clError, "Exception in SyncLog. pos=" + std::to_string(PositionMarker));
  }
}

void Server::SyncData() {
  try {
    if (Due(NowTick, tasks.window_timer, 200) && frontend_.WindowTimerDisabled()) {
      tasks.window_timer = NowTick;
      RunWindowTimer(*this);
    }
    SyncLog();
    TNapDoubleCmd r;
    while (FromWindowQueue.Take(r)) {
      try {
        HandleWindowRecord(r);
      } catch (const std::exception& e) {
        logs.LogError("Exception in SyncData (id1=" + std::to_string(r.kind) + ", pos=" + std::to_string(PositionMarker) +
                      ") : " + e.what());
      } catch (...) {
        logs.LogError("Exception in SyncData (id1=" + std::to_string(r.kind) + ", pos=" + std::to_string(PositionMarker) +
                      ") : unknown exception");
      }
    }
  } catch (...) {
    frontend_.ShowLogLine(settings.colors.clError, "Exception in SyncData. pos=" + std::to_string(PositionMarker));
  }
}

void Server::SyncClose() { frontend_.CloseWindow(); }

namespace {

using WindowAction = void (*)(Server& s, WindowRequest request, const std::string& text);

void EditServerList(Server& s, WindowRequest request, const std::string& text) {
  HandleServerListEdit(s, static_cast<int>(request), text);
}

void SetPassword(Server& s, WindowRequest request, const std::string& text) {
  SetAnnouncerPassword(s, static_cast<int>(request), text);
}

struct WindowRow {
  WindowRequest request;
  WindowAction run;
};

// What the worker does for each window request. The console's private message is both
// run and shown; the list refreshes and dialogs belong to the window itself.
constexpr WindowRow kWindowRows[] = {
    {WindowRequest::kConsoleMessage,
     [](Server& s, WindowRequest, const std::string& text) {
       s.DispatchConsoleCommand(205, text);
       s.frontend().ShowConsoleReply(MakeConsoleCommand(s, kConsoleMessageSent, text));
     }},
    {WindowRequest::kSaveAll, [](Server& s, WindowRequest, const std::string&) { s.SaveAll(); }},
    {WindowRequest::kRefreshRegistered, RefreshWindowList},
    {WindowRequest::kRefreshUsers, RefreshWindowList},
    {WindowRequest::kRefreshServers, RefreshWindowList},
    {WindowRequest::kRefreshChannels, RefreshWindowList},
    {WindowRequest::kRefreshBans, RefreshWindowList},
    {WindowRequest::kRefreshHotlist, RefreshWindowList},
    {WindowRequest::kRefreshUserLists, RefreshWindowList},
    {WindowRequest::kShowChannelAttributes,
     [](Server& s, WindowRequest, const std::string& text) {
       s.frontend().ShowChannelAttributes(MakeChannelAttributes(s, text));
     }},
    {WindowRequest::kSaveChannelMotd,
     [](Server& s, WindowRequest, const std::string& text) { SaveChannelMotdFromWindow(s, text); }},
    {WindowRequest::kConsoleReplyFailed,
     [](Server& s, WindowRequest, const std::string&) {
       s.logs.LogError("Exception in ConsoleReply()  pos=" + std::to_string(s.PositionMarker));
     }},
    {WindowRequest::kShowModeDialog, [](Server& s, WindowRequest, const std::string&) { ShowNotificationModes(s); }},
    {WindowRequest::kRebuildExtensions, [](Server& s, WindowRequest, const std::string&) { RebuildExtensionSets(s); }},
    {WindowRequest::kSetNapigatorPassword, SetPassword},
    {WindowRequest::kSetDagstaPassword, SetPassword},
    {WindowRequest::kReloadChannelMotd,
     [](Server& s, WindowRequest, const std::string& text) { ReloadChannelMotd(s, text); }},
    {WindowRequest::kStaffNotice,
     [](Server& s, WindowRequest, const std::string& text) { NotifyStaff(s, 404, kStaffServer, text, true); }},
    {WindowRequest::kAddServer, EditServerList},
    {WindowRequest::kShowServerAttributes, EditServerList},
    {WindowRequest::kApplyServerAttributes, EditServerList},
    {WindowRequest::kSetServerCompression, EditServerList},
    {WindowRequest::kSetServerRelinkDelay, EditServerList},
    {WindowRequest::kResetLogs, [](Server& s, WindowRequest, const std::string&) { s.logs.ResetLogs(); }},
    {WindowRequest::kReloadMotd, [](Server& s, WindowRequest, const std::string&) { LoadMotd(s); }},
    {WindowRequest::kExportSharedList, [](Server& s, WindowRequest, const std::string&) { ExportSharedList(s); }},
    {WindowRequest::kShowLanguages, [](Server& s, WindowRequest, const std::string&) { ShowLanguageChooser(s); }},
    {WindowRequest::kSetLanguage, [](Server& s, WindowRequest, const std::string& text) { SwitchLanguage(s, text); }},
    {WindowRequest::kSetLogSwitches,
     [](Server& s, WindowRequest, const std::string& text) { SetLogSwitches(s, text); }},
    {WindowRequest::kShowSettings,
     [](Server& s, WindowRequest, const std::string& text) { ShowSettingsSnapshot(s, text); }},
    {WindowRequest::kApplySettings,
     [](Server& s, WindowRequest, const std::string& text) { ApplySettingsChange(s, text); }},
    {WindowRequest::kSaveMotd, [](Server& s, WindowRequest, const std::string& text) { SaveMotdText(s, text); }},
    {WindowRequest::kDisconnectAnnouncer,
     [](Server& s, WindowRequest, const std::string& text) { DisconnectAnnouncerNow(s, text); }},
};

}  // namespace

void Server::HandleWindowRecord(const TNapDoubleCmd& r) {
  for (const WindowRow& row : kWindowRows) {
    if (static_cast<int32_t>(row.request) == r.kind) {
      row.run(*this, row.request, r.text1);
      return;
    }
  }
  DispatchConsoleCommand(r.kind, r.text1);
}

void Server::DispatchConsoleCommand(int code, const std::string& payload) {
  if (!users->ConsoleUser) return;
  current.cmd.id = code;
  current.cmd.cmd = payload;
  ProcessCommand(*this, users->ConsoleUser, kQueryClient);
}

void Server::PostToWorker(WindowRequest request, std::string text) { FromWindowQueue.Post(request, std::move(text)); }

void Server::PostToWorker(int code, std::string text) { FromWindowQueue.Post(code, 0, std::move(text)); }

// ---------------------------------------------------------------- saving and shutdown

bool Server::SaveDataFile(const char* name, bool (*save)(Server&), bool shuttingDown) {
  // The shutdown's lines go to debug.log only, like its steps.
  auto failure = [&](const std::string& what) {
    if (shuttingDown) {
      logs.LogError("Exception in ShutDown (pos=" + std::to_string(PositionMarker) + ") : " + what, true);
    } else {
      logs.LogError("Exception while saving: " + what);
    }
  };
  if (DataFileHeld(name)) {
    // The start could neither use nor keep the file there: saving would replace it.
    loop.save_failures[name]++;
    logs.LogError(std::string("\"") + name + "\" is not saved: the start could not read it and could not set it aside",
                  shuttingDown);
    return false;
  }
  bool saved = false;
  try {
    saved = save(*this);
  } catch (const std::exception& e) {
    failure(e.what());
  } catch (...) {
    failure("unknown exception");
  }
  if (!saved) {
    loop.save_failures[name]++;
    // A file that silently stays old would lose every change since the last good save.
    logs.LogError(std::string("Could not save \"") + name + "\"", shuttingDown);
  }
  return saved;
}

void Server::SaveAll() {
  const uint64_t start = clock_.Micros();
  logs.LogLine(settings.colors.clText, Msg(msg::SAVINGDATA));
  SyncLog();
  auto guarded = [this](const char* name, bool (*save)(Server&)) { SaveDataFile(name, save, false); };
  guarded("users", SaveRegisteredUsers);
  guarded("bans", SaveBans);
  guarded("clientstats", SaveClientStats);
  guarded("friends", SaveFriends);
  guarded("channels", SaveChannels);
  guarded("motd", SaveMotd);
  guarded("hotlist", SaveConsoleLists);
  guarded("block", SaveBlockedFiles);
  guarded("servers", SaveServerList);
  loop.save_seconds.Observe(static_cast<double>(clock_.Micros() - start) / 1e6);
}

void Server::ShutDown() {
  auto step = [this](const char* text) { logs.LogError(text, true); };
  // A failing step is noted in debug.log and the sequence goes on.
  auto guarded = [this](void (*fn)(Server&)) {
    try {
      fn(*this);
    } catch (const std::exception& e) {
      logs.LogError(std::string("Exception in ShutDown (pos=") + std::to_string(PositionMarker) + ") : " + e.what(),
                    true);
    } catch (...) {
      logs.LogError("Exception in ShutDown (pos=" + std::to_string(PositionMarker) + ")", true);
    }
  };
  // A data file's save: a failure is noted the same way, and counted.
  auto save = [this](const char* name, bool (*fn)(Server&)) { SaveDataFile(name, fn, true); };
  step("ShutDown - start debug");
  guarded(StopAnnouncers);
  Yield();
  step("ShutDown - 1");
  save("hotlist", SaveConsoleLists);
  Yield();
  step("ShutDown - 2");
  std::vector<TLocalUser*> all(users->LocalUsers);
  bool disconnectFailed = false;  // one line for the step, however many connections fail
  for (size_t i = all.size(); i-- > 0;) {
    if ((all.size() - i) % 10 == 0) Yield();
    try {
      if (all[i] != users->ConsoleUser && all[i]->IsLoggedIn()) DisconnectUser(*this, *all[i], "", "", "ShutDown", true);
    } catch (...) {
      if (!disconnectFailed) logs.LogError("Exception in ShutDown - 2: a connection could not be disconnected", true);
      disconnectFailed = true;
    }
  }
  step("ShutDown - 3");
  for (TLocalUser* c : users->LocalUsers) {
    if (c == users->ConsoleUser) continue;
    if (c->Socket >= 0) {
      net.poller.Remove(c->Socket);
      sock::ShutdownClose(c->Socket);
      c->Socket = -1;
    }
  }
  step("ShutDown - 4");
  users->LocalUsers.clear();
  if (users->ConsoleUser) users->LocalUsers.push_back(users->ConsoleUser);
  CloseListeners(*this, true, false);
  Yield();
  step("ShutDown - 5");
  CloseListeners(*this, false, true);
  Yield();
  step("ShutDown - 6");
  save("servers", SaveServerList);
  Yield();
  step("ShutDown - 7");
  guarded(CloseLinks);
  save("channels", SaveChannels);
  Yield();
  step("ShutDown - 8");
  save("users", SaveRegisteredUsers);
  Yield();
  step("ShutDown - 9");
  save("bans", SaveBans);
  save("motd", SaveMotd);
  Yield();
  step("ShutDown - 10");
  save("friends", SaveFriends);
  save("block", SaveBlockedFiles);
  Yield();
  step("ShutDown - saving IPs");
  save("ips", SaveIps);
  step("ShutDown - saving dirs");
  save("dirs", SaveBlockedDirs);
  step("ShutDown - saving clientstats");
  save("clientstats", SaveClientStats);
  step("ShutDown - 11");
  step("ShutDown - 11.0");
  step("ShutDown - 11.1");
  step("ShutDown - 11.2");
  step("ShutDown - 11.3");
  guarded(FreeKeywords);
  step("ShutDown - 12");
  step("ShutDown - 12.0");
  step("ShutDown - 12.1");
  step("ShutDown - 13");
  step("ShutDown - 14");
  step("ShutDown - 15");
  step("ShutDown - ok");
  logs.CloseServerLog();
  logs.CloseDebugLog();
  ClosePendingSockets(*this, true);
  net.report_host_resolver.Stop();
}

}  // namespace velkor
