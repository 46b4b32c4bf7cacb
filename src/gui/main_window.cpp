/*
 * Builds the server's main window and ties its views, tray icon, dialogs and logs to the server
 * through the callbacks in links_. Work for the server is posted as a request and the call
 * returns; rows and states come back later through methods such as ShowUsers and UpdateStatus, and
 * RequestDone frees the button that was greyed. Two tables, kViews and kListPages, drive the menu,
 * the tool bar and the pages. Closing takes two steps: closeEvent refuses while the server runs
 * and asks it to stop, and ServerClosed later closes the window for good.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/colours.h"
#include "gui/console_log_file.h"
#include "gui/console_splitter.h"
#include "gui/console_windows.h"
#include "gui/dialogs.h"
#include "gui/bans_page.h"
#include "gui/list_dialogs.h"
#include "gui/network_pages.h"
#include "gui/user_pages.h"
#include "gui/log_pane.h"
#include "gui/settings_dialog.h"
#include "gui/sound_player.h"
#include "gui/tray_icon.h"

namespace velkor::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One hour between automatic saves, and half a minute between refreshes of the servers page.
constexpr int kSaveTimerMs = 3600000;
constexpr int kServersTimerMs = 30000;

// One tool bar button per view, in order; the last three share the list page.
struct ViewRow {
  Caption caption;
  Caption hint;
  Caption menu;
  Page page;
  ListContent content;
};

// A row's index is also the index of its tool bar button and its window menu item, so the order
// here is the order on screen. The content counts only for the kList rows; for the others it is a
// filler that ShowPage does not compare.
constexpr ViewRow kViews[] = {
    {Caption::kBtnLog, Caption::kBtnLogHint, Caption::kMenuLogWin, Page::kLog, ListContent::kFriends},
    {Caption::kBtnUsers, Caption::kBtnUsersHint, Caption::kMenuUsers, Page::kUsers, ListContent::kFriends},
    {Caption::kBtnRegistered, Caption::kBtnRegisteredHint, Caption::kMenuRegistered, Page::kRegistered,
     ListContent::kFriends},
    {Caption::kBtnServers, Caption::kBtnServersHint, Caption::kMenuServers, Page::kServers, ListContent::kFriends},
    {Caption::kBtnChannels, Caption::kBtnChannelsHint, Caption::kMenuChannels, Page::kChannels, ListContent::kFriends},
    {Caption::kBtnBans, Caption::kBtnBansHint, Caption::kMenuBans, Page::kBans, ListContent::kFriends},
    {Caption::kBtnHotlist, Caption::kBtnHotlistHint, Caption::kMenuHotlist, Page::kHotlist, ListContent::kFriends},
    {Caption::kBtnFriends, Caption::kBtnFriendsHint, Caption::kMenuFriends, Page::kList, ListContent::kFriends},
    {Caption::kBtnIgnore, Caption::kBtnIgnoreHint, Caption::kMenuIgnore, Page::kList, ListContent::kIgnored},
    {Caption::kBtnBlocks, Caption::kBtnBlocksHint, Caption::kMenuBlock, Page::kList, ListContent::kBlocks},
};

// The list pages: their label, refresh caption and refresh request.
struct ListPageRow {
  Page page;
  Caption label;
  Caption refresh;
  WindowRequest request;
};

// RequestDone finds a page by its request, so two rows with the same request would be freed
// together. The kList row holds the friends captions, which ApplyPageTexts replaces when another
// content is shown.
constexpr ListPageRow kListPages[] = {
    {Page::kUsers, Caption::kUsersLabel, Caption::kUsersRefresh, WindowRequest::kRefreshUsers},
    {Page::kRegistered, Caption::kRegisteredLabel, Caption::kRegisteredRefresh, WindowRequest::kRefreshRegistered},
    {Page::kServers, Caption::kServersLabel, Caption::kServersRefresh, WindowRequest::kRefreshServers},
    {Page::kChannels, Caption::kChannelsLabel, Caption::kChannelsRefresh, WindowRequest::kRefreshChannels},
    {Page::kBans, Caption::kBansLabel, Caption::kBansRefresh, WindowRequest::kRefreshBans},
    {Page::kList, Caption::kFriendsLabel, Caption::kFriendsRefresh, WindowRequest::kRefreshUserLists},
    {Page::kHotlist, Caption::kHotlistLabel, Caption::kHotlistRefresh, WindowRequest::kRefreshHotlist},
};

QLabel* PageLabel() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  // The page tool bars' labels are purple.
  label->setStyleSheet(QStringLiteral("color: #800080; font-weight: bold;"));
  return label;
}

// Gives for example "[14:05:09]: ", with the separator included, so callers append their text
// directly.
QString TimeStamp() { return "[" + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + "]: "; }

}  // namespace

TVelkorWindow::TVelkorWindow(WindowLinks links, QWidget* parent) : QMainWindow(parent), links_(std::move(links)) {
  // ApplySettings and SetTrayFromSettings call this without testing it, so it must be filled
  // before either can run.
  if (!links_.tray_available) links_.tray_available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  setObjectName(QStringLiteral("TVelkorWindow"));
  setWindowIcon(QIcon(QPixmap::fromImage(BaseIcon(64))));
  sounds_ = new SoundPlayer(this);
  console_file_ = new ConsoleLogFile(QDir(links_.program_dir).filePath(QStringLiteral("console.log.html")));
  // ShowPage at the end of the constructor uses the tool bar buttons, the page frames and the
  // attribute dialog, so the building steps have to come before it.
  BuildMenus();
  BuildToolBar();
  BuildPages();
  BuildTray();
  BuildSettingsDialog();
  BuildConsoleWindows();

  timer2_ = new QTimer(this);
  timer2_->setInterval(kSaveTimerMs);
  connect(timer2_, &QTimer::timeout, this, [this] { Post(WindowRequest::kSaveAll); });
  timer2_->start();
  timer3_ = new QTimer(this);
  timer3_->setInterval(kServersTimerMs);
  connect(timer3_, &QTimer::timeout, this, [this] {
    // A grey refresh button means the last request is unanswered; the tick is then dropped, so
    // requests do not pile up behind a slow worker.
    if (frames_[Page::kServers].refresh->isEnabled() && timer3_refresh_servers_) PostRefresh(Page::kServers);
  });
  timer3_->start();
  // The server posts the first refreshes of every list itself as it starts.
  for (auto& [page, frame] : frames_)
    if (frame.refresh) frame.refresh->setEnabled(false);
  resize(settings_.width, settings_.height);
  ShowPage(Page::kLog);
}

// The log file object gets no parent when it is made, so the window has to delete it itself.
TVelkorWindow::~TVelkorWindow() { delete console_file_; }

// ---------------------------------------------------------------- building

void TVelkorWindow::BuildMenus() {
  mnu_server_ = menuBar()->addMenu(QString());
  mnu_settings_ = mnu_server_->addAction(QString(), this, [this] { OpenSettings(); });
  mnu_languages_ = mnu_server_->addAction(QString(), this, [this] { Post(WindowRequest::kShowLanguages); });
  mnu_save_ = mnu_server_->addAction(QString(), this, [this] { Post(WindowRequest::kSaveAll); });
  // This caption is fixed here; ApplyTexts does not set it with the others.
  mnu_export_ = mnu_server_->addAction(QStringLiteral("共有ファイル一覧を書き出す (shared.dat)"), this,
                                       [this] { Post(WindowRequest::kExportSharedList); });
  mnu_server_->addSeparator();
  mnu_restart_ = mnu_server_->addAction(QString(), this, [this] { Restart(); });
  mnu_exit_ = mnu_server_->addAction(QString(), this, [this] { ShutDown(); });

  mnu_log_ = menuBar()->addMenu(QString());
  mnu_clear_ = mnu_log_->addAction(QString(), this, [this] { log_main_->Clear(); });
  mnu_log_->addSeparator();
  for (QAction*& a : mnu_log_switches_) {
    a = mnu_log_->addAction(QString());
    a->setCheckable(true);
    // toggled also fires when code changes the check mark, which is why the places that load
    // settings block the signals of these actions first.
    connect(a, &QAction::toggled, this, [this] { PostLogSwitches(); });
  }
  mnu_log_->addSeparator();
  mnu_reset_ = mnu_log_->addAction(QString(), this, [this] { Post(WindowRequest::kResetLogs); });

  mnu_window_ = menuBar()->addMenu(QString());
  for (int i = 0; i < static_cast<int>(std::size(kViews)); ++i) {
    // The index is captured by value because the loop variable is gone when the action runs. The
    // shared page goes through ShowList, which also picks the content and posts a refresh.
    mnu_views_[i] = mnu_window_->addAction(QString(), this, [this, i] {
      if (kViews[i].page == Page::kList) ShowList(kViews[i].content);
      else ShowPage(kViews[i].page);
    });
  }

  mnu_help_ = menuBar()->addMenu(QString());
  mnu_manual_ = mnu_help_->addAction(QString(), this, [this] { OpenDocument(QStringLiteral("window.md")); });
  mnu_faq_ = mnu_help_->addAction(QString(), this, [this] { OpenDocument(QStringLiteral("window.md")); });
  mnu_forums_ = mnu_help_->addAction(QString(), this, [this] { OpenDocument(QStringLiteral("README.md")); });
  mnu_web_ = mnu_help_->addAction(QString(), this, [this] { OpenDocument(QStringLiteral("README.md")); });
  mnu_help_->addSeparator();
  mnu_about_ = mnu_help_->addAction(QString(), this, [this] { ShowAbout(); });
}

void TVelkorWindow::BuildToolBar() {
  toolbar_ = addToolBar(QStringLiteral("toolbar"));
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (int i = 0; i < static_cast<int>(std::size(kViews)); ++i) {
    auto* b = new QToolButton;
    b->setCheckable(true);
    b->setAutoRaise(true);
    // A click flips the button by itself. ShowPage then sets the check mark of each button anew,
    // so clicking the view already shown leaves its button checked.
    connect(b, &QToolButton::clicked, this, [this, i] {
      if (kViews[i].page == Page::kList) ShowList(kViews[i].content);
      else ShowPage(kViews[i].page);
    });
    toolbar_->addWidget(b);
    toolbar_buttons_.push_back(b);
  }
  toolbar_->addSeparator();
  lbl_tb_selected_ = new QLabel;
  lbl_tb_selected_->setTextFormat(Qt::PlainText);
  toolbar_->addWidget(lbl_tb_selected_);
}

QWidget* TVelkorWindow::BuildLogPage() {
  auto* page = new QWidget;
  auto* bar = new QHBoxLayout;
  lbl_log_ = PageLabel();
  btn_log_pause_ = new QPushButton;
  btn_log_pause_->setCheckable(true);
  // Lines that arrive during a pause are dropped by the pane, not held back, so resuming does not
  // bring them up.
  connect(btn_log_pause_, &QPushButton::toggled, this, [this](bool paused) {
    log_main_->SetPaused(paused);
    btn_log_pause_->setText(Q(texts_[paused ? Caption::kLogResume : Caption::kLogPause]));
  });
  btn_log_clear_ = new QPushButton;
  connect(btn_log_clear_, &QPushButton::clicked, this, [this] { log_main_->Clear(); });
  btn_log_mode_ = new QPushButton;
  connect(btn_log_mode_, &QPushButton::clicked, this, [this] {
    // Stays grey until RequestDone reports kShowModeDialog, so one click cannot be followed by a
    // second request before the answer.
    btn_log_mode_->setEnabled(false);
    Post(WindowRequest::kShowModeDialog);
  });
  cb_log_away_ = new QCheckBox;
  lbl_log_away_ = new QLabel;
  edit_log_away_ = new QLineEdit;
  cb_log_awaypopup_ = new QCheckBox;
  cb_log_sound_ = new QCheckBox;
  connect(cb_log_away_, &QCheckBox::toggled, this, [this](bool on) {
    lbl_log_away_->setVisible(on);
    edit_log_away_->setVisible(on);
    cb_log_awaypopup_->setVisible(on);
  });
  bar->addWidget(lbl_log_);
  bar->addWidget(btn_log_pause_);
  bar->addWidget(btn_log_clear_);
  bar->addWidget(btn_log_mode_);
  bar->addSpacing(12);
  bar->addWidget(cb_log_away_);
  bar->addWidget(lbl_log_away_);
  bar->addWidget(edit_log_away_, 1);
  bar->addWidget(cb_log_awaypopup_);
  bar->addWidget(cb_log_sound_);
  bar->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(bar);
  // The 301st line cuts the log back to 200.
  log_main_ = new LogPane(300, 200);
  log_main_->setObjectName(QStringLiteral("log_main"));
  layout->addWidget(log_main_, 1);
  // The box is already unchecked, so this emits no toggled signal; the away fields have to be
  // hidden by hand below.
  cb_log_away_->setChecked(false);
  lbl_log_away_->setVisible(false);
  edit_log_away_->setVisible(false);
  cb_log_awaypopup_->setVisible(false);
  return page;
}

// Each page gets its own copy of these callbacks. They capture the window, so a page must not use
// them after the window is gone.
PageLinks TVelkorWindow::MakePageLinks(Page page) {
  PageLinks l;
  l.post = links_.post;
  // Going through PostRefresh greys the page's button whichever control asked for the refresh.
  l.refresh = [this, page] { PostRefresh(page); };
  // A page knows only the request, not which page it belongs to, so the frames are searched for
  // it. A request that belongs to no page does nothing.
  l.refresh_other = [this](WindowRequest request) {
    for (auto& [p, frame] : frames_)
      if (frame.refresh && frame.refresh_request == request) PostRefresh(p);
  };
  l.open_chat = [this](const QString& nick) { OpenChatWindow(nick); };
  // Falls back to the system clipboard when no copy callback was given.
  l.copy = links_.copy_text ? links_.copy_text : [](const QString& text) { QApplication::clipboard()->setText(text); };
  l.program_dir = links_.program_dir;
  return l;
}

// Creates the page, keeps it under its own type for the typed calls elsewhere, and returns a frame
// through which captions and refresh buttons are handled alike for all list pages.
TVelkorWindow::PageFrame TVelkorWindow::BuildListPage(Page page, WindowRequest refresh) {
  PageLinks l = MakePageLinks(page);
  ListPage* list = nullptr;
  switch (page) {
    case Page::kUsers:
      list = users_page_ = new UsersPage(std::move(l));
      break;
    case Page::kRegistered:
      list = registered_page_ = new RegisteredPage(std::move(l));
      break;
    case Page::kServers:
      list = servers_page_ = new ServersPage(std::move(l));
      // The timer reads the flag and CollectSettings starts from settings_, so both have to follow
      // the box.
      connect(servers_page_->auto_refresh(), &QCheckBox::toggled, this, [this](bool on) {
        timer3_refresh_servers_ = on;
        settings_.refresh_servers = on;
      });
      break;
    case Page::kChannels:
      list = channels_page_ = new ChannelsPage(std::move(l));
      // Returns before the user has answered: the dialog is only shown, and done runs later if a
      // text is entered. The callback is moved into the connection so that it lives as long as the
      // dialog may need it.
      channels_page_->ask_name = [this](const QString& prompt, std::function<void(const QString&)> done) {
        auto* dialog = new TVelkorEdit(prompt, false, Q(texts_[Caption::kOk]), Q(texts_[Caption::kCancel]), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &TVelkorEdit::TextEntered, this, [done = std::move(done)](const QString& text) { done(text); });
        dialog->show();
      };
      break;
    case Page::kBans:
      list = bans_page_ = new BansPage(std::move(l));
      break;
    case Page::kHotlist:
      list = hotlist_page_ = new HotlistPage(std::move(l));
      connect(hotlist_page_->sound_box(), &QCheckBox::toggled, this, &TVelkorWindow::SetHotlistSound);
      break;
    default:
      // The friends, ignored and blocked lists share this one page; ShowList switches what it
      // shows.
      list = list_page_ = new SharedListPage(std::move(l));
      break;
  }
  PageFrame f;
  f.widget = list;
  f.label = list->label();
  f.refresh = list->refresh_button();
  f.refresh_request = refresh;
  f.list = list;
  return f;
}

void TVelkorWindow::BuildPages() {
  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("pages"));
  // The order inside the braces matters: BuildLogPage runs first and creates lbl_log_, which the
  // next member reads. Members are evaluated left to right in a braced list.
  frames_[Page::kLog] = PageFrame{BuildLogPage(), lbl_log_, nullptr, {}};
  for (const ListPageRow& row : kListPages) frames_[row.page] = BuildListPage(row.page, row.request);
  server_attr_ = new TVelkorServerAttr(links_.post, this);
  // ShowPage uses the Page value as the index in this stack and page() casts the index back, so
  // this order must agree with the values of the enumeration.
  for (Page p : {Page::kLog, Page::kUsers, Page::kRegistered, Page::kServers, Page::kChannels, Page::kBans,
                 Page::kList, Page::kHotlist}) {
    pages_->addWidget(frames_[p].widget);
  }

  auto* panel_console = new QWidget;
  panel_console->setObjectName(QStringLiteral("panel_console"));
  auto* consoleLayout = new QVBoxLayout(panel_console);
  consoleLayout->setContentsMargins(2, 0, 2, 0);
  // The console keeps fewer lines than the log: the 151st cuts it back to 100.
  log_console_ = new LogPane(150, 100);
  log_console_->setObjectName(QStringLiteral("log_console"));
  consoleLayout->addWidget(log_console_);

  splitter_ = new ConsoleSplitter;
  splitter_->setObjectName(QStringLiteral("VelkSplitter1"));
  splitter_->SetPanes(pages_, panel_console);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(splitter_, 1);
  auto* dock = new QWidget;
  // The extra status bars lie inside the central widget, because a main window has room for only
  // one status bar of its own.
  BuildStatusBars(dock);
  layout->addWidget(dock);
  setCentralWidget(central);
}

void TVelkorWindow::BuildStatusBars(QWidget* dock) {
  QStatusBar* bar1 = statusBar();
  bar1->setObjectName(QStringLiteral("StatusBar1"));
  for (size_t i = 0; i < status1_.size(); ++i) {
    status1_[i] = new QLabel;
    status1_[i]->setTextFormat(Qt::PlainText);
    bar1->addWidget(status1_[i]);
  }
  status1_[0]->setStyleSheet(QStringLiteral("color: #c00000;"));
  // Hidden until UpdateStatus brings a bandwidth limit that is not empty.
  status1_[0]->hide();
  auto* layout = new QVBoxLayout(dock);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (size_t b = 0; b < status_bars_.size(); ++b) {
    auto* bar = new QStatusBar;
    // Index 0 is named StatusBar2, since the window's own bar is number 1; StatusText subtracts
    // the same 2.
    bar->setObjectName(QStringLiteral("StatusBar%1").arg(b + 2));
    bar->setSizeGripEnabled(false);
    // The reference is needed so that the new label is stored in the array and not in a copy of
    // the pointer.
    for (QLabel*& part : status_parts_[b]) {
      part = new QLabel;
      part->setTextFormat(Qt::PlainText);
      bar->addWidget(part);
    }
    status_bars_[b] = bar;
    layout->addWidget(bar);
  }
}

// Prepares the icon and its menu but does not show them; SetTrayActive does that once the settings
// are known.
void TVelkorWindow::BuildTray() {
  tray_ = new QSystemTrayIcon(this);
  popup_tray_ = new QMenu(this);
  mnu_tray_show_ = popup_tray_->addAction(QString(), this, [this] { ToggleShown(); });
  mnu_tray_settings_ = popup_tray_->addAction(QString(), this, [this] { OpenSettings(); });
  popup_tray_->addSeparator();
  mnu_tray_restart_ = popup_tray_->addAction(QString(), this, [this] { Restart(); });
  mnu_tray_exit_ = popup_tray_->addAction(QString(), this, [this] { ShutDown(); });
  // The show or hide caption depends on the window's state, so it is worked out again each time
  // the menu opens.
  connect(popup_tray_, &QMenu::aboutToShow, this, [this] { UpdateTrayMenu(); });
  tray_->setContextMenu(popup_tray_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) ToggleShown();
  });
}

void TVelkorWindow::BuildSettingsDialog() {
  SettingsLinks links;
  links.post = links_.post;
  links.server_running = links_.server_running;
  links.tray_active = [this] { return tray_active_; };
  // The dialog's tray box acts at once through this callback rather than waiting for the settings
  // to be applied.
  links.set_tray = [this](bool on) { SetTrayFromSettings(on); };
  links.main_visible = [this] { return isVisible(); };
  links.show_main = [this] {
    show();
    UpdateTrayMenu();
  };
  links.open_external = links_.open_external;
  // The path of the running program stands in when the caller gave none.
  links.program_path =
      links_.program_path.isEmpty() ? QCoreApplication::applicationFilePath() : links_.program_path;
  links.program_dir = links_.program_dir;
  links.autostart_dir = links_.autostart_dir;
  // A window of its own (with its own task bar entry), made once and only hidden when closed.
  settings_dialog_ = std::make_unique<TVelkorSettings>(std::move(links));
}

void TVelkorWindow::BuildConsoleWindows() {
  ConsoleHost host;
  host.post = links_.post;
  host.server_running = links_.server_running;
  host.add_console_line = [this](uint32_t colour, const QString& text) { AddConsoleLine(colour, text); };
  host.play_sound = [this](const QString& path) { sounds_->Play(path); };
  host.copy_text = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
  host.refresh_hotlist = [this] { PostRefresh(Page::kHotlist); };
  // The away state is read from the controls when it is asked for, so a change on the log page
  // counts at once without being passed on.
  host.away = [this] { return cb_log_away_->isChecked(); };
  host.away_popup = [this] { return cb_log_awaypopup_->isChecked(); };
  host.away_message = [this] { return edit_log_away_->text(); };
  host.chat_sound = [this] { return cb_log_sound_->isChecked(); };
  host.program_dir = links_.program_dir;
  console_windows_ = new ConsoleWindows(std::move(host), this);
}

void TVelkorWindow::ShowChannelAttributes(const ChannelAttributeFields& fields) {
  console_windows_->OpenChannelAttributes(fields);
}

void TVelkorWindow::OpenChatWindow(const QString& nick) { console_windows_->ShowChatWindow(nick); }

// The sound option is kept in two places, the window's settings and the console windows, and both
// are set here. CollectSettings and ApplyChangedSettings read it back from the console windows.
void TVelkorWindow::SetHotlistSound(bool on) {
  settings_.console.hotlist_sound = on;
  console_windows_->SetHotlistSound(on);
}

// ---------------------------------------------------------------- settings and texts

void TVelkorWindow::ApplySettings(const WindowSettings& s) {
  // Stored before any control is touched, because the handlers of boxes set below write into
  // settings_ themselves.
  settings_ = s;
  // Without a usable saved size the window keeps the one it has.
  if (s.width > 0 && s.height > 0) resize(s.width, s.height);
  move(s.left, s.top);
  splitter_->SetConsoleHeight(s.splitter);
  toolbar_->setVisible(s.show_toolbar);
  for (size_t i = 0; i < status_bars_.size(); ++i) status_bars_[i]->setVisible(!s.hide_status[i]);
  const WindowColours& c = s.colours;
  log_main_->SetColours(c.background, c.text);
  log_console_->SetColours(c.background, c.text);
  console_file_->SetColours(c.background, c.text);
  console_file_->SetEnabled(s.log_console_data);
  cb_log_away_->setChecked(s.is_away);
  cb_log_awaypopup_->setChecked(s.away_popup);
  edit_log_away_->setText(Q(s.away_message));
  cb_log_sound_->setChecked(s.chat_sound);
  const std::array<bool, 6> log = {s.log.login, s.log.search, s.log.browse, s.log.transfers, s.log.napigator,
                                   s.log.dagsta};
  for (size_t i = 0; i < log.size(); ++i) {
    // Without the blocker each changed check mark would post the log switches back to the server
    // that has just supplied them.
    QSignalBlocker block(mnu_log_switches_[i]);
    mnu_log_switches_[i]->setChecked(log[i]);
  }
  timer3_refresh_servers_ = s.refresh_servers;
  servers_page_->auto_refresh()->setChecked(s.refresh_servers);
  ApplyListSettings(s.lists);
  // Needs both the user's wish and a system tray. The result also decides whether closing or
  // starting may hide the window.
  SetTrayActive(s.show_tray && links_.tray_available());
  console_windows_->ApplySettings(s.console, s.colours);
  hotlist_page_->sound_box()->setChecked(s.console.hotlist_sound);
  list_page_->ShowFriendSound(s.friend_sound);
}

// Starts from a copy of the stored settings, so that values without a control here are handed on
// unchanged.
WindowSettings TVelkorWindow::CollectSettings() const {
  WindowSettings s = settings_;
  Qt::WindowStates state = windowState();
  // Minimised, maximised and full screen windows do not have the size to come back to, so the
  // stored position, size and console height are kept for them.
  if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
    QRect g = geometry();
    s.left = g.left();
    s.top = g.top();
    s.width = g.width();
    s.height = g.height();
    s.splitter = splitter_->ConsoleHeight();
  }
  // 1 is minimised, 2 maximised and 0 anything else, full screen included. A window that is both
  // minimised and maximised is saved as 1.
  s.state = (state & Qt::WindowMinimized) ? 1 : (state & Qt::WindowMaximized) ? 2 : 0;
  s.is_away = cb_log_away_->isChecked();
  s.away_popup = cb_log_awaypopup_->isChecked();
  s.away_message = edit_log_away_->text().toStdString();
  s.chat_sound = cb_log_sound_->isChecked();
  s.console.hotlist_sound = console_windows_->settings().hotlist_sound;
  s.lists = CollectListSettings();
  return s;
}

// Turns an index of the saved lists into its page. The loops over kSortCount use the result
// without a null test, so each index below that count needs a case here.
ListPage* TVelkorWindow::SortedPage(int sort) const {
  using L = ListPageSettings;
  switch (sort) {
    case L::kUsers: return users_page_;
    case L::kRegistered: return registered_page_;
    case L::kServers: return servers_page_;
    case L::kChannels: return channels_page_;
    case L::kBans: return bans_page_;
    case L::kLists: return list_page_;
    case L::kHotlist: return hotlist_page_;
    default: return nullptr;
  }
}

void TVelkorWindow::ApplyListSettings(const ListPageSettings& l) {
  for (int f = 0; f < UsersPage::kFilterCount; ++f)
    users_page_->filter_box(static_cast<UsersPage::Filter>(f))->setChecked(l.users_boxes[static_cast<size_t>(f)]);
  users_page_->filter_edit()->setText(Q(l.users_filter));
  registered_page_->filter_edit()->setText(Q(l.reg_filter));
  users_page_->reason_edit()->setText(Q(l.users_reason));
  registered_page_->reason_edit()->setText(Q(l.reg_reason));
  channels_page_->reason_edit()->setText(Q(l.ch_reason));
  bans_page_->reason_edit()->setText(Q(l.ban_reason));
  for (int sort = 0; sort < ListPageSettings::kSortCount; ++sort) {
    ListPage* page = SortedPage(sort);
    const int column = l.sort[static_cast<size_t>(sort)];
    // A saved column the page does not have is passed over, and the page keeps its present order.
    // Only the column is saved, so the direction starts as ascending.
    if (column >= 0 && column < page->model()->columnCount()) page->view()->sortByColumn(column, Qt::AscendingOrder);
  }
  // Must come before the widths: SetColumnWidths skips hidden columns, so a column has to be shown
  // or hidden first.
  users_page_->SetHiddenColumns(l.users_hidden);
  for (int sort = 0; sort < ListPageSettings::kSortCount; ++sort)
    SortedPage(sort)->SetColumnWidths(l.widths[static_cast<size_t>(sort)]);
}

ListPageSettings TVelkorWindow::CollectListSettings() const {
  ListPageSettings l;
  for (int f = 0; f < UsersPage::kFilterCount; ++f)
    l.users_boxes[static_cast<size_t>(f)] = users_page_->filter_box(static_cast<UsersPage::Filter>(f))->isChecked();
  l.users_filter = users_page_->filter_edit()->text().toStdString();
  l.reg_filter = registered_page_->filter_edit()->text().toStdString();
  l.users_reason = users_page_->reason_edit()->text().toStdString();
  l.reg_reason = registered_page_->reason_edit()->text().toStdString();
  l.ch_reason = channels_page_->reason_edit()->text().toStdString();
  l.ban_reason = bans_page_->reason_edit()->text().toStdString();
  // A header without a sort column reports -1, which is saved as 0, the first column.
  for (int sort = 0; sort < ListPageSettings::kSortCount; ++sort)
    l.sort[static_cast<size_t>(sort)] = std::max(0, SortedPage(sort)->view()->header()->sortIndicatorSection());
  l.users_hidden = users_page_->HiddenColumns();
  for (int sort = 0; sort < ListPageSettings::kSortCount; ++sort)
    l.widths[static_cast<size_t>(sort)] = SortedPage(sort)->ColumnWidths();
  return l;
}

void TVelkorWindow::ApplyTexts(const WindowTexts& t) {
  // Copied first, because ApplyPageTexts and UpdateTrayMenu below read texts_ and not the
  // parameter.
  texts_ = t;
  auto q = [&t](Caption c) { return Q(t[c]); };
  mnu_server_->setTitle(q(Caption::kMenuServer));
  mnu_settings_->setText(q(Caption::kMenuSettings));
  mnu_languages_->setText(q(Caption::kMenuLanguages));
  mnu_save_->setText(q(Caption::kMenuSave));
  mnu_restart_->setText(q(Caption::kMenuRestart));
  mnu_exit_->setText(q(Caption::kMenuExit));
  mnu_log_->setTitle(q(Caption::kMenuLog));
  mnu_clear_->setText(q(Caption::kMenuClear));
  // The order must be that of the switch actions, the same order in which ApplySettings sets their
  // check marks.
  const Caption switches[] = {Caption::kMenuLogin,    Caption::kMenuSearch,    Caption::kMenuBrowse,
                              Caption::kMenuTransfer, Caption::kMenuNapigator, Caption::kMenuDagsta};
  for (size_t i = 0; i < mnu_log_switches_.size(); ++i) mnu_log_switches_[i]->setText(q(switches[i]));
  mnu_reset_->setText(q(Caption::kMenuReset));
  mnu_window_->setTitle(q(Caption::kMenuWindow));
  for (auto& [i, action] : mnu_views_) action->setText(q(kViews[i].menu));
  mnu_help_->setTitle(q(Caption::kMenuHelp));
  mnu_manual_->setText(q(Caption::kMenuManual));
  mnu_faq_->setText(q(Caption::kMenuFaq));
  mnu_forums_->setText(q(Caption::kMenuForums));
  mnu_web_->setText(q(Caption::kMenuWeb));
  mnu_about_->setText(q(Caption::kMenuAbout));
  for (size_t i = 0; i < toolbar_buttons_.size(); ++i) {
    toolbar_buttons_[i]->setText(q(kViews[i].caption));
    toolbar_buttons_[i]->setToolTip(q(kViews[i].hint));
  }
  lbl_log_->setText(q(Caption::kLogLabel));
  // The caption depends on the pause state, so changing the language during a pause keeps the
  // resume text.
  btn_log_pause_->setText(q(btn_log_pause_->isChecked() ? Caption::kLogResume : Caption::kLogPause));
  btn_log_clear_->setText(q(Caption::kLogClear));
  btn_log_mode_->setText(q(Caption::kLogMode));
  cb_log_away_->setText(q(Caption::kLogAway));
  lbl_log_away_->setText(q(Caption::kLogAwayLabel));
  cb_log_awaypopup_->setText(q(Caption::kLogAwayPopup));
  cb_log_sound_->setText(q(Caption::kLogSound));
  // The panes build their menu each time it opens, so setting the captions here is enough.
  for (LogPane* pane : {log_main_, log_console_}) {
    pane->clear_caption = q(Caption::kMenuClear);
    pane->copy_caption = q(Caption::kMenuCopy);
  }
  ApplyPageTexts();
  settings_dialog_->ApplyTexts(t);
  console_windows_->ApplyTexts(t.console, t.speed_names);
  mnu_tray_settings_->setText(q(Caption::kMenuSettings));
  mnu_tray_restart_->setText(q(Caption::kMenuRestart));
  mnu_tray_exit_->setText(q(Caption::kMenuExit));
  UpdateTrayMenu();
}

// Sets the texts that depend on the page shown as well as on the language. Both ApplyTexts and
// ShowPage call it, so it must give the same result when it is run again.
void TVelkorWindow::ApplyPageTexts() {
  for (const ListPageRow& row : kListPages) {
    PageFrame& f = frames_[row.page];
    Caption label = row.label, refresh = row.refresh;
    if (row.page == Page::kList) {
      label = list_content_ == ListContent::kFriends   ? Caption::kFriendsLabel
              : list_content_ == ListContent::kIgnored ? Caption::kIgnoredLabel
                                                       : Caption::kBlocksLabel;
      refresh = list_content_ == ListContent::kFriends   ? Caption::kFriendsRefresh
                : list_content_ == ListContent::kIgnored ? Caption::kIgnoredRefresh
                                                         : Caption::kBlocksRefresh;
    }
    f.label->setText(Q(texts_[label]));
    f.refresh->setText(Q(texts_[refresh]));
  }
  for (auto& [page, frame] : frames_)
    if (frame.list) {
      frame.list->ApplyTexts(texts_);
      // Comes after the new titles are in, because a longer title may need a wider column.
      frame.list->FitTitles();
    }
  server_attr_->ApplyTexts(texts_);
  // The selected view's name beside the tool bar.
  for (size_t i = 0; i < toolbar_buttons_.size(); ++i)
    if (toolbar_buttons_[i]->isChecked()) lbl_tb_selected_->setText(Q(texts_[kViews[i].hint]));
}

// ---------------------------------------------------------------- pages

Page TVelkorWindow::page() const { return static_cast<Page>(pages_->currentIndex()); }

void TVelkorWindow::ShowPage(Page p) {
  pages_->setCurrentIndex(static_cast<int>(p));
  // Three buttons lead to kList, so for that page the content must match too: with kIgnored shown,
  // only the ignore button is checked.
  for (size_t i = 0; i < toolbar_buttons_.size(); ++i)
    toolbar_buttons_[i]->setChecked(kViews[i].page == p && (p != Page::kList || kViews[i].content == list_content_));
  ApplyPageTexts();
}

void TVelkorWindow::ShowList(ListContent content) {
  // Set before ShowPage, which reads it to pick the checked button and the page's captions.
  list_content_ = content;
  list_page_->SetContent(content);
  ShowPage(Page::kList);
  // Opening a shared list asks for fresh rows each time, unlike the other views, which only change
  // the page.
  PostRefresh(Page::kList);
}

QPushButton* TVelkorWindow::refresh_button(Page p) const {
  auto it = frames_.find(p);
  return it == frames_.end() ? nullptr : it->second.refresh;
}

void TVelkorWindow::Post(WindowRequest request, const std::string& text) {
  if (links_.post) links_.post(static_cast<int32_t>(request), text);
}

// Greys the page's button and posts its request. The grey button is the mark of a refresh under
// way, which the servers timer and the popup item look at; RequestDone clears it. The log page has
// no button, so nothing is posted for it.
void TVelkorWindow::PostRefresh(Page p) {
  PageFrame& f = frames_[p];
  if (!f.refresh) return;
  f.refresh->setEnabled(false);
  Post(f.refresh_request, p == Page::kList ? "0" : "");
}

// The mode button belongs to no page frame, so it is handled apart from the refresh buttons.
void TVelkorWindow::RequestDone(WindowRequest request) {
  if (request == WindowRequest::kShowModeDialog) {
    btn_log_mode_->setEnabled(true);
    return;
  }
  for (auto& [page, frame] : frames_)
    if (frame.refresh && frame.refresh_request == request) frame.refresh->setEnabled(true);
}

void TVelkorWindow::PostLogSwitches() {
  // The values go in by position, so the order of the actions must agree with the members of
  // LogSwitches.
  LogSwitches s{mnu_log_switches_[0]->isChecked(), mnu_log_switches_[1]->isChecked(),
                mnu_log_switches_[2]->isChecked(), mnu_log_switches_[3]->isChecked(),
                mnu_log_switches_[4]->isChecked(), mnu_log_switches_[5]->isChecked()};
  // Kept here as well, so that CollectSettings returns the switches as the user left them.
  settings_.log = s;
  Post(WindowRequest::kSetLogSwitches, EncodeLogSwitches(s));
}

// ---------------------------------------------------------------- logs

void TVelkorWindow::AddLogLine(uint32_t colour, const QString& line) { log_main_->AddLine(colour, line); }

void TVelkorWindow::AddConsoleLine(uint32_t colour, const QString& text) {
  // Taken once, so that the pane and the file show the same time even when a second passes in
  // between.
  QString stamp = TimeStamp();
  log_console_->AddLine(colour, stamp + text);
  console_file_->Append(stamp, colour, text);
}

// ---------------------------------------------------------------- status and tray

void TVelkorWindow::UpdateStatus(const WindowStatus& s) {
  // Kept because SetTrayActive draws the icon from the last known count, possibly long after this
  // call.
  status_ = s;
  status1_[0]->setText(Q(s.bandwidth_limit));
  status1_[0]->setVisible(!s.bandwidth_limit.empty());
  status1_[2]->setText(Q(s.uptime));
  status1_[3]->setText(Q(s.links));
  status1_[4]->setText(Q(s.bytes));
  // One row per extra status bar, with its left and right text, in the order of status_parts_.
  const std::array<std::array<const std::string*, 2>, 4> parts = {{{&s.local, &s.network},
                                                                   {&s.local_peak, &s.network_peak},
                                                                   {&s.last_transfer, &s.total_transfer},
                                                                   {&s.last_data, &s.total_data}}};
  for (size_t b = 0; b < parts.size(); ++b)
    for (size_t i = 0; i < 2; ++i) status_parts_[b][i]->setText(Q(*parts[b][i]));
  QString hint = TrayHint(s.local_users, s.network_users, Q(s.report_host));
  // Compared before hint_ is overwritten; afterwards the two would be equal.
  bool changed = hint != hint_;
  hint_ = hint;
  setWindowTitle(hint);
  // Status updates may come often, so the icon is drawn again only for a new hint, a new count or
  // the first drawing. Without an active tray nothing is drawn, and SetTrayActive catches up
  // later.
  if (tray_active_ && (changed || !tray_drawn_ || tray_count_ != s.network_users)) {
    tray_image_ = DrawTrayImage(BaseIcon(16), s.network_users);
    tray_count_ = s.network_users;
    tray_drawn_ = true;
    tray_->setIcon(TrayIconFor(s.network_users));
    tray_->setToolTip(hint);
  }
}

// Bars are counted from 1 and panels from 0: bar 3, panel 1 is status_parts_[1][1], the network
// peak. Numbers out of range give an empty text.
QString TVelkorWindow::StatusText(int bar, int panel) const {
  if (bar == 1) return panel >= 0 && panel < 5 ? status1_[static_cast<size_t>(panel)]->text() : QString();
  if (bar < 2 || bar > 5 || panel < 0 || panel > 1) return {};
  return status_parts_[static_cast<size_t>(bar - 2)][static_cast<size_t>(panel)]->text();
}

// Tests isHidden and not isVisible, so a bar that was not hidden itself still counts as shown
// while the whole window is hidden. For bars 2 to 5 the panel number is not looked at.
bool TVelkorWindow::StatusPanelVisible(int bar, int panel) const {
  if (bar == 1) return panel >= 0 && panel < 5 && !status1_[static_cast<size_t>(panel)]->isHidden();
  if (bar < 2 || bar > 5) return false;
  return !status_bars_[static_cast<size_t>(bar - 2)]->isHidden();
}

void TVelkorWindow::SetTrayActive(bool on) {
  tray_active_ = on;
  if (on) {
    // Drawn anew on each activation, since UpdateStatus leaves the icon alone while the tray is
    // off and the count may have changed.
    tray_image_ = DrawTrayImage(BaseIcon(16), status_.network_users);
    tray_count_ = status_.network_users;
    tray_drawn_ = true;
    tray_->setIcon(TrayIconFor(status_.network_users));
    tray_->setToolTip(hint_);
    tray_->show();
  } else {
    tray_->hide();
  }
}

void TVelkorWindow::SetTrayFromSettings(bool on) {
  // The wish is stored even if no tray is available now, so it is not lost when the settings are
  // saved.
  settings_.show_tray = on;
  SetTrayActive(on && links_.tray_available());
}

// Takes over only what the settings dialog changes. Position, size, list settings and away state
// are left alone, because the window's own controls hold newer values than the dialog.
void TVelkorWindow::ApplyChangedSettings(const WindowSettings& s) {
  list_page_->ShowFriendSound(s.friend_sound);
  settings_.colours = s.colours;
  settings_.log = s.log;
  settings_.log_console_data = s.log_console_data;
  // The hotlist's sound box is the window's own; the rest of the console options are the
  // settings dialog's.
  const bool hotlistSound = console_windows_->settings().hotlist_sound;
  settings_.console = s.console;
  settings_.console.hotlist_sound = hotlistSound;
  console_windows_->ApplySettings(settings_.console, settings_.colours);
  const WindowColours& c = s.colours;
  log_main_->SetColours(c.background, c.text);
  log_console_->SetColours(c.background, c.text);
  console_file_->SetColours(c.background, c.text);
  console_file_->SetEnabled(s.log_console_data);
  const std::array<bool, 6> log = {s.log.login, s.log.search, s.log.browse, s.log.transfers, s.log.napigator,
                                   s.log.dagsta};
  for (size_t i = 0; i < log.size(); ++i) {
    // These values come from the settings, so posting them back as if the user had clicked is
    // prevented here too.
    QSignalBlocker block(mnu_log_switches_[i]);
    mnu_log_switches_[i]->setChecked(log[i]);
  }
}

void TVelkorWindow::UpdateTrayMenu() {
  mnu_tray_show_->setText(Q(texts_[isVisible() ? Caption::kMenuHide : Caption::kMenuShow]));
}

void TVelkorWindow::ToggleShown() {
  // A minimised window still counts as visible to Qt, so it needs its own test; otherwise the tray
  // icon would hide it instead of bringing it back.
  if (isVisible() && !isMinimized()) {
    hide();
  } else {
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
  }
  UpdateTrayMenu();
}

void TVelkorWindow::OpenSettings() {
  if (settings_dialog_->isVisible()) {
    // The dialog exists once, so a second request brings the open one to the front.
    settings_dialog_->raise();
    settings_dialog_->activateWindow();
    return;
  }
  settings_dialog_->show();
}

void TVelkorWindow::ShowSettingsSnapshot(const SettingsSnapshot& snapshot) { settings_dialog_->LoadSnapshot(snapshot); }

void TVelkorWindow::ShowAtStart(bool hide) {
  // 2 is the maximised state as CollectSettings writes it. ApplySettings has to run before this,
  // since both this state and tray_active_ come from it.
  if (settings_.state == 2) showMaximized();
  else show();
  // Without a tray icon a hidden window could never be brought back.
  if (hide && tray_active_) this->hide();
  UpdateTrayMenu();
}

void TVelkorWindow::PlaySound(const QString& path) { sounds_->Play(path); }

// ---------------------------------------------------------------- closing

void TVelkorWindow::ShutDown() {
  // Tells closeEvent to skip the question and the hiding in the tray, whatever the close setting
  // says.
  shutting_down_ = true;
  close();
}

void TVelkorWindow::Restart() {
  // Must be set before ShutDown, since with no server running the window closes within that call.
  restart_ = true;
  ShutDown();
}

void TVelkorWindow::RestartFromServer() { Restart(); }

void TVelkorWindow::SessionEnding() {
  shutting_down_ = true;
  // Stops the server directly instead of going through close(), so no question can hold up the end
  // of the session.
  if (links_.server_running && links_.server_running()) StopServer();
}

void TVelkorWindow::StopServer() {
  // The configuration is written once the worker has finished, so that it never races the
  // worker's own use of the settings (the program does it right after the worker ends).
  uint32_t red = settings_.colours.error;
  AddLogLine(red, TimeStamp() + QStringLiteral("サーバーをシャットダウンしています... しばらくお待ちください"));
  AddLogLine(red, TimeStamp() + QStringLiteral("15秒以内にシャットダウンしなかったらもう一度 \"シャットダウン\"(または\"再起動\")を押してください。"));
  shutting_down_ = true;
  // Nothing here guards against a repeated call: a second shutdown while the server is still
  // stopping writes the lines and calls stop_server again, as the message above tells the user.
  if (links_.stop_server) links_.stop_server();
}

// A close is accepted only when no server is running. Otherwise it is refused, and it stops the
// server, hides the window or asks, depending on the settings. ServerClosed calls close() again
// once the worker has ended.
void TVelkorWindow::closeEvent(QCloseEvent* event) {
  // server_closed_ comes first, so that after ServerClosed the window may close whatever the
  // callback still reports.
  bool running = !server_closed_ && links_.server_running && links_.server_running();
  // Without a tray icon a hidden window could not be brought back, so closing then means shutting
  // down. The setting 1 means the same, 2 means hide, and other values ask.
  if (shutting_down_ || settings_.close_window == 1 || !tray_active_) {
    if (!running) {
      event->accept();
      return;
    }
    event->ignore();
    StopServer();
    return;
  }
  event->ignore();
  if (settings_.close_window == 2) {
    hide();
    UpdateTrayMenu();
    return;
  }
  // The question runs its own event loop, in which another close request can arrive; it is refused
  // while the first question is open.
  if (question_) return;
  // Run from the event loop, never from a worker's step: the worker keeps its steps going
  // inside this dialog's loop.
  TVelkorQueryOption question(this);
  question_ = &question;
  question.exec();
  // The question lives on this stack frame, so the pointer must be cleared before ServerClosed
  // could use it again.
  question_ = nullptr;
  // ServerClosed has rejected the question from inside its loop, and its own close() had no effect
  // within this one, so the close is accepted here.
  if (server_closed_) {  // the worker finished meanwhile (a restart ordered elsewhere)
    event->accept();
    return;
  }
  if (question.answer() == TVelkorQueryOption::Answer::kShutDown) {
    if (question.remember()) settings_.close_window = 1;
    // Inside this close request a second close() would be ignored: decide here.
    shutting_down_ = true;
    // The server may have stopped while the question was open, so its state is asked for again and
    // not taken from the earlier value.
    if (links_.server_running && links_.server_running()) StopServer();
    else event->accept();
  } else if (question.answer() == TVelkorQueryOption::Answer::kMinimise) {
    if (question.remember()) settings_.close_window = 2;
    hide();
    UpdateTrayMenu();
  }
}

void TVelkorWindow::ServerClosed() {
  // Both flags are set before anything is closed, so that the closeEvent that follows accepts
  // without asking or stopping the server again.
  server_closed_ = true;
  shutting_down_ = true;
  if (mode_dialog_) mode_dialog_->close();
  server_attr_->hide();
  if (language_dialog_) language_dialog_->close();
  settings_dialog_->hide();
  console_windows_->CloseAll();
  // A close question still open has nothing left to decide.
  if (question_) question_->reject();
  // If a close question was open, this call is ignored inside the pending close request, and
  // closeEvent accepts once the question returns.
  close();
  tray_->hide();
  // Comes last, when the dialogs are closed and the tray icon is gone, so a receiver finds the
  // window finished.
  Q_EMIT Closed();
}

void TVelkorWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The left parts of the two-part bars take half the window's width.
  for (auto& parts : status_parts_) parts[0]->setFixedWidth(std::max(0, width() / 2 - 8));
}

void TVelkorWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) UpdateTrayMenu();
}

// ---------------------------------------------------------------- dialogs and help

void TVelkorWindow::OpenLanguageChooser(const std::vector<LanguageChoice>& choices, const std::string& current) {
  // Only one chooser is open at a time; a new list of languages replaces the old dialog.
  if (language_dialog_) language_dialog_->close();
  auto* dialog = new TVelkorLanguage(choices, current, true, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &TVelkorLanguage::LanguageChosen, this,
          [this](const QString& name) { Post(WindowRequest::kSetLanguage, name.toStdString()); });
  language_dialog_ = dialog;
  // Shown, not run: this comes from a worker's step, which must return at once.
  dialog->show();
}

// ---------------------------------------------------------------- list pages

void TVelkorWindow::ShowUsers(const std::vector<UserRow>& rows) { users_page_->ShowRows(rows); }
void TVelkorWindow::ShowRegistered(const std::vector<RegisteredRow>& rows) { registered_page_->ShowRows(rows); }
void TVelkorWindow::ShowServers(const std::vector<ServerRow>& rows) { servers_page_->ShowRows(rows); }
void TVelkorWindow::ShowChannels(const std::vector<ChannelRow>& rows) { channels_page_->ShowRows(rows); }
void TVelkorWindow::ShowBans(const std::vector<BanRow>& rows) { bans_page_->ShowRows(rows); }
void TVelkorWindow::ShowHotlist(const std::vector<HotlistRow>& rows) { hotlist_page_->ShowRows(rows); }
void TVelkorWindow::ShowUserLists(const UserListRows& rows) { list_page_->ShowRows(rows); }

TVelkorMode* TVelkorWindow::mode_dialog() const { return mode_dialog_.data(); }

void TVelkorWindow::OpenModeDialog(const NotificationModes& modes) {
  // The modes are handed over when the dialog is made, so an open one is closed and replaced
  // instead of updated.
  if (mode_dialog_) mode_dialog_->close();
  auto* dialog = new TVelkorMode(modes, texts_, links_.post, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  mode_dialog_ = dialog;
  // Shown, not run: this comes from a worker's step, which must return at once.
  dialog->show();
}

void TVelkorWindow::OpenServerAttributes(const ServerAttributeFields& fields) {
  // The dialog is built with the window and has no values of its own before this; the flag lets
  // ServerAttributes tell the two states apart.
  server_attr_opened_ = true;
  server_attr_->Open(fields);
}

// Returns false and leaves the parameter untouched until the dialog has been opened once. After
// that it gives the dialog's fields even if the dialog is hidden again.
bool TVelkorWindow::ServerAttributes(ServerAttributeFields& fields) const {
  if (!server_attr_opened_) return false;
  fields = server_attr_->Fields();
  return true;
}

void TVelkorWindow::OpenDocument(const QString& name) {
  // The manual lives in the documentation folder, the README beside it (source tree) or in it
  // (installed).
  QDir dir(links_.documentation_dir);
  QString path = dir.filePath(name);
  if (!QFileInfo::exists(path)) path = QDir::cleanPath(dir.filePath(QStringLiteral("../") + name));
  // A document found in neither place is passed over silently.
  if (!QFileInfo::exists(path) || !links_.open_external) return;
  links_.open_external(QUrl::fromLocalFile(path).toString());
}

void TVelkorWindow::ShowAbout() {
  auto* about = new TVelkorAbout([this] { OpenDocument(QStringLiteral("README.md")); }, this);
  // The dialog is shown without waiting and deletes itself when it is closed, so no pointer to it
  // is kept.
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->show();
}

}  // namespace velkor::gui
