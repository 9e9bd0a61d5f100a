// The pure parser: argument lists against the outcome they must give, texts byte for byte.

#include <gtest/gtest.h>

#include "support/cli_texts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/args.hpp"
#include "command.hpp"

namespace {

using ostrel::cli::FirstValue;
using ostrel::cli::ParsedArgs;
using ostrel::cli::ParseOutcome;
using ostrel::cli::Termination;
using Stream = ostrel::sys::Stream;

// Parses program followed by args.
ParseOutcome parse_list(const std::vector<std::string>& args, bool colour = false,
                        std::optional<std::string> program = "ostrel") {
  // The views point into args and into the local program string, which both live until parse
  // returns. Only the strings in args outlive this function.
  std::vector<std::string_view> list;
  // No program at all gives a list without a first entry. That differs from an empty program,
  // which is still passed as an empty first entry; InvocationName tests both.
  if (program) list.emplace_back(*program);
  for (const std::string& a : args)
    list.emplace_back(a);
  return ostrel::cli::parse(ostrel::kCommand, list, colour);
}

// Gives an empty string for an empty list, so a failure message that ends right after its colon
// means that no arguments were passed.
std::string show(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args)
    s += " [" + a + "]";
  return s;
}

// The general usage line. The parser prints a narrower one, with the input first and then the
// options concerned, in some of the errors; those tests pass it to missing() or unexpected()
// themselves.
constexpr std::string_view kFull = "ostrel [FLAGS] [OPTIONS] <input>";

// Begins with the blank line that separates it from the message, so callers append it straight to
// their last sentence.
std::string tail(std::string_view usage) {
  return "\n\nUSAGE:\n    " + std::string(usage) + "\n\nFor more information try --help\n";
}
std::string missing(std::string_view usage) {
  return "error: The following required arguments were not provided:\n    <input>" + tail(usage);
}
// The argument appears three times in the text: once as found and twice in the advice about "--".
// The suggestion is passed without its dashes, so "filter" becomes "Did you mean '--filter'?"; an
// empty one leaves that paragraph out.
std::string unexpected(std::string_view arg, std::string_view usage = kFull,
                       std::string_view suggestion = "") {
  std::string text = "error: Found argument '" + std::string(arg) +
                     "' which wasn't expected, or isn't valid in this context";
  if (!suggestion.empty()) text += "\n\n\tDid you mean '--" + std::string(suggestion) + "'?";
  text += "\n\nIf you tried to supply `" + std::string(arg) + "` as a PATTERN use `-- " +
          std::string(arg) + "`";
  return text + tail(usage);
}
// The form is the argument as the message prints it, placeholder included: "--filter
// <filter_cells>" for the option, "<input>" for the positional one. The usage line is the general
// one even when other options were given.
std::string empty_value(std::string_view form) {
  return "error: The argument '" + std::string(form) + "' requires a value but none was supplied" +
         tail(kFull);
}
std::string given_twice(std::string_view form) {
  return "error: The argument '" + std::string(form) +
         "' was provided more than once, but cannot be used multiple times" + tail(kFull);
}

constexpr std::string_view kFilter = "--filter <filter_cells>";
using ostrel::testing::kHelp;
// There is no line feed at the end: the version text is compared exactly and must not have one.
constexpr std::string_view kVersion = "ostrel 1.0";

// Takes the outcome apart for tests that expect parsing to end. If it did not end, the failure is
// recorded and an empty Termination returned, so the caller's checks still run instead of reading
// a wrong alternative.
Termination termination_of(const ParseOutcome& outcome, const std::vector<std::string>& args) {
  const auto* t = std::get_if<Termination>(&outcome);
  if (t == nullptr) {
    ADD_FAILURE() << "parsed without ending:" << show(args);
    return {};
  }
  return *t;
}

// The counterpart of termination_of for lists that must parse. An unexpected ending puts the
// parser's own text into the failure message, which tells why the list was refused.
ParsedArgs parsed_of(const ParseOutcome& outcome, const std::vector<std::string>& args) {
  if (const auto* t = std::get_if<Termination>(&outcome)) {
    ADD_FAILURE() << "ended instead of parsing:" << show(args) << "\n" << t->text;
    return {};
  }
  return std::get<ParsedArgs>(outcome);
}

