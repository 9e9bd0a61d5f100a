// Fuzz target: the notebook merge over three inputs, split at NUL bytes (base, x, y). No input
// may crash it. When the inputs are notebooks with cells, a merge where only one side changed or
// both changed alike gives that side's clean form: merge(b, x, b), merge(b, b, x) and
// merge(b, x, x) all equal clean(x). The merge of three such notebooks always succeeds and is a
// clean form that reads back as it is; and when the three are notebooks to the core reader, so is
// the merge.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "check.hpp"
#include "git/clean/clean.hpp"
#include "git/merge/merge.hpp"
#include "notebook_io.hpp"

namespace {

using ostrel::git::Markers;
using ostrel::git::merge_notebooks;

// The clean form, or empty when the text is not a notebook with a list of cells.
std::string clean_with_cells(std::string_view text) {
  std::string clean;
  if (!ostrel::git::clean_notebook(text, &clean)) return {};
  // A merge with itself tells whether the merge takes it.
  if (!merge_notebooks(clean, clean, clean, Markers{})) return {};
  return clean;
}

void check_alike(std::string_view b, std::string_view x, std::string_view want) {
  const Markers m;
  for (const auto& [base, ours, theirs] : {std::tuple{b, x, b}, {b, b, x}, {b, x, x}}) {
    auto got = merge_notebooks(base, ours, theirs, m);
    OSTREL_FUZZ_CHECK(got.has_value(), got.error().shown());
    OSTREL_FUZZ_CHECK(got->text == want, got->text);
    OSTREL_FUZZ_CHECK(got->conflicts == 0, got->text);
  }
}

bool reads_as_notebook(std::string_view text) {
  ostrel::sys::MemorySource source(text);
  return ostrel::fuzz::read_with(source).ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (std::string_view& part : parts) {
    const std::size_t end = rest.find('\0');
    part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  const std::string base = clean_with_cells(parts[0]);
  const std::string x = clean_with_cells(parts[1]);
  if (base.empty() || x.empty()) return 0;
  check_alike(parts[0], parts[1], x);
  if (!clean_with_cells(parts[2]).empty()) {
    auto merged = merge_notebooks(parts[0], parts[1], parts[2], Markers{});
    OSTREL_FUZZ_CHECK(merged.has_value(), merged.error().shown());
    std::string again;
    OSTREL_FUZZ_CHECK(ostrel::git::clean_notebook(merged->text, &again).has_value(), merged->text);
    OSTREL_FUZZ_CHECK(again == merged->text, merged->text);
    const bool notebooks =
        reads_as_notebook(parts[0]) && reads_as_notebook(parts[1]) && reads_as_notebook(parts[2]);
    if (notebooks) OSTREL_FUZZ_CHECK(reads_as_notebook(merged->text), merged->text);
  }
  return 0;
}
