// The settings dialog over a running server: every page loads from the worker's snapshot and
// applies through it, with the units, ranges, file keys, memos, buttons and visibility rules
// of the pages; the autostart entry and the header band.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "config/config_file.h"
#include "config/profile.h"
#include "gui/autostart.h"
#include "gui/dialogs.h"
#include "gui/header_band.h"
#include "gui/log_pane.h"
#include "gui/settings_dialog.h"
#include "gui/suites.h"
#include "gui/window_fixture.h"
#include "share/share.h"
#include "users/users.h"

namespace velkor::test {

namespace {

// A fixture whose settings dialog is open on its first page.
struct Dialog {
  // The reference d is bound to the dialog that the fixture's window owns, so f must be built
  // first. The pump lets the worker answer the request for the first page, and a test starts with
  // the fields loaded.
  explicit Dialog(FixtureOptions options = {}) : f(std::move(options)), d(*f.window().settings_dialog()) {
    f.window().OpenSettings();
    f.Pump();
  }
  // Selects the page in the tree; the snapshot arrives with the next pass.
  bool Show(const char* page) {
    d.ShowPageNamed(QString::fromUtf8(page));
    f.Pump();
    // True only when the page asked for is the current one and its values have arrived. Tests
    // verify the result, since a control read during loading would not yet hold the server's
    // values.
    return QString::fromUtf8(d.page().name) == QString::fromUtf8(page) && !d.loading();
  }
  void Apply() {
    // A click on a disabled button does nothing, so a page that is still loading can't be applied
    // this way. The pump then carries the requests to the worker and brings the page's fresh
    // values back, which is why tests can read the fields again right after Apply.
    d.change_button()->click();
    f.Pump();
  }
  template <typename T>
  T* c(const char* name) {
    return d.control_as<T>(QString::fromUtf8(name));
  }
  // A setting of the running server in the file's form.
  std::string Memory(const char* section, const char* key) {
    return SettingsProfile(f.server().settings).ReadString(section, key, "<none>");
  }
  // Loads the file anew on each call, so the answer is what has been written so far and not what
  // the server holds in memory. The two differ for settings that wait for the next start.
  std::string File(const char* section, const char* key) {
    Profile p;
    p.LoadFile(f.dir().File("config"));
    return p.ReadString(section, key, "<none>");
  }
  // What the window posted and the worker has not taken yet.
  std::vector<TNapDoubleCmd> Posted() {
    // Taking the requests removes them from the queue, so the worker will not see them. A test can
    // also call this just to throw away what a page load has left there.
    std::vector<TNapDoubleCmd> out;
    TNapDoubleCmd r;
    while (f.server().FromWindowQueue.Take(r)) out.push_back(r);
    return out;
  }

  // Keep f before d: members are initialised in the order of declaration, and d refers to an
  // object reached through f.
  WindowFixture f;
  gui::TVelkorSettings& d;
};

std::string ReadAll(const std::string& path) {
  std::string data;
  ReadWholeFile(path, data);
  return data;
}

// An Exec value read back as the desktop does: the value's escapes, then the quoting, then
// "%%".
QStringList ParseExec(const QString& value) {
  // First pass: undo the escapes of the value itself, where "\s" is a space and a backslash before
  // any other character than n, t, r or s yields that character. A single backslash at the very
  // end is kept as it is.
  QString line;
  for (int i = 0; i < value.size(); ++i) {
    if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
      QChar n = value[++i];
      line += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('t') ? QChar('\t') : n == QLatin1Char('r') ? QChar('\r')
              : n == QLatin1Char('s')                                      ? QChar(' ')
                                                                           : n;
    } else {
      line += value[i];
    }
  }
  // Second pass: split at spaces outside double quotes. A backslash protects the next character
  // only inside quotes; outside it is an ordinary character.
  QStringList args;
  QString arg;
  // inArg is kept apart from the text of the argument, so that a pair of quotes with nothing
  // between them still counts as an empty argument, while several spaces in a row add none.
  bool inArg = false, quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    QChar ch = line[i];
    if (quoted) {
      if (ch == QLatin1Char('\\') && i + 1 < line.size()) arg += line[++i];
      else if (ch == QLatin1Char('"')) quoted = false;
      else arg += ch;
    } else if (ch == QLatin1Char('"')) {
      quoted = inArg = true;
    } else if (ch == QLatin1Char(' ')) {
      if (inArg) args << arg;
      arg.clear();
      inArg = false;
    } else {
      arg += ch;
      inArg = true;
    }
  }
  if (inArg) args << arg;
  // The percent signs come last, when the arguments are already separate: "50%%" becomes "50%".
  for (QString& a : args) a.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return args;
}

// Returns the rest of the first line that starts with "Exec=", or an empty string when there is
// none. A raw line break inside a path would cut the value short here, so the caller would notice
// it.
QString ExecValue(const QString& entry) {
  for (const QString& line : entry.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("Exec="))) return line.mid(5);
  return {};
}

}  // namespace

