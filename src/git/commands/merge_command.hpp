// git ostrel merge: the merge driver git runs for notebooks (merge.ostrel.driver).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "git/report.hpp"

namespace ostrel::git {

// operands: BASE OURS THEIRS [MARKER_SIZE [PATH [BASE_LABEL OURS_LABEL THEIRS_LABEL]]], as git
// gives them for `%O %A %B %L %P %S %X %Y`. Writes the merge into OURS; 0 when it is clean, 1
// when conflicts remain. Files that are not notebooks go to `git merge-file`.
std::expected<int, Failure> merge_command(const std::vector<std::string>& operands);

}  // namespace ostrel::git
