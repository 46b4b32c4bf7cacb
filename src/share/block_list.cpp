#include "share/block_list.h"

#include <algorithm>

#include "core/fold.h"
#include "core/text.h"
#include "core/text_file.h"

namespace velkor {
namespace {

// Folded, and every ASCII byte that is not a letter or digit becomes a blank, as does
// every non-ASCII separator of the word rules (a keyword never holds one); other bytes
// from 0x80 stay.
std::string PatternText(std::string_view text) {
  const std::string blanked = KeywordText(FoldText(text), false);
  std::string out;
  out.reserve(blanked.size());
  for (size_t i = 0; i < blanked.size();) {
    const auto c = static_cast<unsigned char>(blanked[i]);
    if (c >= 0x80 && SeparatorLength(std::string_view(blanked).substr(i)) > 0) {
      out += ' ';
      i += 3;
    } else {
      out += blanked[i++];
    }
  }
  return out;
}

constexpr std::string_view kHeader[] = {
    "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。",
    "# 編集中にサーバーが稼動していないことを確認してください。",
    "#",
    "# 共有から除外するファイルのリストです。",
    "# 各行は正規表現で記述します。",
    "# 大文字/小文字は区別されません。",
    "#",
    "# 例: rizodi zovovudiru",
    "# \"sample.block\"ファイルで除外ファイルの標準のリストが見れます.",
    "#",
};

}  // namespace

BlockPattern BlockList::PatternWords(std::string_view text) {
  // Split at runs of blanks: a word never begins with a blank, so a line with two blanks
  // between its words still matches.
  std::string s = PatternText(text);
  BlockPattern out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t b = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i - b >= 2) out.push_back(Word::Of(std::string_view(s).substr(b, i - b)));
  }
  return out;
}

bool BlockList::SamePattern(const BlockPattern& candidate, const BlockPattern& existing) {
  if (candidate.size() != existing.size()) return false;
  for (const Word& w : candidate)
    if (FindWord(existing, w) < 0) return false;
  // Both ways: with a word twice, "ac ac" would otherwise equal "ac dc", and the one read
  // second (the saved file sorts them) would be dropped, or removed with the other.
  for (const Word& w : existing)
    if (FindWord(candidate, w) < 0) return false;
  return true;
}

bool BlockList::IsBlocked(const WordList& keywords) const {
  for (const BlockPattern& p : patterns_) {
    if (p.empty()) continue;
    bool all = true;
    for (const Word& w : p)
      if (FindWord(keywords, w) < 0) {
        all = false;
        break;
      }
    if (all) return true;
  }
  return false;
}

bool BlockList::Has(const BlockPattern& p) const {
  for (const BlockPattern& e : patterns_)
    if (SamePattern(p, e)) return true;
  return false;
}

DataFileLoad BlockList::LoadBlockList(const std::string& path) {
  return LoadDataFile(path, [this](const std::vector<std::string>& lines) { return LoadLines(lines); });
}

LineTally BlockList::LoadBlockListText(std::string_view text) { return LoadLines(SplitTextLines(text)); }

LineTally BlockList::LoadLines(const std::vector<std::string>& lines) {
  patterns_.clear();
  LineTally tally;
  for (const std::string& line : lines) {
    if (line.size() <= 1 || line[0] == '#') continue;
    ++tally.data_lines;
    BlockPattern p = PatternWords(line);
    if (p.empty()) continue;
    ++tally.entries;
    if (!Has(p)) patterns_.push_back(std::move(p));
  }
  return tally;
}

bool BlockList::SaveBlockList(const std::string& path) const { return WriteFileAtomic(path, FileText()); }

std::string BlockList::FileText() const {
  std::vector<std::string> lines = ListBlockPatterns();
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (std::string_view h : kHeader) {
    text += h;
    text += '\n';
  }
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    text += l;
    text += '\n';
  }
  return text;
}

BlockPattern BlockList::ArgumentWords(const std::vector<std::string>& args) {
  BlockPattern out;
  for (const std::string& a : args) {
    std::string s = PatternText(a);
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    size_t e = s.find_last_not_of(' ');
    std::string_view w = std::string_view(s).substr(b, e - b + 1);
    if (w.size() > 1) out.push_back(Word::Of(w));
  }
  return out;
}

bool BlockList::AddBlockPattern(const std::vector<std::string>& args) {
  BlockPattern p = ArgumentWords(args);
  if (p.empty() || Has(p)) return false;
  patterns_.push_back(std::move(p));
  return true;
}

int BlockList::RemoveBlockPattern(const std::vector<std::string>& args) {
  BlockPattern p = ArgumentWords(args);
  if (p.empty()) return 0;
  int removed = 0;
  for (size_t i = patterns_.size(); i-- > 0;)
    if (SamePattern(p, patterns_[i])) {
      patterns_.erase(patterns_.begin() + static_cast<long>(i));
      ++removed;
    }
  return removed;
}

std::vector<std::string> BlockList::ListBlockPatterns() const {
  std::vector<std::string> out;
  out.reserve(patterns_.size());
  for (const BlockPattern& p : patterns_) {
    std::string line;
    for (const Word& w : p) {
      line += w.view();
      line += ' ';
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace velkor
