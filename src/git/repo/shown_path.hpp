// A path as it is shown in a message: as it is, or, when it holds a control character, a double
// quote or a backslash, between double quotes with C escapes, so one name stays on one line.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::git {

std::string shown_path(std::string_view path);

}  // namespace ostrel::git
