// The list pages over a real in-process server: what a refresh fills in, the column rules
// of sorting, the filters, the commands the actions post (and what the server makes of
// them), the dialogs of the pages, and the batched refill of a long list.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin.h"
#include "chat/chat.h"
#include "config/settings.h"
#include "gui/bans_page.h"
#include "gui/console_windows.h"
#include "gui/list_dialogs.h"
#include "gui/network_pages.h"
#include "gui/suites.h"
#include "gui/user_pages.h"
#include "gui/window_fixture.h"
#include "links/links.h"
#include "links/servers.h"
#include "users/users.h"

namespace velkor::test {

namespace {

// One record from the window's queue, cut down to the two parts the tests compare. The defaulted
// comparison makes whole vectors comparable, so a test checks the content, the number and the
// order of the records in one step.
struct Posted {
  // Holds either a numeric server command such as 606 or a WindowRequest value passed through
  // Kind(); both kinds of record travel in the same queue.
  int32_t kind;
  std::string text;
  bool operator==(const Posted&) const = default;
};

// How QCOMPARE shows a list of posted records when they differ.
[[maybe_unused]] char* toString(const std::vector<Posted>& posted) {
  // A record {606, "alice 2"} comes out as 606 "alice 2"; with a semicolon behind it, so a failed
  // comparison prints both lists on one line each.
  QByteArray text;
  for (const Posted& p : posted) text += QByteArray::number(p.kind) + " \"" + QByteArray::fromStdString(p.text) + "\"; ";
  // Qt Test frees the returned text with delete[], so it must be a heap copy made by qstrdup; the
  // buffer of the QByteArray ends with this function.
  return qstrdup(text.constData());
}

// What the window has posted since the last call; the records stay queued for the worker.
std::vector<Posted> TakePosted(Server& s) {
  // The queue is emptied completely before anything goes back. Posting inside the taking loop
  // would hand each record straight back to Take, and the loop would not end.
  std::vector<Posted> out;
  TNapDoubleCmd r;
  while (s.FromWindowQueue.Take(r)) out.push_back({r.kind, r.text1});
  // Records return in their old order, so the worker later handles them just as the window posted
  // them. Only the kind and the text are carried over; the middle argument is posted as 0.
  for (const Posted& p : out) s.FromWindowQueue.Post(p.kind, 0, p.text);
  return out;
}

// What the window has posted since the last call, taken away before the worker sees it.
std::vector<Posted> DropPosted(Server& s) {
  // Without the second half of TakePosted the worker never acts on these records. Tests use this
  // to clear refills left by earlier steps, or to look at a command that must not be carried out.
  std::vector<Posted> out;
  TNapDoubleCmd r;
  while (s.FromWindowQueue.Take(r)) out.push_back({r.kind, r.text1});
  return out;
}

// A double click on the shown row whose first column is `name` (its first press selects it).
void DoubleClick(gui::ListPage* page, const QString& name) {
  // The row number counts shown rows, after filter and sorting, and is therefore an index into the
  // proxy. A name that is not shown gives -1; the failed check then leaves this helper, while the
  // calling test goes on to its next statement.
  const int row = static_cast<int>(page->ShownColumn(0).indexOf(name));
  QVERIFY(row >= 0);
  page->SelectByName({name});
  // Emitting the view's signal runs the connected slots without any mouse event, so neither the
  // position of the row nor the visibility of the window matters.
  Q_EMIT page->view()->doubleClicked(page->proxy()->index(row, 0));
}

// The clipboard after a popup item of the page.
QString CopiedBy(gui::ListPage* page, const char* item) {
  // Cleared first, so an item that copies nothing yields an empty text and not the result of the
  // item before it.
  QGuiApplication::clipboard()->clear();
  // The item is found by its object name, which must match exactly: findChild returns null for an
  // unknown name and the result is used unchecked. Triggering runs the copy before the clipboard
  // is read on the next line.
  page->findChild<QAction*>(QString::fromLatin1(item))->trigger();
  return QGuiApplication::clipboard()->text();
}

// Several test clients log in from one address.
FixtureOptions Clones() { return WithConfig("MaxClones=0\nReconnectDelay=0\n"); }

// Turns a request into the plain number that a Posted record carries, so expected lists can mix
// requests and numeric commands.
constexpr int32_t Kind(WindowRequest r) { return static_cast<int32_t>(r); }

// A page's refresh, answered by the worker, with every row in.
void Refresh(WindowFixture& f, gui::ListPage* page) {
  f.Pump();  // whatever was queued before
  // The click only queues the request. The pump after it lets the worker answer and the window
  // take the rows, and FinishFill then brings in the batches the model would otherwise add from
  // the event loop.
  page->refresh_button()->click();
  f.Pump();
  page->model()->FinishFill();
}

// Builds a user row without a server. The texts of level, time and speed are made from the
// numbers, so a test can tell numeric order from text order; fields not named here keep their
// defaults.
UserRow Row(std::string nick, uint8_t level, uint32_t ip, uint32_t shared, uint32_t seconds, uint8_t speed) {
  UserRow r;
  r.nick = std::move(nick);
  r.level = level;
  r.level_name = std::to_string(level);
  r.shared = shared;
  r.ip = ip;
  r.ip_text = std::to_string(ip & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) + "." +
              std::to_string((ip >> 16) & 0xFF) + "." + std::to_string(ip >> 24);
  r.online_seconds = seconds;
  r.online_text = std::to_string(seconds);
  r.speed = speed;
  r.speed_name = "speed" + std::to_string(speed);
  return r;
}

// Packs an address in the byte order that Row() unpacks, the first part lowest. The two must
// change together, or the shown addresses come out reversed.
uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | (b << 8) | (c << 16) | (d << 24); }

// Lets a shown column be compared with a braced list of literals; the order of the names counts in
// the comparison.
QStringList Names(std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* n : names) out.append(QString::fromUtf8(n));
  return out;
}

}  // namespace

// Qt Test runs the private slots one after another. Tests that need a window build their own
// WindowFixture, so no state passes from one to the next. The usual course is to act on a page,
// check the queue with TakePosted, pump so the worker carries the records out and answers, call
// FinishFill, and then compare the page or the server's own data.
class ListPages : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aRefreshFillsTheUsersColumns() {
    WindowFixture f(Clones());
    TestClient alice, bob;
    QVERIFY(f.Login(alice, "alice"));
    QVERIFY(f.Login(bob, "bob"));
    gui::UsersPage* page = f.window().users_page();
    // Works off what the start and the logins have queued, so that the button's disabled state
    // below belongs to the click that follows.
    f.Pump();
    page->refresh_button()->click();
    QVERIFY(!page->refresh_button()->isEnabled());  // until the worker has refilled the page
    f.Pump();
    QVERIFY(page->refresh_button()->isEnabled());
    page->model()->FinishFill();
    QStringList nicks = page->ShownColumn(gui::UsersPage::kNick);
    QVERIFY(nicks.contains(QStringLiteral("alice")));
    QVERIFY(nicks.contains(QStringLiteral("bob")));
    page->SelectByName({QStringLiteral("bob")});
    int row = static_cast<int>(nicks.indexOf(QStringLiteral("bob")));
    // The row is captured by reference, so the same lambda reads bob's new row once the variable
    // is set again after the second refresh.
    auto cell = [&](int column) { return page->proxy()->index(row, column).data().toString(); };
    QCOMPARE(cell(gui::UsersPage::kLevel), QStringLiteral("User"));
    QCOMPARE(cell(gui::UsersPage::kShared), QStringLiteral("0"));
    QCOMPARE(cell(gui::UsersPage::kSize), QStringLiteral("0"));
    QCOMPARE(cell(gui::UsersPage::kIp), QStringLiteral("127.0.0.1"));
    QCOMPARE(cell(gui::UsersPage::kPort), QStringLiteral("6699"));
    QCOMPARE(cell(gui::UsersPage::kSoftware), QStringLiteral("window-test 1.0"));
    QCOMPARE(cell(gui::UsersPage::kTransfers), QStringLiteral("0 / 0"));
    QCOMPARE(cell(gui::UsersPage::kTotal), QStringLiteral("0 / 0"));
    QCOMPARE(cell(gui::UsersPage::kServer), QStringLiteral("localhost"));
    // The login's ping has not been answered yet (the test client never answers it).
    QCOMPARE(cell(gui::UsersPage::kComments), QStringLiteral("WinMX check pending"));
    // The advance is long enough for the unanswered ping to turn from pending into missing. The
    // page has to be refreshed to show it, and the row is looked up again because a refill need
    // not leave bob in the same place.
    f.Advance(20000);
    Refresh(f, page);
    row = static_cast<int>(page->ShownColumn(gui::UsersPage::kNick).indexOf(QStringLiteral("bob")));
    QCOMPARE(cell(gui::UsersPage::kComments), QStringLiteral("no ping reply"));
    QCOMPARE(page->model()->headerData(gui::UsersPage::kNick, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("User"));
  }