// An option that was not given becomes nullopt, which keeps it apart from an empty text. A value
// that is not UTF-8 fails the check here, but its bytes are still returned.
std::optional<std::string> text_of(const ParsedArgs& parsed, std::string_view id) {
  const FirstValue v = parsed.first_value(id);
  if (v.kind == FirstValue::Kind::none) return std::nullopt;
  EXPECT_EQ(v.kind, FirstValue::Kind::text) << id;
  return std::string(v.text);
}

// ---------------------------------------------------------------------------------------------

TEST(CliParse, SampleMessagesByteForByte) {
  struct Case {
    std::vector<std::string> args;
    std::string_view text;
  };
  // These texts are written out in full and do not use tail(), missing() or the other builders, so
  // a mistake in a builder cannot hide a wrong message here. Line breaks and indentation inside
  // the raw strings are part of the expected text.
  const Case cases[] = {
      {{}, R"(error: The following required arguments were not provided:
    <input>

USAGE:
    ostrel [FLAGS] [OPTIONS] <input>

For more information try --help
)"},
      {{"-c"}, R"(error: The following required arguments were not provided:
    <input>

USAGE:
    ostrel <input> --clear_code

For more information try --help
)"},
      {{"in.ipynb", "--filtr", "x"},
       "error: Found argument '--filtr' which wasn't expected, or isn't valid in this context\n"
       "\n"
       "\tDid you mean '--filter'?\n"
       "\n"
       "If you tried to supply `--filtr` as a PATTERN use `-- --filtr`\n"
       "\n"
       "USAGE:\n"
       "    ostrel <input> --filter <filter_cells>\n"
       "\n"
       "For more information try --help\n"},
      {{"a.ipynb", "b.ipynb"},
       R"(error: Found argument 'b.ipynb' which wasn't expected, or isn't valid in this context

If you tried to supply `b.ipynb` as a PATTERN use `-- b.ipynb`

USAGE:
    ostrel [FLAGS] [OPTIONS] <input>

For more information try --help
)"},
      {{"in.ipynb", "--filter"},
       R"(error: The argument '--filter <filter_cells>' requires a value but none was supplied

USAGE:
    ostrel [FLAGS] [OPTIONS] <input>

For more information try --help
)"},
      {{"in.ipynb", "-c", "-c"},
       R"(error: The argument '--clear_code' was provided more than once, but cannot be used multiple times

USAGE:
    ostrel [FLAGS] [OPTIONS] <input>

For more information try --help
)"},
  };
  for (const Case& c : cases) {
    const Termination t = termination_of(parse_list(c.args), c.args);
    EXPECT_EQ(t.stream, Stream::err) << show(c.args);
    EXPECT_EQ(t.status, 2) << show(c.args);
    EXPECT_EQ(t.text, c.text) << show(c.args);
  }
}

