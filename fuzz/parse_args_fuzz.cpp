// Fuzz target: the command-line parser over arbitrary argument lists, help, version and error
// paths included. The input is split at NUL bytes into the process argument list (program path
// first), as the system would hand it over. The parser never ends the process itself here: it
// returns the outcome, and the target checks it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.hpp"
#include "cli/args.hpp"
#include "command.hpp"
#include "json/utf8.hpp"

namespace {

using ostrel::cli::FirstValue;
using ostrel::cli::ParsedArgs;
using ostrel::cli::Termination;

// text without its colour sequences (ESC, "[", digits, "m").
std::string without_colour(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
      if (j < text.size() && text[j] == 'm') {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void check_parsed(const ParsedArgs& args) {
  // The required positional is always there, once, with a value that is not empty.
  const FirstValue input = args.first_value("input");
  OSTREL_FUZZ_CHECK(input.kind != FirstValue::Kind::none && !input.text.empty());
  for (const auto& given : args.in_order_of_appearance()) {
    OSTREL_FUZZ_CHECK(given.count == 1, given.id);
    OSTREL_FUZZ_CHECK(given.id != "help" && given.id != "version", given.id);
    const auto entry = std::ranges::find(ostrel::kArguments, given.id, &ostrel::cli::ArgSpec::id);
    OSTREL_FUZZ_CHECK(entry != ostrel::kArguments.end(), given.id);
    const std::size_t values = entry->kind == ostrel::cli::ArgKind::flag ? 0 : 1;
    OSTREL_FUZZ_CHECK(given.values.size() == values, given.id);
    for (const std::string& value : given.values)
      OSTREL_FUZZ_CHECK(!value.empty(), given.id);
  }
  OSTREL_FUZZ_CHECK(!args.invocation_name().empty());
  OSTREL_FUZZ_CHECK(ostrel::json::utf8::is_valid(args.invocation_name()), args.invocation_name());
}

void check_termination(const Termination& end) {
  OSTREL_FUZZ_CHECK(!end.text.empty());
  // Every text shown to the user is UTF-8, whatever bytes the arguments held.
  OSTREL_FUZZ_CHECK(ostrel::json::utf8::is_valid(end.text), end.text);
  if (end.stream == ostrel::sys::Stream::out) {
    OSTREL_FUZZ_CHECK(end.status == 0, end.text);  // help or version
  } else {
    OSTREL_FUZZ_CHECK(end.status == 2 || end.status == ostrel::sys::kFailureStatus, end.text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  if (!bytes.empty()) {
    for (std::size_t start = 0;;) {
      const std::size_t nul = bytes.find('\0', start);
      args.push_back(bytes.substr(start, nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }

  const auto plain = ostrel::cli::parse(ostrel::kCommand, args, false);
  const auto coloured = ostrel::cli::parse(ostrel::kCommand, args, true);
  // Colour changes the look of a message and nothing else.
  OSTREL_FUZZ_CHECK(plain.index() == coloured.index());
  if (const auto* parsed = std::get_if<ParsedArgs>(&plain)) {
    check_parsed(*parsed);
    return 0;
  }
  const auto& end = std::get<Termination>(plain);
  const auto& coloured_end = std::get<Termination>(coloured);
  check_termination(end);
  check_termination(coloured_end);
  OSTREL_FUZZ_CHECK(end.stream == coloured_end.stream && end.status == coloured_end.status);
  OSTREL_FUZZ_CHECK(without_colour(end.text) == without_colour(coloured_end.text),
                    end.text + "\n" + coloured_end.text);
  if (end.stream == ostrel::sys::Stream::out) OSTREL_FUZZ_CHECK(end.text == coloured_end.text);
  return 0;
}
