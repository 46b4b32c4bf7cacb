// TVelkorChannelWindow: one channel the console user is in. The log keeps 1000 lines; the
// member list beside it keeps one entry per nickname (compared case-sensitively, as the
// server sends them). A typed line goes to the channel as 402, a leading "/" written as ">"
// so that it runs as a channel command line; ">cls" only clears the log. Closing the
// window parts the channel, unless the server's part closed it.
#pragma once

#include <QString>
#include <QStringList>

#include "core/frontend.h"
#include "gui/console_links.h"
#include "gui/talk_window.h"

class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSplitter;

namespace velkor::gui {

class TVelkorChannelWindow : public TalkWindow {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 1000;
  TVelkorChannelWindow(const QString& channel, ConsoleLinks links);
  void ApplyTexts(const velkor::ConsoleTexts& texts);
  void SetColours(uint32_t background, uint32_t text) override;

  // A member's entry: its text, keeping the nickname for the member actions; added when new.
  void SetMember(const QString& nick, const QString& text);
  // Deletes every entry of the nickname.
  void RemoveMember(const QString& nick);
  // The entries' nicknames and texts in the list's order.
  QStringList MemberNicks() const;
  QStringList MemberTexts() const;
  // Selects exactly these members (tests and the list's own clicks).
  void SelectMembers(const QStringList& nicks);

  void SetTopic(const QString& topic);
  const QString& topic() const { return topic_; }

  // The server's part: the window closes without parting again.
  void CloseFromServer();

  QListWidget* users() const { return users_; }
  QMenu* members_menu() const { return popup_; }
  // The member action of the popup menu by its name ("mnu_op").
  QAction* member_action(const QString& name) const;

 protected:
  void Submit(const QString& text) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QStringList SelectedNicks() const;
  QListWidgetItem* FindMember(const QString& nick) const;
  void PostMemberLine(const char* command);

  ConsoleLinks links_;
  QString topic_;
  QSplitter* splitter_ = nullptr;
  QListWidget* users_ = nullptr;
  QMenu* popup_ = nullptr;
  bool closed_by_server_ = false;
};

}  // namespace velkor::gui
