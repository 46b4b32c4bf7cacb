// Commands 100, 870, 10300, 102 and 110 over loopback: every share limit and notice in its
// order, folder parsing, removal, hostile paths and a large share that leaves no trace.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/message_ids.h"
#include "server/server.h"
#include "share/share_state.h"
#include "share_test_support.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::Exchange;
using test::FileArgs;
using test::PayloadsOf;
using test::ShareSnapshot;
using test::TestClient;
using test::TestServer;

// Defined above kLimitCases, which copies it: objects of one source file that are initialized at
// run time are set up in the order of their definition.
const std::string kSong = "C:\\Music\\Artist\\Song Title.mp3";

// Tests drive the server through the client's commands and then read its records directly, because
// a command that is silently ignored and one that succeeds look alike from the client: neither
// sends a notice.
class ShareCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s().settings.max_cpu_disable = true;
    s().settings.share.share_error_inform = true;
    c_ = ConnectAs(ts_, client_, "sharer");
    // A fatal failure here makes the framework skip the test body, so tests can use c_ without a
    // check.
    ASSERT_NE(c_, nullptr);
  }

  Server& s() { return ts_.server(); }
  // Keeps only the payloads of replies with code 404, the one share notices arrive under. An empty
  // result therefore means no notice, not that the command took effect.
  std::vector<std::string> Send(uint32_t code, const std::string& payload) {
    return PayloadsOf(Exchange(ts_, client_, code, payload), 404);
  }
  // The defaults describe a file that passes the default limits, so a test changes just the value
  // it is about.
  std::vector<std::string> Share(const std::string& path, uint64_t size = 5000000, int bitrate = 128,
                                 int duration = 240) {
    return Send(100, FileArgs(path, size, bitrate, 44100, duration));
  }
  uint16_t Count() const { return c_->OnlineUser->SharedCount; }
  std::string Msg1(int id, const std::string& a) { return s().messages.Msg1(id, a); }
  std::string Msg2(int id, const std::string& a, int64_t b) { return s().messages.Msg5(id, a, b); }

  // The server comes first so that the client is destroyed while the server still exists; c_ is a
  // plain pointer and owns nothing.
  TestServer ts_;
  TestClient client_;
  TLocalUser* c_ = nullptr;
};

// ---------------------------------------------------------------- limits of command 100

struct LimitCase {
  const char* name;
  // Runs after the earlier files are shared, so a limit set here cannot refuse them.
  std::function<void(Server&, TLocalUser&)> setup;
  int already_shared;  // files shared first (distinct names)
  std::string path;
  uint64_t size;
  int bitrate;
  int duration;
  // The expected notice from the file text, or empty for none.
  std::function<std::string(Server&)> notice;
  bool shared;
};

// The runner shows a case by its name (the parameter's raw bytes say nothing).
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

std::string TextOf(Server& s, int id, const std::string& a) { return s.messages.Msg1(id, a); }

class ShareLimitTest : public ShareCommandsTest, public ::testing::WithParamInterface<LimitCase> {};

// Order matters: earlier files under the default settings, then the case's settings, then the
// count, then the one share that is judged. The count is read after the setup because some setups
// write SharedCount themselves.
TEST_P(ShareLimitTest, NoticeAndOutcome) {
  const LimitCase& k = GetParam();
  // Some allocators (the sanitizers') report no memory in use; the limit cannot be reached.
  if (std::string_view(k.name) == "Memory" && s().MemoryInUse() == 0) GTEST_SKIP() << "no memory figure";
  for (int i = 0; i < k.already_shared; ++i)
    ASSERT_TRUE(Share("C:\\Music\\Other\\earlier " + std::to_string(i) + ".mp3").empty());
  if (k.setup) k.setup(s(), *c_);
  const uint16_t before = Count();
  const std::vector<std::string> notices = Share(k.path, k.size, k.bitrate, k.duration);
  if (k.notice) {
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], k.notice(s()));
  } else {
    // The text after << is built only when the check fails, and then the list has an entry to
    // show.
    EXPECT_TRUE(notices.empty()) << notices[0];
  }
  EXPECT_EQ(Count(), before + (k.shared ? 1 : 0));
}

