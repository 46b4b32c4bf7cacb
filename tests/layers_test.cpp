// The include graph of src/ runs one way: a file includes its own folder and the folders
// below it. The only include that reaches up is the composition header server/server.h,
// which any .cpp may use because it grants nothing above net. The subsystem folders above
// net show other folders one header each, their front door ("users/users.h").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Bottom to top; the programs and the window share the top.
const std::map<std::string, int> kLayer = {
    {"core", 0}, {"config", 1}, {"net", 2},       {"users", 3},  {"share", 4}, {"chat", 5},
    {"admin", 6}, {"links", 7}, {"announce", 8}, {"server", 9}, {"app", 10}, {"gui", 10},
};
constexpr const char* kCompositionHeader = "server/server.h";
bool HasFrontDoor(const std::string& folder) {
  return folder == "users" || folder == "share" || folder == "chat" || folder == "admin" || folder == "links" ||
         folder == "announce";
}

// The window's Qt code sees the server only through these.
bool WindowMaySee(const std::string& target) {
  return target == "core/frontend.h" || target == "core/window_protocol.h" || target == "core/window_queue.h";
}

struct Include {
  std::string file;
  std::string target;
};

std::vector<Include> IncludesUnder(const fs::path& src) {
  static const std::regex kLine(R"re(^\s*#\s*include\s+"([a-z_]+/[^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, kLine)) out.push_back({fs::relative(entry.path(), src).string(), m[1]});
  }
  return out;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find('/')); }

// Why an include breaks the rule, or empty when it keeps it.
std::string Violation(const Include& inc) {
  const std::string from = FolderOf(inc.file), to = FolderOf(inc.target);
  auto f = kLayer.find(from), t = kLayer.find(to);
  if (f == kLayer.end() || t == kLayer.end()) return {};  // generated code, outside folders
  if (inc.file == kCompositionHeader && t->second > kLayer.at("net")) return "the composition header reaches above net";
  if (from == "gui" && to != "gui" && !WindowMaySee(inc.target)) return "the window reaches past the frontend headers";
  if (from != to && HasFrontDoor(to) && inc.target != to + "/" + to + ".h") return "past the front door of " + to;
  if (t->second <= f->second) return {};
  const bool isCpp = inc.file.size() > 4 && inc.file.ends_with(".cpp");
  if (inc.target == kCompositionHeader && isCpp) return {};
  return from + " includes " + to + ", which is above it";
}

TEST(Layers, ViolationRulesOnExamples) {
  struct Case {
    Include inc;
    bool breaks;
  };
  const Case cases[] = {
      {{"users/login.cpp", "net/socket.h"}, false},
      {{"users/login.cpp", "users/users.h"}, false},
      {{"net/reader.cpp", "users/local_user.h"}, true},
      {{"users/login.cpp", "server/server.h"}, false},
      {{"users/users.h", "server/server.h"}, true},  // headers stay below the composition
      {{"server/server.h", "net/commands.h"}, false},
      {{"server/server.h", "users/users.h"}, true},
      {{"server/worker.cpp", "links/links.h"}, false},
      {{"app/velkord.cpp", "server/server.h"}, false},
      {{"core/log.cpp", "generated/embedded.h"}, false},
      {{"chat/channels.cpp", "users/local_user.h"}, true},  // past the front door
      {{"chat/channels.cpp", "users/users.h"}, false},
      {{"users/login.cpp", "users/local_user.h"}, false},
      {{"server/server.cpp", "share/keywords.h"}, true},
      {{"gui/main_window.cpp", "core/frontend.h"}, false},
      {{"gui/main_window.cpp", "gui/log_pane.h"}, false},
      {{"gui/main_window.cpp", "server/server.h"}, true},  // the window never sees the server
      {{"gui/main_window.cpp", "core/text.h"}, true},
      {{"app/window_program.h", "gui/main_window.h"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(!Violation(c.inc).empty(), c.breaks) << c.inc.file << " -> " << c.inc.target;
}

TEST(Layers, NoIncludeUnderSrcGoesUpward) {
  const fs::path src = fs::path(VELKOR_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src));
  const std::vector<Include> includes = IncludesUnder(src);
  ASSERT_GT(includes.size(), 100u);
  for (const Include& inc : includes) {
    const std::string why = Violation(inc);
    EXPECT_TRUE(why.empty()) << inc.file << " -> " << inc.target << ": " << why;
  }
}

}  // namespace
}  // namespace velkor
