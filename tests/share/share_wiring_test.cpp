// The share subsystem inside a running server: the index's life cycle, its data files, the
// extension sets from the configuration, the export and the release of a departing user's
// shares.
#include <gtest/gtest.h>

#include <string>

#include "server/server.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "share/share_state.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "share/share.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::TestClient;
using test::TestServer;

// Builds a request from one path, so directory, name and keyword source agree. The keyword source
// is the whole path, not the bare file name. Type, bitrate and category are set together: a caller
// that changes one of them has to recompute the category.
ShareFileRequest Mp3(std::string_view path, uint64_t size = 3000000) {
  auto [dir, name] = SplitSharePath(path);
  ShareFileRequest r;
  r.keyword_source = path;
  r.directory = dir;
  r.name = name;
  r.size = size;
  r.bitrate = 128;
  r.duration = 200;
  r.frequency = 44100;
  r.type = kTypeMp3;
  r.category = ShareCategory(kTypeMp3, 128, false);
  return r;
}

// Shares through the list as the share commands do, counters included.
void ShareDirect(Server& s, TLocalUser& c, std::string_view path, uint64_t size = 3000000) {
  // The counts are a working copy: ShareFile updates the copy and the server totals, and
  // StoreCounts writes the copy back to the user. A failed ASSERT leaves only this helper, before
  // StoreCounts, and the calling test runs on.
  TShareCounts counts = CountsOf(c);
  ASSERT_EQ(SharedFilesOf(s, c).ShareFile(Mp3(path, size), true, counts, s.totals.shares), ShareResult::kShared);
  StoreCounts(c, counts);
}

TEST(ShareWiringTest, IndexExistsFromStartAndGoesAtShutdown) {
  TestServer ts;
  Server& s = ts.server();
  ASSERT_NE(s.share->index, nullptr);
  EXPECT_EQ(s.share->index->SharesInUse(), 0u);
  // The server object stays readable after Stop as long as ts lives, which is why the next line
  // can still look at the index pointer.
  ts.Stop();
  EXPECT_EQ(s.share->index, nullptr);
}

TEST(ShareWiringTest, BlockAndDirsFilesAreLoadedAndSaved) {
  TestServer ts;
  Server& s = ts.server();
  // One pattern is expected from these two lines: the CRLF ending and the # comment must not add
  // another. The folder is written as "Music" and looked up as "music", so the loaded names are
  // folded.
  ts.dir().Write("block", "rizodi zovovudiru\r\n# comment\n");
  ts.dir().Write("dirs", "Music\nmp3\n");
  LoadBlockedFiles(s);
  LoadBlockedDirs(s);
  ShareIndex& index = KeywordIndex(s);
  ASSERT_EQ(index.block_list().Patterns().size(), 1u);
  EXPECT_TRUE(index.ignored_dirs().Contains("music"));

  TestClient client;
  TLocalUser* c = ConnectAs(ts, client, "sharer");
  ASSERT_NE(c, nullptr);
  TShareCounts counts = CountsOf(*c);
  // Refused because the name holds both words of the pattern, in another case. The next file
  // shares the folder and the word "Ironic" and is accepted, so an entry in "dirs" does not keep
  // the files below it from being shared.
  EXPECT_EQ(SharedFilesOf(s, *c).ShareFile(Mp3("C:\\mp3\\Rizodi Zovovudiru - Ironic.mp3"), true, counts, s.totals.shares),
            ShareResult::kRefused);
  ShareDirect(s, *c, "C:\\mp3\\Alanis - Ironic.mp3");

  // Both files are emptied first, so whatever is read back below must come from the lists in
  // memory through the two save calls.
  ts.dir().Write("block", "");
  ts.dir().Write("dirs", "");
  SaveBlockedFiles(s);
  SaveBlockedDirs(s);
  EXPECT_NE(ts.dir().Read("block").find("rizodi zovovudiru \n"), std::string::npos);
  // The names come back folded and in another order than they were loaded: "Music, mp3" went in,
  // "mp3, music" comes out.
  EXPECT_NE(ts.dir().Read("dirs").find("\nmp3\nmusic\n"), std::string::npos);
}

TEST(ShareWiringTest, ExtensionSetsFollowTheConfiguration) {
  TestServer ts;
  Server& s = ts.server();
  EXPECT_EQ(s.share->extensions.FileTypeOfExtension("ogg"), kTypeMp3);
  s.settings.share.video_extensions = "OGG mkv";
  s.settings.share.mp3_extensions = "mp3";
  // The rebuild runs on the server's side of the queue, so the new sets may be checked only after
  // the pump has taken the request.
  s.FromWindowQueue.Post(WindowRequest::kRebuildExtensions);
  ts.Pump();
  EXPECT_EQ(s.share->extensions.FileTypeOfExtension("ogg"), kTypeVideo);
  EXPECT_EQ(s.share->extensions.FileTypeOfExtension("MKV"), kTypeVideo);
  // In neither of the two lists now configured, so it falls through to kTypeOther.
  EXPECT_EQ(s.share->extensions.FileTypeOfExtension("avi"), kTypeOther);
}