// A case that breaks two rules at once shows which check comes first. A limit names its number in
// the notice: with max_share 2 and two files shared, the third is refused with 2. For a type, 0
// refuses every file, while max_share 0 means no limit. In share_bitrates position 7 switches 96
// kbit/s and position 14 switches 24; a bitrate without a place there, such as 100, goes by
// share_unknown.
const LimitCase kLimitCases[] = {
    {"Accepted", nullptr, 0, kSong, 5000000, 128, 240, nullptr, true},
    {"UserLimit", [](Server& s, TLocalUser&) { s.settings.share.max_share = 2; }, 2, kSong, 5000000, 128, 240,
     [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, kSong, 2); }, false},
    // The per-user count comes before the path is looked at: a too short path still gets the limit.
    {"UserLimitBeforeLength", [](Server& s, TLocalUser&) { s.settings.share.max_share = 1; }, 1, "C:\\a.mp3",
     5000000, 128, 240, [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, "C:\\a.mp3", 1); }, false},
    {"ServerTotal", [](Server& s, TLocalUser&) { s.settings.share.max_share_total = 1; }, 1, kSong, 5000000, 128, 240,
     [](Server& s) { return TextOf(s, msg::SHARE_TOTAL_LIMIT, kSong); }, false},
    {"Memory", [](Server& s, TLocalUser&) { s.settings.memory_limit = 1; }, 0, kSong, 5000000, 128, 240,
     [](Server& s) { return TextOf(s, msg::SHARE_MEMORY_LIMIT, kSong); }, false},
    {"ShortPath", [](Server& s, TLocalUser&) { s.settings.share.min_filename = 200; }, 0, kSong, 5000000, 128, 240,
     [](Server& s) { return TextOf(s, msg::SHARE_SHORT, kSong); }, false},
    // The length check comes before the type is known: a refused type still reports the length.
    {"ShortBeforeTypeLimit",
     [](Server& s, TLocalUser&) {
       // Either setting alone would refuse the 30-character song; the expected notice shows that
       // the length is tested first.
       s.settings.share.min_filename = 200;
       s.settings.share.max_share_mp3 = 0;
     },
     0, kSong, 5000000, 128, 240, [](Server& s) { return TextOf(s, msg::SHARE_SHORT, kSong); }, false},
    {"ShortDuration", nullptr, 0, kSong, 5000000, 128, 9, [](Server& s) { return TextOf(s, msg::SHARE_TIME, kSong); },
     false},
    // Type 7 (other) counts as MP3 but has no minimum duration.
    {"OtherTypeIgnoresDuration", nullptr, 0, "C:\\Music\\Artist\\Song Title.xyz", 5000000, 128, 1, nullptr, true},
    {"TypeRefused", [](Server& s, TLocalUser&) { s.settings.share.max_share_mp3 = 0; }, 0, kSong, 5000000, 128, 240,
     [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, kSong, 0); }, false},
    {"TypeLimit", [](Server& s, TLocalUser&) { s.settings.share.max_share_mp3 = 1; }, 1, kSong, 5000000, 128, 240,
     [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, kSong, 1); }, false},
    {"VideoLimitLeavesMp3", [](Server& s, TLocalUser&) { s.settings.share.max_share_video = 0; }, 0, kSong, 5000000,
     128, 240, nullptr, true},
    {"VideoRefused", [](Server& s, TLocalUser&) { s.settings.share.max_share_video = 0; }, 0,
     "C:\\Video\\Some Movie.avi", 50000000, 128, 240,
     [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, "C:\\Video\\Some Movie.avi", 0); }, false},
    {"TooSmall", nullptr, 0, kSong, 1000, 128, 240, [](Server& s) { return TextOf(s, msg::SHARE_SMALL, kSong); },
     false},
    {"TooLarge", [](Server& s, TLocalUser&) { s.settings.share.max_filesize_mp3 = 6000000; }, 0, kSong, 7000000, 128,
     240, [](Server& s) { return TextOf(s, msg::SHARE_LARGE, kSong); }, false},
    {"BitrateOff", [](Server& s, TLocalUser&) { s.settings.share.share_bitrates[7] = false; }, 0, kSong, 5000000, 96,
     240, [](Server& s) { return s.messages.Msg1(msg::NOSHARE_BITRATE, 96); }, false},
    {"UnknownBitrateOff", [](Server& s, TLocalUser&) { s.settings.share.share_unknown = false; }, 0, kSong, 5000000,
     100, 240, [](Server& s) { return s.messages.Msg1(msg::NOSHARE_BITRATE, 100); }, false},
    // Bitrate 0 is stored as 24 kbit/s, which has its own switch.
    {"ZeroBitrateIs24", [](Server& s, TLocalUser&) { s.settings.share.share_bitrates[14] = false; }, 0, kSong,
     5000000, 0, 240, [](Server& s) { return s.messages.Msg1(msg::NOSHARE_BITRATE, 24); }, false},
    {"NoModemSilent",
     [](Server& s, TLocalUser& c) {
       // Speed 3 together with this switch refuses the file without a notice, although notices are
       // on.
       s.settings.share.share_nomodem = true;
       c.OnlineUser->Speed = 3;
     },
     0, kSong, 5000000, 128, 240, nullptr, false},
    {"NoticesOff", [](Server& s, TLocalUser&) { s.settings.share.share_error_inform = false; }, 0, kSong, 1000, 128,
     240, nullptr, false},
    {"UserSwitchedErrorsOff", [](Server&, TLocalUser& c) { c.OnlineUser->UserFlags |= kUserNoErrors; }, 0, kSong,
     1000, 128, 240, nullptr, false},
    {"BlockedPatternSilent",
     [](Server& s, TLocalUser&) { KeywordIndex(s).block_list().AddBlockPattern({"artist", "title"}); }, 0, kSong,
     5000000, 128, 240, nullptr, false},
    {"NoKeywordSilent", nullptr, 0, "C:\\Music\\♪ ♫.mp3", 5000000, 128, 240, nullptr, false},
    // The counts are 16 bits wide: without a limit they still stop at 65 535.
    {"SixteenBitUserCount",
     [](Server& s, TLocalUser& c) {
       // With 0 there is no configured limit, so only the width of the counter is left to stop the
       // share: one more than 65535 would wrap to 0.
       s.settings.share.max_share = 0;
       c.OnlineUser->SharedCount = 65535;
     },
     0, kSong, 5000000, 128, 240, [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, kSong, 65535); }, false},
    {"SixteenBitOverLargeLimit",
     [](Server& s, TLocalUser& c) {
       // The limit is above what 16 bits can count, so the notice names 65535 and not 100000.
       s.settings.share.max_share = 100000;
       c.OnlineUser->SharedCount = 65535;
     },
     0, kSong, 5000000, 128, 240, [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, kSong, 65535); }, false},
    {"SixteenBitTypeCount",
     [](Server& s, TLocalUser& c) {
       // SharedCount stays 0 in this case, so the refusal can come only from the count of the
       // type.
       s.settings.share.max_share = 0;
       s.settings.share.max_share_mp3 = 200000;
       c.TypeCounts[0] = 65535;
     },
     0, kSong, 5000000, 128, 240, [](Server& s) { return s.messages.Msg5(msg::SHARE_LIMIT, kSong, 65535); }, false},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Command100, ShareLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareCommandsTest, DuplicateReportedOnlyWithCheckOn) {
  EXPECT_TRUE(Share(kSong).empty());
  EXPECT_EQ(Share(kSong), std::vector<std::string>{Msg1(msg::SHARE_ERROR, kSong)});
  EXPECT_EQ(Count(), 1);
  s().settings.share.check_dup = false;
  EXPECT_TRUE(Share(kSong).empty());
  EXPECT_EQ(Count(), 2);
  // One 102 removes the newer record; the other stays.
  Send(102, "\"" + kSong + "\"");
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(c_->SharedFiles->Count(), 1);
}

