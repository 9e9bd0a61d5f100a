/*
 * Runs each notebook through clean_notebook and then prints the result, compares it with the bytes
 * that came in, or writes it back. clean_command prints a single input, check_command only
 * compares and lists, and strip_command rewrites files or, where the filter is configured, leaves
 * them alone and stages index blobs through strip_index. In check and strip, a problem with one
 * notebook goes to the reporter and sets the status to 1 while the loop goes on; a returned
 * Failure ends the command. Both also look for conflicts a merge left, which set the status even
 * where the clean form matches.
 */
#include "git/commands/file_commands.hpp"

#include <algorithm>

#include "git/clean/clean.hpp"
#include "git/clean/leftover_conflicts.hpp"
#include "git/clean/notebook_settings.hpp"
#include "git/clean/read_failure.hpp"
#include "git/commands/renormalize.hpp"
#include "git/commands/setup.hpp"
#include "git/print.hpp"
#include "git/repo/run_git.hpp"
#include "git/repo/shown_path.hpp"
#include "git/store/smudge_record.hpp"
#include "sys/error_text.hpp"
#include "sys/files.hpp"
#include "sys/output.hpp"
#include "sys/standard_input.hpp"

namespace ostrel::git {

namespace {

std::string os_text(int error) {
  return sys::system_error_text(error);
}

// "3 code cells with outputs, 1 with an execution count", as far as there are any.
std::string outputs_text(const CleanSummary& found) {
  // found_text calls this only when at least one of the two counts is not zero; with both zero it
  // would say "0 code cells with execution counts".
  const auto cells = [](std::size_t n) {
    return joined({std::to_string(n), n == 1 ? " code cell" : " code cells"});
  };
  const std::size_t counts = found.cells_with_counts;
  const std::string_view count_text =
      counts == 1 ? " with an execution count" : " with execution counts";
  // Without outputs the counts need the noun themselves: 0 and 2 give "2 code cells with execution
  // counts". After the outputs part the noun is left out.
  if (found.cells_with_outputs == 0) return joined({cells(counts), count_text});
  std::string out = joined({cells(found.cells_with_outputs), " with outputs"});
  if (counts != 0) out += joined({", ", std::to_string(counts), count_text});
  return out;
}

// What keeps a notebook from being in its clean form, as far as cleaning counts it.
std::string found_text(const CleanSummary& found) {
  std::string out;
  // Puts the separator before each part but the first, so 2 metadata keys and 1 empty cell give "2
  // metadata keys to remove, 1 empty cell to drop".
  const auto add = [&out](std::string_view part) {
    out += joined({out.empty() ? "" : ", ", part});
  };
  if (found.cells_with_outputs + found.cells_with_counts != 0) add(outputs_text(found));
  if (const std::size_t n = found.metadata_keys; n != 0) {
    add(joined({std::to_string(n), n == 1 ? " metadata key" : " metadata keys", " to remove"}));
  }
  if (const std::size_t n = found.empty_cells; n != 0) {
    add(joined({std::to_string(n), n == 1 ? " empty cell" : " empty cells", " to drop"}));
  }
  // The caller has already seen that the bytes differ, so when no counter explains it, the
  // difference lies in how the JSON is written.
  if (out.empty()) out = "not in the clean form's layout or spelling";
  return out;
}

constexpr std::string_view kRenormalizeHint =
    "git-ostrel: hint: where git ostrel is installed, `git add --renormalize .` and a commit "
    "store the notebooks in their clean form\n";
// git's filter gives back the blob of a notebook checked out from a commit made with outputs.
constexpr std::string_view kRecordedBlobsHint =
    "git-ostrel: hint: a notebook checked out from a commit made with its outputs keeps that "
    "blob until a cell changes; `git ostrel install --renormalize` stages its clean form\n";

// Whether the work tree's file at path (named from the current folder) was written from a blob
// that the filter gives back (see smudge_record.hpp).
bool recorded(SmudgeRecord& record, std::string_view path) {
  // Static, so git is asked once per process, at the first notebook looked up. This holds as long
  // as the current folder stays the same; a failed answer is kept too and makes every lookup
  // false.
  static const auto prefix = git_output({"rev-parse", "--show-prefix"});
  const auto from_top = prefix ? path_from_top(*prefix, path) : std::nullopt;
  return from_top && record.holds(*from_top);
}

// Declared ahead because strip_index uses it before its definition.
bool report_leftover_conflicts(const std::string& path, std::string_view bytes);

// strip in a repository with the filter: stages the clean form of the index entries of paths;
// like check, it fails on the conflicts a merge left in them.
std::expected<int, Failure> strip_index(const std::vector<std::string>& paths, Reporter& reporter) {
  // Unmerged paths are collected apart from the entries, so that they can be reported here and are
  // not reported again below as absent from the index.
  std::vector<std::string> unmerged;
  auto entries = index_entries(paths, &unmerged);
  if (!entries) return std::unexpected(entries.error());
  int status = 0;
  for (const std::string& path : unmerged) {
    reporter.file_failed(path, "unmerged in the index: resolve the conflict first");
    status = 1;
  }
  for (const std::string& path : paths) {
    const bool tracked = std::ranges::any_of(*entries, [&](const Entry& e) {
      // A path may name a folder. The slash is added before comparing so that "nb" covers
      // "nb/a.ipynb" but not "nb2/a.ipynb".
      return e.path == path || e.path.starts_with(path.ends_with('/') ? path : path + '/');
    });
    if (!tracked && std::ranges::find(unmerged, path) == unmerged.end()) {
      reporter.file_failed(path,
                           "not in the index, and git's filter commits notebooks in their "
                           "clean form: `git add` it (the file keeps its outputs)");
      status = 1;
    }
  }
  // The conflicts are looked for in the index blobs, not in the files on disk, since the blobs are
  // what gets staged anew. blobs[i] belongs to entries[i], and this pass runs before staging.
  auto blobs = read_blobs(*entries);
  if (!blobs) return std::unexpected(blobs.error());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    if (!report_leftover_conflicts((*entries)[i].path, (*blobs)[i])) status = 1;
  }
  auto staged = stage_clean_forms(*entries, &reporter);
  if (!staged) return std::unexpected(staged.error());
  // stage_clean_forms returns positions in entries, not paths. Each staged entry makes the status
  // 1, as a rewritten file does in strip_command.
  for (std::size_t i : *staged) {
    status = 1;
    auto printed = print(joined({shown_path((*entries)[i].path),
                                 ": staged its clean form (the file keeps its outputs)\n"}));
    if (!printed) return std::unexpected(printed.error());
  }
  return status;
}

// Prints the conflicts a merge left in the notebook, one line each; false when there are any.
bool report_leftover_conflicts(const std::string& path, std::string_view bytes) {
  // The return value speaks of conflicts alone; whether the line could be printed does not change
  // it.
  const std::string found = leftover_conflicts_text(shown_path(path), bytes);
  if (!found.empty()) (void)print(found);
  return found.empty();
}

}  // namespace

