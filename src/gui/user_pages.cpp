/*
 * Builds and drives two account lists, one of the users online and one of the registered accounts.
 * ShowRows turns rows into ListItems holding cell texts, number keys, level, flags and a
 * lower-case nickname; the proxy then asks Accepts, which reads the filter widgets live. Buttons
 * and popup items share the same action methods, which read the selection and post one or two
 * numbered messages per row. The constructors leave the labels empty, so ApplyTexts must run
 * before the pages are readable and before Add accepts a nickname. Boxes, columns and texts are
 * matched by position, so enums and arrays have to change together.
 */
#include "gui/user_pages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <map>

namespace velkor::gui {

namespace {

// The dividing level of the filters: above it counts as a mod, below it as a leech. The
// registration bar also uses it as the index of its preselected entry, which works because entries
// there are added in level order from 0.
constexpr uint8_t kLevelUser = 1;

// The columns the users page's column menu shows or hides, by its items in order, with the
// width a column gets back when shown (0: the view's default).
struct ColumnGroup {
  // Key of the item's label in the "Users" texts, looked up by ApplyTexts.
  const char* key;
  // Must not be empty: SetHiddenColumns takes the check state from the first entry.
  std::vector<std::pair<int, int>> columns;  // column, width
};

// Built on the first call and shared from then on. The position in this list is the link to
// column_items_, so the menu, the labels and ShowColumnGroup all rely on the same order. Nickname
// and comments are in no group and so cannot be switched off from the menu.
const std::vector<ColumnGroup>& ColumnGroups() {
  using U = UsersPage;
  static const std::vector<ColumnGroup> groups = {
      {"LIST_MNU2_LEVEL", {{U::kLevel, 80}}},
      {"LIST_MNU2_SHARED", {{U::kShared, 60}, {U::kSize, 60}, {U::kAverage, 60}}},
      {"LIST_MNU2_SOFT", {{U::kSoftware, 0}}},
      {"LIST_MNU2_SPEED", {{U::kSpeed, 75}}},
      {"LIST_MNU2_IP", {{U::kIp, 0}}},
      {"LIST_MNU2_PORT", {{U::kPort, 40}}},
      {"LIST_MNU2_TIME", {{U::kTime, 60}}},
      {"LIST_MNU2_TRANSFERS", {{U::kUp, 30}, {U::kDown, 30}, {U::kTransfers, 0}}},
      {"LIST_MNU2_TOTAL", {{U::kTotalUp, 50}, {U::kTotalDown, 50}, {U::kTotal, 0}}},
      {"LIST_MNU2_SERVER", {{U::kServer, 0}}},
  };
  return groups;
}

QString Number(qint64 v) { return QString::number(v); }

// Whether a level passes the mods / users / leeches boxes.
bool LevelShown(int level, bool mods, bool users, bool leeches) {
  // The three tests split all levels without gaps or overlap: 3 depends on the mods box, 1 on the
  // users box, 0 and anything lower on the leeches box.
  if (level > kLevelUser) return mods;
  if (level == kLevelUser) return users;
  return leeches;
}

// The pattern is trimmed and lowered to meet filter_text, which both pages store in lower case: "
// Bo* " is matched as "bo*". An empty pattern and a lone "*" let every nickname through without
// calling the matcher.
bool NickShown(const QLineEdit* filter, const ListItem& item) {
  QString pattern = filter->text().trimmed().toLower();
  return pattern.isEmpty() || pattern == QLatin1String("*") || WildcardMatch(pattern, item.filter_text);
}

// The state is set here, before AddFilterRow connects the signal, so building a box triggers no
// refiltering. The box has no parent yet; the layout it is added to takes care of that.
QCheckBox* FilterBox(const QString& name, bool checked) {
  auto* box = new QCheckBox;
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

// The filter row of both account pages: a box per filter (all on but the muzzled one) and
// the nickname pattern ("*"), each refiltering `page` as it changes. Returns the pattern.
template <size_t N>
QLineEdit* AddFilterRow(QObject* page, QHBoxLayout* bar, ListProxy* proxy, const char* const (&names)[N],
                        std::array<QCheckBox*, N>& boxes, size_t muzzled, const char* editName) {
  // N is deduced from both the names and the boxes, so a name list whose length differs from the
  // page's kFilterCount does not compile. The order of the names still has to be kept by hand.
  for (size_t f = 0; f < N; ++f) {
    boxes[f] = FilterBox(QString::fromLatin1(names[f]), f != muzzled);
    // The page is the context object, so the connection ends with the page. The lambda needs only
    // the proxy, which reads the current box states again through its accept function.
    QObject::connect(boxes[f], &QCheckBox::toggled, page, [proxy] { proxy->Refilter(); });
    bar->addWidget(boxes[f]);
  }
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(editName));
  // Set before the connection below, so the initial pattern does not refilter a page that is still
  // being built.
  edit->setText(QStringLiteral("*"));
  QObject::connect(edit, &QLineEdit::textChanged, page, [proxy] { proxy->Refilter(); });
  bar->addWidget(edit, 1);
  return edit;
}

}  // namespace

// Draws the icon for a level once and serves later calls from a cache. The cache has no lock, and
// pixmaps belong to the GUI thread, so this has to be called from there.
QIcon LevelIcon(int level) {
  static std::map<int, QIcon> icons;
  auto it = icons.find(level);
  if (it != icons.end()) return it->second;
  static const QColor kColours[] = {QColor(0x99, 0x99, 0x99), QColor(0x33, 0x66, 0xcc), QColor(0x00, 0x99, 0x33),
                                    QColor(0xcc, 0x66, 0x00), QColor(0xcc, 0x00, 0x00), QColor(0x80, 0x00, 0x80)};
  QPixmap pixmap(12, 12);
  // A new pixmap has undefined contents; without the fill the border around the square would show
  // garbage.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  // Levels outside the table take the nearest end colour, so 9 is drawn like 5 and -1 like 0. The
  // cache key stays the level as passed in.
  painter.setBrush(kColours[std::clamp(level, 0, 5)]);
  // With a one pixel pen the outline covers pixels 1 to 10, which leaves a transparent margin of
  // one pixel on each side of the 12 pixel image.
  painter.drawRect(1, 1, 9, 9);
  // Painting has to end before the pixmap is handed to the icon, since a pixmap should not be
  // copied while a painter is active on it.
  painter.end();
  return icons[level] = QIcon(pixmap);
}

// ---------------------------------------------------------------- users

UsersPage::UsersPage(PageLinks links, QWidget* parent) : ListPage(std::move(links), parent) {
  setObjectName(QStringLiteral("sh_users"));
  model()->level_icon = LevelIcon;
  // Marks exactly the columns for which MakeItem stores a key; the others carry only text. A new
  // number column needs both this flag and a key there.
  std::vector<bool> numeric(kColumnCount, false);
  for (int c : {kLevel, kShared, kSize, kAverage, kPort, kUp, kDown, kTotalUp, kTotalDown, kSpeed, kIp, kTime})
    numeric[static_cast<size_t>(c)] = true;
  // The titles are empty placeholders, one per column, until ApplyTexts supplies the real ones.
  SetColumns(QStringList(QList<QString>(kColumnCount)), numeric);

  // In the order of the Filter enum, as filters_ is indexed by it.
  const char* names[] = {"cb_users_mods", "cb_users_users", "cb_users_leeches",
                         "cb_users_muzzled", "cb_users_local", "cb_users_remote"};
  filter_ = AddFilterRow(this, bar(), proxy(), names, filters_, kMuzzled, "edit_users_filter");
  // Installed after the filter row exists, because Accepts dereferences filter_ and the boxes
  // without a check.
  proxy()->accept = [this](const ListItem& item) { return Accepts(item); };

  QHBoxLayout* actions = AddBar();
  reason_ = new QLineEdit;
  reason_->setObjectName(QStringLiteral("edit_users_reason"));
  time_ = MakeBanTimeBox(QStringLiteral("edit_users_time"));
  kick_ = AddButton(QStringLiteral("btn_users_kick"), [this] { Kick(); });
  nuke_ = AddButton(QStringLiteral("btn_users_nuke"), [this] { Nuke(); });
  muzzle_ = AddButton(QStringLiteral("btn_users_muzzle"), [this] { Muzzle(); });
  ban_ = AddButton(QStringLiteral("btn_users_ban"), [this] { Ban(false, false); });
  ban_ip_ = AddButton(QStringLiteral("btn_users_banip"), [this] { Ban(true, false); });
  kickban_ = AddButton(QStringLiteral("btn_users_kickban"), [this] { Ban(false, true); });
  kickban_ip_ = AddButton(QStringLiteral("btn_users_kickbanip"), [this] { Ban(true, true); });
  register_ = AddButton(QStringLiteral("btn_users_register"), [this] { Register(); });
  // Made by hand rather than with AddButton because it has no action of its own: a click opens the
  // column menu attached below.
  mode_ = new QPushButton;
  mode_->setObjectName(QStringLiteral("btn_users_mode"));
  actions->addWidget(reason_, 1);
  actions->addWidget(time_);
  for (QPushButton* b : {kick_, nuke_, muzzle_, ban_, ban_ip_, kickban_, kickban_ip_, register_, mode_})
    actions->addWidget(b);

  columns_menu_ = new QMenu(this);
  columns_menu_->setObjectName(QStringLiteral("popup_usersmode"));
  // One checkable item per column group, in the same order, so the index g captured by each lambda
  // identifies its group. The item is checked before the connection is made, so ShowColumnGroup
  // does not run during construction.
  for (size_t g = 0; g < ColumnGroups().size(); ++g) {
    QAction* a = columns_menu_->addAction(QString());
    a->setCheckable(true);
    a->setChecked(true);
    connect(a, &QAction::toggled, this, [this, g](bool on) { ShowColumnGroup(static_cast<int>(g), on); });
    column_items_.push_back(a);
  }
  mode_->setMenu(columns_menu_);
  // Starting widths for the columns up to the server column; comments keep the view's default.
  // Groups with width 0 in ColumnGroups come back with whatever width the view remembers, which at
  // first is the one given here.
  const std::pair<int, int> widths[] = {{kNick, 120}, {kLevel, 80},     {kShared, 60},    {kSize, 60},
                                        {kAverage, 60}, {kSoftware, 110}, {kSpeed, 75},     {kIp, 100},
                                        {kPort, 40},   {kTime, 60},      {kUp, 30},        {kDown, 30},
                                        {kTransfers, 70}, {kTotalUp, 50}, {kTotalDown, 50}, {kTotal, 70},
                                        {kServer, 100}};
  for (auto [column, width] : widths) view()->setColumnWidth(column, width);

  QMenu* p = popup();
  mnu_refresh_ = AddRefreshItem();
  p->addSeparator();
  mnu_kick_ = AddItem(p, QStringLiteral("mnu_users_kick"), [this] { Kick(); });
  mnu_nuke_ = AddItem(p, QStringLiteral("mnu_users_nuke"), [this] { Nuke(); });
  mnu_muzzle_ = AddItem(p, QStringLiteral("mnu_users_muzzle"), [this] { Muzzle(); });
  mnu_ban_ = AddItem(p, QStringLiteral("mnu_users_ban"), [this] { Ban(false, false); });
  mnu_ban_ip_ = AddItem(p, QStringLiteral("mnu_users_banip"), [this] { Ban(true, false); });
  mnu_kickban_ = AddItem(p, QStringLiteral("mnu_users_kickban"), [this] { Ban(false, true); });
  mnu_kickban_ip_ = AddItem(p, QStringLiteral("mnu_users_kickbanip"), [this] { Ban(true, true); });
  mnu_register_ = AddItem(p, QStringLiteral("mnu_users_register"), [this] { Register(); });
  level_menu_ = p->addMenu(QString());
  level_menu_->setObjectName(QStringLiteral("mnu_users_level"));
  // The items are kept in level order, so ApplyTexts can use the position in level_items_ as the
  // level. The lambda copies the loop variable; a reference would dangle once the loop ends.
  for (int level = 0; level <= 4; ++level)
    level_items_.push_back(
        AddItem(level_menu_, QStringLiteral("mnu_users_level%1").arg(level), [this, level] { SetLevel(level); }));
  speed_menu_ = p->addMenu(QString());
  speed_menu_->setObjectName(QStringLiteral("mnu_users_speed"));
  // Eleven speeds, 0 to 10, again with the position in speed_items_ equal to the value that is
  // sent.
  for (int speed = 0; speed <= 10; ++speed)
    speed_items_.push_back(
        AddItem(speed_menu_, QStringLiteral("mnu_users_speed%1").arg(speed), [this, speed] { SetSpeed(speed); }));
  p->addSeparator();
  mnu_im_ = AddItem(p, QStringLiteral("mnu_users_im"), [this] { OpenChat(); });
  mnu_whois_ = AddItem(p, QStringLiteral("mnu_users_whois"), [this] { Whois(); });
  mnu_hotlist_ = AddItem(p, QStringLiteral("mnu_users_hotlist"), [this] { AddToHotlist(); });
  mnu_friend_ = AddItem(p, QStringLiteral("mnu_users_friend"), [this] { AddToFriends(); });
  mnu_ignore_ = AddItem(p, QStringLiteral("mnu_users_ignore"), [this] { Ignore(); });
  AddSelectionItems(mnu_selall_, mnu_selnone_);
  mnu_copy_ = AddItem(p, QStringLiteral("mnu_users_copyname"), [this] { Copy(kNick); });
  // The clicked index is ignored: a double click opens a chat for the whole selection, just as the
  // popup item does.
  connect(view(), &QTreeView::doubleClicked, this, [this] { OpenChat(); });
}

void UsersPage::ApplyTexts(const WindowTexts& t) {
  auto u = [&t](const char* key) { return Text(t, "Users", key); };
  // One title per column in the order of the Column enum. The units and directions are fixed
  // texts, and the last title, that of the comments, stays empty.
  model()->SetTitles({u("LIST_HEADER_NAME"), u("LIST_HEADER_LEVEL"), u("LIST_HEADER_SHARED"), QStringLiteral("MB"),
                      QStringLiteral("MB/file"), u("LIST_HEADER_SOFTWARE"), u("LIST_HEADER_SPEED"), u("LIST_HEADER_IP"),
                      u("LIST_HEADER_PORT"), u("LIST_HEADER_TIME"), QStringLiteral("up"), QStringLiteral("down"),
                      u("LIST_HEADER_TRANSFERS"), QStringLiteral("total up"), QStringLiteral("total down"),
                      u("LIST_HEADER_TOTAL"), u("LIST_HEADER_SERVER"), QString()});
  // Same order as the Filter enum and the object names in the constructor; a swap here would label
  // a box with another filter's text.
  const char* filters[] = {"LIST_BTN_MODS", "LIST_BTN_USERS", "LIST_BTN_LEECH",
                           "LIST_BTN_MUZZLED", "LIST_BTN_LOCAL", "LIST_BTN_REMOTE"};
  for (int f = 0; f < kFilterCount; ++f) filters_[f]->setText(u(filters[f]));
  SetHint(filter_, u("LIST_EDIT_FILTER_HINT"));
  SetHint(reason_, u("LIST_REASONHINT"));
  // Kept for Reason, which passes it along with the contents of the reason box.
  default_reason_ = u("LIST_DEFREASON");
  time_->setToolTip(u("LIST_HINT_BAN"));
  ApplyBanTimes(time_, t.lists);
  kick_->setText(u("LIST_BTN_KICK"));
  nuke_->setText(u("LIST_BTN_NUKE"));
  muzzle_->setText(u("LIST_BTN_MUZZLE"));
  ban_->setText(u("LIST_BTN_BAN"));
  ban_ip_->setText(u("LIST_BTN_BANIP"));
  kickban_->setText(u("LIST_BTN_KICKBAN"));
  kickban_ip_->setText(u("LIST_BTN_KICKBANIP"));
  register_->setText(u("LIST_BTN_REGISTER"));
  mode_->setText(u("LIST_BTN_MODE"));
  // Items and groups were created in step, so index g picks the label of the group that item g
  // toggles.
  for (size_t g = 0; g < column_items_.size(); ++g) column_items_[g]->setText(u(ColumnGroups()[g].key));
  mnu_refresh_->setText(u("LIST_MENU_REFRESH"));
  mnu_kick_->setText(u("LIST_MENU_KILL"));
  mnu_nuke_->setText(u("LIST_MENU_NUKE"));
  mnu_muzzle_->setText(u("LIST_MENU_MUZZLE"));
  mnu_ban_->setText(u("LIST_MENU_BAN"));
  mnu_ban_ip_->setText(u("LIST_MENU_BANIP"));
  mnu_kickban_->setText(u("LIST_MENU_KICKBAN"));
  mnu_kickban_ip_->setText(u("LIST_MENU_KICKBANIP"));
  mnu_register_->setText(u("LIST_MENU_REGISTER"));
  level_menu_->setTitle(u("LIST_MENU_LEVEL"));
  // A level without a name shows its number: with three names given, the last two of the five
  // items read 3 and 4. The speed items below follow the same rule.
  for (size_t i = 0; i < level_items_.size(); ++i)
    level_items_[i]->setText(i < t.lists.level_names.size() ? ToQ(t.lists.level_names[i]) : QString::number(i));
  speed_menu_->setTitle(u("LIST_MENU_SPEED"));
  for (size_t i = 0; i < speed_items_.size(); ++i)
    speed_items_[i]->setText(i < t.speed_names.size() ? ToQ(t.speed_names[i]) : QString::number(i));
  mnu_im_->setText(u("LIST_MENU_IM"));
  mnu_whois_->setText(u("LIST_MENU_WHOIS"));
  mnu_hotlist_->setText(u("LIST_MENU_HOTLIST"));
  mnu_friend_->setText(u("LIST_MENU_FRIEND"));
  mnu_ignore_->setText(u("LIST_MENU_IGNORE"));
  mnu_selall_->setText(u("LIST_MENU_SELALL"));
  mnu_selnone_->setText(u("LIST_MENU_SELNONE"));
  mnu_copy_->setText(u("LIST_MENU_COPYNAME"));
}

// Turns a row into a list item. Cells hold what is shown and keys the raw numbers, because as text
// 1000 would come before 90. Being static and free of widget state, it can be called without a
// page.
ListItem UsersPage::MakeItem(const UserRow& r) {
  ListItem it;
  // Both vectors get their full size first, since the set helper assigns by index and never
  // appends. Columns set without a key stay at 0.
  it.cells.resize(kColumnCount);
  it.keys.assign(kColumnCount, 0);
  auto set = [&it](int col, QString text, qint64 key = 0) {
    it.cells[static_cast<size_t>(col)] = std::move(text);
    it.keys[static_cast<size_t>(col)] = key;
  };
  // Whole megabytes, rounded down: 5368709120 bytes give 5120.
  const qint64 mb = static_cast<qint64>(r.bytes / 1048576);
  // Rounded down as well: 5368709120 bytes in 1000 files give 5368709 bytes per file, shown as 5.
  // Nobody's average is divided by zero, as a user with no shared files gets 0. For users who are
  // not local both size cells read "remote" and their keys are 0.
  const qint64 average = r.shared ? static_cast<qint64>(r.bytes / r.shared / 1048576) : 0;
  set(kNick, ToQ(r.nick));
  set(kLevel, ToQ(r.level_name), r.level);
  set(kShared, Number(r.shared), r.shared);
  set(kSize, r.local ? Number(mb) : QStringLiteral("remote"), r.local ? mb : 0);
  set(kAverage, r.local ? Number(average) : QStringLiteral("remote"), r.local ? average : 0);
  set(kSoftware, ToQ(r.software));
  set(kSpeed, ToQ(r.speed_name), r.speed);
  set(kIp, ToQ(r.ip_text), AddressKey(r.ip));
  set(kPort, Number(r.port), r.port);
  set(kTime, ToQ(r.online_text), r.online_seconds);
  set(kUp, Number(r.uploads), r.uploads);
  set(kDown, Number(r.downloads), r.downloads);
  set(kTransfers, ToQ(r.transfers));
  set(kTotalUp, Number(r.total_uploads), r.total_uploads);
  set(kTotalDown, Number(r.total_downloads), r.total_downloads);
  set(kTotal, Number(r.total_uploads) + QStringLiteral(" / ") + Number(r.total_downloads));
  set(kServer, ToQ(r.server));
  set(kComments, ToQ(r.comments));
  it.level = r.level;
  // Accepts sees only the list item, not the row, so whatever it filters on has to be carried over
  // here.
  it.flags = (r.muzzled ? kMuzzledFlag : 0) | (r.local ? kLocalFlag : 0);
  // Taken from the finished cell, so the nickname must have been set before this line. NickShown
  // lowers only the pattern and relies on this copy being lower case already.
  it.filter_text = it.cells[kNick].toLower();
  return it;
}

// Replaces the model's contents with items made from the rows; an empty vector hands over an empty
// list. The items are moved, so the local vector must not be used afterwards.
void UsersPage::ShowRows(const std::vector<UserRow>& rows) {
  std::vector<ListItem> items;
  items.reserve(rows.size());
  for (const UserRow& r : rows) items.push_back(MakeItem(r));
  model()->Fill(std::move(items));
}

// Decides whether a row shows. The tests are combined: level, muzzled state, origin and nickname
// must all pass, so a local user of level 1 needs both the users and the local box checked.
bool UsersPage::Accepts(const ListItem& it) const {
  if (!LevelShown(it.level, filters_[kMods]->isChecked(), filters_[kUsers]->isChecked(),
                  filters_[kLeeches]->isChecked()))
    return false;
  // Unlike the other boxes this one narrows the list: checked leaves only muzzled users, unchecked
  // places no condition. That is why it is the one box that starts off.
  if (filters_[kMuzzled]->isChecked() && !(it.flags & kMuzzledFlag)) return false;
  // A user is either local or remote, so one of the two boxes applies to each row; with both
  // unchecked the list is empty.
  if (!filters_[(it.flags & kLocalFlag) ? kLocal : kRemote]->isChecked()) return false;
  return NickShown(filter_, it);
}

void UsersPage::ShowColumnGroup(int group, bool shown) {
  for (auto [column, width] : ColumnGroups()[static_cast<size_t>(group)].columns) {
    // The column is unhidden before its width is read below, because Qt reports 0 for a hidden
    // column. Width 0 in the table therefore means the width the view had kept for it.
    view()->setColumnHidden(column, !shown);
    if (shown) SetFittingWidth(column, width > 0 ? width : view()->columnWidth(column));
  }
}

void UsersPage::SetHiddenColumns(const std::array<bool, 16>& hidden) {
  // Element 0 of the array stands for the level column, which is column 1, so each index is
  // shifted by kLevel. The nickname and the comments are left alone.
  for (int column = kLevel; column <= kServer; ++column)
    view()->setColumnHidden(column, hidden[static_cast<size_t>(column - kLevel)]);
  // An item of several columns is checked while its first column shows.
  for (size_t g = 0; g < column_items_.size(); ++g) {
    // Without the blocker, setChecked would emit toggled and ShowColumnGroup would treat all
    // columns of the group alike. With up hidden and down shown, for instance, unchecking the item
    // would hide down too.
    QSignalBlocker block(column_items_[g]);
    column_items_[g]->setChecked(!view()->isColumnHidden(ColumnGroups()[g].columns.front().first));
  }
}

std::array<bool, 16> UsersPage::HiddenColumns() const {
  // Uses the same shift by kLevel as SetHiddenColumns, so the result can be passed straight back
  // to it.
  std::array<bool, 16> hidden{};
  for (int column = kLevel; column <= kServer; ++column)
    hidden[static_cast<size_t>(column - kLevel)] = view()->isColumnHidden(column);
  return hidden;
}

QString UsersPage::Reason() const { return ReasonOr(reason_, default_reason_); }

// Hands the nickname of each selected row to fn; with nothing selected fn is not called at all.
void UsersPage::ForEachNick(const std::function<void(const std::string& nick)>& fn) {
  for (const QString& nick : SelectedColumn(kNick)) fn(ToStd(nick));
}

// The reason is read once before the loop, so all selected users get the same text. Each gets a
// message of its own in the form "nick reason", and the list is refreshed once at the end rather
// than per user.
void UsersPage::Kick() {
  const std::string reason = ToStd(Reason());
  ForEachNick([&](const std::string& nick) { Post(610, nick + " " + reason); });
  Refresh();
}

void UsersPage::Nuke() {
  const std::string reason = ToStd(Reason());
  ForEachNick([&](const std::string& nick) { Post(611, nick + " " + reason); });
  Refresh();
}

void UsersPage::Muzzle() {
  const std::string reason = ToStd(Reason());
  ForEachNick([&](const std::string& nick) { Post(8108, nick + " " + reason); });
  Refresh();
}

void UsersPage::Ban(bool byAddress, bool kick) {
  const std::string reason = ToStd(Reason());
  const std::string seconds = std::to_string(BanSeconds(time_));
  // Goes over whole rows instead of using ForEachNick, because a ban by address needs the address
  // cell and the nickname of the same row.
  for (const ListItem* it : Selected()) {
    const std::string nick = ToStd(it->cells[kNick]);
    const std::string target = byAddress ? ToStd(it->cells[kIp]) : nick;
    Post(8116, target + " " + seconds + " " + reason);
    // The kick uses the nickname even when the ban goes by address, in the same message format as
    // Kick. It is posted after the ban of that row.
    if (kick) Post(610, nick + " " + reason);
  }
  Refresh();
  // The ban list is displayed elsewhere, so it needs a request of its own next to the refresh of
  // this page.
  RefreshOther(WindowRequest::kRefreshBans);
}

// Sends the nickname alone, whereas RegisteredPage::Add sends the same message number with
// password and level as well.
void UsersPage::Register() {
  ForEachNick([&](const std::string& nick) { Post(10200, nick); });
  Refresh();
}

void UsersPage::SetLevel(int level) {
  ForEachNick([&](const std::string& nick) { Post(606, nick + " " + std::to_string(level)); });
  Refresh();
}

void UsersPage::SetSpeed(int speed) {
  ForEachNick([&](const std::string& nick) { Post(625, nick + " " + std::to_string(speed)); });
  Refresh();
}

// Changes one of the user's own lists and nothing shown on this page, so only those lists are
// refreshed. Ignore and AddToFriends work the same way.
void UsersPage::AddToHotlist() {
  ForEachNick([&](const std::string& nick) { Post(207, nick); });
  RefreshOther(WindowRequest::kRefreshUserLists);
}

void UsersPage::Ignore() {
  ForEachNick([&](const std::string& nick) { Post(322, nick); });
  RefreshOther(WindowRequest::kRefreshUserLists);
}

void UsersPage::AddToFriends() {
  // This message takes a verb in front of the nickname, unlike the hotlist and ignore messages.
  ForEachNick([&](const std::string& nick) { Post(8115, "add " + nick); });
  RefreshOther(WindowRequest::kRefreshUserLists);
}

// Only asks for information, so there is nothing to refresh.
void UsersPage::Whois() {
  ForEachNick([&](const std::string& nick) { Post(603, nick); });
}

void UsersPage::OpenChat() {
  // The link is optional; without it double click and popup item do nothing, rather than call an
  // empty function.
  if (!links_.open_chat) return;
  for (const QString& nick : SelectedColumn(kNick)) links_.open_chat(nick);
}

// ---------------------------------------------------------------- registered

RegisteredPage::RegisteredPage(PageLinks links, QWidget* parent) : ListPage(std::move(links), parent) {
  setObjectName(QStringLiteral("sh_registered"));
  model()->level_icon = LevelIcon;
  std::vector<bool> numeric(kColumnCount, false);
  // These are the columns for which ShowRows fills in a key.
  for (int c : {kLevel, kLastIp, kLastSeen}) numeric[static_cast<size_t>(c)] = true;
  SetColumns(QStringList(QList<QString>(kColumnCount)), numeric);
  for (auto [column, width] : {std::pair{kNick, 140}, {kLevel, 90}, {kTransfers, 140}, {kLastIp, 110}, {kLastSeen, 150}})
    view()->setColumnWidth(column, width);

  // In the order of this page's Filter enum, which has no local and remote boxes.
  const char* names[] = {"cb_reg_mods", "cb_reg_users", "cb_reg_leeches", "cb_reg_muzzled"};
  filter_ = AddFilterRow(this, bar(), proxy(), names, filters_, kMuzzled, "edit_reg_filter");
  proxy()->accept = [this](const ListItem& item) { return Accepts(item); };

  QHBoxLayout* actions = AddBar();
  reason_ = new QLineEdit;
  reason_->setObjectName(QStringLiteral("edit_reg_reason"));
  time_ = MakeBanTimeBox(QStringLiteral("edit_reg_time"));
  nuke_ = AddButton(QStringLiteral("btn_reg_nuke"), [this] { Nuke(); });
  ban_ = AddButton(QStringLiteral("btn_reg_ban"), [this] { Ban(false); });
  ban_ip_ = AddButton(QStringLiteral("btn_reg_banip"), [this] { Ban(true); });
  actions->addWidget(reason_, 1);
  actions->addWidget(time_);
  for (QPushButton* b : {nuke_, ban_, ban_ip_}) actions->addWidget(b);

  QHBoxLayout* registration = AddBar();
  user_ = new QLineEdit;
  user_->setObjectName(QStringLiteral("edit_reg_user"));
  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("edit_reg_password"));
  // Hides the characters while typing; text() still returns the real password to Add.
  password_->setEchoMode(QLineEdit::Password);
  level_ = new QComboBox;
  level_->setObjectName(QStringLiteral("edit_reg_level"));
  // Each entry carries its level as data, so Add does not depend on the entry's text, which
  // ApplyTexts replaces with a level name.
  for (int level = 0; level <= 4; ++level) level_->addItem(QString::number(level), level);
  level_->setCurrentIndex(kLevelUser);
  add_ = AddButton(QStringLiteral("btn_reg_add"), [this] { Add(); });
  registration->addWidget(user_, 1);
  registration->addWidget(password_, 1);
  registration->addWidget(level_);
  registration->addWidget(add_);
  registration->addStretch(1);