TEST_F(ShareCommandsTest, TooFewArgumentsGetTheArgumentNotice) {
  // Command 100 needs six arguments; the duration is missing here.
  EXPECT_EQ(Send(100, "\"" + kSong + "\" md5 5000000 128 44100"),
            std::vector<std::string>{s().Msg(msg::BAD_ARG_COUNT)});
  c_->OnlineUser->UserFlags |= kUserNoErrors;
  EXPECT_TRUE(Send(100, "\"" + kSong + "\"").empty());
  EXPECT_EQ(Count(), 0);
}

TEST_F(ShareCommandsTest, SharingOffOrHubIgnoresEverything) {
  s().settings.share.allow_share = false;
  // A single argument would normally bring the argument notice; with sharing off not even that is
  // sent.
  EXPECT_TRUE(Send(100, "x").empty());
  EXPECT_TRUE(Share(kSong).empty());
  s().settings.share.allow_share = true;
  s().settings.network_hub = true;
  EXPECT_TRUE(Share(kSong).empty());
  EXPECT_EQ(Count(), 0);
}

TEST_F(ShareCommandsTest, MalformedNumbersNeverRefuse) {
  // The unreadable size is stored as 0, which the default minimum would refuse as too small.
  s().settings.share.min_filesize_mp3 = 0;
  EXPECT_TRUE(Send(100, "\"" + kSong + "\" md5 lots fast high 300").empty());
  ASSERT_EQ(Count(), 1);
  const TShare& r = c_->SharedFiles->Get(0);
  EXPECT_EQ(r.Size, 0u);
  EXPECT_EQ(r.Bitrate, 65535);  // -1 kept as a 16-bit value
  EXPECT_EQ(r.Frequency, 16000);
  EXPECT_EQ(r.Duration, 300);
  // A frequency of 0 stores the placeholders 24 kbit/s and 16000 Hz.
  EXPECT_TRUE(Send(100, "\"C:\\Music\\Artist\\Other Song.mp3\" md5 5000000 192 0 300").empty());
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(c_->SharedFiles->Get(1).Bitrate, 24);
  EXPECT_EQ(c_->SharedFiles->Get(1).Frequency, 16000);
}

