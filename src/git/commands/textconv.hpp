// textconv for people: the clean form of a notebook shown as lines to read in a diff. The first
// line is the notebook's header, "=== notebook" and its other keys; each cell follows as a header
// line, "=== " and its type, its id and its other keys, then its source lines as they are. Keys
// at their usual value (empty metadata, a code cell's empty outputs and null count) are left
// out; one that is missing shows as "-key". Values are compact JSON with the text the clean form
// has. A source line that starts with "===" (after any backslashes) gets one more backslash in
// front, and a source that ends with a line feed is followed by an empty line, so that every
// difference between two clean forms shows.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "git/report.hpp"

namespace ostrel::git {

// Appends the lines of the clean form to out; false (out as it was) when it cannot be read.
bool render_for_people(std::string_view clean_form, std::string& out);

// Prints the lines of the notebook at path; a notebook that cannot be read is printed as it is.
std::expected<int, Failure> textconv_command(const std::string& path);

}  // namespace ostrel::git
