/*
 * Cuts JSON string text into lines without decoding it. Each string's inner text is fed through
 * one scanner that copies bytes into a shared buffer and closes a quoted line after each boundary,
 * whether spelled raw or as an escape. The scanner's state lasts from one string of a list to the
 * next, so line breaks need not match the list's items.
 */
#include "git/clean/source_lines.hpp"

#include <cstdint>

namespace ostrel::git {

namespace {

enum class Boundary : std::uint8_t { none, line_feed, carriage_return, other };

Boundary boundary_of(std::uint32_t c) {
  switch (c) {
    case 0x0a:
      return Boundary::line_feed;
    case 0x0d:
      return Boundary::carriage_return;
    case 0x0b:
    case 0x0c:
    case 0x1c:
    case 0x1d:
    case 0x1e:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return Boundary::other;
    default:
      return Boundary::none;
  }
}

// Reads four digits as a number, so "2028" gives 0x2028; a character that is no hex digit counts
// as zero.
std::uint32_t hex_value(std::string_view digits) {
  std::uint32_t v = 0;
  for (const char c : digits) {
    v <<= 4U;
    if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
  }
  return v;
}

// The size of the character of JSON string text at the start of text (an escape whole), and
// which line boundary it is.
std::pair<std::size_t, Boundary> next_character(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte == '\\' && text.size() >= 2) {
    switch (text[1]) {
      case 'n':
        return {2, Boundary::line_feed};
      case 'r':
        return {2, Boundary::carriage_return};
      case 'f':
        return {2, Boundary::other};
      case 'u':
        if (text.size() >= 6) return {6, boundary_of(hex_value(text.substr(2, 4)))};
        return {text.size(), Boundary::none};
      default:
        return {2, Boundary::none};
    }
  }
  // U+0085 is the bytes c2 85 in UTF-8, and U+2028 and U+2029 are e2 80 a8 and e2 80 a9. Other
  // characters with these lead bytes pass one byte at a time.
  if (byte == 0xc2 && text.size() >= 2 && static_cast<unsigned char>(text[1]) == 0x85) {
    return {2, Boundary::other};
  }
  if (byte == 0xe2 && text.size() >= 3 && static_cast<unsigned char>(text[1]) == 0x80 &&
      (static_cast<unsigned char>(text[2]) == 0xa8 ||
       static_cast<unsigned char>(text[2]) == 0xa9)) {
    return {3, Boundary::other};
  }
  return {1, Boundary::none};
}

// False for each byte that can start a boundary in next_character, so add can copy runs of the
// others whole. A new boundary with another first byte must be added here too.
bool plain(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte != '\\' && byte != 0xc2 && byte != 0xe2;
}

}  // namespace

void SourceLines::clear() {
  text_.clear();
  lines_.clear();
  start_ = 0;
  after_cr_ = false;
  text_ += '"';
}

bool SourceLines::take(const Document& tree, const Value& source) {
  clear();
  if (source.kind == Value::Kind::string) {
    const std::string_view text = tree.text(source);
    add(text.substr(1, text.size() - 2));
  } else if (source.kind == Value::Kind::array) {
    for (const Value& line : tree.elements(source)) {
      if (line.kind != Value::Kind::string) {
        // Lines from earlier items are dropped; clear leaves an opening quote in the buffer, so
        // that goes too.
        clear();
        text_.clear();
        return false;
      }
      const std::string_view text = tree.text(line);
      add(text.substr(1, text.size() - 2));
    }
  } else {
    text_.clear();
    return false;
  }
  finish();
  return true;
}

// Ends the open line and opens the next with its quote. For a\nb the buffer becomes "a\n""b", with
// lines at (0, 5) and (5, 3).
void SourceLines::close_line() {
  text_ += '"';
  lines_.emplace_back(start_, text_.size() - start_);
  start_ = text_.size();
  text_ += '"';
  after_cr_ = false;
}

void SourceLines::add(std::string_view piece) {
  while (!piece.empty()) {
    std::size_t run = 0;
    while (run < piece.size() && plain(piece[run]))
      ++run;
    if (run != 0) {
      if (after_cr_) close_line();
      text_.append(piece.data(), run);
      piece.remove_prefix(run);
      continue;
    }
    const auto [size, boundary] = next_character(piece);
    // A carriage return leaves its line open until the next character, even one from the next
    // piece, shows whether a line feed belongs to it.
    if (after_cr_ && boundary != Boundary::line_feed) close_line();
    text_.append(piece.data(), size);
    piece.remove_prefix(size);
    if (boundary == Boundary::carriage_return && !after_cr_) {
      after_cr_ = true;
    } else if (boundary != Boundary::none) {
      close_line();
    }
  }
}

void SourceLines::finish() {
  // A size of 1 is the opening quote alone, so no empty last line is made; the resize then drops
  // that quote.
  if (after_cr_ || text_.size() - start_ > 1) close_line();
  text_.resize(start_);
}

}  // namespace ostrel::git