// The same files are counted in several places: the user's count, the counts by type, the user's
// bytes and the server's totals. Sharing and unsharing have to move them all together or they
// drift apart.
TEST_F(ShareCommandsTest, CountersAndTotalsMoveTogether) {
  EXPECT_TRUE(Share(kSong, 5000000).empty());
  EXPECT_TRUE(Share("C:\\Music\\Artist\\Song.xyz", 3000000).empty());
  EXPECT_TRUE(Send(10300, "\"C:\\Pics\\holiday photo.jpg\" 20000 md5 image/jpeg").empty());
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(c_->TypeCounts[kTypeMp3], 2);  // type 7 counts as MP3
  EXPECT_EQ(c_->TypeCounts[kTypeImage], 1);
  EXPECT_EQ(c_->SharedBytes, 8020000u);
  EXPECT_EQ(s().totals.shares.LocalFiles, 3u);
  EXPECT_EQ(s().totals.shares.NetworkBytes, 8020000u);
  EXPECT_TRUE(c_->Has(TLocalUser::kNeedsSync));

  // 102 updates everything at once, with or without quotes.
  c_->Clear(TLocalUser::kNeedsSync);
  Send(102, "C:\\Music\\Artist\\Song.xyz");
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(c_->TypeCounts[kTypeMp3], 1);
  EXPECT_EQ(c_->SharedBytes, 5020000u);
  EXPECT_EQ(s().totals.shares.LocalFiles, 2u);
  EXPECT_EQ(s().totals.shares.LocalBytes, 5020000u);
  EXPECT_TRUE(c_->Has(TLocalUser::kNeedsSync));
  Send(102, "\"C:\\Pics\\holiday photo.jpg\"");
  EXPECT_EQ(c_->TypeCounts[kTypeImage], 0);
  // An unknown path changes nothing.
  Send(102, "\"C:\\nowhere\\x.mp3\"");
  EXPECT_EQ(Count(), 1);

  Send(110, "");
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(c_->TypeCounts[kTypeMp3], 0);
  EXPECT_EQ(c_->SharedBytes, 0u);
  EXPECT_EQ(s().totals.shares.LocalFiles, 0u);
  EXPECT_EQ(s().totals.shares.NetworkBytes, 0u);
  // The peak keeps the highest number reached and does not fall with the files.
  EXPECT_EQ(s().totals.shares.PeakLocalFiles, 3u);
  EXPECT_EQ(KeywordIndex(s()).SharesInUse(), 0u);
  // The list stays usable.
  EXPECT_TRUE(Share(kSong).empty());
  EXPECT_EQ(Count(), 1);
}

TEST_F(ShareCommandsTest, UnshareWithoutSharesDoesNothing) {
  Send(102, "\"" + kSong + "\"");
  Send(110, "");
  EXPECT_EQ(s().totals.shares.LocalFiles, 0u);
  // The list does not exist before the first share, so both commands have to cope with a null one.
  EXPECT_EQ(c_->SharedFiles, nullptr);
}

// ---------------------------------------------------------------- 870

