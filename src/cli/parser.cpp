// The parser: walks the raw argument bytes once, then checks what was given.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/suggest.hpp"
#include "cli/texts.hpp"
#include "cli/utf8.hpp"

namespace ostrel::cli {

// Turns the raw process arguments into a ParsedArgs or a Termination. One pass hands each argument
// to a step that either records it or ends the parse, so the earliest such ending wins. An option
// without an attached value stays pending between steps, and the next argument may fill it.
// Missing and repeated arguments can be judged only with the whole line known, so they are checked
// after the walk. Occurrences are looked up by id in a list kept in order of first appearance,
// which also sets the order of the later checks.
bool ParsedArgs::is_given(std::string_view id) const {
  return std::ranges::any_of(given_,
                             [id](const Occurrences& o) { return o.id == id && o.count > 0; });
}

FirstValue ParsedArgs::first_value(std::string_view id) const {
  const auto it = std::ranges::find(given_, id, &Occurrences::id);
  // An entry can exist without values, as for a flag, so front() is reached only after this test.
  // The returned text is a view into the stored string and must not outlive this object or a
  // change to it.
  if (it == given_.end() || it->values.empty()) return {};
  const std::string& value = it->values.front();
  return {utf8::is_valid(value) ? FirstValue::Kind::text : FirstValue::Kind::not_utf8, value};
}

// Finds or creates the entry but leaves its count at 0 for the caller to raise; until then
// is_given() stays false. The reference points into a vector, so recording another new id may
// invalidate it.
ParsedArgs::Occurrences& ParsedArgs::record(std::string_view id) {
  auto it = std::ranges::find(given_, id, &Occurrences::id);
  if (it == given_.end()) {
    given_.push_back(Occurrences{std::string(id), 0, {}});
    it = std::prev(given_.end());
  }
  return *it;
}

namespace {

constexpr std::string_view kFallbackName = "ostrel";

// The last component of the program path, when there is one and it is UTF-8 text. Empty and "."
// components do not count; a path ending in ".." has none.
std::optional<std::string> invocation_name_of(std::string_view path) {
  std::string_view last;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // "/opt/tool/./" gives "tool": the "." and the empty part after the last slash leave the
    // earlier name in place. ".." does replace it, so "bin/../" ends with ".." and yields no name.
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (last.empty() || last == ".." || !utf8::is_valid(last)) return std::nullopt;
  return std::string(last);
}

// Serves a single command line, since run() moves result_ out at the end. It keeps a reference to
// the command and pointers into its argument table, so both must outlive the run.
class Parser {
 public:
  Parser(const CommandSpec& command, bool colour) : command_(command), colour_(colour) {}

  ParseOutcome run(std::span<const std::string_view> args) {
    std::string name(kFallbackName);
    if (!args.empty()) {
      if (auto derived = invocation_name_of(args.front())) name = std::move(*derived);
      args = args.subspan(1);
    }
    // Set before the walk, because the help screen, version line and usage texts built during it
    // show this name.
    result_.set_invocation_name(std::move(name));

    for (const std::string_view arg : args) {
      if (auto end = step(arg)) return std::move(*end);
    }
    if (auto end = check()) return std::move(*end);
    return std::move(result_);
  }

 private:
  using Step = std::optional<Termination>;

  const std::string& invocation() const { return result_.invocation_name(); }

  Step step(std::string_view arg) {
    // A lone "-" does not start an option, so it can be a pending option's value or a positional.
    const bool starts_new = arg.starts_with("--") || (arg.starts_with('-') && arg.size() > 1);
    if (!separator_seen_ && arg == "--") {
      // Only the first "--" is swallowed; a second one is a positional. pending_ is left set here,
      // so in "--out -- file" the file does not become the value of --out, and check() reports the
      // value as empty.
      separator_seen_ = true;
      return std::nullopt;
    }
    if (separator_seen_) return positional(arg);
    if (starts_new) {
      // The option that was waiting gets no value from this argument. It stays recorded with a
      // count but no value, which check() reports later.
      pending_ = nullptr;
      return arg.starts_with("--") ? long_option(arg) : cluster(arg);
    }
    if (pending_ != nullptr) {
      // The count was already raised when the option itself was met, so only the value is added.
      // An empty argument is accepted here and refused in check().
      result_.record(pending_->id).values.emplace_back(arg);
      pending_ = nullptr;
      return std::nullopt;
    }
    return positional(arg);
  }

