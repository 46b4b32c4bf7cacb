// The message table: the 833 numbered texts that log lines, window captions and replies to
// users are built from, and the look-up functions that put arguments in place of $1 to $5.
//
// Texts come from two files of the program directory: the language file (<name>.lng, the
// window and log texts) and the message file "velkor.msg" (texts sent to users). Each keyed
// id is bound to one section and key of one of them (message_ids.h); 28 ids have fixed
// texts; the rest read "未定義".
//
// Threads: a `MessageTable` is immutable once published. `Messages` holds the current table
// through a shared pointer guarded by a small mutex (held only to copy or replace the
// pointer); `Msg`, `Msg1` and `Msg5` may be called on any thread at any time, and a load
// builds a complete new table before swapping it in, so no reader ever sees a half-loaded
// table. A reader keeps the table it took for as long as it holds it. Loads are serialised
// among themselves.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "config/message_ids.h"

namespace velkor {

class Profile;

// The text that unassigned ids read, and the result of a failed look-up.
inline constexpr std::string_view kUndefinedText = "未定義";

// Name of the message file in the program directory.
inline constexpr std::string_view kMessageFileName = "velkor.msg";
// Language loaded when no language is named.
inline constexpr std::string_view kDefaultLanguage = "english";

// One argument of `Msg1`/`Msg5`: a text, or an integer written in decimal. Text arguments
// are views: the text must outlive the call (temporaries do).
class MsgArg {
 public:
  MsgArg() = default;
  MsgArg(std::string_view text) : text_(text) {}  // NOLINT: implicit by design
  MsgArg(const char* text) : text_(text ? std::string_view(text) : std::string_view()) {}
  MsgArg(const std::string& text) : text_(text) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  MsgArg(T number) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<T>) {
      const bool negative = number < 0;
      // Two's-complement negation in unsigned arithmetic also covers the most negative value.
      const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(number)
                                               : static_cast<std::uint64_t>(number);
      SetNumber(magnitude, negative);
    } else {
      SetNumber(static_cast<std::uint64_t>(number), false);
    }
  }

  std::string_view View() const { return numeric_ ? std::string_view(digits_, length_) : text_; }

 private:
  void SetNumber(std::uint64_t magnitude, bool negative);

  std::string_view text_;
  char digits_[24] = {};
  unsigned char length_ = 0;
  bool numeric_ = false;
};

// The 833 texts, raw as read (escapes not yet replaced). Built by the loader, then shared
// read-only.
class MessageTable {
 public:
  // Every text "未定義", then the fixed texts.
  MessageTable();

  // `id` must be within 0..msg::kCount-1.
  const std::string& Text(int id) const { return texts_[static_cast<std::size_t>(id)]; }
  void SetText(int id, std::string text) { texts_[static_cast<std::size_t>(id)] = std::move(text); }

  // Stores the fixed texts over whatever their ids hold.
  void StoreFixedTexts();

  // Reads every keyed id of `file` from `profile`, keeping the current text of a key the
  // profile lacks.
  void ReadKeys(const Profile& profile, msg::MsgFile file);

 private:
  std::array<std::string, msg::kCount> texts_;
};

// Replaces every backslash-t by a tab and every backslash-n by a line feed.
std::string ExpandEscapes(std::string_view text);
// Replaces the first "$1" of `tmpl` by `a1`; the inserted text is not scanned again.
std::string FillFirstArg(std::string_view tmpl, std::string_view a1);
// Replaces the first occurrence of each of "$1" to "$5" of `tmpl` by the matching argument.
// The positions are those of the template, so placeholders inside arguments stay as they are.
std::string FillArgs(std::string_view tmpl, const std::array<std::string_view, 5>& args);

// What a load found.
struct LanguageLoadResult {
  bool languageFileRead = false;
  bool messageFileRead = false;
};

// The server's message table and its look-ups. One per `Server`.
class Messages {
 public:
  // Starts with the built-in table: "未定義" everywhere but the fixed texts.
  Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // The text of `id`, escapes replaced. An id outside 0..832 gives an empty text.
  std::string Msg(int id) const;
  // `Msg`, then the first "$1" replaced by `a1`.
  std::string Msg1(int id, const MsgArg& a1) const;
  // `Msg`, then the first "$1" to "$5" replaced by the arguments (absent ones by nothing).
  std::string Msg5(int id, const MsgArg& a1 = {}, const MsgArg& a2 = {}, const MsgArg& a3 = {},
                   const MsgArg& a4 = {}, const MsgArg& a5 = {}) const;

  // Loads programDir/<name>.lng (empty name: "english") and then programDir/velkor.msg over
  // the current texts: every keyed id whose key a file lacks keeps its current text, and a
  // missing or unreadable file changes nothing in its phase. The fixed texts are stored
  // again in any case. The new table replaces the current one at once when complete.
  LanguageLoadResult LoadLanguage(const std::filesystem::path& programDir, std::string_view name);

  // Loads the built-in copies of english.lng and velkor.msg the same way.
  LanguageLoadResult LoadBuiltInTexts();

  // LoadLanguage, with the built-in copy standing in for each file that cannot be read
  // (missing included): a folder that cannot be read or written still gets every text
  // instead of "未定義". The result says which files were read from the folder.
  LanguageLoadResult LoadLanguageOrBuiltIn(const std::filesystem::path& programDir, std::string_view name);

  // The current table (for callers that format many texts from one consistent table).
  std::shared_ptr<const MessageTable> Table() const;

 private:
  LanguageLoadResult Load(const Profile* language, const Profile* messages);

  void Publish(std::shared_ptr<const MessageTable> table);

  mutable std::mutex tableMutex_;  // guards table_ only
  std::shared_ptr<const MessageTable> table_;
  std::mutex loadMutex_;  // serialises loads, so that one load never undoes another
};

// Writes english.lng and velkor.msg from their built-in copies into `programDir` where they
// are missing (each through a temporary file renamed into place); existing files are left
// alone. True when both files exist afterwards.
bool EnsureDefaultFiles(const std::filesystem::path& programDir);

}  // namespace velkor
