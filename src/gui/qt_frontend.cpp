/*
 * Carries calls from the server's side to the window. Synchronize runs a step on the thread this
 * object lives in and blocks the calling thread until the step is done or cancelled; the Show and
 * Apply methods, usually called within such a step, pass their work through Deliver, which queues
 * it for after the step. Queued work therefore captures copies, never the caller's references.
 * Methods that must return an answer read the window directly instead. Detach ends the exchange
 * for good: waiting calls are released and later ones return at once.
 */
#include "gui/qt_frontend.h"

#include <QApplication>
#include <QThread>
#include <algorithm>

#include "gui/dialogs.h"
#include "gui/main_window.h"

namespace velkor::gui {

// One blocked Synchronize call. The step is only pointed to and belongs to the caller, which is
// valid because the caller waits while the state is pending or running. The state changes under
// mutex_; a cancelled call must never touch the step.
struct QtFrontend::Call {
  enum class State { kPending, kRunning, kDone, kCancelled };
  const std::function<void()>* step = nullptr;
  State state = State::kPending;
  std::exception_ptr error;
};

QtFrontend::QtFrontend(QObject* parent) : QObject(parent) {}

// Releases threads still blocked in Synchronize before the members they wait on are destroyed.
QtFrontend::~QtFrontend() { Detach(); }

void QtFrontend::Synchronize(const std::function<void()>& step) {
  if (closed_.load()) return;
  // On the object's own thread waiting would block the very event loop that has to run the step,
  // so it runs directly and its exceptions pass straight through.
  if (QThread::currentThread() == thread()) {
    RunStep(step);
    return;
  }
  auto call = std::make_shared<Call>();
  call->step = &step;
  {
    std::lock_guard lock(mutex_);
    // Checked again under the lock that Detach holds while it cancels. A call added after that
    // pass would be cancelled by nobody and wait forever.
    if (closed_.load()) return;
    pending_.push_back(call);
  }
  // The queued call shares ownership of the Call, so it can still read the state after a cancelled
  // Synchronize has returned.
  QMetaObject::invokeMethod(this, [this, call] { Run(call); }, Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a step that finished before this point is not
  // missed.
  done_.wait(lock, [&] { return call->state == Call::State::kDone || call->state == Call::State::kCancelled; });
  pending_.erase(std::remove(pending_.begin(), pending_.end(), call), pending_.end());
  // An exception of the step belongs to the worker's own handlers.
  if (call->error) std::rethrow_exception(call->error);
}

void QtFrontend::Run(const std::shared_ptr<Call>& call) {
  {
    std::lock_guard lock(mutex_);
    // Detach got here first: the caller may have returned already, and its step with it.
    if (call->state != Call::State::kPending) return;
    call->state = Call::State::kRunning;
  }
  try {
    RunStep(*call->step);
  } catch (...) {
    // Stored before the state becomes kDone under the lock, so the waiting thread sees it once it
    // wakes. Letting it escape would carry it into the Qt event loop.
    call->error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    call->state = Call::State::kDone;
  }
  done_.notify_all();
}

void QtFrontend::RunStep(const std::function<void()>& step) {
  // A step may start another on the same thread. Only the outermost one clears the flag, otherwise
  // work delivered after an inner step would run at once instead of being queued. The guard's
  // destructor also clears it when the step throws.
  bool outer = !in_step_;
  in_step_ = true;
  struct Reset {
    bool& flag;
    bool outer;
    ~Reset() {
      if (outer) flag = false;
    }
  } reset{in_step_, outer};
  ++steps_run_;
  step();
}

size_t QtFrontend::waiting() {
  std::lock_guard lock(mutex_);
  // Running calls are still in pending_ but do not count: one running and two not yet started give
  // 2.
  return static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(),
                                           [](const auto& c) { return c->state == Call::State::kPending; }));
}

void QtFrontend::Detach() {
  std::lock_guard lock(mutex_);
  closed_.store(true);
  for (auto& call : pending_)
    if (call->state == Call::State::kPending) call->state = Call::State::kCancelled;
  done_.notify_all();
}

