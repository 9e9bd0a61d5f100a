// The fixed texts of git-ostrel.
#pragma once

#include <string_view>

namespace ostrel::git {

// The closing line feed is part of the text, so it can be written out as it stands. The same row
// opens kHelp, typed there a second time: a change to one needs the same change in the other.
inline constexpr std::string_view kUsageLine = "usage: git ostrel <command> [<args>]\n";

// Adjacent literals are joined into one string, so a row of output ends only at a \n, not where a
// literal ends: "attributes; say how\n" finishes the row begun by the literal before it.
// Descriptions start after 36 characters; a synopsis too long for that, such as merge's, puts its
// description on the next row. The exit codes named here must agree with what the commands return.
inline constexpr std::string_view kHelp =
    "usage: git ostrel <command> [<args>]\n"
    "\n"
    "  install [--global | --system] [--attributes FILE] [--renormalize] [--no-restore]\n"
    "                                    set up the filter, diff and merge drivers and the "
    "attributes; say how\n"
    "                                    many committed notebooks are not clean (--renormalize: "
    "stage their\n"
    "                                    clean form; --no-restore: outputs are not given back on "
    "checkout)\n"
    "  uninstall [--global | --system] [--attributes FILE]\n"
    "                                    remove exactly what install added\n"
    "  status [--global | --system]      where it is installed, which git-ostrel runs, the clean "
    "form's\n"
    "                                    settings; 0 installed, 1 not\n"
    "  clean [FILE]                      print the clean form of FILE (or standard input)\n"
    "  textconv FILE                     print the clean form as lines to read, for git diff\n"
    "  check [--cached | --rev REV] [PATH...]\n"
    "                                    list notebooks not in their clean form or unreadable; 1 "
    "if any (folders\n"
    "                                    are walked; --cached: the index, also where the "
    "filter is set up;\n"
    "                                    --rev: a commit, by its own settings)\n"
    "  strip FILE...                     rewrite notebooks in place with their clean form (where "
    "the filter\n"
    "                                    is set up: stage it, keeping the files); 1 if any "
    "changed or unreadable\n"
    "  refresh [PATH...]                 refresh the index entries of notebooks shown as "
    "modified whose clean\n"
    "                                    form is in the index already\n"
    "  filter-process                    git's long-running filter protocol "
    "(filter.ostrel.process)\n"
    "  merge BASE OURS THEIRS [SIZE [PATH [LABELS]]]\n"
    "                                    merge notebooks cell by cell into OURS "
    "(merge.ostrel.driver); 1 on\n"
    "                                    conflicts\n"
    "  -h, --help                        this text (also `git-ostrel help`)\n"
    "  -V, --version                     \"git-ostrel 1.0\"\n";

// The -V row of kHelp quotes this text without its line feed, so a new version number has to be
// entered in both places.
inline constexpr std::string_view kVersion = "git-ostrel 1.0\n";

}  // namespace ostrel::git
