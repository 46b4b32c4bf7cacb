// The bans page, the hotlist page and the list page shared by the friends, the ignored users
// and the blocked file patterns.
#pragma once

#include <vector>

#include "gui/list_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace velkor::gui {

class BansPage : public ListPage {
  Q_OBJECT
 public:
  enum Column { kNick, kIp, kAdmin, kTimeSet, kExpires, kReason, kColumnCount };

  explicit BansPage(PageLinks links, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts) override;
  void ShowRows(const std::vector<BanRow>& rows);

  QLineEdit* ban_edit() const { return ban_; }
  QLineEdit* reason_edit() const { return reason_; }
  QComboBox* time_box() const { return time_; }

  // The nickname or address of the ban field, for the chosen time.
  void Ban();
  void Unban();
  void CopyBan();

 private:
  std::string Reason() const;

  QLineEdit* ban_;
  QLineEdit* reason_;
  QComboBox* time_;
  QPushButton *ban_button_, *unban_;
  QAction *mnu_refresh_, *mnu_unban_, *mnu_copyuser_, *mnu_copyip_, *mnu_copyban_, *mnu_copyadmin_, *mnu_copyreason_,
      *mnu_selall_, *mnu_selnone_;
};

class HotlistPage : public ListPage {
  Q_OBJECT
 public:
  enum Column { kNick, kServer, kSpeed, kColumnCount };

  explicit HotlistPage(PageLinks links, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts) override;
  void ShowRows(const std::vector<HotlistRow>& rows);

  QLineEdit* nick_edit() const { return nick_; }
  QCheckBox* sound_box() const { return sound_; }

  void Add();
  void Delete();

 private:
  std::function<bool(const std::string&)> valid_nick_;
  QLineEdit* nick_;
  QPushButton *add_, *delete_;
  QCheckBox* sound_;  // HotlistSound: play "hotlistlogin.wav" at a hotlist user's log-in
  QAction *mnu_refresh_, *mnu_im_, *mnu_whois_, *mnu_friend_, *mnu_delete_, *mnu_selall_, *mnu_selnone_, *mnu_copy_;
};

class SharedListPage : public ListPage {
  Q_OBJECT
 public:
  explicit SharedListPage(PageLinks links, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts) override;
  // Keeps the three lists; shows the one of the current content.
  void ShowRows(const UserListRows& rows);
  void SetContent(ListContent content);
  ListContent content() const { return content_; }

  QLineEdit* entry_edit() const { return entry_; }
  QPushButton* reload_button() const { return reload_; }
  // FriendSound, shown with the friends only; a change goes to the worker at once (it plays
  // the sound at a friend's log-in).
  QCheckBox* sound_box() const { return sound_; }
  void ShowFriendSound(bool on);

  void Add();
  void Delete();
  // Blocks: every pattern line of the "block" file, added again.
  void Reload();

 private:
  void ShowContent();
  void ApplyContentTexts();
  void PostEntry(bool add, const std::string& entry);

  ListContent content_ = ListContent::kFriends;
  UserListRows rows_;
  WindowTexts texts_;
  QLineEdit* entry_;
  QPushButton *add_, *delete_, *reload_;
  QCheckBox* sound_;
  QAction *mnu_refresh_, *mnu_delete_, *mnu_selall_, *mnu_selnone_, *mnu_copy_;
};

}  // namespace velkor::gui
