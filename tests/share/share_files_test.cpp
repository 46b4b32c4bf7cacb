// The share subsystem's data files: "block" and "dirs".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "share/block_list.h"
#include "share/dirs.h"
#include "share/keywords.h"

namespace velkor {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velkor-sharefiles-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return (std::filesystem::path(path_) / name).string(); }
  void Write(const char* name, const std::string& text) const { std::ofstream(File(name), std::ios::binary) << text; }
  std::string Read(const char* name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};

std::vector<std::string> Texts(const WordList& list) {
  std::vector<std::string> out;
  for (const Word& w : list) out.emplace_back(w.view());
  return out;
}

WordList Keywords(std::string_view path) {
  ShareIndex index;
  WordList list;
  index.ExtractShareKeywords(path, list);
  return list;
}

TEST(BlockListTest, PatternWordsFollowTheKeywordRules) {
  EXPECT_EQ(Texts(BlockList::PatternWords("AC/DC")), (std::vector<std::string>{"ac", "dc"}));
  EXPECT_TRUE(BlockList::PatternWords("r&b").empty());
  EXPECT_EQ(Texts(BlockList::PatternWords("Rizodi  Zovovudiru")), (std::vector<std::string>{"rizodi", "zovovudiru"}));
  EXPECT_EQ(Texts(BlockList::PatternWords("abcdefghijklmnopqrstuvwxyz")),
            (std::vector<std::string>{"abcdefghijklmnop"}));
}

TEST(BlockListTest, APatternRefusesSharesCarryingAllItsWords) {
  BlockList list;
  ASSERT_TRUE(list.AddBlockPattern({"rizodi", "zovovudiru"}));
  EXPECT_TRUE(list.IsBlocked(Keywords("C:\\mp3\\Rizodi Zovovudiru - Ironic.mp3")));
  EXPECT_FALSE(list.IsBlocked(Keywords("C:\\mp3\\Alanis - Ironic.mp3")));
  EXPECT_FALSE(list.IsBlocked(Keywords("C:\\mp3\\Rizodi - Ironic.mp3")));
  // Cut to 16 letters like share keywords, so a long word still matches.
  ASSERT_TRUE(list.AddBlockPattern({"Supercalifragilistic"}));
  EXPECT_TRUE(list.IsBlocked(Keywords("C:\\x\\supercalifragilistic.mp3")));
  // Never matches: keywords contain no blank.
  ASSERT_TRUE(list.AddBlockPattern({"two words"}));
  EXPECT_FALSE(list.IsBlocked(Keywords("C:\\x\\two words.mp3")));
}

TEST(BlockListTest, PatternsFoldLikeKeywordsInEveryScript) {
  EXPECT_EQ(Texts(BlockList::PatternWords("CAFÉ Crème")), (std::vector<std::string>{"café", "crème"}));
  // Japanese separators split a line as blanks do; a word is cut like a keyword.
  EXPECT_EQ(Texts(BlockList::PatternWords("東京　夜明け・日本語の歌詞です")),
            (std::vector<std::string>{"東京", "夜明け", "日本語の歌"}));
  BlockList list;
  ASSERT_TRUE(list.AddBlockPattern({"\xe6\x97\xa5x"}));  // a word that begins with a non-ASCII letter
  EXPECT_TRUE(list.IsBlocked(Keywords("C:\\x\\two words \xe6\x97\xa5x.mp3")));
  ASSERT_TRUE(list.AddBlockPattern({"ΣΟΦΟΣ", "CAFE\u0301"}));
  EXPECT_TRUE(list.IsBlocked(Keywords("C:\\x\\σοφος café.mp3")));
  EXPECT_FALSE(list.IsBlocked(Keywords("C:\\x\\σοφος cafe.mp3")));
  EXPECT_FALSE(list.IsBlocked(Keywords("C:\\x\\日本語の歌詞ですね.mp3")));
  ASSERT_TRUE(list.AddBlockPattern({"日本語の歌詞です"}));
  EXPECT_TRUE(list.IsBlocked(Keywords("C:\\x\\日本語の歌詞ですね.mp3")));
  // The same words in another case or form are the same pattern.
  EXPECT_FALSE(list.AddBlockPattern({"σοφοσ", "café"}));
}

TEST(BlockListTest, AddAndRemoveCompareWordsInAnyOrder) {
  BlockList list;
  EXPECT_FALSE(list.AddBlockPattern({"a"}));  // one letter gives no word
  EXPECT_FALSE(list.AddBlockPattern({}));
  ASSERT_TRUE(list.AddBlockPattern({"ac", "dc"}));
  EXPECT_FALSE(list.AddBlockPattern({"DC", "ac"}));
  ASSERT_TRUE(list.AddBlockPattern({"ac"}));
  EXPECT_EQ(list.ListBlockPatterns(), (std::vector<std::string>{"ac dc ", "ac "}));
  EXPECT_EQ(list.RemoveBlockPattern({"dc", "ac"}), 1);
  EXPECT_EQ(list.RemoveBlockPattern({"zz"}), 0);
  EXPECT_EQ(list.ListBlockPatterns(), (std::vector<std::string>{"ac "}));
}

TEST(BlockListTest, FileRoundTripKeepsPatternsAndDropsRepeats) {
  TempDir dir;
  dir.Write("block", "# comment\r\nzz yy\r\nyy zz\r\nr&b\nx\n\nAC/DC\n");
  BlockList list;
  list.LoadBlockList(dir.File("block"));
  EXPECT_EQ(list.ListBlockPatterns(), (std::vector<std::string>{"zz yy ", "ac dc "}));
  ASSERT_TRUE(list.SaveBlockList(dir.File("block")));
  std::string text = dir.Read("block");
  EXPECT_EQ(text.substr(0, text.find('\n')), "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。");
  EXPECT_NE(text.find("#\nac dc \nzz yy \n"), std::string::npos);
  BlockList again;
  again.LoadBlockList(dir.File("block"));
  ASSERT_EQ(again.Patterns().size(), 2u);
  EXPECT_TRUE(BlockList::SamePattern(again.Patterns()[0], list.Patterns()[1]));
  BlockList missing;
  missing.LoadBlockList(dir.File("nothing"));
  EXPECT_TRUE(missing.Patterns().empty());
}

