// Closing the window: with the tray icon inactive it always shuts the server down; with the
// tray, the close setting decides, and the close question stores the operator's answer. The
// window closes for real only when the worker has finished.
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/colours.h"
#include "gui/dialogs.h"
#include "gui/log_pane.h"
#include "gui/suites.h"
#include "gui/window_fixture.h"

namespace velkor::test {

namespace {

// Answers the close question as soon as it is open.
void AnswerQuestion(gui::TVelkorWindow& w, bool shutDown) {
  auto* timer = new QTimer(&w);
  QObject::connect(timer, &QTimer::timeout, [timer, &w, shutDown] {
    auto* q = qobject_cast<gui::TVelkorQueryOption*>(w.open_question());
    if (!q) return;
    (shutDown ? q->shutdown_button() : q->minimise_button())->click();
    timer->deleteLater();
  });
  timer->start(1);
}

}  // namespace

class Closing : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void withoutTrayClosingShutsTheServerDown() {
    WindowFixture f;
    f.window().show();
    QVERIFY(!f.window().TrayActive());
    f.window().close();
    QVERIFY(!f.server().Running());
    QVERIFY(f.window().isVisible());  // it waits for the worker
    gui::LogPane* log = f.window().log_main();
    QVERIFY(log->LineText(log->LineCount() - 2).endsWith(QStringLiteral("サーバーをシャットダウンしています... しばらくお待ちください")));
    QVERIFY(log->LineText(log->LineCount() - 1).contains(QStringLiteral("15秒以内にシャットダウンしなかったら")));
    QCOMPARE(log->LineColour(log->LineCount() - 1), gui::ToQColor(0x0000FF));

    f.Finish();  // the loop has ended: ShutDown, then SyncClose
    QVERIFY(f.window().server_closed());
    QVERIFY(f.window().isHidden());
    QVERIFY(f.frontend().closed());
    QVERIFY(f.dir().Read("debug.log").find("ShutDown - ok") != std::string::npos);
  }

  void aSecondRequestWhileStoppingClosesAtOnce() {
    WindowFixture f;
    f.window().show();
    f.window().ShutDown();
    QVERIFY(f.window().isVisible());
    f.window().ShutDown();  // the server has stopped taking work: the window may go
    QVERIFY(f.window().isHidden());
    f.Finish();
    QVERIFY(f.window().server_closed());
  }

  void closeSettingMinimisesToTheTray() {
    WindowFixture f(WithTray("[Interface]\nCloseWindow=2\n"));
    f.window().show();
    f.window().close();
    QVERIFY(f.window().isHidden());
    QVERIFY(f.server().Running());
  }

  void closeSettingShutsDownWithTheTray() {
    WindowFixture f(WithTray("[Interface]\nCloseWindow=1\n"));
    f.window().show();
    f.window().close();
    QVERIFY(!f.server().Running());
  }

  void theQuestionsShutDownIsRemembered() {
    WindowFixture f(WithTray());
    f.window().show();
    AnswerQuestion(f.window(), true);
    f.window().close();
    QVERIFY(!f.server().Running());
    QCOMPARE(f.window().close_window_setting(), 1);
    f.Finish();
    QCOMPARE(f.window().CollectSettings().close_window, 1);
  }

  void theQuestionsMinimiseIsRemembered() {
    WindowFixture f(WithTray());
    f.window().show();
    AnswerQuestion(f.window(), false);
    f.window().close();
    QVERIFY(f.server().Running());
    QVERIFY(f.window().isHidden());
    QCOMPARE(f.window().close_window_setting(), 2);
  }

  void theServersRestartRecordRestarts() {
    WindowFixture f(WithTray());
    f.window().show();
    f.server().ToWindowQueue.Post(WindowRecord::kRestart, 0, {});
    f.Pump();
    QVERIFY(f.window().restart_requested());
    QVERIFY(!f.server().Running());
  }

  void theWorkerFinishingWhileTheQuestionIsOpenClosesTheWindow() {
    WindowFixture f(WithTray());
    f.window().show();
    auto* timer = new QTimer(&f.window());
    QObject::connect(timer, &QTimer::timeout, [&f, timer] {
      if (!f.window().open_question()) return;
      timer->deleteLater();
      f.Finish();  // stopped elsewhere (a restart command): ShutDown and SyncClose
    });
    timer->start(1);
    f.window().close();
    QVERIFY(f.window().server_closed());
    QVERIFY(f.window().isHidden());
    QVERIFY(!f.window().open_question());
  }

  void theEndOfTheSessionStopsWithoutAsking() {
    WindowFixture f(WithTray());
    f.window().show();
    f.window().SessionEnding();
    QVERIFY(!f.server().Running());
    QVERIFY(!f.window().open_question());
  }
};

VELKOR_GUI_SUITE(Closing);

}  // namespace velkor::test

#include "closing_test.moc"
