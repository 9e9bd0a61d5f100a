// Helpers for the reader tests: byte sources that cut the input into small chunks or fail, and
// one-line outcomes of reading a document or a value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/document.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "notebook/mapping.hpp"
#include "sys/source.hpp"

namespace ostrel::notebook::testing {

using namespace ostrel::json;
using namespace ostrel::sys;

// Hands out the input in chunks of a fixed size, so that every byte can fall on a chunk border.
class ChunkedSource final : public ByteSource {
 public:
  // With fail_at_end, the end of the input is a read failing with EIO instead.
  ChunkedSource(std::string_view bytes, std::size_t chunk, bool fail_at_end = false)
      : bytes_(bytes), chunk_(chunk), fail_at_end_(fail_at_end) {}
  std::expected<std::span<const unsigned char>, int> next_chunk() override {
    std::size_t n = std::min(chunk_, bytes_.size() - offset_);
    if (n == 0 && fail_at_end_) return std::unexpected(EIO);
    std::span<const unsigned char> out(
        reinterpret_cast<const unsigned char*>(bytes_.data()) + offset_, n);
    offset_ += n;
    return out;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  bool fail_at_end_;
  std::size_t offset_ = 0;
};

// Hands out the given chunks, then fails with a system error number.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::vector<std::string> chunks, int error)
      : chunks_(std::move(chunks)), error_(error) {}
  std::expected<std::span<const unsigned char>, int> next_chunk() override {
    if (next_ == chunks_.size()) return std::unexpected(error_);
    const std::string& c = chunks_[next_++];
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(c.data()),
                                          c.size());
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  int error_;
};

// The smallest notebook, as read and as written back.
inline constexpr std::string_view kMinimal =
    R"({"cells":[],"metadata":{},"nbformat":4,"nbformat_minor":5})";

// The written notebook, or the shown error.
inline std::string outcome_from(ByteSource& source) {
  auto notebook = read_notebook(source);
  if (!notebook) return notebook.error().shown();
  return write_notebook(*notebook);
}

// The outcome of reading doc as a whole document: the notebook as written back, or the shown
// form of the error. The same document handed out one byte at a time must give the same outcome.
inline std::string outcome(std::string_view doc) {
  MemorySource whole(doc);
  std::string result = outcome_from(whole);
  ChunkedSource bytewise(doc, 1);
  EXPECT_EQ(outcome_from(bytewise), result) << "one-byte chunks differ for: " << doc.substr(0, 200);
  return result;
}

// Reads one value and then the end of the input: the value as written back, or the shown error.
// The input's bytes are kept as the notebook reader keeps them.
inline std::string value_outcome_from(ByteSource& source) {
  RetainingSource retained(source, 0);
  Reader reader(retained);
  Document doc;
  DocumentBuilder builder(doc, reader, retained);
  auto value = builder.value();
  if (!value) return value.error().shown();
  if (auto end = reader.finish(); !end) return end.error().shown();
  std::string out;
  write_value(out, builder.document(), *value);
  return out;
}

inline std::string value_outcome(std::string_view text) {
  MemorySource whole(text);
  std::string result = value_outcome_from(whole);
  ChunkedSource bytewise(text, 1);
  EXPECT_EQ(value_outcome_from(bytewise), result) << "one-byte chunks differ for: " << text;
  return result;
}

// Documents that hold v at a known place. The two prefixes have the same length (23 bytes), so a
// position inside v is the same in both.
inline std::string with_metadata(std::string_view v) {
  return R"({"cells":[],"metadata":)" + std::string(v) + R"(,"nbformat":4,"nbformat_minor":5})";
}
inline std::string with_unknown(std::string_view v) {
  return R"({"cells":[],"unknown_":)" + std::string(v) +
         R"(,"metadata":{},"nbformat":4,"nbformat_minor":5})";
}
inline std::string with_cells(std::string_view cells) {
  return R"({"cells":[)" + std::string(cells) +
         R"(],"metadata":{},"nbformat":4,"nbformat_minor":5})";
}

// The shown form of a position, to be appended to a message.
inline std::string at(int line, int column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// n arrays opened and closed inside one another.
inline std::string nested_arrays(std::size_t n) {
  return std::string(n, '[') + std::string(n, ']');
}

// A document and its expected outcome (the written notebook, or the shown error).
struct Case {
  std::string doc;
  std::string expected;
};

inline void expect_outcomes(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.doc), c.expected) << "document: " << c.doc;
  }
}

}  // namespace ostrel::notebook::testing
