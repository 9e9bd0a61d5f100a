/*
 * Looks for conflict leftovers by reading the notebook as JSON and checking each cell's source
 * text and metadata, then the notebook's own metadata. The search yields a list of findings, which
 * is turned into one line of text each, and the warning form puts a prefix on those same lines.
 * The helpers return null or false for a member that is absent or of another kind, so an oddly
 * shaped notebook gives fewer findings rather than an error.
 */
#include "git/clean/leftover_conflicts.hpp"

#include <span>

#include "git/clean/document.hpp"
#include "git/report.hpp"

namespace ostrel::git {

namespace {

constexpr std::string_view kRecordKey = "ostrel_conflicts";
constexpr std::size_t kMarkerSize = 7;

// Counts the run of the line's first character: "<<<<<<< HEAD" and a bare run of eight ">" pass,
// while "<<<<<<<x" fails because the run must be followed by a space or the line's end. The "\r"
// covers lines that end in CRLF.
bool marker_line(std::string_view line) {
  if (line.size() < kMarkerSize || (line[0] != '<' && line[0] != '>')) return false;
  std::size_t n = 0;
  while (n < line.size() && line[n] == line[0])
    ++n;
  return n >= kMarkerSize &&
         (n == line.size() || line[n] == ' ' || line[n] == '\n' || line[n] == '\r');
}

bool text_has_marker(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (marker_line(text.substr(0, end))) return true;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return false;
}

// Null both for a value that is not an object and for a missing key, so lookups can be chained
// without checking kinds first.
const Value* member_value(const Document& tree, const Value& object, std::string_view key) {
  if (object.kind != Value::Kind::object) return nullptr;
  const Member* m = tree.find(object, key);
  return m != nullptr ? &m->value : nullptr;
}

// The key's presence is enough; its value is not looked at.
bool has_record(const Document& tree, const Value& object) {
  const Value* metadata = member_value(tree, object, "metadata");
  return metadata != nullptr && member_value(tree, *metadata, kRecordKey) != nullptr;
}

bool source_has_marker(const Document& tree, const Value& cell) {
  const Value* source = member_value(tree, cell, "source");
  // Tried only when "source" is absent, not when it is of an unusable kind.
  if (source == nullptr) source = member_value(tree, cell, "input");
  if (source == nullptr) return false;
  if (source->kind == Value::Kind::string) return text_has_marker(tree.decoded(*source));
  if (source->kind != Value::Kind::array) return false;
  // A line may be cut over list items: the text they make together is looked at.
  std::string text;
  // Joined without separators, since the items carry their own line feeds: "x = 1 " followed by
  // "<<<<<<< y" is one line that does not start with a marker.
  for (const Value& line : tree.elements(*source)) {
    if (line.kind == Value::Kind::string) text += tree.decoded(line);
  }
  return text_has_marker(text);
}

// The caller owns number, so counting runs on across worksheets: after a first sheet of three
// cells, the next sheet's first cell is 3. A cell with both kinds of leftover gives two findings,
// markers first.
void look_at_cells(const Document& tree, const Value* cells, std::size_t& number,
                   std::vector<LeftoverConflict>& found) {
  if (cells == nullptr || cells->kind != Value::Kind::array) return;
  for (const Value& cell : tree.elements(*cells)) {
    // Counted before any cell is skipped, so the number stays the cell's position.
    const std::size_t at = number++;
    const bool markers = source_has_marker(tree, cell);
    const bool record = has_record(tree, cell);
    if (!markers && !record) continue;
    std::string id;
    if (const Value* v = member_value(tree, cell, "id"); v && v->kind == Value::Kind::string) {
      id = tree.decoded(*v);
    }
    if (markers) found.push_back({at, id, true});
    if (record) found.push_back({at, id, false});
  }
}

}  // namespace

std::vector<LeftoverConflict> find_leftover_conflicts(std::string_view notebook) {
  std::vector<LeftoverConflict> found;
  // Most notebooks hold none of what a conflict leaves: they are not read at all.
  if (notebook.find("<<<<<<<") == std::string_view::npos &&
      notebook.find(">>>>>>>") == std::string_view::npos &&
      notebook.find(kRecordKey) == std::string_view::npos) {
    return found;
  }
  auto read = Document::read(notebook);
  if (!read) return found;
  const Document& tree = *read;
  const Value& root = tree.root();
  std::size_t number = 0;
  look_at_cells(tree, member_value(tree, root, "cells"), number, found);
  if (const Value* sheets = member_value(tree, root, "worksheets");
      sheets && sheets->kind == Value::Kind::array) {
    for (const Value& sheet : tree.elements(*sheets))
      look_at_cells(tree, member_value(tree, sheet, "cells"), number, found);
  }
  if (has_record(tree, root)) found.push_back({LeftoverConflict::kNotebook, {}, false});
  return found;
}

std::string leftover_conflicts_text(std::string_view shown, std::string_view notebook) {
  std::string out;
  for (const LeftoverConflict& c : find_leftover_conflicts(notebook)) {
    std::string where = "the notebook's metadata";
    if (c.cell != LeftoverConflict::kNotebook) {
      where = joined({"cell ", std::to_string(c.cell + 1)});
      if (!c.id.empty()) where += joined({" (id ", c.id, ")"});
    }
    const std::string_view what = c.markers ? "conflict markers left in its source"
                                            : "a merge conflict left unresolved in its metadata";
    if (c.cell == LeftoverConflict::kNotebook) {
      out +=
          joined({shown, ": a merge conflict left unresolved in ", where, " (", kRecordKey, ")\n"});
    } else {
      out +=
          joined({shown, ": ", where, ": ", what,
                  c.markers ? std::string_view("\n") : std::string_view(" (ostrel_conflicts)\n")});
    }
  }
  return out;
}

std::string leftover_conflicts_warning(std::string_view shown, std::string_view notebook) {
  const std::string lines = leftover_conflicts_text(shown, notebook);
  std::string out;
  for (std::string_view rest = lines; !rest.empty();) {
    // Every finding's text ends in a line feed, so find succeeds; without one, end would wrap to 0
    // and the loop would not advance.
    const std::size_t end = rest.find('\n') + 1;
    out += joined({"git-ostrel: warning: ", rest.substr(0, end)});
    rest.remove_prefix(end);
  }
  return out;
}

}  // namespace ostrel::git
