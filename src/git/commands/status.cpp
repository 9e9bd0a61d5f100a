// git ostrel status: the settings in effect (or in one scope), the attributes, which git-ostrel
// git runs, and the outputs store.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "git/clean/notebook_settings.hpp"
#include "git/commands/recorded_program.hpp"
#include "git/commands/refresh.hpp"
#include "git/commands/setup.hpp"
#include "git/print.hpp"
#include "git/repo/run_git.hpp"
#include "git/repo/shown_path.hpp"
#include "git/store/restore.hpp"
#include "sys/child_process.hpp"
#include "sys/environment.hpp"
#include "sys/error_text.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

struct Report {
  std::string text;
  std::vector<std::string> missing;
  std::string program;        // the program of the filter's command, as recorded
  bool unconfigured = false;  // the attributes ask for a filter git does not have

  void line(std::string_view what, std::string_view value) {
    text += what;
    text.append(what.size() < 27 ? 27 - what.size() : 1, ' ');
    text += value;
    text += '\n';
  }
};

// One setting: its value and where it comes from ("local, file:.git/config").
std::expected<void, Failure> report_setting(const Invocation& inv, const Setting& s, Report& r) {
  std::vector<std::string> args{"config"};
  if (inv.scope_given) args.push_back(scope_option(inv.scope));
  args.insert(args.end(), {"--show-scope", "--show-origin", "--get", std::string(s.key)});
  auto got = run_git(args, true);
  if (!got) return std::unexpected(got.error());
  std::string_view out = got->out;
  if (out.ends_with('\n')) out.remove_suffix(1);
  const std::size_t tab1 = out.find('\t');
  const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : out.find('\t', tab1 + 1);
  if (got->status != 0 || tab2 == std::string_view::npos) {
    r.line(s.key, "not set");
    r.missing.emplace_back(s.key);
    return {};
  }
  const std::string_view value = out.substr(tab2 + 1);
  r.line(s.key, joined({value, " (", out.substr(0, tab1), ", ",
                        out.substr(tab1 + 1, tab2 - tab1 - 1), ")"}));
  auto program = recorded_program(s, value);
  if (!program) r.missing.push_back(joined({s.key, " = ", s.value}));
  if (program && s.key == kSettings.front().key) r.program = std::move(*program);
  return {};
}

// The attribute files among the scope's (all of them without one) that hold the line (or the
// older line).
std::expected<std::vector<std::string>, Failure> files_with_line(const Invocation& inv,
                                                                 bool in_repository, bool older) {
  std::vector<Scope> scopes{inv.scope};
  if (!inv.scope_given) scopes = {Scope::local, Scope::global, Scope::system};
  std::vector<std::string> candidates;
  for (Scope scope : scopes) {
    if (scope == Scope::local && !in_repository) continue;
    auto path = attributes_file(scope);
    if (!path) return std::unexpected(path.error());
    candidates.push_back(*path);
    if (scope != Scope::local) continue;
    auto top = git_output({"rev-parse", "--show-toplevel"});
    if (top && !top->empty()) candidates.push_back(*top + "/.gitattributes");
  }
  std::vector<std::string> found;
  for (const std::string& path : candidates) {
    auto text = sys::read_file(path);
    if (text && has_attribute_line(*text, older)) found.push_back(path);
  }
  return found;
}

// Whether notebooks get the attributes here (those of the older line, without merge, when
// older), whatever file gives them.
bool attributes_in_effect(bool older) {
  auto got = run_git({"check-attr", "filter", "diff", "merge", "--", "notebook.ipynb"}, true);
  const std::string_view both = "notebook.ipynb: filter: ostrel\nnotebook.ipynb: diff: ostrel\n";
  return got && got->status == 0 && got->out.starts_with(both) &&
         (got->out.substr(both.size()) == "notebook.ipynb: merge: ostrel\n") != older;
}

