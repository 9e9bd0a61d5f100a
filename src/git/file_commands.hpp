// The commands that work on notebook files: clean, textconv, check and strip. Each returns the
// exit status, or the failure that ends it; failures of single files go to the reporter.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "git/notebook_sources.hpp"
#include "git/report.hpp"

namespace ostrel::git {

// Prints the clean form of the file at path, or of standard input.
std::expected<int, Failure> clean_command(const std::optional<std::string>& path);

// Lists the notebooks that hold outputs or counts; 1 when any does or cannot be read.
std::expected<int, Failure> check_command(const std::vector<NotebookSource>& notebooks,
                                          Reporter& reporter);

// Rewrites each file with its clean form where that differs; 1 when any changed or failed.
std::expected<int, Failure> strip_command(const std::vector<std::string>& paths,
                                          Reporter& reporter);

}  // namespace ostrel::git
