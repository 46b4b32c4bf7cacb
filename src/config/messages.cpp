#include "config/messages.h"

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "config/profile.h"
#include "core/embedded_files.h"

namespace velkor {

void MsgArg::SetNumber(std::uint64_t magnitude, bool negative) {
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  length_ = 0;
  if (negative) digits_[length_++] = '-';
  while (n > 0) digits_[length_++] = reversed[--n];
  numeric_ = true;
}

MessageTable::MessageTable() {
  for (std::string& text : texts_) text = kUndefinedText;
  StoreFixedTexts();
}

void MessageTable::StoreFixedTexts() {
  for (const msg::FixedText& fixed : msg::kFixedTexts) SetText(fixed.id, std::string(fixed.text));
}

void MessageTable::ReadKeys(const Profile& profile, msg::MsgFile file) {
  for (const msg::KeyedText& keyed : msg::kKeyedTexts) {
    if (keyed.file != file) continue;
    SetText(keyed.id, profile.ReadString(keyed.section, keyed.key, Text(keyed.id)));
  }
}

namespace {

// Reads a file of the program directory into a profile; nothing when it cannot be read.
std::optional<Profile> ReadProfile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  Profile profile;
  if (!profile.LoadFile(path.string())) return std::nullopt;
  return profile;
}

// The language file `name` (empty: English) and the message file of the program directory;
// each stays empty when it cannot be read.
void ReadLanguageFiles(const std::filesystem::path& programDir, std::string_view name, std::optional<Profile>& language,
                       std::optional<Profile>& messages) {
  try {
    std::string fileName(name.empty() ? kDefaultLanguage : name);
    fileName += ".lng";
    language = ReadProfile(programDir / fileName);
  } catch (...) {
    language.reset();
  }
  try {
    messages = ReadProfile(programDir / std::string(kMessageFileName));
  } catch (...) {
    messages.reset();
  }
}

}  // namespace

std::string ExpandEscapes(std::string_view text) {
  // One pass gives the same result as replacing every backslash-t and then every
  // backslash-n, since a tab never forms part of a new pair.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 't' || text[i + 1] == 'n')) {
      out.push_back(text[i + 1] == 't' ? '\t' : '\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string FillFirstArg(std::string_view tmpl, std::string_view a1) {
  const std::size_t pos = tmpl.find("$1");
  if (pos == std::string_view::npos) return std::string(tmpl);
  std::string out;
  out.reserve(tmpl.size() + a1.size());
  out.append(tmpl.substr(0, pos)).append(a1).append(tmpl.substr(pos + 2));
  return out;
}

std::string FillArgs(std::string_view tmpl, const std::array<std::string_view, 5>& args) {
  // Positions come from the template alone: two distinct "$n" marks never overlap, and an
  // argument is copied, never searched.
  struct Mark {
    std::size_t pos;
    std::size_t arg;
  };
  std::array<Mark, 5> marks{};
  std::size_t count = 0;
  std::size_t extra = 0;
  static constexpr std::array<std::string_view, 5> kNames = {"$1", "$2", "$3", "$4", "$5"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const std::size_t pos = tmpl.find(kNames[i]);
    if (pos == std::string_view::npos) continue;
    marks[count++] = Mark{pos, i};
    extra += args[i].size();
  }
  if (count == 0) return std::string(tmpl);
  // At most five marks: an insertion sort by position.
  for (std::size_t i = 1; i < count; ++i) {
    const Mark mark = marks[i];
    std::size_t j = i;
    for (; j > 0 && marks[j - 1].pos > mark.pos; --j) marks[j] = marks[j - 1];
    marks[j] = mark;
  }
  std::string out;
  out.reserve(tmpl.size() + extra);
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    out.append(tmpl.substr(from, marks[i].pos - from)).append(args[marks[i].arg]);
    from = marks[i].pos + 2;
  }
  out.append(tmpl.substr(from));
  return out;
}

Messages::Messages() : table_(std::make_shared<const MessageTable>()) {}

std::shared_ptr<const MessageTable> Messages::Table() const {
  std::lock_guard<std::mutex> lock(tableMutex_);
  return table_;
}

void Messages::Publish(std::shared_ptr<const MessageTable> table) {
  std::lock_guard<std::mutex> lock(tableMutex_);
  table_.swap(table);
  // The old table is released here, or later by the last reader still holding it.
}

