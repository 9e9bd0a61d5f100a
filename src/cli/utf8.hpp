// UTF-8 as the command line shows it, on the program's one decoder and check (json/utf8.hpp):
// strict validation, and texts where every ill-formed piece stands for one replacement
// character U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/utf8.hpp"

namespace ostrel::cli::utf8 {

using json::utf8::append;
using json::utf8::decode;
using json::utf8::Decoded;
using json::utf8::is_valid;
using json::utf8::kReplacement;

// The characters of s, ill-formed pieces as U+FFFD.
[[nodiscard]] std::u32string characters(std::string_view s);

// s with every ill-formed piece replaced by the UTF-8 bytes of U+FFFD.
[[nodiscard]] std::string lossy(std::string_view s);

// The number of characters in s, ill-formed pieces counting one each.
[[nodiscard]] std::size_t width(std::string_view s);

}  // namespace ostrel::cli::utf8
