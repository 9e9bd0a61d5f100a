// git ostrel refresh: the index entries of notebooks that git sees as modified though their
// clean form equals what the index holds get fresh stat data. git takes a changed file size as
// a change before any filter runs, so a notebook whose outputs alone grew shows as modified
// until its entry is refreshed; the blob stays as it is.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "git/repo/notebook_sources.hpp"
#include "git/report.hpp"

namespace ostrel::git {

// The tracked notebooks under paths (all when empty) that git sees as modified and whose clean
// form, through the filter git has configured, is the blob in the index.
std::expected<std::vector<Entry>, Failure> unchanged_but_modified(
    const std::vector<std::string>& paths);

// "3 notebooks show as modified though their clean form is in the index: run ...".
std::string refresh_hint(std::size_t notebooks);

// Refreshes those entries and names each; 0, or the failure that ends it.
std::expected<int, Failure> refresh_command(const std::vector<std::string>& paths);

}  // namespace ostrel::git
