// The notebook application's save layout: one space of indent per level, object keys sorted,
// "," and ": " between items, empty arrays and objects as [] and {}, numbers, strings and keys
// with exactly the text they had in the input, and a final line feed.
#pragma once

#include <string>

#include "git/json_tree.hpp"

namespace ostrel::git {

// Appends the layout of tree's root to out.
void write_layout(const JsonTree& tree, std::string& out);

}  // namespace ostrel::git