TEST_F(ShareCommandsTest, FolderSharesEveryCompleteGroup) {
  // The folder text ends in its separator, because file names are appended to it as they are.
  const std::string prefix = "\"C:\\My Music\\Band\\\"";
  // A group has six arguments. The third stops after five, so it is dropped without a notice and
  // the two before it stay shared.
  EXPECT_TRUE(Send(870, prefix + " " + FileArgs("first song.mp3") + " " + FileArgs("second song.mp3") +
                            " \"third song.mp3\" md5 5000000 128 44100")
                  .empty());
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(c_->SharedFiles->SharePath(0), "C:\\My Music\\Band\\first song.mp3");
  EXPECT_EQ(c_->SharedFiles->SharePath(1), "C:\\My Music\\Band\\second song.mp3");
  // Both files share one directory entry.
  EXPECT_EQ(c_->SharedFiles->DirectoryCount(), 1u);
  // Notices of 870 files carry the full path.
  EXPECT_EQ(Send(870, prefix + " " + FileArgs("first song.mp3")),
            std::vector<std::string>{Msg1(msg::SHARE_ERROR, "C:\\My Music\\Band\\first song.mp3")});
}

TEST_F(ShareCommandsTest, FolderStopsQuietlyAtTheUserLimit) {
  // Five files meet a limit of 2: the first two are stored and the rest of the folder is dropped.
  // Command 100 would send a notice at the same point.
  s().settings.share.max_share = 2;
  std::string payload = "\"C:\\Music\\\"";
  for (int i = 0; i < 5; ++i) payload += " " + FileArgs("song number " + std::to_string(i) + ".mp3");
  EXPECT_TRUE(Send(870, payload).empty());
  EXPECT_EQ(Count(), 2);
  // Without a limit the 16-bit width still stops the folder, as quietly.
  s().settings.share.max_share = 0;
  // Written by hand, so SharedCount no longer matches the list; the last check counts the list's
  // own records, still the 2 from before.
  c_->OnlineUser->SharedCount = 65535;
  EXPECT_TRUE(Send(870, payload).empty());
  EXPECT_EQ(c_->SharedFiles->Count(), 2);
}

TEST_F(ShareCommandsTest, FolderNeedsAUserAndSevenArguments) {
  // Seven arguments are the folder and one full group of six. This payload has six in all.
  EXPECT_TRUE(Send(870, "\"C:\\Music\\\" \"a song.mp3\" md5 5000000 128 44100").empty());
  EXPECT_TRUE(Send(870, "\"C:\\Music\\\"").empty());
  // Level 0 blocks the command without a notice; the same payload works again at level 1.
  c_->OnlineUser->Level = 0;
  EXPECT_TRUE(Send(870, "\"C:\\Music\\\" " + FileArgs("a song.mp3")).empty());
  EXPECT_EQ(Count(), 0);
  c_->OnlineUser->Level = 1;
  EXPECT_TRUE(Send(870, "\"C:\\Music\\\" " + FileArgs("a song.mp3")).empty());
  EXPECT_EQ(Count(), 1);
}

// ---------------------------------------------------------------- 10300

TEST_F(ShareCommandsTest, GenericShareByContentType) {
  // audio/x-mp3 names audio before mp3.
  EXPECT_TRUE(Send(10300, "\"C:\\Sounds\\birds singing.wav\" 200000 md5 audio/x-mp3").empty());
  EXPECT_EQ(c_->TypeCounts[kTypeAudio], 1);
  const TShare& r = c_->SharedFiles->Get(0);
  // Command 10300 carries no audio values, so fixed ones are stored. A search for exactly 24
  // kbit/s and 16000 Hz relies on them to mean non-audio files.
  EXPECT_EQ(r.Bitrate, 24);
  EXPECT_EQ(r.Frequency, 16000);
  EXPECT_EQ(r.Duration, 600);
  // An MP3 type is refused with its own notice, while a type that is not recognized is dropped
  // silently.
  EXPECT_EQ(Send(10300, "\"C:\\Sounds\\a song.mp3\" 2000000 md5 mp3"), std::vector<std::string>{s().Msg(msg::SHARE_10300)});
  EXPECT_TRUE(Send(10300, "\"C:\\Sounds\\thing.bin\" 2000000 md5 x-unknown").empty());
  // max_share does not apply to 10300.
  s().settings.share.max_share = 1;
  EXPECT_TRUE(Send(10300, "\"C:\\Docs\\long report.pdf\" 2000 md5 text/plain").empty());
  EXPECT_EQ(Count(), 2);
  // The duplicate is not reported.
  EXPECT_TRUE(Send(10300, "\"C:\\Docs\\long report.pdf\" 2000 md5 text/plain").empty());
  EXPECT_EQ(Count(), 2);
}

