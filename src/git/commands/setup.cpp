/*
 * Puts the filter, diff and merge drivers into git's configuration and the line that names them
 * into an attributes file, and takes both away again. Install and uninstall each change the
 * configuration first and the file second; the scope of the invocation picks the git config option
 * and, unless a file was named, the attributes file as well. Attribute text goes through one line
 * filter that serves both to find the line and to remove it. Nothing is rolled back when a later
 * step fails, so what the earlier steps wrote stays.
 */
#include "git/commands/setup.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "git/commands/recorded_program.hpp"
#include "git/commands/renormalize.hpp"
#include "git/print.hpp"
#include "git/repo/run_git.hpp"
#include "git/repo/shown_path.hpp"
#include "sys/environment.hpp"
#include "sys/error_text.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

std::unexpected<Failure> fail(std::string text) {
  return std::unexpected(Failure{std::move(text)});
}

std::expected<void, Failure> in_repository() {
  auto inside = run_git({"rev-parse", "--git-dir"}, true);
  if (!inside) return std::unexpected(inside.error());
  if (inside->status != 0) return fail("not in a git repository (use --global or --system)");
  return {};
}

// An empty XDG_CONFIG_HOME counts as unset, which is also how git treats it.
std::string global_default_attributes() {
  const auto xdg = sys::environment_variable("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty()) return *xdg + "/git/attributes";
  return sys::home_folder() + "/.config/git/attributes";
}

// The lines of text without those equal to kAttributeLine or kOlderAttributeLine (or only
// without those equal to `only` when given).
std::string without_attribute_line(std::string_view text, std::string_view only = {}) {
  std::string kept;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Keeps the line feed with its line, so the lines that stay are copied byte for byte. It is at
    // least one byte long while text is not empty, so the loop always moves on.
    const std::string_view with_end = text.substr(0, end == std::string_view::npos ? end : end + 1);
    // Only the compared view loses the carriage return: a line ending in CR LF still matches, and
    // a kept one keeps its CR.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool ours =
        only.empty() ? line == kAttributeLine || line == kOlderAttributeLine : line == only;
    if (!ours) kept += with_end;
    text.remove_prefix(with_end.size());
  }
  return kept;
}

// The file's content; empty when it does not exist.
std::expected<std::string, Failure> read_if_there(const std::string& path) {
  auto text = sys::read_file(path);
  if (!text && text.error() == ENOENT) return std::string();
  if (!text) return fail(joined({shown_path(path), ": ", sys::system_error_text(text.error())}));
  return std::move(*text);
}

// A file named in the invocation wins over the scope's, for install and uninstall alike, so
// uninstall needs the same file named to find the line again.
std::expected<std::string, Failure> chosen_attributes_file(const Invocation& inv) {
  if (inv.attributes_file) return *inv.attributes_file;
  return attributes_file(inv.scope);
}

// With remove_when_empty, empty text deletes the file instead of writing it, and a file that is
// already gone counts as success.
std::expected<void, Failure> write_or_fail(const std::string& path, std::string_view text,
                                           bool remove_when_empty) {
  if (remove_when_empty && text.empty()) {
    auto removed = sys::remove_file(path);
    if (!removed && removed.error() != ENOENT) {
      return fail(joined({shown_path(path), ": ", sys::system_error_text(removed.error())}));
    }
    return {};
  }
  auto folders = sys::make_parent_folders(path);
  // A failure to make the folders is carried over into written, so both steps share the error
  // report below.
  auto written = folders ? sys::replace_file(path, text) : std::expected<void, int>(folders);
  if (!written)
    return fail(joined({shown_path(path), ": ", sys::system_error_text(written.error())}));
  return {};
}

std::expected<int, Failure> say(const std::string& text) {
  if (auto printed = print(text); !printed) return std::unexpected(printed.error());
  return 0;
}

}  // namespace

std::string scope_option(Scope scope) {
  switch (scope) {
    case Scope::global:
      return "--global";
    case Scope::system:
      return "--system";
    case Scope::local:
      break;
  }
  return "--local";
}

std::expected<std::string, Failure> attributes_file(Scope scope) {
  if (scope == Scope::local) return git_output({"rev-parse", "--git-path", "info/attributes"});
  if (scope == Scope::global) {
    // Asking for the type path makes git expand a leading ~ in the configured value. An unset key
    // gives a nonzero status and falls through to the default file.
    auto set = run_git({"config", "--type=path", "--get", "core.attributesFile"}, true);
    if (!set) return std::unexpected(set.error());
    if (set->status == 0 && !set->out.empty()) {
      if (set->out.ends_with('\n')) set->out.pop_back();
      return std::move(set->out);
    }
    return global_default_attributes();
  }
  auto named = run_git({"var", "GIT_ATTR_SYSTEM"}, true);  // known to git 2.42 and later
  if (!named) return std::unexpected(named.error());
  // A size above 1 means there is more than the closing line feed. A git that does not know the
  // variable fails here, and the usual system path is used.
  if (named->status == 0 && named->out.size() > 1) {
    named->out.pop_back();
    return std::move(named->out);
  }
  return std::string("/etc/gitattributes");
}

// Removing a matching line always shortens the text and nothing else does, so a difference in size
// means the line is there.
bool has_attribute_line(std::string_view text, bool older) {
  return without_attribute_line(text, older ? kOlderAttributeLine : kAttributeLine).size() !=
         text.size();
}

