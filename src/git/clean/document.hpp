// git-ostrel reads notebooks into the core's JSON document: one flat tape over the input, whose
// numbers and strings keep the exact text they had there. It reads what the notebook application
// reads: a lone surrogate escape (`"\ud800"`) too, which is kept as written.
#pragma once

#include <utility>

#include "json/document.hpp"

namespace ostrel::git {

using json::Member;
using json::Value;

class Document : public json::Document {
 public:
  Document() = default;
  explicit Document(json::Document&& read) : json::Document(std::move(read)) {}
  // An empty document over input, for a reader to fill.
  explicit Document(std::string_view input) : json::Document(input) {}

  static json::ReadResult<Document> read(std::string_view input) {
    auto read = json::Document::read(input, {.lone_surrogates = true});
    if (!read) return std::unexpected(std::move(read.error()));
    return Document(std::move(*read));
  }
};

}  // namespace ostrel::git
