/*
 * Reads sections-and-keys text into lines, looks keys up, edits them and joins the lines into text
 * again. ParseText cuts the input at line feeds and puts each line in the preamble or under the
 * latest section header. Text writes only headers and raw lines, so a line's key and value are a
 * parsed view that has to be rebuilt together with its raw text. The typed readers go through
 * FindKey and the typed writers through WriteString, which keeps name matching in one place.
 */
#include "config/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace velkor {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length check must come first, because the loop indexes b by a's length. Bytes outside A-Z
// have to match exactly, and blanks count.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Line breaks would let a value (or a name) start lines of its own in the file.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Parses into a local and assigns only once the whole text is consumed, so a failure leaves out
// unchanged. For example " +42 " gives 42, while "12x" stops at the x and fails the ptr check.
template <typename T>
bool ParseDecimal(std::string_view text, T& out) {
  text = TrimBlanks(text);
  // from_chars takes a minus sign but no plus sign, so the plus is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  T v{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  out = v;
  return true;
}

}  // namespace

// Splits at the first "=" only and trims just the key: " Name = a=b" gives key "Name" and value "
// a=b". Comments, lines without "=" and lines with nothing before it keep an empty key, which is
// how IsKey tells them apart.
Profile::Line Profile::ParseLine(std::string raw) {
  Line line;
  std::string_view body = TrimBlanks(raw);
  bool comment = !body.empty() && (body.front() == ';' || body.front() == '#');
  size_t eq = raw.find('=');
  if (!comment && eq != std::string::npos) {
    std::string_view key = TrimBlanks(std::string_view(raw).substr(0, eq));
    if (!key.empty()) {
      line.key = std::string(key);
      line.value = raw.substr(eq + 1);
    }
  }
  // Moved last, because body and key are views into raw.
  line.raw = std::move(raw);
  return line;
}

Profile Profile::ParseText(std::string_view text) {
  Profile p;
  // Every byte-order mark at the start (an editor may add one to a file that has one): one
  // kept would be written back at the start and taken for the mark on the next read.
  while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  // Stops when the text is used up, so a final line feed adds no empty line: "a\n" is one line,
  // "a\n\n" is two.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // Every CR at the end: one kept would be written back before the LF and lost when the
    // file is read again.
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    std::string_view body = TrimBlanks(raw);
    size_t close = body.find(']');
    // The first character is "[", so close is at least 1 and close - 1 cannot wrap. For "[ab] x"
    // close is 3 and the name is the two characters "ab"; the header keeps the rest of the line.
    if (!body.empty() && body.front() == '[' && close != std::string_view::npos) {
      Section s;
      s.header = std::string(raw);
      s.name = std::string(TrimBlanks(body.substr(1, close - 1)));
      p.sections_.push_back(std::move(s));
      continue;
    }
    Line line = ParseLine(std::string(raw));
    if (p.sections_.empty())
      p.preamble_.push_back(std::move(line));
    else
      p.sections_.back().lines.push_back(std::move(line));
  }
  return p;
}

bool Profile::LoadFile(const std::string& path) {
  *this = Profile();
  std::string text;
  if (!ReadWholeFile(path, text)) return false;
  *this = ParseText(text);
  return true;
}

std::string Profile::Text() const {
  std::string out;
  for (const Line& l : preamble_) out += l.raw + "\n";
  for (const Section& s : sections_) {
    out += s.header + "\n";
    for (const Line& l : s.lines) out += l.raw + "\n";
  }
  return out;
}

bool Profile::Save(const std::string& path, mode_t mode) const { return WriteFileAtomic(path, Text(), mode); }

// A section without the key does not end the search, since a later section of the same name may
// hold it. The pointer refers into the stored lines, so it is good only until they are changed.
const Profile::Line* Profile::FindKey(std::string_view section, std::string_view key) const {
  for (const Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const Line& l : s.lines)
      if (l.IsKey() && SameName(l.key, key)) return &l;
  }
  return nullptr;
}

Profile::Section* Profile::FindSection(std::string_view section) {
  for (Section& s : sections_)
    if (SameName(s.name, section)) return &s;
  return nullptr;
}

std::string Profile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const Line* l = FindKey(section, key);
  // A key that is present with an empty value gives the empty string, not the default.
  return l ? l->value : std::string(def);
}

