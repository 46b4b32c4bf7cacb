/*
 * Checks the splitting of text into lines, the joining of lines back into text and the reading of
 * whole files, with byte-exact expected values. Splitting and joining work on literals alone; the
 * reading test writes its input into a temporary folder that disappears with the test.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/temp_dir.h"

namespace velkor {
namespace {

using Lines = std::vector<std::string>;

TEST(TextLines, SplitHandlesLineEndsAndByteOrderMark) {
  EXPECT_EQ(SplitTextLines(""), Lines{});
  EXPECT_EQ(SplitTextLines("a"), (Lines{"a"}));
  EXPECT_EQ(SplitTextLines("a\n"), (Lines{"a"}));
  EXPECT_EQ(SplitTextLines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(SplitTextLines("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitTextLines("\n"), (Lines{""}));
  EXPECT_EQ(SplitTextLines("\xEF\xBB\xBF" "first\nsecond"), (Lines{"first", "second"}));
  EXPECT_EQ(SplitTextLines("a\rb\n"), (Lines{"a\rb"}));  // only a CR at the line end is dropped
}

TEST(TextLines, JoinEndsEveryLineAndFlattensInnerBreaks) {
  EXPECT_EQ(JoinTextLines({}), "");
  EXPECT_EQ(JoinTextLines({"a", "", "b"}), "a\n\nb\n");
  // CR and LF each become one blank, so "x\r\ny" comes out with two blanks and the element still
  // counts as one line when split again.
  EXPECT_EQ(JoinTextLines({"x\r\ny"}), "x  y\n");
  const Lines lines{"one", "", "three"};
  EXPECT_EQ(SplitTextLines(JoinTextLines(lines)), lines);
}

TEST(TextLines, ReadFileAndMissingFile) {
  test_util::TempDir dir;
  dir.Write("f", "l1\r\nl2");
  // The stale entry shows that reading replaces the list instead of appending to it, also when the
  // read fails.
  Lines lines{"stale"};
  ASSERT_TRUE(ReadTextLines(dir.File("f"), lines));
  EXPECT_EQ(lines, (Lines{"l1", "l2"}));
  EXPECT_FALSE(ReadTextLines(dir.File("missing"), lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(ReadTextLines(dir.path(), lines));  // a folder is not a file
  std::string data = "stale";
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), data));
  EXPECT_TRUE(data.empty());
}

}  // namespace
}  // namespace velkor
