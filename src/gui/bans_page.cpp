/*
 * Implements three list pages on the common ListPage base: bans, the hotlist, and one page that
 * switches between friends, ignored users and blocks. Constructors create the widgets without
 * wording, and ApplyTexts fills in the labels from the language texts. Rows come in through
 * ShowRows, which turns them into cells and sort keys for the model. User actions go the other
 * way: they post a numeric command with a text payload and then ask for a refresh, so a page shows
 * a change when new rows arrive instead of editing its own.
 */
#include "gui/bans_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>

namespace velkor::gui {

// ---------------------------------------------------------------- bans

BansPage::BansPage(PageLinks links, QWidget* parent) : ListPage(std::move(links), parent) {
  setObjectName(QStringLiteral("sh_bans"));
  // Only the two time columns are flagged numeric, which matches the keys ShowRows fills in. A new
  // column that sorts by number needs both the flag here and a key there.
  std::vector<bool> numeric(kColumnCount, false);
  numeric[kTimeSet] = numeric[kExpires] = true;
  SetColumns(QStringList(QList<QString>(kColumnCount)), numeric);
  for (auto [column, width] : {std::pair{kNick, 120}, {kIp, 110}, {kAdmin, 110}, {kTimeSet, 150}, {kExpires, 150}})
    view()->setColumnWidth(column, width);

  ban_ = new QLineEdit;
  ban_->setObjectName(QStringLiteral("edit_ban"));
  reason_ = new QLineEdit;
  reason_->setObjectName(QStringLiteral("edit_ban_reason"));
  time_ = MakeBanTimeBox(QStringLiteral("edit_ban_time"));
  ban_button_ = AddButton(QStringLiteral("btn_bans_ban"), [this] { Ban(); });
  unban_ = AddButton(QStringLiteral("btn_bans_unban"), [this] { Unban(); });
  connect(ban_, &QLineEdit::returnPressed, this, [this] { Ban(); });
  bar()->addStretch(1);
  QHBoxLayout* actions = AddBar();
  actions->addWidget(ban_, 1);
  actions->addWidget(reason_, 1);
  actions->addWidget(time_);
  actions->addWidget(ban_button_);
  actions->addWidget(unban_);

  QMenu* p = popup();
  mnu_refresh_ = AddRefreshItem();
  p->addSeparator();
  mnu_unban_ = AddItem(p, QStringLiteral("mnu_bans_unban"), [this] { Unban(); });
  p->addSeparator();
  mnu_copyuser_ = AddItem(p, QStringLiteral("mnu_bans_copyuser"), [this] { Copy(kNick); });
  mnu_copyip_ = AddItem(p, QStringLiteral("mnu_bans_copyip"), [this] { Copy(kIp); });
  mnu_copyban_ = AddItem(p, QStringLiteral("mnu_bans_copyban"), [this] { CopyBan(); });
  mnu_copyadmin_ = AddItem(p, QStringLiteral("mnu_bans_copyadmin"), [this] { Copy(kAdmin); });
  mnu_copyreason_ = AddItem(p, QStringLiteral("mnu_bans_copyreason"), [this] { Copy(kReason); });
  AddSelectionItems(mnu_selall_, mnu_selnone_);
}

void BansPage::ApplyTexts(const WindowTexts& t) {
  auto b = [&t](const char* key) { return Text(t, "Bans", key); };
  model()->SetTitles({b("BLIST_NAME"), b("BLIST_IP"), b("BLIST_ADMIN"), b("BLIST_TIMESET"), b("BLIST_EXPIRES"),
                      b("BLIST_REASON")});
  SetHint(ban_, b("BANS_BANHINT"));
  SetHint(reason_, b("BANS_REASONHINT"));
  ApplyBanTimes(time_, t.lists);
  ban_button_->setText(b("BBTN_BAN"));
  unban_->setText(b("BBTN_UNBAN"));
  mnu_refresh_->setText(b("BMENU_REFRESH"));
  mnu_unban_->setText(b("BMENU_UNBAN"));
  mnu_copyuser_->setText(b("BMENU_COPYUSER"));
  mnu_copyip_->setText(b("BMENU_COPYIP"));
  mnu_copyban_->setText(b("BMENU_COPYBAN"));
  mnu_copyadmin_->setText(b("BMENU_COPYADMIN"));
  mnu_copyreason_->setText(b("BMENU_COPYREASON"));
  mnu_selall_->setText(b("BMENU_SELALL"));
  mnu_selnone_->setText(b("BMENU_SELNONE"));
}

void BansPage::ShowRows(const std::vector<BanRow>& rows) {
  std::vector<ListItem> items;
  items.reserve(rows.size());
  for (const BanRow& r : rows) {
    ListItem it;
    it.cells = {ToQ(r.nick), ToQ(r.ip), ToQ(r.admin), ToQ(r.time_text), ToQ(r.expires_text), ToQ(r.reason)};
    // The keys run parallel to the cells by column index, and text columns keep 0. The value for a
    // ban without end, 2^40, lies above the largest 32-bit expiry of 4294967295, so no real end
    // time can pass it.
    it.keys.assign(kColumnCount, 0);
    it.keys[kTimeSet] = r.time;
    // A ban for ever sorts after every ban that ends.
    it.keys[kExpires] = r.expires == 0 ? (qint64{1} << 40) : r.expires;
    items.push_back(std::move(it));
  }
  model()->Fill(std::move(items));
}

// Gives Ban and Unban a reason that is never empty: a blank field is replaced by a fixed text, so
// the last part of their payloads is always present.
std::string BansPage::Reason() const {
  QString reason = reason_->text().trimmed();
  return reason.isEmpty() ? std::string("理由なし") : ToStd(reason);
}

void BansPage::Ban() {
  QString target = ban_->text().trimmed();
  // The payload is separated by blanks, so a blank inside the target would push part of it into
  // the place of the seconds. Rejected input stays in the field for correction.
  if (target.isEmpty() || target.contains(QLatin1Char(' '))) return;
  // With target "bob", a time of 3600 seconds and reason "flooding" the payload is "bob 3600
  // flooding". The reason goes last because it may itself contain blanks.
  Post(8116, ToStd(target) + " " + std::to_string(BanSeconds(time_)) + " " + Reason());
  // Only the target is cleared; reason and time stay, so several targets can be banned in a row
  // with the same settings.
  ban_->clear();
  Refresh();
}

void BansPage::Unban() {
  const std::string reason = Reason();
  for (const ListItem* it : Selected()) Post(614, ToStd(it->cells[kNick] + u'!' + it->cells[kIp]) + " " + reason);
  Refresh();
}

// Builds the same nick!ip masks as Unban, one on each line. With nothing selected the copy
// callback is not called, so an empty text never replaces what was copied before.
void BansPage::CopyBan() {
  QStringList masks;
  for (const ListItem* it : Selected()) masks.append(it->cells[kNick] + u'!' + it->cells[kIp]);
  if (!masks.isEmpty() && links_.copy) links_.copy(masks.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- hotlist

HotlistPage::HotlistPage(PageLinks links, QWidget* parent) : ListPage(std::move(links), parent) {
  setObjectName(QStringLiteral("sh_hotlist"));
  std::vector<bool> numeric(kColumnCount, false);
  // Speed sorts by the key from ShowRows and not by its name, since the alphabetical order of
  // speed names need not follow the speeds.
  numeric[kSpeed] = true;
  SetColumns(QStringList(QList<QString>(kColumnCount)), numeric);
  view()->setColumnWidth(kNick, 160);
  view()->setColumnWidth(kServer, 160);

  nick_ = new QLineEdit;
  nick_->setObjectName(QStringLiteral("edit_hotlist"));
  add_ = AddButton(QStringLiteral("btn_hotlist_add"), [this] { Add(); });
  delete_ = AddButton(QStringLiteral("btn_hotlist_delete"), [this] { Delete(); });
  connect(nick_, &QLineEdit::returnPressed, this, [this] { Add(); });
  // The edit gives way so the sound box keeps its whole label in a narrow window.
  nick_->setMinimumWidth(120);
  bar()->addWidget(nick_, 1);
  bar()->addWidget(add_);
  bar()->addWidget(delete_);
  sound_ = new QCheckBox;
  sound_->setObjectName(QStringLiteral("cb_hotlist_sound"));
  sound_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  bar()->addWidget(sound_);

  QMenu* p = popup();
  mnu_refresh_ = AddRefreshItem();
  p->addSeparator();
  // Opens one chat for each selected nick through the callback and posts no command itself. The
  // callback may be unset, in which case the item does nothing.
  mnu_im_ = AddItem(p, QStringLiteral("mnu_hotlist_im"), [this] {
    if (links_.open_chat)
      for (const QString& nick : SelectedColumn(kNick)) links_.open_chat(nick);
  });
  mnu_whois_ = AddItem(p, QStringLiteral("mnu_hotlist_whois"), [this] {
    for (const QString& nick : SelectedColumn(kNick)) Post(603, ToStd(nick));
  });
  // Uses the same command as adding on the friends list. The friends are shown by another page, so
  // that page's data is requested instead of a refresh of the hotlist.
  mnu_friend_ = AddItem(p, QStringLiteral("mnu_hotlist_friend"), [this] {
    for (const QString& nick : SelectedColumn(kNick)) Post(8115, "add " + ToStd(nick));
    RefreshOther(WindowRequest::kRefreshUserLists);
  });
  mnu_delete_ = AddItem(p, QStringLiteral("mnu_hotlist_delete"), [this] { Delete(); });
  AddSelectionItems(mnu_selall_, mnu_selnone_);
  mnu_copy_ = AddItem(p, QStringLiteral("mnu_hotlist_copyname"), [this] { Copy(kNick); });
}

void HotlistPage::ApplyTexts(const WindowTexts& t) {
  auto h = [&t](const char* key) { return Text(t, "HotList", key); };
  // Add depends on this check and does nothing until the texts have been applied.
  valid_nick_ = t.lists.valid_nick;
  model()->SetTitles({h("HLIST_NAME"), h("HLIST_SERVER"), h("HLIST_SPEED")});
  SetHint(nick_, h("HEDIT_HINT"));
  add_->setText(h("HBTN_ADD"));
  delete_->setText(h("HBTN_DELETE"));
  sound_->setText(Text(t, "Hotlist", "CB_SOUND"));  // the one key the file keeps under this spelling
  mnu_refresh_->setText(h("HMENU_REFRESH"));
  mnu_im_->setText(h("HMENU_IM"));
  mnu_whois_->setText(h("HMENU_WHOIS"));
  mnu_friend_->setText(h("HMENU_FRIEND"));
  mnu_delete_->setText(h("HMENU_DELETE"));
  mnu_selall_->setText(h("HMENU_SELALL"));
  mnu_selnone_->setText(h("HMENU_SELNONE"));
  mnu_copy_->setText(h("HMENU_COPYNAME"));
}

void HotlistPage::ShowRows(const std::vector<HotlistRow>& rows) {
  std::vector<ListItem> items;
  items.reserve(rows.size());
  for (const HotlistRow& r : rows) {
    ListItem it;
    // One key per column, in cell order. An online user whose speed is 0 still sorts after offline
    // users, who get -1.
    it.cells = {ToQ(r.nick), ToQ(r.server), ToQ(r.speed_name)};
    // Users who are offline have no speed; they sort first.
    it.keys = {0, 0, r.online ? r.speed : -1};
    items.push_back(std::move(it));
  }
  model()->Fill(std::move(items));
}

void HotlistPage::Add() {
  const std::string nick = ToStd(nick_->text().trimmed());
  // A refused nick stays in the field, and neither a command nor a refresh is sent.
  if (!valid_nick_ || !valid_nick_(nick)) return;
  Post(207, nick);
  nick_->clear();
  Refresh();
}

void HotlistPage::Delete() {
  for (const QString& nick : SelectedColumn(kNick)) Post(303, ToStd(nick));
  Refresh();
}

// ---------------------------------------------------------------- friends, ignored, blocks

SharedListPage::SharedListPage(PageLinks links, QWidget* parent) : ListPage(std::move(links), parent) {
  setObjectName(QStringLiteral("sh_list"));
  SetColumns({QString()}, {false});
  entry_ = new QLineEdit;
  entry_->setObjectName(QStringLiteral("edit_list"));
  add_ = AddButton(QStringLiteral("btn_list_add"), [this] { Add(); });
  delete_ = AddButton(QStringLiteral("btn_list_delete"), [this] { Delete(); });
  reload_ = AddButton(QStringLiteral("btn_list_reload"), [this] { Reload(); });
  connect(entry_, &QLineEdit::returnPressed, this, [this] { Add(); });
  bar()->addWidget(entry_, 1);
  bar()->addWidget(add_);
  bar()->addWidget(delete_);
  bar()->addWidget(reload_);
  sound_ = new QCheckBox;
  sound_->setObjectName(QStringLiteral("cb_list_sound"));
  sound_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  bar()->addWidget(sound_);
  // Each toggle by the user goes to the worker at once as a single changed setting, with "1" or
  // "0" as its value. ShowFriendSound has to block this signal, or showing the worker's value
  // would send it straight back.
  connect(sound_, &QCheckBox::toggled, this, [this](bool on) {
    SettingsChange change;
    change.memory.push_back({"Server", "FriendSound", on ? "1" : "0"});
    Post(WindowRequest::kApplySettings, EncodeSettingsChange(change));
  });

  QMenu* p = popup();
  mnu_refresh_ = AddRefreshItem();
  p->addSeparator();
  mnu_delete_ = AddItem(p, QStringLiteral("mnu_list_delete"), [this] { Delete(); });
  AddSelectionItems(mnu_selall_, mnu_selnone_);
  mnu_copy_ = AddItem(p, QStringLiteral("mnu_list_copyname"), [this] { Copy(0); });
  // Has to come last: SetContent reaches the edit, the buttons, the check box, the menu items and
  // the model, so all of them must exist by now.
  SetContent(ListContent::kFriends);
}

void SharedListPage::ApplyTexts(const WindowTexts& t) {
  // Keeps a copy because SetContent relabels the page on each switch, without a new set of texts
  // being delivered.
  texts_ = t;
  ApplyContentTexts();
}

void SharedListPage::ApplyContentTexts() {
  // Holds the language keys of one list, so that the labelling code below is written once. The
  // three tables are filled by position, so a new field must be added at the same place in each of
  // them.
  struct Keys {
    const char *section, *column, *hint, *add, *remove, *refresh, *remove_item, *selall, *selnone, *copy;
  };
  static const Keys kFriends{"Friends", "FLIST_USER", "FEDIT_HINT", "FBTN_ADD", "FBTN_REMOVE", "FMENU_REFRESH",
                             "FMENU_DELETE", "FMENU_SELALL", "FMENU_SELNONE", "FMENU_COPYNAME"};
  static const Keys kIgnored{"Ignored", "ILIST_USER", "IEDIT_HINT", "IBTN_ADD", "IBTN_REMOVE", "IMENU_REFRESH",
                             "IMENU_DELETE", "IMENU_SELALL", "IMENU_SELNONE", "IMENU_COPYNAME"};
  static const Keys kBlocks{"Blocks", "BLLIST_ITEM", "BLEDIT_HINT", "BLBTN_ADD", "BLBTN_REMOVE", "BMNU_REFRESH",
                            "BMNU_DELETE", "BMNU_SELALL", "BMNU_SELNONE", "BMNU_COPYNAME"};
  const Keys& k = content_ == ListContent::kFriends ? kFriends : content_ == ListContent::kIgnored ? kIgnored : kBlocks;
  auto x = [this, &k](const char* key) { return Text(texts_, k.section, key); };
  model()->SetTitles({x(k.column)});
  SetHint(entry_, x(k.hint));
  add_->setText(x(k.add));
  delete_->setText(x(k.remove));
  // The reload button and the sound box each belong to one list only, so their sections are fixed.
  // They are labelled even while SetContent keeps them hidden.
  reload_->setText(Text(texts_, "Blocks", "BLBTN_RELOAD"));
  sound_->setText(Text(texts_, "Friends", "CB_SOUND"));
  mnu_refresh_->setText(x(k.refresh));
  mnu_delete_->setText(x(k.remove_item));
  mnu_selall_->setText(x(k.selall));
  mnu_selnone_->setText(x(k.selnone));
  mnu_copy_->setText(x(k.copy));
}

void SharedListPage::ShowFriendSound(bool on) {
  const QSignalBlocker quiet(sound_);  // the worker's value, not a change to post back
  sound_->setChecked(on);
}

void SharedListPage::ShowRows(const UserListRows& rows) {
  // All three lists are kept, not just the visible one, so that SetContent can switch between them
  // without asking the worker.
  rows_ = rows;
  ShowContent();
}

void SharedListPage::SetContent(ListContent content) {
  // Stored first, because ApplyContentTexts and ShowContent both read content_ to choose their
  // section and list.
  content_ = content;
  reload_->setVisible(content == ListContent::kBlocks);
  sound_->setVisible(content == ListContent::kFriends);
  ApplyContentTexts();
  ShowContent();
}

void SharedListPage::ShowContent() {
  const std::vector<std::string>& list = content_ == ListContent::kFriends   ? rows_.friends
                                         : content_ == ListContent::kIgnored ? rows_.ignored
                                                                             : rows_.blocks;
  std::vector<ListItem> items;
  items.reserve(list.size());
  for (const std::string& entry : list) {
    ListItem it;
    it.cells = {ToQ(entry)};
    items.push_back(std::move(it));
  }
  model()->Fill(std::move(items));
}

// Translates an add or remove into the command of the current list. Friends use one code with the
// action as the first word, such as "add bob", while ignored users and blocks have a separate code
// for each action and send the bare entry.
void SharedListPage::PostEntry(bool add, const std::string& entry) {
  switch (content_) {
    case ListContent::kFriends:
      Post(8115, (add ? "add " : "remove ") + entry);
      break;
    case ListContent::kIgnored:
      Post(add ? 322 : 323, entry);
      break;
    case ListContent::kBlocks:
      Post(add ? 8105 : 8106, entry);
      break;
  }
}

void SharedListPage::Add() {
  QString entry = entry_->text().trimmed();
  // Only blank input is refused here; unlike the hotlist, this page applies no nickname check, as
  // an entry may also be a block pattern.
  if (entry.isEmpty()) return;
  PostEntry(true, ToStd(entry));
  entry_->clear();
  Refresh();
}

void SharedListPage::Delete() {
  for (const QString& entry : SelectedColumn(0)) PostEntry(false, ToStd(entry));
  Refresh();
}

// Reads the "block" file in the program directory and posts each usable line as an add command. It
// sends no removals, and a file that cannot be opened ends the action without a refresh.
void SharedListPage::Reload() {
  if (content_ != ListContent::kBlocks) return;
  QFile file(QDir(links_.program_dir).filePath(QStringLiteral("block")));
  if (!file.open(QIODevice::ReadOnly)) return;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    QString line = QString::fromUtf8(raw);
    // The carriage return goes first so that it does not count towards the length test below: a
    // line holding only "\r" becomes empty and is skipped.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // Skips empty lines, lines of a single character and those starting with "#". The rest are
    // sent in lower case, so "Foo Bar" is posted as "foo bar".
    if (line.size() > 1 && !line.startsWith(QLatin1Char('#'))) Post(8105, ToStd(line.toLower()));
  }
  Refresh();
}

}  // namespace velkor::gui