std::string Messages::Msg(int id) const {
  if (id < 0 || id >= msg::kCount) return {};
  try {
    const std::shared_ptr<const MessageTable> table = Table();
    if (!table) return {};
    return ExpandEscapes(table->Text(id));
  } catch (...) {
    return std::string(kUndefinedText);
  }
}

std::string Messages::Msg1(int id, const MsgArg& a1) const {
  try {
    return FillFirstArg(Msg(id), a1.View());
  } catch (...) {
    return std::string(kUndefinedText);
  }
}

std::string Messages::Msg5(int id, const MsgArg& a1, const MsgArg& a2, const MsgArg& a3,
                           const MsgArg& a4, const MsgArg& a5) const {
  try {
    return FillArgs(Msg(id), {a1.View(), a2.View(), a3.View(), a4.View(), a5.View()});
  } catch (...) {
    return std::string(kUndefinedText);
  }
}

LanguageLoadResult Messages::Load(const Profile* language, const Profile* messages) {
  // Caller holds loadMutex_. The new table starts as a copy of the current one, so keys a
  // file lacks keep the texts loaded before (English under another language).
  auto table = std::make_shared<MessageTable>(*Table());
  LanguageLoadResult result;
  try {
    if (language) {
      table->ReadKeys(*language, msg::MsgFile::Language);
      result.languageFileRead = true;
    }
  } catch (...) {
    // A failing phase keeps what it had read; the message file is still loaded.
  }
  try {
    table->StoreFixedTexts();
    if (messages) {
      table->ReadKeys(*messages, msg::MsgFile::Message);
      result.messageFileRead = true;
    }
  } catch (...) {
  }
  Publish(std::move(table));
  return result;
}

LanguageLoadResult Messages::LoadLanguage(const std::filesystem::path& programDir,
                                          std::string_view name) {
  std::lock_guard<std::mutex> lock(loadMutex_);
  std::optional<Profile> language;
  std::optional<Profile> messages;
  ReadLanguageFiles(programDir, name, language, messages);
  return Load(language ? &*language : nullptr, messages ? &*messages : nullptr);
}

LanguageLoadResult Messages::LoadLanguageOrBuiltIn(const std::filesystem::path& programDir,
                                                   std::string_view name) {
  std::lock_guard<std::mutex> lock(loadMutex_);
  std::optional<Profile> language;
  std::optional<Profile> messages;
  ReadLanguageFiles(programDir, name, language, messages);
  LanguageLoadResult read{language.has_value(), messages.has_value()};
  // Another language that cannot be read leaves the English texts already loaded; the
  // built-in English stands in for them only when English itself is missing.
  const bool english = name.empty() || name == kDefaultLanguage;
  if (!language && english)
    if (auto text = EmbeddedFile(std::string(kDefaultLanguage) + ".lng")) language = Profile::ParseText(*text);
  if (!messages)
    if (auto text = EmbeddedFile(kMessageFileName)) messages = Profile::ParseText(*text);
  Load(language ? &*language : nullptr, messages ? &*messages : nullptr);
  return read;
}

LanguageLoadResult Messages::LoadBuiltInTexts() {
  std::lock_guard<std::mutex> lock(loadMutex_);
  std::optional<Profile> language;
  std::optional<Profile> messages;
  if (auto text = EmbeddedFile(std::string(kDefaultLanguage) + ".lng")) language = Profile::ParseText(*text);
  if (auto text = EmbeddedFile(kMessageFileName)) messages = Profile::ParseText(*text);
  return Load(language ? &*language : nullptr, messages ? &*messages : nullptr);
}

bool EnsureDefaultFiles(const std::filesystem::path& programDir) {
  bool complete = true;
  const std::string names[] = {std::string(kDefaultLanguage) + ".lng", std::string(kMessageFileName)};
  for (const std::string& name : names) {
    const std::filesystem::path path = programDir / name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      if (!std::filesystem::is_regular_file(path, ec)) complete = false;
      continue;
    }
    const std::optional<std::string_view> data = EmbeddedFile(name);
    if (!data || !WriteFileAtomic(path.string(), *data)) complete = false;
  }
  return complete;
}

}  // namespace velkor