  // Rows are handed straight to the window, with no worker involved, so the values can be chosen
  // freely. The nickname column serves as the label of each row when an order is checked.
  void sortingFollowsTheColumnRules() {
    WindowFixture f;
    gui::UsersPage* page = f.window().users_page();
    // Each column's order is one its text order would get wrong.
    std::vector<UserRow> rows = {
        Row("b", 4, Ip(10, 0, 0, 2), 10, 600, 10),
        Row("B", 0, Ip(9, 0, 0, 1), 9, 61, 2),
        Row("a", 2, Ip(10, 0, 0, 10), 100, 3600, 1),
    };
    // By name these would sort as Elite, Leech, Moderator. The level numbers 4, 0 and 2 demand
    // Leech, Moderator, Elite, so only a comparison by number passes.
    rows[0].level_name = "Elite";
    rows[1].level_name = "Leech";
    rows[2].level_name = "Moderator";
    f.window().ShowUsers(rows);
    page->model()->FinishFill();
    struct Case {
      int column;
      QStringList ascending;
    };
    // As texts the shared values would run 10, 100, 9 and the speeds speed1, speed10, speed2; the
    // expected lists follow the numbers instead.
    const Case cases[] = {
        {gui::UsersPage::kNick, Names({"B", "a", "b"})},    // text, case-sensitive
        {gui::UsersPage::kLevel, Names({"B", "a", "b"})},   // Leech < Moderator < Elite
        {gui::UsersPage::kShared, Names({"B", "b", "a"})},  // 9 < 10 < 100
        {gui::UsersPage::kIp, Names({"B", "b", "a"})},      // 9.0.0.1 < 10.0.0.2 < 10.0.0.10
        {gui::UsersPage::kTime, Names({"B", "b", "a"})},    // 61 s < 600 s < 3600 s
        {gui::UsersPage::kSpeed, Names({"a", "B", "b"})},   // 1 < 2 < 10
    };
    QTreeView* view = page->view();
    // The descending order can be expected as the exact reverse because no two rows are equal in a
    // tested column. New rows with equal values would leave the order of the equal ones open.
    for (const Case& c : cases) {
      view->sortByColumn(c.column, Qt::AscendingOrder);
      QCOMPARE(page->ShownColumn(gui::UsersPage::kNick), c.ascending);
      view->sortByColumn(c.column, Qt::DescendingOrder);
      QStringList descending = c.ascending;
      std::reverse(descending.begin(), descending.end());
      QCOMPARE(page->ShownColumn(gui::UsersPage::kNick), descending);
    }

    // Dates of the bans page, and the integer columns of the channels page.
    std::vector<BanRow> bans(2);
    // The two times are one second apart, 999999999 before 1000000000, while their texts point the
    // other way: 01:46:40 sorts before 10:46:39. Sorting by text would put "late" first.
    bans[0].nick = "late";
    bans[0].time = 1000000000;
    bans[0].time_text = "2001/09/09 01:46:40";
    bans[1].nick = "early";
    bans[1].time = 999999999;
    bans[1].time_text = "2001/09/09 10:46:39";  // a later text in another zone's notation
    f.window().ShowBans(bans);
    gui::BansPage* bansPage = f.window().bans_page();
    bansPage->model()->FinishFill();
    bansPage->view()->sortByColumn(gui::BansPage::kTimeSet, Qt::AscendingOrder);
    QCOMPARE(bansPage->ShownColumn(gui::BansPage::kNick), Names({"early", "late"}));
    std::vector<ChannelRow> channels(2);
    // As text, 12 would come before 3 and put #big first; ordered as numbers, #small with 3
    // members leads.
    channels[0].name = "#big";
    channels[0].members = 12;
    channels[1].name = "#small";
    channels[1].members = 3;
    f.window().ShowChannels(channels);
    gui::ChannelsPage* channelsPage = f.window().channels_page();
    channelsPage->model()->FinishFill();
    channelsPage->view()->sortByColumn(gui::ChannelsPage::kMembers, Qt::AscendingOrder);
    QCOMPARE(channelsPage->ShownColumn(gui::ChannelsPage::kName), Names({"#small", "#big"}));
  }

  void theUsersFiltersShowWhatTheyName() {
    WindowFixture f;
    gui::UsersPage* page = f.window().users_page();
    // Every row differs from alice in one respect that a filter looks at: bob has level 0, mod has
    // level 2, and far is marked below as not local. That way each box can be seen to act on its
    // own row.
    std::vector<UserRow> rows = {Row("alice", 1, 1, 0, 0, 0), Row("bob", 0, 1, 0, 0, 0), Row("mod", 2, 1, 0, 0, 0),
                                 Row("far", 1, 1, 0, 0, 0)};
    rows[1].muzzled = true;
    rows[3].local = false;
    f.window().ShowUsers(rows);
    page->model()->FinishFill();
    // Sorting by nickname fixes the order of the shown rows, so the expected lists depend on the
    // filter alone.
    page->view()->sortByColumn(gui::UsersPage::kNick, Qt::AscendingOrder);
    struct Case {
      const char* pattern;
      QStringList shown;
    };
    // An empty pattern shows everything, just like the star. "?o?" demands exactly three
    // characters with an o in the middle, which bob and mod meet and far does not; the capital in
    // "A*" makes no difference.
    const Case patterns[] = {
        {"*", Names({"alice", "bob", "far", "mod"})},
        {"", Names({"alice", "bob", "far", "mod"})},
        {"A*", Names({"alice"})},  // the nickname is matched lower-cased
        {"?o?", Names({"bob", "mod"})},
        {"nobody*", {}},
    };
    for (const Case& c : patterns) {
      page->filter_edit()->setText(QString::fromUtf8(c.pattern));
      QCOMPARE(page->ShownColumn(gui::UsersPage::kNick), c.shown);
    }
    // Opens the name filter again, since the last pattern matched nobody and would hide whatever
    // the boxes let through.
    page->filter_edit()->setText(QStringLiteral("*"));
    using F = gui::UsersPage;
    struct BoxCase {
      F::Filter box;
      bool checked;
      QStringList shown;
    };
    // The steps build on each other, so their order matters. Mods, leeches and remote users are
    // taken away one by one until alice is left, then remote users and leeches return. The box for
    // mods stays off to the end, which is why mod is missing from every list.
    const BoxCase boxes[] = {
        {F::kMods, false, Names({"alice", "bob", "far"})},
        {F::kLeeches, false, Names({"alice", "far"})},
        {F::kRemote, false, Names({"alice"})},
        {F::kRemote, true, Names({"alice", "far"})},
        {F::kLeeches, true, Names({"alice", "bob", "far"})},
        {F::kMuzzled, true, Names({"bob"})},  // only the muzzled ones
        {F::kMuzzled, false, Names({"alice", "bob", "far"})},
    };
    for (const BoxCase& c : boxes) {
      page->filter_box(c.box)->setChecked(c.checked);
      QCOMPARE(page->ShownColumn(gui::UsersPage::kNick), c.shown);
    }
  }

