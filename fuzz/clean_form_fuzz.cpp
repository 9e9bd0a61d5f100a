// Fuzz target: git-ostrel's clean form under its settings. The bytes before a first NUL byte are
// a .ostrel.toml (refused settings fall back to the first byte's choice); without one, the
// first byte picks the settings. No input may crash; cleaning is idempotent under every
// setting (the clean form reads back, cleans to itself, and cleaning it finds nothing more); and
// the clean form handed out in pieces (read a cell at a time) is the same text, the same
// findings or the same message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "git/clean/clean.hpp"
#include "git/clean/settings.hpp"

namespace {

using ostrel::git::CleanSettings;

// Settings from the bits of one byte: each key, and a few key paths of both lists.
CleanSettings settings_from(unsigned char bits) {
  std::string toml;
  if ((bits & 1) != 0) toml += "drop-empty-cells = true\n";
  if ((bits & 2) != 0) toml += "keep-outputs = true\n";
  if ((bits & 4) != 0) toml += "keep-execution-count = true\n";
  if ((bits & 8) != 0) toml += "keep-output-tag = \"\"\n";
  if ((bits & 16) != 0) toml += "strip-metadata = [\"cell.metadata.a\", \"metadata.a.b\"]\n";
  if ((bits & 32) != 0) toml += "strip-metadata = [\"cell.metadata.tags\", \"metadata.a\"]\n";
  if ((bits & 64) != 0) toml += "keep-metadata = [\"cell.metadata.collapsed\"]\n";
  if ((bits & 128) != 0) toml += "keep-output-tag = \"k\"\n";
  auto parsed = ostrel::git::parse_settings(toml, ".ostrel.toml", false);
  if (!parsed || *parsed == nullptr) return CleanSettings::defaults();
  return **parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty()) return 0;
  CleanSettings settings = settings_from(static_cast<unsigned char>(bytes[0]));
  if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
    auto parsed = ostrel::git::parse_settings(bytes.substr(0, nul), ".ostrel.toml", false);
    if (parsed && *parsed != nullptr) settings = **parsed;
    bytes.remove_prefix(nul + 1);
  } else {
    bytes.remove_prefix(1);
  }
  std::string clean;
  auto first = ostrel::git::clean_notebook(bytes, &clean, settings);
  std::string pieces;
  const ostrel::git::LayoutSink sink{[](void* context, std::string_view piece) {
                                       *static_cast<std::string*>(context) += piece;
                                       return true;
                                     },
                                     &pieces};
  auto by_cell = ostrel::git::clean_notebook(bytes, sink, settings);
  OSTREL_FUZZ_CHECK(by_cell.has_value() == first.has_value(), pieces);
  OSTREL_FUZZ_CHECK(pieces == clean, clean + "\n---\n" + pieces);
  if (!first) {
    OSTREL_FUZZ_CHECK(clean.empty(), "a failed clean wrote output");
    OSTREL_FUZZ_CHECK(by_cell.error().shown() == first.error().shown(), by_cell.error().shown());
    return 0;
  }
  OSTREL_FUZZ_CHECK(by_cell->cells_with_outputs == first->cells_with_outputs &&
                        by_cell->cells_with_counts == first->cells_with_counts &&
                        by_cell->metadata_keys == first->metadata_keys &&
                        by_cell->empty_cells == first->empty_cells,
                    clean);
  std::string again;
  auto second = ostrel::git::clean_notebook(clean, &again, settings);
  OSTREL_FUZZ_CHECK(second.has_value(), clean);
  OSTREL_FUZZ_CHECK(again == clean, clean + "\n---\n" + again);
  OSTREL_FUZZ_CHECK(!second->found_any(), clean);
  return 0;
}
