/*
 * Runs the server behind its administration window: the window stays on the calling thread while a
 * worker thread executes the server. Start builds the window, connects it to the server and
 * launches the worker; Run then waits for the window to close, joins the worker and saves the
 * configuration. EndSession can arrive before the worker exists, and then makes Start give up
 * early. Both threads meet in frontend_, which must be detached before the worker is joined.
 * StartNewCopy serves a restart after all this has ended.
 */
#include "app/window_program.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

extern char** environ;

namespace velkor {

WindowProgram::WindowProgram(std::string programDir, Clock& clock, Options options) : options_(std::move(options)) {
  server_ = std::make_unique<Server>(std::move(programDir), clock, frontend_);
  if (!options_.open_external)
    options_.open_external = [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); };
  // Only fills what the caller left unset. DocumentationDir asks Qt for the program's folder, so
  // the application object must already exist.
  if (options_.documentation_dir.isEmpty()) options_.documentation_dir = DocumentationDir();
}

// Detaching comes first, so that the worker cannot be left waiting for a window while this thread
// waits in the join. Destroying a std::thread that is still joinable would end the program.
WindowProgram::~WindowProgram() {
  frontend_.Detach();
  if (server_) server_->RequestStop();
  JoinWorker();
}

void WindowProgram::Start() {
  Logs& logs = server_->logs;
  logs.ResetStartupLog();
  logs.LogStartup("velkor: Starting app");
  logs.LogStartup("velkor: Application.Initialize");
  logs.LogStartup("velkor: InitCommandLine");
  logs.LogStartup("velkor: checking multiple instances");
  std::string lockMessage;
  // A lock that cannot be taken is only logged and the start goes on; held() decides later what
  // may be touched.
  if (lock_.Take(server_->ProgramDir, lockMessage) != ProgramLock::Status::kTaken) logs.LogStartup("velkor: " + lockMessage);
  logs.LogStartup("velkor: ShowWindow(Application.Handle, SW_HIDE);");
  logs.LogStartup("velkor: Application.CreateForm(TVelkorMain, VelkorMain);");
  logs.LogStartup("velkor: Application.CreateForm(TVelkorLanguage, VelkorLanguage);");
  logs.LogStartup("velkor: Application.CreateForm(TVelkorWindow, VelkorWindow);");

  gui::WindowLinks links;
  Server* s = server_.get();
  links.post = [s](int32_t kind, const std::string& text) { s->FromWindowQueue.Post(kind, 0, text); };
  links.server_running = [s] { return s->Running(); };
  links.stop_server = [s] { s->RequestStop(); };
  links.tray_available = options_.tray_available;
  links.open_external = options_.open_external;
  links.program_dir = QString::fromStdString(server_->ProgramDir);
  links.documentation_dir = options_.documentation_dir;
  // The window must be known to frontend_ before CreateWindowState, which can open the first-run
  // forms.
  window_ = std::make_unique<gui::TVelkorWindow>(std::move(links));
  frontend_.SetWindow(window_.get());
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Logging off or shutting the desktop down: save, stop, and let the session end.
    QObject::connect(app, &QGuiApplication::commitDataRequest, window_.get(), [this](QSessionManager&) { EndSession(); });
  }

  server_->CreateWindowState();
  // Set by EndSession while those forms were open. No worker is created, so Run returns false at
  // once.
  if (ending_before_start_) {
    // Stopped while the first-run forms were open: nothing ran that needs saving.
    server_->RequestStop();
    return;
  }
  // Without the lock, the temporary files might belong to another server that is saving.
  if (lock_.held()) server_->RemoveStrayTemporaries();
  logs.LogStartup("velkor: Application.CreateForm(TVelkorQueryOption, VelkorQueryOption);");
  logs.LogStartup("velkor: Application.CreateForm(TVelkorAbout, VelkorAbout);");
  server_->CreateThread();
  worker_ = std::thread([this] {
    server_->Execute();
    worker_done_.store(true);
  });
  window_->ShowAtStart(options_.hide);
}

bool WindowProgram::Run() {
  // After a completed run the worker is not joinable either; finished_ tells that case apart, so a
  // repeated call just gives the restart answer again.
  if (!worker_.joinable() && !finished_) {
    finished_ = true;  // never started
    return false;
  }
  if (!finished_) {
    // If the window has already closed, its signal is past and the loop would never quit.
    if (!frontend_.closed()) {
      QEventLoop loop;
      QObject::connect(&frontend_, &gui::QtFrontend::WindowClosed, &loop, &QEventLoop::quit);
      loop.exec();
    }
    // Whatever ended the loop, no step may wait for the window any more.
    frontend_.Detach();
    JoinWorker();
    // Saved after the join, when the worker can no longer change what is written.
    server_->SaveConfiguration();
    finished_ = true;
  }
  return window_->restart_requested() || server_->RestartRequested;
}

void WindowProgram::EndSession() {
  // A worker that is not joinable is taken as not started yet.
  if (!worker_.joinable()) {
    ending_before_start_ = true;
    frontend_.CancelForms();
    return;
  }
  window_->SessionEnding();
}

void WindowProgram::JoinWorker() {
  // join on a thread that never started or was already joined would throw, so this may be called
  // repeatedly.
  if (worker_.joinable()) worker_.join();
}

pid_t StartNewCopy(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"velkor"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked signals are inherited by a new process, and this one blocks SIGINT, SIGTERM and
  // SIGHUP; the copy starts with an empty mask.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group: the new copy outlives this one and takes no signal meant for it.
  posix_spawnattr_setpgroup(&attr, 0);
  // Each attribute set above takes effect only with its flag here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

QString DocumentationDir() {
  QString exeDir = QCoreApplication::applicationDirPath();
  // From /usr/bin this gives /usr/share/doc/velkor. It is used only if window.md is there;
  // otherwise the path fixed at build time is returned, unchecked.
  QString installed = QDir(exeDir).filePath(QStringLiteral("../share/doc/velkor"));
  if (QFileInfo::exists(installed + QStringLiteral("/window.md"))) return QDir::cleanPath(installed);
  return QStringLiteral(VELKOR_SOURCE_DOCS);
}

}  // namespace velkor
