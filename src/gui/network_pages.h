// The servers page (the server list with its link actions) and the channels page.
#pragma once

#include <vector>

#include "gui/list_page.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace velkor::gui {

class ServersPage : public ListPage {
  Q_OBJECT
 public:
  enum Column { kHost, kPort, kStatus, kLag, kUsers, kAuth, kRelink, kComments, kAlias, kRedirects, kColumnCount };
  // The relink delays of the startup menu, in minutes.
  static constexpr int kRelinkMinutes[] = {0, 5, 10, 15, 20, 30};

  explicit ServersPage(PageLinks links, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts) override;
  void ShowRows(const std::vector<ServerRow>& rows);

  QLineEdit* host_edit() const { return host_; }
  // cb_servers_refresh: the view refreshes itself every 30 seconds while it is checked.
  QCheckBox* auto_refresh() const { return auto_refresh_; }

  void Connect();
  void Disconnect();
  void Delete();
  void Add();
  void Properties();
  void SetCompression(int level);
  void SetStartup(int minutes);

 private:
  void ForEachHost(int code, const std::function<std::string(const std::string& host)>& payload);

  QLineEdit* host_;
  QCheckBox* auto_refresh_;
  QPushButton *add_, *connect_, *disconnect_, *delete_, *props_;
  QMenu *comp_menu_, *startup_menu_;
  std::vector<QAction*> comp_items_, startup_items_;
  QAction *mnu_refresh_, *mnu_connect_, *mnu_disconnect_, *mnu_delete_, *mnu_props_, *mnu_selall_, *mnu_selnone_,
      *mnu_copy_;
};

class ChannelsPage : public ListPage {
  Q_OBJECT
 public:
  enum Column { kName, kMembers, kLimit, kLevel, kStatus, kTopic, kBans, kOperators, kVoiced, kColumnCount };

  explicit ChannelsPage(PageLinks links, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts) override;
  void ShowRows(const std::vector<ChannelRow>& rows);

  QLineEdit* reason_edit() const { return reason_; }
  // Asks for the name of a new channel (the edit dialog; replaced in tests).
  std::function<void(const QString& prompt, std::function<void(const QString&)> done)> ask_name;

  void Join();
  void Delete();
  void Clear();
  void ClearBans();
  void Add();
  // A name from the add dialog: 8114 when it is a channel name.
  void AddNamed(const QString& name);
  void Properties();

 private:
  std::string Reason() const;

  std::function<bool(const std::string&)> valid_channel_;
  QString add_prompt_;
  QLineEdit* reason_;
  QPushButton *join_, *props_, *add_, *delete_;
  QAction *mnu_refresh_, *mnu_join_, *mnu_delete_, *mnu_clear_, *mnu_clearbans_, *mnu_add_, *mnu_props_,
      *mnu_selall_, *mnu_selnone_, *mnu_copy_;
};

}  // namespace velkor::gui