int32_t Profile::ReadInt(std::string_view section, std::string_view key, int32_t def) const {
  const Line* l = FindKey(section, key);
  int32_t v = def;
  if (l && ParseDecimal(l->value, v)) return v;
  return def;
}

int64_t Profile::ReadInt64(std::string_view section, std::string_view key, int64_t def) const {
  const Line* l = FindKey(section, key);
  int64_t v = def;
  if (l && ParseDecimal(l->value, v)) return v;
  return def;
}

// Goes by ReadInt's number rule, so a value such as "yes" gives the default.
bool Profile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInt(section, key, def ? 1 : 0) != 0;
}

void Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // TrimBlanks returns a view into OneLine's temporary, so it is copied within the same statement.
  std::string k = std::string(TrimBlanks(OneLine(key)));
  std::string v = OneLine(value);
  if (k.empty()) return;
  // A key written with a blank-trimmed name must find the same line again.
  for (Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (Line& l : s.lines) {
      if (l.IsKey() && SameName(l.key, k)) {
        // Going through ParseLine keeps raw, key and value in step. Only the first match is
        // replaced, the same line FindKey would return.
        l = ParseLine(k + "=" + v);
        return;
      }
    }
  }
  // Reached only when no section of this name holds the key; the new line then goes into the first
  // of them.
  Section* s = FindSection(section);
  if (!s) {
    // Keep a blank line between sections, as files written by hand usually have.
    bool need_gap = false;
    if (!sections_.empty()) {
      const Section& last = sections_.back();
      // A section without lines ends in its own header, so it needs the gap too.
      need_gap = last.lines.empty() || !TrimBlanks(last.lines.back().raw).empty();
    } else if (!preamble_.empty()) {
      need_gap = !TrimBlanks(preamble_.back().raw).empty();
    }
    if (need_gap) {
      if (!sections_.empty())
        sections_.back().lines.push_back(ParseLine(""));
      else
        preamble_.push_back(ParseLine(""));
    }
    Section fresh;
    fresh.name = std::string(TrimBlanks(OneLine(section)));
    fresh.header = "[" + fresh.name + "]";
    sections_.push_back(std::move(fresh));
    // Taken after the push, which may have moved the sections.
    s = &sections_.back();
  }
  // After the last line that is not blank, so the blank lines that separate it from the
  // next section stay where they are.
  size_t at = s->lines.size();
  while (at > 0 && TrimBlanks(s->lines[at - 1].raw).empty()) --at;
  // With lines "a=1" and "", at drops from 2 to 1 and the new key lands between them.
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), ParseLine(k + "=" + v));
}

void Profile::WriteInt(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void Profile::WriteInt64(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void Profile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool Profile::ParseNumber(std::string_view text, int32_t& out) { return ParseDecimal(text, out); }

bool Profile::ParseNumber(std::string_view text, int64_t& out) { return ParseDecimal(text, out); }

bool Profile::SectionExists(std::string_view section) const {
  for (const Section& s : sections_)
    if (SameName(s.name, section)) return true;
  return false;
}

bool Profile::KeyExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

void Profile::EraseSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

// Removes duplicates in every section of that name; one left behind would become the value FindKey
// returns.
void Profile::DeleteKey(std::string_view section, std::string_view key) {
  for (Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    std::erase_if(s.lines, [&](const Line& l) { return l.IsKey() && SameName(l.key, key); });
  }
}

std::vector<std::string> Profile::Sections() const {
  std::vector<std::string> out;
  for (const Section& s : sections_) {
    bool seen = false;
    for (const std::string& n : out) seen = seen || SameName(n, s.name);
    if (!seen) out.push_back(s.name);
  }
  return out;
}

std::vector<std::string> Profile::SectionKeys(std::string_view section) const {
  std::vector<std::string> out;
  for (const auto& kv : SectionValues(section)) out.push_back(kv.first);
  return out;
}

// Merges the sections of one name and skips repeated keys, so each pair matches what ReadString
// gives for that key.
std::vector<std::pair<std::string, std::string>> Profile::SectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const Line& l : s.lines) {
      if (!l.IsKey()) continue;
      bool seen = false;
      for (const auto& kv : out) seen = seen || SameName(kv.first, l.key);
      if (!seen) out.emplace_back(l.key, l.value);
    }
  }
  return out;
}

}  // namespace velkor
