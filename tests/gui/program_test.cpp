// The window program as `velkor` runs it: a real worker thread, clients over loopback, the
// orderly shutdown from the window, and a restart that starts a new process which shuts
// down in order on SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include "app/window_program.h"
#include "config/profile.h"
#include "gui/log_pane.h"
#include "gui/suites.h"
#include "gui/window_fixture.h"

namespace velkor::test {

namespace {

void WriteConfig(const TempDir& dir, uint16_t port) {
  dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(port) +
                          "\nSocketsInterface=127.0.0.1\nReportHost=localhost\nLanguage=english\n"
                          "[Interface]\nWidth=720\nHeight=540\n");
}

void Idle() { QTest::qWait(10); }

// Connects once the server listens: it opens its ports on the worker, after the window has
// run the worker's first step.
bool ConnectSoon(TestClient& c, uint16_t port) {
  for (int i = 0; i < 400; ++i) {
    if (c.Connect(port)) return true;
    QTest::qWait(25);
  }
  return false;
}

// Waits up to about 20 seconds for the process to end; its exit status or -1.
int WaitExit(pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QTest::qWait(50);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

class Program : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void runsTheServerAndShutsDownFromTheWindow() {
    TempDir dir;
    uint16_t port = FreePort();
    WriteConfig(dir, port);
    RealClock clock;
    WindowProgram::Options options;
    options.hide = true;  // no tray here: the window shows all the same
    options.tray_available = [] { return false; };
    options.open_external = [](const QString&) {};
    WindowProgram program(dir.path(), clock, options);
    program.Start();
    QVERIFY(program.window().isVisible());

    TestClient c;
    QVERIFY(ConnectSoon(c, port));
    c.Send(2, "alice secret 6699 \"window-test 1.0\" 3");
    QVERIFY(c.ReadUntil(3, Idle));
    QVERIFY(ProcessUntil([&] { return program.window().tray_hint().startsWith(QStringLiteral("[1] - Velkor 2.3.0")); }));
    gui::LogPane* log = program.window().log_main();
    QVERIFY(ProcessUntil([&] {
      for (int i = 0; i < log->LineCount(); ++i)
        if (log->LineText(i).contains(QStringLiteral("User alice"))) return true;
      return false;
    }));

    program.window().resize(730, 550);
    program.window().close();  // no tray: shuts the server down
    QCOMPARE(program.Run(), false);
    QVERIFY(program.worker_done());
    QVERIFY(c.WaitClosed(Idle, 100));
    QVERIFY(dir.Read("debug.log").find("ShutDown - ok") != std::string::npos);
    std::string startup = dir.Read("startup.log");
    QVERIFY(startup.find("thread::execute: SyncClose\r\nthread::execute: end;") != std::string::npos);
    Profile p;
    QVERIFY(p.LoadFile(dir.File("config")));
    QCOMPARE(p.ReadInt("Interface", "Width", 0), 730);
  }

  void aRestartStartsANewProcess() {
    TempDir dir;
    uint16_t port = FreePort();
    WriteConfig(dir, port);
    RealClock clock;
    WindowProgram::Options options;
    options.tray_available = [] { return false; };
    options.open_external = [](const QString&) {};
    {
      WindowProgram program(dir.path(), clock, options);
      program.Start();
      program.window().Restart();
      QCOMPARE(program.Run(), true);
    }
    // What velkor's main does next, with the program itself as the new copy.
    pid_t pid = StartNewCopy(VELKOR_PATH, {"-dir", dir.path(), "-copy"});
    QVERIFY(pid > 0);
    TestClient c;
    QVERIFY(ConnectSoon(c, port));
    c.Send(2, "bob secret 6699 \"window-test 1.0\" 3");
    QVERIFY(c.ReadUntil(3, Idle));
    ::kill(pid, SIGTERM);  // the same orderly shutdown as the window's
    QCOMPARE(WaitExit(pid), 0);
    QVERIFY(c.WaitClosed(Idle, 100));
    std::string debug = dir.Read("debug.log");
    QVERIFY(debug.find("ShutDown - ok") != std::string::npos);
    QVERIFY(dir.Read("startup.log").find("thread::execute: end;") != std::string::npos);
  }

  void aSignalDuringTheFirstRunFormsEndsTheProgramWithoutAServer() {
    TempDir dir;  // no config: the setup form waits for the operator
    pid_t pid = StartNewCopy(VELKOR_PATH, {"-dir", dir.path()});
    QVERIFY(pid > 0);
    QVERIFY(ProcessUntil([&] { return dir.Read("startup.log").find("mainform::loadconfig: loading config") != std::string::npos; }));
    ::kill(pid, SIGTERM);
    QCOMPARE(WaitExit(pid), 0);
    std::string startup = dir.Read("startup.log");
    QVERIFY(startup.find("thread::execute: starting main thread") == std::string::npos);
    QVERIFY(dir.Exists("config"));  // the form's first step, with the defaults
  }
};

VELKOR_GUI_SUITE(Program);

}  // namespace velkor::test

#include "program_test.moc"