  QMenu* p = popup();
  mnu_refresh_ = AddRefreshItem();
  p->addSeparator();
  mnu_nuke_ = AddItem(p, QStringLiteral("mnu_reg_nuke"), [this] { Nuke(); });
  mnu_ban_ = AddItem(p, QStringLiteral("mnu_reg_ban"), [this] { Ban(false); });
  mnu_ban_ip_ = AddItem(p, QStringLiteral("mnu_reg_banip"), [this] { Ban(true); });
  level_menu_ = p->addMenu(QString());
  level_menu_->setObjectName(QStringLiteral("mnu_reg_level"));
  for (int level = 0; level <= 4; ++level)
    level_items_.push_back(
        AddItem(level_menu_, QStringLiteral("mnu_reg_level%1").arg(level), [this, level] { SetLevel(level); }));
  AddSelectionItems(mnu_selall_, mnu_selnone_);
  mnu_copy_ = AddItem(p, QStringLiteral("mnu_reg_copyname"), [this] { Copy(kNick); });
}

void RegisteredPage::ApplyTexts(const WindowTexts& t) {
  auto r = [&t](const char* key) { return Text(t, "Registered", key); };
  // Until this is set, Add rejects everything.
  valid_nick_ = t.lists.valid_nick;
  model()->SetTitles({r("REG_USER"), r("REG_LEVEL"), r("REG_TRANSFERS"), r("REG_IP"), r("REG_TIME"), QString()});
  const char* filters[] = {"REG_BTN_MODS", "REG_BTN_USERS", "REG_BTN_LEECH", "REG_BTN_MUZZLED"};
  for (int f = 0; f < kFilterCount; ++f) filters_[f]->setText(r(filters[f]));
  SetHint(filter_, r("REG_EDIT_FILTER_HINT"));
  SetHint(reason_, r("REG_REASONHINT"));
  default_reason_ = r("REG_DEFREASON");
  time_->setToolTip(r("REG_HINT_BAN"));
  ApplyBanTimes(time_, t.lists);
  nuke_->setText(r("REG_BTN_NUKE"));
  ban_->setText(r("REG_BTN_BAN"));
  ban_ip_->setText(r("REG_BTN_BANIP"));
  SetHint(user_, r("REG_HINT_USER"));
  SetHint(password_, r("REG_HINT_PASSWORD"));
  level_->setToolTip(r("REG_HINT_LEVEL"));
  // Entries without a name keep the number given in the constructor. Only the text changes; the
  // level stored as data is untouched.
  for (int i = 0; i < level_->count(); ++i)
    if (static_cast<size_t>(i) < t.lists.level_names.size()) level_->setItemText(i, ToQ(t.lists.level_names[i]));
  add_->setText(r("REG_BTN_REGISTER"));
  mnu_refresh_->setText(r("REG_MENU_REFRESH"));
  mnu_nuke_->setText(r("REG_MENU_NUKE"));
  mnu_ban_->setText(r("REG_MENU_BAN"));
  mnu_ban_ip_->setText(r("REG_MENU_BANIP"));
  level_menu_->setTitle(r("REG_MENU_LEVEL"));
  for (size_t i = 0; i < level_items_.size(); ++i)
    level_items_[i]->setText(i < t.lists.level_names.size() ? ToQ(t.lists.level_names[i]) : QString::number(i));
  mnu_selall_->setText(r("REG_MENU_SELALL"));
  mnu_selnone_->setText(r("REG_MENU_SELNONE"));
  mnu_copy_->setText(r("REG_MENU_COPYNAME"));
}

