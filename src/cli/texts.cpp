/*
 * Composes help, version and usage texts from a command's argument table, and error messages from
 * an ArgumentError. display_form is the common piece: usage lines print it, and the help screen
 * also measures it to align its columns. help_screen stacks the version line, the full usage and
 * up to three sections, while error_message takes a usage line already made and adds colour
 * through StyledText. The functions return strings and keep no state between calls.
 */
#include "cli/texts.hpp"

#include <algorithm>
#include <cstddef>

#include "cli/utf8.hpp"

namespace ostrel::cli {

namespace {

constexpr std::string_view kIndent = "    ";
constexpr std::size_t kColumnGap = 4;
constexpr std::size_t kMinimumColumn = 2;

enum class Style : std::uint8_t { plain, green, yellow, bold_red };

// An error message under construction: styled pieces get their escape sequences when colour is on.
class StyledText {
 public:
  explicit StyledText(bool colour) : colour_(colour) {}

  StyledText& plain(std::string_view s) {
    text_.append(s);
    return *this;
  }

  // The leading reset drops whatever style is active, so a piece looks the same wherever it
  // stands, and the closing one keeps the style from running into the text that follows. With
  // colour off the same words come out without escape sequences.
  StyledText& styled(Style style, std::string_view s) {
    if (!colour_ || style == Style::plain) return plain(s);
    text_.append("\x1b[0m");
    if (style == Style::bold_red) text_.append("\x1b[1m");
    text_.append(style == Style::green    ? "\x1b[32m"
                 : style == Style::yellow ? "\x1b[33m"
                                          : "\x1b[31m");
    text_.append(s);
    text_.append("\x1b[0m");
    return *this;
  }

  StyledText& green(std::string_view s) { return styled(Style::green, s); }
  StyledText& yellow(std::string_view s) { return styled(Style::yellow, s); }