TEST_F(ShareCommandsTest, GenericShareLimitsInOrder) {
  const std::string pdf = "C:\\Docs\\long report.pdf";
  // The first share breaks three rules at once: the type's limit, the minimum size and the minimum
  // length. Each later step removes the fault just reported, which shows the order: type limit,
  // too small, too large, too short. Command 100 differs, since there the length comes before the
  // type limit.
  s().settings.share.max_share_text = 0;
  s().settings.share.min_filename = 200;
  EXPECT_EQ(Send(10300, "\"" + pdf + "\" 0 md5 text"), std::vector<std::string>{Msg2(msg::SHARE_LIMIT, pdf, 0)});
  s().settings.share.max_share_text = 10;
  EXPECT_EQ(Send(10300, "\"" + pdf + "\" 0 md5 text"), std::vector<std::string>{Msg1(msg::SHARE_SMALL, pdf)});
  EXPECT_EQ(Send(10300, "\"" + pdf + "\" 2000000000 md5 text"), std::vector<std::string>{Msg1(msg::SHARE_LARGE, pdf)});
  EXPECT_EQ(Send(10300, "\"" + pdf + "\" 2000 md5 text"), std::vector<std::string>{Msg1(msg::SHARE_SHORT, pdf)});
  EXPECT_EQ(Send(10300, "\"" + pdf + "\" 2000"), std::vector<std::string>{s().Msg(msg::BAD_ARG_COUNT)});
  EXPECT_EQ(Count(), 0);
  // max_share does not apply, but the 16-bit count does.
  s().settings.share.min_filename = 0;
  c_->OnlineUser->SharedCount = 65535;
  EXPECT_EQ(Send(10300, "\"" + pdf + "\" 2000 md5 text"), std::vector<std::string>{Msg2(msg::SHARE_LIMIT, pdf, 65535)});
  EXPECT_EQ(s().totals.shares.LocalFiles, 0u);
}

// ---------------------------------------------------------------- hostile paths

struct PathCase {
  const char* name;
  std::string path;
  bool shared;
  // What the tokenizer makes of the quoted path, when not the path itself.
  std::string stored = {};
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class HostilePathTest : public ShareCommandsTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(HostilePathTest, AcceptedOrRefusedWithoutDamage) {
  const PathCase& k = GetParam();
  // These minimums are set to 0 so that the path alone decides the outcome.
  s().settings.share.min_filename = 0;
  s().settings.share.min_duration = 0;
  s().settings.share.min_filesize_mp3 = 0;
  // Both commands must treat a path alike. Command 870 gets an empty folder, so the joined path is
  // the tested path itself.
  for (uint32_t code : {100u, 870u}) {
    if (code == 100) {
      Share(k.path);
    } else {
      Send(870, "\"\" " + FileArgs(k.path));
    }
    const ShareSnapshot after = ShareSnapshot::Of(s());
    EXPECT_EQ(Count(), k.shared ? 1 : 0) << code;
    EXPECT_EQ(after.shares, static_cast<size_t>(Count()));
    EXPECT_EQ(after.local_files, Count());
    if (k.shared) {
      const std::string stored = k.stored.empty() ? k.path : k.stored;
      EXPECT_EQ(c_->SharedFiles->SharePath(0), stored);
      // The file is removed by its stored text, which for a cut argument is not the text that was
      // sent.
      Send(102, "\"" + stored + "\"");
      EXPECT_EQ(Count(), 0) << "unshare " << code;
    }
    Send(110, "");
    EXPECT_EQ(ShareSnapshot::Of(s()), ShareSnapshot{});
  }
}

// A path is accepted when it has a directory part, a file name and at least one word that can
// serve as a keyword; Japanese text and broken UTF-8 do not prevent that. A quote inside the text
// stays part of it unless a blank follows. The long path has 3 + 7900 + 1 + 90 + 4 = 7998 bytes
// and is still accepted.
const PathCase kPathCases[] = {
    {"Empty", "", false},
    {"OneByte", "a", false},
    {"OnlySeparators", "\\\\\\////\\\\::", false},
    {"NoSeparator", "song title.mp3", false},
    {"OnlyJapanese", "\xE6\x97\xA5\xE6\x9C\xAC\\\xE6\xAD\x8C\xE3\x81\xAE\xE6\x9B\xB2.mp3", true},
    {"OnlySymbols", "\xE2\x99\xAA\\\xE2\x99\xAB\xE2\x98\x86.mp3", false},
    {"InvalidUtf8", "C:\\\xFF\xFE\\\x80\x81 abc\xC0.mp3", true},
    {"EmbeddedQuotes", "C:\\a\"b\\my\"quoted\"song.mp3", true},
    // A quote followed by a blank ends the quoted argument: the rest shifts into the numbers.
    {"QuoteBeforeBlank", "C:\\a\\my \"quoted\" song.mp3", true, "C:\\a\\my \"quoted"},
    {"Long", "C:\\" + std::string(7900, 'd') + "\\" + std::string(90, 'n') + ".mp3", true},
    {"TriplePipe", "|||C:\\dir\\Artist|Song.mp3", false},
    {"TriplePipeOnly", "|||", false},
    {"TriplePipeSeparators", "|||\\\\::||", false},
    {"TrailingSeparator", "C:\\Music\\Folder\\", false},
};

INSTANTIATE_TEST_SUITE_P(Paths, HostilePathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareCommandsTest, TriplePipeFileTextIsTheConvertedName) {
  // The high minimum refuses the files, and the notice then shows the text the server made of
  // them: everything up to the last separator is cut, with a colon counting as one, pipes become
  // dots and an ending like .mp3 is dropped.
  s().settings.share.min_filename = 100;
  EXPECT_EQ(Share("|||C:\\dir\\Artist|Song|Live.mp3"), std::vector<std::string>{Msg1(msg::SHARE_SHORT, "Artist.Song.Live")});
  EXPECT_EQ(Share("|||x:y|z"), std::vector<std::string>{Msg1(msg::SHARE_SHORT, "y.z")});
}

// ---------------------------------------------------------------- a large share leaves no trace

TEST(ShareBaselineTest, TensOfThousandsThroughFoldersThenDisconnect) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.max_cpu_disable = true;
  // 0 lifts the limit per user; the MP3 limit is set as well, since every file here is an MP3 and
  // counts against it.
  s.settings.share.max_share = 0;
  s.settings.share.max_share_mp3 = 100000;
  TestClient stay;
  TLocalUser* cs = ConnectAs(ts, stay, "stayer");
  ASSERT_NE(cs, nullptr);
  ASSERT_TRUE(Exchange(ts, stay, 100, FileArgs("C:\\Keep\\kept song.mp3")).empty());
  // The user who stays keeps one file, so the baseline is not empty and shows whether the mass
  // removal also takes other users' records.
  const ShareSnapshot baseline = ShareSnapshot::Of(s);
  size_t memory_after_first = 0;

