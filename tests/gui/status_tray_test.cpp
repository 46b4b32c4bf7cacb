// The status bars and the tray follow the server's counters: the hint and caption, the
// digits drawn into the tray icon, the tray menu, the first show with "-hide", and the
// sounds the worker asks for.
#include <QAction>
#include <QTest>
#include <fstream>

#include "gui/sound_player.h"
#include "users/users.h"
#include "gui/suites.h"
#include "gui/tray_icon.h"
#include "gui/window_fixture.h"

namespace velkor::test {

namespace {

// The columns of the icon's bottom rows that hold lit (white) digit pixels: first and last.
std::pair<int, int> DigitColumns(const QImage& image) {
  // Both start outside the image, so an icon with no white pixel in these rows gives {width, -1},
  // which no expected pair matches.
  int first = image.width(), last = -1;
  for (int y = 9; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(255, 255, 255)) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  return {first, last};
}

}  // namespace

class StatusAndTray : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test pairs this with trayDigits by name and runs that test once per row.
  void trayDigits_data() {
    QTest::addColumn<uint>("count");
    QTest::addColumn<QString>("digits");
    QTest::newRow("none") << 0u << "0";
    QTest::newRow("one digit") << 7u << "7";
    QTest::newRow("three digits") << 999u << "999";
    QTest::newRow("four digits") << 1000u << "1000";
    // Only the last four digits are kept: 12345 loses its leading 1.
    QTest::newRow("the last four") << 12345u << "2345";
    QTest::newRow("largest") << 4294967295u << "7295";
  }
  void trayDigits() {
    QFETCH(uint, count);
    QFETCH(QString, digits);
    QCOMPARE(QString::fromStdString(gui::TrayDigits(count)), digits);
  }

  void iconDigitsAreFiveWideUpToThreeAndFourWideFromFour() {
    QImage base = gui::BaseIcon(16);
    // Equal last four digits must give the same picture; the two comparisons after it show that a
    // changed digit, or the same digits in another order, does alter it.
    QCOMPARE(gui::DrawTrayImage(base, 12345), gui::DrawTrayImage(base, 2345));
    QVERIFY(gui::DrawTrayImage(base, 2345) != gui::DrawTrayImage(base, 2346));
    QVERIFY(gui::DrawTrayImage(base, 12) != gui::DrawTrayImage(base, 21));
    // "888": three cells of 5 pixels, the last column of each a gap: 14 columns from 2.
    QCOMPARE(DigitColumns(gui::DrawTrayImage(base, 888)), (std::pair<int, int>{2, 15}));
    // "8888": four cells of 4 pixels: 15 columns from 1.
    QCOMPARE(DigitColumns(gui::DrawTrayImage(base, 8888)), (std::pair<int, int>{1, 15}));
    // Digits are right-aligned: a single 5-pixel cell starts at 12, and its gap column, 16, falls
    // just outside the 16-pixel icon.
    QCOMPARE(DigitColumns(gui::DrawTrayImage(base, 8)), (std::pair<int, int>{12, 15}));
  }

  void hintAndIconFollowTheUserCounts() {
    WindowFixture f(WithTray("MaxClones=5\n"));
    QVERIFY(f.window().TrayActive());
    TestClient a, b;
    QVERIFY(f.Login(a, "alice"));
    QVERIFY(f.Login(b, "bob"));
    f.Advance(250);  // the window's timer routine runs at most every 200 ms
    QCOMPARE(f.window().tray_hint(), QStringLiteral("[2] - Velkor 2.3.0 (localhost)"));
    QCOMPARE(f.window().windowTitle(), f.window().tray_hint());
    QCOMPARE(f.window().tray()->toolTip(), f.window().tray_hint());
    QCOMPARE(f.window().tray_image(), gui::DrawTrayImage(gui::BaseIcon(16), 2));
    QVERIFY(f.window().StatusText(2, 0).startsWith(QStringLiteral("Local: 2/500 users")));

    // A network larger than this server: local and network counts, the last four digits.
    f.server().totals.users.total_users = 12345;
    // The total was changed directly in the server, so the window shows it only after its timer
    // routine runs again.
    f.Advance(250);
    QCOMPARE(f.window().tray_hint(), QStringLiteral("[2/12345] - Velkor 2.3.0 (localhost)"));
    QCOMPARE(f.window().tray_image(), gui::DrawTrayImage(gui::BaseIcon(16), 2345));
    QVERIFY(f.window().StatusText(2, 1).startsWith(QStringLiteral("Network: 12345 users")));
    // Puts the total back to the two users still logged in before the clients, and then the
    // fixture, are destroyed.
    f.server().totals.users.total_users = 2;
  }

