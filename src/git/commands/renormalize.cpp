#include "git/commands/renormalize.hpp"

#include "git/clean/clean.hpp"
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

// The index entries from the top of the work tree, so that they can be given back to git.
std::expected<std::vector<Entry>, Failure> top_index_entries() {
  auto top = git_output({"rev-parse", "--show-cdup"});
  if (!top) return std::unexpected(top.error());
  auto entries = index_entries({top->empty() ? std::string(".") : *top}, nullptr);
  if (!entries) return std::unexpected(entries.error());
  for (Entry& e : *entries) {
    if (!top->empty()) e.path.erase(0, top->size());
  }
  return entries;
}

}  // namespace

std::expected<std::string, Failure> committed_notebooks_note() {
  auto head = run_git({"rev-parse", "--verify", "--quiet", "HEAD^{tree}"}, true);
  if (!head) return std::unexpected(head.error());
  if (head->status != 0) return std::string();  // nothing committed yet
  auto top = git_output({"rev-parse", "--show-cdup"});
  if (!top) return std::unexpected(top.error());
  SourceChoice choice{false, std::string("HEAD"), {top->empty() ? std::string(".") : *top}};
  auto sources = notebook_sources(choice);
  if (!sources) return std::unexpected(sources.error());
  std::size_t not_clean = 0;
  std::size_t unreadable = 0;
  std::string clean;
  for (const NotebookSource& s : *sources) {
    clean.clear();
    if (!clean_notebook(s.bytes, &clean)) {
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
  if (unreadable != 0) {
    note += joined({notebooks(unreadable), " of HEAD cannot be read as notebooks: ",
                    "`git ostrel check --rev HEAD` names them.\n"});
  }
  return note;
}

std::expected<std::string, Failure> renormalize_index() {
  auto entries = top_index_entries();
  if (!entries) return std::unexpected(entries.error());
  auto blobs = read_blobs(*entries);
  if (!blobs) return std::unexpected(blobs.error());
  std::string info;
  std::size_t staged = 0;
  std::string clean;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    clean.clear();
    if (!clean_notebook((*blobs)[i], &clean) || clean == (*blobs)[i]) continue;
    auto written = run_git_with_input({"hash-object", "-w", "--stdin"}, clean);
    if (!written) return std::unexpected(written.error());
    if (written->status != 0 || written->out.size() < 2) {
      return fail(joined({"git hash-object ended with status ", std::to_string(written->status)}));
    }
    written->out.pop_back();
    const Entry& e = (*entries)[i];
    info += joined({e.mode, " ", written->out, "\t", e.path, std::string(1, '\0')});
    ++staged;
  }
  if (staged == 0) return std::string("every notebook in the index is in its clean form\n");
  auto given = run_git_with_input({"update-index", "-z", "--index-info"}, info);
  if (!given) return std::unexpected(given.error());
  if (given->status != 0) {
    return fail(joined({"git update-index ended with status ", std::to_string(given->status)}));
  }
  return joined({"staged the clean form of ", notebooks(staged),
                 "; commit it: git commit -m \"Strip notebook outputs\"\n"});
}

}  // namespace ostrel::git