  Step positional(std::string_view arg) {
    // Fills the positionals in table order, one value each. Their count therefore never passes 1,
    // and a surplus argument is reported as unexpected.
    for (const ArgSpec& entry : command_.args) {
      if (entry.kind != ArgKind::positional || result_.is_given(entry.id)) continue;
      auto& occurrences = record(entry);
      ++occurrences.count;
      occurrences.values.emplace_back(arg);
      return std::nullopt;
    }
    return unexpected(utf8::lossy(arg), full_usage(command_, invocation()));
  }

  Step long_option(std::string_view arg) {
    // For an argument of dashes alone, such as "---", the search returns npos; min() turns that
    // into the size, giving an empty body where substr() would otherwise throw.
    const std::string_view body = arg.substr(std::min(arg.find_first_not_of('-'), arg.size()));
    // Splits at the first "=" only: "--out=a=b" has the name "out" and the value "a=b".
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    if (!utf8::is_valid(name)) {
      return Termination{sys::Stream::err,
                         std::string(command_.name) + ": the option '--" + utf8::lossy(name) +
                             "' cannot be matched: its name is not valid UTF-8 text\n",
                         sys::kFailureStatus, ""};
    }
    const ArgSpec* entry = find([name](const ArgSpec& a) {
      return a.kind != ArgKind::positional && !a.long_name.empty() && a.long_name == name;
    });
    if (entry == nullptr) return unexpected_long(name);
    // Comes before recording, so a help or version request ends the parse at once, without the
    // missing-argument check.
    if (auto shown = show(*entry)) return shown;
    ++record(*entry).count;
    if (entry->kind == ArgKind::flag) return std::nullopt;
    if (equals == std::string_view::npos) {
      pending_ = entry;
      return std::nullopt;
    }
    return attach(*entry, body.substr(equals + 1));
  }

  Step cluster(std::string_view arg) {
    std::string_view rest = arg.substr(1);
    // With a flag v and an option o, "-vofile" counts v, then gives o the value "file". An option
    // ends the cluster, taking whatever is left; "-o=file" also gives "file", as one "=" is
    // dropped.
    while (!rest.empty()) {
      const utf8::Decoded d = utf8::decode(rest);
      const ArgSpec* entry = find([&d](const ArgSpec& a) {
        // A char may be signed, so it is widened through unsigned char to compare by its byte
        // value. The test for 0 keeps entries without a short name from matching a zero code
        // point.
        return a.short_name != 0 && static_cast<unsigned char>(a.short_name) == d.code_point;
      });
      if (entry == nullptr) {
        std::string shown = "-";
        utf8::append(shown, d.code_point);
        return unexpected(std::move(shown), full_usage(command_, invocation()));
      }
      rest.remove_prefix(d.length);
      if (auto shown = show(*entry)) return shown;
      ++record(*entry).count;
      if (entry->kind == ArgKind::option) {
        if (rest.empty()) {
          pending_ = entry;
          return std::nullopt;
        }
        if (rest.starts_with('=')) rest.remove_prefix(1);
        return attach(*entry, rest);
      }
    }
    return std::nullopt;
  }

  // An attached value of an option that has just been recorded.
  Step attach(const ArgSpec& entry, std::string_view value) {
    // Refused on the spot, so "--out=" is reported even when a required argument is missing. An
    // empty value given as a separate argument waits for check(), where missing arguments come
    // first.
    if (value.empty()) return argument_error(ArgumentError::Kind::empty_value, entry);
    record(entry).values.emplace_back(value);
    return std::nullopt;
  }

  // The help screen or the version line, when the entry asks for one.
  Step show(const ArgSpec& entry) const {
    switch (entry.action) {
      case ArgAction::record:
        return std::nullopt;
      case ArgAction::show_help:
        return Termination{sys::Stream::out, help_screen(command_, invocation()), 0,
                           std::string(command_.name) + ": cannot write the help screen: "};
      case ArgAction::show_version:
        return Termination{sys::Stream::out, version_line(command_, invocation()), 0,
                           std::string(command_.name) + ": cannot write the version line: "};
    }
    return std::nullopt;
  }

