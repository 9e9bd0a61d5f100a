#include "git/clean/layout_writer.hpp"

#include <algorithm>
#include <cstdint>

#include "git/clean/source_lines.hpp"

#include "json/application_text.hpp"

namespace ostrel::git {

namespace {

// What an object is to the writer: a notebook's cells get their sources as lists of lines.
enum class Role : std::uint8_t { other, notebook, cell };

class LayoutWriter {
 public:
  LayoutWriter(const Document& tree, std::string& out, Spelling spelling,
               std::span<const Substitution> substitutions, const LayoutSink* sink = nullptr,
               const CellLayouts* cells = nullptr)
      : tree_(tree),
        out_(out),
        respell_(spelling == Spelling::application),
        substitutions_(substitutions),
        sink_(sink),
        cells_(cells) {}

  // Hands what is written so far to the sink (all of it, or once it fills a piece); false once
  // the sink has stopped the writing.
  bool hand_over(bool all) {
    if (sink_ == nullptr || stopped_) return !stopped_;
    if (out_.empty() || (!all && out_.size() < kLayoutPiece)) return true;
    stopped_ = !sink_->take(sink_->context, out_);
    out_.clear();
    return !stopped_;
  }

  void value(const Value& v, std::size_t depth, Role role = Role::other) {
    switch (v.kind) {
      case Value::Kind::null:
        out_ += "null";
        break;
      case Value::Kind::yes:
        out_ += "true";
        break;
      case Value::Kind::no:
        out_ += "false";
        break;
      case Value::Kind::number:
        if (respell_) {
          json::append_application_number(out_, tree_.text(v));
        } else {
          out_ += tree_.text(v);
        }
        break;
      case Value::Kind::string:
        string(v);
        break;
      case Value::Kind::array:
        array(v, depth);
        break;
      case Value::Kind::object:
        object(v, depth, role);
        break;
    }
  }

 private:
  // A string without an escape is spelt as the application spells it.
  void string(const Value& v) {
    if (respell_ && v.escaped()) {
      json::append_application_string(out_, tree_.text(v));
    } else {
      out_ += tree_.text(v);
    }
  }

  // A line feed and the indent of depth; the reader's nesting budget bounds the depth.
  void new_line(std::size_t depth) { out_.append(kIndent.data(), depth + 1); }

  void array(const Value& v, std::size_t depth, Role items = Role::other) {
    if (items == Role::cell && cells_ != nullptr) {
      cell_layouts(depth);
      return;
    }
    if (v.size == 0) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Value& item : tree_.elements(v)) {
      if (!first) out_ += ',';
      first = false;
      if (!hand_over(false)) return;
      new_line(depth + 1);
      if (const Substitution* s = substitution(item)) {
        indented(s->text, depth + 1);
      } else {
        value(item, depth + 1, items);
      }
    }
    new_line(depth);
    out_ += ']';
  }

  // The notebook's cells as the layouts made apart.
  void cell_layouts(std::size_t depth) {
    if (cells_->ends.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    std::size_t from = 0;
    for (const std::size_t end : cells_->ends) {
      if (from != 0) out_ += ',';
      if (!hand_over(false)) return;
      new_line(depth + 1);
      out_.append(std::string_view(cells_->text).substr(from, end - from));
      from = end;
    }
    new_line(depth);
    out_ += ']';
  }

  const Substitution* substitution(const Value& item) const {
    if (substitutions_.empty()) return nullptr;
    const auto it = std::lower_bound(
        substitutions_.begin(), substitutions_.end(), &item,
        [](const Substitution& s, const Value* v) { return std::less<>()(s.element, v); });
    return it != substitutions_.end() && it->element == &item ? &*it : nullptr;
  }

  // A layout at depth 0 moved to depth: in a layout every line feed is one of the layout's own
  // (strings hold theirs escaped), so each gets the indent of depth after it.
  void indented(std::string_view text, std::size_t depth) {
    for (;;) {
      const std::size_t end = text.find('\n');
      if (end == std::string_view::npos) break;
      out_.append(text.data(), end);
      new_line(depth);
      text.remove_prefix(end + 1);
    }
    out_ += text;
  }

  void object(const Value& v, std::size_t depth, Role role) {
    if (v.size == 0) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const Member& m : tree_.members(v)) {
      if (!first) out_ += ',';
      first = false;
      if (!hand_over(false)) return;
      new_line(depth + 1);
      string(m.key);
      out_ += ": ";
      if (role == Role::notebook && m.value.kind == Value::Kind::array && tree_.key(m) == "cells") {
        array(m.value, depth + 1, Role::cell);
      } else if (role == Role::cell && tree_.key(m) == "source" && lines_.take(tree_, m.value)) {
        source(depth + 1);
      } else {
        value(m.value, depth + 1);
      }
    }
    new_line(depth);
    out_ += '}';
  }

  static constexpr std::string_view kIndent =
      "\n                                                                "
      "                                                                "
      "                                                                "
      "                                                                ";
  static_assert(kIndent.size() > json::Reader::kNestingBudget + 1);

  // A cell's source as the application writes it: its lines, as a list.
  void source(std::size_t depth) {
    if (lines_.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    lines_.each([&](std::string_view line) {
      if (!first) out_ += ',';
      first = false;
      new_line(depth + 1);
      json::append_application_string(out_, line);
    });
    new_line(depth);
    out_ += ']';
  }

  const Document& tree_;
  std::string& out_;
  bool respell_;
  std::span<const Substitution> substitutions_;
  const LayoutSink* sink_;
  const CellLayouts* cells_;
  bool stopped_ = false;
  SourceLines lines_;
};

}  // namespace

void write_layout(const Document& tree, std::string& out, Spelling spelling,
                  std::span<const Substitution> substitutions) {
  LayoutWriter(tree, out, spelling, substitutions)
      .value(tree.root(), 0, spelling == Spelling::application ? Role::notebook : Role::other);
  out += '\n';
}

bool write_layout(const Document& tree, const LayoutSink& sink, Spelling spelling,
                  const CellLayouts* cells) {
  std::string piece;
  piece.reserve(kLayoutPiece + kLayoutPiece / 4);
  LayoutWriter writer(tree, piece, spelling, {}, &sink, cells);
  writer.value(tree.root(), 0, spelling == Spelling::application ? Role::notebook : Role::other);
  piece += '\n';
  return writer.hand_over(true);
}

// The depth of a notebook's cells: in the notebook (0), under "cells" (1), an element (2).
constexpr std::size_t kCellDepth = 2;

struct CellWriter::Writer {
  LayoutWriter layout;
};

CellWriter::CellWriter(const Document& tree, std::string& out)
    : writer_(
          std::make_unique<Writer>(Writer{LayoutWriter(tree, out, Spelling::application, {})})) {}

CellWriter::~CellWriter() = default;

void CellWriter::write(const Value& cell) {
  writer_->layout.value(cell, kCellDepth, Role::cell);
}

void write_value_layout(const Document& tree, const Value& value, std::string& out,
                        Spelling spelling) {
  LayoutWriter(tree, out, spelling, {}).value(value, 0);
}

}  // namespace ostrel::git
