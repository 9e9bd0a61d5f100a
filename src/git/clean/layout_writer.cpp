#include "git/clean/layout_writer.hpp"

#include <algorithm>

#include "json/application_text.hpp"

namespace ostrel::git {

namespace {

class LayoutWriter {
 public:
  LayoutWriter(const Document& tree, std::string& out, Spelling spelling,
               std::span<const Substitution> substitutions)
      : tree_(tree),
        out_(out),
        respell_(spelling == Spelling::application),
        substitutions_(substitutions) {}

  void value(const Value& v, std::size_t depth) {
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
        object(v, depth);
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

  void array(const Value& v, std::size_t depth) {
    if (v.size == 0) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Value& item : tree_.elements(v)) {
      if (!first) out_ += ',';
      first = false;
      new_line(depth + 1);
      if (const Substitution* s = substitution(item)) {
        indented(s->text, depth + 1);
      } else {
        value(item, depth + 1);
      }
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

  void object(const Value& v, std::size_t depth) {
    if (v.size == 0) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const Member& m : tree_.members(v)) {
      if (!first) out_ += ',';
      first = false;
      new_line(depth + 1);
      string(m.key);
      out_ += ": ";
      value(m.value, depth + 1);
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

  const Document& tree_;
  std::string& out_;
  bool respell_;
  std::span<const Substitution> substitutions_;
};

}  // namespace

void write_layout(const Document& tree, std::string& out, Spelling spelling,
                  std::span<const Substitution> substitutions) {
  LayoutWriter(tree, out, spelling, substitutions).value(tree.root(), 0);
  out += '\n';
}

void write_value_layout(const Document& tree, const Value& value, std::string& out,
                        Spelling spelling) {
  LayoutWriter(tree, out, spelling, {}).value(value, 0);
}

}  // namespace ostrel::git