  // One action on two selected users must open two windows, one per nickname. The second half
  // contrasts two sound boxes: one changes a setting of the window, the other a setting of the
  // worker.
  void privateMessageItemsOpenChatWindowsAndTheHotlistBoxSwitchesItsSound() {
    WindowFixture f(Clones());
    TestClient alice, bob;
    QVERIFY(f.Login(alice, "alice"));
    QVERIFY(f.Login(bob, "bob"));
    gui::UsersPage* page = f.window().users_page();
    Refresh(f, page);
    page->SelectByName({QStringLiteral("alice"), QStringLiteral("bob")});
    page->OpenChat();
    gui::ConsoleWindows* windows = f.window().console_windows();
    QCOMPARE(windows->chat_window_count(), 2);
    QVERIFY(windows->FindChatWindow(QStringLiteral("alice")));
    QVERIFY(windows->FindChatWindow(QStringLiteral("bob")));

    // This box writes to the console windows' settings directly, so the change is visible without
    // a pump, and CollectSettings picks it up from there.
    QCheckBox* sound = f.window().hotlist_page()->sound_box();
    QVERIFY(!sound->isChecked());
    sound->setChecked(true);
    QVERIFY(windows->settings().hotlist_sound);
    QVERIFY(f.window().CollectSettings().console.hotlist_sound);
    sound->setChecked(false);
    QVERIFY(!windows->settings().hotlist_sound);

    // The friends page's box is the worker's FriendSound, changed at once.
    QCheckBox* friendSound = f.window().list_page()->sound_box();
    QVERIFY(!friendSound->isChecked());
    // Clears records left from the steps above, so the pump below has the box's own change to
    // handle.
    DropPosted(f.server());
    friendSound->setChecked(true);
    // The setting belongs to the worker and is changed only when the queued record is handled. The
    // box must still be checked after that exchange.
    f.Pump();
    QVERIFY(f.server().settings.friend_sound);
    QVERIFY(friendSound->isChecked());
    f.window().list_page()->SetContent(gui::ListContent::kIgnored);
    // isHidden() tells whether the box itself was hidden. A check with isVisible() could not tell
    // that from a page that is merely not on the screen.
    QVERIFY(friendSound->isHidden());
  }

