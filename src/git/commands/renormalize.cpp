/*
 * Compares committed or staged notebooks with their clean form and, for the index, stores that
 * form in place of the old blob. committed_notebooks_note only counts and words a note about HEAD.
 * stage_clean_forms does the staging for any list of entries: it cleans each blob, writes the
 * result as a new object and points the index at it, without touching the files in the work tree.
 * renormalize_index applies it to the entries of the whole repository.
 */
#include "git/commands/renormalize.hpp"

#include "git/clean/clean.hpp"
#include "git/clean/notebook_settings.hpp"
#include "git/clean/read_failure.hpp"
#include "git/repo/notebook_sources.hpp"
#include "git/repo/run_git.hpp"

namespace ostrel::git {

namespace {

std::unexpected<Failure> fail(std::string text) {
  return std::unexpected(Failure{std::move(text)});
}

std::string notebooks(std::size_t n) {
  return joined({std::to_string(n), n == 1 ? " notebook" : " notebooks"});
}

}  // namespace

std::expected<std::string, Failure> committed_notebooks_note() {
  auto head = run_git({"rev-parse", "--verify", "--quiet", "HEAD^{tree}"}, true);
  if (!head) return std::unexpected(head.error());
  // HEAD names no commit in a new repository, which is a normal case: the empty note means there
  // is nothing to say.
  if (head->status != 0) return std::string();  // nothing committed yet
  auto top = git_output({"rev-parse", "--show-cdup"});
  if (!top) return std::unexpected(top.error());
  // --show-cdup gives the way up to the top, such as "../", and nothing at all when already there,
  // so "." takes its place. The whole tree is covered from any folder.
  SourceChoice choice{false, std::string("HEAD"), {top->empty() ? std::string(".") : *top}};
  auto sources = notebook_sources(choice);
  if (!sources) return std::unexpected(sources.error());
  // Notebooks of HEAD are judged by the settings of HEAD, not by those in the work tree.
  auto settings = NotebookSettings::at_revision("HEAD");
  if (!settings) return std::unexpected(settings.error());
  std::size_t not_clean = 0;
  std::size_t unreadable = 0;
  std::string clean;
  for (const NotebookSource& s : *sources) {
    clean.clear();
    auto in_force = settings->for_notebook(s.path);
    // A notebook whose settings cannot be had counts as unreadable too, since there is no clean
    // form to compare it with.
    if (!in_force || !clean_notebook(s.bytes, &clean, (*in_force)->settings)) {
      ++unreadable;
    } else if (clean != s.bytes) {
      ++not_clean;
    }
  }
  std::string note;
  if (not_clean != 0) {
    note = joined({notebooks(not_clean), " of HEAD ", not_clean == 1 ? "is" : "are",
                   " not in the clean form (outputs, counts or layout): until they are "
                   "committed again, git may show them as modified with an empty diff, and "
                   "merges of older branches may conflict. Stage their clean form with "
                   "`git ostrel install --renormalize`, then commit.\n"});
  }
  // Appended to the first part, so the note can hold both sentences, either one, or none.
  if (unreadable != 0) {
    note += joined({notebooks(unreadable), " of HEAD cannot be read as notebooks: ",
                    "`git ostrel check --rev HEAD` names them.\n"});
  }
  return note;
}

std::expected<std::vector<std::size_t>, Failure> stage_clean_forms(
    const std::vector<Entry>& entries, Reporter* reporter) {
  // Holds positions in entries, in rising order, so that a caller can find the path of each staged
  // one.
  std::vector<std::size_t> staged;
  if (entries.empty()) return staged;
  auto blobs = read_blobs(entries);
  if (!blobs) return std::unexpected(blobs.error());
  auto prefix = git_output({"rev-parse", "--show-prefix"});
  if (!prefix) return std::unexpected(prefix.error());
  NotebookSettings settings = NotebookSettings::here();
  // The index records are gathered and handed over in one run after the loop. A failure within the
  // loop thus returns with the index unchanged; objects written by then stay in the repository
  // without a reference.
  std::string info;
  std::string clean;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::string& blob = (*blobs)[i];
    auto in_force = settings.for_notebook(e.path);
    if (!in_force) {
      // Without a reporter a notebook that cannot be cleaned is passed over silently; with one it
      // is named. Either way the others go on.
      if (reporter != nullptr) reporter->file_failed(e.path, in_force.error().text);
      continue;
    }
    clean.clear();
    auto cleaned = clean_notebook(blob, &clean, (*in_force)->settings);
    if (!cleaned && reporter != nullptr)
      reporter->file_failed(e.path, read_failure_text(blob, cleaned.error()));
    // A blob already in its clean form needs no new object and is not counted as staged.
    if (!cleaned || clean == blob) continue;
    auto written = run_git_with_input({"hash-object", "-w", "--stdin"}, clean);
    if (!written) return std::unexpected(written.error());
    // The answer is an id and a newline, so fewer than two characters cannot hold one. The newline
    // is then cut off, as it would otherwise end up inside the index record.
    if (written->status != 0 || written->out.size() < 2) {
      return fail(joined({"git hash-object ended with status ", std::to_string(written->status)}));
    }
    written->out.pop_back();
    const auto from_top = path_from_top(*prefix, e.path);
    if (!from_top) continue;
    // The entry keeps its mode and only the blob changes, so an executable file stays executable
    // in the index.
    info += joined({e.mode, " ", written->out, "\t", *from_top, std::string(1, '\0')});
    staged.push_back(i);
  }
  // With nothing to stage, update-index is not run at all.
  if (staged.empty()) return staged;
  auto given = run_git_with_input({"update-index", "-z", "--index-info"}, info);
  if (!given) return std::unexpected(given.error());
  if (given->status != 0) {
    return fail(joined({"git update-index ended with status ", std::to_string(given->status)}));
  }
  return staged;
}

std::expected<std::string, Failure> renormalize_index() {
  auto top = git_output({"rev-parse", "--show-cdup"});
  if (!top) return std::unexpected(top.error());
  auto entries = index_entries({top->empty() ? std::string(".") : *top}, nullptr);
  if (!entries) return std::unexpected(entries.error());
  auto staged = stage_clean_forms(*entries, nullptr);
  if (!staged) return std::unexpected(staged.error());
  if (staged->empty()) return std::string("every notebook in the index is in its clean form\n");
  return joined({"staged the clean form of ", notebooks(staged->size()),
                 "; commit it: git commit -m \"Strip notebook outputs\"\n"});
}

}  // namespace ostrel::git