// The git-ostrel git runs for a bare name: the first in git's own folder of programs, then along
// the PATH.
std::string program_git_runs() {
  std::vector<std::string> folders;
  if (auto exec_path = git_output({"--exec-path"}); exec_path) folders.push_back(*exec_path);
  for (const std::string& folder : sys::path_folders())
    folders.push_back(folder);
  for (const std::string& folder : folders) {
    if (auto found = sys::program_in(folder, "git-ostrel")) return *found;
  }
  return {};
}

// The program that the filter's command runs, and whether it runs: a recorded path must start
// and say its version; a bare name (an older install) is looked for as git looks for it.
void report_program(Report& r) {
  if (r.program.empty()) return;  // the filter itself is missing
  if (r.program.find('/') == std::string::npos) {
    const std::string found = program_git_runs();
    r.line("program", found.empty() ? "git-ostrel not found on the PATH" : shown_path(found));
    if (found.empty()) r.missing.emplace_back("git-ostrel on the PATH");
    return;
  }
  const auto ran = sys::is_executable_file(r.program)
                       ? sys::run_process({r.program, "--version"}, true)
                       : std::expected<sys::ProcessResult, int>(std::unexpected(ENOENT));
  if (ran && ran->status == 0 && ran->out.starts_with("git-ostrel ")) {
    r.line("program", shown_path(r.program));
    return;
  }
  r.line("program", joined({shown_path(r.program), " (does not run)"}));
  r.missing.push_back(joined({"a git-ostrel that runs at ", shown_path(r.program),
                              " (`git ostrel install` records the one that runs it)"}));
}

std::expected<void, Failure> report_attributes(const Invocation& inv, Report& r) {
  const auto repository = run_git({"rev-parse", "--git-dir"}, true);
  const bool in_repository = repository && repository->status == 0;
  auto files = files_with_line(inv, in_repository, false);
  if (!files) return std::unexpected(files.error());
  auto older = files_with_line(inv, in_repository, true);
  if (!older) return std::unexpected(older.error());
  std::string where;
  for (const std::string& f : *files)
    where += joined({where.empty() ? "" : ", ", shown_path(f)});
  const bool by_files = inv.scope_given || !in_repository;
  const bool effective = by_files ? !files->empty() : attributes_in_effect(false);
  if (!effective && (by_files ? !older->empty() : attributes_in_effect(true))) {
    r.line("attributes", joined({kOlderAttributeLine, " (without the merge driver)"}));
    r.missing.emplace_back("merge=ostrel on the attributes line (`git ostrel install` adds it)");
  } else if (effective) {
    r.line("attributes", joined({kAttributeLine, " (", where.empty() ? "in effect" : where, ")"}));
  } else {
    r.line("attributes", "*.ipynb not sent through filter, diff and merge `ostrel`");
    r.missing.push_back(joined({"the line `", kAttributeLine, "` in an attributes file"}));
  }
  return {};
}

// A list of key paths as TOML writes it.
std::string toml_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items)
    out += joined({out.size() == 1 ? "\"" : ", \"", item, "\""});
  return out + "]";
}

// The settings of the clean form in force in the current folder, and the file they come from.
void report_clean_settings(Report& r) {
  NotebookSettings settings = NotebookSettings::here();
  auto found = settings.for_current_folder();
  if (!found) {
    r.line("clean settings", joined({"refused: ", found.error().text}));
    r.missing.emplace_back("clean settings that can be read");
    return;
  }
  const FoundSettings& f = **found;
  r.line("clean settings", f.source.empty() ? "the defaults (no pyproject.toml with "
                                              "[tool.ostrel], no .ostrel.toml)"
                                            : shown_path(f.source));
  const CleanSettings& s = f.settings;
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  r.line("  strip-metadata", toml_list(s.strip_metadata));
  r.line("  keep-metadata", toml_list(s.keep_metadata));
  r.line("  keep-output-tag", joined({"\"", s.keep_output_tag, "\""}));
  r.line("  drop-empty-cells", flag(s.drop_empty_cells));
  r.line("  keep-outputs", flag(s.keep_outputs));
  r.line("  keep-execution-count", flag(s.keep_execution_count));
}

