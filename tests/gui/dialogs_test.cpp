// The window's forms: the first-run setup (through the configuration's first run), the
// language chooser at the first start and from the menu with the message table's switch,
// the about box and the help menu.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "config/profile.h"
#include "gui/dialogs.h"
#include "gui/suites.h"
#include "gui/window_fixture.h"

namespace velkor::test {

namespace {

// Acts on whatever modal form is open, until `act` says it is done.
void WhileModal(QObject* owner, std::function<bool(QWidget*)> act) {
  // The owner is a local of the calling test, so the timer dies with it when the test returns,
  // even if `act` never said it was done.
  auto* timer = new QTimer(owner);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    // The timer is still emitting timeout here, so it is released through deleteLater instead of a
    // direct delete. Until `act` returns true, each tick calls it again with whatever form is
    // modal by then, so one callback can serve several forms in turn.
    if (modal && act(modal)) timer->deleteLater();
  });
  timer->start(1);
}

// Looks one level deep and compares whole texts as currently shown, so after a language switch the
// caller must pass the new title. Gives nullptr when the menu or the item is not found.
QAction* MenuAction(QMenuBar* bar, const QString& menu, const QString& item) {
  for (QAction* m : bar->actions())
    if (m->text() == menu && m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == item) return a;
  return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each builds its own WindowFixture, so no
// settings or files carry over from one test to the next through this class.
class Dialogs : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void setupTakesOnlyAValidAdministratorName() {
    QObject owner;
    QStringList refusals;
    uint16_t port = FreePort();
    int step = 0, settingsPage = -1;
    bool chooserCancels = false;
    // Must be armed before the fixture is built: the modal forms run inside the fixture's
    // constructor, which would otherwise wait for input that never comes.
    WhileModal(&owner, [&](QWidget* modal) -> bool {
      if (auto* setup = qobject_cast<gui::TVelkorSetup*>(modal)) {
        // Set before the first OK, so that the refusal of "bad name" lands in the list compared
        // below.
        setup->show_refusal = [&refusals](const QString& text) { refusals.append(text); };
        setup->next_button()->click();  // to the settings page
        settingsPage = setup->page();
        auto edits = setup->findChildren<QLineEdit*>();
        edits[0]->setText(QString::number(port));
        setup->admin_edit()->setText(QStringLiteral("bad name"));
        setup->ok_button()->click();  // refused: it stays open
        setup->admin_edit()->setText(QStringLiteral("Boss"));
        setup->ok_button()->click();
        ++step;
        // Not done yet: the timer has to stay alive for the language chooser that follows the
        // setup.
        return false;
      }
      if (auto* chooser = qobject_cast<gui::TVelkorLanguage*>(modal)) {
        // The first start's chooser: no cancel button.
        for (QPushButton* b : chooser->findChildren<QPushButton*>())
          if (b->text() == QStringLiteral("キャンセル")) chooserCancels = true;
        chooser->findChildren<QPushButton*>().first()->click();
        ++step;
        return true;
      }
      return false;
    });
    FixtureOptions first;
    // Without a written configuration the window goes through its first run, which brings up the
    // forms handled above.
    first.write_config = false;
    first.start_worker = false;
    WindowFixture f(first);
    // One step for the setup and one for the chooser, both taken before the constructor returned.
    QCOMPARE(step, 2);
    QCOMPARE(settingsPage, 1);
    QVERIFY(!chooserCancels);
    // Comparing the whole list also proves that "Boss" was not refused.
    QCOMPARE(refusals, QStringList{QStringLiteral("管理者名が正しくありません")});
    // Read back from disk, apart from the server's settings in memory, which are checked at the
    // end.
    Profile p;
    QVERIFY(p.LoadFile(f.dir().File("config")));
    QCOMPARE(p.ReadString("Server", "Version"), std::string("2.3.0"));
    QCOMPARE(p.ReadString("Server", "Ports"), std::to_string(port));
    QCOMPARE(p.ReadString("Server", "ReportHost"), std::string("localhost"));
    QCOMPARE(p.ReadString("Console", "User"), std::string("Boss"));
    QCOMPARE(f.server().settings.console.user, std::string("Boss"));
    QCOMPARE(f.server().settings.language, std::string("english"));
  }

  void aCancelledSetupLeavesTheDefaults() {
    QObject owner;
    WhileModal(&owner, [&](QWidget* modal) -> bool {
      if (auto* setup = qobject_cast<gui::TVelkorSetup*>(modal)) setup->reject();
      else if (auto* chooser = qobject_cast<gui::TVelkorLanguage*>(modal)) chooser->accept();
      // Never reports done, so the polling goes on until `owner` is destroyed at the end of the
      // test.
      return false;
    });
    FixtureOptions first;
    first.write_config = false;
    first.start_worker = false;
    WindowFixture f(first);
    Profile p;
    QVERIFY(p.LoadFile(f.dir().File("config")));
    QCOMPARE(p.ReadString("Server", "Version"), std::string("2.3.0"));
    // The default name is used in memory but not written: the file has no User key, while the
    // server's settings say "Admin".
    QVERIFY(!p.KeyExists("Console", "User"));
    QCOMPARE(f.server().settings.console.user, std::string("Admin"));
  }

  void theLanguageMenuSwitchesTheWindowsTexts() {
    WindowFixture f;
    // A deliberately partial table: it translates one menu title and one button, so the checks
    // below can tell replaced texts from those that stay English.
    f.dir().Write("german.lng",
                  "[Version]\nLanguage=Deutsch\nVersion=2.3.0\nComments=Test\n[Menu]\nMENU_SERVER=Dienst\n"
                  "[LogWin]\nPAUSE=Anhalten\n");
    f.dir().Write("broken.lng", "[Version]\nLanguage=Nothing\n");  // no comments: not listed
    QAction* languages = MenuAction(f.window().menuBar(), QStringLiteral("Server"), QStringLiteral("Language..."));
    QVERIFY(languages);
    languages->trigger();
    f.Pump();
    auto* chooser = f.window().findChild<gui::TVelkorLanguage*>();
    QVERIFY(chooser);
    QVERIFY(chooser->isVisible());
    QVERIFY(!QApplication::activeModalWidget());  // shown from a step, not run
    QTreeWidget* list = chooser->list();
    // The built-in English and german.lng; broken.lng is left out.
    QCOMPARE(list->topLevelItemCount(), 2);
    // Column 0 shows the language's name, column 1 its file.
    QCOMPARE(list->currentItem()->text(1), QStringLiteral("english.lng"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Deutsch"));
    list->setCurrentItem(list->topLevelItem(1));
    for (QPushButton* b : chooser->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("OK")) b->click();
    f.Pump();
    // Looked up afresh under the translated title. The item keeps its English text because the
    // table has no entry for it.
    QVERIFY(MenuAction(f.window().menuBar(), QStringLiteral("Dienst"), QStringLiteral("Language...")));
    QCOMPARE(f.window().pause_button()->text(), QStringLiteral("Anhalten"));
    QVERIFY(MenuAction(f.window().menuBar(), QStringLiteral("Log"), QStringLiteral("Clear")));  // still English
    // The setting holds the file name without its extension: german.lng becomes "german".
    QCOMPARE(f.server().settings.language, std::string("german"));
  }

  void theLogMenuSwitchesTheServersLogCategories() {
    WindowFixture f;
    QVERIFY(f.server().settings.log.login);
    QAction* login = MenuAction(f.window().menuBar(), QStringLiteral("Log"), QStringLiteral("Logins and logouts"));
    QAction* search = MenuAction(f.window().menuBar(), QStringLiteral("Log"), QStringLiteral("Searches"));
    // The starting states are opposite, so one trigger each tests both directions: logins go from
    // on to off, searches from off to on.
    QVERIFY(login && login->isChecked());
    QVERIFY(search && !search->isChecked());
    login->trigger();
    search->trigger();
    // The settings are compared only after the pump has let the server take up the change.
    f.Pump();
    QVERIFY(!f.server().settings.log.login);
    QVERIFY(f.server().settings.log.search);
  }

  void aboutAndHelpOpenTheProjectsDocumentation() {
    WindowFixture f;
    QAction* manual = MenuAction(f.window().menuBar(), QStringLiteral("Help"), QStringLiteral("Manual"));
    QVERIFY(manual);
    manual->trigger();
    // The fixture records each opened address, so the count shows that one trigger opened exactly
    // one document.
    QCOMPARE(f.opened().size(), 1);
    QVERIFY(f.opened().first().startsWith(QStringLiteral("file://")));
    QVERIFY(f.opened().first().endsWith(QStringLiteral("/docs/window.md")));
    MenuAction(f.window().menuBar(), QStringLiteral("Help"), QStringLiteral("About Velkor"))->trigger();
    auto* about = f.window().findChild<gui::TVelkorAbout*>();
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("Velkorについて:     Build 103 (1 November 2002)"));
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(150, 155));  // the link
    QCOMPARE(f.opened().size(), 2);
    QVERIFY(f.opened().last().endsWith(QStringLiteral("/README.md")));
    // Following the link must leave the box open; otherwise the next click would prove nothing
    // about closing.
    QVERIFY(about->isVisible());
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(30, 30));  // anywhere else closes
    QVERIFY(!about->isVisible());
  }

  void refreshButtonsWaitForTheWorker() {
    WindowFixture f;
    // The first refreshes come from the server's start; the worker answers them in its step.
    f.Pump();
    QPushButton* users = f.window().refresh_button(gui::Page::kUsers);
    QVERIFY(users->isEnabled());
    users->click();
    // Checked with no pump in between, so the click itself must disable the button. It comes back
    // only once the pump has run the worker's step and delivered its answer.
    QVERIFY(!users->isEnabled());
    f.Pump();
    QVERIFY(users->isEnabled());
  }
};

VELKOR_GUI_SUITE(Dialogs);

}  // namespace velkor::test

#include "dialogs_test.moc"
