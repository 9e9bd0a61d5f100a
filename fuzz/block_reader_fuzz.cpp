// Fuzz target: the block reader against the byte-at-a-time reader. The bytes are read as a whole
// document, and as a notebook in one piece and in pieces (where the block reader reads more input
// as it goes), each both ways: the same values at the same places, or the same message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "json/document.hpp"
#include "notebook/mapping.hpp"
#include "notebook_io.hpp"
#include "sys/source.hpp"

namespace {

using namespace ostrel;

void check_document(std::string_view text) {
  auto by_blocks = json::Document::read(text, {.blocks = true});
  auto by_bytes = json::Document::read(text, {.blocks = false});
  OSTREL_FUZZ_CHECK(by_blocks.has_value() == by_bytes.has_value(),
                    by_blocks ? by_bytes.error().shown() : by_blocks.error().shown());
  if (!by_bytes) {
    OSTREL_FUZZ_CHECK(
        by_blocks.error().shown() == by_bytes.error().shown(),
        "blocks: " + by_blocks.error().shown() + "\nbytes: " + by_bytes.error().shown());
    return;
  }
  OSTREL_FUZZ_CHECK(json::same_values(*by_blocks, by_blocks->root(), *by_bytes, by_bytes->root()));
}

std::string notebook_outcome(sys::ByteSource& source, bool drop, bool blocks) {
  auto notebook = notebook::read_notebook(source, {.drop_code_outputs = drop, .blocks = blocks});
  if (!notebook) return "error: " + notebook.error().shown();
  return notebook::write_notebook(*notebook);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_document(text);
  for (bool drop : {false, true}) {
    sys::MemorySource by_bytes(text);
    const std::string expected = notebook_outcome(by_bytes, drop, false);
    sys::MemorySource whole(text);
    const std::string a = notebook_outcome(whole, drop, true);
    OSTREL_FUZZ_CHECK(a == expected, "blocks: " + a + "\nbytes: " + expected);
    fuzz::PiecewiseSource pieces(text, fuzz::kBlockPieces);
    const std::string b = notebook_outcome(pieces, drop, true);
    OSTREL_FUZZ_CHECK(b == expected, "blocks in pieces: " + b + "\nbytes: " + expected);
  }
  return 0;
}
