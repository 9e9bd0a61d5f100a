// Shared by the notebook fuzz targets: reading a text in one piece and in small pieces, and the
// outcome of a read in a form that can be compared.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "check.hpp"
#include "notebook/mapping.hpp"
#include "notebook/source.hpp"

namespace ostrel::fuzz {

// Hands the bytes out in pieces of 1, 2, ..., 17 bytes and round again, so that every kind of
// token meets a refill in the middle somewhere.
class PiecewiseSource final : public notebook::ByteSource {
 public:
  explicit PiecewiseSource(std::string_view bytes)
      : rest_(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}
  std::expected<std::span<const unsigned char>, int> next_chunk() override {
    const std::size_t n = std::min(rest_.size(), next_size_);
    next_size_ = next_size_ % 17 + 1;
    auto chunk = rest_.first(n);
    rest_ = rest_.subspan(n);
    return chunk;
  }

 private:
  std::span<const unsigned char> rest_;
  std::size_t next_size_ = 1;
};

// What a read ends in: the written notebook, or the shown error.
struct Outcome {
  bool ok = false;
  std::string text;  // the compact notebook text when ok, else the shown error
};

inline Outcome read_with(notebook::ByteSource& source) {
  auto notebook = notebook::read_notebook(source);
  if (!notebook) return {false, notebook.error().shown()};
  return {true, notebook::write_notebook(*notebook)};
}

// Reads text whole and piecewise; both must end the same way. Whenever the text is a notebook,
// its written form must read back to exactly the same written form.
inline Outcome read_checked(std::string_view text) {
  notebook::MemorySource whole(text);
  Outcome outcome = read_with(whole);
  PiecewiseSource pieces(text);
  const Outcome piecewise = read_with(pieces);
  OSTREL_FUZZ_CHECK(outcome.ok == piecewise.ok && outcome.text == piecewise.text,
                    "whole: " + outcome.text + "\npiecewise: " + piecewise.text);
  if (outcome.ok) {
    notebook::MemorySource written(outcome.text);
    const Outcome again = read_with(written);
    OSTREL_FUZZ_CHECK(again.ok && again.text == outcome.text,
                      "first: " + outcome.text + "\nsecond: " + again.text);
  }
  return outcome;
}

}  // namespace ostrel::fuzz
