// The "block" and "dirs" files found in the program directory at start act on the first
// shares, and come back at shutdown with their headers, sorted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "share/share_state.h"
#include "share_test_support.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::Exchange;
using test::FileArgs;
using test::PayloadsOf;
using test::TempDir;
using test::TestClient;
using test::TestServer;

TEST(ShareDataFilesAtStartTest, BlockedPatternsAndIgnoredDirectoriesActFromTheFirstShare) {
  TempDir dir;
  dir.Write("block", "# old header\r\nZovovudiru  Rizodi\r\nAC/DC\r\nr&b\r\n");
  dir.Write("dirs", "# old header\nMusic\r\nincoming\n");
  {
    TestServer ts("MaxClones=0\n", dir.path());
    Server& s = ts.server();
    s.settings.max_searches_pm = 1000;
    TestClient sharer, finder;
    TLocalUser* c = ConnectAs(ts, sharer, "sharer");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(ConnectAs(ts, finder, "finder"), nullptr);

    // Refused without a word to the client: the pattern's words in any order and case.
    for (const char* path : {"C:\\mp3\\Rizodi Zovovudiru - Ironic.mp3", "C:\\rock\\AC-DC\\Back in Black.mp3"})
      EXPECT_TRUE(Exchange(ts, sharer, 100, FileArgs(path)).empty()) << path;
    EXPECT_EQ(c->OnlineUser->SharedCount, 0);
    // "r&b" gave no pattern (both parts one letter), so this one is shared.
    EXPECT_TRUE(Exchange(ts, sharer, 100, FileArgs("C:\\Music\\r&b\\smooth groove.mp3")).empty());
    EXPECT_TRUE(Exchange(ts, sharer, 100, FileArgs("C:\\incoming\\Alanis - Ironic.mp3")).empty());
    EXPECT_EQ(c->OnlineUser->SharedCount, 2);

    auto found = [&](const std::string& word) {
      return PayloadsOf(Exchange(ts, finder, 200, "FILENAME CONTAINS \"" + word + "\""), 201).size();
    };
    EXPECT_EQ(found("ironic"), 1u);
    EXPECT_EQ(found("smooth"), 1u);
    // A listed directory gives no keyword; an unlisted one does.
    EXPECT_EQ(found("incoming"), 0u);
    EXPECT_EQ(found("r&b"), 1u);
    ts.Stop();
  }
  EXPECT_EQ(dir.Read("block"),
            "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。\n"
            "# 編集中にサーバーが稼動していないことを確認してください。\n"
            "#\n"
            "# 共有から除外するファイルのリストです。\n"
            "# 各行は正規表現で記述します。\n"
            "# 大文字/小文字は区別されません。\n"
            "#\n"
            "# 例: rizodi zovovudiru\n"
            "# \"sample.block\"ファイルで除外ファイルの標準のリストが見れます.\n"
            "#\n"
            "ac dc \n"
            "zovovudiru rizodi \n");
  EXPECT_EQ(dir.Read("dirs"),
            "# インデックスされない、よくあるディレクトリの一覧\n"
            "# \n"
            "# よく使われるディレクトリを共有から除外すれば、\n"
            "# 無駄な検索結果が減って、サーバーが使うメモリが少なくてすみます。\n"
            "# \n"
            "incoming\n"
            "music\n");
}

}  // namespace
}  // namespace velkor
