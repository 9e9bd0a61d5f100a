// The identity of the ostrel command and its argument table, in definition order.
#pragma once

#include <array>

#include "cli/args.hpp"

namespace ostrel {

inline constexpr std::array<cli::ArgSpec, 6> kArguments{{
    {"input", 0, "", cli::ArgKind::positional, true, "Sets the input file"},
    {"filter_cells", 'f', "filter", cli::ArgKind::option, false, "Filter cells by source"},
    {"clear_code", 'c', "clear_code", cli::ArgKind::flag, false, "Clear code cell source"},
    {"clear_output", 'o', "clear_output", cli::ArgKind::flag, false, "Clear code cell output"},
    {"help", 'h', "help", cli::ArgKind::flag, false, "Prints help information",
     cli::ArgAction::show_help},
    {"version", 'V', "version", cli::ArgKind::flag, false, "Prints version information",
     cli::ArgAction::show_version},
}};

inline constexpr cli::CommandSpec kCommand{"ostrel", "1.0", "Tavrolin", "Jupyter Notebook tools",
                                           kArguments};

}  // namespace ostrel