// Found by fuzzing: with a word twice, "ac ac" counted as equal to "ac dc", so whichever came
// second in the file was dropped; the saved file sorts its lines, so a rule could be lost
// on the next start ("ac ac" blocks every file with "ac", "ac dc" only those with both).
TEST(BlockListTest, APatternWithARepeatedWordIsNoOtherPattern) {
  BlockList list;
  list.LoadBlockListText("rr rr\nnpqr rr\nac dc\nac ac\n");
  ASSERT_EQ(list.Patterns().size(), 4u);
  BlockList back;
  back.LoadBlockListText(list.FileText());
  EXPECT_EQ(back.Patterns().size(), 4u);
  EXPECT_EQ(back.FileText(), list.FileText());
  EXPECT_FALSE(BlockList::SamePattern(BlockList::PatternWords("ac ac"), BlockList::PatternWords("ac dc")));
  EXPECT_TRUE(BlockList::SamePattern(BlockList::PatternWords("dc ac"), BlockList::PatternWords("ac dc")));
  // Removing one leaves the other.
  EXPECT_EQ(back.RemoveBlockPattern({"ac", "ac"}), 1);
  EXPECT_EQ(back.Patterns().size(), 3u);
  EXPECT_TRUE(back.IsBlocked(BlockList::PatternWords("ac dc live")));
}

TEST(IgnoredDirsTest, FileRoundTripSortsAndKeepsTheHeader) {
  TempDir dir;
  dir.Write("dirs", "# header\nMP3\r\nmusic\nx\n\nDesktop\n");
  IgnoredDirs dirs;
  dirs.Load(dir.File("dirs"));
  EXPECT_TRUE(dirs.Contains("mp3"));
  EXPECT_TRUE(dirs.Contains("desktop"));
  EXPECT_FALSE(dirs.Contains("x"));
  EXPECT_FALSE(dirs.Contains("mp"));
  ASSERT_TRUE(dirs.Save(dir.File("dirs")));
  EXPECT_EQ(dir.Read("dirs"),
            "# インデックスされない、よくあるディレクトリの一覧\n# \n"
            "# よく使われるディレクトリを共有から除外すれば、\n"
            "# 無駄な検索結果が減って、サーバーが使うメモリが少なくてすみます。\n# \n"
            "desktop\nmp3\nmusic\n");
  IgnoredDirs again;
  again.Load(dir.File("dirs"));
  EXPECT_EQ(again.Entries().size(), 3u);
  IgnoredDirs missing;
  missing.Load(dir.File("nothing"));
  EXPECT_TRUE(missing.Entries().empty());
}

TEST(ShareFilesTest, BlockAndDirsLinesAreFoldedAsRead) {
  TempDir dir;
  dir.Write("block", "ÉTÉ HIVER\nhiver e\u0301te\u0301\n東京　夜明け\n");
  dir.Write("dirs", "MÚSICA\n音楽\nΜΟΥΣΙΚΗ\n");
  BlockList list;
  list.LoadBlockList(dir.File("block"));
  EXPECT_EQ(list.ListBlockPatterns(), (std::vector<std::string>{"été hiver ", "東京 夜明け "}));
  EXPECT_TRUE(list.IsBlocked(Keywords("C:\\x\\Hiver Été.mp3")));
  EXPECT_TRUE(list.IsBlocked(Keywords("C:\\東京\\夜明け.mp3")));
  IgnoredDirs dirs;
  dirs.Load(dir.File("dirs"));
  for (const char* name : {"música", "音楽", "μουσικη"}) EXPECT_TRUE(dirs.Contains(name)) << name;
  EXPECT_FALSE(dirs.Contains("MÚSICA"));  // callers pass folded names
}

// Found by fuzzing: a line with more than one CR before its LF kept a CR in the name, which
// the saved file could not hold ("x\r" was written as "x\r\n" and read back as "x").
TEST(IgnoredDirsTest, NamesFromLinesWithSeveralLineEndCharactersReadBackAfterSaving) {
  IgnoredDirs dirs;
  dirs.LoadFromText("Music\r\r\n\r\r\r\nmp3\r\n");
  EXPECT_TRUE(dirs.Contains("music"));
  EXPECT_FALSE(dirs.Contains("music\r"));
  const std::string saved = dirs.FileText();
  IgnoredDirs again;
  again.LoadFromText(saved);
  EXPECT_EQ(again.Entries().size(), dirs.Entries().size());
  EXPECT_EQ(again.FileText(), saved);
}

// Found by fuzzing: a two-byte name that folds to one byte ("ſ" to "s") was loaded, saved as
// "s", and that line is too short to be read back.
TEST(IgnoredDirsTest, ANameThatFoldsTooShortIsSkippedAsItsSavedFormWouldBe) {
  IgnoredDirs dirs;
  dirs.LoadFromText("\u017F\nMusic\n");
  EXPECT_EQ(dirs.Entries().size(), 1u);
  EXPECT_FALSE(dirs.Contains("s"));
  IgnoredDirs again;
  again.LoadFromText(dirs.FileText());
  EXPECT_EQ(again.Entries().size(), dirs.Entries().size());
}

}  // namespace
}  // namespace velkor