std::expected<int, Failure> clean_command(const std::optional<std::string>& path) {
  // The whole input is read before anything is printed, so an unreadable file or standard input
  // leaves the output empty.
  auto input = path ? sys::read_file(*path) : sys::read_all_stdin();
  const std::string name = path ? shown_path(*path) : "standard input";
  if (!input) return std::unexpected(Failure{joined({name, ": ", os_text(input.error())})});
  NotebookSettings settings = NotebookSettings::here();
  // Standard input has no path to look settings up by, so those of the current folder apply.
  auto found = path ? settings.for_notebook(*path) : settings.for_current_folder();
  if (!found) return std::unexpected(Failure{joined({name, ": ", found.error().text})});
  // The clean form goes out piece by piece as it is written, once the notebook has been read.
  std::expected<void, Failure> printed;
  // The lambda captures nothing and reaches printed through the context pointer, so printed has to
  // outlive the call to clean_notebook. A failed print is both kept there and handed to the writer
  // as false.
  const LayoutSink to_output{[](void* context, std::string_view piece) {
                               auto& result = *static_cast<std::expected<void, Failure>*>(context);
                               result = print(piece);
                               return result.has_value();
                             },
                             &printed};
  auto cleaned = clean_notebook(*input, to_output, (*found)->settings);
  if (!cleaned)
    return std::unexpected(
        Failure{joined({name, ": ", read_failure_text(*input, cleaned.error())})});
  if (!printed) return std::unexpected(printed.error());
  // The warning goes to standard error because standard output carries the notebook itself.
  // Leftover conflicts do not change the status here, unlike in check and strip.
  const std::string warning = leftover_conflicts_warning(name, *input);
  if (!warning.empty()) (void)sys::write_all(sys::Stream::err, warning);
  return 0;
}

