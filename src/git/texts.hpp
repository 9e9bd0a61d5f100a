// The fixed texts of git-ostrel.
#pragma once

#include <string_view>

namespace ostrel::git {

inline constexpr std::string_view kUsageLine = "usage: git ostrel <command> [<args>]\n";

inline constexpr std::string_view kHelp =
    "usage: git ostrel <command> [<args>]\n"
    "\n"
    "  install [--global | --system] [--attributes FILE] [--renormalize]\n"
    "                                    set up the filter and diff drivers and the attributes; "
    "say how many\n"
    "                                    committed notebooks are not clean (--renormalize: "
    "stage their clean form)\n"
    "  uninstall [--global | --system] [--attributes FILE]\n"
    "                                    remove exactly what install added\n"
    "  status [--global | --system]      where it is installed, which git-ostrel runs; 0 "
    "installed, 1 not\n"
    "  clean [FILE]                      print the clean form of FILE (or standard input)\n"
    "  textconv FILE                     print the clean form as lines to read, for git diff\n"
    "  check [--cached | --rev REV] [PATH...]\n"
    "                                    list notebooks with outputs/counts or unreadable; 1 if "
    "any (folders\n"
    "                                    are walked; --cached: the index; --rev: a commit)\n"
    "  strip FILE...                     rewrite notebooks in place with their clean form; 1 if "
    "any changed\n"
    "                                    or unreadable\n"
    "  refresh [PATH...]                 refresh the index entries of notebooks shown as "
    "modified whose clean\n"
    "                                    form is in the index already\n"
    "  filter-process                    git's long-running filter protocol "
    "(filter.ostrel.process)\n"
    "  -h, --help                        this text (also `git-ostrel help`)\n"
    "  -V, --version                     \"git-ostrel 1.0\"\n";

inline constexpr std::string_view kVersion = "git-ostrel 1.0\n";

}  // namespace ostrel::git
