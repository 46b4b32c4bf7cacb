#include "chat/chat_text.h"

#include <array>

#include "core/text.h"

namespace velkor {

std::string RemoveFormattingTags(std::string_view text) {
  static constexpr std::array<std::string_view, 28> kTags = {
      "<b>",      "</b>",      "<c>",        "</c>",     "<u>",     "</u>",   "<inverse>",
      "</inverse>", "<underline>", "</underline>", "<bold>", "</bold>", "<white>", "<black>",
      "<navy>",   "<green>",   "<red>",      "<maroon>", "<purple>", "<orange>", "<yellow>",
      "<lime>",   "<teal>",    "<aqua>",     "<blue>",   "<fuchsia>", "<gray>", "<silver>",
  };
  std::string out(text);
  if (out.find('<') == std::string::npos || out.find('>') == std::string::npos) return out;
  for (std::string_view tag : kTags) out = ReplaceAll(out, tag, "");
  return out;
}

std::string CutText(std::string_view text, int max) {
  if (max < 0) max = 0;
  if (text.size() <= static_cast<size_t>(max)) return std::string(text);
  size_t end = static_cast<size_t>(max);
  // Back up over continuation bytes to the start of the sequence the cut would split; a
  // sequence that ends exactly at the cut is kept.
  size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 3) start--;
  if (start < end && (static_cast<unsigned char>(text[start]) & 0xC0) == 0xC0) end = start;
  return std::string(text.substr(0, end));
}

}  // namespace velkor
