/*
 * Exercises a queue of strings that keeps a running total of their bytes, along with the argument
 * splitting and file functions built on it. Strings join at either end and leave at the head,
 * where a partly used one can be shortened in place. The byte total must follow each such change,
 * so the tests check it beside the contents. The file tests write one element per line and read it
 * back.
 */
#include "core/string_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/temp_dir.h"

namespace velkor {
namespace {

using Lines = std::vector<std::string>;

TEST(StringQueue, AppendPushAndRemoveFirstKeepOrderAndByteCount) {
  TStringQueue q;
  q.Init();
  q.Append("bb");
  q.Append("ccc");
  // Push puts its string at the head, Append at the tail. The total is 2 + 3 + 1 = 6 bytes, and
  // removing "a" leaves 5.
  q.Push("a");
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ(q.TotalBytes(), 6u);
  EXPECT_EQ(q.ToVector(), (Lines{"a", "bb", "ccc"}));
  q.RemoveFirst();
  EXPECT_EQ(q.First(), "bb");
  EXPECT_EQ(q.TotalBytes(), 5u);
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.TotalBytes(), 0u);
  q.RemoveFirst();  // nothing to drop
  EXPECT_TRUE(q.Empty());
}

TEST(StringQueue, RemoveWithIgnoreCaseFindsUpperCaseEntry) {
  TStringQueue q;
  q.Append("Alice");
  q.Append("BOB");
  q.Append("bob");
  // A whole entry has to match: "bob2" does not find "bob".
  EXPECT_FALSE(q.Remove("bob2", true));
  EXPECT_FALSE(q.Remove("alice", false));
  EXPECT_TRUE(q.Remove("bob", true));  // the first match, stored upper-case
  EXPECT_EQ(q.ToVector(), (Lines{"Alice", "bob"}));
  // 5 + 3 + 3 = 11 bytes, less the 3 of "BOB".
  EXPECT_EQ(q.TotalBytes(), 8u);
  EXPECT_TRUE(q.Remove("bob", false));
  EXPECT_EQ(q.ToVector(), (Lines{"Alice"}));
}

TEST(StringQueue, ContainsAndLookupReturnTheStoredSpelling) {
  TStringQueue q;
  q.Append("NickName");
  EXPECT_TRUE(q.Contains("nickname", true));
  EXPECT_FALSE(q.Contains("nickname", false));
  EXPECT_EQ(q.Lookup("NICKNAME", true), "NickName");
  // An empty string is the answer for no match.
  EXPECT_EQ(q.Lookup("NICKNAME", false), "");
  EXPECT_EQ(q.Lookup("other", true), "");
}

TEST(StringQueue, TrimFrontKeepsTheUnsentTailAtTheHead) {
  TStringQueue q;
  q.Append("0123456789");
  q.Append("next");
  // Four of 10 + 4 bytes go, which leaves 10. The count of elements stays the same until the first
  // one is used up.
  q.TrimFront(4);
  EXPECT_EQ(q.First(), "456789");
  EXPECT_EQ(q.TotalBytes(), 10u);
  q.TrimFront(6);  // all of it: the element goes
  EXPECT_EQ(q.First(), "next");
  EXPECT_EQ(q.Count(), 1);
  q.ReplaceFirst("replaced");
  EXPECT_EQ(q.First(), "replaced");
  EXPECT_EQ(q.TotalBytes(), 8u);
  q.Clear();
  q.TrimFront(3);  // empty queue: nothing happens
  EXPECT_TRUE(q.Empty());
}

TEST(StringQueue, CopyToReplacesTheOtherQueue) {
  TStringQueue a, b;
  a.Append("x");
  a.Append("y");
  b.Append("old");
  a.CopyTo(b);
  EXPECT_EQ(b.ToVector(), (Lines{"x", "y"}));
  EXPECT_EQ(b.TotalBytes(), 2u);
  a.Append("z");
  EXPECT_EQ(b.Count(), 2);  // a copy, not shared
  // Copying onto itself must not empty the queue first, or its contents would be lost.
  a.CopyTo(a);
  EXPECT_EQ(a.Count(), 3);
}

TEST(StringQueue, SplitLineAndJoinArgs) {
  TStringQueue q;
  q.Append("stale");
  // The old contents of the target are dropped, runs of blanks separate once, and quotes hold "two
  // words" together without becoming part of it.
  EXPECT_EQ(SplitLine("  one \"two words\"   three ", q), 3);
  EXPECT_EQ(q.ToVector(), (Lines{"one", "two words", "three"}));
  q.Append("");
  // An argument with a blank gets quotes so that it stays in one piece, and an empty one so that
  // it remains visible.
  EXPECT_EQ(JoinArgs(q), "one \"two words\" three \"\"");
}

TEST(StringQueueFiles, SaveAndLoadRoundTripInOrder) {
  test_util::TempDir dir;
  TStringQueue q;
  q.Append("zeta");
  q.Append("");
  q.Append("Alpha \xE6\x97\xA5");
  ASSERT_TRUE(q.SaveToFile(dir.File("motd")));
  EXPECT_EQ(dir.Read("motd"), "zeta\n\nAlpha \xE6\x97\xA5\n");
  TStringQueue back;
  back.Append("stale");
  ASSERT_TRUE(back.LoadFromFile(dir.File("motd")));
  EXPECT_EQ(back.ToVector(), q.ToVector());
  EXPECT_EQ(dir.EntryCount(), 1);  // no temporary file left behind
}

TEST(StringQueueFiles, SaveSortedOrdersCaseInsensitively) {
  test_util::TempDir dir;
  TStringQueue q;
  q.Append("charlie");
  q.Append("Bravo");
  q.Append("alpha");
  ASSERT_TRUE(q.SaveSortedToFile(dir.File("friends")));
  EXPECT_EQ(dir.Read("friends"), "alpha\nBravo\ncharlie\n");
  EXPECT_EQ(q.ToVector(), (Lines{"charlie", "Bravo", "alpha"}));  // the queue itself is unchanged
}

TEST(StringQueueFiles, LoadAcceptsWindowsLineEnds) {
  test_util::TempDir dir;
  // The last line has no line end and must still be loaded.
  dir.Write("hotlist", "one\r\ntwo\r\nthree");
  TStringQueue q;
  ASSERT_TRUE(q.LoadFromFile(dir.File("hotlist")));
  EXPECT_EQ(q.ToVector(), (Lines{"one", "two", "three"}));
}

TEST(StringQueueFiles, MissingFileFailsAndLeavesQueueEmpty) {
  test_util::TempDir dir;
  TStringQueue q;
  q.Append("stale");
  EXPECT_FALSE(q.LoadFromFile(dir.File("missing")));
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.TotalBytes(), 0u);
}

TEST(StringQueueFiles, FailedSaveReportsFalseAndLeavesNoTemporaryFile) {
  test_util::TempDir dir;
  TStringQueue q;
  q.Append("x");
  // The parent folder does not exist and is not created, as the entry count at the end confirms.
  EXPECT_FALSE(q.SaveToFile(dir.File("no-such-folder/file")));
  // The target is a folder: the rename fails, the folder stays, the temporary file goes.
  std::filesystem::create_directory(dir.File("target"));
  EXPECT_FALSE(q.SaveToFile(dir.File("target")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("target")));
  // The one entry is the target folder itself.
  EXPECT_EQ(dir.EntryCount(), 1);
}

TEST(StringQueueFiles, LineBreakInsideElementIsWrittenAsBlank) {
  test_util::TempDir dir;
  TStringQueue q;
  q.Append("a\nb");
  q.Append("c\r");
  ASSERT_TRUE(q.SaveToFile(dir.File("file")));
  // Each break character becomes one blank. Written as they are, "a\nb" would come back as two
  // elements, and the "\r" of the second would be taken for part of a Windows line end.
  EXPECT_EQ(dir.Read("file"), "a b\nc \n");
}

}  // namespace
}  // namespace velkor
