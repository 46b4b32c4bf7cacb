// TVelkorWhois: the answer to a whois (604) about one user, one window per nickname. The
// text is replaced by each new answer.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "gui/console_links.h"

class QAction;
class QMenuBar;
class QPlainTextEdit;

namespace velkor::gui {

// The online time of a whois answer: hours (not limited to a day) and ":" from one hour up,
// then the minutes (two digits after hours) and ":", then two digits of seconds.
QString WhoisOnlineTime(int64_t seconds);

// The window's text from the answer's arguments (at least 17, in the answer's order).
QString WhoisText(const velkor::ConsoleTexts& texts, const std::vector<std::string>& args,
                  const std::vector<std::string>& speedNames);

class TVelkorWhois : public QWidget {
  Q_OBJECT
 public:
  TVelkorWhois(const QString& nick, ConsoleLinks links);
  void ApplyTexts(const velkor::ConsoleTexts& texts);
  void SetColours(uint32_t background, uint32_t text);
  void SetInfo(const QString& text);

  const QString& key() const { return nick_; }
  QPlainTextEdit* log() const { return log_; }
  QAction* mnu_close() const { return mnu_close_; }
  QAction* mnu_hotlist() const { return mnu_hotlist_; }
  QAction* mnu_friend() const { return mnu_friend_; }
  QAction* mnu_ignore() const { return mnu_ignore_; }
  QAction* mnu_message() const { return mnu_message_; }

 private:
  QString nick_;
  ConsoleLinks links_;
  QPlainTextEdit* log_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QAction* mnu_close_ = nullptr;
  QAction* mnu_hotlist_ = nullptr;
  QAction* mnu_friend_ = nullptr;
  QAction* mnu_ignore_ = nullptr;
  QAction* mnu_message_ = nullptr;
};

}  // namespace velkor::gui
