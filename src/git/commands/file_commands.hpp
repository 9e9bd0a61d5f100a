// The commands that work on notebook files: clean, textconv, check and strip. Each returns the
// exit status, or the failure that ends it; failures of single files go to the reporter.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "git/clean/notebook_settings.hpp"
#include "git/repo/notebook_sources.hpp"
#include "git/report.hpp"

namespace ostrel::git {

// Prints the clean form of the file at path, or of standard input.
std::expected<int, Failure> clean_command(const std::optional<std::string>& path);

// Lists the notebooks whose bytes are not their clean form under settings; 1 when any is listed
// or cannot be read. committed: they come from the index or a commit, and a hint says how to
// store them anew.
std::expected<int, Failure> check_command(const std::vector<NotebookSource>& notebooks,
                                          bool committed, NotebookSettings& settings,
                                          Reporter& reporter);

// Rewrites each file with its clean form where that differs; 1 when any changed or failed. In a
// repository with the filter set up, the files keep their outputs (the filter commits the clean
// form): the clean form of each one's index entry is staged instead, and a file not in the index
// is refused with a hint.
std::expected<int, Failure> strip_command(const std::vector<std::string>& paths,
                                          Reporter& reporter);

}  // namespace ostrel::git