void RegisteredPage::ShowRows(const std::vector<RegisteredRow>& rows) {
  std::vector<ListItem> items;
  items.reserve(rows.size());
  for (const RegisteredRow& r : rows) {
    ListItem it;
    // Listed in the order of the Column enum, and the keys below must follow the same order. A new
    // column has to be inserted at the same position in both.
    it.cells = {ToQ(r.nick), ToQ(r.level_name), ToQ(r.transfers), ToQ(r.last_ip_text), ToQ(r.last_seen_text),
                ToQ(r.flags)};
    it.keys = {0, r.level, 0, AddressKey(r.last_ip), r.last_seen, 0};
    it.level = r.level;
    it.flags = r.muzzled ? kMuzzledFlag : 0;
    it.filter_text = it.cells[kNick].toLower();
    items.push_back(std::move(it));
  }
  model()->Fill(std::move(items));
}

bool RegisteredPage::Accepts(const ListItem& it) const {
  if (!LevelShown(it.level, filters_[kMods]->isChecked(), filters_[kUsers]->isChecked(),
                  filters_[kLeeches]->isChecked()))
    return false;
  // Narrows the list as on the users page: unchecked, muzzled and other accounts show alike.
  if (filters_[kMuzzled]->isChecked() && !(it.flags & kMuzzledFlag)) return false;
  return NickShown(filter_, it);
}

