// The window test suites, each a Qt Test object; gui_test_main runs one by name.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace velkor::test {

struct Suite {
  const char* name;
  std::function<std::unique_ptr<QObject>()> make;
};

const std::vector<Suite>& Suites();
// Called by each suite's file to register itself.
bool RegisterSuite(const char* name, std::function<std::unique_ptr<QObject>()> make);

#define VELKOR_GUI_SUITE(Class)                                                          \
  static const bool kRegistered##Class = ::velkor::test::RegisterSuite(#Class, [] {      \
    return std::unique_ptr<QObject>(new Class);                                         \
  })

}  // namespace velkor::test
