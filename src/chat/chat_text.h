// Text rules of channel talk: the removal of client formatting tags and the length cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor {

// When the text holds both "<" and ">": every occurrence of each formatting tag ("<b>",
// "</b>", "<c>", ... the colour names), in a fixed order and case-sensitively, is deleted.
std::string RemoveFormattingTags(std::string_view text);

// The text cut to at most `max` bytes (nothing for a negative max). The cut never splits a
// UTF-8 sequence: a character that does not fit whole is left out.
std::string CutText(std::string_view text, int max);

}  // namespace velkor
