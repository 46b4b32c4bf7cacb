#include "users/data_file.h"

#include <fstream>
#include <iterator>

namespace velkor {

std::optional<std::vector<std::string>> ReadTextLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  return lines;
}

std::string CleanFieldText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += ' ';
    } else if (c == '"') {
      out += '`';
    } else {
      out += c;
    }
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

std::string FileField(std::string_view text) {
  std::string clean = CleanFieldText(text);
  if (clean.empty()) return "\"\"";
  if (clean.find(' ') != std::string::npos) return "\"" + clean + "\"";
  return clean;
}

std::string FirstFileField(std::string_view text) {
  std::string field = FileField(text);
  if (field.front() == '#') return "\"" + field + "\"";
  return field;
}

}  // namespace velkor
