// File types, the extension sets that classify shared files, and the share categories
// that place a file in the keyword index.
//
// File type codes: 0 MP3, 1 audio, 2 video, 3 image, 4 application, 5 CD, 6 text,
// 7 other (placed and counted like MP3), 255 an unknown content type.
// Categories 0..14: audio, video, text, image, application, CD, then MP3 by bitrate
// (320, 256, 224, 192, 160, 128, 112, 64, any other); 15..29 the same for owners whose data
// port is 0 (firewalled).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

enum FileType : uint8_t {
  kTypeMp3 = 0,
  kTypeAudio = 1,
  kTypeVideo = 2,
  kTypeImage = 3,
  kTypeApp = 4,
  kTypeCd = 5,
  kTypeText = 6,
  kTypeOther = 7,
  kTypeUnknown = 255,
};

inline constexpr int kFileTypeCount = 7;   // the types with an extension set and a count
inline constexpr int kShareCategories = 30;
inline constexpr int kFirewalledCategoryOffset = 15;

// The configuration keys of the extension lists and their defaults, by type code 0..6.
struct ExtensionDefaults {
  std::string_view key;
  std::string_view extensions;
};
extern const std::array<ExtensionDefaults, kFileTypeCount> kExtensionDefaults;

// The seven sets of lower-case extensions (without the dot), by type code.
class ExtensionSets {
 public:
  // The shipped defaults.
  ExtensionSets();
  // Replaces one type's set by the words of a configured text (lower-cased first).
  void Set(int type, std::string_view text);
  bool Contains(int type, std::string_view ext) const;
  const std::vector<std::string>& Words(int type) const { return sets_[type]; }

  // The type of an extension ("mp3" or ".MP3"): 0..7.
  int FileTypeOfExtension(std::string_view ext) const;

 private:
  std::array<std::vector<std::string>, kFileTypeCount> sets_;
};

// The type named by a content-type word (command 10300, the TYPE of a search): the first of
// "cd" 5, "app" 4, "image" 3, "text" 6, "video" 2, "audio" 1, "mp3" 0 it contains; else 255.
int FileTypeOfName(std::string_view word);

// The type of the files of a category: audio, video, text, image, application, CD, MP3.
int FileTypeOfCategory(int category);

// The category of a file of this type and bitrate (types 0 and 7 by bitrate), plus 15 for
// a firewalled owner.
int ShareCategory(int type, int bitrate, bool firewalled);

// The MP3 category of a bitrate (6..14).
int BitrateCategory(int bitrate);

// The extension of a file text: after its last "." that follows the last "\" or ":",
// lower-cased; empty when there is none.
std::string ExtensionOfFileText(std::string_view text);
// The same part of the text as it stands, case kept.
std::string_view ExtensionSpanOfFileText(std::string_view text);

}  // namespace velkor
