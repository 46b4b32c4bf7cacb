#include "share/dirs.h"

#include <algorithm>

#include "core/fold.h"
#include "core/text.h"
#include "core/text_file.h"

namespace velkor {
namespace {

uint16_t KeyOf(std::string_view s) { return TextHash(s, false); }

constexpr std::string_view kHeader[] = {
    "# インデックスされない、よくあるディレクトリの一覧",
    "# ",
    "# よく使われるディレクトリを共有から除外すれば、",
    "# 無駄な検索結果が減って、サーバーが使うメモリが少なくてすみます。",
    "# ",
};

}  // namespace

void IgnoredDirs::Load(const std::string& path) {
  Clear();
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return;
  LoadLines(lines);
}

void IgnoredDirs::LoadFromText(std::string_view text) {
  Clear();
  LoadLines(SplitTextLines(text));
}

void IgnoredDirs::LoadLines(const std::vector<std::string>& lines) {
  for (const std::string& raw : lines) {
    // A line that still ends in CR (a file given Windows line ends twice) names the folder
    // without it: a saved name ending in CR would read back without it.
    std::string_view line = raw;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() <= 1 || line[0] == '#') continue;
    // The rule holds for the folded name too, the one the file is written with: "ſ" folds to
    // "s", which a saved file could not give back.
    if (FoldText(line).size() <= 1) continue;
    Add(line);
  }
}

bool IgnoredDirs::Save(const std::string& path) const { return WriteFileAtomic(path, FileText()); }

std::string IgnoredDirs::FileText() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const Entry& e : entries_) names.push_back(e.text);
  std::sort(names.begin(), names.end());
  std::string text;
  for (std::string_view h : kHeader) {
    text += h;
    text += '\n';
  }
  for (const std::string& n : names) {
    text += n;
    text += '\n';
  }
  return text;
}

void IgnoredDirs::Add(std::string_view name) {
  std::string text = FoldText(name);
  uint32_t h = HashBytes(text.data(), text.size());
  entries_.push_back(Entry{KeyOf(text), std::move(text)});
  lookup_.Insert(h, static_cast<uint32_t>(entries_.size()));
}

void IgnoredDirs::Clear() {
  entries_.clear();
  lookup_.Clear();
}

bool IgnoredDirs::Contains(std::string_view name) const {
  if (entries_.empty()) return false;
  uint16_t key = KeyOf(name);
  return lookup_.Find(HashBytes(name.data(), name.size()), [&](uint32_t v) {
           const Entry& e = entries_[v - 1];
           return e.key == key && e.text == name;
         }) != 0;
}

size_t IgnoredDirs::MemoryBytes() const {
  size_t n = entries_.capacity() * sizeof(Entry) + lookup_.MemoryBytes();
  for (const Entry& e : entries_) n += e.text.capacity() > 15 ? e.text.capacity() + 1 : 0;
  return n;
}

}  // namespace velkor
