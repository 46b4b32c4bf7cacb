// Runs one window test suite, named by the first argument, on the offscreen platform.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "gui/suites.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc < 2) {
    std::fputs("usage: velkor_gui_tests SUITE [Qt Test options]\n", stderr);
    return 2;
  }
  for (const velkor::test::Suite& suite : velkor::test::Suites()) {
    if (std::strcmp(suite.name, argv[1]) != 0) continue;
    std::unique_ptr<QObject> tests = suite.make();
    // Qt Test sees the program name and the options after the suite's name.
    argv[1] = argv[0];
    return QTest::qExec(tests.get(), argc - 1, argv + 1);
  }
  std::fprintf(stderr, "no suite named %s\n", argv[1]);
  return 2;
}
