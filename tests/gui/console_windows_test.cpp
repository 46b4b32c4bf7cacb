// The operator's console windows over a real in-process server, with test clients as the
// other users: private messages with "im.log", away mode and its automatic reply, the
// message sounds, channel windows with their members, input and member actions, whois
// windows, the invitation dialog and the channel attributes dialog.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include "chat/chat.h"
#include "gui/channel_dialogs.h"
#include "gui/channel_window.h"
#include "gui/chat_window.h"
#include "gui/colours.h"
#include "gui/console_windows.h"
#include "gui/log_pane.h"
#include "gui/message_text.h"
#include "gui/sound_player.h"
#include "gui/suites.h"
#include "gui/whois_window.h"
#include "gui/window_fixture.h"

namespace velkor::test {

namespace {

constexpr const char* kConfig = "MaxClones=5\n";

// The bytes are read as UTF-8 and invalid ones are replaced, so a test about bytes that are not
// UTF-8 has to compare the std::string itself.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// What the window posted for the worker, oldest first, as "kind payload"; taken from the
// queue (Repost puts them back to be run).
std::vector<TNapDoubleCmd> TakePosted(Server& s) {
  // Taking empties the queue. Tests use this in two ways: before an action, to discard what the
  // set-up posted, and after it, to see what the action posted. The second use must come before
  // the next f.Pump(), since that lets the worker consume the records.
  std::vector<TNapDoubleCmd> out;
  TNapDoubleCmd r;
  while (s.FromWindowQueue.Take(r)) out.push_back(r);
  return out;
}

// The record's id and second text are left out. A record without text keeps the separating blank,
// hence expected values such as "431 ".
QStringList Describe(const std::vector<TNapDoubleCmd>& posted) {
  QStringList out;
  for (const TNapDoubleCmd& r : posted) out.append(QString::number(r.kind) + " " + Q(r.text1));
  return out;
}

// All four fields go back in their old order, so after the next pump the server is in the state it
// would have reached had the records never been taken out.
void Repost(Server& s, const std::vector<TNapDoubleCmd>& posted) {
  for (const TNapDoubleCmd& r : posted) s.FromWindowQueue.Post(r.kind, r.id, r.text1, r.text2);
}

// An empty log gives an empty string, so a comparison fails with a readable message instead of
// asking for line -1.
QString LastLine(gui::LogPane* log) { return log->LineCount() ? log->LineText(log->LineCount() - 1) : QString(); }

// Removes the prefix of a console pane line up to and including the first "]: ". The line must
// contain that mark: without it indexOf returns -1 and just the first two characters are cut.
QString Tail(const QString& line) { return line.mid(line.indexOf(QStringLiteral("]: ")) + 3); }

// A short silent wave file.
std::string SilentWave() {
  std::string wav = "RIFF";
  // RIFF numbers are little-endian, so the lowest byte is appended first whatever the byte order
  // of the machine.
  auto u32 = [&wav](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&wav](uint16_t v) {
    wav += static_cast<char>(v & 0xFF);
    wav += static_cast<char>(v >> 8);
  };
  // The RIFF size covers everything after this field: 4 bytes "WAVE", 24 bytes for the format
  // chunk, 8 bytes for the data chunk's header and 800 bytes of samples.
  u32(36 + 800);
  wav += "WAVEfmt ";
  // The format chunk holds 16 bytes: PCM, one channel, 8000 samples per second, 8000 bytes per
  // second, 1 byte per sample frame and 8 bits per sample. The 800 data bytes therefore last a
  // tenth of a second.
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  wav += "data";
  u32(800);
  // Samples of 8 bits are unsigned in a wave file, so silence is the midpoint 128 and not 0.
  wav += std::string(800, static_cast<char>(128));
  return wav;
}

// Splitting after the final CR LF leaves an empty last piece, which is removed so that the size
// equals the number of log entries. Empty text gives no lines at all.
QStringList ImLogLines(const WindowFixture& f) {
  QString text = Q(f.dir().Read("im.log"));
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The date and time of an "im.log" line written at the fixture clock's calendar time.
QString ImStamp(uint32_t unix) {
  // The time is formatted in the local time zone, so expected values must be built here and not
  // written as literals, which would fit one zone only.
  return "[" + QDateTime::fromSecsSinceEpoch(unix).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + "]";
}

// A 604 answer as the server sends it, for bob, with the given online seconds and port.
std::string WhoisAnswer(int seconds, const std::string& port) {
  // Fields that contain blanks are quoted so that they stay one argument. The channel list ends
  // with a blank inside its quotes, and that blank shows up again in the whois window.
  return "bob User " + std::to_string(seconds) +
         " \"#a #b \" Active 12 1 2 3 \"client 1.0\" 40 50 10.0.0.7 " + port + " 6699 \"Velkor here\" velkor.example";
}

// Posts the join as if a window had asked for it and pumps twice, so that the worker can run it
// and the answers can reach the window. The result is null when no channel window has opened, so
// callers check it before use.
gui::TVelkorChannelWindow* JoinAsConsole(WindowFixture& f, const std::string& channel) {
  f.server().FromWindowQueue.Post(400, 0, channel);
  f.Pump(2);
  return f.window().console_windows()->FindChannelWindow(Q(channel));
}

}  // namespace

// Each private slot is one QtTest test function, and those that need a server build their own
// WindowFixture, so no state passes from test to test. A typical test lets a client send a packet
// or posts a record, pumps so that server and window exchange their records, and then checks the
// window's text, the log file or the queue. Numbers in posted and sent records are the protocol's
// command codes.
class ChatWindows : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // ---------------------------------------------------------------- private messages