  Step check() {
    // Still pending when the line ended right after the option or "--" followed it. Its empty
    // value is reported ahead of faults in arguments that appeared earlier. In "--out a --out" a
    // value exists, so the loop below reports the repeat instead.
    if (pending_ != nullptr) {
      if (auto missing = missing_check()) return missing;
      if (record(*pending_).values.empty()) {
        return argument_error(ArgumentError::Kind::empty_value, *pending_);
      }
    }
    if (auto missing = missing_check()) return missing;
    for (const auto& occurrences : result_.in_order_of_appearance()) {
      // The dereference relies on each recorded id having come from an entry of this same table.
      const ArgSpec& entry = *find([&](const ArgSpec& a) { return a.id == occurrences.id; });
      const bool takes_values = entry.kind != ArgKind::flag;
      if (takes_values && occurrences.values.empty()) {
        return argument_error(ArgumentError::Kind::empty_value, entry);
      }
      if (std::ranges::any_of(occurrences.values, &std::string::empty)) {
        return argument_error(ArgumentError::Kind::empty_value, entry);
      }
      // Applies to flags too: with a flag v, "-vv" counts 2 and is refused.
      if (occurrences.count > 1) return argument_error(ArgumentError::Kind::given_twice, entry);
    }
    return std::nullopt;
  }

  Step missing_check() const {
    ArgumentError error{ArgumentError::Kind::missing_argument, {}, {}, {}};
    // Gathers all missing arguments in table order, so that one message names them together.
    for (const ArgSpec& entry : command_.args) {
      if (entry.required && !result_.is_given(entry.id)) error.names.push_back(display_form(entry));
    }
    if (error.names.empty()) return std::nullopt;
    error.usage = context_usage(command_, invocation(), given_arguments());
    return terminate(error);
  }

  Step unexpected_long(std::string_view name) const {
    std::vector<std::string_view> candidates;
    // Runs parallel to candidates, so the index suggest() returns also finds the entry behind the
    // suggested name.
    std::vector<const ArgSpec*> owners;
    for (const ArgSpec& entry : command_.args) {
      if (entry.kind == ArgKind::positional || entry.long_name.empty()) continue;
      candidates.push_back(entry.long_name);
      owners.push_back(&entry);
    }
    std::vector<const ArgSpec*> context = given_arguments();
    std::string suggestion;
    if (const auto index = suggest(name, candidates)) {
      suggestion = candidates[*index];
      // The suggested option joins the usage context once, even when it was already given.
      if (std::ranges::find(context, owners[*index]) == context.end()) {
        context.push_back(owners[*index]);
      }
    }
    ArgumentError error{ArgumentError::Kind::unexpected_argument,
                        {"--" + std::string(name)},
                        std::move(suggestion),
                        context_usage(command_, invocation(), context)};
    return terminate(error);
  }

  Step unexpected(std::string shown, std::string usage) const {
    return terminate(ArgumentError{
        ArgumentError::Kind::unexpected_argument, {std::move(shown)}, {}, std::move(usage)});
  }

  Step argument_error(ArgumentError::Kind kind, const ArgSpec& entry) const {
    return terminate(
        ArgumentError{kind, {display_form(entry)}, {}, full_usage(command_, invocation())});
  }

  Termination terminate(const ArgumentError& error) const {
    return Termination{sys::Stream::err, error_message(error, colour_), 2, ""};
  }

  std::vector<const ArgSpec*> given_arguments() const {
    std::vector<const ArgSpec*> given;
    for (const auto& occurrences : result_.in_order_of_appearance()) {
      given.push_back(find([&](const ArgSpec& a) { return a.id == occurrences.id; }));
    }
    return given;
  }

  ParsedArgs::Occurrences& record(const ArgSpec& entry) { return result_.record(entry.id); }

  template <typename Predicate>
  const ArgSpec* find(Predicate predicate) const {
    // Returns a pointer into the command's table rather than a copy, so pending_ and the context
    // lists stay valid while result_ grows.
    const auto it = std::ranges::find_if(command_.args, predicate);
    return it == command_.args.end() ? nullptr : &*it;
  }

  const CommandSpec& command_;
  bool colour_;
  ParsedArgs result_;
  bool separator_seen_ = false;
  const ArgSpec* pending_ = nullptr;
};

}  // namespace

ParseOutcome parse(const CommandSpec& command, std::span<const std::string_view> args,
                   bool colour) {
  return Parser(command, colour).run(args);
}

}  // namespace ostrel::cli