TEST(CliParse, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    // Owns its text, unlike the view in the test above, because the builders return temporary
    // strings.
    std::string text;
  };
  const std::string clear_code_usage = "ostrel <input> --clear_code";
  const std::string filter_usage = "ostrel <input> --filter <filter_cells>";
  // Some rows depend on how a group of short options is read. "-foo.ipynb" is -f with the value
  // "oo.ipynb", so the input is missing, while "-notes.ipynb" fails at its first letter as "-n". A
  // separate argument that starts with a dash is not taken as a value: "--filter -c in" leaves the
  // filter empty, and "--filter -x" fails on "-x". After the walk, "in -c -c --filter" reports the
  // filter without a value before the doubled flag, but "in --filter x --filter" counts as given
  // twice.
  const Case cases[] = {
      // Empty values: attached ones fail during the walk, even before a missing input.
      {{"--filter="}, empty_value(kFilter)},
      {{"-f="}, empty_value(kFilter)},
      {{"--filter=", "--help"}, empty_value(kFilter)},
      {{"in", "--filter", ""}, empty_value(kFilter)},
      {{""}, empty_value("<input>")},
      {{"--filter", "-c", "in"}, empty_value(kFilter)},
      {{"--filter", "--", "in"}, empty_value(kFilter)},
      {{"-f", "-o", "in"}, empty_value(kFilter)},
      // A pending option at the end: the missing input is reported first.
      {{"--filter"}, missing(filter_usage)},
      {{"-f"}, missing(filter_usage)},
      {{"-foo.ipynb"}, missing(filter_usage)},
      // Missing input with the given arguments in order of first appearance, each once.
      {{"-cc"}, missing(clear_code_usage)},
      {{"-o", "-c", "-o"}, missing("ostrel <input> --clear_output --clear_code")},
      {{"--filter", "x", "-c"}, missing("ostrel <input> --filter <filter_cells> --clear_code")},
      {{"--"}, missing(kFull)},
      // Given twice.
      {{"-cc", "in"}, given_twice("--clear_code")},
      {{"-c", "-c", "in"}, given_twice("--clear_code")},
      {{"--clear_code", "-c", "in"}, given_twice("--clear_code")},
      {{"--clear_code=a", "--clear_code=b", "in"}, given_twice("--clear_code")},
      {{"--filter", "a", "--filter", "b", "in"}, given_twice(kFilter)},
      {{"in", "--filter", "x", "--filter"}, given_twice(kFilter)},
      // The order of the checks after the walk.
      {{"in", "-c", "-c", "--filter"}, empty_value(kFilter)},
      {{"-c", "-c", "--filter", "", "in"}, given_twice("--clear_code")},
      {{"--filter", "", "-c", "-c", "in"}, empty_value(kFilter)},
      {{"--filter", "x", "--filter", "", "in"}, empty_value(kFilter)},
      // Unexpected short names and positional values: full usage, no suggestion.
      {{"-x"}, unexpected("-x")},
      {{"-c", "-x"}, unexpected("-x")},
      {{"-cx", "in"}, unexpected("-x")},
      {{"--filter", "-x"}, unexpected("-x")},
      {{"-notes.ipynb"}, unexpected("-n")},
      {{"a.ipynb", "--", "-c"}, unexpected("-c")},
      {{"a", ""}, unexpected("")},
      {{"-c", "a", "b"}, unexpected("b")},
      {{"-\xc3\xa9"}, unexpected("-\xc3\xa9")},
      // Unexpected long options: the name without dashes or attached value; suggestions.
      {{"--bogus"}, unexpected("--bogus")},
      {{"---"}, unexpected("--")},
      {{"-----=x"}, unexpected("--")},
      {{"--FILTER", "x"}, unexpected("--FILTER")},
      {{"--output"}, unexpected("--output")},
      {{"-c", "--bogus"}, unexpected("--bogus", clear_code_usage)},
      {{"--filtr=x", "in"}, unexpected("--filtr", filter_usage, "filter")},
      {{"--filt", "x"}, unexpected("--filt", filter_usage, "filter")},
      {{"--clear"}, unexpected("--clear", clear_code_usage, "clear_code")},
      {{"--hlp"}, unexpected("--hlp", "ostrel <input> --help", "help")},
      {{"--verison"}, unexpected("--verison", "ostrel <input> --version", "version")},
      {{"-c", "--clear_outputs"},
       unexpected("--clear_outputs", "ostrel <input> --clear_code --clear_output", "clear_output")},
      {{"-o", "--clear_outputs"},
       unexpected("--clear_outputs", "ostrel <input> --clear_output", "clear_output")},
      {{"-f", "x", "--filtr"}, unexpected("--filtr", filter_usage, "filter")},
      // An error met in the walk wins over a later help or version.
      {{"--bogus", "--help"}, unexpected("--bogus")},
      {{"a", "b", "-V"}, unexpected("b")},
      {{"-xh"}, unexpected("-x")},
  };
  for (const Case& c : cases) {
    // The outcome is compared in three parts, and the rows share stream and status: an argument
    // error goes to standard error with status 2, whatever its text.
    const Termination t = termination_of(parse_list(c.args), c.args);
    EXPECT_EQ(t.stream, Stream::err) << show(c.args);
    EXPECT_EQ(t.status, 2) << show(c.args);
    EXPECT_EQ(t.text, c.text) << show(c.args);
  }
}

