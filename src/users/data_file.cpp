/*
 * Turns outside text into one field of a data-file line, cleaning it first and then quoting where
 * needed.
 */
#include "users/data_file.h"

namespace velkor {

std::string CleanFieldText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be blanked,
    // ruining UTF-8 text.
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
  // FileField never returns an empty string, so front() is valid; "#a b" arrives here already
  // quoted and is not quoted twice.
  if (field.front() == '#') return "\"" + field + "\"";
  return field;
}

}  // namespace velkor
