#include "git/store/restore.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "git/clean/document.hpp"
#include "git/clean/layout_writer.hpp"
#include "git/repo/config_values.hpp"
#include "git/repo/run_git.hpp"
#include "git/repo/shown_path.hpp"
#include "git/report.hpp"
#include "sys/cache_file.hpp"
#include "sys/environment.hpp"
#include "sys/error_text.hpp"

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

// Whether two strings, each in its tree, say the same: their texts, decoded where either holds
// an escape (`"\u00f1"` and `"ñ"` are one string).
bool same_string(const Document& ta, const Value& a, const Document& tb, const Value& b) {
  if (!a.escaped() && !b.escaped()) return ta.text(a) == tb.text(b);
  return ta.decoded(a) == tb.decoded(b);
}

// Whether two values, each in its tree, are the same value; strings and keys are compared by
// what they say, not by how they are spelt.
bool same_value(const Document& ta, const Value* a, const Document& tb, const Value* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Value::Kind::number:
      return ta.text(*a) == tb.text(*b);
    case Value::Kind::string:
      return same_string(ta, *a, tb, *b);
    case Value::Kind::array:
      return a->size == b->size && std::ranges::equal(ta.elements(*a), tb.elements(*b),
                                                      [&](const Value& x, const Value& y) {
                                                        return same_value(ta, &x, tb, &y);
                                                      });
    case Value::Kind::object:
      return a->size == b->size &&
             std::ranges::equal(
                 ta.members(*a), tb.members(*b), [&](const Member& x, const Member& y) {
                   return ta.key(x) == tb.key(y) && same_value(ta, &x.value, tb, &y.value);
                 });
    default:
      return true;
  }
}

// The text a source says: a string, or the strings of a list one after another, decoded.
std::optional<std::string> source_text(const Document& tree, const Value* source) {
  if (source == nullptr) return std::nullopt;
  if (source->kind == Value::Kind::string) return tree.decoded(*source);
  if (source->kind != Value::Kind::array) return std::nullopt;
  std::string text;
  for (const Value& piece : tree.elements(*source)) {
    if (piece.kind != Value::Kind::string) return std::nullopt;
    text += tree.decoded(piece);
  }
  return text;
}

// Whether two sources say the same text, in whatever form each is given: the clean form cuts a
// source into lines where the notebook may hold it as one string, or as lines cut elsewhere.
bool same_source(const Document& ta, const Value* a, const Document& tb, const Value* b) {
  if (same_value(ta, a, tb, b)) return true;
  const auto text_a = source_text(ta, a);
  return text_a && text_a == source_text(tb, b);
}

// Whether a cell before cleaning and one after it are the same cell: same source and id.
bool same_cell(const Document& ta, const Value& a, const Document& tb, const Value& b) {
  return same_source(ta, member_value(ta, a, "source"), tb, member_value(tb, b, "source")) &&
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
    // The cells of the current format are keyed in the application's spelling, which is their
    // clean form's: a blob that spells a source otherwise (escapes where the application writes
    // the characters, as in a commit from before the filter) still finds its outputs.
    if (i >= cells.in_worksheets) keys.texts[i] = kWorksheetKey;
    write_value_layout(tree, *cells[i], keys.texts[i],
                       i < cells.in_worksheets ? Spelling::application : Spelling::as_written);
    keys.occurrences.push_back(seen[keys.texts[i]]++);
  }
  return keys;
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The tops of the repository's work trees: this one (the filter's working folder), then the
// others git lists.
std::vector<std::string> work_tree_tops() {
  std::vector<std::string> tops{"."};
  auto listed = run_git({"worktree", "list", "--porcelain"}, true);
  if (!listed || listed->status != 0) return tops;
  std::string_view rest = listed->out;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (const std::string_view line = rest.substr(0, end); line.starts_with("worktree "))
      tops.emplace_back(line.substr(9));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return tops;
}

// Whether a notebook path is in one of the work trees; the list of them is asked for once.
OutputsStore::PresentTest in_work_trees() {
  auto tops = std::make_shared<std::optional<std::vector<std::string>>>();
  return [tops](std::string_view path) {
    if (!*tops) *tops = work_tree_tops();
    for (const std::string& top : **tops) {
      std::error_code error;
      if (std::filesystem::exists(utf8_path(top) / utf8_path(path), error)) return true;
    }
    return false;
  };
}

// "a.ipynb, b.ipynb and 3 more"
std::string named(const std::vector<std::string>& paths) {
  constexpr std::size_t kNamed = 8;
  std::string out;
  for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i)
    out += joined({i == 0 ? "" : ", ", shown_path(paths[i])});
  if (paths.size() > kNamed)
    out += joined({" and ", std::to_string(paths.size() - kNamed), " more"});
  return out;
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

