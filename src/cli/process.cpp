// The command line's contact with the process: the environment that decides colour, the one write
// of a final text, and the exit.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "sys/error_text.hpp"
#include "sys/output.hpp"

namespace ostrel::cli {

bool colour_wanted() {
  if (!sys::is_terminal(sys::Stream::err)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::string_view(term) == "dumb") return false;
  if (std::getenv("NO_COLOR") != nullptr) return false;
  // A console that cannot be made to act on escape sequences gets plain text.
  return sys::enable_escape_sequences(sys::Stream::err);
}

void finish(const Termination& t) {
  int status = t.status;
  if (const int error = sys::write_all(t.stream, t.text); error != 0) {
    status = sys::kFailureStatus;
    if (!t.write_failure.empty()) {
      (void)sys::write_all(sys::Stream::err,
                           t.write_failure + sys::system_error_text(error) + "\n");
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

ParsedArgs parse_or_exit(const CommandSpec& command, std::span<const std::string_view> args) {
  ParseOutcome outcome = parse(command, args, colour_wanted());
  if (const auto* end = std::get_if<Termination>(&outcome)) finish(*end);
  return std::get<ParsedArgs>(std::move(outcome));
}

}  // namespace ostrel::cli
