/*
 * Converts between one block of text and a list of lines, dropping line ends on the way in and
 * writing one after each element on the way out.
 */
#include "core/text_file.h"

namespace velkor {

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // Set before end is overwritten below, so an unterminated last line stops the loop.
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    pos = next;
  }
  return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
  std::string out;
  size_t total = 0;
  for (const std::string& l : lines) total += l.size() + 1;
  out.reserve(total);
  for (const std::string& l : lines) {
    const size_t start = out.size();
    out += l;
    // Scanning from start leaves the separators already written untouched.
    for (size_t i = start; i < out.size(); ++i) {
      if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    }
    out += '\n';
  }
  return out;
}

}  // namespace velkor
