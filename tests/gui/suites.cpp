/*
 * Keeps the window suites in a function-local static, built on first use, so registering during
 * static initialization works.
 */
#include "gui/suites.h"

namespace velkor::test {

namespace {
std::vector<Suite>& Registry() {
  static std::vector<Suite> suites;
  return suites;
}
}  // namespace

const std::vector<Suite>& Suites() { return Registry(); }

bool RegisterSuite(const char* name, std::function<std::unique_ptr<QObject>()> make) {
  Registry().push_back({name, std::move(make)});
  return true;
}

}  // namespace velkor::test