// Either key is enough. A git that cannot be run counts the same as a key that is not set.
bool filter_configured() {
  for (const char* key : {"filter.ostrel.process", "filter.ostrel.clean"}) {
    auto got = run_git({"config", "--get", key}, true);
    if (got && got->status == 0) return true;
  }
  return false;
}

std::expected<int, Failure> install_command(const Invocation& inv, std::string_view argv0) {
  // Renormalizing works on a repository's index, so it needs a repository even when the settings
  // go to the global or system scope. The check comes before anything is written.
  if (inv.scope == Scope::local || inv.renormalize) {
    if (auto inside = in_repository(); !inside) return std::unexpected(inside.error());
  }
  const std::string program = running_program(argv0);
  // The drivers are set before the attribute line is added, so a failure in between does not leave
  // a newly added line that names a filter git lacks.
  for (const Setting& s : kSettings) {
    auto set = git_output(
        {"config", scope_option(inv.scope), std::string(s.key), setting_value(s, program)});
    if (!set) return std::unexpected(set.error());
  }
  if (inv.no_restore) {
    auto set = git_output({"config", scope_option(inv.scope), std::string(kRestoreOff.key),
                           std::string(kRestoreOff.value)});
    if (!set) return std::unexpected(set.error());
  }
  auto path = chosen_attributes_file(inv);
  if (!path) return std::unexpected(path.error());
  auto text = read_if_there(*path);
  if (!text) return std::unexpected(text.error());
  // A file that already has the line is not rewritten, so installing again leaves it as it is.
  if (!has_attribute_line(*text)) {
    *text = without_attribute_line(*text);  // an older line gives way to this one
    // Without this, a last line such as "*.txt text" with no line feed would run into the
    // attribute line and spoil both.
    if (!text->empty() && !text->ends_with('\n')) *text += '\n';
    *text += kAttributeLine;
    *text += '\n';
    if (auto written = write_or_fail(*path, *text, false); !written) {
      return std::unexpected(written.error());
    }
  }
  std::string said =
      joined({"ostrel filter, diff and merge drivers set with git config ", scope_option(inv.scope),
              "; notebooks sent through them by ", shown_path(*path), "\n"});
  if (inv.no_restore) {
    said +=
        "outputs are not restored (ostrel.restore is false): every git command that writes a "
        "notebook into the work tree (checkout, switch, reset, stash, rebase, merge, pull) writes "
        "it without outputs, and the outputs it had there are lost unless saved elsewhere; "
        "`git config --unset ostrel.restore` turns restoring back on\n";
  }
  // Asked again because a global or system install may run outside a repository; the notes on
  // notebooks are then left out and the install still succeeds.
  const auto inside = run_git({"rev-parse", "--git-dir"}, true);
  if (inside && inside->status == 0) {
    auto note = inv.renormalize ? renormalize_index() : committed_notebooks_note();
    // The settings and the line are already in place here, so this failure is reported for an
    // install that has otherwise been done.
    if (!note) return std::unexpected(note.error());
    said += *note;
  }
  return say(said);
}

std::expected<int, Failure> uninstall_command(const Invocation& inv) {
  if (inv.scope == Scope::local) {
    if (auto inside = in_repository(); !inside) return std::unexpected(inside.error());
  }
  const std::string scope = scope_option(inv.scope);
  for (const Setting& s : kAllSettings) {
    // Only a value that install gives goes: one the user chose stays.
    auto value = run_git({"config", scope, "--get", std::string(s.key)}, true);
    if (!value) return std::unexpected(value.error());
    if (value->out.ends_with('\n')) value->out.pop_back();
    if (value->status != 0 || !recorded_program(s, value->out)) continue;
    // The value is compared as fixed text, since git would otherwise read it as a regular
    // expression, in which a dot in a recorded path matches any character.
    auto unset =
        run_git({"config", scope, "--fixed-value", "--unset", std::string(s.key), value->out});
    if (!unset) return std::unexpected(unset.error());
    if (unset->status != 0 && unset->status != 5) {  // 5: not set to this value
      return fail(joined(
          {"git config --unset ", s.key, " ended with status ", std::to_string(unset->status)}));
    }
  }
  for (const char* section :
       {"filter.ostrel", "diff.ostrel", "merge.ostrel", "ostrel"}) {  // drop what is left empty
    // Status 1 means no key matched. A key the user added or changed in the section gives 0, and
    // the section stays.
    auto left = run_git({"config", scope, "--get-regexp", joined({"^", section, "\\."})}, true);
    if (left && left->status == 1)
      (void)run_git({"config", scope, "--remove-section", section}, true);
  }
  auto path = chosen_attributes_file(inv);
  if (!path) return std::unexpected(path.error());
  auto text = read_if_there(*path);
  if (!text) return std::unexpected(text.error());
  if (has_attribute_line(*text) || has_attribute_line(*text, true)) {
    // A file that held nothing but the attribute line is deleted rather than left empty.
    if (auto written = write_or_fail(*path, without_attribute_line(*text), true); !written) {
      return std::unexpected(written.error());
    }
  }
  return say(joined({"ostrel filter, diff and merge drivers removed from git config ", scope,
                     " and from ", shown_path(*path), "\n"}));
}

}  // namespace ostrel::git