  void anIncomingMessageOpensAChatWindowAndIsLogged() {
    WindowFixture f(WithConfig(kConfig));
    gui::ConsoleWindows* windows = f.window().console_windows();
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    // Tags and entities in the message must appear literally; a log pane that took its lines as
    // rich text would show different characters.
    bob.Send(205, "Admin hello <b>there</b> &amp;");
    f.Pump(3);
    gui::TVelkorChatWindow* w = windows->FindChatWindow(QStringLiteral("BOB"));  // keys compare lower-cased
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Private chat with bob"));
    QCOMPARE(LastLine(w->log()), QStringLiteral("<bob> hello <b>there</b> &amp;"));
    QCOMPARE(w->log()->LineColour(w->log()->LineCount() - 1), gui::ToQColor(WindowColours{}.chat_message));
    // The arrow points from the sender to the receiver, both names standing in the order console
    // user, partner. The exact time can be compared because the stamp comes from the fixture's
    // clock.
    QCOMPARE(ImLogLines(f), QStringList{ImStamp(f.clock().Unix()) + " <Admin←bob> hello <b>there</b> &amp;"});

    // A text with line breaks stays one line of the log.
    bob.Send(205, "Admin one\r\ntwo\nthree");
    f.Pump(3);
    QCOMPARE(windows->chat_window_count(), 1);
    QCOMPARE(ImLogLines(f).size(), 2);
    // CR and LF each become a blank, so "\r\n" leaves two blanks after "one" and "\n" leaves one
    // after "two". A raw line break would have counted as a further log entry.
    QVERIFY(ImLogLines(f).last().endsWith(QStringLiteral("<Admin←bob> one  two three")));
    // Bytes that are not UTF-8 are logged as they came.
    bob.Send(205, "Admin caf\xe9");
    f.Pump(3);
    const std::string log = f.dir().Read("im.log");
    // The expected ending is exactly 8 bytes long. The size is checked first because size() - 8 is
    // unsigned and would wrap for a shorter log.
    QVERIFY(log.size() > 8 && log.compare(log.size() - 8, 8, "> caf\xe9\r\n") == 0);
  }

  void enterInAChatWindowSendsTheMessageAndEchoesIt() {
    WindowFixture f(WithConfig(kConfig));
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    gui::TVelkorChatWindow* w = f.window().console_windows()->ShowChatWindow(QStringLiteral("bob"));
    QVERIFY(w);
    QTest::keyClicks(w->edit(), QStringLiteral("hi bob"));
    QTest::keyClick(w->edit(), Qt::Key_Return);
    // The input is emptied at once, before the worker has handled the message.
    QVERIFY(w->edit()->text().isEmpty());
    std::optional<Packet> got = bob.ReadUntil(205, f.pump());
    QVERIFY(got);
    QCOMPARE(got->payload, std::string("Admin hi bob"));
    f.Pump();
    QCOMPARE(LastLine(w->log()), QStringLiteral("<Admin> hi bob"));
    QCOMPARE(w->log()->LineColour(w->log()->LineCount() - 1), gui::ToQColor(0x000000));
    QCOMPARE(ImLogLines(f), QStringList{ImStamp(f.clock().Unix()) + " <Admin→bob> hi bob"});
  }

  void theChatMenuPostsItsCommands() {
    WindowFixture f(WithConfig(kConfig));
    gui::TVelkorChatWindow* w = f.window().console_windows()->ShowChatWindow(QStringLiteral("bob"));
    QVERIFY(w);
    TakePosted(f.server());
    for (QAction* a : {w->mnu_hotlist(), w->mnu_friend(), w->mnu_whois(), w->mnu_ignore()}) a->trigger();
    // The records must appear in the order in which the actions were triggered: hotlist, friend,
    // whois, ignore. All but the friend command consist of the code and the nick; that one also
    // carries the word "add".
    QCOMPARE(Describe(TakePosted(f.server())),
             (QStringList{"207 bob", "8115 add bob", "603 bob", "322 bob"}));
    // QPointer turns null when its object is destroyed. Closing takes the window out of the count
    // at once but leaves the deletion to a deferred event, which sendPostedEvents delivers here
    // because no event loop is running.
    QPointer<gui::TVelkorChatWindow> guard(w);
    w->mnu_close()->trigger();
    QCOMPARE(f.window().console_windows()->chat_window_count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());  // freed when closed
  }

  void aMessageThatCannotBeLoggedIsNotShown() {
    WindowFixture f(WithConfig(kConfig));
    QVERIFY(QDir().mkpath(QString::fromStdString(f.dir().File("im.log"))));  // a folder: no file can be opened
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    // The pane is emptied after the login, so a count of 0 below speaks about the message alone.
    f.window().log_console()->Clear();
    bob.Send(205, "Admin lost");
    f.Pump(3);
    QCOMPARE(f.window().console_windows()->chat_window_count(), 0);
    QCOMPARE(f.window().log_console()->LineCount(), 0);
  }

