// The share commands 100 (one file), 870 (the files of a folder) and 10300 (a file of
// another type), with unsharing (102, 110) between them, from one logged-in client. Input:
// commands separated by "\n"; the first byte of each picks the code, the rest is its payload.
// After every command the user's counters, the totals and the keyword index agree; after
// unsharing everything the index is as it was.
#include "fuzz_check.h"
#include "fuzz_server.h"
#include "share/share_test_support.h"

using namespace velkor;

namespace {

constexpr uint32_t kCodes[] = {100, 870, 10300, 102, 110};

void CheckConsistent(Server& s, const TLocalUser& c, const test::ShareSnapshot& baseline) {
  const test::ShareSnapshot now = test::ShareSnapshot::Of(s);
  const uint16_t count = c.OnlineUser->SharedCount;
  FUZZ_CHECK((c.SharedFiles ? c.SharedFiles->Count() : 0) == count);
  FUZZ_CHECK(now.shares == baseline.shares + count);
  FUZZ_CHECK(now.local_files == baseline.local_files + count);
  FUZZ_CHECK(now.network_files == baseline.network_files + count);
  FUZZ_CHECK(now.local_bytes == baseline.local_bytes + c.SharedBytes);
  FUZZ_CHECK(now.keywords == static_cast<size_t>(now.buckets));
  int types = 0;
  for (uint16_t t : c.TypeCounts) types += t;
  FUZZ_CHECK(types == count);
  uint64_t bytes = 0;
  if (c.SharedFiles)
    for (int i = 0; i < c.SharedFiles->Count(); ++i) bytes += c.SharedFiles->Get(i).CountedSize();
  FUZZ_CHECK(bytes == c.SharedBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzServer fs;
  Server& s = fs.server();
  TLocalUser& c = fs.User(0);
  fs.Run(c, 110, "");
  const test::ShareSnapshot baseline = test::ShareSnapshot::Of(s);
  std::string_view rest = fuzz::Text(data, size);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    const uint32_t code = kCodes[static_cast<uint8_t>(line[0]) % std::size(kCodes)];
    fs.Run(c, code, line.substr(1));
    FUZZ_CHECK(c.IsLoggedIn());
    CheckConsistent(s, c, baseline);
  }
  fs.Run(c, 110, "");
  FUZZ_CHECK(test::ShareSnapshot::Of(s) == baseline);
  return 0;
}