// Each test builds its own Dialog with its own server and directory, so no test depends on the
// order in which they run.
class Settings : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void showingBuildsTheTreeAndTheBottomPanelFollowsThePageKind() {
    Dialog t;
    QTreeWidget* tree = t.d.tree();
    QCOMPARE(tree->topLevelItemCount(), 4);
    int items = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QVERIFY(tree->topLevelItem(i)->isExpanded());
      // Counts each top item and its direct children: 4 groups and 25 pages below them make the 29
      // expected. A new page in the tree changes this number.
      items += 1 + tree->topLevelItem(i)->childCount();
    }
    QCOMPARE(items, 29);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Server"));
    QCOMPARE(QString::fromUtf8(t.d.page().name), QStringLiteral("sh_main"));
    QCOMPARE(t.d.windowTitle(), QStringLiteral("Settings"));
    // A save page: its values take effect at the next start.
    QCOMPARE(t.d.change_button()->text(), QStringLiteral("Save"));
    QVERIFY(!t.d.change_label()->isHidden());
    QCOMPARE(t.d.header()->text(), QStringLiteral("Server: names, ports and files"));
    QVERIFY(t.Show("sh_users"));
    QCOMPARE(t.d.change_button()->text(), QStringLiteral("Change"));
    QVERIFY(t.d.change_label()->isHidden());
    QCOMPARE(t.d.note_label()->text(), QStringLiteral("Note: press Change on each page to apply its settings."));
    QVERIFY(t.Show("sh_console"));
    QCOMPARE(t.d.change_button()->text(), QStringLiteral("Save"));
    QVERIFY(t.d.change_button()->isDefault());
  }

  void everyPageAppliedAsLoadedLeavesTheSettingsAndTheFilesAsTheyWere() {
    // Values a field shows less exactly than they are held, or in another form, included.
    Dialog t(WithConfig("TimeoutLogin=60500\nAllowedServers=alpha beta\nAlias= spaced \nMaxSearchesPM=5\n"
                        "[Share]\nMinSizeText=1\nMinShareSize=3\n[Blocked]\nCustomClient0=WinMX 3.1\n"
                        "UseCustomMessage=1\n[Levels]\nModerator=Mod\n[Channels]\nIRCStyle=1\n"
                        "[Napigator]\nHost=list.example\nDelay=90000\n"));
    Server& s = t.f.server();
    // The empty slot in the middle matters: the memo shows the lines without it, so writing the
    // memo's text back unasked would lose the slot.
    s.settings.announcements.lines = {"hello", "", "world"};
    // The two line endings differ on purpose. Any rewrite of an untouched file would make them
    // alike, and the comparison at the end would catch it.
    t.f.dir().Write("motd", "Welcome\r\nto the server\n");
    // Both forms are recorded before the first page is shown: the settings in memory as text, and
    // the bytes of the file. They are compared again after each page, so a failure points at the
    // page that caused it.
    const std::string memory = SettingsProfile(s.settings).Text();
    const std::string config = ReadAll(t.f.dir().File("config"));
    // The speed belongs to the console user and not to the settings, so the comparison of the
    // settings' text would miss a change to it.
    const uint8_t speed = s.users->ConsoleUser->OnlineUser->Speed;
    for (const gui::settings::Page& page : gui::settings::Pages()) {
      QVERIFY2(t.Show(page.name), page.name);
      t.Apply();
      QVERIFY2(!t.d.loading(), page.name);
      QCOMPARE(SettingsProfile(s.settings).Text(), memory);
      QVERIFY2(ReadAll(t.f.dir().File("config")) == config, page.name);
    }
    QCOMPARE(s.settings.announcements.lines, (std::vector<std::string>{"hello", "", "world"}));
    QCOMPARE(ReadAll(t.f.dir().File("motd")), std::string("Welcome\r\nto the server\n"));
    QCOMPARE(s.users->ConsoleUser->OnlineUser->Speed, speed);
    QVERIFY(!gui::AutostartEntryPresent(QString::fromStdString(t.f.dir().File("autostart"))));
  }

  void numberFieldsShowTheirUnitKeepTheirRangeAndStoreBack() {
    struct Case {
      const char* page;
      const char* control;
      const char* section;
      const char* key;
      int shown;       // as loaded
      const char* unchanged;  // stored by applying what was loaded
      int typed;
      const char* stored;
    };
    // Fields and stored values differ by a factor: 60 seconds are 60000 ms, 2 hours are 7200
    // seconds, 5 MB are 5242880 bytes. Typed values outside the range end at its edge: 3000 MB is
    // stored as 2147... bytes short of 2 GB, that is 2047 * 1048576 = 2146435072; 9000 hours
    // become 8760, or 31536000 seconds; and a delay of 0 becomes 1 minute, or 60000.
    const Case cases[] = {
        {"sh_users", "edit_users_logintimeout", "Server", "TimeoutLogin", 60, "60000", 45, "45000"},
        // Above the field's bound: shown as the bound, and applying stores the bound.
        {"sh_search", "edit_search_searchespm", "Server", "MaxSearchesPM", 30, "30", 7, "7"},
        {"sh_limits", "edit_limits_memory", "Server", "MemoryLimit", 5, "5242880", 3000, "2146435072"},
        {"sh_minshare", "edit_minshare_minsharesize", "Share", "MinShareSize", 20, "20", 100, "100"},
        {"sh_minshare", "edit_minshare_delay", "Share", "MinShareDelay", 5, "300000", 0, "60000"},
        {"sh_blocked_winmx", "edit_blockmx_bantime", "Blocked", "MXBanTime", 2, "7200", 9000, "31536000"},
        {"sh_share_text", "edit_text_maxsize", "Share", "MaxSizeText", 1048576, "1073741824", 2, "2048"},
        {"sh_napigator", "edit_napigator_delay", "Napigator", "Delay", 1, "60000", 30, "1800000"},
    };
    Dialog t(WithConfig("TimeoutLogin=60000\nMaxSearchesPM=50\nMemoryLimit=5242880\n[Share]\nMinShareSize=20\n"
                        "[Blocked]\nMXBanTime=7200\n"));
    for (const Case& c : cases) {
      QVERIFY2(t.Show(c.page), c.control);
      auto* spin = t.c<QSpinBox>(c.control);
      QVERIFY2(spin, c.control);
      QCOMPARE(spin->value(), c.shown);
      // The page is applied untouched before anything is typed. This shows that loading and
      // storing are inverse to each other, except for the row with 50 searches, where the field
      // can show no more than 30.
      t.Apply();
      QCOMPARE(t.Memory(c.section, c.key), std::string(c.unchanged));
      spin->setValue(c.typed);
      t.Apply();
      QCOMPARE(t.Memory(c.section, c.key), std::string(c.stored));
    }
    QCOMPARE(t.f.server().settings.timeout_login, 45000);
    // The file counts this size in megabytes, but the struct holds bytes: 100 in the file is
    // 104857600 in memory.
    QCOMPARE(t.f.server().settings.share.min_share_size, int64_t{100} * 1048576);
  }

  void aTextThatIsNotANumberCountsAsTheLowerBound() {
    Dialog t;
    QVERIFY(t.Show("sh_users"));
    auto* spin = t.c<QSpinBox>("edit_users_clones");
    // The text is set in the line edit inside the spin box, because setValue takes only numbers
    // and could not leave the field empty.
    spin->findChild<QLineEdit*>()->setText(QString());
    t.Apply();
    QCOMPARE(t.Memory("Server", "MaxClones"), std::string("1"));
    QVERIFY(t.Show("sh_napigator"));
    t.c<QSpinBox>("edit_napigator_port")->setValue(9999);
    t.Apply();
    // The port is edited as a number but held as a string, so the comparison is with text.
    QCOMPARE(t.f.server().settings.napigator.port, std::string("9999"));
  }

  void checkBoxesAndRadioButtonsStoreTheirSetting() {
    Dialog t(WithConfig("AllowLink=7\n"));
    QVERIFY(t.Show("sh_share"));
    auto* disable = t.c<QCheckBox>("cb_share_disable");
    QVERIFY(!disable->isChecked());
    // The box has the opposite sense of its setting: ticked means that allow_share is false.
    disable->setChecked(true);
    t.Apply();
    QVERIFY(!t.f.server().settings.share.allow_share);
    QVERIFY(t.c<QCheckBox>("cb_share_disable")->isChecked());
    // A value no button stands for shows the list button, and applying stores it.
    QVERIFY(t.Show("sh_links"));
    // The button for the list stands for 1 and the one for none stands for 2. The stored 7 matches
    // neither, so it shows as the list, and the apply below turns it into 1.
    QVERIFY(t.c<QAbstractButton>("cb_link_list")->isChecked());
    t.Apply();
    QCOMPARE(t.f.server().settings.allow_link, 1);
    t.c<QAbstractButton>("cb_link_none")->setChecked(true);
    t.c<QLineEdit>("edit_link_list")->setText(QStringLiteral("Alpha BETA"));
    t.Apply();
    QCOMPARE(t.f.server().settings.allow_link, 2);
    // The list is stored in lower case, and so is the blocked client's sign further down, whatever
    // case was typed.
    QCOMPARE(t.f.server().settings.allowed_servers, std::string("alpha beta"));
    QVERIFY(t.Show("sh_blocked"));
    QVERIFY(t.c<QAbstractButton>("cb_block_nomessage")->isChecked());
    // The field's parent is the row, and the row is what the page hides. isHidden reports the
    // row's own flag, so the answer does not depend on whether the windows around it are on
    // screen.
    QVERIFY(t.c<QWidget>("edit_block_message")->parentWidget()->isHidden());
    t.c<QAbstractButton>("cb_block_custommessage")->setChecked(true);
    // No pump is needed before this check: the row follows the button at once, without the worker.
    QVERIFY(!t.c<QWidget>("edit_block_message")->parentWidget()->isHidden());
    t.c<QLineEdit>("edit_block_sign0")->setText(QStringLiteral("WinMX v2.6J"));
    t.Apply();
    QCOMPARE(t.f.server().settings.blocked.use_custom_message, 1);
    QCOMPARE(t.f.server().settings.blocked.custom_clients[0], std::string("winmx v2.6j"));
  }

  void theAliasJoinsWordsAndIsRemovedWhenItIsTheHostName() {
    Dialog t(WithConfig("Alias=old\n"));
    QVERIFY(t.Show("sh_main"));
    auto* alias = t.c<QLineEdit>("edit_main_alias");
    QCOMPARE(alias->text(), QStringLiteral("old"));
    alias->clear();
    // The text is sent as key presses, because what is tested is how the field treats typing: the
    // space must come out as an underscore.
    QTest::keyClicks(alias, QStringLiteral("my server"));
    QCOMPARE(alias->text(), QStringLiteral("my_server"));
    t.Apply();
    QCOMPARE(t.File("Server", "Alias"), std::string("my_server"));
    // The alias takes effect at the next start.
    QCOMPARE(t.f.server().settings.alias, std::string("old"));
    t.c<QLineEdit>("edit_main_alias")->setText(QStringLiteral("localhost"));
    t.Apply();
    // An alias equal to the host name adds nothing, so its key is removed from the file instead of
    // being stored. The field then still shows "localhost", the name in use without an alias.
    QCOMPARE(t.File("Server", "Alias"), std::string("<none>"));
    QCOMPARE(t.c<QLineEdit>("edit_main_alias")->text(), QStringLiteral("localhost"));
  }

  void theMainPageWritesTheFileAndTheListeningAddressReachesTheSave() {
    Dialog t;
    QVERIFY(t.Show("sh_main"));
    QCOMPARE(t.c<QLabel>("lbl_handle")->text(),
             QStringLiteral("(current handle = %1)").arg(t.f.server().settings.server_handle));
    t.c<QLineEdit>("edit_main_host")->setText(QStringLiteral("napster.example"));
    t.c<QLineEdit>("edit_main_listenip")->setText(QStringLiteral("127.0.0.2"));
    t.c<QSpinBox>("edit_main_handle")->setValue(77);
    t.c<QLineEdit>("edit_main_remoteadmin")->setText(QStringLiteral("Owner"));
    t.Apply();
    QCOMPARE(t.File("Server", "ReportHost"), std::string("napster.example"));
    QCOMPARE(t.File("Server", "ServerHandle"), std::string("77"));
    // The host name goes to the file while the running server keeps the old one. The remote admin
    // differs: it is in memory at once.
    QCOMPARE(t.f.server().settings.report_host, std::string("localhost"));
    QCOMPARE(t.f.server().settings.registered_user, std::string("Owner"));
    // The save at the end writes the address in memory: it must be the one applied.
    t.f.server().SaveConfiguration();
    QCOMPARE(t.File("Server", "SocketsInterface"), std::string("127.0.0.2"));
    QCOMPARE(t.File("Server", "RegisteredUser"), std::string("Owner"));
  }

  void editsNotAppliedAreLostWhenThePageIsShownAgain() {
    Dialog t;
    QVERIFY(t.Show("sh_users"));
    t.c<QSpinBox>("edit_users_limit")->setValue(42);
    QVERIFY(t.Show("sh_limits"));
    QVERIFY(t.Show("sh_users"));
    // Showing the page again loads it from the server, so the typed 42 is gone and 500 is back.
    // The restore button does the same without leaving the page.
    QCOMPARE(t.c<QSpinBox>("edit_users_limit")->value(), 500);
    t.c<QSpinBox>("edit_users_limit")->setValue(43);
    t.d.restore_button()->click();
    t.f.Pump();
    QCOMPARE(t.c<QSpinBox>("edit_users_limit")->value(), 500);
    QCOMPARE(t.f.server().settings.max_users, 500);
  }

  void aSnapshotForAPageNoLongerShownIsDropped() {
    Dialog t;
    t.d.ShowPageNamed(QStringLiteral("sh_users"));
    // There is no pump between the two calls, so the snapshot for sh_users is still to come when
    // sh_limits becomes the page. If it were taken for the current page, fields would be filled
    // from the wrong answer.
    t.d.ShowPageNamed(QStringLiteral("sh_limits"));
    QVERIFY(t.d.loading());
    // Change stays disabled until the values are there; otherwise a click could store fields that
    // were never loaded.
    QVERIFY(!t.d.change_button()->isEnabled());
    t.f.Pump();
    QVERIFY(!t.d.loading());
    QCOMPARE(t.c<QSpinBox>("edit_limits_hotlist")->value(), 32);
  }

  void theLevelAndColourDefaultsAreStoredAtOnce() {
    Dialog t(WithConfig("[Levels]\nLeech=Newbie\nElite=Boss\n[Colors]\nclText=255\nclBackground=0\n"));
    QVERIFY(t.Show("sh_levels"));
    QCOMPARE(t.c<QLineEdit>("edit_level_0")->text(), QStringLiteral("Newbie"));
    // The click and a pump are enough here. Unlike edits in the fields, the defaults are stored
    // without pressing Change, and the page is loaded again to show them.
    t.c<QPushButton>("btn_level_default")->click();
    t.f.Pump();
    const std::array<std::string, 6> standard = {"Leech", "User", "Moderator", "Admin", "Elite", "Console"};
    for (size_t i = 0; i < standard.size(); ++i) QCOMPARE(t.f.server().settings.levels.names[i], standard[i]);
    QCOMPARE(t.c<QLineEdit>("edit_level_4")->text(), QStringLiteral("Elite"));

    QVERIFY(t.Show("sh_colors"));
    QCOMPARE(t.d.tree()->palette().color(QPalette::Base), QColor(Qt::black));
    // A colour chosen is shown, and stored only when the page is applied.
    t.d.choose_colour = [](QColor) { return QColor(0, 128, 255); };
    // The number picks the button: 12 belongs to edit_color_text. The chosen colour appears in the
    // field, while the setting keeps 255 until the page is applied.
    t.d.btn_color_chClick(12);
    QCOMPARE(t.d.colour_of(QStringLiteral("edit_color_text")), QColor(0, 128, 255));
    QCOMPARE(t.f.server().settings.colors.clText, 255);
    t.d.btn_color_chClick(25);  // no such button
    t.Apply();
    // A stored colour has red in its lowest byte and blue in its highest, so red 0, green 128 and
    // blue 255 give 0xFF8000.
    QCOMPARE(t.f.server().settings.colors.clText, 0xFF8000);
    // The main window takes the colours applied.
    QCOMPARE(t.f.window().log_main()->palette().color(QPalette::Text), QColor(0, 128, 255));
    t.c<QPushButton>("btn_colors_default")->click();
    t.f.Pump();
    QCOMPARE(t.f.server().settings.colors.clText, 0);
    QCOMPARE(t.f.server().settings.colors.clBackground, 16777215);
    QCOMPARE(t.d.tree()->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(t.d.colour_of(QStringLiteral("edit_color_bg")), QColor(Qt::white));
    QCOMPARE(t.f.window().log_main()->palette().color(QPalette::Base), QColor(Qt::white));
  }

  void anEmptyMemoLineLeavesItsAnnouncementSlotEmpty() {
    Dialog t;
    QVERIFY(t.Show("sh_other"));
    t.c<QPlainTextEdit>("edit_ann_messages")->setPlainText(QStringLiteral("  first \n\nthird"));
    t.Apply();
    // Lines are trimmed, and the empty one keeps its place, so "third" stays in the third slot.
    // The memo, loaded again, leaves empty slots out and shows two lines: compare the settings,
    // not the memo, when the position matters.
    QCOMPARE(t.f.server().settings.announcements.lines, (std::vector<std::string>{"first", "", "third"}));
    QCOMPARE(t.c<QPlainTextEdit>("edit_ann_messages")->toPlainText(), QStringLiteral("first\nthird"));
    // Only 64 lines exist: more memo lines are left out.
    QStringList many;
    for (int i = 0; i < 70; ++i) many << QStringLiteral("line %1").arg(i);
    t.c<QPlainTextEdit>("edit_ann_messages")->setPlainText(many.join(QLatin1Char('\n')));
    t.Apply();
    QCOMPARE(t.f.server().settings.announcements.lines.size(), size_t{64});
    QCOMPARE(t.f.server().settings.announcements.lines.back(), std::string("line 63"));
    t.f.server().SaveConfiguration();
    QCOMPARE(SplitTextLines(ReadAll(t.f.dir().File("announcements"))).size(), size_t{64});
  }

  void theConsoleNameMustBeAValidNickname() {
    Dialog t;
    QStringList refusals;
    t.d.show_refusal = [&refusals](const QString& text) { refusals << text; };
    QVERIFY(t.Show("sh_console"));
    QCOMPARE(t.c<QLineEdit>("edit_console_user")->text(), QStringLiteral("Admin"));
    t.c<QLineEdit>("edit_console_user")->setText(QStringLiteral("operserv"));
    t.Apply();
    // After a refusal nothing is written, and the field keeps the rejected text so that the
    // operator can correct it.
    QCOMPARE(refusals, QStringList{QStringLiteral("不正なユーザー名です")});
    QCOMPARE(t.File("Console", "User"), std::string("<none>"));
    QCOMPARE(t.c<QLineEdit>("edit_console_user")->text(), QStringLiteral("operserv"));
    t.c<QLineEdit>("edit_console_user")->setText(QStringLiteral("admin"));
    t.Apply();
    // Still one refusal, the earlier one: "admin" was accepted, although it differs from the
    // current "Admin" only in case.
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(t.File("Console", "User"), std::string("admin"));
  }

  void theConsoleSpeedIsChangedByTheConsoleUsersCommand() {
    Dialog t;
    // Command 700 as the console user's, seen from its handler.
    std::vector<std::string> commands;
    // The override records the command and sets the speed itself. Without that second step the
    // page, loaded again after the apply, would not show index 8.
    t.f.server().handler_overrides[700] = [&commands](Server& s) {
      commands.push_back(s.current.cmd.cmd);
      s.users->ConsoleUser->OnlineUser->Speed = static_cast<uint8_t>(std::stoi(s.current.cmd.cmd));
    };
    QVERIFY(t.Show("sh_console"));
    auto* speed = t.c<QComboBox>("edit_console_speed");
    // The index in the list is the speed that is sent, here 0 to 10, so the order of the entries
    // must not change.
    QCOMPARE(speed->count(), 11);
    QCOMPARE(speed->itemText(10), QStringLiteral("T3"));
    QCOMPARE(speed->currentIndex(), 0);
    t.Apply();
    // Applying the speed the user already has must send no command at all.
    QVERIFY(commands.empty());  // the speed it has
    speed->setCurrentIndex(8);
    t.Apply();
    QCOMPARE(commands, std::vector<std::string>{"8"});
    QCOMPARE(t.c<QComboBox>("edit_console_speed")->currentIndex(), 8);
  }

  void rowsFollowTheBoxesTheyDependOn() {
    Dialog t;
    QVERIFY(t.Show("sh_blocked_winmx"));
    QWidget* quota = t.c<QWidget>("edit_blockmx_quota")->parentWidget();
    QVERIFY(quota->isHidden());
    t.c<QCheckBox>("cb_blockmx_limit")->setChecked(true);
    QVERIFY(!quota->isHidden());
    QVERIFY(t.Show("sh_users"));
    // This box is hidden itself, whereas for the fields with a caption the test looks at the
    // parent, which is the whole row.
    QVERIFY(t.c<QWidget>("cb_users_reg_allow")->isHidden());
    QVERIFY(t.Show("sh_search"));
    QVERIFY(!t.c<QWidget>("edit_search_maxremote")->parentWidget()->isHidden());
    // This box works the other way round from the quota's: ticking it hides the row.
    t.c<QCheckBox>("cb_search_disable_remote")->setChecked(true);
    QVERIFY(t.c<QWidget>("edit_search_maxremote")->parentWidget()->isHidden());
    QVERIFY(t.Show("sh_sockets"));
    QVERIFY(t.c<QWidget>("edit_sockets_users_send")->parentWidget()->isHidden());
    QVERIFY(!t.c<QWidget>("edit_sockets_servers_send")->parentWidget()->isHidden());
  }

  void theTrayBoxSwitchesTheIconAndBringsTheWindowBack() {
    Dialog t(WithTray());
    QVERIFY(t.f.window().TrayActive());
    QVERIFY(!t.f.window().isVisible());
    QVERIFY(t.Show("sh_interface"));
    QVERIFY(t.c<QCheckBox>("cb_interface_systray")->isChecked());
    t.c<QCheckBox>("cb_interface_systray")->setChecked(false);
    t.Apply();
    QVERIFY(!t.f.window().TrayActive());
    // With the icon gone, a hidden window could no longer be reached, so switching the tray off
    // must also show the window.
    QVERIFY(t.f.window().isVisible());
    QVERIFY(!t.f.window().CollectSettings().show_tray);
    t.f.server().SaveConfiguration();
    QCOMPARE(t.File("Interface", "ShowTray"), std::string("0"));
  }

  void theStartBoxWritesAndRemovesTheAutostartEntry() {
    Dialog t;
    // The entry goes into the fixture's own directory, so the test leaves the desktop's real
    // autostart folder alone.
    const QString dir = QString::fromStdString(t.f.dir().File("autostart"));
    QVERIFY(t.Show("sh_interface"));
    QVERIFY(!t.c<QCheckBox>("cb_interface_startup")->isChecked());
    t.c<QCheckBox>("cb_interface_startup")->setChecked(true);
    t.Apply();
    QVERIFY(gui::AutostartEntryPresent(dir));
    QFile file(gui::AutostartFile(dir));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString programDir = QDir::cleanPath(QString::fromStdString(t.f.server().ProgramDir));
    // The entry is parsed back into arguments instead of being compared as text, so the test holds
    // for any directory name, including one that has to be quoted.
    QCOMPARE(ParseExec(ExecValue(QString::fromUtf8(file.readAll()))),
             (QStringList{QStringLiteral("/opt/velkor/bin/velkor"), QStringLiteral("-dir"), programDir,
                          QStringLiteral("-hide")}));
    QVERIFY(t.c<QCheckBox>("cb_interface_startup")->isChecked());
    t.c<QCheckBox>("cb_interface_startup")->setChecked(false);
    t.Apply();
    QVERIFY(!QFileInfo::exists(gui::AutostartFile(dir)));
  }

  void execArgumentsAreQuotedAsDesktopEntriesRequire() {
    const QStringList paths = {
        QStringLiteral("/usr/bin/velkor"),
        QStringLiteral("/home/a b/My \"Server\""),
        QStringLiteral("/srv/$HOME/`x`/back\\slash"),
        QStringLiteral("/data/100%/it's;here&(now)"),
        QStringLiteral("/tab\there/new\nline"),
    };
    for (const QString& p : paths) {
      // Each path serves as the program and, with "/data dir" added, as the directory. The added
      // space makes even the plain path go through quoting once.
      QString entry = gui::AutostartEntry(p, p + QStringLiteral("/data dir"));
      QString exec = ExecValue(entry);
      // A line break in a path must be written as an escape, or the entry would end in the middle
      // of the command.
      QVERIFY2(!exec.contains(QLatin1Char('\n')), qPrintable(p));
      QCOMPARE(ParseExec(exec), (QStringList{p, QStringLiteral("-dir"), p + QStringLiteral("/data dir"),
                                            QStringLiteral("-hide")}));
    }
    QCOMPARE(gui::QuoteExecArgument(QStringLiteral("/plain/path")), QStringLiteral("/plain/path"));
    // One backslash becomes four: quoting the argument doubles it to two, and escaping the whole
    // value doubles those again. ParseExec undoes the two steps in reverse.
    QCOMPARE(gui::ExecLine({QStringLiteral("a\\b")}), QStringLiteral("\"a\\\\\\\\b\""));
    QCOMPARE(gui::QuoteExecArgument(QStringLiteral("50%")), QStringLiteral("50%%"));
  }

  void theAnnouncerPortListHoldsTheClientPortsAndTheMetaPort() {
    uint16_t second = FreePort(), meta = FreePort();
    // ReportPort is set to the second port so that the list must open on index 1. An index of 0
    // could also come from a list that ignores the setting.
    FixtureOptions o = WithConfig("MetaServer=1\nMetaPort=" + std::to_string(meta) + "\n[Napigator]\nReportPort=" +
                                  std::to_string(second) + "\n");
    o.extra_ports = std::to_string(second);
    Dialog t(std::move(o));
    QVERIFY(t.Show("sh_napigator"));
    auto* list = t.c<QComboBox>("list_napigator_myport");
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    QCOMPARE(entries, (QStringList{QString::number(t.f.port()), QString::number(second), QString::number(meta)}));
    QCOMPARE(list->currentIndex(), 1);
    list->setCurrentIndex(2);
    t.Apply();
    QCOMPARE(t.f.server().settings.napigator.report_port, static_cast<int32_t>(meta));
    // The Dagsta page knows its own setting.
    QVERIFY(t.Show("sh_dagsta"));
    // Index 0 shows that choosing the meta port for Napigator did not carry over to the other
    // announcer's list.
    QCOMPARE(t.c<QComboBox>("list_dagsta_myport")->currentIndex(), 0);
  }

  void passwordAndDisconnectButtonsPostToTheWorker() {
    Dialog t;
    QVERIFY(t.Show("sh_dagsta"));
    // Empties the queue first, so that the count of two below covers the two buttons alone.
    t.Posted();
    t.c<QPushButton>("btn_dagsta_password")->click();
    gui::TVelkorEdit* edit = t.d.password_dialog();
    QVERIFY(edit);
    QCOMPARE(edit->edit()->echoMode(), QLineEdit::Password);
    edit->edit()->setText(QStringLiteral("s3cret"));
    edit->ok_button()->click();
    t.c<QPushButton>("btn_dagsta_disconnect")->click();
    // The requests are read without a pump in between, since a pump would let the worker take them
    // before the test sees them.
    std::vector<TNapDoubleCmd> posted = t.Posted();
    QCOMPARE(posted.size(), size_t{2});
    QCOMPARE(posted[0].kind, static_cast<int32_t>(WindowRequest::kSetDagstaPassword));
    QCOMPARE(posted[0].text1, std::string("s3cret"));
    QCOMPARE(posted[1].kind, static_cast<int32_t>(WindowRequest::kDisconnectAnnouncer));
    QCOMPARE(posted[1].text1, std::string("dagsta"));
    // The registration page's link goes to the service's host.
    t.c<QLabel>("Label137")->linkActivated(QStringLiteral("x"));
    QCOMPARE(t.f.opened(), QStringList{QStringLiteral("http://dagsta.invalid/")});
  }

  void theMotdIsHandedOverAndAQueuedSaveCannotBringTheOldOneBack() {
    Dialog t;
    t.f.dir().Write("motd", "old text\n");
    // Puts the old text into the server's memory as well as the file. A save would therefore have
    // something old to write back.
    LoadMotd(t.f.server());
    QVERIFY(t.Show("sh_motd"));
    QCOMPARE(t.c<QPlainTextEdit>("edit_motd")->toPlainText(), QStringLiteral("old text"));
    t.c<QPlainTextEdit>("edit_motd")->setPlainText(QStringLiteral("new\ntext"));
    // The hourly save may be waiting on either side of the page's requests.
    t.f.server().PostToWorker(WindowRequest::kSaveAll);
    // The button is clicked directly, not through Apply, because Apply would pump and the second
    // save could no longer stand in the queue behind the page's requests.
    t.d.change_button()->click();
    t.f.server().PostToWorker(WindowRequest::kSaveAll);
    t.f.Pump();
    QCOMPARE(ReadAll(t.f.dir().File("motd")), std::string("new\ntext\n"));
    // File, memory and field are all checked. If only the file had been replaced, the save queued
    // after the page would have written the old lines over it.
    QCOMPARE(t.f.server().users->MotdLines.ToVector(), (std::vector<std::string>{"new", "text"}));
    QCOMPARE(t.c<QPlainTextEdit>("edit_motd")->toPlainText(), QStringLiteral("new\ntext"));
  }

  void anExtensionListAppliedRebuildsTheSets() {
    Dialog t;
    QVERIFY(t.Show("sh_share_mp3"));
    QVERIFY(!t.f.server().share->extensions.Contains(0, "flac"));
    t.c<QLineEdit>("edit_mp3_ext")->setText(QStringLiteral("mp3 FLAC"));
    t.c<QCheckBox>("cb_mp3_24")->setChecked(false);
    t.Apply();
    // The sets are rebuilt in the running server, not just the setting's text. "FLAC" is found as
    // "flac", and "ogg", which the new list leaves out, is not in the set.
    QVERIFY(t.f.server().share->extensions.Contains(0, "flac"));
    QVERIFY(!t.f.server().share->extensions.Contains(0, "ogg"));
    QVERIFY(!t.f.server().settings.share.BitrateAccepted(24));
  }

  void theLogPageSwitchesTheWindowsLogMenuToo() {
    Dialog t;
    QVERIFY(t.Show("sh_log"));
    QVERIFY(!t.c<QCheckBox>("cb_log_search")->isChecked());
    t.c<QCheckBox>("cb_log_search")->setChecked(true);
    t.Apply();
    QVERIFY(t.f.server().settings.log.search);
    // The window reports its own log switches through CollectSettings, so the server's copy and
    // the window's must both change, or the two would disagree.
    QVERIFY(t.f.window().CollectSettings().log.search);
  }

  void theHeaderBandIsAGradientWithTheHeadingInWhite() {
    const QColor face(236, 236, 236);
    QFont bold;
    bold.setBold(true);
    // The band is painted into an image, so exact pixels can be read without a screen. At the left
    // edge the halves of face and purple give (192, 155, 214), with 311 / 2 rounded down for
    // green.
    QImage band = gui::PaintHeaderBand(QSize(300, 26), QStringLiteral("Heading"), bold, face);
    QCOMPARE(band.size(), QSize(300, 26));
    // The left edge halfway between the face and the purple, the top and bottom lines and the
    // right end the face colour.
    QCOMPARE(QColor(band.pixel(0, 13)), QColor((236 + 148) / 2, (236 + 75) / 2, (236 + 192) / 2));
    QCOMPARE(QColor(band.pixel(200, 0)), face);
    QCOMPARE(QColor(band.pixel(200, 25)), face);
    QCOMPARE(QColor(band.pixel(299, 13)), face);
    // The gradient starts purple, and the heading is drawn in white over its soft shadow.
    QColor start(band.pixel(3, 24));
    // The margin of 60 leaves room for the gradient's first steps towards the face colour, which
    // is a grey and has no difference between blue and green.
    QVERIFY(start.blue() > start.green() + 60);
    bool white = false;
    // Fonts differ between systems, so the test looks for one pure white pixel in the area of the
    // heading and not for the shape of the letters.
    for (int x = 10; x < 80; ++x)
      for (int y = 4; y < 22; ++y) white = white || band.pixel(x, y) == qRgb(255, 255, 255);
    QVERIFY(white);
    // Another heading must change the picture, which shows that the text passed in is really
    // drawn.
    QVERIFY(gui::PaintHeaderBand(QSize(300, 26), QStringLiteral("Other"), bold, face) != band);
  }
};

VELKOR_GUI_SUITE(Settings);

}  // namespace velkor::test

#include "settings_test.moc"