  void statusBarsShowTheCounters() {
    WindowFixture f;
    f.server().net.traffic.bytes_in_last_minute = 6000;
    f.server().net.traffic.bytes_out_last_minute = 120;
    f.server().net.traffic.logins_last_minute = 4;
    f.server().net.traffic.searches_total = 9;
    // A full minute brings the uptime to "1 min"; the extra 250 ms exceeds the 200 ms limit on the
    // timer routine.
    f.Advance(60000 + 250);
    QCOMPARE(f.window().StatusText(1, 2), QStringLiteral("Up 1 min"));
    QCOMPARE(f.window().StatusText(1, 3), QStringLiteral("Not linked"));
    QVERIFY(!f.window().StatusPanelVisible(1, 0));  // no bandwidth limit
    QCOMPARE(f.window().StatusText(4, 0), QStringLiteral("Last minute: 6000 bytes received, 120 bytes sent"));
    QVERIFY(f.window().StatusText(5, 0).startsWith(QStringLiteral("Last minute: ")));
    QCOMPARE(f.window().StatusText(5, 1).contains(QStringLiteral("9 searches")), true);
    f.server().net.bandwidth.overload = true;
    f.Advance(250);
    QVERIFY(f.window().StatusPanelVisible(1, 0));
    QCOMPARE(f.window().StatusText(1, 0), QStringLiteral("Bandwidth limit reached"));
  }

  void hiddenStatusBarsStayHidden() {
    // Bars 2 and 4 are checked as well, so a setting applied to the neighbouring bar would fail.
    WindowFixture f(WithConfig("[Interface]\nHideStatus3=1\nHideStatus5=1\n"));
    QVERIFY(f.window().StatusPanelVisible(2, 0));
    QVERIFY(!f.window().StatusPanelVisible(3, 0));
    QVERIFY(f.window().StatusPanelVisible(4, 0));
    QVERIFY(!f.window().StatusPanelVisible(5, 0));
  }

  void trayMenuShowsAndHidesTheWindow() {
    WindowFixture f(WithTray());
    f.window().ShowAtStart(false);
    QVERIFY(f.window().isVisible());
    // The action's text names what the next trigger will do, not the current state, so it flips
    // each time.
    QCOMPARE(f.window().tray_show_action()->text(), QStringLiteral("Hide"));
    f.window().tray_show_action()->trigger();
    QVERIFY(f.window().isHidden());
    QCOMPARE(f.window().tray_show_action()->text(), QStringLiteral("Show"));
    f.window().tray_show_action()->trigger();
    QVERIFY(f.window().isVisible());
  }

  // Hiding needs both the request and an active tray. Each case has its own scope, so one window
  // is gone before the next is built.
  void hideStartsInTheTrayOnlyWhenThereIsOne() {
    {
      WindowFixture f(WithTray());
      f.window().ShowAtStart(true);
      QVERIFY(f.window().isHidden());
    }
    {
      WindowFixture f;  // no system tray: the window would be lost
      QVERIFY(!f.window().TrayActive());
      f.window().ShowAtStart(true);
      QVERIFY(f.window().isVisible());
    }
    {
      // Here the tray is provided but switched off in the settings, which must count as having
      // none.
      WindowFixture f(WithTray("[Interface]\nShowTray=0\n"));
      QVERIFY(!f.window().TrayActive());
      f.window().ShowAtStart(true);
      QVERIFY(f.window().isVisible());
    }
  }

  void aFriendsLoginPlaysItsSoundWhenTheFileExists() {
    WindowFixture f(WithConfig("FriendSound=1\nMaxClones=5\n"));
    f.server().users->FriendsList.Append("alice");
    f.server().users->FriendsList.Append("bob");
    TestClient a;
    QVERIFY(f.Login(a, "alice"));
    f.Pump();
    QVERIFY(f.window().sounds()->started().isEmpty());  // no friendlogin.wav: nothing plays
    // A short silent wave file.
    std::string wav = "RIFF";
    // RIFF numbers are little-endian, so bytes are appended lowest first whatever the host's
    // order: 836 (0x344) becomes 44 03 00 00.
    auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&wav](uint16_t v) { wav += static_cast<char>(v & 0xFF); wav += static_cast<char>(v >> 8); };
    // The size of all that follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the
    // data header and 800 samples.
    u32(36 + 800);
    wav += "WAVEfmt ";
    // Format chunk of 16 bytes: PCM, one channel, 8000 samples and 8000 bytes per second, 1 byte
    // per frame, 8 bits. The 800 samples last a tenth of a second.
    u32(16); u16(1); u16(1); u32(8000); u32(8000); u16(1); u16(8);
    wav += "data";
    u32(800);
    // 8-bit PCM is unsigned, so silence is the midpoint 128, not 0.
    wav += std::string(800, static_cast<char>(128));
    // Written while the window is already running, so the next login must find a file that was
    // absent at the first one.
    f.dir().Write("friendlogin.wav", wav);
    TestClient b;
    QVERIFY(f.Login(b, "bob"));
    f.Pump();
    // Exactly one: bob's login plays, and alice's earlier one isn't made up for later.
    QCOMPARE(f.window().sounds()->started().size(), 1);
    QVERIFY(f.window().sounds()->started().first().endsWith(QStringLiteral("/friendlogin.wav")));
  }
};

VELKOR_GUI_SUITE(StatusAndTray);

}  // namespace velkor::test

#include "status_tray_test.moc"
