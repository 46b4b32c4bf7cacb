// The server log and the console pane: lines from the server in their colours, the line
// limits, pause and clear, plain-text insertion of user text, the console rows and the
// HTML console log, and the splitter's rules.
#include <QPushButton>
#include <QTest>

#include "gui/colours.h"
#include "gui/console_splitter.h"
#include "gui/log_pane.h"
#include "gui/suites.h"
#include "gui/window_fixture.h"

namespace velkor::test {

namespace {

// Feeds lines to a running server's log and to the queue of its window, pumps them through, and
// reads back what the two panes and the console's HTML file hold. A test posts first, calls Pump,
// and then asks the pane, because a line reaches the pane through the pump and not at the post.
// Most tests clear the pane beforehand so that the lines of the start don't shift the counts. Tail
// cuts the prefix up to the first "]: ", which lets expected texts leave the prefix out. The last
// tests check the arithmetic that divides the splitter between the pages and the console.
QString Tail(const QString& line) { return line.mid(line.indexOf(QStringLiteral("]: ")) + 3); }

}  // namespace

class LogPanes : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void serverLinesArriveInTheirColours() {
    WindowFixture f;
    gui::LogPane* log = f.window().log_main();
    QVERIFY(log->LineCount() > 0);  // the version line and the listener lines of the start
    QVERIFY(log->LineText(0).endsWith(QStringLiteral("Velkor 2.3.0 (build 103 - 1 November 2002)")));
    log->Clear();
    // The expected value goes through ToQColor as well, so this checks that each line keeps its
    // own colour, not how the number is converted.
    const uint32_t colours[] = {0x0000FF, 0xA06000, 0x00A000};
    for (int i = 0; i < 3; ++i) f.server().logs.LogLine(colours[i], "line " + std::to_string(i));
    f.Pump();
    QCOMPARE(log->LineCount(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(Tail(log->LineText(i)), QStringLiteral("line %1").arg(i));
      QCOMPARE(log->LineColour(i), gui::ToQColor(colours[i]));
    }
  }

  // Reaching the limit removes nothing, passing it does: 300 lines stay, and the 301st makes the
  // pane drop the oldest 101 at once. That leaves 200 lines, from n102 to n301.
  void theMainLogDropsToTwoHundredPastThreeHundred() {
    WindowFixture f;
    gui::LogPane* log = f.window().log_main();
    log->Clear();
    for (int i = 1; i <= 300; ++i) f.server().logs.LogLine(0, "n" + std::to_string(i));
    f.Pump();
    QCOMPARE(log->LineCount(), 300);
    // The line that sets off the trimming has a colour of its own, so the check at the end shows
    // that its text and its colour both survive the removal above it.
    f.server().logs.LogLine(0x0000FF, "n301");
    f.Pump();
    QCOMPARE(log->LineCount(), 200);
    QCOMPARE(Tail(log->LineText(0)), QStringLiteral("n102"));
    QCOMPARE(Tail(log->LineText(199)), QStringLiteral("n301"));
    QCOMPARE(log->LineColour(199), gui::ToQColor(0x0000FF));
  }

  // Lines that arrive during a pause are dropped for the pane, not held back: after Resume only
  // "after" is there.
  void pauseKeepsNewLinesOutUntilResumed() {
    WindowFixture f;
    gui::LogPane* log = f.window().log_main();
    log->Clear();
    QPushButton* pause = f.window().pause_button();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    f.server().logs.LogLine(0, "while paused");
    // This pump has to come before the second click. It delivers the line while the pane is still
    // paused; without it the count of 0 would prove nothing.
    f.Pump();
    QCOMPARE(log->LineCount(), 0);
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    f.server().logs.LogLine(0, "after");
    f.Pump();
    QCOMPARE(log->LineCount(), 1);
    QCOMPARE(Tail(log->LineText(0)), QStringLiteral("after"));
  }

