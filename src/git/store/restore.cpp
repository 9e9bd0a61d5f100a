#include "git/store/restore.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "git/clean/document.hpp"
#include "git/clean/layout_writer.hpp"
#include "git/repo/run_git.hpp"

namespace ostrel::git {

namespace {

// The code cells of a notebook; those from the first in_worksheets on are cells of the older
// formats, which count under another key and so never take a newer format's cell.
struct Cells {
  std::vector<const Value*> all;
  std::size_t in_worksheets = 0;
  [[nodiscard]] std::size_t size() const { return all.size(); }
  const Value* operator[](std::size_t i) const { return all[i]; }
};

constexpr std::string_view kWorksheetKey = "worksheets:";

const Value* member_value(const Document& tree, const Value& object, std::string_view key) {
  const Member* m = tree.find(object, key);
  return m != nullptr ? &m->value : nullptr;
}

bool is_code_cell(const Document& tree, const Value& cell) {
  if (cell.kind != Value::Kind::object) return false;
  const Value* type = member_value(tree, cell, "cell_type");
  if (type == nullptr || type->kind != Value::Kind::string) return false;
  const std::string_view text = tree.text(*type);
  return text == "\"code\"" ||
         (text.find('\\') != std::string_view::npos && tree.decoded(*type) == "code");
}

void add_code_cells(const Document& tree, const Value* cells, Cells& out) {
  if (cells == nullptr || cells->kind != Value::Kind::array) return;
  for (const Value& cell : tree.elements(*cells)) {
    if (is_code_cell(tree, cell)) out.all.push_back(&cell);
  }
}

// The code cells of a notebook in the order of its layout: "cells", then the cells of each of
// the "worksheets" of the older formats.
Cells code_cells(const Document& tree) {
  Cells out;
  const Value& root = tree.root();
  if (root.kind != Value::Kind::object) return out;
  add_code_cells(tree, member_value(tree, root, "cells"), out);
  out.in_worksheets = out.size();
  if (const Value* sheets = member_value(tree, root, "worksheets");
      sheets != nullptr && sheets->kind == Value::Kind::array) {
    for (const Value& sheet : tree.elements(*sheets)) {
      if (sheet.kind == Value::Kind::object)
        add_code_cells(tree, member_value(tree, sheet, "cells"), out);
    }
  }
  return out;
}

// Whether two values, each in its tree, are written the same.
bool same_value(const Document& ta, const Value* a, const Document& tb, const Value* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->kind != b->kind || a->size != b->size) return false;
  switch (a->kind) {
    case Value::Kind::number:
    case Value::Kind::string:
      return ta.text(*a) == tb.text(*b);
    case Value::Kind::array:
      return std::ranges::equal(
          ta.elements(*a), tb.elements(*b),
          [&](const Value& x, const Value& y) { return same_value(ta, &x, tb, &y); });
    case Value::Kind::object:
      return std::ranges::equal(
          ta.members(*a), tb.members(*b), [&](const Member& x, const Member& y) {
            return ta.raw_key(x) == tb.raw_key(y) && same_value(ta, &x.value, tb, &y.value);
          });
    default:
      return true;
  }
}

// Whether a cell before cleaning and one after it are the same cell: same source and id.
bool same_cell(const Document& ta, const Value& a, const Document& tb, const Value& b) {
  return same_value(ta, member_value(ta, a, "source"), tb, member_value(tb, b, "source")) &&
         same_value(ta, member_value(ta, a, "id"), tb, member_value(tb, b, "id"));
}

// Each code cell's clean form (marked for a cell of the older formats), and its place among the
// cells with the same one.
struct Keys {
  std::vector<std::string> texts;
  std::vector<std::uint32_t> occurrences;
};

Keys keys_of(const Document& tree, const Cells& cells) {
  Keys keys;
  keys.texts.resize(cells.size());  // sized once: the map below points into the texts
  keys.occurrences.reserve(cells.size());
  std::unordered_map<std::string_view, std::uint32_t> seen;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i >= cells.in_worksheets) keys.texts[i] = kWorksheetKey;
    write_value_layout(tree, *cells[i], keys.texts[i]);
    keys.occurrences.push_back(seen[keys.texts[i]]++);
  }
  return keys;
}

