// The notebook application's save layout: one space of indent per level, object keys sorted,
// "," and ": " between items, empty arrays and objects as [] and {}, numbers, strings and keys
// in the application's own spelling (json/application_text.hpp) or as written, and a final line
// feed.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/clean/document.hpp"

namespace ostrel::git {

// How strings, keys and numbers are written: in the application's spelling, or with the text
// they had in the input (notebooks of format 3 and older, which the application's writer of
// that format spells otherwise, with every non-ASCII character escaped).
enum class Spelling : bool { as_written, application };

// An array element of the tree written as other text: text is a value's layout at depth 0,
// which the writer indents to the element's depth.
struct Substitution {
  const Value* element = nullptr;
  std::string_view text;
};

// Appends the layout of tree's root to out, with the substitutions (sorted by element address)
// in place of their elements.
void write_layout(const Document& tree, std::string& out, Spelling spelling = Spelling::application,
                  std::span<const Substitution> substitutions = {});

// Where a layout goes while it is made: take receives it in pieces of about kLayoutPiece bytes,
// in order, and returns false to stop the writing (a failure that the caller keeps in context).
struct LayoutSink {
  bool (*take)(void* context, std::string_view piece) = nullptr;
  void* context = nullptr;
};
inline constexpr std::size_t kLayoutPiece = std::size_t{64} << 10;

// The layouts of a notebook's cells, made apart (by CellWriter): cell i's layout is
// text[ends[i - 1], ends[i]) (from 0 for the first).
struct CellLayouts {
  std::string text;
  std::vector<std::size_t> ends;
};

// The layout of tree's root, as write_layout makes it, handed to sink piece by piece, so that no
// more than a piece of it is held; false when sink stopped it. With cells, the notebook's "cells"
// is written as those layouts, whatever its value in tree.
bool write_layout(const Document& tree, const LayoutSink& sink,
                  Spelling spelling = Spelling::application, const CellLayouts* cells = nullptr);

// Appends the layouts of a notebook's cells to out one at a time, each as write_layout writes it
// in the notebook's "cells" (at its depth there, without the line feed before it): the pieces of
// CellLayouts.
class CellWriter {
 public:
  CellWriter(const Document& tree, std::string& out);
  ~CellWriter();
  CellWriter(const CellWriter&) = delete;
  CellWriter& operator=(const CellWriter&) = delete;

  void write(const Value& cell);

 private:
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

// Appends the layout of one value at depth 0, as written (or in the application's spelling),
// without a final line feed.
void write_value_layout(const Document& tree, const Value& value, std::string& out,
                        Spelling spelling = Spelling::as_written);

}  // namespace ostrel::git