  void userTextIsShownAsWritten() {
    WindowFixture f;
    gui::LogPane* log = f.window().log_main();
    log->Clear();
    // The nick holds tags and an entity. Inserted as rich text, the tags would vanish and "&amp;"
    // would turn into "&", so an exact match proves plain insertion on both paths, the log line
    // and the console row.
    const std::string nick = "<b>bold</b>&amp;<img src=x>";
    f.server().logs.LogLine(0, "User " + nick + " logged in");
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 404, nick);
    f.Pump();
    QCOMPARE(Tail(log->LineText(0)), QString::fromStdString("User " + nick + " logged in"));
    gui::LogPane* console = f.window().log_console();
    // The console was not cleared here, so the last row is read instead of row 0.
    QCOMPARE(Tail(console->LineText(console->LineCount() - 1)), QString::fromStdString(nick));
  }

  void consoleRowsShowTheirLines_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("shown");  // empty: nothing is shown
    QTest::addColumn<uint32_t>("colour");
    // Expected colours come from a default WindowColours, so the table follows a change of the
    // defaults.
    const WindowColours c;
    QTest::newRow("error 0") << 0 << "no such user" << "no such user" << c.error;
    QTest::newRow("notice 404") << 404 << "server notice" << "server notice" << c.error;
    // The first word is the sender and the rest is shown unchanged: the two spaces between "hello"
    // and "all" must survive, which a split and join on spaces would break.
    QTest::newRow("announcement") << 628 << "Bot hello  all" << "<Bot> hello  all" << c.announce;
    QTest::newRow("whowas") << 605 << "bob 2 x" << "bob (2) is not online" << c.whowas;
    QTest::newRow("pong") << 752 << "bob 123" << "Pong from bob" << c.pong;
    QTest::newRow("wallop") << 627 << "alice look here" << "<alice> look here" << c.wallop;
    QTest::newRow("other code") << 9999 << "a b" << "Reply [9999] : a b" << 0u;
    // A whowas row needs three words. "bob 2" has two and is dropped, whereas "bob 2 x" above
    // gives "bob (2) is not online". The colour in the rows that show nothing is a filler, since
    // the test returns before it compares colours.
    QTest::newRow("whowas, too few") << 605 << "bob 2" << "" << 0u;
    QTest::newRow("hotlist ack") << 301 << "bob" << "" << 0u;
    QTest::newRow("channel line, no window") << 403 << "#x bob hi" << "" << 0u;
  }
  void consoleRowsShowTheirLines() {
    QFETCH(int, code);
    QFETCH(QString, payload);
    QFETCH(QString, shown);
    QFETCH(uint32_t, colour);
    WindowFixture f;
    gui::LogPane* console = f.window().log_console();
    console->Clear();
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, code, payload.toStdString());
    f.Pump();
    if (shown.isEmpty()) {
      QCOMPARE(console->LineCount(), 0);
      return;
    }
    QCOMPARE(console->LineCount(), 1);
    QCOMPARE(Tail(console->LineText(0)), shown);
    QCOMPARE(console->LineColour(0), gui::ToQColor(colour));
  }

  void aPingToTheConsoleIsLeftToTheServer() {
    // The server answers pings to the console user itself: the window must not answer a
    // second time, nor show the ping.
    WindowFixture f;
    f.window().log_console()->Clear();
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 751, "bob 77");
    // The queue to the worker is read directly after the delivery, so that a 752 posted by the
    // window would still be in it.
    f.server().SyncLog();
    f.Deliver();
    TNapDoubleCmd r;
    while (f.server().FromWindowQueue.Take(r)) QVERIFY(r.kind != 752);
    QCOMPARE(f.window().log_console()->LineCount(), 0);
  }

  void consoleKeepsOneHundredPastOneHundredFifty() {
    WindowFixture f;
    gui::LogPane* console = f.window().log_console();
    console->Clear();
    for (int i = 1; i <= 151; ++i) f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 404, "c" + std::to_string(i));
    f.Pump();
    // The 151st row passes the limit of 150 and the pane falls back to 100: rows 1 to 51 go, and
    // c52 becomes the first.
    QCOMPARE(console->LineCount(), 100);
    QCOMPARE(Tail(console->LineText(0)), QStringLiteral("c52"));
  }

  void consoleLinesGoToTheHtmlLogEscaped() {
    // 15790320 is 0xF0F0F0, which must appear as bgcolor=#f0f0f0 in the head of the file.
    WindowFixture f(WithConfig("[Colors]\nclBackground=15790320\n"));
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 404, "<script>alert(1)</script> & \"x\"");
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 9999, "second");
    f.Pump();
    std::string html = f.dir().Read("console.log.html");
    QVERIFY(html.rfind("<html>\r\n<head><title>Velkor console log</title></head>\r\n<body bgcolor=#f0f0f0>\r\n", 0) == 0);
    QVERIFY(html.find("<script>") == std::string::npos);
    QVERIFY(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;</font><br>\r\n") != std::string::npos);
    QVERIFY(html.find("</font><font color=#ff0000>&lt;script") != std::string::npos);
    QVERIFY(html.find("<font color=#000000>Reply [9999] : second</font><br>\r\n") != std::string::npos);
    // The search starts at position 1 to skip the head already matched at 0. Two rows were
    // written, so a second "<html>" would mean that the head is repeated for each row.
    QCOMPARE(html.find("<html>", 1), std::string::npos);
  }

  void noHtmlLogWhenItIsSwitchedOff() {
    WindowFixture f(WithConfig("[Log]\nLogConsoleData=0\n"));
    f.server().ToWindowQueue.Post(WindowRecord::kConsoleCommand, 404, "x");
    f.Pump();
    // The switch concerns the file alone: the pane must still show the row.
    QCOMPARE(f.window().log_console()->LineCount() > 0, true);
    QVERIFY(!f.dir().Exists("console.log.html"));
  }

  void splitterHeights_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("share");
    QTest::addColumn<int>("console");
    // The share is in thousandths of the total: 400 * 250 / 1000 = 100. In the next row 200 * 800
    // / 1000 would be 160, but the pages keep 90, so the console gets 110.
    QTest::newRow("a quarter") << 400 << 250 << 100;
    QTest::newRow("pages keep 90") << 200 << 800 << 110;
    QTest::newRow("exactly 90 hides the pane") << 90 << 500 << 0;
    QTest::newRow("below 90 hides the pane") << 60 << 500 << 0;
    QTest::newRow("no share") << 500 << 0 << 0;
  }
  void splitterHeights() {
    QFETCH(int, total);
    QFETCH(int, share);
    QFETCH(int, console);
    QCOMPARE(gui::ConsoleHeightFor(total, share), console);
  }

  // The way back from a dragged height to a share: 100 of 400 is 250 thousandths. The pages keep
  // 50 here, not the 90 that ConsoleHeightFor leaves them, and a negative height counts as 0.
  void draggingKeepsFiftyForThePages() {
    QCOMPARE(gui::ShareAfterDrag(400, 100), 250);
    QCOMPARE(gui::ShareAfterDrag(400, 390), 875);  // 350 of 400: the pages keep 50
    QCOMPARE(gui::ShareAfterDrag(400, -5), 0);
  }

  void theWindowKeepsTheConsoleShareWhenResized() {
    WindowFixture f(WithConfig("[Interface]\nSplitter=120\nWidth=700\nHeight=600\n"));
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    gui::ConsoleSplitter* s = f.window().splitter();
    int total = s->sizes().value(0) + s->sizes().value(1);
    // The stored height becomes a share of the first real size, which the window manager and
    // the menu bar may still change a little.
    QVERIFY2(s->ConsoleHeight() > 100 && s->ConsoleHeight() < 140, qPrintable(QString::number(s->ConsoleHeight())));
    int share = s->share();
    f.window().resize(700, 900);
    QCoreApplication::processEvents();
    int newTotal = s->sizes().value(0) + s->sizes().value(1);
    QVERIFY(newTotal > total);
    // The expected height is worked out from the measured total and the share read before the
    // resize, so the test doesn't depend on the exact size the platform grants.
    QCOMPARE(s->ConsoleHeight(), gui::ConsoleHeightFor(newTotal, share));
  }
};

VELKOR_GUI_SUITE(LogPanes);

}  // namespace velkor::test

#include "log_panes_test.moc"
