/*
 * Checks the containers that carry queued commands: id and text, two numbers and text, a queue
 * with two texts, and id, key and data backed by a pool. Records are added at the end, read back
 * by index or search, and removed, with out-of-range indexes answered by an empty record. The
 * two-number list is also saved to a temporary folder and loaded again, where its second number is
 * rebuilt from the text. The pooled list passes deleted records to its pool, and later additions
 * draw on those spares.
 */
#include "core/cmd_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "core/text.h"

namespace velkor {
namespace {

TEST(NapCmdList, OutOfRangeReadsGiveEmptyRecord) {
  TNapCmdList list;
  list.AddCmd(205, "nick hello");
  // With one record in the list, these are the index before the start, the one just past the end
  // and one far beyond it.
  for (int index : {-1, 1, 100}) {
    const TNapCmd c = list.Get(index);
    EXPECT_EQ(c.id, -1) << index;
    EXPECT_EQ(c.cmd, "") << index;
    EXPECT_EQ(list.IdAt(index), -1);
    EXPECT_EQ(list.TextAt(index), "");
  }
  EXPECT_EQ(list.Get(0).id, 205);
  EXPECT_EQ(list.TextAt(0), "nick hello");
  // Deleting outside the list is ignored, so the single record must survive both calls.
  list.Delete(5);
  list.Delete(-1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(TNapCmd{}.id, -1);
}

TEST(NapCmdList, FindsByIdTextAndBoth) {
  TNapCmdList list;
  // Adding returns the index of the new record, counted from 0, and duplicates of an id are kept.
  EXPECT_EQ(list.AddCmd(1, "Alpha"), 0);
  EXPECT_EQ(list.Add(TNapCmd{2, "beta"}), 1);
  EXPECT_EQ(list.AddCmd(1, "alpha"), 2);
  EXPECT_EQ(list.FindId(1), 0);
  EXPECT_EQ(list.FindId(3), -1);
  EXPECT_EQ(list.Find(1, "alpha"), 2);
  EXPECT_EQ(list.Find(2, "alpha"), -1);
  // The flag chooses whether case is ignored. An exact search passes over "Alpha" at 0 and finds
  // index 2, while the next search ignores case and stops at the first match, index 0.
  EXPECT_EQ(list.FindText("alpha", false), 2);
  EXPECT_EQ(list.FindText("ALPHA", true), 0);
  // The whole text has to match, so a mere beginning of "alpha" finds nothing.
  EXPECT_EQ(list.FindText("alph", true), -1);
  // The total counts the text bytes alone: 5 + 4 + 5 = 14, with nothing added for ids or
  // separators.
  EXPECT_EQ(list.TotalLength(), 14);
  list.Delete(0);
  // Deletion closes the gap: "alpha" moves from index 2 to 1, so indexes held from before a delete
  // are stale.
  EXPECT_EQ(list.FindText("ALPHA", true), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.TotalLength(), 0);
}

TEST(NapCmd2List, SortByFirstIsAscending) {
  TNapCmd2List list;
  // The value 1 occurs twice, to show that sorting keeps duplicates.
  const int firsts[] = {5, 1, 4, 1, 3, 9, 2};
  for (int f : firsts) list.Add(f, 0, "t" + std::to_string(f));
  list.SortByFirst();
  std::vector<int> got;
  for (const TNapCmd2& e : list) got.push_back(e.first);
  EXPECT_EQ(got, (std::vector<int>{1, 1, 2, 3, 4, 5, 9}));
  EXPECT_EQ(list.Get(99).text, "");
}

TEST(NapCmd2List, SaveAndLoadRoundTripWithCaseInsensitiveHash) {
  test_util::TempDir dir;
  TNapCmd2List list;
  list.Add(12, 0, "WinMX v3.31");
  list.Add(1, 0, "\"quoted\" client 1.0");
  list.Add(7, 0, "");
  int yields = 0;
  ASSERT_TRUE(list.SaveToFile(dir.File("clientstats"), [&] { ++yields; }));
  // A line is the first number, one blank and the text as it stands, quotes included. The second
  // number is not written, and an empty text still leaves the blank after its number.
  EXPECT_EQ(dir.Read("clientstats"), "12 WinMX v3.31\n1 \"quoted\" client 1.0\n7 \n");
  EXPECT_EQ(yields, 0);

  TNapCmd2List back;
  // A leftover record shows that loading replaces the contents instead of appending to them.
  back.Add(99, 99, "stale");
  ASSERT_TRUE(back.LoadFromFile(dir.File("clientstats")));
  ASSERT_EQ(back.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.At(i).first, list.At(i).first);
    EXPECT_EQ(back.At(i).text, list.At(i).text);
    // The saved records had 0 here. Loading fills the field with the case-insensitive hash of the
    // text, so it does not survive a round trip.
    EXPECT_EQ(back.At(i).second, TextHash(list.At(i).text, true));
  }
  EXPECT_EQ(back.At(0).second, TextHash("winmx v3.31", true));
  // Saving must leave no temporary file beside the target.
  EXPECT_EQ(dir.EntryCount(), 1);
}

TEST(NapCmd2List, LoadSkipsLinesWhoseFirstArgumentIsNotDigits) {
  test_util::TempDir dir;
  // Four of these lines count: 3, the quoted 7, the huge number and the bare 8. The comment, the
  // empty line, the sign, the leading letter and the glued letters each make a line be skipped.
  dir.Write("clientstats",
            "# client statistics\r\n"
            "\r\n"
            "3 Good Client\r\n"
            "-4 negative\r\n"
            "x5 letters\r\n"
            "12abc glued\r\n"
            "\"7\" quoted number\r\n"
            "99999999999 huge\r\n"
            "8\r\n");
  TNapCmd2List list;
  ASSERT_TRUE(list.LoadFromFile(dir.File("clientstats")));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.At(0).first, 3);
  EXPECT_EQ(list.At(0).text, "Good Client");
  EXPECT_EQ(list.At(1).first, 7);  // the tokenizer's first argument loses its quotes
  EXPECT_EQ(list.At(1).text, "quoted number");
  // 99999999999 does not fit in 32 bits and is held at the largest int instead of wrapping or
  // being skipped.
  EXPECT_EQ(list.At(2).first, 2147483647);
  EXPECT_EQ(list.At(3).first, 8);
  EXPECT_EQ(list.At(3).text, "");
}

TEST(NapCmd2List, UnreadableFileLeavesListEmpty) {
  test_util::TempDir dir;
  TNapCmd2List list;
  list.Add(1, 1, "x");
  // A failed load still drops the old record, so a caller cannot count on keeping the previous
  // list.
  EXPECT_FALSE(list.LoadFromFile(dir.File("missing")));
  EXPECT_EQ(list.Count(), 0);
}

TEST(NapCmd2List, SaveYieldsAtTheFiftiethOfEveryTwoHundred) {
  test_util::TempDir dir;
  TNapCmd2List list;
  // The indexes end at 449, one short of the next yield at 450, so a yield point off by one would
  // change the count.
  for (int i = 0; i < 450; ++i) list.Add(i, 0, "c");
  int yields = 0;
  ASSERT_TRUE(list.SaveToFile(dir.File("big"), [&] { ++yields; }));
  EXPECT_EQ(yields, 2);  // at elements 50 and 250 of 0..449
}

TEST(NapDoubleCmdList, FirstInFirstOut) {
  TNapDoubleCmdList q;
  q.AddCmd(4, 205, "a", "b");
  q.Add(TNapDoubleCmd{1, 2, "c", ""});
  q.AddCmd(7, 8, "d");
  EXPECT_EQ(q.Count(), 3);
  TNapDoubleCmd out;
  // Taking copies the oldest record out and removes it, which is why "c" is at index 0 afterwards.
  ASSERT_TRUE(q.TakeFirst(out));
  EXPECT_EQ(out.kind, 4);
  EXPECT_EQ(out.id, 205);
  EXPECT_EQ(out.text1, "a");
  EXPECT_EQ(out.text2, "b");
  EXPECT_EQ(q.Get(0).text1, "c");
  q.Delete(0);
  EXPECT_EQ(q.Get(0).kind, 7);
  const TNapDoubleCmd none = q.Get(5);
  EXPECT_EQ(none.kind, -1);
  EXPECT_EQ(none.id, -1);
  EXPECT_TRUE(none.text1.empty() && none.text2.empty());
  q.Clear();
  EXPECT_FALSE(q.TakeFirst(out));
}

TEST(NapCmdExList, FindKeyIsCaseSensitive) {
  TNapCmdExList list;
  list.AddCmd(0x0100007F, "nick", "left at noon");
  list.Add(TNapCmdEx{5, "Nick", "other"});
  EXPECT_EQ(list.FindKey("nick"), 0);
  EXPECT_EQ(list.FindKey("Nick"), 1);
  EXPECT_EQ(list.FindKey("NICK"), -1);
  EXPECT_EQ(list.Get(0).data, "left at noon");
  EXPECT_EQ(list.Get(2).id, -1);
  list.Delete(0);
  EXPECT_EQ(list.FindKey("nick"), -1);
  EXPECT_EQ(list.FindKey("Nick"), 0);
}

TEST(NapCmdExList, DeletedRecordsAreRecycledThroughThePool) {
  TNapCmdExPool pool;
  TNapCmdExList list(&pool);
  list.AddCmd(1, "a", "one");
  list.AddCmd(2, "b", "two");
  list.Delete(0);
  EXPECT_EQ(pool.SpareRecords(), 1u);
  list.AddCmd(3, "c", "three");  // takes the spare
  EXPECT_EQ(pool.SpareRecords(), 0u);
  // "b" has slid to index 0 and the recycled record sits at 1. Its id, key and data must be the
  // new ones, with nothing left of "one".
  EXPECT_EQ(list.Get(1).key, "c");
  EXPECT_EQ(list.Get(1).data, "three");
  EXPECT_EQ(list.Get(1).id, 3);
  list.Clear();
  EXPECT_EQ(pool.SpareRecords(), 2u);
  EXPECT_EQ(list.Count(), 0);
}

TEST(NapCmdExList, SpareListsComeBackCleared) {
  TNapCmdExPool pool;
  std::unique_ptr<TNapCmdExList> list = pool.TakeList();
  list->AddCmd(1, "k", "v");
  // Kept just to compare addresses: the pool must hand back the same object, not a new one.
  TNapCmdExList* raw = list.get();
  // Returning a list empties it too, so its one record joins the spare records while the list
  // itself joins the spare lists.
  pool.ReturnList(std::move(list));
  EXPECT_EQ(pool.SpareLists(), 1u);
  EXPECT_EQ(pool.SpareRecords(), 1u);
  std::unique_ptr<TNapCmdExList> again = pool.TakeList();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->Count(), 0);
  again->AddCmd(2, "x", "y");  // bound to the pool: takes the spare record
  EXPECT_EQ(pool.SpareRecords(), 0u);
  pool.ReturnList(nullptr);  // nothing to keep
  EXPECT_EQ(pool.SpareLists(), 0u);
}

TEST(NapCmdExList, ListMayOutliveItsPool) {
  auto pool = std::make_unique<TNapCmdExPool>();
  auto list = std::make_unique<TNapCmdExList>(pool.get());
  list->AddCmd(1, "a", "b");
  // The pool goes first while the list still holds a record and was given the pool's address.
  // Reaching the end is the whole check.
  pool.reset();
  list.reset();  // the destructor never touches the pool
  SUCCEED();
}

}  // namespace
}  // namespace velkor