  // Moves the text out, so this must be the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  bool colour_;
  std::string text_;
};

// Flags with another action, such as those that show the help or the version, do not count here,
// so a command with only those gets no "[FLAGS]" in its usage line.
bool is_recorded_flag(const ArgSpec& arg) {
  return arg.kind == ArgKind::flag && arg.action == ArgAction::record;
}

// "-c, --clear_code", "-f, --filter <filter_cells>", "<input>".
std::string help_entry(const ArgSpec& arg) {
  if (arg.kind == ArgKind::positional) return display_form(arg);
  std::string entry;
  if (arg.short_name != 0) {
    entry.push_back('-');
    entry.push_back(arg.short_name);
    if (!arg.long_name.empty()) entry.append(", ");
  } else {
    // Four blanks take the place of "-c, ", so long names line up whether or not there is a short
    // one. append_section relies on this width too.
    entry.append(kIndent);
  }
  if (!arg.long_name.empty()) entry.append("--").append(arg.long_name);
  if (arg.kind == ArgKind::option) entry.append(" <").append(arg.id).append(">");
  return entry;
}

// Pads by the width of the display form, not of the printed entry: an entry with a long name is
// four characters wider than its display form, so the help texts still line up. With
// "--clear_output" (14) as the widest flag, "--help" (6) gets 14 + 4 - 6 = 12 blanks, and both
// help texts start after 26 characters. The column is at least as wide as any form in the section,
// so the unsigned subtraction cannot wrap.
void append_section(std::string& out, std::string_view heading,
                    std::vector<const ArgSpec*> entries) {
  if (entries.empty()) return;
  if (!out.empty()) out.push_back('\n');
  std::size_t column = kMinimumColumn;
  for (const ArgSpec* arg : entries)
    column = std::max(column, utf8::width(display_form(*arg)));
  out.append(heading).append(":\n");
  for (const ArgSpec* arg : entries) {
    out.append(kIndent).append(help_entry(*arg));
    out.append(column + kColumnGap - utf8::width(display_form(*arg)), ' ');
    out.append(arg->help).push_back('\n');
  }
}

}  // namespace

// The long name wins when there is one; the short name is shown only in its absence.
std::string display_form(const ArgSpec& arg) {
  std::string form;
  if (arg.kind == ArgKind::positional) return form.append("<").append(arg.id).append(">");
  if (!arg.long_name.empty()) {
    form.append("--").append(arg.long_name);
  } else {
    form.push_back('-');
    form.push_back(arg.short_name);
  }
  if (arg.kind == ArgKind::option) form.append(" <").append(arg.id).append(">");
  return form;
}

std::string version_line(const CommandSpec& command, std::string_view invocation) {
  std::string name(command.name);
  // An invocation without a blank is ignored here and the command's own name is printed.
  if (invocation.contains(' ')) {
    name = invocation;
    std::ranges::replace(name, ' ', '-');
  }
  return name + " " + std::string(command.version);
}

std::string help_screen(const CommandSpec& command, std::string_view invocation) {
  std::string out = version_line(command, invocation);
  out.push_back('\n');
  if (!command.author.empty()) out.append(command.author).push_back('\n');
  if (!command.about.empty()) out.append(command.about).push_back('\n');
  out.append("\nUSAGE:\n").append(kIndent).append(full_usage(command, invocation)).append("\n\n");

  std::vector<const ArgSpec*> positionals;
  std::vector<const ArgSpec*> flags;
  std::vector<const ArgSpec*> options;
  for (const ArgSpec& arg : command.args) {
    // Positionals stay in definition order, the order in which the usage line shows them; only
    // flags and options are sorted, and by id rather than by the name on screen.
    auto& section = arg.kind == ArgKind::positional ? positionals
                    : arg.kind == ArgKind::flag     ? flags
                                                    : options;
    section.push_back(&arg);
  }
  const auto by_id = [](const ArgSpec* a, const ArgSpec* b) { return a->id < b->id; };
  std::ranges::stable_sort(flags, by_id);
  std::ranges::stable_sort(options, by_id);

  // Built apart from out, which already ends in a blank line: append_section puts an empty line
  // before a section only when its string has text, so the first section gets no second one.
  std::string sections;
  append_section(sections, "ARGS", std::move(positionals));
  append_section(sections, "FLAGS", std::move(flags));
  append_section(sections, "OPTIONS", std::move(options));
  return out + sections;
}

std::string full_usage(const CommandSpec& command, std::string_view invocation) {
  std::string usage(invocation);
  if (std::ranges::any_of(command.args, is_recorded_flag)) usage.append(" [FLAGS]");
  if (std::ranges::any_of(command.args,
                          [](const ArgSpec& a) { return a.kind == ArgKind::option; })) {
    usage.append(" [OPTIONS]");
  }
  for (const ArgSpec& arg : command.args) {
    if (arg.kind == ArgKind::positional) usage.append(" ").append(display_form(arg));
  }
  return usage;
}

std::string context_usage(const CommandSpec& command, std::string_view invocation,
                          std::span<const ArgSpec* const> given) {
  const auto not_positional = [](const ArgSpec* a) { return a->kind != ArgKind::positional; };
  // Given only positionals, or nothing, there is no context to show. With the filter option given,
  // the line becomes "ostrel <input> --filter <filter_cells>", the given arguments following in
  // the order of the span.
  if (std::ranges::none_of(given, not_positional)) return full_usage(command, invocation);
  std::string usage(invocation);
  for (const ArgSpec& arg : command.args) {
    if (arg.kind == ArgKind::positional && arg.required)
      usage.append(" ").append(display_form(arg));
  }
  for (const ArgSpec* arg : given) {
    if (not_positional(arg)) usage.append(" ").append(display_form(*arg));
  }
  return usage;
}

std::string error_message(const ArgumentError& error, bool colour) {
  StyledText text(colour);
  text.styled(Style::bold_red, "error:").plain(" ");
  // Only missing_argument reads the whole list; the other kinds name its first element. The check
  // matters because front() on an empty vector is undefined.
  const std::string_view name = error.names.empty() ? std::string_view() : error.names.front();
  switch (error.kind) {
    case ArgumentError::Kind::missing_argument:
      text.plain("The following required arguments were not provided:");
      for (const std::string& missing : error.names)
        text.plain("\n").plain(kIndent).green(missing);
      break;
    case ArgumentError::Kind::unexpected_argument:
      text.plain("Found argument '")
          .yellow(name)
          .plain("' which wasn't expected, or isn't valid in this context");
      if (!error.suggestion.empty()) {
        // The suggestion is a bare long name, so the dashes are added here.
        text.plain("\n\n\tDid you mean '").green("--").green(error.suggestion).plain("'?");
      }
      text.plain("\n\nIf you tried to supply `").plain(name).plain("` as a PATTERN use `-- ");
      text.plain(name).plain("`");
      break;
    case ArgumentError::Kind::empty_value:
      text.plain("The argument '").yellow(name).plain("' requires a value but none was supplied");
      break;
    case ArgumentError::Kind::given_twice:
      text.plain("The argument '")
          .yellow(name)
          .plain("' was provided more than once, but cannot be used multiple times");
      break;
  }
  text.plain("\n\nUSAGE:\n").plain(kIndent).plain(error.usage);
  text.plain("\n\nFor more information try ").green("--help").plain("\n");
  return text.take();
}

}  // namespace ostrel::cli