QString RegisteredPage::Reason() const { return ReasonOr(reason_, default_reason_); }

void RegisteredPage::Nuke() {
  const std::string reason = ToStd(Reason());
  for (const QString& nick : SelectedColumn(kNick)) Post(611, ToStd(nick) + " " + reason);
  Refresh();
}

// Same message format as the ban on the users page, but the address is the last one recorded for
// the account. No kick is offered here.
void RegisteredPage::Ban(bool byAddress) {
  const std::string reason = ToStd(Reason());
  const std::string seconds = std::to_string(BanSeconds(time_));
  for (const QString& target : SelectedColumn(byAddress ? kLastIp : kNick))
    Post(8116, ToStd(target) + " " + seconds + " " + reason);
  Refresh();
  RefreshOther(WindowRequest::kRefreshBans);
}

void RegisteredPage::SetLevel(int level) {
  for (const QString& nick : SelectedColumn(kNick)) Post(606, ToStd(nick) + " " + std::to_string(level));
  Refresh();
}

void RegisteredPage::Add() {
  // Surrounding spaces are dropped from the nickname, while the password below is taken exactly as
  // typed.
  const std::string nick = ToStd(user_->text().trimmed());
  // Returns before the fields are cleared, so a rejected entry stays in the bar and can be
  // corrected.
  if (!valid_nick_ || !valid_nick_(nick)) return;
  // The password travels quoted; a double quote in it would end it early.
  std::string password = ToStd(password_->text());
  // Removes every double quote, not just the first: ab"cd goes out as abcd.
  std::erase(password, '"');
  // For nickname bob, password abcd and level 1 the message reads: bob "abcd" nomail 1.
  Post(10200, nick + " \"" + password + "\" nomail " + std::to_string(level_->currentData().toInt()));
  // Both fields are emptied for the next account; the chosen level stays.
  user_->clear();
  password_->clear();
  Refresh();
}

}  // namespace velkor::gui
