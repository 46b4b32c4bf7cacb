// The console's windows and what routes to them: the registries of chat, channel and whois
// windows (keyed by nickname or channel name, compared lower-cased), the single invitation
// and channel attributes dialogs, the private-message log "im.log", away mode with its
// automatic reply, and the message sounds. Owned by the main window; window thread only.
//
// The chat, channel and whois windows are top-level windows of their own. Each is freed when
// it is closed and leaves its registry as it goes; the manager closes those still open when
// it goes itself. No window opens and nothing is posted while the server is stopped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "gui/console_links.h"
#include "gui/im_log.h"

namespace velkor::gui {

class TVelkorChannelAttr;
class TVelkorChannelWindow;
class TVelkorChatWindow;
class TVelkorInvitation;
class TVelkorWhois;
class TalkWindow;

// What the manager needs of the main window.
struct ConsoleHost {
  std::function<void(int32_t kind, const std::string& text)> post;
  std::function<bool()> server_running;
  std::function<void(uint32_t colour, const QString& text)> add_console_line;
  std::function<void(const QString& path)> play_sound;
  std::function<void(const QString& text)> copy_text;
  std::function<void()> refresh_hotlist;
  // The log view's away controls: away mode, its popup box, the reply text, and the sound box.
  std::function<bool()> away;
  std::function<bool()> away_popup;
  std::function<QString()> away_message;
  std::function<bool()> chat_sound;
  QString program_dir;
};

class ConsoleWindows : public QObject {
  Q_OBJECT
 public:
  static constexpr uint32_t kAwayReplyPauseMs = 15000;
  explicit ConsoleWindows(ConsoleHost host, QObject* parent = nullptr);
  ~ConsoleWindows() override;

  void ApplyTexts(const velkor::ConsoleTexts& texts, const std::vector<std::string>& speedNames);
  void ApplySettings(const velkor::ConsoleWindowSettings& settings, const velkor::WindowColours& colours);
  const velkor::ConsoleWindowSettings& settings() const { return settings_; }
  void SetHotlistSound(bool on) { settings_.hotlist_sound = on; }

  // ---- ConsoleReply's rows that belong to these windows ----
  void IncomingMessage(const ConsoleCommand& c);  // 205
  void MessageSent(const ConsoleCommand& c);      // kConsoleMessageSent
  void Wallop(const ConsoleCommand& c);           // 627
  void HotlistChanged(const ConsoleCommand& c);   // 209, 210
  void ChannelReply(const ConsoleCommand& c);     // 401, 403, 405 to 408, 410, 824
  void Invitation(const ConsoleCommand& c);       // 430
  void Whois(const ConsoleCommand& c);            // 604
  // Window request 20012, with the channel's fields from the worker.
  void OpenChannelAttributes(const velkor::ChannelAttributeFields& fields);

  // ---- the registries ----
  TVelkorChatWindow* FindChatWindow(const QString& nick) const;
  // Find or create; a new window is shown (minimised with ChatMinimize) with its input focused.
  TVelkorChatWindow* OpenChatWindow(const QString& nick);
  // The operator's own request (im actions): as OpenChatWindow, and brought to the front.
  TVelkorChatWindow* ShowChatWindow(const QString& nick);
  TVelkorChannelWindow* FindChannelWindow(const QString& name) const;
  TVelkorChannelWindow* OpenChannelWindow(const QString& name);
  TVelkorWhois* FindWhoisWindow(const QString& nick) const;
  TVelkorWhois* OpenWhoisWindow(const QString& nick);
  // A line in a chat or channel window, with the flash and focus settings.
  void AddWindowLine(TalkWindow* window, uint32_t colour, const QString& text);
  // Closes every chat, channel and whois window and hides the dialogs (the server stopped).
  void CloseAll();

  int chat_window_count() const;
  int channel_window_count() const;
  int whois_window_count() const;
  TVelkorInvitation* invitation() const { return invitation_.get(); }
  TVelkorChannelAttr* channel_attributes() const { return channel_attr_.get(); }
  const ImLog& im_log() const { return im_log_; }

 private:
  // By key lower-cased. Held as plain objects: a window that is being freed is no longer one
  // of its own class when it leaves the registry.
  template <typename W>
  struct Registry {
    std::map<QString, QPointer<QObject>> windows;
  };
  template <typename W>
  static W* Find(const Registry<W>& registry, const QString& key);
  template <typename W>
  static std::vector<W*> All(const Registry<W>& registry);
  template <typename W>
  void Register(Registry<W>& registry, W* window);

  bool Running() const { return host_.server_running && host_.server_running(); }
  ConsoleLinks MakeLinks();
  void PlayMessageSound(int which);
  void ShowCentred(QWidget* window, bool minimised);
  // A message or wallop shown like one: the sender's window (sound 2) or a new one (sound 1).
  void ShowFrom(const QString& sender, const QString& line);

  ConsoleHost host_;
  ImLog im_log_;
  velkor::ConsoleTexts texts_;
  std::vector<std::string> speed_names_;
  velkor::ConsoleWindowSettings settings_;
  velkor::WindowColours colours_;
  Registry<TVelkorChatWindow> chat_windows_;
  Registry<TVelkorChannelWindow> channel_windows_;
  Registry<TVelkorWhois> whois_windows_;
  std::unique_ptr<TVelkorInvitation> invitation_;
  std::unique_ptr<TVelkorChannelAttr> channel_attr_;
  QString last_away_nick_;
  uint32_t last_away_tick_ = 0;
};

}  // namespace velkor::gui