  void awayModeAnswersOncePerFifteenSecondsPerSender() {
    WindowFixture f(WithConfig(kConfig));
    gui::TVelkorWindow& win = f.window();
    win.away_box()->setChecked(true);
    win.away_message_edit()->setText(QStringLiteral("gone fishing"));
    win.chat_sound_box()->setChecked(true);
    // The sound files must exist here. Without them nothing would play in any case, and the check
    // for silence at the end would prove nothing about away mode.
    f.dir().Write("newmsg1.wav", SilentWave());
    f.dir().Write("newmsg2.wav", SilentWave());
    TestClient bob, carol;
    QVERIFY(f.Login(bob, "bob"));
    QVERIFY(f.Login(carol, "carol"));
    win.log_console()->Clear();

    bob.Send(205, "Admin are you there");
    f.Pump(3);
    std::optional<Packet> reply = bob.ReadUntil(205, f.pump());
    QVERIFY(reply);
    QCOMPARE(reply->payload, std::string("Admin gone fishing"));
    // Shown in the console pane; the automatic reply is logged but opens no window.
    QCOMPARE(Tail(LastLine(win.log_console())), QStringLiteral("<bob> are you there"));
    QCOMPARE(win.console_windows()->chat_window_count(), 0);
    // One entry is the received message, the other the automatic reply to it.
    QCOMPARE(ImLogLines(f).size(), 2);
    QVERIFY(ImLogLines(f)[1].endsWith(QStringLiteral("<Admin→bob> gone fishing")));

    // The first reply was sent at 0 s. The message at 10 s gets none, and the one at 16 s is
    // answered again. Had the unanswered message restarted the wait, only 6 s would have passed by
    // then and no reply would come.
    f.Advance(10000);
    bob.Send(205, "Admin hello?");
    f.Pump(3);
    QVERIFY(!bob.ReadUntil(205, f.pump(), 20));  // within 15 seconds: no second reply
    f.Advance(6000);
    bob.Send(205, "Admin still there?");
    f.Pump(3);
    QVERIFY(bob.ReadUntil(205, f.pump()));  // answered again after 15 seconds
    // Carol writes right after bob got his second reply and is still answered, so the wait is kept
    // for each sender and not for the console as a whole.
    carol.Send(205, "Admin hi");
    f.Pump(3);
    reply = carol.ReadUntil(205, f.pump());
    QVERIFY(reply);  // another sender is answered at once
    QCOMPARE(reply->payload, std::string("Admin gone fishing"));
    carol.Send(205, "Admin hi again");
    f.Pump(3);
    QVERIFY(!carol.ReadUntil(205, f.pump(), 20));
    QVERIFY(win.sounds()->started().isEmpty());  // away mode plays no sound
    QCOMPARE(win.console_windows()->chat_window_count(), 0);
  }

  void awayModeWithThePopupBoxOpensTheWindow() {
    WindowFixture f(WithConfig(kConfig));
    f.window().away_box()->setChecked(true);
    f.window().away_popup_box()->setChecked(true);
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    bob.Send(205, "Admin ping");
    f.Pump(3);
    QVERIFY(bob.ReadUntil(205, f.pump()));
    gui::TVelkorChatWindow* w = f.window().console_windows()->FindChatWindow(QStringLiteral("bob"));
    QVERIFY(w);
    // With the sender's window open the automatic reply is echoed in it.
    QCOMPARE(LastLine(w->log()), QStringLiteral("<Admin> (自動応答)ただいま近くにおりません。IMありがとう"));
    QCOMPARE(w->log()->LineText(0), QStringLiteral("<bob> ping"));
  }

  void messageSoundsTellANewSenderFromAnOpenWindow() {
    WindowFixture f(WithConfig(kConfig));
    f.window().chat_sound_box()->setChecked(true);
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    bob.Send(205, "Admin first");
    f.Pump(3);
    QVERIFY(f.window().sounds()->started().isEmpty());  // no sound files: nothing plays
    // With the window closed, bob counts as a new sender again: his next message plays newmsg1.wav
    // and opens a window, and the one after that finds the window open and plays newmsg2.wav.
    f.window().console_windows()->FindChatWindow(QStringLiteral("bob"))->close();
    f.dir().Write("newmsg1.wav", SilentWave());
    f.dir().Write("newmsg2.wav", SilentWave());
    bob.Send(205, "Admin again");
    f.Pump(3);
    bob.Send(205, "Admin and again");
    f.Pump(3);
    const QStringList& played = f.window().sounds()->started();
    QCOMPARE(played.size(), 2);
    QVERIFY(played[0].endsWith(QStringLiteral("/newmsg1.wav")));
    QVERIFY(played[1].endsWith(QStringLiteral("/newmsg2.wav")));
  }

