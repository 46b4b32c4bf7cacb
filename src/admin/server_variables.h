// The server variables: the protocol's view of the settings (command 810). Each variable is
// a member of `Settings` read and set through the table of server_variables.cpp, with its
// unit and range; there is no second copy of any value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct Settings;

// The value of a variable as 810 shows it ("yes"/"no", a number in its display unit, the
// allow_link word); nothing for an unknown name. The name must be lower-case.
std::optional<std::string> ReadVariable(const Settings& settings, std::string_view name);

// The names listed by 810 without arguments: every variable but max_users_per_minute,
// sorted.
const std::vector<std::string>& ListedVariableNames();

enum class SetResult {
  kChanged,  // stored
  kFailed,   // unknown name, a value of the wrong kind, out of range or unchanged (BADVAR)
  kRefused,  // only the owner nick may make this change (the requester is told, nothing else)
};

// Sets a variable from the text of 810. `owner` tells whether the requester is the owner
// nick (RegisteredUser), which allow_link = custom and switching max_cpu_disable on require.
SetResult SetVariable(Settings& settings, std::string_view name, std::string_view value, bool owner);

}  // namespace velkor