std::string mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The outputs store: where it is, its size against its bound, how many notebooks it holds, and
// the last thing that went wrong.
void report_store(Report& r) {
  const Restorer restorer = Restorer::from_git_config();
  const OutputsStore* store = restorer.store();
  if (store == nullptr) {
    r.line("outputs store", restorer.off_because().empty()
                                ? "off"
                                : joined({"off (", restorer.off_because(),
                                          "): notebooks are checked out without outputs"}));
    return;
  }
  std::uint64_t size = 0;
  std::size_t notebooks = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(store->folder(), error), end; !error && it != end;
       it.increment(error)) {
    std::error_code e;
    const std::uint64_t bytes = it->file_size(e);
    if (e) continue;
    size += bytes;
    notebooks += it->path().filename().string().starts_with('.') ? 0 : 1;
  }
  r.line("outputs store", joined({shown_path(store->folder()), ": ", mebibytes(size), " of ",
                                  mebibytes(store->limit()), ", ", std::to_string(notebooks),
                                  notebooks == 1 ? " notebook" : " notebooks"}));
  auto problem = sys::read_file(store_problem_file(store->folder()));
  std::string_view last = problem ? std::string_view(*problem) : "none";
  while (last.ends_with('\n'))
    last.remove_suffix(1);
  std::string shown(last);
  for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 3))
    shown.replace(at, 1, "\n  ");
  r.line("  last problem", shown);
}

// Whether the attributes here send notebooks through the filter `ostrel`.
bool attributes_ask_for_filter() {
  auto got = run_git({"check-attr", "filter", "--", "notebook.ipynb"}, true);
  return got && got->status == 0 && got->out == "notebook.ipynb: filter: ostrel\n";
}

// In a repository: a warning when the attributes ask for the filter and git has none (git then
// commits notebooks as they are), and the notebooks that refresh would clear.
std::expected<void, Failure> report_repository(const Invocation& inv, Report& r) {
  const auto repository = run_git({"rev-parse", "--is-inside-work-tree"}, true);
  if (inv.scope_given || !repository || repository->status != 0) return {};
  if (attributes_ask_for_filter() && !filter_configured()) {
    r.text +=
        "warning: the attributes send notebooks through the filter `ostrel`, but git has no "
        "such filter configured, so notebooks are committed with their outputs: run "
        "`git ostrel install`\n";
    r.unconfigured = true;
    return {};
  }
  report_store(r);
  // Only a hint: where the filter cannot clean a notebook (its settings refused, say), status
  // still reports the rest.
  auto same = unchanged_but_modified({});
  if (same && !same->empty()) {
    r.text += refresh_hint(same->size()) + "\n";
  }
  return {};
}

}  // namespace

std::expected<int, Failure> status_command(const Invocation& inv) {
  Report r;
  for (const Setting& s : kSettings) {
    if (auto done = report_setting(inv, s, r); !done) return std::unexpected(done.error());
  }
  if (auto done = report_attributes(inv, r); !done) return std::unexpected(done.error());
  report_program(r);
  report_clean_settings(r);
  if (r.missing.empty()) {
    r.text += "installed\n";
  } else {
    r.text += "not installed: missing ";
    for (std::size_t i = 0; i < r.missing.size(); ++i)
      r.text += joined({i != 0 ? "; " : "", r.missing[i]});
    r.text += '\n';
  }
  if (auto done = report_repository(inv, r); !done) return std::unexpected(done.error());
  if (auto printed = print(r.text); !printed) return std::unexpected(printed.error());
  return r.missing.empty() && !r.unconfigured ? 0 : 1;
}

}  // namespace ostrel::git