TEST(ShareWiringTest, ExportWritesEveryLoggedInUsersShares) {
  TestServer ts;
  Server& s = ts.server();
  TestClient a, b;
  TLocalUser* ca = ConnectAs(ts, a, "alpha");
  TLocalUser* cb = ConnectAs(ts, b, "beta");
  ASSERT_TRUE(ca && cb);
  // The only path with spaces, and the only one the export puts in quotes.
  ShareDirect(s, *ca, "C:\\My Music\\first song.mp3");
  ShareDirect(s, *cb, "d:/x/second.mp3");
  ShareDirect(s, *cb, "e:\\third.mp3");
  s.FromWindowQueue.Post(WindowRequest::kExportSharedList);
  ts.Pump();
  // Connections from the last to the first; records in list order.
  EXPECT_EQ(ts.dir().Read("shared.dat"),
            "# 形式: user \"filename\"\n"
            "beta d:/x/second.mp3\n"
            "beta e:\\third.mp3\n"
            "alpha \"C:\\My Music\\first song.mp3\"\n");
}

TEST(ShareWiringTest, DisconnectReleasesSharesAndTotals) {
  TestServer ts;
  Server& s = ts.server();
  TestClient keep, leave;
  TLocalUser* ck = ConnectAs(ts, keep, "keeper");
  TLocalUser* cl = ConnectAs(ts, leave, "leaver");
  ASSERT_TRUE(ck && cl);
  ShareDirect(s, *ck, "C:\\music\\kept song.mp3", 1000);
  // The baseline is taken with the keeper's file already in the index. The leaver's paths reuse
  // words such as "music" and "song", so the release must drop the leaver's files without taking
  // keywords that the keeper's file still needs.
  const ShareTotals before = s.totals.shares;
  const size_t shares_before = s.share->index->SharesInUse();
  const size_t keywords_before = s.share->index->KeywordsInUse();

  // Fifty distinct names spread over seven folders, 5000 bytes each: 50 * 5000 = 250000 bytes.
  for (int i = 0; i < 50; ++i) ShareDirect(s, *cl, "C:\\music\\dir" + std::to_string(i % 7) + "\\song " + std::to_string(i) + ".mp3", 5000);
  EXPECT_EQ(cl->OnlineUser->SharedCount, 50);
  EXPECT_EQ(cl->SharedBytes, 250000u);
  EXPECT_EQ(s.totals.shares.LocalFiles, before.LocalFiles + 50);
  EXPECT_EQ(s.totals.shares.NetworkBytes, before.NetworkBytes + 250000);

  leave.Close();
  // The server learns of the closed socket only while it is pumped. The loop ends as soon as the
  // user is logged out, and the bound of 20 keeps a missed disconnect from hanging the test.
  for (int i = 0; i < 20 && cl->IsLoggedIn(); ++i) ts.Pump();
  ASSERT_FALSE(cl->IsLoggedIn());
  EXPECT_EQ(s.totals.shares.LocalFiles, before.LocalFiles);
  EXPECT_EQ(s.totals.shares.LocalBytes, before.LocalBytes);
  EXPECT_EQ(s.totals.shares.NetworkFiles, before.NetworkFiles);
  EXPECT_EQ(s.totals.shares.NetworkBytes, before.NetworkBytes);
  // The peak keeps the highest value reached, so it stays 50 above the baseline while the current
  // totals fall back.
  EXPECT_EQ(s.totals.shares.PeakLocalFiles, before.LocalFiles + 50);
  EXPECT_EQ(s.share->index->SharesInUse(), shares_before);
  EXPECT_EQ(s.share->index->KeywordsInUse(), keywords_before);
  EXPECT_EQ(cl->SharedFiles, nullptr);
  EXPECT_EQ(cl->SharedBytes, 0u);
}

TEST(ShareWiringTest, ReleaseSharesWithoutListZeroesCounts) {
  TestServer ts;
  Server& s = ts.server();
  TestClient a;
  TLocalUser* c = ConnectAs(ts, a, "nolist");
  ASSERT_NE(c, nullptr);
  // This user logged in but shared nothing, so the release has to cope with a connection that has
  // no list and must leave the totals at zero.
  ReleaseShares(s, *c);
  EXPECT_EQ(c->SharedFiles, nullptr);
  EXPECT_EQ(s.totals.shares.LocalFiles, 0u);
}

}  // namespace
}  // namespace velkor
