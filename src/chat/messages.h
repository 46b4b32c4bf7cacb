// Private messages between users (205) and the text rules chat shares with them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor {

class Server;

// 205 "<nick> <text>": the text to a user, or a request to one of the service nicknames.
void Handler_PrivateMessage(Server& s);

// The text without the formatting tags some clients write into chat ("<b>", "<red>", ...):
// when it holds a "<" and a ">", every occurrence of each tag is deleted, tag by tag in a
// fixed order, case-sensitively. Used for channel lines and emotes; private messages keep
// their tags.
std::string RemoveFormattingTags(std::string_view text);

// The first `max` bytes of `text`, one to three bytes fewer when the cut would split a UTF-8
// sequence (so the receiver never gets half a character). Bytes that are not UTF-8 are cut
// where they stand.
std::string CutText(std::string_view text, size_t max);

}  // namespace velkor
