// The users page (everybody online in the network) and the registered users page, with
// their filters, moderation actions and popup menus.
#pragma once

#include <array>
#include <vector>

#include "gui/list_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace velkor::gui {

// A small square in the colour of a level, the rows' image.
QIcon LevelIcon(int level);

// Holds the widgets and actions for the online users. The child widgets belong to Qt's parent
// tree, so the raw pointers here are plain references and must not be deleted.
class UsersPage : public ListPage {
  Q_OBJECT
 public:
  // The values are the column numbers of model and view and index the cells and keys of a row.
  // Titles, widths and the 16 hidden flags depend on this order.
  enum Column {
    kNick, kLevel, kShared, kSize, kAverage, kSoftware, kSpeed, kIp, kPort, kTime,
    kUp, kDown, kTransfers, kTotalUp, kTotalDown, kTotal, kServer, kComments, kColumnCount
  };
  // The filter boxes, in this order.
  enum Filter { kMods, kUsers, kLeeches, kMuzzled, kLocal, kRemote, kFilterCount };
  // Bits of ListItem::flags, combined by MakeItem and tested in Accepts; a further flag would need
  // the value 4.
  static constexpr uint32_t kMuzzledFlag = 1, kLocalFlag = 2;

  explicit UsersPage(PageLinks links, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts) override;
  void ShowRows(const std::vector<UserRow>& rows);
  static ListItem MakeItem(const UserRow& row);

  QCheckBox* filter_box(Filter f) const { return filters_[f]; }
  QLineEdit* filter_edit() const { return filter_; }
  QLineEdit* reason_edit() const { return reason_; }
  QComboBox* time_box() const { return time_; }
  QMenu* columns_menu() const { return columns_menu_; }
  // Which of the columns 1 (level) to 16 (server) are hidden; the column menu follows.
  void SetHiddenColumns(const std::array<bool, 16>& hidden);
  // Element 0 is the level column and element 15 the server column.
  std::array<bool, 16> HiddenColumns() const;

  // The actions, on every selected row.
  void Kick();
  void Nuke();
  void Muzzle();
  // byAddress picks address or nickname as the ban's target; kick also kicks the user, by
  // nickname.
  void Ban(bool byAddress, bool kick);
  void Register();
  void SetLevel(int level);
  void SetSpeed(int speed);
  void AddToHotlist();
  void Ignore();
  void AddToFriends();
  void Whois();
  void OpenChat();

 private:
  bool Accepts(const ListItem& item) const;
  QString Reason() const;
  // Runs fn once per selected row.
  void ForEachNick(const std::function<void(const std::string& nick)>& fn);
  // The group is an index into the column menu's items.
  void ShowColumnGroup(int group, bool shown);

  // Indexed by Filter.
  std::array<QCheckBox*, kFilterCount> filters_{};
  QLineEdit* filter_;
  QLineEdit* reason_;
  QComboBox* time_;
  // Empty until ApplyTexts has run.
  QString default_reason_;
  QPushButton *kick_, *nuke_, *muzzle_, *ban_, *ban_ip_, *kickban_, *kickban_ip_, *register_, *mode_;
  QMenu* columns_menu_;
  // Item g switches column group g.
  std::vector<QAction*> column_items_;
  QMenu* level_menu_;
  QMenu* speed_menu_;
  // The position of an item is the level or speed it sets.
  std::vector<QAction*> level_items_, speed_items_;
  QAction *mnu_refresh_, *mnu_kick_, *mnu_nuke_, *mnu_muzzle_, *mnu_ban_, *mnu_ban_ip_, *mnu_kickban_,
      *mnu_kickban_ip_, *mnu_register_, *mnu_im_, *mnu_whois_, *mnu_hotlist_, *mnu_friend_, *mnu_ignore_,
      *mnu_selall_, *mnu_selnone_, *mnu_copy_;
};

// Shows registered accounts and adds a bar for creating new ones. It shares the filter helpers
// with UsersPage, but has its own columns, flags and message texts.
class RegisteredPage : public ListPage {
  Q_OBJECT
 public:
  // ShowRows lists its cells and keys in exactly this order.
  enum Column { kNick, kLevel, kTransfers, kLastIp, kLastSeen, kFlags, kColumnCount };
  enum Filter { kMods, kUsers, kLeeches, kMuzzled, kFilterCount };
  // Separate from the flag of the same name in UsersPage, as each page interprets only its own
  // rows.
  static constexpr uint32_t kMuzzledFlag = 1;

  explicit RegisteredPage(PageLinks links, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts) override;
  void ShowRows(const std::vector<RegisteredRow>& rows);

  QCheckBox* filter_box(Filter f) const { return filters_[f]; }
  QLineEdit* filter_edit() const { return filter_; }
  QLineEdit* reason_edit() const { return reason_; }
  QComboBox* time_box() const { return time_; }
  QLineEdit* user_edit() const { return user_; }
  QLineEdit* password_edit() const { return password_; }
  QComboBox* level_box() const { return level_; }

  void Nuke();
  // By address, the target is the last address column.
  void Ban(bool byAddress);
  void SetLevel(int level);
  // The registration bar's account, when its nickname is valid.
  void Add();

 private:
  bool Accepts(const ListItem& item) const;
  QString Reason() const;

  // Nickname check, supplied by ApplyTexts; while it is empty Add does nothing.
  std::function<bool(const std::string&)> valid_nick_;
  std::array<QCheckBox*, kFilterCount> filters_{};
  QLineEdit* filter_;
  QLineEdit* reason_;
  QComboBox* time_;
  QString default_reason_;
  QLineEdit* user_;
  QLineEdit* password_;
  // Its item data, not its text, holds the level.
  QComboBox* level_;
  QPushButton *nuke_, *ban_, *ban_ip_, *add_;
  QMenu* level_menu_;
  std::vector<QAction*> level_items_;
  QAction *mnu_refresh_, *mnu_nuke_, *mnu_ban_, *mnu_ban_ip_, *mnu_selall_, *mnu_selnone_, *mnu_copy_;
};

}  // namespace velkor::gui
