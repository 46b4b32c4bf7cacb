// Files of data/ compiled into the program (default language and message files,
// sample configurations), so that a server can start from an empty folder.
#pragma once

#include <optional>
#include <string_view>

namespace velkor {

// The built-in copy of data/<name>, or nothing when no such file was built in.
std::optional<std::string_view> EmbeddedFile(std::string_view name);

}  // namespace velkor
