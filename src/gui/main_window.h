// TVelkorWindow: the administration window. Menu bar, tool bar and page frame with the log
// page, the console pane under the pages, five status bars and the tray icon.
//
// The window never touches the server: every action is a request or a protocol command
// posted for the worker (WindowLinks::post), and what the server shows arrives through the
// Qt frontend as copies, on the window thread. Closing follows the close setting: with the
// tray icon inactive (or no tray at all) closing always shuts the server down, and the
// window closes for real only once the worker has finished (ServerClosed).
#pragma once

#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/window_protocol.h"
#include "gui/list_page.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace velkor::gui {

class ConsoleLogFile;
class ConsoleSplitter;
class ConsoleWindows;
class LogPane;
class SoundPlayer;
class TVelkorLanguage;
class TVelkorSettings;
class TVelkorMode;
class TVelkorServerAttr;
class UsersPage;
class RegisteredPage;
class ServersPage;
class ChannelsPage;
class BansPage;
class HotlistPage;
class SharedListPage;

// What the window needs of the program around it.
struct WindowLinks {
  // Posts a window request or a protocol code (run as the console user's command).
  std::function<void(int32_t kind, const std::string& text)> post;
  std::function<bool()> server_running;
  std::function<void()> stop_server;
  // Whether the desktop has a system tray (replaced in tests).
  std::function<bool()> tray_available;
  // Opens a file or web page with the desktop's default handler (replaced in tests).
  std::function<void(const QString& target)> open_external;
  // Puts a text on the clipboard (replaced in tests; unset: the desktop's clipboard).
  std::function<void(const QString& text)> copy_text;
  QString program_dir;        // "console.log.html" and the sounds live here
  QString documentation_dir;  // the project's own documentation
  QString program_path;       // the program the autostart entry starts; empty: this one
  QString autostart_dir;      // the desktop's autostart folder; empty: the session's own
};

enum class Page { kLog, kUsers, kRegistered, kServers, kChannels, kBans, kList, kHotlist };

class TVelkorWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit TVelkorWindow(WindowLinks links, QWidget* parent = nullptr);
  ~TVelkorWindow() override;

  // ---- from the server (through the frontend, on the window thread) ----
  void ApplySettings(const WindowSettings& settings);
  WindowSettings CollectSettings() const;
  void ApplyTexts(const WindowTexts& texts);
  void AddLogLine(uint32_t colour, const QString& line);
  // "[time]: " + text in the console pane (and "console.log.html").
  void AddConsoleLine(uint32_t colour, const QString& text);
  // A command addressed to the console user, shown where it belongs.
  void ConsoleReply(const ConsoleCommand& command);
  // The channel attributes dialog with the channel's fields (window request 20012).
  void ShowChannelAttributes(const ChannelAttributeFields& fields);
  // The im actions: the private message window with the user, brought to the front.
  void OpenChatWindow(const QString& nick);
  // The hotlist page's sound box (HotlistSound).
  void SetHotlistSound(bool on);
  void UpdateStatus(const WindowStatus& status);
  // The worker has refilled a list or carried out a show request.
  void RequestDone(WindowRequest request);
  void OpenLanguageChooser(const std::vector<LanguageChoice>& choices, const std::string& current);
  // The settings dialog's snapshot, and the settings it applied that the window shows.
  void ShowSettingsSnapshot(const SettingsSnapshot& snapshot);
  void ApplyChangedSettings(const WindowSettings& settings);
  // The list pages refilled, and the dialogs the worker opens for them.
  void ShowUsers(const std::vector<UserRow>& rows);
  void ShowRegistered(const std::vector<RegisteredRow>& rows);
  void ShowServers(const std::vector<ServerRow>& rows);
  void ShowChannels(const std::vector<ChannelRow>& rows);
  void ShowBans(const std::vector<BanRow>& rows);
  void ShowHotlist(const std::vector<HotlistRow>& rows);
  void ShowUserLists(const UserListRows& rows);
  void OpenModeDialog(const NotificationModes& modes);
  void OpenServerAttributes(const ServerAttributeFields& fields);
  // The server attributes dialog's fields; false when it was never opened.
  bool ServerAttributes(ServerAttributeFields& fields) const;
  void PlaySound(const QString& path);
  // The restart command (window record kRestart): as the menu's restart.
  void RestartFromServer();
  // The worker has shut down: the window closes for real.
  void ServerClosed();

  // ---- actions ----
  void ShowPage(Page page);
  void ShowList(ListContent content);
  void ShutDown();
  void Restart();
  // The end of the desktop session, or SIGTERM/SIGINT: stop the server without asking.
  void SessionEnding();
  // The first show, in the stored window state; with "-hide" the window goes to the tray,
  // unless there is no tray icon to bring it back (then it is shown all the same).
  void ShowAtStart(bool hide);
  void ToggleShown();
  // Shows the settings dialog (the settings items of the server and tray menus).
  void OpenSettings();
  // The settings dialog's tray box: the tray icon and the ShowTray setting.
  void SetTrayFromSettings(bool on);

  // ---- state ----
  bool TrayActive() const { return tray_active_; }
  bool restart_requested() const { return restart_; }
  bool shutting_down() const { return shutting_down_; }
  bool server_closed() const { return server_closed_; }
  Page page() const;
  ListContent list_content() const { return list_content_; }
  LogPane* log_main() const { return log_main_; }
  LogPane* log_console() const { return log_console_; }
  ConsoleSplitter* splitter() const { return splitter_; }
  QSystemTrayIcon* tray() const { return tray_; }
  TVelkorSettings* settings_dialog() const { return settings_dialog_.get(); }
  QMenu* tray_menu() const { return popup_tray_; }
  QAction* tray_show_action() const { return mnu_tray_show_; }
  // The tray picture as last drawn and the count it shows.
  const QImage& tray_image() const { return tray_image_; }
  QString tray_hint() const { return hint_; }
  // Status panel texts: bar 1 to 5, panel 0 to 4 (bars 2 to 5 have two).
  QString StatusText(int bar, int panel) const;
  bool StatusPanelVisible(int bar, int panel) const;
  QPushButton* pause_button() const { return btn_log_pause_; }
  QPushButton* refresh_button(Page page) const;
  SoundPlayer* sounds() const { return sounds_; }
  const WindowTexts& texts() const { return texts_; }
  ConsoleWindows* console_windows() const { return console_windows_; }
  // The log view's away controls.
  QCheckBox* away_box() const { return cb_log_away_; }
  QCheckBox* away_popup_box() const { return cb_log_awaypopup_; }
  QLineEdit* away_message_edit() const { return edit_log_away_; }
  QCheckBox* chat_sound_box() const { return cb_log_sound_; }
  UsersPage* users_page() const { return users_page_; }
  RegisteredPage* registered_page() const { return registered_page_; }
  ServersPage* servers_page() const { return servers_page_; }
  ChannelsPage* channels_page() const { return channels_page_; }
  BansPage* bans_page() const { return bans_page_; }
  HotlistPage* hotlist_page() const { return hotlist_page_; }
  SharedListPage* list_page() const { return list_page_; }
  TVelkorMode* mode_dialog() const;
  TVelkorServerAttr* server_attributes_dialog() const { return server_attr_; }
  QAction* export_shared_action() const { return mnu_export_; }
  // The close question shown by the close request (null while none is open).
  QDialog* open_question() const { return question_; }
  int close_window_setting() const { return settings_.close_window; }

 Q_SIGNALS:
  // The window has closed for real after the server stopped.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The list pages' filters, reasons, sort columns and hidden users columns.
  void ApplyListSettings(const ListPageSettings& lists);
  ListPageSettings CollectListSettings() const;
  // The page of a ListPageSettings::Sort entry.
  ListPage* SortedPage(int sort) const;
  struct PageFrame {
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    QPushButton* refresh = nullptr;
    WindowRequest refresh_request{};
    ListPage* list = nullptr;
  };

  void BuildMenus();
  void BuildToolBar();
  void BuildPages();
  QWidget* BuildLogPage();
  PageFrame BuildListPage(Page page, WindowRequest refresh);
  PageLinks MakePageLinks(Page page);
  void BuildStatusBars(QWidget* dock);
  void BuildTray();
  void BuildSettingsDialog();
  void BuildConsoleWindows();
  void ShowConsoleReply(const ConsoleCommand& command);
  void ApplyPageTexts();
  void UpdateTrayMenu();
  void Post(WindowRequest request, const std::string& text = {});
  void PostRefresh(Page page);
  void PostLogSwitches();
  void StopServer();
  void OpenDocument(const QString& name);
  void ShowAbout();
  void SetTrayActive(bool on);

  WindowLinks links_;
  WindowSettings settings_;
  WindowTexts texts_;
  WindowStatus status_;
  QString hint_;
  QImage tray_image_;
  uint32_t tray_count_ = 0;
  bool tray_drawn_ = false;
  bool tray_active_ = false;
  bool shutting_down_ = false;
  bool restart_ = false;
  bool server_closed_ = false;
  ListContent list_content_ = ListContent::kFriends;

  // Menus.
  QMenu* mnu_server_ = nullptr;
  QMenu* mnu_log_ = nullptr;
  QMenu* mnu_window_ = nullptr;
  QMenu* mnu_help_ = nullptr;
  QAction* mnu_settings_ = nullptr;
  QAction* mnu_languages_ = nullptr;
  QAction* mnu_save_ = nullptr;
  QAction* mnu_restart_ = nullptr;
  QAction* mnu_exit_ = nullptr;
  QAction* mnu_clear_ = nullptr;
  QAction* mnu_reset_ = nullptr;
  std::array<QAction*, 6> mnu_log_switches_{};  // login, search, browse, transfers, napigator, dagsta
  std::map<int, QAction*> mnu_views_;            // by tool bar index
  QAction* mnu_manual_ = nullptr;
  QAction* mnu_faq_ = nullptr;
  QAction* mnu_forums_ = nullptr;
  QAction* mnu_web_ = nullptr;
  QAction* mnu_about_ = nullptr;

  // Tool bar: one button per view.
  std::vector<QToolButton*> toolbar_buttons_;
  QLabel* lbl_tb_selected_ = nullptr;
  QToolBar* toolbar_ = nullptr;

  // Pages.
  QStackedWidget* pages_ = nullptr;
  std::map<Page, PageFrame> frames_;
  QLabel* lbl_log_ = nullptr;
  QPushButton* btn_log_pause_ = nullptr;
  QPushButton* btn_log_clear_ = nullptr;
  QPushButton* btn_log_mode_ = nullptr;
  QCheckBox* cb_log_away_ = nullptr;
  QLabel* lbl_log_away_ = nullptr;
  QLineEdit* edit_log_away_ = nullptr;
  QCheckBox* cb_log_awaypopup_ = nullptr;
  QCheckBox* cb_log_sound_ = nullptr;
  LogPane* log_main_ = nullptr;
  LogPane* log_console_ = nullptr;
  ConsoleSplitter* splitter_ = nullptr;
  ConsoleLogFile* console_file_ = nullptr;

  // Status bars: StatusBar1 (five panels) and StatusBar2 to StatusBar5 (two each).
  std::array<QLabel*, 5> status1_{};
  std::array<QStatusBar*, 4> status_bars_{};
  std::array<std::array<QLabel*, 2>, 4> status_parts_{};

  // Tray and timers.
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* popup_tray_ = nullptr;
  QAction* mnu_tray_show_ = nullptr;
  QAction* mnu_tray_settings_ = nullptr;
  QAction* mnu_tray_restart_ = nullptr;
  QAction* mnu_tray_exit_ = nullptr;
  QTimer* timer2_ = nullptr;  // hourly save
  QTimer* timer3_ = nullptr;  // servers view refresh
  bool timer3_refresh_servers_ = false;

  SoundPlayer* sounds_ = nullptr;
  ConsoleWindows* console_windows_ = nullptr;
  QPointer<QDialog> question_;
  QPointer<TVelkorLanguage> language_dialog_;
  std::unique_ptr<TVelkorSettings> settings_dialog_;

  // The list pages and their dialogs.
  UsersPage* users_page_ = nullptr;
  RegisteredPage* registered_page_ = nullptr;
  ServersPage* servers_page_ = nullptr;
  ChannelsPage* channels_page_ = nullptr;
  BansPage* bans_page_ = nullptr;
  HotlistPage* hotlist_page_ = nullptr;
  SharedListPage* list_page_ = nullptr;
  QPointer<TVelkorMode> mode_dialog_;
  TVelkorServerAttr* server_attr_ = nullptr;
  bool server_attr_opened_ = false;
  QAction* mnu_export_ = nullptr;
};

}  // namespace velkor::gui
