// git-ostrel reads notebooks into the core's JSON document: one flat tape over the input, whose
// numbers and strings keep the exact text they had there.
#pragma once

#include "json/document.hpp"

namespace ostrel::git {

using json::Document;
using json::Member;
using json::Value;

}  // namespace ostrel::git