TEST(CliParse, HelpAndVersionActWhereTheyAreMet) {
  // Position decides. "-hx" shows the help because h comes before the unknown x, whereas "-xh" is
  // an error in the test above. "in -c -c --help" works because doubled options are only checked
  // after the walk, which help cuts short. A pending --filter does not swallow "--help" as its
  // value, an attached value as in "--help=x" is ignored, and a third dash makes no difference.
  const std::vector<std::vector<std::string>> help = {
      {"--help"},
      {"-h"},
      {"-ch"},
      {"-hc"},
      {"-hx"},
      {"--help=x"},
      {"---help"},
      {"in", "-c", "-c", "--help"},
      {"--filter", "--help"},
      {"-c", "-h", "x", "y"},
      {"--help", "--bogus"},
      {"-hV"},
  };
  // The first of the two wins: "-Vh" gives the version, "-hV" in the list above the help.
  const std::vector<std::vector<std::string>> version = {
      {"-V"}, {"--version"}, {"--version=x"}, {"-cV"}, {"-Vh"}, {"-c", "-c", "-V"}};
  for (const auto& args : help) {
    const Termination t = termination_of(parse_list(args), args);
    EXPECT_EQ(t.stream, Stream::out) << show(args);
    EXPECT_EQ(t.status, 0) << show(args);
    EXPECT_EQ(t.text, kHelp) << show(args);
  }
  for (const auto& args : version) {
    const Termination t = termination_of(parse_list(args), args);
    EXPECT_EQ(t.stream, Stream::out) << show(args);
    EXPECT_EQ(t.status, 0) << show(args);
    EXPECT_EQ(t.text, kVersion) << show(args);
  }
}

TEST(CliParse, ValuesAndFlags) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    // Here nullopt means that the option must not count as given; is_given is checked against the
    // same field.
    std::optional<std::string> filter;
    // The defaults let a row stop early, so a row names the flags only when one of them is
    // expected.
    bool clear_code = false;
    bool clear_output = false;
  };
  // One "=" after an option is a separator and is dropped: "--filter==x" gives "=x". In a separate
  // argument it belongs to the value, so "--filter =x" gives "=x" as well. In a short group, f
  // takes the rest as its value: "-fc" filters by "c", and "-cfo" sets clear_code and filters by
  // "o". A lone "-" is an ordinary value. After "--" even "-c", "--help" and a second "--" are
  // input. A value attached to a flag is ignored, so "--clear_code=no" still sets it.
  const Case cases[] = {
      {{"in"}, "in", std::nullopt},
      {{"--filter", "x", "in"}, "in", "x"},
      {{"--filter=x", "in"}, "in", "x"},
      {{"-f", "x", "in"}, "in", "x"},
      {{"-fx", "in"}, "in", "x"},
      {{"-f=x", "in"}, "in", "x"},
      {{"in", "-fabc"}, "in", "abc"},
      {{"--filter==x", "in"}, "in", "=x"},
      {{"-f==x", "in"}, "in", "=x"},
      {{"--filter", "a=b", "in"}, "in", "a=b"},
      {{"--filter", "=x", "in"}, "in", "=x"},
      {{"--filter=-x", "in"}, "in", "-x"},
      {{"-f-x", "in"}, "in", "-x"},
      {{"--filter", "-", "in"}, "in", "-"},
      {{"-fc", "in"}, "in", "c"},
      {{"---filter", "x", "in"}, "in", "x"},
      {{"--filter", "x", "--", "in"}, "in", "x"},
      {{"--clear_code=no", "in"}, "in", std::nullopt, true},
      {{"-co", "in"}, "in", std::nullopt, true, true},
      {{"in", "--clear_output", "-c"}, "in", std::nullopt, true, true},
      {{"-cfo", "in"}, "in", "o", true},
      {{"--", "-c"}, "-c", std::nullopt},
      {{"--", "--"}, "--", std::nullopt},
      {{"--", "--help"}, "--help", std::nullopt},
      {{"-c", "--", "-x"}, "-x", std::nullopt, true},
      {{"-"}, "-", std::nullopt},
      {{"-", "-f", "-"}, "-", "-"},
  };
  for (const Case& c : cases) {
    const ParsedArgs parsed = parsed_of(parse_list(c.args), c.args);
    EXPECT_EQ(text_of(parsed, "input"), c.input) << show(c.args);
    EXPECT_EQ(text_of(parsed, "filter_cells"), c.filter) << show(c.args);
    // Asked separately from the text, since the parser answers through two functions that have to
    // agree.
    EXPECT_EQ(parsed.is_given("filter_cells"), c.filter.has_value()) << show(c.args);
    EXPECT_EQ(parsed.is_given("clear_code"), c.clear_code) << show(c.args);
    EXPECT_EQ(parsed.is_given("clear_output"), c.clear_output) << show(c.args);
    // Help and version end the parse where they are met, so a result that did parse cannot report
    // them as given.
    EXPECT_FALSE(parsed.is_given("help")) << show(c.args);
    EXPECT_FALSE(parsed.is_given("version")) << show(c.args);
  }
}