std::string store_problem_file(std::string_view store_folder) {
  return joined({store_folder, "-problem"});
}

Restorer Restorer::from_git_config(std::vector<std::string>* warnings) {
  std::vector<std::string> unsaid;
  std::vector<std::string>& said = warnings != nullptr ? *warnings : unsaid;
  const OstrelConfig config = OstrelConfig::from_git();
  const bool restore = config.boolean("ostrel.restore", true, said);
  const std::uint64_t size = config.size("ostrel.storeSize", kDefaultStoreSize, said);
  if (!restore || size == 0) {
    Restorer off;
    off.off_because_ = !restore ? "ostrel.restore is false" : "ostrel.storeSize is 0";
    return off;
  }
  auto common = run_git({"rev-parse", "--git-common-dir"}, true);
  if (!common || common->status != 0 || common->out.size() < 2) return {};
  common->out.pop_back();  // the line feed
  Restorer on(OutputsStore(common->out + "/ostrel/outputs", size, in_work_trees()));
  on.problem_file_ = store_problem_file(on.store_->folder());
  if (const auto free = sys::environment_variable("OSTREL_TEST_FREE_SPACE"))
    on.store_->assume_free_space(std::strtoull(free->c_str(), nullptr, 10));
  return on;
}

void Restorer::lose(Loss why, std::string_view path, int error) {
  auto& paths = lost_[static_cast<int>(why)];
  if (std::ranges::find(paths, path) == paths.end()) paths.emplace_back(path);
  if (error != 0 && error_ == 0) error_ = error;
}

std::vector<std::string> Restorer::losses() const {
  std::vector<std::string> out;
  const auto& no_room = lost_[static_cast<int>(Loss::no_room)];
  const auto& unwritable = lost_[static_cast<int>(Loss::unwritable)];
  const auto& damaged = lost_[static_cast<int>(Loss::damaged)];
  const auto& off = lost_[static_cast<int>(Loss::off)];
  const std::string_view then = " were not kept, and git writes them into the work tree without ";
  if (!no_room.empty()) {
    out.push_back(
        joined({"the outputs of ", named(no_room), then,
                "them: the disk of the outputs store has less than ",
                std::to_string(kFreeSpaceReserve >> 20), " MiB free, which is left to git"}));
  }
  if (!unwritable.empty()) {
    out.push_back(
        joined({"the outputs of ", named(unwritable), then,
                "them: the outputs store cannot be written: ", sys::system_error_text(error_)}));
  }
  if (!damaged.empty()) {
    out.push_back(joined({"the outputs of ", named(damaged),
                          " could not all be given back: their record in the outputs store is "
                          "damaged"}));
  }
  if (!off.empty()) {
    out.push_back(joined(
        {named(off), " written without outputs: restoring them is off (", off_because_, ")"}));
  }
  return out;
}

void Restorer::remember_losses() const {
  if (problem_file_.empty()) return;
  std::string text;
  for (const std::string& loss : losses())
    text += joined({loss, "\n"});
  if (text.empty()) return;
  const std::time_t now = std::time(nullptr);
  char when[32] = "";
  if (const std::tm* utc = std::gmtime(&now); utc != nullptr)
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", utc);
  (void)sys::replace_cache_file(problem_file_, joined({when, "\n", text}));
}

void Restorer::record(std::string_view path, std::string_view original, std::string_view clean) {
  if (!store_ || original == clean) return;
  const std::uint64_t source = store_source(original, clean);
  if (store_file_source(store_->load(path), path) == source) return;  // kept already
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
  const RecordOutcome outcome = store_->record(path, changed, source);
  if (outcome.kept == Kept::no_room) lose(Loss::no_room, path);
  if (outcome.kept == Kept::failed) lose(Loss::unwritable, path, outcome.error);
}

bool Restorer::restore(std::string_view path, std::string_view blob, std::string& out) {
  if (!store_) {
    if (!off_because_.empty()) lose(Loss::off, path);
    return false;
  }
  const std::string text = store_->load(path);
  if (text.empty()) return false;
  const StoreRecord record = read_store_file(text, path);
  if (record.damaged) lose(Loss::damaged, path);
  if (record.cells.empty()) return false;
  // Newest first: of equal keys the first one stays.
  const std::unordered_set<StoredCell, SameCellKey, SameCellKey> stored(record.cells.begin(),
                                                                        record.cells.end());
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
