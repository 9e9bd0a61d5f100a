// The block reader: reads a value held in memory 64 bytes at a time (json/block_scan.hpp finds the
// strings and the positions that matter), then walks those positions to build the same document
// values as the byte-at-a-time reader. It knows only well-formed input: on anything else (an
// error of any kind, a number it leaves to the exact conversion, nesting near the limit, or the
// end of the bytes it was given) it gives up, having added nothing, and the byte-at-a-time reader
// reads the value again, and alone gives the messages, their positions and their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "json/document.hpp"

namespace ostrel::json {

struct BlockRead {
  Value value;
  std::size_t size = 0;            // the bytes of the value
  std::uint64_t line_feeds = 0;    // line feeds among them
  std::size_t last_line_feed = 0;  // where the last is, when there is one
};

// More of the input, right after the bytes given: the same bytes and those that follow, all in one
// piece of memory, which may have moved (bytes tells where they are now, even when no more came).
// False at the end of the input.
class MoreBytes {
 public:
  virtual bool more(std::span<const unsigned char>& bytes) = 0;

 protected:
  ~MoreBytes() = default;
};

// The array or object at bytes[0], at offset origin of the whole input, into the builder's
// document (Keep) or only checked; nesting_left is the reader's nesting budget. When the bytes end
// before the value, more (when given) brings the next ones. When it gives up: how far into the
// bytes it went (all of them when they ended first).
template <bool Keep>
std::expected<BlockRead, std::size_t> read_block_value(DocumentBuilder& builder,
                                                       std::span<const unsigned char> bytes,
                                                       std::uint64_t origin, unsigned nesting_left,
                                                       MoreBytes* more);

// A whole document: one value, then only whitespace. Nothing when the byte-at-a-time reader must
// read it.
std::optional<Value> read_block_document(DocumentBuilder& builder, std::string_view input);

}  // namespace ostrel::json
