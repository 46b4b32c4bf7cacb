/*
 * Turns clicks on the server and channel lists into requests for the worker and shows the rows
 * that come back. The constructors build widgets and menus without labels; ApplyTexts has to
 * follow to name them, and for channels it also brings the name check that adding depends on. List
 * actions identify a row by its host or channel name, post one command per selected row and then
 * call Refresh. They change nothing in the list themselves: ShowRows later hands the model a
 * complete new set of items. The properties actions differ, posting for the first selected row
 * alone and without a refresh.
 */
#include "gui/network_pages.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "gui/user_pages.h"

namespace velkor::gui {

// ---------------------------------------------------------------- servers

ServersPage::ServersPage(PageLinks links, QWidget* parent) : ListPage(std::move(links), parent) {
  setObjectName(QStringLiteral("sh_servers"));
  // Only the port is flagged as a number, and ShowRows fills a numeric key for it. Lag and users
  // arrive as ready text, so they stay text columns. The vector needs one entry per column.
  std::vector<bool> numeric(kColumnCount, false);
  numeric[kPort] = true;
  // Ten empty titles fix the number of columns now; the words come with ApplyTexts.
  SetColumns(QStringList(QList<QString>(kColumnCount)), numeric);
  // The first entry spells out std::pair so that the element type can be deduced; the shorter
  // entries rely on it. Alias and redirects get no width here.
  for (auto [column, width] : {std::pair{kHost, 160}, {kPort, 60}, {kStatus, 150}, {kLag, 70}, {kUsers, 80},
                                {kAuth, 110}, {kRelink, 100}, {kComments, 150}})
    view()->setColumnWidth(column, width);

  host_ = new QLineEdit;
  host_->setObjectName(QStringLiteral("edit_servers_host"));
  add_ = AddButton(QStringLiteral("btn_servers_add"), [this] { Add(); });
  // Return in the host box takes the same path as the add button, so both apply the same checks.
  connect(host_, &QLineEdit::returnPressed, this, [this] { Add(); });
  connect_ = AddButton(QStringLiteral("btn_servers_connect"), [this] { Connect(); });
  disconnect_ = AddButton(QStringLiteral("btn_servers_disconnect"), [this] { Disconnect(); });
  delete_ = AddButton(QStringLiteral("btn_servers_delete"), [this] { Delete(); });
  props_ = AddButton(QStringLiteral("btn_servers_props"), [this] { Properties(); });
  auto_refresh_ = new QCheckBox;
  auto_refresh_->setObjectName(QStringLiteral("cb_servers_refresh"));
  // No signal of the box is connected here; its state is available to others through
  // auto_refresh().
  bar()->addWidget(auto_refresh_);
  bar()->addStretch(1);
  QHBoxLayout* actions = AddBar();
  actions->addWidget(host_, 1);
  for (QPushButton* b : {add_, connect_, disconnect_, delete_, props_}) actions->addWidget(b);

  QMenu* p = popup();
  mnu_refresh_ = AddRefreshItem();
  p->addSeparator();
  mnu_connect_ = AddItem(p, QStringLiteral("mnu_servers_connect"), [this] { Connect(); });
  mnu_disconnect_ = AddItem(p, QStringLiteral("mnu_servers_disconnect"), [this] { Disconnect(); });
  mnu_delete_ = AddItem(p, QStringLiteral("mnu_servers_delete"), [this] { Delete(); });
  comp_menu_ = p->addMenu(QString());
  comp_menu_->setObjectName(QStringLiteral("mnu_servers_comp"));
  // Items are appended in level order, so the index in comp_items_ equals the level, which
  // ApplyTexts relies on for the labels. The level is captured by value because the loop variable
  // changes.
  for (int level = 0; level <= 3; ++level)
    comp_items_.push_back(AddItem(comp_menu_, QStringLiteral("mnu_servers_comp%1").arg(level),
                                  [this, level] { SetCompression(level); }));
  startup_menu_ = p->addMenu(QString());
  startup_menu_->setObjectName(QStringLiteral("mnu_servers_startup"));
  // The position in startup_items_ follows kRelinkMinutes, not the minutes themselves: 10 minutes
  // is item 2. A new delay needs a label at the same position in ApplyTexts.
  for (int minutes : kRelinkMinutes)
    startup_items_.push_back(AddItem(startup_menu_, QStringLiteral("mnu_servers_startup%1").arg(minutes),
                                     [this, minutes] { SetStartup(minutes); }));
  mnu_props_ = AddItem(p, QStringLiteral("mnu_servers_props"), [this] { Properties(); });
  AddSelectionItems(mnu_selall_, mnu_selnone_);
  mnu_copy_ = AddItem(p, QStringLiteral("mnu_servers_copyname"), [this] { Copy(kHost); });
  // A double click runs the ordinary action, which works on the whole selection and not on a
  // clicked row passed to it.
  connect(view(), &QTreeView::doubleClicked, this, [this] { Connect(); });
}

void ServersPage::ApplyTexts(const WindowTexts& t) {
  auto s = [&t](const char* key) { return Text(t, "Servers", key); };
  // The titles must stand in the order of the Column enum, as must the cells in ShowRows.
  model()->SetTitles({s("SLIST_HOST"), s("SLIST_PORT"), s("SLIST_STATUS"), s("SLIST_LAG"), s("SLIST_USERS"),
                      s("SLIST_AUTH"), s("SLIST_RELINK"), s("SLIST_COMMENTS"), s("SLIST_ALIAS"), s("SLIST_REDIRECTS")});
  SetHint(host_, s("SHOST_HINT"));
  add_->setText(s("SBTN_ADD"));
  connect_->setText(s("SBTN_CONNECT2"));
  disconnect_->setText(s("SBTN_DISCONNECT"));
  delete_->setText(s("SBTN_DELETE"));
  props_->setText(s("SBTN_PROPS"));
  auto_refresh_->setText(s("SBTN_AUTOREFRESH"));
  mnu_refresh_->setText(s("SMENU_REFRESH"));
  mnu_connect_->setText(s("SMENU_CONNECT2"));
  mnu_disconnect_->setText(s("SMENU_DISCONNECT"));
  mnu_delete_->setText(s("SMENU_DELETE"));
  comp_menu_->setTitle(s("SMENU_COMP"));
  // Indexed by compression level. The loop runs over the menu items, so this table needs at least
  // as many labels as the constructor made items.
  const char* comp[] = {"SMENU_COMP0", "SMENU_COMP1", "SMENU_COMP2", "SMENU_COMP3"};
  for (size_t i = 0; i < comp_items_.size(); ++i) comp_items_[i]->setText(s(comp[i]));
  startup_menu_->setTitle(s("SMENU_STARTUP"));
  // Parallel to kRelinkMinutes, with the delay in seconds in the key names: 5 minutes is entry 1
  // and SMENU_LINK300, 30 minutes is entry 5 and SMENU_LINK1800. The first entry labels the delay
  // 0.
  const char* startup[] = {"SMENU_STARTUP2", "SMENU_LINK300",  "SMENU_LINK600",
                           "SMENU_LINK900",  "SMENU_LINK1200", "SMENU_LINK1800"};
  for (size_t i = 0; i < startup_items_.size(); ++i) startup_items_[i]->setText(s(startup[i]));
  mnu_props_->setText(s("SMENU_PROPS"));
  mnu_selall_->setText(s("SMENU_SELECTALL"));
  mnu_selnone_->setText(s("SMENU_SELECTNONE"));
  mnu_copy_->setText(s("SMENU_COPYNAME"));
}

void ServersPage::ShowRows(const std::vector<ServerRow>& rows) {
  std::vector<ListItem> items;
  items.reserve(rows.size());
  for (const ServerRow& r : rows) {
    ListItem it;
    it.cells = {ToQ(r.host),     ToQ(std::to_string(r.port)), ToQ(r.status), ToQ(r.lag),   ToQ(r.users),
                ToQ(r.auth),     ToQ(r.relink),               ToQ(r.comments), ToQ(r.alias), ToQ(r.redirects)};
    // There is one key per column, and the zeros stay for the text columns. The port is held
    // twice, as text to show and as a number in its key.
    it.keys.assign(kColumnCount, 0);
    it.keys[kPort] = r.port;
    items.push_back(std::move(it));
  }
  model()->Fill(std::move(items));
}

// Posts the code once for each selected host, with the payload built from that host's name. The
// refresh comes once, after the last post; with nothing selected it is all that happens.
void ServersPage::ForEachHost(int code, const std::function<std::string(const std::string& host)>& payload) {
  for (const QString& host : SelectedColumn(kHost)) Post(code, payload(ToStd(host)));
  Refresh();
}

void ServersPage::Connect() {
  ForEachHost(10100, [](const std::string& host) { return host; });
}

void ServersPage::Disconnect() {
  ForEachHost(10101, [](const std::string& host) { return host; });
}

void ServersPage::Delete() {
  ForEachHost(10111, [](const std::string& host) { return host; });
}

void ServersPage::Add() {
  // Outer blanks are dropped first, so " hub1 " is posted as "hub1". Input that is empty or has a
  // space inside, such as "hub1 hub2", is ignored and stays in the box for correction; the box is
  // cleared only after a post.
  QString text = host_->text().trimmed();
  if (text.isEmpty() || text.contains(QLatin1Char(' '))) return;
  Post(WindowRequest::kAddServer, ToStd(text));
  host_->clear();
  Refresh();
}

void ServersPage::Properties() {
  // The dialog shows one server, so a multiple selection is reduced to its first host; an empty
  // one posts nothing.
  QStringList hosts = SelectedColumn(kHost);
  if (!hosts.isEmpty()) Post(WindowRequest::kShowServerAttributes, ToStd(hosts.first()));
}

void ServersPage::SetCompression(int level) {
  // The leading space separates host and level in the request text: host "hub1" at level 2 becomes
  // "hub1 2".
  const std::string value = " " + std::to_string(level);
  for (const QString& host : SelectedColumn(kHost)) Post(WindowRequest::kSetServerCompression, ToStd(host) + value);
  Refresh();
}

void ServersPage::SetStartup(int minutes) {
  // The menu counts in minutes, the request carries milliseconds: 5 becomes " 300000" and the
  // largest entry, 30, becomes " 1800000", well within an int. The entry 0 sends " 0".
  const std::string value = " " + std::to_string(minutes * 60000);
  for (const QString& host : SelectedColumn(kHost)) Post(WindowRequest::kSetServerRelinkDelay, ToStd(host) + value);
  Refresh();
}

// ---------------------------------------------------------------- channels

ChannelsPage::ChannelsPage(PageLinks links, QWidget* parent) : ListPage(std::move(links), parent) {
  setObjectName(QStringLiteral("sh_channels"));
  // The icon function works on a level, which is why ShowRows sets the item's level field besides
  // the key of the level column.
  model()->level_icon = LevelIcon;
  std::vector<bool> numeric(kColumnCount, false);
  // The level column shows a name but is flagged as numeric, so its key has to carry the number
  // behind that name.
  for (int c : {kMembers, kLimit, kLevel}) numeric[static_cast<size_t>(c)] = true;
  SetColumns(QStringList(QList<QString>(kColumnCount)), numeric);
  for (auto [column, width] : {std::pair{kName, 140}, {kMembers, 60}, {kLimit, 60}, {kLevel, 80}, {kStatus, 150},
                                {kTopic, 200}})
    view()->setColumnWidth(column, width);

  reason_ = new QLineEdit;
  reason_->setObjectName(QStringLiteral("edit_channels_reason"));
  join_ = AddButton(QStringLiteral("btn_channels_join"), [this] { Join(); });
  props_ = AddButton(QStringLiteral("btn_channels_props"), [this] { Properties(); });
  add_ = AddButton(QStringLiteral("btn_channels_add"), [this] { Add(); });
  delete_ = AddButton(QStringLiteral("btn_channels_delete"), [this] { Delete(); });
  bar()->addStretch(1);
  QHBoxLayout* actions = AddBar();
  actions->addWidget(reason_, 1);
  for (QPushButton* b : {join_, props_, add_, delete_}) actions->addWidget(b);

  QMenu* p = popup();
  mnu_refresh_ = AddRefreshItem();
  p->addSeparator();
  mnu_join_ = AddItem(p, QStringLiteral("mnu_channels_join"), [this] { Join(); });
  mnu_delete_ = AddItem(p, QStringLiteral("mnu_channels_delete"), [this] { Delete(); });
  mnu_clear_ = AddItem(p, QStringLiteral("mnu_channels_clear"), [this] { Clear(); });
  mnu_clearbans_ = AddItem(p, QStringLiteral("mnu_channels_clearbans"), [this] { ClearBans(); });
  mnu_add_ = AddItem(p, QStringLiteral("mnu_channels_add"), [this] { Add(); });
  mnu_props_ = AddItem(p, QStringLiteral("mnu_channels_props"), [this] { Properties(); });
  AddSelectionItems(mnu_selall_, mnu_selnone_);
  mnu_copy_ = AddItem(p, QStringLiteral("mnu_channels_copyname"), [this] { Copy(kName); });
  connect(view(), &QTreeView::doubleClicked, this, [this] { Join(); });
}

void ChannelsPage::ApplyTexts(const WindowTexts& t) {
  auto c = [&t](const char* key) { return Text(t, "Channels", key); };
  // Until this assignment the check is an empty function and AddNamed drops every name.
  valid_channel_ = t.lists.valid_channel;
  add_prompt_ = Text(t, "Edit", "ADDCHANNEL");
  model()->SetTitles({c("CLIST_NAME"), c("CLIST_USERS"), c("CLIST_MAXUSERS"), c("CLIST_LEVEL"), c("CLIST_STATUS"),
                      c("CLIST_TOPIC"), c("CLIST_BANS"), c("CLIST_OPS"), c("CLIST_VOICES")});
  SetHint(reason_, c("CH_REASONHINT"));
  join_->setText(c("CBTN_JOIN"));
  props_->setText(c("CBTN_PROPS"));
  add_->setText(c("CBTN_ADD"));
  delete_->setText(c("CBTN_DELETE"));
  mnu_refresh_->setText(c("CMENU_REFRESH"));
  mnu_join_->setText(c("CMENU_JOIN"));
  mnu_delete_->setText(c("CMENU_DELETE"));
  mnu_clear_->setText(c("CMENU_CLEAR"));
  mnu_clearbans_->setText(c("CMENU_CLEARBANS"));
  mnu_add_->setText(c("CMENU_ADD"));
  mnu_props_->setText(c("CMENU_PROPS"));
  mnu_selall_->setText(c("CMENU_SELECTALL"));
  mnu_selnone_->setText(c("CMENU_SELECTNONE"));
  mnu_copy_->setText(c("CMENU_COPYNAME"));
}

void ChannelsPage::ShowRows(const std::vector<ChannelRow>& rows) {
  std::vector<ListItem> items;
  items.reserve(rows.size());
  for (const ChannelRow& r : rows) {
    ListItem it;
    it.cells = {ToQ(r.name),  QString::number(r.members), QString::number(r.limit), ToQ(r.level_name), ToQ(r.status),
                ToQ(r.topic), ToQ(r.bans),                ToQ(r.operators),         ToQ(r.voiced)};
    it.keys.assign(kColumnCount, 0);
    it.keys[kMembers] = r.members;
    it.keys[kLimit] = r.limit;
    // The cell holds level_name; the number goes into the key and, for the icon, into the item.
    it.keys[kLevel] = r.level;
    it.level = r.level;
    items.push_back(std::move(it));
  }
  model()->Fill(std::move(items));
}

// Returns the reason with its separating space in front, so callers can append it directly:
// "#music" and "too quiet" give "#music too quiet". A blank box yields nothing, leaving the name
// without a trailing space.
std::string ChannelsPage::Reason() const {
  QString reason = reason_->text().trimmed();
  return reason.isEmpty() ? std::string() : " " + ToStd(reason);
}

void ChannelsPage::Join() {
  for (const QString& name : SelectedColumn(kName)) Post(400, ToStd(name));
  Refresh();
}

void ChannelsPage::Delete() {
  // Read once before the loop, so all selected channels get the same reason. The box is not
  // cleared afterwards.
  const std::string reason = Reason();
  for (const QString& name : SelectedColumn(kName)) Post(10207, ToStd(name) + reason);
  Refresh();
}

void ChannelsPage::Clear() {
  const std::string reason = Reason();
  for (const QString& name : SelectedColumn(kName)) Post(820, ToStd(name) + reason);
  Refresh();
}

void ChannelsPage::ClearBans() {
  for (const QString& name : SelectedColumn(kName)) Post(424, ToStd(name));
  Refresh();
}

void ChannelsPage::Add() {
  // Without an ask_name function the action does nothing. The name arrives through the callback,
  // possibly after Add has returned, so the callback must not be called once the page is gone.
  if (ask_name) ask_name(add_prompt_, [this](const QString& name) { AddNamed(name); });
}

void ChannelsPage::AddNamed(const QString& name) {
  const std::string channel = ToStd(name.trimmed());
  // The check sees the trimmed name, the same text that is posted. A refused name ends here
  // without a post or a refresh.
  if (!valid_channel_ || !valid_channel_(channel)) return;
  Post(8114, channel);
  Refresh();
}

void ChannelsPage::Properties() {
  // As with servers, one dialog for the first selected channel, and nothing for an empty
  // selection.
  QStringList names = SelectedColumn(kName);
  if (!names.isEmpty()) Post(WindowRequest::kShowChannelAttributes, ToStd(names.first()));
}

}  // namespace velkor::gui
