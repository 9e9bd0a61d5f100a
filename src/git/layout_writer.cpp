#include "git/layout_writer.hpp"

#include "json/application_text.hpp"

namespace ostrel::git {

namespace {

class LayoutWriter {
 public:
  LayoutWriter(const JsonTree& tree, std::string& out, Spelling spelling)
      : tree_(tree), out_(out), respell_(spelling == Spelling::application) {}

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
        string(tree_.text(v));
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
  void string(std::string_view text) {
    if (respell_) {
      json::append_application_string(out_, text);
    } else {
      out_ += text;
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
      value(item, depth + 1);
    }
    new_line(depth);
    out_ += ']';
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
      string(tree_.raw_key(m));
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

  const JsonTree& tree_;
  std::string& out_;
  bool respell_;
};

}  // namespace

void write_layout(const JsonTree& tree, std::string& out, Spelling spelling) {
  LayoutWriter(tree, out, spelling).value(tree.root(), 0);
  out += '\n';
}

}  // namespace ostrel::git
