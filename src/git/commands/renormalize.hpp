// What install says about the notebooks committed before the filter, and install --renormalize,
// which stages their clean form.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "git/repo/notebook_sources.hpp"
#include "git/report.hpp"

namespace ostrel::git {

// A note on the notebooks of HEAD that are not in their clean form, with how to fix them; empty
// when there are none (or no commit yet).
std::expected<std::string, Failure> committed_notebooks_note();

// Stages the clean form of every notebook in the index whose blob is not in it, and says how
// many it staged. The work tree is left as it is.
std::expected<std::string, Failure> renormalize_index();

// Stages, for each index entry (named from the current folder) whose blob is not in its clean
// form under the settings in force, that clean form, and gives the places in entries of those it
// staged. The work tree is left as it is. A notebook that cannot be cleaned is left, and named to
// reporter when there is one.
std::expected<std::vector<std::size_t>, Failure> stage_clean_forms(
    const std::vector<Entry>& entries, Reporter* reporter);

}  // namespace ostrel::git
