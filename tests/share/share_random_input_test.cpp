// Share, unshare and search commands built from random bytes (a fixed seed, so every run
// sends the same): whatever arrives, the counters, the totals and the index agree with
// each other after every command, and unsharing everything leaves the index as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/server.h"
#include "share/share_state.h"
#include "share_test_support.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::Exchange;
using test::Packet;
using test::ShareSnapshot;
using test::TestClient;
using test::TestServer;

// Bytes that matter to the parsers: separators of paths and words, quotes, bars, dots,
// word-start characters, bytes that only continue words, and bytes that are not UTF-8.
const std::string kPalette =
    std::string("\\/:|.\" -_()'&!@#ab0Z9mp3 \t") + "\x80\xC3\xA9\xE6\x97\xA5\xFF" + std::string(1, '\0');

class RandomText {
 public:
  explicit RandomText(uint32_t seed) : rng_(seed) {}
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string Text(int max_len) {
    std::string out;
    const int n = Below(max_len + 1);
    for (int i = 0; i < n; ++i) out += kPalette[static_cast<size_t>(Below(static_cast<int>(kPalette.size())))];
    return out;
  }
  // A path that sometimes looks like a real one.
  std::string Path() {
    switch (Below(4)) {
      case 0: return Text(40);
      case 1: return "C:\\" + Text(12) + "\\" + Text(12) + ".mp3";
      case 2: return "|||" + Text(20);
      default: return "D:/music/" + Text(8) + " song " + Text(6) + "." + Text(4);
    }
  }
  std::string Number() {
    switch (Below(4)) {
      case 0: return Text(6);
      case 1: return "-" + std::to_string(Below(100000));
      case 2: return "99999999999999999999";
      default: return std::to_string(Below(400));
    }
  }

 private:
  std::mt19937 rng_;
};

// The counters of the only sharing user, the server totals and the index tell one story.
void ExpectConsistent(Server& s, const TLocalUser& c, const ShareSnapshot& baseline, const std::string& what) {
  const ShareSnapshot now = ShareSnapshot::Of(s);
  const uint16_t count = c.OnlineUser->SharedCount;
  const int listed = c.SharedFiles ? c.SharedFiles->Count() : 0;
  EXPECT_EQ(listed, count) << what;
  EXPECT_EQ(now.shares, baseline.shares + static_cast<size_t>(count)) << what;
  EXPECT_EQ(now.local_files, baseline.local_files + count) << what;
  EXPECT_EQ(now.network_files, baseline.network_files + count) << what;
  EXPECT_EQ(now.local_bytes, baseline.local_bytes + c.SharedBytes) << what;
  EXPECT_EQ(now.keywords, static_cast<size_t>(now.buckets)) << what;
  int types = 0;
  for (uint16_t t : c.TypeCounts) types += t;
  EXPECT_EQ(types, count) << what;
  if (c.SharedFiles) {
    uint64_t bytes = 0;
    for (int i = 0; i < c.SharedFiles->Count(); ++i) bytes += c.SharedFiles->Get(i).CountedSize();
    EXPECT_EQ(bytes, c.SharedBytes) << what;
  }
}

TEST(ShareRandomInputTest, CountersTotalsAndIndexAlwaysAgree) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.max_cpu_disable = true;
  s.settings.max_searches_pm = 100000;
  s.settings.share.share_error_inform = true;
  s.settings.share.min_filename = 0;
  s.settings.share.min_duration = 0;
  s.settings.share.check_dup = false;
  for (int64_t* v : {&s.settings.share.min_filesize_mp3, &s.settings.share.min_filesize_audio,
                     &s.settings.share.min_filesize_video, &s.settings.share.min_filesize_image,
                     &s.settings.share.min_filesize_app, &s.settings.share.min_filesize_cd,
                     &s.settings.share.min_filesize_text})
    *v = 0;
  TestClient sharer, searcher;
  TLocalUser* c = ConnectAs(ts, sharer, "sharer");
  ASSERT_NE(ConnectAs(ts, searcher, "searcher"), nullptr);
  ASSERT_NE(c, nullptr);
  const ShareSnapshot baseline = ShareSnapshot::Of(s);

  RandomText r(20261221);
  std::vector<std::string> shared_paths;
  for (int round = 0; round < 600; ++round) {
    std::string payload;
    uint32_t code = 0;
    switch (r.Below(6)) {
      case 0: {
        code = 100;
        const std::string path = r.Path();
        shared_paths.push_back(path);
        payload = "\"" + path + "\" " + r.Text(4) + " " + r.Number() + " " + r.Number() + " " + r.Number() + " " +
                  r.Number();
        break;
      }
      case 1: {
        code = 870;
        payload = "\"" + r.Path() + "\"";
        for (int i = r.Below(8); i > 0; --i)
          payload += " \"" + r.Text(20) + "\" " + r.Text(3) + " " + r.Number() + " " + r.Number() + " " +
                     r.Number() + " " + r.Number();
        break;
      }
      case 2:
        code = 10300;
        payload = "\"" + r.Path() + "\" " + r.Number() + " " + r.Text(3) + " " +
                  (r.Below(2) ? std::string("video/avi") : r.Text(10));
        break;
      case 3:
        code = 102;
        payload = shared_paths.empty() || r.Below(3) == 0
                      ? r.Text(30)
                      : "\"" + shared_paths[static_cast<size_t>(r.Below(static_cast<int>(shared_paths.size())))] + "\"";
        break;
      case 4:
        code = r.Below(8) == 0 ? 110 : 100;
        payload = code == 110 ? "" : r.Text(60);
        break;
      default: {
        // Searches of random words must end with 202 and leave the index alone.
        const std::vector<Packet> got =
            Exchange(ts, searcher, 200, "FILENAME CONTAINS \"" + r.Text(12) + "\" " + r.Text(15));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().code, 202u);
        ExpectConsistent(s, *c, baseline, "search " + std::to_string(round));
        continue;
      }
    }
    Exchange(ts, sharer, code, payload);
    ExpectConsistent(s, *c, baseline, std::to_string(code) + " in round " + std::to_string(round));
    if (HasFailure()) {
      ADD_FAILURE() << "payload: " << payload;
      return;
    }
  }
  Exchange(ts, sharer, 110, "");
  EXPECT_EQ(ShareSnapshot::Of(s), baseline);
}

}  // namespace
}  // namespace velkor
