/*
 * Turns a file's name and bitrate into the category it is indexed under. The extension cut from
 * the file text is looked up in the lower-case sets to give a type, and ShareCategory combines
 * that type with the bitrate and the owner's firewall state. FileTypeOfCategory leads back from a
 * category to a type.
 */
#include "share/extensions.h"

#include <algorithm>

#include "core/text.h"

namespace velkor {

const std::array<ExtensionDefaults, kFileTypeCount> kExtensionDefaults = {{
    {"MP3 Extensions", "mp2 mp3 mpga ogg vqf wma"},
    {"Audio Extensions", "wav mid midi voc mod ra ram rmp rm"},
    {"Video Extensions", "mpeg mpg mpe avi asf mov fli flc lsf wm wmv qt viv vivo movie divx"},
    {"Image Extensions", "gif png jpg jpe jpeg psd tga bmp fla swf tif tiff pcx"},
    {"App Extensions", "exe zip rar ace rpm gz tgz tar hqx sit msi"},
    {"CD Extensions", "iso bin cif nrg ccd cue img sub cdi cda rip udf"},
    {"Text Extensions", "txt pdf doc wri mcw rtf wps ps xls xlw"},
}};

ExtensionSets::ExtensionSets() {
  for (int t = 0; t < kFileTypeCount; ++t) Set(t, kExtensionDefaults[t].extensions);
}

void ExtensionSets::Set(int type, std::string_view text) {
  if (type < 0 || type >= kFileTypeCount) return;
  sets_[type] = SplitLine(LowerCase(text));
}

// Compares exactly, so `ext` must already be lower-case and without its dot.
bool ExtensionSets::Contains(int type, std::string_view ext) const {
  if (type < 0 || type >= kFileTypeCount) return false;
  const auto& s = sets_[type];
  return std::find(s.begin(), s.end(), ext) != s.end();
}

int ExtensionSets::FileTypeOfExtension(std::string_view ext) const {
  // Tested before and after the dot is dropped: ".c" passes the first test but leaves one
  // character, so it counts as other.
  if (ext.size() < 2) return kTypeOther;
  if (ext.front() == '.') ext.remove_prefix(1);
  if (ext.size() < 2) return kTypeOther;
  // Lower-cased on the stack: every shared file asks this.
  char lowered[32];
  std::string heap;
  std::string_view v;
  if (ext.size() <= sizeof lowered) {
    for (size_t i = 0; i < ext.size(); ++i) lowered[i] = LowerChar(ext[i]);
    v = std::string_view(lowered, ext.size());
  } else {
    heap = LowerCase(ext);
    v = heap;
  }
  // The order of the tests decides for an extension listed twice.
  static constexpr int kOrder[] = {kTypeMp3, kTypeAudio, kTypeVideo, kTypeApp, kTypeImage, kTypeCd, kTypeText};
  for (int t : kOrder)
    if (Contains(t, v)) return t;
  return kTypeOther;
}

// Rule order settles words that contain several parts: "audio/mp3" gives audio, because "audio" is
// tested before "mp3".
int FileTypeOfName(std::string_view word) {
  std::string w = LowerCase(word);
  struct Rule {
    std::string_view part;
    int type;
  };
  static constexpr Rule kRules[] = {{"cd", kTypeCd},       {"app", kTypeApp},     {"image", kTypeImage},
                                    {"text", kTypeText},   {"video", kTypeVideo}, {"audio", kTypeAudio},
                                    {"mp3", kTypeMp3}};
  for (const Rule& r : kRules)
    if (w.find(r.part) != std::string::npos) return r.type;
  return kTypeUnknown;
}

int FileTypeOfCategory(int category) {
  static constexpr int kTypes[] = {kTypeAudio, kTypeVideo, kTypeText, kTypeImage, kTypeApp, kTypeCd};
  // Firewalled categories fold onto the plain ones, and negative numbers wrap into range: 17
  // becomes 2 (text), -1 becomes 14 (MP3).
  int c = ((category % 15) + 15) % 15;
  return c < 6 ? kTypes[c] : kTypeMp3;
}

int BitrateCategory(int bitrate) {
  switch (bitrate) {
    case 320: return 6;
    case 256: return 7;
    case 224: return 8;
    case 192: return 9;
    case 160: return 10;
    case 128: return 11;
    case 112: return 12;
    case 64: return 13;
    default: return 14;
  }
}

// Category numbers differ from type codes: text is type 6 but category 2. A type without a case
// goes by bitrate, so a firewalled MP3 at 192 gets 9 + 15 = 24.
int ShareCategory(int type, int bitrate, bool firewalled) {
  int c;
  switch (type) {
    case kTypeAudio: c = 0; break;
    case kTypeVideo: c = 1; break;
    case kTypeImage: c = 3; break;
    case kTypeApp: c = 4; break;
    case kTypeCd: c = 5; break;
    case kTypeText: c = 2; break;
    default: c = BitrateCategory(bitrate); break;
  }
  return firewalled ? c + kFirewalledCategoryOffset : c;
}

// `start` is where the file name begins. A dot before it belongs to a folder, so "a.b\song" has no
// extension. The result points into `text` and must not outlive it.
std::string_view ExtensionSpanOfFileText(std::string_view text) {
  // A plain scan: find_last_of looks each byte up in its set with a call of its own.
  size_t start = text.size();
  while (start > 0 && text[start - 1] != '\\' && text[start - 1] != ':') --start;
  size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot < start) return {};
  return text.substr(dot + 1);
}

std::string ExtensionOfFileText(std::string_view text) { return LowerCase(ExtensionSpanOfFileText(text)); }

}  // namespace velkor