  // The second round repeats the first file for file, so the storage released before must be
  // enough for it.
  for (int round = 0; round < 2; ++round) {
    TestClient heavy;
    TLocalUser* ch = ConnectAs(ts, heavy, "heavy");
    ASSERT_NE(ch, nullptr);
    int sent = 0;
    for (int folder = 0; sent < 30000; ++folder) {
      std::string payload = "\"D:\\Shared\\Folder " + std::to_string(folder) + "\\\"";
      for (int i = 0; i < 100 && sent < 30000; ++i, ++sent)
        payload += " " + FileArgs("track " + std::to_string(sent) + " word" + std::to_string(sent % 97) + ".mp3");
      ASSERT_LT(payload.size(), 8188u);
      heavy.Send(870, payload);
    }
    // The folders were sent without waiting for answers, so the server has to catch up before its
    // counts are read.
    ASSERT_TRUE(test::Drain(ts, heavy).empty());
    ASSERT_EQ(ch->OnlineUser->SharedCount, 30000);
    EXPECT_EQ(s.totals.shares.LocalFiles, baseline.local_files + 30000);
    EXPECT_EQ(s.totals.shares.LocalBytes, baseline.local_bytes + 30000ull * 5000000);

    heavy.Close();
    // The server handles the closed connection while it is pumped; the bound of 100 keeps a
    // failure from hanging the test.
    for (int i = 0; i < 100 && ch->IsLoggedIn(); ++i) ts.Pump();
    ASSERT_FALSE(ch->IsLoggedIn());
    EXPECT_EQ(ShareSnapshot::Of(s), baseline);
    // The peak is the same in both rounds because the first one released all its files.
    EXPECT_EQ(s.totals.shares.PeakLocalFiles, baseline.local_files + 30000);
    // The index keeps its storage for reuse, but a second identical round needs no more.
    if (round == 0) {
      memory_after_first = KeywordIndex(s).MemoryBytes();
    } else {
      EXPECT_EQ(KeywordIndex(s).MemoryBytes(), memory_after_first);
    }
  }
  // The user who stayed still finds its file.
  ASSERT_NE(cs->SharedFiles, nullptr);
  EXPECT_EQ(cs->SharedFiles->SharePath(0), "C:\\Keep\\kept song.mp3");
}


