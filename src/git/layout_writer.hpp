// The notebook application's save layout: one space of indent per level, object keys sorted,
// "," and ": " between items, empty arrays and objects as [] and {}, numbers, strings and keys
// in the application's own spelling (json/application_text.hpp) or as written, and a final line
// feed.
#pragma once

#include <string>

#include "git/json_tree.hpp"

namespace ostrel::git {

// How strings, keys and numbers are written: in the application's spelling, or with the text
// they had in the input (notebooks of format 3 and older, which the application's writer of
// that format spells otherwise, with every non-ASCII character escaped).
enum class Spelling : bool { as_written, application };

// Appends the layout of tree's root to out.
void write_layout(const JsonTree& tree, std::string& out,
                  Spelling spelling = Spelling::application);

}  // namespace ostrel::git
