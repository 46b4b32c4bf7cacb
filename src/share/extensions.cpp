#include "share/extensions.h"

#include <algorithm>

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

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// The data-file field rules for a list of words: blank-separated, a field in double quotes
// may hold blanks, an unterminated quoted rest is dropped.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= n) break;
    if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) break;
      std::string_view f = text.substr(i + 1, end - i - 1);
      while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
      while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
      if (!f.empty()) out.emplace_back(f);
      i = end + 1;
    } else {
      size_t end = i;
      while (end < n && text[end] != ' ' && text[end] != '\t') ++end;
      out.emplace_back(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

}  // namespace

ExtensionSets::ExtensionSets() {
  for (int t = 0; t < kFileTypeCount; ++t) Set(t, kExtensionDefaults[t].extensions);
}

void ExtensionSets::Set(int type, std::string_view text) {
  if (type < 0 || type >= kFileTypeCount) return;
  sets_[type] = SplitWords(LowerAscii(text));
}

bool ExtensionSets::Contains(int type, std::string_view ext) const {
  if (type < 0 || type >= kFileTypeCount) return false;
  const auto& s = sets_[type];
  return std::find(s.begin(), s.end(), ext) != s.end();
}

int ExtensionSets::FileTypeOfExtension(std::string_view ext) const {
  if (ext.size() < 2) return kTypeOther;
  std::string e = LowerAscii(ext);
  std::string_view v = e;
  if (!v.empty() && v.front() == '.') v.remove_prefix(1);
  if (v.size() < 2) return kTypeOther;
  // The order of the tests decides for an extension listed twice.
  static constexpr int kOrder[] = {kTypeMp3, kTypeAudio, kTypeVideo, kTypeApp, kTypeImage, kTypeCd, kTypeText};
  for (int t : kOrder)
    if (Contains(t, v)) return t;
  return kTypeOther;
}

int FileTypeOfName(std::string_view word) {
  std::string w = LowerAscii(word);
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

std::string ExtensionOfFileText(std::string_view text) {
  size_t sep = text.find_last_of("\\:");
  size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot < start) return {};
  return LowerAscii(text.substr(dot + 1));
}

}  // namespace velkor