// The 16-bit counts reached by real shares rather than set by hand: the 65 535th file is
// the last one, whatever the command and however high the configured limits are.
TEST(ShareSixteenBitTest, RealSharesStopAt65535Files) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.max_cpu_disable = true;
  s.settings.share.share_error_inform = true;
  s.settings.share.max_share = 0;
  s.settings.share.max_share_mp3 = 100000;
  s.settings.share.max_share_text = 100000;
  TestClient client;
  TLocalUser* c = ConnectAs(ts, client, "hoarder");
  ASSERT_NE(c, nullptr);
  constexpr int kFiles = 65535;
  int sent = 0;
  // Fifty files too many are sent: 656 folders, the last with 85 files. Its first 35 bring the
  // total to 65535, the other 50 are dropped.
  for (int folder = 0; sent < kFiles + 50; ++folder) {
    std::string payload = "\"E:\\Hoard\\Box " + std::to_string(folder) + "\\\"";
    for (int i = 0; i < 100 && sent < kFiles + 50; ++i, ++sent)
      payload += " " + test::FileArgs("item " + std::to_string(sent) + ".mp3");
    client.Send(870, payload);
    // Let the server read before the socket buffers fill.
    if (folder % 20 == 19) {
      ASSERT_TRUE(test::Drain(ts, client).empty());
    }
  }
  // The folder that crosses the limit stops quietly.
  ASSERT_TRUE(test::Drain(ts, client).empty());
  ASSERT_EQ(c->OnlineUser->SharedCount, kFiles);
  EXPECT_EQ(c->TypeCounts[kTypeMp3], kFiles);
  EXPECT_EQ(s.totals.shares.LocalFiles, static_cast<uint64_t>(kFiles));
  EXPECT_EQ(KeywordIndex(s).SharesInUse(), static_cast<size_t>(kFiles));

  const std::string mp3 = "E:\\Hoard\\one more song.mp3";
  const std::string text = "E:\\Hoard\\one more text.txt";
  // One file sent alone gets the notice that the folder command withheld.
  EXPECT_EQ(PayloadsOf(Exchange(ts, client, 100, test::FileArgs(mp3)), 404),
            std::vector<std::string>{s.messages.Msg5(msg::SHARE_LIMIT, mp3, 65535)});
  EXPECT_EQ(PayloadsOf(Exchange(ts, client, 10300, "\"" + text + "\" 5000 md5 text/plain"), 404),
            std::vector<std::string>{s.messages.Msg5(msg::SHARE_LIMIT, text, 65535)});
  EXPECT_EQ(c->OnlineUser->SharedCount, kFiles);
  EXPECT_EQ(s.totals.shares.LocalFiles, static_cast<uint64_t>(kFiles));

  // One unshared file makes room for exactly one more.
  EXPECT_TRUE(Exchange(ts, client, 102, "\"E:\\Hoard\\Box 0\\item 0.mp3\"").empty());
  EXPECT_EQ(c->OnlineUser->SharedCount, kFiles - 1);
  // The freed place is not tied to a type: a text file takes what an MP3 left.
  EXPECT_TRUE(PayloadsOf(Exchange(ts, client, 10300, "\"" + text + "\" 5000 md5 text/plain"), 404).empty());
  EXPECT_EQ(c->OnlineUser->SharedCount, kFiles);
  EXPECT_EQ(c->TypeCounts[kTypeText], 1);
  // The MP3 count is now 65534 and would allow this file, so it is the user's total that refuses
  // it.
  EXPECT_EQ(PayloadsOf(Exchange(ts, client, 100, test::FileArgs(mp3)), 404),
            std::vector<std::string>{s.messages.Msg5(msg::SHARE_LIMIT, mp3, 65535)});

  EXPECT_TRUE(Exchange(ts, client, 110, "").empty());
  EXPECT_EQ(s.totals.shares.LocalFiles, 0u);
  EXPECT_EQ(KeywordIndex(s).SharesInUse(), 0u);
  // Keywords are released along with the shares that carried them, so none remains either.
  EXPECT_EQ(KeywordIndex(s).KeywordsInUse(), 0u);
}

}  // namespace
}  // namespace velkor
