// TVelkorChatWindow: private messages with one user. The log keeps 300 lines; Enter posts
// the line as the console user's private message (205) whatever it holds, and the server's
// record of it comes back as the echo (ConsoleWindows).
#pragma once

#include "core/frontend.h"
#include "gui/console_links.h"
#include "gui/talk_window.h"

class QAction;
class QMenuBar;

namespace velkor::gui {

class TVelkorChatWindow : public TalkWindow {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 300;
  TVelkorChatWindow(const QString& nick, ConsoleLinks links);
  void ApplyTexts(const velkor::ConsoleTexts& texts);

  QAction* mnu_close() const { return mnu_close_; }
  QAction* mnu_hotlist() const { return mnu_hotlist_; }
  QAction* mnu_friend() const { return mnu_friend_; }
  QAction* mnu_whois() const { return mnu_whois_; }
  QAction* mnu_ignore() const { return mnu_ignore_; }

 protected:
  void Submit(const QString& text) override;

 private:
  ConsoleLinks links_;
  QMenuBar* menu_ = nullptr;
  QAction* mnu_close_ = nullptr;
  QAction* mnu_hotlist_ = nullptr;
  QAction* mnu_friend_ = nullptr;
  QAction* mnu_whois_ = nullptr;
  QAction* mnu_ignore_ = nullptr;
};

}  // namespace velkor::gui