  // Checks the exact records each action posts, and then their effect on the server. Actions that
  // change something shown add one refresh behind their commands, so the page is refilled after
  // the change.
  void userActionsPostTheirCommandsAndTheRefresh() {
    WindowFixture f(Clones());
    TestClient alice, bob;
    QVERIFY(f.Login(alice, "alice"));
    QVERIFY(f.Login(bob, "bob"));
    gui::UsersPage* page = f.window().users_page();
    Refresh(f, page);
    // None of the commands before the kick carries this reason: their expected texts hold only the
    // nickname and, where there is one, the argument.
    page->reason_edit()->setText(QStringLiteral("be nice"));
    const int32_t users = Kind(WindowRequest::kRefreshUsers), lists = Kind(WindowRequest::kRefreshUserLists);

    page->SelectByName({QStringLiteral("alice")});
    page->SetLevel(2);
    // TakePosted puts the records back, so the pump on the next line still raises alice's level on
    // the server. The extra parentheses keep the preprocessor from splitting the braced list at
    // its commas.
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{606, "alice 2"}, {users, ""}}));
    f.Pump();
    QCOMPARE(int(f.server().users->OnlineUsers.Find("alice")->Level), 2);
    // The refresh behind the command has refilled the page; its remaining rows must be in before
    // users are selected by name again.
    page->model()->FinishFill();

    // Each of the five actions posts one command per selected user, alice before bob. All but
    // Whois then post a single refresh for the whole selection, not one per user: 625 twice and
    // one refresh, 603 twice and none, and so on.
    page->SelectByName({QStringLiteral("alice"), QStringLiteral("bob")});
    page->SetSpeed(7);
    page->Whois();
    page->AddToHotlist();
    page->Ignore();
    page->AddToFriends();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{625, "alice 7"},
                                                          {625, "bob 7"},
                                                          {users, ""},
                                                          {603, "alice"},
                                                          {603, "bob"},
                                                          {207, "alice"},
                                                          {207, "bob"},
                                                          {lists, "0"},
                                                          {322, "alice"},
                                                          {322, "bob"},
                                                          {lists, "0"},
                                                          {8115, "add alice"},
                                                          {8115, "add bob"},
                                                          {lists, "0"}}));
    f.Pump();
    page->model()->FinishFill();

    page->SelectByName({QStringLiteral("bob")});
    page->reason_edit()->clear();  // the default reason
    DropPosted(f.server());  // the hotlist refills that the console's 209 answers asked for
    page->Kick();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{610, "bob No reason"}, {users, ""}}));
    QVERIFY(bob.WaitClosed([&f] { f.Advance(100); }));  // the close waits out its delay
    // The refresh queued behind the kick is handled during the steps of the wait, so no further
    // pump is needed here, only the rest of the rows.
    page->model()->FinishFill();
    QVERIFY(!page->ShownColumn(gui::UsersPage::kNick).contains(QStringLiteral("bob")));
  }

  // The reason set here stays in the field for the whole test: the muzzle and the nuke send it
  // along, the registration does not.
  void muzzleRegisterAndNukeOfTheUsersPageReachTheServer() {
    WindowFixture f(Clones());
    TestClient alice, bob;
    QVERIFY(f.Login(alice, "alice"));
    QVERIFY(f.Login(bob, "bob"));
    gui::UsersPage* page = f.window().users_page();
    Refresh(f, page);
    const int32_t users = Kind(WindowRequest::kRefreshUsers);
    // Gives an empty text for a nickname that is not shown, so a missing row fails the comparison
    // and is not read through an invalid index.
    auto comments = [page](const char* nick) {
      const int row = static_cast<int>(page->ShownColumn(gui::UsersPage::kNick).indexOf(QString::fromLatin1(nick)));
      return row < 0 ? QString() : page->proxy()->index(row, gui::UsersPage::kComments).data().toString();
    };
    // Reads the flag from the server's own user object and so checks the effect itself, not what
    // the page shows of it. It must be called only while bob is online, as the result of Find is
    // used unchecked.
    auto muzzled = [&f] { return (f.server().users->OnlineUsers.Find("bob")->UserFlags & kUserMuzzled) != 0; };
    page->reason_edit()->setText(QStringLiteral("quiet"));

    // One item muzzles and, on a muzzled user, unmuzzles.
    page->SelectByName({QStringLiteral("bob")});
    page->Muzzle();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{8108, "bob quiet"}, {users, ""}}));
    f.Pump();
    page->model()->FinishFill();
    QVERIFY(muzzled());
    QVERIFY(comments("bob").startsWith(QStringLiteral("muzzled")));
    page->filter_box(gui::UsersPage::kMuzzled)->setChecked(true);
    QCOMPARE(page->ShownColumn(gui::UsersPage::kNick), Names({"bob"}));
    // The rows were replaced by the refill and narrowed by the filter, so bob is selected anew
    // before the second press.
    page->SelectByName({QStringLiteral("bob")});
    page->Muzzle();
    f.Pump();
    page->model()->FinishFill();
    QVERIFY(!muzzled());
    // Once unmuzzled, bob no longer passes the filter for muzzled users, and the list is empty
    // although he is still online.
    QCOMPARE(page->proxy()->rowCount(), 0);
    // Must come before the next selection: with the box still on, bob would not be shown at all.
    page->filter_box(gui::UsersPage::kMuzzled)->setChecked(false);

    page->SelectByName({QStringLiteral("bob")});
    // For a user who is online the nickname alone is posted, without the password, mail and level
    // that the registered page adds to the same command.
    page->Register();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{10200, "bob"}, {users, ""}}));
    f.Pump();
    QVERIFY(f.server().users->RegisteredUsers.Find("bob"));
    page->model()->FinishFill();

    page->SelectByName({QStringLiteral("alice")});
    page->Nuke();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{611, "alice quiet"}, {users, ""}}));
    QVERIFY(alice.WaitClosed([&f] { f.Advance(100); }));
    page->model()->FinishFill();
    QVERIFY(!page->ShownColumn(gui::UsersPage::kNick).contains(QStringLiteral("alice")));
  }

  // Follows a duration from the box through the posted text into the ban list and on to the bans
  // page, once for a limited ban and once for a permanent one.
  void bansTakeTheDurationOfTheBox() {
    WindowFixture f;
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    gui::UsersPage* page = f.window().users_page();
    Refresh(f, page);
    QCOMPARE(page->time_box()->currentIndex(), gui::kDefaultBanDuration);
    QCOMPARE(page->time_box()->currentText(), QStringLiteral("1 month"));
    page->SelectByName({QStringLiteral("bob")});
    page->reason_edit()->setText(QStringLiteral("spam"));
    // With both flags off the ban names the nickname, and nothing else happens to the user. With
    // both on, as below, it names his address and a kick with the same reason follows the ban.
    page->Ban(false, false);
    // The last entry of the box stands for a ban without end, which is posted as a duration of 0.
    page->time_box()->setCurrentIndex(page->time_box()->count() - 1);
    QCOMPARE(page->time_box()->currentText(), QStringLiteral("永久"));
    page->Ban(true, true);
    const int32_t users = Kind(WindowRequest::kRefreshUsers);
    const int32_t bansList = Kind(WindowRequest::kRefreshBans);
    // "1 month" is sent in seconds and counts 31 days: 31 * 86400 = 2678400. Two refreshes follow
    // each ban, one for the users and one for the bans.
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{8116, "bob 2678400 spam"},
                                                          {users, ""},
                                                          {bansList, ""},
                                                          {8116, "127.0.0.1 0 spam"},
                                                          {610, "bob spam"},
                                                          {users, ""},
                                                          {bansList, ""}}));
    f.Pump();
    const TBanList& list = f.server().admin->BanList;
    QCOMPARE(int(list.Count()), 2);
    QCOMPARE(list.Items(0).nick, std::string("bob"));
    // The list stores the moment of expiry, that is the server's present time plus the duration. A
    // duration of 0 is stored as 0 and not added to the time, as the second entry shows.
    QCOMPARE(list.Items(0).expires, f.server().NowUnix + 2678400u);
    QCOMPARE(list.Items(1).ip, std::string("127.0.0.1"));
    QCOMPARE(list.Items(1).expires, 0u);

    // The bans page shows both, and its own ban field takes a nick or an address.
    gui::BansPage* bans = f.window().bans_page();
    Refresh(f, bans);
    bans->view()->sortByColumn(gui::BansPage::kNick, Qt::AscendingOrder);
    // The star sorts before the letters, so row 0 is the address ban, the one whose expiry reads
    // "never" in the next check.
    QCOMPARE(bans->ShownColumn(gui::BansPage::kNick), Names({"*", "bob"}));
    QCOMPARE(bans->ShownColumn(gui::BansPage::kExpires).at(0), QStringLiteral("never"));
    bans->ban_edit()->setText(QStringLiteral("10.0.0.9"));
    // The text of the field is posted as typed. Duration and reason come from the bans page's own
    // controls, not from what was set on the users page above.
    bans->Ban();
    QCOMPARE(TakePosted(f.server()),
             (std::vector<Posted>{{8116, "10.0.0.9 2678400 理由なし"}, {Kind(WindowRequest::kRefreshBans), ""}}));
  }

  void unbanOfAnAddressRowPostsStarBangAddress() {
    WindowFixture f;
    // A ban is written as nickname!address with a star for the part left open. One entry of each
    // sort is needed here, because the two show their star in different columns.
    f.server().admin->BanList.AddBan("Admin", "*!10.1.2.3", 0, "old", f.server().NowUnix);
    f.server().admin->BanList.AddBan("Admin", "carol!*", 0, "old", f.server().NowUnix);
    gui::BansPage* page = f.window().bans_page();
    Refresh(f, page);
    page->view()->sortByColumn(gui::BansPage::kNick, Qt::AscendingOrder);
    page->SelectByName({QStringLiteral("*"), QStringLiteral("carol")});
    QCOMPARE(CopiedBy(page, "mnu_bans_copyuser"), QStringLiteral("*\ncarol"));
    QCOMPARE(CopiedBy(page, "mnu_bans_copyip"), QStringLiteral("10.1.2.3\n*"));
    QCOMPARE(CopiedBy(page, "mnu_bans_copyban"), QStringLiteral("*!10.1.2.3\ncarol!*"));
    QCOMPARE(CopiedBy(page, "mnu_bans_copyadmin"), QStringLiteral("Admin\nAdmin"));
    QCOMPARE(CopiedBy(page, "mnu_bans_copyreason"), QStringLiteral("old\nold"));
    page->reason_edit()->setText(QStringLiteral("forgiven"));
    page->Unban();
    // The full mask is posted, not the nickname column, since a bare star would not say which ban
    // is meant. The reason follows after a space, and one refresh covers both commands.
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{614, "*!10.1.2.3 forgiven"},
                                                          {614, "carol!* forgiven"},
                                                          {Kind(WindowRequest::kRefreshBans), ""}}));
    f.Pump();
    QCOMPARE(int(f.server().admin->BanList.Count()), 0);
    page->model()->FinishFill();
    QCOMPARE(page->model()->rowCount(), 0);
  }

  // Takes one account through its whole life: refused input, registration, filtering, a new level,
  // two bans and removal. No client ever logs in as this user.
  void registeredPageRegistersAndActsOnAccounts() {
    WindowFixture f;
    f.Pump();
    gui::RegisteredPage* page = f.window().registered_page();
    // A space is not allowed in a nickname, so Add posts nothing at all, not even a refresh. The
    // pump at the start is what lets the queue be expected empty here.
    page->user_edit()->setText(QStringLiteral("bad name"));
    page->password_edit()->setText(QStringLiteral("pw"));
    page->Add();
    QVERIFY(TakePosted(f.server()).empty());  // not a nickname
    page->user_edit()->setText(QStringLiteral("dave"));
    // A password may contain a space, but it must reach the command as a single word. It is
    // therefore posted in quotes, between the nickname and the word nomail.
    page->password_edit()->setText(QStringLiteral("two words"));
    // The index in this box is the level number itself: entry 2 is posted as 2 and comes back as
    // "Moderator".
    page->level_box()->setCurrentIndex(2);
    page->Add();
    const int32_t reg = Kind(WindowRequest::kRefreshRegistered);
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{10200, "dave \"two words\" nomail 2"}, {reg, ""}}));
    f.Pump();
    page->model()->FinishFill();
    QCOMPARE(page->ShownColumn(gui::RegisteredPage::kNick), Names({"dave"}));
    QCOMPARE(page->ShownColumn(gui::RegisteredPage::kLevel), Names({"Moderator"}));
    QCOMPARE(page->ShownColumn(gui::RegisteredPage::kTransfers), Names({"0 down / 0 up"}));
    page->filter_box(gui::RegisteredPage::kMods)->setChecked(false);
    // The filter works in the proxy only. The model keeps its one row, so turning the box on again
    // shows it without asking the worker.
    QCOMPARE(page->model()->rowCount(), 1);
    QCOMPARE(page->proxy()->rowCount(), 0);
    page->filter_box(gui::RegisteredPage::kMods)->setChecked(true);

    page->SelectByName({QStringLiteral("dave")});
    page->SetLevel(3);
    // With the flag set, the account's address is banned instead of its name. No one has logged in
    // as dave, so the address posted is 0.0.0.0.
    page->Ban(true);
    QCOMPARE(TakePosted(f.server()),
             (std::vector<Posted>{{606, "dave 3"},
                                  {reg, ""},
                                  {8116, "0.0.0.0 2678400 理由なし"},
                                  {reg, ""},
                                  {Kind(WindowRequest::kRefreshBans), ""}}));
    f.Pump();
    QCOMPARE(f.server().users->RegisteredUsers.Find("dave")->level, 3);
    page->model()->FinishFill();

    page->SelectByName({QStringLiteral("dave")});
    page->Ban(false);              // the reason field as the settings left it
    page->reason_edit()->clear();  // the page's default reason
    // The cleared field makes the nuke send the built-in "No reason", while the ban just before it
    // still carried the text that was in the field.
    page->Nuke();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{8116, "dave 2678400 理由なし"},
                                                          {reg, ""},
                                                          {Kind(WindowRequest::kRefreshBans), ""},
                                                          {611, "dave No reason"},
                                                          {reg, ""}}));
    f.Pump();
    QVERIFY(!f.server().users->RegisteredUsers.Find("dave"));
    page->model()->FinishFill();
    QCOMPARE(page->model()->rowCount(), 0);
    QCOMPARE(int(f.server().admin->BanList.Count()), 2);
  }

  // A single page serves the friends, the ignored users and the blocks. The content chosen with
  // ShowList decides which command Add and Delete post and whether the reload button is there.
  void theSharedListPageActsOnItsContent() {
    WindowFixture f;
    f.Pump();  // the start's own refreshes
    const int32_t lists = Kind(WindowRequest::kRefreshUserLists);
    f.window().ShowList(gui::ListContent::kFriends);
    gui::SharedListPage* page = f.window().list_page();
    // isVisibleTo(page) asks whether the button would show if the page did, so the answer does not
    // depend on the window being on the screen.
    QVERIFY(!page->reload_button()->isVisibleTo(page));
    page->entry_edit()->setText(QStringLiteral("carol"));
    page->Add();
    f.window().ShowList(gui::ListContent::kIgnored);
    page->entry_edit()->setText(QStringLiteral("troll"));
    page->Add();
    f.window().ShowList(gui::ListContent::kBlocks);
    QVERIFY(page->reload_button()->isVisibleTo(page));
    page->entry_edit()->setText(QStringLiteral("bad song"));
    page->Add();
    // Covers what a block file may hold: a comment line, capitals, an entry of one letter, an
    // empty line, and both kinds of line end. Only "terrible tune", lowered, and "ugly" are
    // posted; the rest is passed over.
    f.dir().Write("block", "# my patterns\r\nTerrible Tune\r\nx\r\n\r\nugly\n");
    page->Reload();
    // Every ShowList posts a refresh of its own, and every Add posts its command and another. That
    // is why two refreshes stand side by side wherever the content was switched after an addition.
    // The reload sends its two entries with one refresh behind them.
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{lists, "0"},
                                          {8115, "add carol"},
                                          {lists, "0"},
                                          {lists, "0"},
                                          {322, "troll"},
                                          {lists, "0"},
                                          {lists, "0"},
                                          {8105, "bad song"},
                                          {lists, "0"},
                                          {8105, "terrible tune"},
                                          {8105, "ugly"},
                                          {lists, "0"}}));
    f.Pump(3);
    page->model()->FinishFill();
    // Several list refreshes were queued, yet the page ends with the entries of the content chosen
    // last, the blocks, and none of the friends or ignored users.
    QCOMPARE(page->ShownColumn(0), Names({"bad song", "terrible tune", "ugly"}));
    f.window().ShowList(gui::ListContent::kFriends);
    f.Pump();
    page->model()->FinishFill();
    QCOMPARE(page->ShownColumn(0), Names({"carol"}));
    page->SelectByName({QStringLiteral("carol")});
    page->Delete();
    // Friends are added and removed through one command with a leading word, 8115 with "add" or
    // "remove". Ignored users have two commands, 322 to add and 323 to remove.
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{8115, "remove carol"}, {lists, "0"}}));
    f.window().ShowList(gui::ListContent::kIgnored);
    f.Pump();
    page->model()->FinishFill();
    QCOMPARE(page->ShownColumn(0), Names({"troll"}));
    page->SelectByName({QStringLiteral("troll")});
    page->Delete();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{323, "troll"}, {lists, "0"}}));
  }

  // The first entry is refused for its space and posts nothing. Of the two accepted ones alice is
  // logged in and zed is not, which gives one row of each state.
  void hotlistAddsValidNicksAndShowsWhoIsOffline() {
    WindowFixture f;
    TestClient alice;
    QVERIFY(f.Login(alice, "alice"));
    gui::HotlistPage* page = f.window().hotlist_page();
    f.Pump();
    page->nick_edit()->setText(QStringLiteral("no good"));
    page->Add();
    QVERIFY(TakePosted(f.server()).empty());
    for (const char* nick : {"alice", "zed"}) {
      page->nick_edit()->setText(QString::fromUtf8(nick));
      page->Add();
    }
    f.Pump();
    page->model()->FinishFill();
    page->view()->sortByColumn(gui::HotlistPage::kNick, Qt::AscendingOrder);
    QCOMPARE(page->ShownColumn(gui::HotlistPage::kNick), Names({"alice", "zed"}));
    // The rows are sorted by nickname, so alice's server comes first. The text of the offline
    // entry begins with a space, which is part of the comparison.
    QCOMPARE(page->ShownColumn(gui::HotlistPage::kServer), Names({"localhost", " (offline)"}));
    page->SelectByName({QStringLiteral("zed")});
    DropPosted(f.server());  // the hotlist refill that alice's 209 answer asked for
    page->Delete();
    QCOMPARE(TakePosted(f.server()),
             (std::vector<Posted>{{303, "zed"}, {Kind(WindowRequest::kRefreshHotlist), ""}}));
  }

  // The dialog is opened by a request that passes through the worker, takes its boxes from the
  // console user's flags, and posts the chosen categories as one command that sets those flags.
  void theModeDialogPostsTheCategoriesOfItsBoxes() {
    WindowFixture f;
    f.Pump();
    QVERIFY(!f.window().mode_dialog());
    // The flags say what is not wanted: a set flag means an unchecked box. Setting this one before
    // the dialog opens must leave box 9 empty and the others checked.
    f.server().users->ConsoleUser->OnlineUser->UserFlags |= kUserNoWallops;
    f.server().FromWindowQueue.Post(WindowRequest::kShowModeDialog);
    f.Pump();
    gui::TVelkorMode* dialog = f.window().mode_dialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->box(0)->isChecked());
    QVERIFY(!dialog->box(9)->isChecked());  // WALLOP
    dialog->box(0)->setChecked(false);
    // Every category is written out in the order of the boxes, with a plus for a checked one and a
    // minus for an empty one. Box 0 is ERROR, just switched off, and box 9 is WALLOP, off since
    // the dialog opened.
    QCOMPARE(dialog->ModeWords(), std::string("-ERROR +ANNOUNCE +BAN +CHANGE +KILL +LEVEL +SERVER +MUZZLE +PORT -WALLOP "
                                              "+CLOAK +FLOOD +MSG +WHOIS +BROWSE +FRIEND +CHANNEL +REGISTER +VAR +PING"));
    dialog->ok_button()->click();
    std::vector<Posted> posted = TakePosted(f.server());
    // Only the last record is compared, as others may be queued ahead of it. The dialog can still
    // be asked for its words after OK.
    QCOMPARE(posted.back(), (Posted{10203, dialog->ModeWords()}));
    f.Pump();
    QVERIFY(f.server().users->ConsoleUser->OnlineUser->UserFlags & kUserNoErrors);

    // ALL and NONE switch every category; the dialog opens again with the boxes as they are.
    for (const char* word : {"NONE", "ALL"}) {
      f.server().FromWindowQueue.Post(WindowRequest::kShowModeDialog);
      f.Pump();
      // The pointer is fetched again after each request and not kept from the last round, so the
      // test holds even if reopening yields another dialog object.
      dialog = f.window().mode_dialog();
      (std::string(word) == "ALL" ? dialog->all_button() : dialog->none_button())->click();
      QCOMPARE(TakePosted(f.server()).back(), (Posted{10203, word}));
      f.Pump();
    }
    f.server().FromWindowQueue.Post(WindowRequest::kShowModeDialog);
    f.Pump();
    QVERIFY(f.window().mode_dialog()->box(0)->isChecked());
    QVERIFY(f.window().mode_dialog()->box(9)->isChecked());
  }

  // The first half calls the frontend directly: the fields go into the dialog, come back
  // unchanged, and come back again with the operator's changes. The second half checks the
  // requests of the servers page.
  void theServerAttributesDialogHandsBackWhatTheOperatorLeft() {
    WindowFixture f;
    f.Pump();
    ServerAttributeFields none;
    QVERIFY(!f.frontend().ServerAttributesDialog(none));  // never opened
    ServerAttributeFields in;
    in.key = in.host = "peer.example";
    in.port = 7777;
    in.forced_ip = "10.0.0.5";
    in.check_password = true;
    in.my_password = "mine";
    in.remote_password = "theirs";
    in.compression = 2;
    in.relink = true;
    in.relink_minutes = 15;
    in.comment = "a friend";
    // Makes the host field read-only for this entry; an entry opened from the servers page in the
    // next test leaves it open for editing.
    in.host_read_only = true;
    f.frontend().ShowServerAttributes(in);
    gui::TVelkorServerAttr* dialog = f.window().server_attributes_dialog();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Server properties: peer.example"));
    QVERIFY(dialog->host_edit()->isReadOnly());
    QVERIFY(dialog->auth_password()->isChecked());
    QVERIFY(dialog->compression(2)->isChecked());
    QCOMPARE(dialog->relink_edit()->value(), 15);
    QCOMPARE(dialog->my_password()->echoMode(), QLineEdit::Password);
    ServerAttributeFields shown;
    // Reading is possible while the dialog is still open and returns what its controls hold at
    // that moment, here the values just put in.
    QVERIFY(f.frontend().ServerAttributesDialog(shown));
    QCOMPARE(shown.host, in.host);
    QCOMPARE(shown.port, 7777);
    QCOMPARE(shown.compression, 2);
    QCOMPARE(shown.comment, in.comment);

    // Choosing this kind of check switches the password check off, though that control is not
    // touched: check_password reads false below. Choosing compression 0 replaces the former 2 in
    // the same way.
    dialog->auth_resolve()->setChecked(true);
    dialog->compression(0)->setChecked(true);
    dialog->relink_box()->setChecked(false);
    dialog->comments_edit()->setText(QStringLiteral("moved"));
    dialog->ok_button()->click();
    QVERIFY(!dialog->isVisible());
    std::vector<Posted> posted = TakePosted(f.server());
    // The record carries only the key of the entry. The values stay in the dialog and are read
    // from there with ServerAttributesDialog, which still answers after the dialog has closed.
    QCOMPARE(posted.back(), (Posted{Kind(WindowRequest::kApplyServerAttributes), "peer.example"}));
    ServerAttributeFields out;
    QVERIFY(f.frontend().ServerAttributesDialog(out));
    QCOMPARE(out.key, std::string("peer.example"));
    QVERIFY(!out.check_password);
    QCOMPARE(out.compression, 0);
    QVERIFY(!out.relink);
    QCOMPARE(out.comment, std::string("moved"));
    f.Pump();  // no such entry here: nothing changes

    // The servers page's own requests.
    gui::ServersPage* page = f.window().servers_page();
    // The row exists on the page only, not in the server's list. That is enough here, because what
    // is checked is the records and not their effect.
    std::vector<ServerRow> rows(1);
    rows[0].host = "peer.example";
    rows[0].port = 7777;
    f.window().ShowServers(rows);
    page->model()->FinishFill();
    page->SelectByName({QStringLiteral("peer.example")});
    page->Properties();
    page->SetCompression(1);
    // The delay is given in minutes and posted in milliseconds: 10 * 60 * 1000 = 600000.
    page->SetStartup(10);
    page->Connect();
    page->host_edit()->setText(QStringLiteral("new.example:9999"));
    page->Add();
    const int32_t servers = Kind(WindowRequest::kRefreshServers);
    // Opening the properties changes nothing and so posts no refresh. Each of the other four
    // actions puts one behind its own record.
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{Kind(WindowRequest::kShowServerAttributes), "peer.example"},
                                                          {Kind(WindowRequest::kSetServerCompression), "peer.example 1"},
                                                          {servers, ""},
                                                          {Kind(WindowRequest::kSetServerRelinkDelay), "peer.example 600000"},
                                                          {servers, ""},
                                                          {10100, "peer.example"},
                                                          {servers, ""},
                                                          {Kind(WindowRequest::kAddServer), "new.example:9999"},
                                                          {servers, ""}}));
  }

  // Runs the same page against the server's real list, from adding an entry to deleting it, and
  // checks after the pumps that the list and the page agree.
  void serverActionsEditTheServerList() {
    WindowFixture f;
    f.Pump();
    gui::ServersPage* page = f.window().servers_page();
    // A reference and not a copy, so the later checks see what the worker has done to the list in
    // the meantime.
    const auto& list = f.server().links->ServerList;
    // Expects a single row. With any other number it returns a text such as "(2 rows)", which
    // fails the comparison and names the count in the message.
    auto cell = [page](int column) {
      QStringList shown = page->ShownColumn(column);
      return shown.size() == 1 ? shown.first() : QStringLiteral("(%1 rows)").arg(shown.size());
    };
    // The typed text is split at the colon into host and port, and the host is stored in lower
    // case, as the next checks show.
    page->host_edit()->setText(QStringLiteral("Peer.Example:7777"));
    page->Add();
    f.Pump();
    page->model()->FinishFill();
    QCOMPARE(cell(gui::ServersPage::kHost), QStringLiteral("peer.example"));
    QCOMPARE(cell(gui::ServersPage::kPort), QStringLiteral("7777"));
    QCOMPARE(cell(gui::ServersPage::kStatus), QStringLiteral("disconnected"));
    QCOMPARE(cell(gui::ServersPage::kRelink), QString());

    // Properties open the entry's dialog; OK writes it back and refreshes the page.
    page->SelectByName({QStringLiteral("peer.example")});
    // This request makes the full round: the worker looks the entry up and has the window open the
    // dialog with its values. A pump is therefore needed before the dialog can be asked for.
    page->Properties();
    f.Pump();
    gui::TVelkorServerAttr* dialog = f.window().server_attributes_dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->host_edit()->text(), QStringLiteral("peer.example"));
    QCOMPARE(dialog->port_edit()->value(), 7777);
    QVERIFY(!dialog->host_edit()->isReadOnly());
    dialog->comments_edit()->setText(QStringLiteral("a friend"));
    dialog->relink_box()->setChecked(true);
    dialog->relink_edit()->setValue(20);
    dialog->ok_button()->click();
    f.Pump();
    page->model()->FinishFill();
    QCOMPARE(list.at(0)->Comment, std::string("a friend"));
    QCOMPARE(cell(gui::ServersPage::kComments), QStringLiteral("a friend"));
    QCOMPARE(cell(gui::ServersPage::kRelink), QStringLiteral("every 20 min"));

    page->SelectByName({QStringLiteral("peer.example")});
    page->SetCompression(0);
    // Zero switches relinking off: the stored delay becomes 0 and the column goes from "every 20
    // min" back to empty.
    page->SetStartup(0);
    f.Pump();
    page->model()->FinishFill();
    QCOMPARE(int(list.at(0)->Compression), 0);
    QCOMPARE(list.at(0)->RelinkDelay, 0u);
    QCOMPARE(cell(gui::ServersPage::kRelink), QString());

    // A double click connects (the connection itself is left out here).
    DoubleClick(page, QStringLiteral("peer.example"));
    // The records are taken away for good, so the worker never tries to reach the host.
    QCOMPARE(DropPosted(f.server()),
             (std::vector<Posted>{{10100, "peer.example"}, {Kind(WindowRequest::kRefreshServers), ""}}));
    QCOMPARE(CopiedBy(page, "mnu_servers_copyname"), QStringLiteral("peer.example"));
    page->SelectByName({QStringLiteral("peer.example")});
    page->Disconnect();
    page->Delete();
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{10101, "peer.example"},
                                                          {Kind(WindowRequest::kRefreshServers), ""},
                                                          {10111, "peer.example"},
                                                          {Kind(WindowRequest::kRefreshServers), ""}}));
    f.Pump();
    page->model()->FinishFill();
    // The server's list is checked as well as the page, since an empty page alone would not prove
    // that the entry is gone.
    QVERIFY(list.empty());
    QCOMPARE(page->model()->rowCount(), 0);
  }

  void channelActionsPostTheirCommands() {
    WindowFixture f;
    f.Pump();
    gui::ChannelsPage* page = f.window().channels_page();
    QString asked;
    std::function<void(const QString&)> answer;
    // Stands in for the page's question to the operator. It keeps the callback, so the test can
    // answer later, and more than once, without a dialog blocking it.
    page->ask_name = [&](const QString& prompt, std::function<void(const QString&)> done) {
      asked = prompt;
      answer = std::move(done);
    };
    // The channel is put straight into the server's list, which takes over ownership; the returned
    // pointer serves to set it up before the refresh reads it.
    TChannel* music = f.server().chat->channels.Add(std::make_unique<TChannel>("#music"));
    music->Modes = kChannelRegistered | kChannelTopic;
    music->Topic = "all day";
    music->Operators.Append("alice");
    music->Operators.Append("bob");
    Refresh(f, page);
    QCOMPARE(page->ShownColumn(gui::ChannelsPage::kName), Names({"#music"}));
    QCOMPARE(page->ShownColumn(gui::ChannelsPage::kMembers), Names({"0"}));
    QCOMPARE(page->ShownColumn(gui::ChannelsPage::kLimit), Names({"100"}));
    QCOMPARE(page->ShownColumn(gui::ChannelsPage::kLevel), Names({"User"}));
    QCOMPARE(page->ShownColumn(gui::ChannelsPage::kStatus), Names({"registered, free topic"}));
    QCOMPARE(page->ShownColumn(gui::ChannelsPage::kTopic), Names({"all day"}));
    // Operators are a list of names kept apart from the members, which is why two are shown for a
    // channel with 0 members.
    QCOMPARE(page->ShownColumn(gui::ChannelsPage::kOperators), Names({"alice bob"}));
    page->SelectByName({QStringLiteral("#music")});
    page->reason_edit()->setText(QStringLiteral("closing"));
    // Nothing is pumped from here to the end, so the commands pile up unhandled. The channel is
    // therefore still on the page for the double click, although its deletion is already queued.
    page->Join();
    page->Clear();
    page->ClearBans();
    page->Delete();
    page->Properties();
    page->Add();
    QCOMPARE(asked, QStringLiteral("Name of the new channel:"));
    // The refused name leaves no trace in the queue. Add posts nothing by itself either: the
    // record for "#new" arises only when the callback receives a valid name.
    answer(QStringLiteral("#a#b"));  // not a channel name
    answer(QStringLiteral("#new"));
    DoubleClick(page, QStringLiteral("#music"));
    QCOMPARE(CopiedBy(page, "mnu_channels_copyname"), QStringLiteral("#music"));
    const int32_t channels = Kind(WindowRequest::kRefreshChannels);
    // Of these commands only the clearing, 820, and the deletion, 10207, carry the reason. The
    // double click posts the same pair as Join, and the properties request stands without a
    // refresh.
    QCOMPARE(TakePosted(f.server()), (std::vector<Posted>{{400, "#music"},
                                                          {channels, ""},
                                                          {820, "#music closing"},
                                                          {channels, ""},
                                                          {424, "#music"},
                                                          {channels, ""},
                                                          {10207, "#music closing"},
                                                          {channels, ""},
                                                          {Kind(WindowRequest::kShowChannelAttributes), "#music"},
                                                          {8114, "#new"},
                                                          {channels, ""},
                                                          {400, "#music"},
                                                          {channels, ""}}));
  }

  // Goes both ways: values from the file must reach the pages, and changes made on the pages must
  // reach the settings on saving. Entries that were not touched have to survive the trip.
  void thePagesKeepTheirStateInTheSettings() {
    WindowFixture f(WithConfig("[Interface]\nCBUsersLeeched=0\nUsersFilter=a*\nRegFilter=d*\nUsersReason=spam\n"
                               "BanReason=abuse\nSortUsers=7\nSortBans=3\nUsersListHideIP=1\nUsersListHidePort=0\n"
                               "ColumnsBans=200,0,90\nColumnsServers=wide\n"));
    f.Pump();
    using U = gui::UsersPage;
    U* users = f.window().users_page();
    QVERIFY(!users->filter_box(U::kLeeches)->isChecked());
    QVERIFY(users->filter_box(U::kMods)->isChecked());
    QCOMPARE(users->filter_edit()->text(), QStringLiteral("a*"));
    QCOMPARE(f.window().registered_page()->filter_edit()->text(), QStringLiteral("d*"));
    QCOMPARE(users->reason_edit()->text(), QStringLiteral("spam"));
    QCOMPARE(f.window().bans_page()->reason_edit()->text(), QStringLiteral("abuse"));
    // The file gives no reason for this page, so its default appears; the reasons of the users and
    // bans pages are separate entries.
    QCOMPARE(f.window().channels_page()->reason_edit()->text(), QStringLiteral("理由なし"));
    QCOMPARE(users->view()->header()->sortIndicatorSection(), int(U::kIp));
    QCOMPARE(f.window().bans_page()->view()->header()->sortIndicatorSection(), int(gui::BansPage::kTimeSet));
    QCOMPARE(f.window().hotlist_page()->view()->header()->sortIndicatorSection(), 0);
    // Hidden as the file says or by default; the column menu's items follow.
    QVERIFY(users->view()->isColumnHidden(U::kIp));
    QVERIFY(!users->view()->isColumnHidden(U::kPort));
    QVERIFY(users->view()->isColumnHidden(U::kSize));
    QVERIFY(!users->view()->isColumnHidden(U::kLevel));
    // The menu has its own numbering, with the address at 4 and the port at 5. A checked item
    // means that the column is shown, the opposite of the hide entries in the file.
    QAction* ip = users->columns_menu()->actions().at(4);
    QVERIFY(!ip->isChecked());
    QVERIFY(users->columns_menu()->actions().at(5)->isChecked());  // port
    // Widths above 0 as the file says, the page's own for the rest and for a text that is not one.
    gui::BansPage* bans = f.window().bans_page();
    QCOMPARE(bans->view()->columnWidth(gui::BansPage::kNick), 200);
    // The widths are matched by position: the second number in 200,0,90 belongs to the address
    // column, and being 0 it gives way to the page's own 110.
    QCOMPARE(bans->view()->columnWidth(gui::BansPage::kIp), 110);
    QCOMPARE(bans->view()->columnWidth(gui::BansPage::kAdmin), 90);
    QCOMPARE(f.window().servers_page()->view()->columnWidth(gui::ServersPage::kHost), 160);

    users->filter_box(U::kMuzzled)->setChecked(true);
    users->filter_edit()->setText(QStringLiteral("b?b"));
    users->view()->sortByColumn(U::kShared, Qt::AscendingOrder);
    ip->trigger();
    QVERIFY(!users->view()->isColumnHidden(U::kIp));
    // A column hidden from the start could come back with no width and still not be seen, so being
    // shown is not enough.
    QVERIFY(users->view()->columnWidth(U::kIp) > 0);
    // The changes made on the pages so far reach the stored settings through this call, which
    // gathers them from the window.
    f.server().SaveConfiguration();
    // A reference into the live settings, so it also shows the result of the second save further
    // down.
    const InterfaceSettings& saved = f.server().settings.window;
    QVERIFY(saved.cb_users_muzzled);
    QVERIFY(!saved.cb_users_leeched);
    QCOMPARE(saved.users_filter, std::string("b?b"));
    QCOMPARE(saved.reg_filter, std::string("d*"));
    QCOMPARE(saved.users_reason, std::string("spam"));
    QCOMPARE(saved.sort_users, int(U::kShared));
    QCOMPARE(saved.sort_bans, int(gui::BansPage::kTimeSet));
    // The hide flags start with the second column, so the flag of a column stands at its number
    // less one.
    QVERIFY(!saved.users_list_hide[U::kIp - 1]);
    QVERIFY(saved.users_list_hide[U::kSize - 1]);
    bans->view()->setColumnWidth(gui::BansPage::kIp, 130);
    f.server().SaveConfiguration();
    // The address has the width just set, the nickname and the admin keep those from the file, and
    // the remaining two are the page's own.
    QCOMPARE(saved.column_widths[ListPageSettings::kBans], std::string("200,130,90,150,150"));
    // Every users column but the last; the hidden ones (size, average by default) as 0.
    const QStringList users_widths = QString::fromStdString(saved.column_widths[ListPageSettings::kUsers]).split(u',');
    // The last column, kComments, is left out, so its number equals the count of widths. Each
    // other column finds its width at its own number.
    QCOMPARE(users_widths.size(), int(U::kComments));
    QCOMPARE(users_widths.at(U::kNick), QStringLiteral("120"));
    QCOMPARE(users_widths.at(U::kSize), QStringLiteral("0"));
    QCOMPARE(users_widths.at(U::kAverage), QStringLiteral("0"));
    // The address column was hidden when the file was read. Shown again by the menu item, it is
    // saved with a real width and not as 0.
    QVERIFY(users_widths.at(U::kIp).toInt() > 0);
  }

  // The menu item only posts a request without text. The file is written by the worker when the
  // request is handled, so it is looked for after the pump.
  void theSharedFileDumpIsAMenuItem() {
    WindowFixture f;
    f.Pump();
    f.window().export_shared_action()->trigger();
    QCOMPARE(TakePosted(f.server()).back(), (Posted{Kind(WindowRequest::kExportSharedList), ""}));
    f.Pump();
    QVERIFY(f.dir().Exists("shared.dat"));
  }

  // Tests the model alone, without window or worker; the batches after the first come from the
  // application's event loop, which the test turns by hand.
  void aLongListFillsInBatches() {
    gui::ListModel model;
    model.SetColumns({QStringLiteral("n")}, {false});
    int filled = 0;
    QObject::connect(&model, &gui::ListModel::Filled, [&filled] { ++filled; });
    // The prefix marks which fill a row came from, so rows of an interrupted fill could be told
    // from those of its successor.
    auto items = [](int count, const QString& prefix) {
      std::vector<gui::ListItem> out(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)].cells = {prefix + QString::number(i)};
      return out;
    };
    // Four full batches and a short one of 7 rows, so the fill takes several turns and does not
    // end on a batch boundary.
    const int rows = 4 * gui::ListModel::kBatchRows + 7;
    model.Fill(items(rows, QStringLiteral("a")));
    // The first batch goes in during the call itself; one turn of the event loop then adds exactly
    // one more, as the next count shows.
    QCOMPARE(model.rowCount(), gui::ListModel::kBatchRows);
    QVERIFY(model.filling());
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(), 2 * gui::ListModel::kBatchRows);
    // A refill in the middle starts over with its own rows.
    model.Fill(items(3, QStringLiteral("b")));
    // Three rows fit into the first batch, so this fill is complete when the call returns, and
    // nothing of the interrupted one is still waiting.
    QVERIFY(!model.filling());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("b0"));
    model.Fill(items(rows, QStringLiteral("c")));
    // Turns the event loop until the fill is done, and fails if that takes too long. The row count
    // behind it would be too high if a batch of an earlier fill had been added late.
    QTRY_VERIFY(!model.filling());
    QCOMPARE(model.rowCount(), rows);
    // Three fills were started but only two were completed. The one cut short by its successor
    // must not report itself as filled.
    QCOMPARE(filled, 2);
  }
};

VELKOR_GUI_SUITE(ListPages);

}  // namespace velkor::test

#include "list_pages_test.moc"