void QtFrontend::Deliver(std::function<void()> work) {
  if (!in_step_) {
    work();
    return;
  }
  // Queued on the window, so nothing is left to run on a window that is gone.
  QObject* context = window_ ? static_cast<QObject*>(window_) : this;
  QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void QtFrontend::ShowLogLine(uint32_t colour, const std::string& line) {
  if (!window_) return;
  Deliver([w = window_, colour, text = QString::fromStdString(line)] { w->AddLogLine(colour, text); });
}

void QtFrontend::ShowConsoleReply(const ConsoleCommand& command) {
  if (!window_) return;
  Deliver([w = window_, command] { w->ConsoleReply(command); });
}

void QtFrontend::ShowChannelAttributes(const ChannelAttributeFields& fields) {
  if (!window_) return;
  Deliver([w = window_, fields] { w->ShowChannelAttributes(fields); });
}

void QtFrontend::RequestRestart() {
  if (!window_) return;
  Deliver([w = window_] { w->RestartFromServer(); });
}

// Detaching comes first, so no thread stays blocked on a step while the window closes.
// WindowClosed is emitted even when there is no window, after ServerClosed when there is one.
void QtFrontend::CloseWindow() {
  Detach();
  Deliver([this] {
    if (window_) window_->ServerClosed();
    Q_EMIT WindowClosed();
  });
}

void QtFrontend::RunWindowTimer(const WindowStatus& status) {
  if (!window_) return;
  Deliver([w = window_, status] { w->UpdateStatus(status); });
}

void QtFrontend::RefreshList(WindowRequest request, const std::string&) {
  if (!window_) return;
  Deliver([w = window_, request] { w->RequestDone(request); });
}

// The rows go to the window through a shared copy: the queued call is copied along the
// way, the rows are not.
template <typename Rows, typename Show>
void QtFrontend::DeliverRows(Rows rows, Show show) {
  if (!window_) return;
  auto shared = std::make_shared<const Rows>(std::move(rows));
  // The shared pointer keeps the rows alive until the queued call has run or been dropped; show is
  // the window method that takes them.
  Deliver([w = window_, shared, show] { (w->*show)(*shared); });
}

void QtFrontend::ShowUsers(std::vector<UserRow> rows) { DeliverRows(std::move(rows), &TVelkorWindow::ShowUsers); }

void QtFrontend::ShowRegistered(std::vector<RegisteredRow> rows) {
  DeliverRows(std::move(rows), &TVelkorWindow::ShowRegistered);
}

void QtFrontend::ShowServers(std::vector<ServerRow> rows) { DeliverRows(std::move(rows), &TVelkorWindow::ShowServers); }

void QtFrontend::ShowChannels(std::vector<ChannelRow> rows) {
  DeliverRows(std::move(rows), &TVelkorWindow::ShowChannels);
}

void QtFrontend::ShowBans(std::vector<BanRow> rows) { DeliverRows(std::move(rows), &TVelkorWindow::ShowBans); }

void QtFrontend::ShowHotlist(std::vector<HotlistRow> rows) { DeliverRows(std::move(rows), &TVelkorWindow::ShowHotlist); }

void QtFrontend::ShowUserLists(UserListRows rows) { DeliverRows(std::move(rows), &TVelkorWindow::ShowUserLists); }

void QtFrontend::ShowNotificationModes(const NotificationModes& modes) {
  if (!window_) return;
  Deliver([w = window_, modes] { w->OpenModeDialog(modes); });
}

void QtFrontend::ShowServerAttributes(const ServerAttributeFields& fields) {
  if (!window_) return;
  Deliver([w = window_, fields] { w->OpenServerAttributes(fields); });
}

bool QtFrontend::ServerAttributesDialog(ServerAttributeFields& fields) {
  // Inside the worker's step, on the window thread: the dialog is read as it stands.
  return window_ && window_->ServerAttributes(fields);
}

void QtFrontend::PlaySound(const std::string& path) {
  if (!window_) return;
  Deliver([w = window_, file = QString::fromStdString(path)] { w->PlaySound(file); });
}

void QtFrontend::ApplyTexts(const WindowTexts& texts) {
  if (!window_) return;
  Deliver([w = window_, texts] { w->ApplyTexts(texts); });
}

void QtFrontend::ShowLanguageChooser(const std::vector<LanguageChoice>& choices, const std::string& current) {
  if (!window_) return;
  Deliver([w = window_, choices, current] { w->OpenLanguageChooser(choices, current); });
}

void QtFrontend::ShowSettings(const SettingsSnapshot& snapshot) {
  if (!window_) return;
  Deliver([w = window_, snapshot] { w->ShowSettingsSnapshot(snapshot); });
}

void QtFrontend::SettingsChanged(const WindowSettings& settings) {
  if (!window_) return;
  Deliver([w = window_, settings] { w->ApplyChangedSettings(settings); });
}

void QtFrontend::CancelForms() {
  // Set before the dialog is closed, so the code that resumes after exec() already sees it.
  // Nothing here resets it, so later forms are refused too.
  forms_cancelled_ = true;
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

SetupResult QtFrontend::RunFirstRunSetup(FirstRunSetup& form) {
  if (forms_cancelled_) return SetupResult::kCancelled;
  // Before the worker starts, so the form may run on its own.
  TVelkorSetup setup(form, window_);
  // The flag counts even against an accepted form. The caller's form is overwritten only on real
  // acceptance.
  if (setup.exec() != QDialog::Accepted || forms_cancelled_) return SetupResult::kCancelled;
  form = setup.Result();
  return SetupResult::kAccepted;
}

std::string QtFrontend::ChooseLanguage(const std::vector<LanguageChoice>& choices) {
  if (forms_cancelled_) return {};
  TVelkorLanguage chooser(choices, "english", false, window_);
  chooser.exec();
  // A cancelled choice returns an empty string, whatever was selected in the dialog.
  if (forms_cancelled_) return {};
  return chooser.chosen();
}

void QtFrontend::ApplyWindowSettings(const WindowSettings& settings) {
  if (!window_) return;
  Deliver([w = window_, settings] { w->ApplySettings(settings); });
}

bool QtFrontend::CollectWindowSettings(WindowSettings& settings) {
  if (!window_) return false;
  // Read directly and not through Deliver, because the caller needs the values on return. Without
  // a window they are left untouched.
  settings = window_->CollectSettings();
  return true;
}

}  // namespace velkor::gui
