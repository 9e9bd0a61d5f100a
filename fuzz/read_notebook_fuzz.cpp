// Fuzz target: the read step over arbitrary bytes. No input may crash it; each input ends in a
// notebook or one positioned error, the same whether the bytes come in one piece or many; and
// a notebook that was read, once written, reads back to the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "check.hpp"
#include "notebook_io.hpp"

namespace {

// Errors met while reading memory are syntax errors or mapping messages, and both carry a
// position inside the text (or just after its end).
void check_position(std::string_view text, const std::string& shown) {
  const auto at = shown.rfind(" at line ");
  OSTREL_FUZZ_CHECK(at != std::string::npos, shown);
  unsigned long long line = 0;
  unsigned long long column = 0;
  OSTREL_FUZZ_CHECK(
      std::sscanf(shown.c_str() + at, " at line %llu column %llu", &line, &column) == 2, shown);
  const auto lines = static_cast<unsigned long long>(std::ranges::count(text, '\n')) + 1;
  OSTREL_FUZZ_CHECK(line >= 1 && line <= lines, shown);
  // The start of that line, and the number of bytes it holds up to the end of the input.
  std::size_t start = 0;
  for (unsigned long long l = 1; l < line; ++l)
    start = text.find('\n', start) + 1;
  const std::size_t end = std::min(text.find('\n', start), text.size());
  OSTREL_FUZZ_CHECK(column <= end - start, shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ostrel::fuzz::Outcome outcome = ostrel::fuzz::read_checked(text);
  if (!outcome.ok) check_position(text, outcome.text);
  return 0;
}
