/*
 * Builds the commands that go into git's configuration and takes them apart again. setting_value
 * puts a quoted program path in place of the leading name of a command setting; recorded_program
 * reverses that and checks that the arguments are still the expected ones. shell_word and
 * take_word form a pair that shares plain, so a change to the quoting has to be made in both.
 */
#include "git/commands/recorded_program.hpp"

#include <filesystem>
#include <system_error>

#include "sys/environment.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

constexpr std::string_view kName = "git-ostrel";

// The space is left out on purpose: it makes shell_word quote a path, and it ends the word in
// take_word.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("+,-./:=@_").find(c) != std::string_view::npos;
}

// The shell word at the front of text as shell_word writes it, and what follows it; nothing
// when it is written some other way.
std::optional<std::pair<std::string, std::string_view>> take_word(std::string_view text) {
  // A word can be made of several pieces: 'a b'\''c' clean gives the piece a b, then a single
  // quote, then c, so the word is a b'c and the rest is " clean" with its leading space.
  std::string word;
  std::size_t i = 0;
  while (i < text.size() && text[i] != ' ') {
    if (text.substr(i).starts_with("\\'")) {
      word += '\'';
      i += 2;
    } else if (text[i] == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      // A quote that is never closed cannot come from shell_word.
      if (end == std::string_view::npos) return std::nullopt;
      word.append(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (plain(text[i]) || (sys::kBackslashSeparatesFolders && text[i] == '\\')) {
      word += text[i++];
    } else {
      return std::nullopt;
    }
  }
  if (word.empty()) return std::nullopt;
  return std::pair{std::move(word), text.substr(i)};
}

}  // namespace

std::string running_program(std::string_view argv0) {
  const bool names_folder = argv0.find('/') != std::string_view::npos ||
                            (sys::kBackslashSeparatesFolders && argv0.find('\\') != argv0.npos);
  std::optional<std::string> found;
  if (names_folder) {
    found = std::string(argv0);
  } else if (!argv0.empty()) {
    found = sys::find_program(argv0);
  }
  if (!found) found = sys::find_program(kName);
  if (!found) return std::string(kName);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(*found, error);
  if (error) return *found;
  // Normalizing works on the text alone and resolves no links: /opt/x/../bin/git-ostrel becomes
  // /opt/bin/git-ostrel. The generic form uses forward slashes, which the shell takes literally.
  return absolute.lexically_normal().generic_string();
}

std::string shell_word(std::string_view path) {
  bool quoted = path.empty();
  for (char c : path)
    quoted = quoted || !plain(c);
  if (!quoted) return std::string(path);
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      // Nothing can be escaped between single quotes, so the quoting is closed, an escaped quote
      // written, and the quoting opened again.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool is_command(const Setting& s) {
  // The space is required, so a value that is the bare name or a longer word starting with it does
  // not count as a command.
  return s.value.starts_with(kName) && s.value.size() > kName.size() &&
         s.value[kName.size()] == ' ';
}

std::string setting_value(const Setting& s, std::string_view program) {
  if (!is_command(s)) return std::string(s.value);
  return shell_word(program) + std::string(s.value.substr(kName.size()));
}

std::optional<std::string> recorded_program(const Setting& s, std::string_view value) {
  if (!is_command(s)) return value == s.value ? std::optional<std::string>("") : std::nullopt;
  auto word = take_word(value);
  // The rest still has its leading space, as has the tail of s.value. With "git-ostrel clean"
  // expected, "/opt/git-ostrel-2 clean" matches and gives "/opt/git-ostrel-2"; other arguments
  // give nothing.
  if (!word || word->second != s.value.substr(kName.size())) return std::nullopt;
  const std::size_t slash = word->first.find_last_of(sys::kBackslashSeparatesFolders ? "/\\" : "/");
  const std::string_view name = std::string_view(word->first).substr(slash + 1);  // npos + 1 is 0
  if (!name.starts_with(kName)) return std::nullopt;
  return std::move(word->first);
}

}  // namespace ostrel::git