TEST(CliParse, FirstValueAnswers) {
  // The vector has a name so that its strings, which the parser was given as views, are still
  // alive while the result is questioned.
  const std::vector<std::string> args = {"-c", "--filter=\xff\xfe", "in\xc3"};
  const ParsedArgs parsed = parsed_of(parse_list(args), args);
  // The byte 0xC3 opens a two-byte sequence that never gets its second byte. The value is marked
  // as not UTF-8, yet the next check shows that its bytes come back unchanged rather than with
  // replacement characters.
  EXPECT_EQ(parsed.first_value("input").kind, FirstValue::Kind::not_utf8);
  EXPECT_EQ(parsed.first_value("input").text, "in\xc3");
  EXPECT_EQ(parsed.first_value("filter_cells").kind, FirstValue::Kind::not_utf8);
  // A flag has no value to answer with, so the kind is none whether it was given, as here, or not,
  // as in the next line. Only is_given tells the two apart.
  EXPECT_EQ(parsed.first_value("clear_code").kind, FirstValue::Kind::none);
  EXPECT_EQ(parsed.first_value("clear_output").kind, FirstValue::Kind::none);
  EXPECT_TRUE(parsed.is_given("clear_code"));

  // The three bytes form one character, the euro sign. Attached to -f they must stay together as
  // the value and not be read as further short options.
  const std::vector<std::string> attached = {"-f\xe2\x82\xac", "\xe2\x82\xac.ipynb",
                                             "--clear_output=\xff"};
  const ParsedArgs euro = parsed_of(parse_list(attached), attached);
  EXPECT_EQ(text_of(euro, "filter_cells"), "\xe2\x82\xac");
  EXPECT_EQ(text_of(euro, "input"), "\xe2\x82\xac.ipynb");
  // The value attached to a flag is not looked at, so an invalid byte in it does no harm.
  EXPECT_TRUE(euro.is_given("clear_output"));
}

TEST(CliParse, InvalidBytesShowAsReplacementCharacters) {
  // U+FFFD, the replacement character, encoded in UTF-8.
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  // The number of replacement characters follows from how far each sequence is well formed. E2 82
  // is a valid start of three bytes and counts as one piece. F0 may not be followed by 80, so both
  // bytes stand alone and give two. ED may not be followed by A0, so the surrogate gives three. In
  // "-c\x80x" the flag c is accepted first, and the message then names only the stray byte,
  // without the x behind it.
  const Case cases[] = {
      {{"a", "b\xff.ipynb"}, "b" + fffd + ".ipynb"},
      {{"-\xff"}, "-" + fffd},
      {{"-c\x80x"}, "-" + fffd},
      // Each ill-formed piece is one character: a cut-off sequence, then two stray bytes.
      {{"a", "\xe2\x82|\xf0\x80"}, fffd + "|" + fffd + fffd},
      // An encoded surrogate is not UTF-8 text either.
      {{"a", "\xed\xa0\x80"}, fffd + fffd + fffd},
  };
  for (const Case& c : cases) {
    const Termination t = termination_of(parse_list(c.args), c.args);
    // The replaced form is expected wherever the message repeats the argument, in the advice about
    // "--" too.
    EXPECT_EQ(t.text, unexpected(c.shown)) << show(c.args);
  }
}