std::expected<int, Failure> check_command(const std::vector<NotebookSource>& notebooks,
                                          bool committed, NotebookSettings& settings,
                                          Reporter& reporter) {
  int status = 0;
  bool any_listed = false;
  bool any_recorded = false;
  // The record of the work tree is loaded only for committed sources, the one case in which
  // any_recorded is used at the end.
  SmudgeRecord record = committed ? SmudgeRecord::of_work_tree() : SmudgeRecord();
  std::string clean;
  for (const NotebookSource& notebook : notebooks) {
    const std::string& path = notebook.path;
    // The source could not be fetched, so there are no bytes to judge; the reporter gets the
    // reason and the next notebook follows.
    if (!notebook.problem.empty()) {
      reporter.file_failed(path, notebook.problem);
      status = 1;
      continue;
    }
    auto in_force = settings.for_notebook(path);
    if (!in_force) {
      reporter.file_failed(path, in_force.error().text);
      status = 1;
      continue;
    }
    // One buffer serves all the notebooks and is emptied for each.
    clean.clear();
    auto found = clean_notebook(notebook.bytes, &clean, (*in_force)->settings);
    if (!found) {
      reporter.file_failed(path, read_failure_text(notebook.bytes, found.error()));
      status = 1;
    } else if (clean != notebook.bytes) {
      status = 1;
      any_listed = true;
      // One recorded notebook is enough for the second hint, so the lookups stop after the first
      // hit.
      any_recorded = any_recorded || recorded(record, path);
      auto printed = print(joined({shown_path(path), ": ", found_text(*found), "\n"}));
      if (!printed) return std::unexpected(printed.error());
    }
    // Every notebook that could be read is searched, also one that equals its clean form, since a
    // leftover conflict can sit in the parts that cleaning keeps.
    if (found && !report_leftover_conflicts(path, notebook.bytes)) status = 1;
  }
  // The hints come once, after the whole list, and on standard error, which keeps them out of the
  // listing on standard output.
  if (any_listed && committed) {
    (void)sys::write_all(sys::Stream::err, kRenormalizeHint);
    if (any_recorded) (void)sys::write_all(sys::Stream::err, kRecordedBlobsHint);
  }
  return status;
}

std::expected<int, Failure> strip_command(const std::vector<std::string>& paths,
                                          Reporter& reporter) {
  // With the filter configured the files are not touched at all; the rest of this function is for
  // repositories without it.
  if (filter_configured()) return strip_index(paths, reporter);
  NotebookSettings settings = NotebookSettings::here();
  int status = 0;
  for (const std::string& path : paths) {
    auto input = sys::read_file(path);
    if (!input) {
      reporter.file_failed(path, os_text(input.error()));
      status = 1;
      continue;
    }
    auto in_force = settings.for_notebook(path);
    if (!in_force) {
      reporter.file_failed(path, in_force.error().text);
      status = 1;
      continue;
    }
    std::string clean;
    auto cleaned = clean_notebook(*input, &clean, (*in_force)->settings);
    if (!cleaned) {
      reporter.file_failed(path, read_failure_text(*input, cleaned.error()));
      status = 1;
    } else if (clean != *input) {
      // Set before the rewrite, so the status is 1 whether the file could be replaced or not. A
      // file equal to its clean form is not written, which leaves its modification time alone.
      status = 1;
      if (auto replaced = sys::replace_file(path, clean); !replaced) {
        reporter.file_failed(path, joined({"cannot rewrite it: ", os_text(replaced.error())}));
      } else if (auto printed = print(joined({shown_path(path), ": stripped\n"})); !printed) {
        return std::unexpected(printed.error());
      }
    }
    // Searches the bytes as they were read, before the rewrite.
    if (cleaned && !report_leftover_conflicts(path, *input)) status = 1;
  }
  return status;
}

}  // namespace ostrel::git