  void wallopsAsMessagesGoToTheSendersWindow() {
    WindowFixture f(WithConfig(std::string(kConfig) + "[Channels]\nWallopAsMessage=1\n"));
    // The record goes straight into the window's queue, so alice need not be logged in. The first
    // word of the text is the sender and the rest is the message.
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 627, "alice look here");
    f.Pump();
    gui::TVelkorChatWindow* w = f.window().console_windows()->FindChatWindow(QStringLiteral("alice"));
    QVERIFY(w);
    QCOMPARE(LastLine(w->log()), QStringLiteral("<wallop/alice> look here"));
    // In away mode without the popup box they stay in the console pane.
    f.window().away_box()->setChecked(true);
    f.window().log_console()->Clear();
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 627, "carl hear this");
    f.Pump();
    QCOMPARE(Tail(LastLine(f.window().log_console())), QStringLiteral("<carl> hear this"));
    QVERIFY(!f.window().console_windows()->FindChatWindow(QStringLiteral("carl")));
  }

  void aHotlistLoginPlaysItsSoundAndRefillsTheHotlist() {
    WindowFixture f(WithConfig(std::string(kConfig) + "HotlistSound=1\n"));
    f.dir().Write("hotlistlogin.wav", SilentWave());
    // Code 207 puts bob on the console user's hotlist. It has to be handled before he logs in, or
    // his login would not be announced.
    f.server().FromWindowQueue.Post(207, 0, "bob");
    f.Pump();
    TakePosted(f.server());
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    f.Pump();
    QCOMPARE(f.window().sounds()->started().size(), 1);
    QVERIFY(f.window().sounds()->started().first().endsWith(QStringLiteral("/hotlistlogin.wav")));
    // Both a log-in and a log-out refill the hotlist view (the window's request, taken here
    // before the worker runs it).
    for (const auto& [code, payload] : {std::pair{209, "bob 3"}, std::pair{210, "bob"}}) {
      // 209 reports a login and 210 a logout. SyncLog and Deliver take the place of Pump, which
      // would also run the worker and so empty the queue that is checked next.
      f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, code, payload);
      f.server().SyncLog();
      f.Deliver();
      QCOMPARE(Describe(TakePosted(f.server())), QStringList{"20009 "});
    }
    // One sound comes from the real login and one from the posted 209 record; 210 adds none.
    QCOMPARE(f.window().sounds()->started().size(), 2);  // the sound is the log-in's only
  }

  void chatMinimizeOpensNewChatWindowsMinimised() {
    WindowFixture f(WithConfig(std::string(kConfig) + "[Channels]\nChatMinimize=1\n"));
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    bob.Send(205, "Admin psst");
    f.Pump(3);
    gui::TVelkorChatWindow* w = f.window().console_windows()->FindChatWindow(QStringLiteral("bob"));
    QVERIFY(w);
    QVERIFY(w->isMinimized());
    QCOMPARE(LastLine(w->log()), QStringLiteral("<bob> psst"));
  }

  // ---------------------------------------------------------------- window lines

  void windowLinesKeepTheirLimit() {
    WindowFixture f(WithConfig(kConfig));
    gui::ConsoleWindows* windows = f.window().console_windows();
    gui::TVelkorChatWindow* chat = windows->ShowChatWindow(QStringLiteral("bob"));
    QVERIFY(chat);
    // One line more than the limit of 300 pushes out the oldest, so the first line left is "2".
    // Channel windows follow the same rule with a limit of 1000.
    for (int i = 1; i <= 301; ++i) windows->AddWindowLine(chat, 0, QString::number(i));
    QCOMPARE(chat->log()->LineCount(), 300);
    QCOMPARE(chat->log()->LineText(0), QStringLiteral("2"));
    gui::TVelkorChannelWindow* channel = JoinAsConsole(f, "#lines");
    QVERIFY(channel);
    // Joining has already written lines, which would otherwise count towards the limit.
    channel->log()->Clear();
    for (int i = 1; i <= 1001; ++i) windows->AddWindowLine(channel, 0, QString::number(i));
    QCOMPARE(channel->log()->LineCount(), 1000);
    QCOMPARE(channel->log()->LineText(0), QStringLiteral("2"));
    QCOMPARE(LastLine(channel->log()), QStringLiteral("1001"));
  }

  void aLineFlashesAnInactiveWindowElevenTimes() {
    WindowFixture f(WithConfig(std::string(kConfig) + "[Channels]\nChatFlash=1\n"));
    gui::ConsoleWindows* windows = f.window().console_windows();
    gui::TVelkorChatWindow* w = windows->ShowChatWindow(QStringLiteral("bob"));
    QVERIFY(w);
    QCOMPARE(w->flash_count(), 100);  // a new window does not flash
    const QString caption = w->windowTitle();
    // A line starts the flashing only in a window that is not active, so the application is left
    // without an active window first.
    QApplication::setActiveWindow(nullptr);
    windows->AddWindowLine(w, 0, QStringLiteral("news"));
    QCOMPARE(w->flash_count(), 0);
    int changes = 0;
    QString last = caption;
    // The counter runs from 0 to 10 here and each step switches the caption. Eleven switches are
    // an odd number, so the caption ends up in its flashed form and needs the extra step below to
    // return to normal.
    for (int step = 0; step < 11; ++step) {
      w->FlashStep();
      if (w->windowTitle() != last) ++changes;
      last = w->windowTitle();
    }
    QCOMPARE(changes, 11);
    QVERIFY(w->caption_flashed());
    w->FlashStep();  // at 11 the caption is restored
    QCOMPARE(w->windowTitle(), caption);
    // From 12 on a step changes nothing, just as with the starting value of 100.
    QCOMPARE(w->flash_count(), 12);
    w->FlashStep();
    QCOMPARE(w->windowTitle(), caption);
  }

  void theSettingsDialogsWindowOptionsReachOpenWindows() {
    WindowFixture f(WithConfig(kConfig));
    gui::ConsoleWindows* windows = f.window().console_windows();
    gui::TVelkorChatWindow* w = windows->ShowChatWindow(QStringLiteral("bob"));
    QVERIFY(w);
    windows->AddWindowLine(w, 0, QStringLiteral("before"));
    QCOMPARE(w->flash_count(), 100);
    SettingsChange change;
    // 15790320 is 0xF0F0F0. With three equal bytes the expected colour does not depend on the
    // order of red and blue.
    change.memory = {{"Channels", "ChatFlash", "1"}, {"Colors", "clBackground", "15790320"}};
    f.server().FromWindowQueue.Post(WindowRequest::kApplySettings, EncodeSettingsChange(change));
    f.Pump();
    // The same call left the counter at 100 before the change; now it starts the flashing, so the
    // window opened earlier uses the new setting.
    windows->AddWindowLine(w, 0, QStringLiteral("after"));
    QCOMPARE(w->flash_count(), 0);
    QCOMPARE(w->log()->palette().color(QPalette::Base), gui::ToQColor(15790320));
  }

  void placeholdersAreFilledInOnePass() {
    // Values that have been filled in are not searched again. Replacing $2 first and $1 afterwards
    // would turn the inserted "bob $1" into "bob #a". A placeholder without a value, $4 in the
    // second case, becomes empty.
    QCOMPARE(gui::FillMessage(QStringLiteral("$2 joined $1 ($3)"), {"#a", "bob $1", "x"}),
             QStringLiteral("bob $1 joined #a (x)"));
    QCOMPARE(gui::FillMessage(QStringLiteral("$1 and $4"), {"a"}), QStringLiteral("a and "));
  }

  // ---------------------------------------------------------------- channel windows

  void aChannelWindowFollowsTheChannel() {
    WindowFixture f(WithConfig(kConfig));
    gui::TVelkorChannelWindow* w = JoinAsConsole(f, "#test");
    QVERIFY(w);
    // The join's topic line names the channel's default topic.
    QCOMPARE(w->windowTitle(), "#test: " + Q(f.server().chat->channels.Find("#test")->Topic));
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    bob.Send(400, "#test");
    f.Pump(3);
    QCOMPARE(w->MemberNicks(), (QStringList{"Admin", "bob"}));
    QCOMPARE(w->MemberTexts().last(), QStringLiteral("bob (33.6, 0 files)"));
    QCOMPARE(LastLine(w->log()), QStringLiteral("*** bob joined (33.6, 0 files, 127.0.0.1)"));
    QCOMPARE(w->log()->LineColour(w->log()->LineCount() - 1), gui::ToQColor(0xA06000));

    bob.Send(402, "#test hello <i>all</i>");
    f.Pump(3);
    QCOMPARE(LastLine(w->log()), QStringLiteral("<bob> hello <i>all</i>"));
    // 824 carries an action: it is shown as the nick followed by the text, without angle brackets
    // and in a colour of its own.
    bob.Send(824, "#test waves at everybody");
    f.Pump(3);
    QCOMPARE(LastLine(w->log()), QStringLiteral(" bob waves at everybody"));
    QCOMPARE(w->log()->LineColour(w->log()->LineCount() - 1), gui::ToQColor(0x606000));
    bob.Send(824, "#test \"\"\"");  // the text is one double quote
    f.Pump(3);
    // On the wire the text is three quotes. The first opens the argument, the second does not
    // close it because no blank follows, and the third closes it at the end, which leaves one
    // quote as the text.
    QCOMPARE(LastLine(w->log()), QStringLiteral(" bob \""));  // a lone double quote stays

    QTest::keyClicks(w->edit(), QStringLiteral("hello bob"));
    QTest::keyClick(w->edit(), Qt::Key_Return);
    f.Pump(2);
    QCOMPARE(LastLine(w->log()), QStringLiteral("<Admin> hello bob"));
    QCOMPARE(w->log()->LineColour(w->log()->LineCount() - 1), gui::ToQColor(0x404040));
    // Other 403 packets may come before the awaited one, so the loop reads on until it matches. It
    // also ends when nothing more arrives, and the check after it then fails.
    std::optional<Packet> got = bob.ReadUntil(403, f.pump());
    while (got && got->payload != "#test Admin hello bob") got = bob.ReadUntil(403, f.pump());
    QVERIFY(got);

    // Input that starts with '>' is a channel command. The new topic comes back from the server
    // and changes both the caption and the log, with the angle brackets kept as text.
    QTest::keyClicks(w->edit(), QStringLiteral(">topic A <new> topic"));
    QTest::keyClick(w->edit(), Qt::Key_Return);
    f.Pump(3);
    QCOMPARE(w->windowTitle(), QStringLiteral("#test: A <new> topic"));
    QCOMPARE(LastLine(w->log()), QStringLiteral("*** Topic: A <new> topic"));

    bob.Send(401, "#test");
    f.Pump(3);
    QCOMPARE(w->MemberNicks(), QStringList{"Admin"});
    QCOMPARE(LastLine(w->log()), QStringLiteral("*** bob left"));
  }

  void slashOpBobPostsAChannelCommandLine() {
    WindowFixture f(WithConfig(kConfig));
    gui::TVelkorChannelWindow* w = JoinAsConsole(f, "#ops");
    QVERIFY(w);
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    bob.Send(400, "#ops");
    f.Pump(3);
    TakePosted(f.server());
    QTest::keyClicks(w->edit(), QStringLiteral("/op bob"));
    QTest::keyClick(w->edit(), Qt::Key_Return);
    std::vector<TNapDoubleCmd> posted = TakePosted(f.server());
    // The leading slash is turned into '>' on the way out, so both spellings reach the server as
    // the same channel command. The history further down still holds the line as it was typed.
    QCOMPARE(Describe(posted), QStringList{"402 #ops >op bob"});
    // Taking the record only showed its text; it is put back so that the server runs it and bob
    // really becomes an operator.
    Repost(f.server(), posted);
    f.Pump(2);
    TChannel* ch = f.server().chat->channels.Find("#ops");
    QVERIFY(ch);
    QVERIFY(ch->Operators.Contains("bob", true));

    // ">cls", in any case, clears the log and sends nothing.
    QVERIFY(w->log()->LineCount() > 0);
    QTest::keyClicks(w->edit(), QStringLiteral(">CLS"));
    QTest::keyClick(w->edit(), Qt::Key_Return);
    QCOMPARE(w->log()->LineCount(), 0);
    QVERIFY(TakePosted(f.server()).empty());

    // Both lines are in the history: Up walks back, stopping at the first; Down past the
    // last empties the input.
    QCOMPARE(w->edit()->history(), (QStringList{"/op bob", ">CLS"}));
    // The position starts one past the last entry. Up moves to entry 1 and then to entry 0, where
    // the third Up stays; Down moves to entry 1 and then past the end, where the input is empty.
    QTest::keyClick(w->edit(), Qt::Key_Up);
    QCOMPARE(w->edit()->text(), QStringLiteral(">CLS"));
    QTest::keyClick(w->edit(), Qt::Key_Up);
    QTest::keyClick(w->edit(), Qt::Key_Up);
    QCOMPARE(w->edit()->text(), QStringLiteral("/op bob"));
    QTest::keyClick(w->edit(), Qt::Key_Down);
    QCOMPARE(w->edit()->text(), QStringLiteral(">CLS"));
    QTest::keyClick(w->edit(), Qt::Key_Down);
    QVERIFY(w->edit()->text().isEmpty());
  }

  void theInputHistoryKeepsTheLastHundredLines() {
    gui::HistoryEdit edit;
    for (int i = 1; i <= 101; ++i) edit.AddToHistory(QString::number(i));
    // The 101st line pushes out the oldest, "1". Position 100 is one past the last index, 99, so
    // the first Up shows the newest line.
    QCOMPARE(edit.history().size(), 100);
    QCOMPARE(edit.history().first(), QStringLiteral("2"));
    QCOMPARE(edit.history_position(), 100);
    QTest::keyClick(&edit, Qt::Key_Up);
    QCOMPARE(edit.text(), QStringLiteral("101"));
  }

  void memberActionsPostOneLinePerSelectedMember() {
    WindowFixture f(WithConfig(kConfig));
    gui::TVelkorChannelWindow* w = JoinAsConsole(f, "#acts");
    QVERIFY(w);
    TestClient bob, carol;
    QVERIFY(f.Login(bob, "bob"));
    QVERIFY(f.Login(carol, "carol"));
    bob.Send(400, "#acts");
    carol.Send(400, "#acts");
    f.Pump(3);
    QCOMPARE(w->MemberNicks().size(), 3);
    TakePosted(f.server());
    w->SelectMembers({"bob", "carol"});
    // Pairs the object name of a menu action with the command word it must send. A new member
    // command that works on several members belongs in this table.
    const std::pair<const char*, const char*> lines[] = {{"mnu_op", "op"},       {"mnu_deop", "deop"},
                                                         {"mnu_voice", "voice"}, {"mnu_unvoice", "unvoice"},
                                                         {"mnu_ban", "ban"},     {"mnu_banip", "banip"},
                                                         {"mnu_kick", "kick"}};
    for (const auto& [name, word] : lines) {
      w->member_action(QString::fromLatin1(name))->trigger();
      // The command takes one nick at a time, so two selected members give two records, in the
      // order of the member list.
      QCOMPARE(Describe(TakePosted(f.server())), (QStringList{QStringLiteral("402 #acts >%1 bob").arg(word),
                                                              QStringLiteral("402 #acts >%1 carol").arg(word)}));
    }
    // The actions on one member do nothing with two selected.
    for (const char* name : {"mnu_im", "mnu_whois", "mnu_copyname"}) w->member_action(QString::fromLatin1(name))->trigger();
    QVERIFY(TakePosted(f.server()).empty());
    QCOMPARE(f.window().console_windows()->chat_window_count(), 0);
    w->SelectMembers({"carol"});
    w->member_action(QStringLiteral("mnu_whois"))->trigger();
    QCOMPARE(Describe(TakePosted(f.server())), QStringList{"603 carol"});
    // The window opens at once, without a pump, so this action does not depend on an answer from
    // the server.
    w->member_action(QStringLiteral("mnu_im"))->trigger();
    QVERIFY(f.window().console_windows()->FindChatWindow(QStringLiteral("carol")));
    w->member_action(QStringLiteral("mnu_copyname"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("carol"));
  }

  void closingAChannelWindowPartsAndAPartClosesIt() {
    WindowFixture f(WithConfig(kConfig));
    gui::ConsoleWindows* windows = f.window().console_windows();
    gui::TVelkorChannelWindow* w = JoinAsConsole(f, "#one");
    QVERIFY(w);
    TakePosted(f.server());
    // Closing the window posts the part by itself. It is taken out for the comparison and then put
    // back, since the channel ends only when the server runs it.
    w->close();
    std::vector<TNapDoubleCmd> posted = TakePosted(f.server());
    QCOMPARE(Describe(posted), QStringList{"401 #one"});
    Repost(f.server(), posted);
    f.Pump(2);
    QVERIFY(!f.server().chat->channels.Find("#one"));  // left empty, so gone
    // The server's answer to the part finds the window already closed and must not lead to another
    // part.
    QVERIFY(TakePosted(f.server()).empty());

    // A part decided by the server (here the ">part" line) closes the window without a
    // second part.
    w = JoinAsConsole(f, "#two");
    QVERIFY(w);
    QTest::keyClicks(w->edit(), QStringLiteral(">part"));
    QTest::keyClick(w->edit(), Qt::Key_Return);
    f.Pump(2);
    QVERIFY(!windows->FindChannelWindow(QStringLiteral("#two")));
    QVERIFY(TakePosted(f.server()).empty());
  }

  // ---------------------------------------------------------------- whois

  void whoisTimes_data() {
    // QtTest calls the function with the _data suffix first and then runs whoisTimes once for each
    // row.
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("shown");
    // 3725 = 1 * 3600 + 2 * 60 + 5 gives "1:02:05". Hours are left out when they are 0 and are not
    // turned into days: 90000 / 3600 = 25. The leading part is not padded and the parts after it
    // have two digits.
    QTest::newRow("an hour and more") << 3725 << "1:02:05";
    QTest::newRow("minutes") << 307 << "5:07";
    QTest::newRow("past a day") << 90000 << "25:00:00";
    QTest::newRow("seconds only") << 9 << "0:09";
    QTest::newRow("one hour") << 3600 << "1:00:00";
  }
  void whoisTimes() {
    QFETCH(int, seconds);
    QFETCH(QString, shown);
    QCOMPARE(gui::WhoisOnlineTime(seconds), shown);
  }

  void aWhoisAnswerFillsItsWindow() {
    WindowFixture f(WithConfig(kConfig));
    gui::ConsoleWindows* windows = f.window().console_windows();
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 604, WhoisAnswer(3725, "0"));
    f.Pump();
    gui::TVelkorWhois* w = windows->FindWhoisWindow(QStringLiteral("bob"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Whois: bob"));
    const QString text = w->log()->toPlainText();
    // After the status come 12 shared files, 1 download, 2 uploads and the speed code 3, shown as
    // 33.6; 40 and 50 are the totals. The port "0" gets no line of its own, and the quoted text
    // before the server name is not shown.
    QCOMPARE(text, QStringLiteral("User: bob\nLevel: User\nOnline for: 1:02:05\nChannels: #a #b \nStatus: Active\n"
                                  "Shared files: 12\nTransfers: 1 down, 2 up\nTotal transfers: 40 down, 50 up\n"
                                  "Speed: 33.6\nClient: client 1.0\nAddress: 10.0.0.7\nData port: 6699\n"
                                  "Server: velkor.example"));
    // A second answer replaces the text of the same window; a port other than "0" is shown.
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 604, WhoisAnswer(307, "4321"));
    f.Pump();
    QCOMPARE(windows->whois_window_count(), 1);
    QVERIFY(w->log()->toPlainText().contains(QStringLiteral("Online for: 5:07\n")));
    QVERIFY(w->log()->toPlainText().contains(QStringLiteral("Port: 4321\nData port: 6699\n")));
    // The short answer of a user below Moderator opens nothing.
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 604, "carol User 5 \"\" Active 1 0 0 0 x");
    f.Pump();
    QVERIFY(!windows->FindWhoisWindow(QStringLiteral("carol")));

    TakePosted(f.server());
    for (QAction* a : {w->mnu_hotlist(), w->mnu_friend(), w->mnu_ignore()}) a->trigger();
    QCOMPARE(Describe(TakePosted(f.server())), (QStringList{"207 bob", "8115 add bob", "322 bob"}));
    // Opening a chat window is a local matter, so nothing may be posted for the worker.
    w->mnu_message()->trigger();
    QVERIFY(windows->FindChatWindow(QStringLiteral("bob")));
    QVERIFY(TakePosted(f.server()).empty());
  }

  void aWhoisFromTheChatWindowReachesTheServer() {
    WindowFixture f(WithConfig(kConfig));
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    gui::TVelkorChatWindow* chat = f.window().console_windows()->ShowChatWindow(QStringLiteral("bob"));
    QVERIFY(chat);
    // Moving the clock after the login makes bob's online time exactly 3725 seconds. This test
    // takes the whole path: the menu posts the request, the server answers and the answer opens
    // the window.
    f.clock().SetUnix(f.clock().Unix() + 3725);
    chat->mnu_whois()->trigger();
    f.Pump(2);
    gui::TVelkorWhois* w = f.window().console_windows()->FindWhoisWindow(QStringLiteral("bob"));
    QVERIFY(w);
    QVERIFY2(w->log()->toPlainText().contains(QStringLiteral("Online for: 1:02:05\n")), qPrintable(w->log()->toPlainText()));
    QVERIFY(w->log()->toPlainText().contains(QStringLiteral("Address: 127.0.0.1\n")));
  }

  // ---------------------------------------------------------------- invitation

  void anInvitationIsAnsweredFromItsDialog() {
    WindowFixture f(WithConfig(kConfig));
    // The same dialog object serves all invitations of this test. It is shown, hidden and filled
    // again, so the pointer stays usable throughout.
    gui::TVelkorInvitation* dialog = f.window().console_windows()->invitation();
    TestClient bob;
    QVERIFY(f.Login(bob, "bob"));
    bob.Send(400, "#room");
    f.Pump(2);
    QVERIFY(f.server().chat->channels.Find("#room"));
    // The topic is changed on the server's channel, so finding it in the dialog shows that the
    // invitation carries the current topic.
    f.server().chat->channels.Find("#room")->Topic = "Our room";
    bob.Send(430, "Admin #room");
    f.Pump(3);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->label()->text(), QStringLiteral("bob invites you to a channel"));
    QCOMPARE(dialog->edit_channel()->text(), QStringLiteral("#room"));
    QCOMPARE(dialog->edit_topic()->text(), QStringLiteral("Our room"));
    QVERIFY(dialog->btn_accept()->isDefault());

    TakePosted(f.server());
    dialog->btn_whois()->click();
    dialog->btn_hotlist()->click();
    QCOMPARE(Describe(TakePosted(f.server())), (QStringList{"603 bob", "207 bob"}));
    dialog->btn_message()->click();
    QVERIFY(f.window().console_windows()->FindChatWindow(QStringLiteral("bob")));
    QVERIFY(dialog->isVisible());

    dialog->btn_accept()->click();
    QVERIFY(!dialog->isVisible());
    std::vector<TNapDoubleCmd> posted = TakePosted(f.server());
    // Accepting posts two records: 431 answers the invitation and has no text, and 400 then joins
    // the channel. Both have to go back into the queue for the join to happen.
    QCOMPARE(Describe(posted), (QStringList{"431 ", "400 #room"}));
    Repost(f.server(), posted);
    f.Pump(2);
    gui::TVelkorChannelWindow* w = f.window().console_windows()->FindChannelWindow(QStringLiteral("#room"));
    QVERIFY(w);
    QCOMPARE(w->MemberNicks(), (QStringList{"Admin", "bob"}));

    // Deny and ignore close the dialog with their commands.
    bob.Send(430, "Admin #room");
    f.Pump(3);
    QVERIFY(!dialog->isVisible());  // already a member: refused by the server
    // Posted straight to the window, so neither carol nor the channel need exist on the server.
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 430, "carol #other \"\" 0 0");
    f.Pump();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->nick(), QStringLiteral("carol"));
    TakePosted(f.server());
    // Escape counts as a refusal and posts 432; it must not close the dialog without an answer.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(Describe(TakePosted(f.server())), QStringList{"432 "});
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 430, "dave #other topic");
    f.Pump();
    dialog->btn_ignore()->click();
    QVERIFY(!dialog->isVisible());
    // Ignoring posts the ignore command for the sender and no refusal besides.
    QCOMPARE(Describe(TakePosted(f.server())), QStringList{"322 dave"});
  }

  // ---------------------------------------------------------------- channel attributes

  void theChannelAttributesDialogPostsItsSixCommands() {
    WindowFixture f(WithConfig(kConfig));
    QVERIFY(JoinAsConsole(f, "#attr"));
    TChannel* ch = f.server().chat->channels.Find("#attr");
    QVERIFY(ch);
    ch->Modes |= kChannelRegistered;
    ch->Topic = "old topic";
    // The request goes through the worker, which hands the channel's values back to the window;
    // the dialog is therefore visible only after the pump.
    f.server().FromWindowQueue.Post(WindowRequest::kShowChannelAttributes, "#attr");
    f.Pump();
    gui::TVelkorChannelAttr* d = f.window().console_windows()->channel_attributes();
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowTitle(), QStringLiteral("Channel properties: #attr"));
    QCOMPARE(d->edit_topic()->text(), QStringLiteral("old topic"));
    QCOMPARE(d->edit_limit()->value(), 100);
    QCOMPARE(d->edit_level()->count(), 6);
    QCOMPARE(d->edit_level()->currentText(), QStringLiteral("User"));
    QVERIFY(d->cb_registered()->isChecked());
    QVERIFY(!d->cb_moderated()->isChecked());

    d->edit_topic()->setText(QStringLiteral("new topic"));
    d->edit_limit()->setValue(50);
    // The index in the list is the level itself: 2 is posted as "823 #attr 2" and arrives in the
    // channel as level 2.
    d->edit_level()->setCurrentIndex(2);
    d->cb_moderated()->setChecked(true);
    d->cb_topic()->setChecked(true);
    d->edit_motd()->setPlainText(QStringLiteral("Welcome to #attr\n\n;not shown"));
    TakePosted(f.server());
    // A save already queued must not write the old message of the day over the new one.
    f.server().FromWindowQueue.Post(WindowRequest::kSaveAll);
    d->btn_ok()->click();
    QVERIFY(!d->isVisible());
    std::vector<TNapDoubleCmd> posted = TakePosted(f.server());
    // The first record is the save queued above; the six of the dialog follow. The mode command
    // names all four modes with '+' or '-', so unticked boxes clear their modes too. In the 20033
    // record the first line is the channel and everything after it is the message, including its
    // empty line.
    QCOMPARE(Describe(posted), (QStringList{"20001 ", "410 #attr new topic", "826 #attr 50", "823 #attr 2",
                                            "10209 #attr +REGISTERED -PRIVATE +MODERATED +TOPIC",
                                            "20033 #attr\nWelcome to #attr\n\n;not shown", "20007 "}));
    Repost(f.server(), posted);
    f.Pump();
    QCOMPARE(ch->Topic, std::string("new topic"));
    QCOMPARE(ch->Limit, 50);
    QCOMPARE(int(ch->Level), 2);
    QVERIFY(ch->HasMode(kChannelModerated) && ch->HasMode(kChannelTopic) && ch->HasMode(kChannelRegistered));
    QCOMPARE(ch->Motd.ToVector(), (std::vector<std::string>{"Welcome to #attr", "", ";not shown"}));
    QCOMPARE(f.dir().Read("chmotd.#attr"), std::string("Welcome to #attr\n\n;not shown\n"));
    // A full save writes the file from the channel's data in memory, so the file stays the same
    // only if the new message has also reached the channel.
    f.server().SaveAll();
    QCOMPARE(f.dir().Read("chmotd.#attr"), std::string("Welcome to #attr\n\n;not shown\n"));

    // Cancel only closes; a channel that does not exist opens nothing.
    f.server().FromWindowQueue.Post(WindowRequest::kShowChannelAttributes, "#attr");
    f.Pump();
    QVERIFY(d->isVisible());
    TakePosted(f.server());
    d->btn_cancel()->click();
    QVERIFY(!d->isVisible());
    QVERIFY(TakePosted(f.server()).empty());
    f.server().FromWindowQueue.Post(WindowRequest::kShowChannelAttributes, "#nowhere");
    f.Pump();
    QVERIFY(!d->isVisible());
  }

  void aChannelMotdFileNameStaysInTheProgramDirectory() {
    WindowFixture f(WithConfig(kConfig));
    // Each '/' in the channel name is written as "%2F", so "#../../x" becomes part of one file
    // name and does not lead two folders up. The dots can stay, since without a separator they
    // have no special meaning.
    f.server().FromWindowQueue.Post(WindowRequest::kSaveChannelMotd, EncodeChannelMotd("#../../x", {"hi"}));
    f.Pump();
    QVERIFY(f.dir().Exists("chmotd.#..%2F..%2Fx"));
  }

  // ---------------------------------------------------------------- while stopped

  void nothingOpensWhileTheServerIsStopped() {
    WindowFixture f(WithConfig(kConfig));
    gui::ConsoleWindows* windows = f.window().console_windows();
    QVERIFY(windows->ShowChatWindow(QStringLiteral("bob")));
    QVERIFY(JoinAsConsole(f, "#stop"));
    f.Finish();
    QCOMPARE(windows->chat_window_count(), 0);  // closing the main window closes them all
    QCOMPARE(windows->channel_window_count(), 0);
    // After the stop both functions return null instead of a window, so their callers must be
    // ready for that.
    QVERIFY(!windows->ShowChatWindow(QStringLiteral("carol")));
    QVERIFY(!windows->OpenChannelWindow(QStringLiteral("#x")));
  }
};

VELKOR_GUI_SUITE(ChatWindows);

}  // namespace velkor::test

#include "console_windows_test.moc"