TEST(CliParse, LongOptionNameThatIsNotUtf8EndsWithAFailureReport) {
  // The bad byte stands alone, inside a name that resembles an option, before an attached value,
  // and after a third dash. The third list also shows that a later --help does not save the parse.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--\xff"}, {"in", "--fil\xe9ter=x"}, {"--\xc3=x", "--help"}, {"-c", "---\x80"}}) {
    const Termination t = termination_of(parse_list(args), args);
    EXPECT_EQ(t.stream, Stream::err) << show(args);
    EXPECT_NE(t.status, 0) << show(args);
    // Status 2 belongs to the argument errors above; this failure has to be distinguishable from
    // them, just as its text must not contain "error:".
    EXPECT_NE(t.status, 2) << show(args);
    EXPECT_TRUE(t.text.starts_with("ostrel: ")) << t.text;
    EXPECT_TRUE(t.text.ends_with("\n")) << t.text;
    EXPECT_EQ(t.text.find("error:"), std::string::npos) << t.text;
  }
  // Only the name counts: bytes after "=" are a value.
  const std::vector<std::string> value = {"--filter=\xff", "in"};
  EXPECT_EQ(parsed_of(parse_list(value), value).first_value("filter_cells").kind,
            FirstValue::Kind::not_utf8);
}

TEST(CliParse, InvocationName) {
  // Parses twice under the same program path, once without arguments and once with -V, and returns
  // the name in the usage line together with the version line, because the two treat the name
  // differently.
  const auto usage_and_version = [](std::optional<std::string> program) {
    const std::vector<std::string> none;
    const Termination error = termination_of(parse_list(none, false, program), none);
    const std::vector<std::string> v = {"-V"};
    const Termination version = termination_of(parse_list(v, false, program), v);
    const std::string prefix =
        "error: The following required arguments were not provided:\n"
        "    <input>\n\nUSAGE:\n    ";
    EXPECT_TRUE(error.text.starts_with(prefix)) << error.text;
    // The name is what lies between the fixed beginning and " [FLAGS]". For "../tools/note tool"
    // the rest starts with "note tool [FLAGS]", which leaves "note tool".
    const std::string rest = error.text.substr(prefix.size());
    return std::pair{rest.substr(0, rest.find(" [FLAGS]")), version.text};
  };
  using Pair = std::pair<std::string, std::string>;
  // Only the last component of the path is used. Without a blank in it, the version line stays
  // with "ostrel".
  EXPECT_EQ(usage_and_version("/usr/local/bin/prog2"), (Pair{"prog2", "ostrel 1.0"}));
  EXPECT_EQ(usage_and_version("prog2"), (Pair{"prog2", "ostrel 1.0"}));
  // A blank brings the name into the version line, where each blank becomes a hyphen: "a b c"
  // turns into "a-b-c" there but stays as it is in the usage line.
  EXPECT_EQ(usage_and_version("../tools/note tool"), (Pair{"note tool", "note-tool 1.0"}));
  EXPECT_EQ(usage_and_version("a b c"), (Pair{"a b c", "a-b-c 1.0"}));
  // A slash at the end does not hide the component before it.
  EXPECT_EQ(usage_and_version("dir/prog2/"), (Pair{"prog2", "ostrel 1.0"}));
  // Text beyond ASCII is kept in the usage line as long as it is valid UTF-8.
  EXPECT_EQ(usage_and_version("bin/caf\xc3\xa9"), (Pair{"caf\xc3\xa9", "ostrel 1.0"}));
  // No usable last component: the command name.
  EXPECT_EQ(usage_and_version("bin/\xff prog"), (Pair{"ostrel", "ostrel 1.0"}));
  EXPECT_EQ(usage_and_version(""), (Pair{"ostrel", "ostrel 1.0"}));
  EXPECT_EQ(usage_and_version("/"), (Pair{"ostrel", "ostrel 1.0"}));
  // The last component ".." names a parent directory and not a program, so it is passed over like
  // an empty path.
  EXPECT_EQ(usage_and_version("bin/.."), (Pair{"ostrel", "ostrel 1.0"}));
  // A list without even the program path.
  EXPECT_EQ(termination_of(parse_list({}, false, std::nullopt), {}).text, missing(kFull));

  const std::vector<std::string> help = {"--help"};
  std::string expected(kHelp);
  // The title is exchanged whole, ten characters, but in the usage line only the six of "ostrel".
  // The order does not matter, since neither search text matches what the other replacement puts
  // in.
  expected.replace(expected.find("ostrel 1.0"), 10, "note-tool 1.0");
  expected.replace(expected.find("ostrel [FLAGS]"), 6, "note tool");
  EXPECT_EQ(termination_of(parse_list(help, false, "x/note tool"), help).text, expected);
  expected = kHelp;
  expected.replace(expected.find("ostrel [FLAGS]"), 6, "prog2");
  EXPECT_EQ(termination_of(parse_list(help, false, "prog2"), help).text, expected);
}

