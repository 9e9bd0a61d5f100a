/*
 * Turns the arguments after the program's name into an Invocation, or into a message saying why
 * they cannot be. The first argument picks the command, and the rest are read from left to right
 * as options or operands, with each option checked against that command. Operands are counted only
 * once all arguments are read, so a bad option is reported before a wrong number of files.
 */
#include "git/command_line.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace ostrel::git {

namespace {

struct CommandName {
  std::string_view name;
  Command command;
};

// Searched from the start by exact name, so the order carries no meaning. The version options are
// matched before this table is consulted.
constexpr std::array<CommandName, 13> kCommands{{
    {"install", Command::install},
    {"uninstall", Command::uninstall},
    {"status", Command::status},
    {"clean", Command::clean},
    {"textconv", Command::textconv},
    {"check", Command::check},
    {"strip", Command::strip},
    {"refresh", Command::refresh},
    {"filter-process", Command::filter_process},
    {"merge", Command::merge},
    {"help", Command::help},
    {"--help", Command::help},
    {"-h", Command::help},
}};

std::string quoted(std::string_view what, std::string_view text) {
  std::string out(what);
  out += " `";
  out += text;
  out += '`';
  return out;
}

bool takes_scope(Command c) {
  return c == Command::install || c == Command::uninstall || c == Command::status;
}

// The options of check and install --renormalize: nothing when arg is none of them.
std::optional<std::expected<void, std::string>> take_command_option(
    Invocation& inv, std::span<const std::string_view> args, std::size_t& i) {
  // The result has three states: nothing lets the caller try its other options, an empty success
  // means the option was taken, and an error ends the parse.
  const std::string_view arg = args[i];
  if (inv.command == Command::install && arg == "--renormalize") {
    inv.renormalize = true;
    return std::expected<void, std::string>();
  }
  if (inv.command != Command::check) return std::nullopt;
  if (arg == "--cached") {
    inv.cached = true;
  } else if (arg.starts_with("--rev=")) {
    // 6 is the length of "--rev=", so "--rev=HEAD" gives "HEAD".
    inv.rev = std::string(arg.substr(6));
  } else if (arg == "--rev") {
    // The next argument is the value whatever it looks like, so "--rev --cached" names a commit
    // called "--cached". The caller's loop then steps past it.
    if (++i == args.size()) return std::unexpected("--rev needs a commit");
    inv.rev = std::string(args[i]);
  } else {
    return std::nullopt;
  }
  // Both spellings of --rev arrive here, so an empty value is refused in either. When --rev is
  // repeated, the last value stays.
  if (inv.rev && inv.rev->empty()) return std::unexpected("--rev needs a commit");
  // Runs after --cached as well as after --rev, so the pair is refused in either order.
  if (inv.rev && inv.cached) return std::unexpected("--cached and --rev cannot be used together");
  return std::expected<void, std::string>();
}

// One option of a command; i is moved past an option's value.
std::expected<void, std::string> take_option(Invocation& inv,
                                             std::span<const std::string_view> args,
                                             std::size_t& i) {
  const std::string_view arg = args[i];
  if (takes_scope(inv.command) && (arg == "--global" || arg == "--system")) {
    const Scope scope = arg == "--global" ? Scope::global : Scope::system;
    // Repeating the same scope is accepted; only two different ones clash. scope_given is needed
    // because scope alone cannot show whether an option set it.
    if (inv.scope_given && inv.scope != scope) {
      return std::unexpected("--global and --system cannot be used together");
    }
    inv.scope = scope;
    inv.scope_given = true;
    return {};
  }
  if (inv.command == Command::install && arg == "--no-restore") {
    inv.no_restore = true;
    return {};
  }
  // Must come before the final else below, which reports whatever is left as unknown.
  if (auto taken = take_command_option(inv, args, i); taken) return *taken;
  const bool attributes = inv.command == Command::install || inv.command == Command::uninstall;
  if (attributes && arg.starts_with("--attributes=")) {
    inv.attributes_file = std::string(arg.substr(13));
  } else if (attributes && arg == "--attributes") {
    if (++i == args.size()) return std::unexpected("--attributes needs a file name");
    inv.attributes_file = std::string(args[i]);
  } else {
    return std::unexpected(quoted("unknown option", arg));
  }
  // Only the two branches that set attributes_file get this far, so it holds a value here.
  if (inv.attributes_file->empty()) return std::unexpected("--attributes needs a file name");
  return {};
}

// How many operands a command takes.
std::expected<void, std::string> check_operands(const Invocation& inv) {
  const std::size_t n = inv.operands.size();
  switch (inv.command) {
    case Command::clean:
      if (n > 1) return std::unexpected(quoted("unexpected argument", inv.operands[1]));
      return {};
    case Command::textconv:
      if (n == 0) return std::unexpected("textconv needs a file name");
      if (n > 1) return std::unexpected(quoted("unexpected argument", inv.operands[1]));
      return {};
    case Command::strip:
      if (n == 0) return std::unexpected("strip needs at least one file name");
      return {};
    case Command::check:
    case Command::refresh:
      return {};
    case Command::merge:
      if (n < 3) return std::unexpected("merge needs the base, ours and theirs files");
      // Merge takes three to eight operands; index 8 is the ninth, the first one too many.
      if (n > 8) return std::unexpected(quoted("unexpected argument", inv.operands[8]));
      return {};
    // The commands left here, such as install, status and filter-process, take no operands.
    default:
      if (n > 0) return std::unexpected(quoted("unexpected argument", inv.operands[0]));
      return {};
  }
}

}  // namespace

std::expected<Invocation, std::string> parse_command_line(std::span<const std::string_view> args) {
  if (args.empty()) return std::unexpected("missing command");
  Invocation inv;
  const std::string_view name = args[0];
  if (name == "-V" || name == "--version") {
    inv.command = Command::version;
    return inv;
  }
  const auto* known = std::find_if(kCommands.begin(), kCommands.end(),
                                   [&](const CommandName& c) { return c.name == name; });
  if (known == kCommands.end()) {
    return std::unexpected(
        quoted(name.starts_with('-') ? "unknown option" : "unknown command", name));
  }
  inv.command = known->command;
  // Whatever follows help is ignored, even an unknown option.
  if (inv.command == Command::help) return inv;
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is an operand, and after "--" so is everything else: "strip -- -x.ipynb" names
    // the file "-x.ipynb".
    if (options_done || arg == "-" || !arg.starts_with('-')) {
      inv.operands.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      // A fresh Invocation drops the options and operands read so far. An error in an earlier
      // argument still wins, since the loop has already returned it.
      Invocation help;
      help.command = Command::help;
      // Returning here also skips the operand count, so "merge --help" works without its three
      // files.
      return help;
    } else if (auto taken = take_option(inv, args, i); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
  }
  if (auto counted = check_operands(inv); !counted) return std::unexpected(counted.error());
  return inv;
}

}  // namespace ostrel::git
