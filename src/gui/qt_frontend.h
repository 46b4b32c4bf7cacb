// The Qt frontend: the worker's window steps (SyncLog, SyncData, SyncClose) run on the
// window thread while the worker waits.
//
// Rules:
// - A step called from the window thread itself (SyncLog inside SyncData, or a test that
//   runs the loop on the window thread) runs inline: a blocking call into one's own thread
//   would never return.
// - A step copies what it is handed and returns; the window redraws afterwards, from the
//   event loop. No step ever runs a modal loop: dialogs a step opens are only shown.
// - After SyncClose, and after Detach, every Synchronize returns at once, and a worker that
//   is waiting for a step that has not started is let go.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/frontend.h"

namespace velkor::gui {

class TVelkorWindow;

class QtFrontend : public QObject, public Frontend {
  Q_OBJECT
 public:
  explicit QtFrontend(QObject* parent = nullptr);
  ~QtFrontend() override;

  void SetWindow(TVelkorWindow* window) { window_ = window; }

  void Synchronize(const std::function<void()>& step) override;
  void ShowLogLine(uint32_t colour, const std::string& line) override;
  void ShowConsoleReply(const ConsoleCommand& command) override;
  void ShowChannelAttributes(const ChannelAttributeFields& fields) override;
  void RequestRestart() override;
  void CloseWindow() override;
  bool WindowTimerDisabled() const override { return true; }
  void RunWindowTimer(const WindowStatus& status) override;
  void RefreshList(WindowRequest request, const std::string& argument) override;
  void ShowUsers(std::vector<UserRow> rows) override;
  void ShowRegistered(std::vector<RegisteredRow> rows) override;
  void ShowServers(std::vector<ServerRow> rows) override;
  void ShowChannels(std::vector<ChannelRow> rows) override;
  void ShowBans(std::vector<BanRow> rows) override;
  void ShowHotlist(std::vector<HotlistRow> rows) override;
  void ShowUserLists(UserListRows rows) override;
  void ShowNotificationModes(const NotificationModes& modes) override;
  void ShowServerAttributes(const ServerAttributeFields& fields) override;
  bool ServerAttributesDialog(ServerAttributeFields& fields) override;
  void PlaySound(const std::string& path) override;
  void ApplyTexts(const WindowTexts& texts) override;
  void ShowLanguageChooser(const std::vector<LanguageChoice>& choices, const std::string& current) override;
  void ShowSettings(const SettingsSnapshot& snapshot) override;
  void SettingsChanged(const WindowSettings& settings) override;
  SetupResult RunFirstRunSetup(FirstRunSetup& form) override;
  std::string ChooseLanguage(const std::vector<LanguageChoice>& choices) override;
  void ApplyWindowSettings(const WindowSettings& settings) override;
  bool CollectWindowSettings(WindowSettings& settings) override;

  // No step runs any more; workers waiting for one are released. Window thread.
  void Detach();
  // The program is ending before the worker has started: the open first-run form is
  // cancelled and no other opens. Window thread.
  void CancelForms();
  // SyncClose has arrived (or Detach was called).
  bool closed() const { return closed_.load(); }
  // Workers waiting for a step that has not started yet.
  size_t waiting();
  // Steps run so far (on either path).
  uint64_t steps_run() const { return steps_run_.load(); }

 Q_SIGNALS:
  // The worker has shut down and the window has closed.
  void WindowClosed();

 private:
  struct Call;
  void Run(const std::shared_ptr<Call>& call);
  void RunStep(const std::function<void()>& step);
  // Hands `work` to the window: at once outside a step, after it inside one.
  void Deliver(std::function<void()> work);
  template <typename Rows, typename Show>
  void DeliverRows(Rows rows, Show show);

  TVelkorWindow* window_ = nullptr;
  std::atomic<bool> closed_{false};
  std::atomic<uint64_t> steps_run_{0};
  bool in_step_ = false;  // window thread only
  bool forms_cancelled_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::shared_ptr<Call>> pending_;
};

}  // namespace velkor::gui