std::optional<std::uint64_t> configured_size() {
  auto size = run_git({"config", "--type=int", "--get", "ostrel.storeSize"});
  if (!size || size->status != 0) return kDefaultStoreSize;
  const long long bytes = std::atoll(size->out.c_str());
  if (bytes <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

// True when the notebook's lines end with CR LF: git hands smudge the blob after its own
// end-of-line conversion (core.autocrlf, the eol attribute), and the notebook written back keeps
// the line ends git chose.
bool crlf_lines(std::string_view text) {
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
}

// Every line feed of out from `from` on becomes CR LF; the layout has line feeds only between
// values, never inside a string.
void end_lines_with_crlf(std::string& out, std::size_t from) {
  const auto feeds = static_cast<std::size_t>(std::count(out.begin() + from, out.end(), '\n'));
  std::size_t read = out.size();
  out.resize(out.size() + feeds);
  std::size_t write = out.size();
  while (read > from) {  // from the back, so that each byte moves once
    const char c = out[--read];
    out[--write] = c;
    if (c == '\n') out[--write] = '\r';
  }
}

}  // namespace

Restorer Restorer::from_git_config() {
  // A bad value is named by git on standard error; restoring is then off.
  auto restore = run_git({"config", "--type=bool", "--get", "ostrel.restore"});
  if (!restore || (restore->status != 0 && restore->status != 1) ||
      (restore->status == 0 && restore->out.starts_with("false"))) {
    return {};
  }
  const auto size = configured_size();
  if (!size) return {};
  auto common = run_git({"rev-parse", "--git-common-dir"}, true);
  if (!common || common->status != 0 || common->out.size() < 2) return {};
  common->out.pop_back();  // the line feed
  return Restorer(OutputsStore(common->out + "/ostrel/outputs", *size));
}

void Restorer::record(std::string_view path, std::string_view original, std::string_view clean) {
  if (!store_ || original == clean) return;
  auto before = Document::read(original);
  auto after = Document::read(clean);
  if (!before || !after) return;
  const Cells old_cells = code_cells(*before);
  const Cells new_cells = code_cells(*after);
  const Keys keys = keys_of(*after, new_cells);
  // Cleaning keeps the order of cells and may drop some: each clean cell is paired with the
  // next original one of the same source and id.
  std::vector<std::string> originals(new_cells.size());
  std::vector<StoredCell> changed;
  std::size_t next = 0;
  for (std::size_t i = 0; i < new_cells.size(); ++i) {
    std::size_t k = next;
    while (k < old_cells.size() && !same_cell(*before, *old_cells[k], *after, *new_cells[i]))
      ++k;
    if (k == old_cells.size()) continue;
    next = k + 1;
    write_value_layout(*before, *old_cells[k], originals[i]);
    const std::string_view clean_text =
        std::string_view(keys.texts[i])
            .substr(i >= new_cells.in_worksheets ? kWorksheetKey.size() : 0);
    if (originals[i] != clean_text)
      changed.push_back({keys.texts[i], keys.occurrences[i], originals[i]});
  }
  store_->record(path, changed);
}

bool Restorer::restore(std::string_view path, std::string_view blob, std::string& out) {
  if (!store_) return false;
  const std::string text = store_->load(path);
  if (text.empty()) return false;
  const std::vector<StoredCell> entries = read_store_file(text, path);
  if (entries.empty()) return false;
  // Newest first: of equal keys the first one stays.
  const std::unordered_set<StoredCell, SameCellKey, SameCellKey> stored(entries.begin(),
                                                                        entries.end());
  auto tree = Document::read(blob);
  if (!tree) return false;
  const Cells cells = code_cells(*tree);
  const Keys keys = keys_of(*tree, cells);
  std::vector<Substitution> substitutions;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto found = stored.find(StoredCell{keys.texts[i], keys.occurrences[i], {}});
    if (found != stored.end()) substitutions.push_back({cells[i], found->cell});
  }
  if (substitutions.empty()) return false;
  std::ranges::sort(substitutions, std::less<>(), &Substitution::element);
  const std::size_t start = out.size();
  write_layout(*tree, out, Spelling::as_written, substitutions);
  if (crlf_lines(blob)) end_lines_with_crlf(out, start);
  return true;
}

}  // namespace ostrel::git
