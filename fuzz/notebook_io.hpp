// Shared by the notebook fuzz targets: reading a text in one piece and in small pieces, and the
// outcome of a read in a form that can be compared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "check.hpp"
#include "notebook/mapping.hpp"
#include "sys/source.hpp"

namespace ostrel::fuzz {

// Hands the bytes out in pieces whose sizes cycle through a list, so that every kind of token
// meets a refill in the middle somewhere.
class PiecewiseSource final : public sys::ByteSource {
 public:
  PiecewiseSource(std::string_view bytes, std::span<const std::size_t> sizes)
      : rest_(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), sizes_(sizes) {}
  std::expected<std::span<const unsigned char>, int> next_chunk() override {
    const std::size_t n = std::min(rest_.size(), sizes_[next_]);
    next_ = (next_ + 1) % sizes_.size();
    auto chunk = rest_.first(n);
    rest_ = rest_.subspan(n);
    return chunk;
  }

 private:
  std::span<const unsigned char> rest_;
  std::span<const std::size_t> sizes_;
  std::size_t next_ = 0;
};

// Small pieces, where every byte is near a refill, and pieces around the widths of the block
// scans, where a block meets the end of a chunk.
inline constexpr std::size_t kSmallPieces[] = {1,  2,  3,  4,  5,  6,  7,  8, 9,
                                               10, 11, 12, 13, 14, 15, 16, 17};
inline constexpr std::size_t kBlockPieces[] = {31, 32, 33, 63, 64, 65, 7, 100};

// What a read ends in: the written notebook, or the shown error.
struct Outcome {
  bool ok = false;
  std::string text;  // the compact notebook text when ok, else the shown error
};

inline Outcome read_with(sys::ByteSource& source) {
  auto notebook = notebook::read_notebook(source);
  if (!notebook) return {false, notebook.error().shown()};
  return {true, notebook::write_notebook(*notebook)};
}

// A read that hands each cell to a sink, which writes it at once, as the driver does, with the
// kept input cut wherever it can be; written as read_with writes.
inline Outcome read_streaming(sys::ByteSource& source, bool drop_code_outputs) {
  std::string text(notebook::kBeforeCells);
  bool first = true;
  const notebook::CellSink sink = [&](const json::Document& document, const notebook::Cell& cell) {
    if (!first) text += ',';
    first = false;
    notebook::write_cell(text, document, cell);
  };
  auto notebook = notebook::read_notebook(
      source, {.drop_code_outputs = drop_code_outputs, .min_cut = 1}, 0, sink);
  if (!notebook) return {false, notebook.error().shown()};
  notebook::write_after_cells(text, *notebook);
  return {true, text};
}

inline void check_same(const Outcome& a, const Outcome& b) {
  OSTREL_FUZZ_CHECK(a.ok == b.ok && a.text == b.text, "one: " + a.text + "\nother: " + b.text);
}

// Reads text whole and in two kinds of pieces, and cell by cell into a sink; all must end the
// same way. Whenever the text is a notebook, its written form must read back to exactly the same
// written form.
inline Outcome read_checked(std::string_view text) {
  sys::MemorySource whole(text);
  Outcome outcome = read_with(whole);
  for (const bool drop : {false, true}) {
    PiecewiseSource pieces(text, kSmallPieces);
    const Outcome streamed = read_streaming(pieces, drop);
    if (!drop) {
      check_same(outcome, streamed);
    } else {
      sys::MemorySource again(text);
      auto dropped = notebook::read_notebook(again, {.drop_code_outputs = true});
      check_same(dropped ? Outcome{true, notebook::write_notebook(*dropped)}
                         : Outcome{false, dropped.error().shown()},
                 streamed);
    }
  }
  for (const std::span<const std::size_t> sizes :
       {std::span<const std::size_t>(kSmallPieces), std::span<const std::size_t>(kBlockPieces)}) {
    PiecewiseSource pieces(text, sizes);
    const Outcome piecewise = read_with(pieces);
    OSTREL_FUZZ_CHECK(outcome.ok == piecewise.ok && outcome.text == piecewise.text,
                      "whole: " + outcome.text + "\npiecewise: " + piecewise.text);
  }
  if (outcome.ok) {
    sys::MemorySource written(outcome.text);
    const Outcome again = read_with(written);
    OSTREL_FUZZ_CHECK(again.ok && again.text == outcome.text,
                      "first: " + outcome.text + "\nsecond: " + again.text);
  }
  return outcome;
}

}  // namespace ostrel::fuzz