TEST(CliParse, ColourWrapsEachStyledPiece) {
  // Each styled piece starts with a reset before its colour and ends with another one, so no style
  // runs on into the text that follows.
  const std::string green_help = "\x1b[0m\x1b[32m--help\x1b[0m";
  const std::vector<std::string> none;
  // Only the word "error:", the missing argument and the final "--help" are styled. The same
  // "<input>" in the usage line stays plain.
  EXPECT_EQ(termination_of(parse_list(none, true), none).text,
            "\x1b[0m\x1b[1m\x1b[31merror:\x1b[0m The following required arguments were not "
            "provided:\n    \x1b[0m\x1b[32m<input>\x1b[0m\n\nUSAGE:\n    " +
                std::string(kFull) + "\n\nFor more information try " + green_help + "\n");

  const std::vector<std::string> typo = {"--filtr"};
  // The suggestion is made of two green pieces, the dashes and the name, hence the two resets in a
  // row between them. The mistyped option is yellow where it is reported as found, but plain in
  // the advice and absent from the usage line.
  EXPECT_EQ(termination_of(parse_list(typo, true), typo).text,
            "\x1b[0m\x1b[1m\x1b[31merror:\x1b[0m Found argument '\x1b[0m\x1b[33m--filtr\x1b[0m' "
            "which wasn't expected, or isn't valid in this context\n\n\tDid you mean "
            "'\x1b[0m\x1b[32m--\x1b[0m\x1b[0m\x1b[32mfilter\x1b[0m'?\n\nIf you tried to supply "
            "`--filtr` as a PATTERN use `-- --filtr`\n\nUSAGE:\n    ostrel <input> --filter "
            "<filter_cells>\n\nFor more information try " +
                green_help + "\n");

  const std::vector<std::string> twice = {"-cc", "in"};
  // Both calls of tail() build the same text, so the position found in one fits the other. The
  // general usage line has no "--help" in it, so the match is the one in the last sentence.
  EXPECT_EQ(termination_of(parse_list(twice, true), twice).text,
            "\x1b[0m\x1b[1m\x1b[31merror:\x1b[0m The argument '\x1b[0m\x1b[33m--clear_code\x1b[0m' "
            "was provided more than once, but cannot be used multiple times" +
                tail(kFull).replace(tail(kFull).find("--help"), 6, green_help));

  // Colour is asked for here, but help and version texts must ignore it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"-V"}}) {
    const Termination t = termination_of(parse_list(args, true), args);
    EXPECT_EQ(t.text.find('\x1b'), std::string::npos) << show(args);
  }
}

}  // namespace
