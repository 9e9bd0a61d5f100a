// The fixed texts of git-ostrel.
#pragma once

#include <string_view>

namespace ostrel::git {

inline constexpr std::string_view kUsageLine = "usage: git ostrel <command> [<args>]\n";

inline constexpr std::string_view kHelp =
    "usage: git ostrel <command> [<args>]\n"
    "\n"
    "  install [--global | --system] [--attributes FILE]   set up the filter, diff and merge "
    "drivers and the attributes\n"
    "  install --no-restore                                the same, and outputs are not given "
    "back on checkout\n"
    "  uninstall [--global | --system] [--attributes FILE] remove exactly what install added\n"
    "  status [--global | --system]                        where it is installed, which "
    "git-ostrel runs, the clean form's settings; 0 installed, 1 not\n"
    "  clean [FILE]                                        print the clean form of FILE (or "
    "standard input)\n"
    "  textconv FILE                                       print the clean form, for git diff\n"
    "  check [PATH...]                                     list notebooks not in their clean form "
    "or unreadable; 1 if any\n"
    "  strip FILE...                                       rewrite notebooks in place with their "
    "clean form; 1 if any changed or unreadable\n"
    "  filter-process                                      git's long-running filter protocol "
    "(filter.ostrel.process)\n"
    "  merge BASE OURS THEIRS [SIZE [PATH [LABELS]]]       merge notebooks cell by cell into OURS "
    "(merge.ostrel.driver); 1 on conflicts\n"
    "  -h, --help                                          this text (also `git-ostrel help`)\n"
    "  -V, --version                                       \"git-ostrel 1.0\"\n";

inline constexpr std::string_view kVersion = "git-ostrel 1.0\n";

}  // namespace ostrel::git
