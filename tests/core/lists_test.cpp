/*
 * Pins down how the string list behaves unsorted and sorted, and how it goes to a file and back.
 * Unsorted, it is a plain sequence in which duplicates may stand; sorted, it keeps a
 * case-insensitive order that decides where a string lands and which ones are refused. Lookups
 * ignore case in both modes.
 */
#include "core/lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/temp_dir.h"

namespace velkor {
namespace {

using Lines = std::vector<std::string>;

TEST(MyStringList, UnsortedKeepsOrderAndDuplicates) {
  TMyStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("a"), 1);
  EXPECT_EQ(list.Add("B"), 2);
  EXPECT_EQ(list.Items(), (Lines{"b", "a", "B"}));
  EXPECT_EQ(list.IndexOf("A"), 1);  // finding is case-insensitive
  // "b, a, B" becomes "b, x, a, B", and Put then overwrites the first entry. The one match left
  // for "b" below is the upper-case entry at the end, so the second Remove fails.
  list.Insert(1, "x");
  list.Put(0, "first");
  // An index outside the list is ignored.
  list.Delete(99);
  list.Delete(-1);
  EXPECT_EQ(list.Items(), (Lines{"first", "x", "a", "B"}));
  EXPECT_TRUE(list.Remove("b"));
  EXPECT_FALSE(list.Remove("b"));
  EXPECT_EQ(list.Count(), 3);
}

TEST(MyStringList, SortedOrdersFindsAndRejectsDuplicatesIgnoringCase) {
  TMyStringList list(true);
  EXPECT_TRUE(list.AddUnique("delta"));
  EXPECT_TRUE(list.AddUnique("Bravo"));
  EXPECT_TRUE(list.AddUnique("alpha"));
  EXPECT_TRUE(list.AddUnique("Charlie"));
  EXPECT_FALSE(list.AddUnique("BRAVO"));
  EXPECT_EQ(list.Add("ALPHA"), 0);  // the index of the one already held
  EXPECT_EQ(list.Items(), (Lines{"alpha", "Bravo", "Charlie", "delta"}));
  EXPECT_EQ(list.IndexOf("charlie"), 2);
  EXPECT_EQ(list.IndexOf("echo"), -1);
  EXPECT_EQ(list.IndexOf(""), -1);
  list.Put(0, "zzz");  // refused: it would break the order
  EXPECT_EQ(list[0], "alpha");
}

TEST(MyStringList, TurningSortingOnSortsAndDropsDuplicates) {
  TMyStringList list;
  for (const char* s : {"b", "A", "a", "c", "B"}) list.Add(s);
  list.SetSorted(true);
  // Of strings equal but for case the earlier stays: "A" came before "a", "b" before "B".
  EXPECT_EQ(list.Items(), (Lines{"A", "b", "c"}));
}

TEST(MyStringList, FileRoundTrip) {
  test_util::TempDir dir;
  TMyStringList list;
  list.Add("one");
  list.Add("two words");
  list.Add("");
  ASSERT_TRUE(list.SaveToFile(dir.File("list")));
  TMyStringList back;
  ASSERT_TRUE(back.LoadFromFile(dir.File("list")));
  EXPECT_EQ(back.Items(), list.Items());

  dir.Write("sorted", "b\r\nA\r\na\r\n");
  TMyStringList sorted(true);
  ASSERT_TRUE(sorted.LoadFromFile(dir.File("sorted")));
  EXPECT_EQ(sorted.Items(), (Lines{"A", "b"}));
  // A failed load still drops the old contents.
  EXPECT_FALSE(sorted.LoadFromFile(dir.File("missing")));
  EXPECT_TRUE(sorted.Empty());
}

TEST(MyList, IsAPlainOrderedList) {
  TMyList<int> list{3, 1};
  list.push_back(2);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2], 2);
}

}  // namespace
}  // namespace velkor
