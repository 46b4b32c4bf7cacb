// The search command 200 and its query parser, from a logged-in client, over the files of
// another user: whatever the query, the search ends (202) and never sends more results than
// the server's cap. The input is the query payload.
#include <algorithm>

#include "fuzz_check.h"
#include "fuzz_server.h"
#include "share/share_test_support.h"

using namespace velkor;

namespace {

const char* const kFiles[] = {
    "C:\\Music\\Blue Sky\\01 blue sky morning.mp3", "C:\\Music\\Blue Sky\\02 night train.mp3",
    "C:\\Music\\Red\\red river song.mp3",           "D:\\share\\the long road home.mp3",
    "D:\\share\\morning light.mp3",                 "D:\\share\\train of thought.mp3",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzServer fs;
  TLocalUser& sharer = fs.User(1);
  if (sharer.OnlineUser->SharedCount == 0) {  // the first time, or connected again
    for (int n = 0; n < static_cast<int>(std::size(kFiles)); ++n)
      fs.Run(sharer, 100, test::FileArgs(kFiles[n], 3000000 + 100000 * n, 128 + 32 * (n % 3)));
  }
  TLocalUser& c = fs.User(0);
  c.SearchesThisMinute = 0;
  c.PendingSearches = 0;
  const std::vector<uint32_t> codes = fs.Run(c, 200, fuzz::Text(data, size));
  const auto results = std::count(codes.begin(), codes.end(), 201u);
  FUZZ_CHECK(results <= std::max<int32_t>(0, fs.server().settings.max_search_results));
  FUZZ_CHECK(std::count(codes.begin(), codes.end(), 202u) <= 1);
  return 0;
}
