// The command line: the argument table a program declares, and what a parse of the process
// arguments yields. Knows nothing of notebooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sys/output.hpp"

namespace ostrel::cli {

enum class ArgKind : std::uint8_t { positional, flag, option };
enum class ArgAction : std::uint8_t { record, show_help, show_version };

struct ArgSpec {
  std::string_view id;
  char short_name = 0;         // 0: none
  std::string_view long_name;  // empty: none
  ArgKind kind = ArgKind::flag;
  bool required = false;
  std::string_view help;
  ArgAction action = ArgAction::record;
};

struct CommandSpec {
  std::string_view name;
  std::string_view version;
  std::string_view author;
  std::string_view about;
  std::span<const ArgSpec> args;
};

// The first value of an argument: none (not given, or a flag), its text, or the news that its
// bytes are not valid UTF-8.
struct FirstValue {
  enum class Kind : std::uint8_t { none, text, not_utf8 };
  Kind kind = Kind::none;
  std::string_view text;  // the raw bytes; valid UTF-8 when kind == text
};

class ParsedArgs {
 public:
  [[nodiscard]] bool is_given(std::string_view id) const;
  [[nodiscard]] FirstValue first_value(std::string_view id) const;
  [[nodiscard]] const std::string& invocation_name() const { return invocation_name_; }

  struct Occurrences {
    std::string id;
    std::size_t count = 0;
    std::vector<std::string> values;  // raw bytes, in the order given
  };

  // Used by the parser while it walks the command line.
  Occurrences& record(std::string_view id);
  [[nodiscard]] const std::vector<Occurrences>& in_order_of_appearance() const { return given_; }
  void set_invocation_name(std::string name) { invocation_name_ = std::move(name); }

 private:
  std::vector<Occurrences> given_;  // in order of first appearance
  std::string invocation_name_;
};

// What the command-line layer writes when it ends the process instead of returning.
struct Termination {
  sys::Stream stream = sys::Stream::err;
  std::string text;
  int status = 2;
  // When writing text fails (other than on a stream that is not open): the start of the report
  // written on standard error before the system error text, e.g. "ostrel: cannot write the help
  // screen: "; empty for texts whose failure is not reported. The status is then
  // sys::kFailureStatus either way.
  std::string write_failure;
};

using ParseOutcome = std::variant<ParsedArgs, Termination>;

// Pure: decides the outcome of a command line without touching the process.
// args holds the whole process argument list, program path first.
[[nodiscard]] ParseOutcome parse(const CommandSpec& command, std::span<const std::string_view> args,
                                 bool colour);

// Whether error messages are coloured: standard error is a terminal, TERM is set and not "dumb",
// and NO_COLOR is not set at all.
[[nodiscard]] bool colour_wanted();

// Writes the text in one write, flushes, and ends the process with its status (a failed write of
// the help screen or version line turns into a report and a non-zero status).
[[noreturn]] void finish(const Termination& t);

// parse() over the process arguments (program path first); ends the process itself on help,
// version and errors.
[[nodiscard]] ParsedArgs parse_or_exit(const CommandSpec& command,
                                       std::span<const std::string_view> args);

}  // namespace ostrel::cli
