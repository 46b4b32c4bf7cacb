// The Qt frontend's rules for the worker's window steps: they run on the window thread
// while the worker waits, inline when called from the window thread, never after SyncClose,
// and a waiting worker is let go when the window goes away.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gui/dialogs.h"
#include "gui/qt_frontend.h"
#include "gui/suites.h"
#include "gui/window_fixture.h"

namespace velkor::test {

class SyncRules : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void stepsOfAWorkerRunOnTheWindowThreadWhileItWaits() {
    gui::QtFrontend frontend;
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    QThread* ranOn = nullptr;
    std::thread worker([&] {
      frontend.Synchronize([&] {
        ranOn = QThread::currentThread();
        order.push_back("step");
      });
      order.push_back("worker after step");  // the step had ended before this line
      done.store(true);
    });
    QVERIFY(ProcessUntil([&] { return done.load(); }));
    worker.join();
    QCOMPARE(ranOn, QThread::currentThread());
    QCOMPARE(order, (std::vector<std::string>{"step", "worker after step"}));
  }

  void aStepCalledFromInsideAStepRunsInline() {
    gui::QtFrontend frontend;
    std::vector<std::string> order;
    auto nested = [&] {
      order.push_back("outer begins");
      frontend.Synchronize([&] { order.push_back("inner"); });  // SyncLog inside SyncData
      order.push_back("outer ends");
    };
    frontend.Synchronize(nested);  // on the window thread
    std::atomic<bool> done{false};
    std::thread worker([&] {
      frontend.Synchronize(nested);
      done.store(true);
    });
    QVERIFY(ProcessUntil([&] { return done.load(); }));
    worker.join();
    const std::vector<std::string> once = {"outer begins", "inner", "outer ends"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    QCOMPARE(order, twice);
  }

  void afterSyncCloseStepsReturnAtOnce() {
    gui::QtFrontend frontend;
    frontend.Synchronize([&] { frontend.CloseWindow(); });
    QVERIFY(frontend.closed());
    int ran = 0;
    frontend.Synchronize([&] { ++ran; });
    std::thread worker([&] { frontend.Synchronize([&] { ++ran; }); });
    worker.join();  // returns without the window thread doing anything
    QCOMPARE(ran, 0);
  }

  void detachLetsAWaitingWorkerGo() {
    gui::QtFrontend frontend;
    std::atomic<bool> ran{false};
    std::thread worker([&] { frontend.Synchronize([&] { ran.store(true); }); });
    while (frontend.waiting() == 0) std::this_thread::yield();
    frontend.Detach();  // the event loop has ended: nobody will run the step
    worker.join();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ran.load());
  }

  void anExceptionOfAStepReachesTheWorker() {
    gui::QtFrontend frontend;
    std::atomic<bool> caught{false}, done{false};
    std::thread worker([&] {
      try {
        frontend.Synchronize([] { throw std::runtime_error("step failed"); });
      } catch (const std::runtime_error&) {
        caught.store(true);
      }
      done.store(true);
    });
    QVERIFY(ProcessUntil([&] { return done.load(); }));
    worker.join();
    QVERIFY(caught.load());
  }

  // The close question is a modal dialog run from the close request; the worker's steps go
  // on inside its loop, so the worker never waits for the operator's answer.
  void theWorkerIsNotHeldWhileTheCloseQuestionIsOpen() {
    WindowFixture f(WithTray());
    f.window().show();
    constexpr int kSteps = 20;
    std::atomic<int> stepsWhileOpen{0}, stepsDone{0};
    std::thread worker;
    QTimer::singleShot(0, [&] {
      worker = std::thread([&] {
        for (int i = 0; i < kSteps; ++i) {
          f.frontend().Synchronize([&] {
            if (f.window().open_question()) ++stepsWhileOpen;
          });
          ++stepsDone;
        }
      });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (stepsDone.load() < kSteps) return;
      if (auto* q = qobject_cast<gui::TVelkorQueryOption*>(f.window().open_question())) q->minimise_button()->click();
    });
    poll.start(5);
    f.window().close();  // runs the question until the poll answers it
    poll.stop();
    worker.join();
    QCOMPARE(stepsWhileOpen.load(), kSteps);
    QVERIFY(f.server().Running());
    QVERIFY(f.window().isHidden());
  }
};

VELKOR_GUI_SUITE(SyncRules);

}  // namespace velkor::test

#include "sync_rules_test.moc"
