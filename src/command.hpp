// The identity of the ostrel command and its argument table, in definition order.
#pragma once

#include <array>
#include <string_view>

#include "cli/args.hpp"

namespace ostrel {

// The ids by which the program asks for its arguments.
namespace arg {
inline constexpr std::string_view input = "input";
inline constexpr std::string_view filter_cells = "filter_cells";
inline constexpr std::string_view clear_code = "clear_code";
inline constexpr std::string_view clear_output = "clear_output";
}  // namespace arg

inline constexpr std::array<cli::ArgSpec, 6> kArguments{{
    {arg::input, 0, "", cli::ArgKind::positional, true, "Sets the input file"},
    {arg::filter_cells, 'f', "filter", cli::ArgKind::option, false, "Filter cells by source"},
    {arg::clear_code, 'c', "clear_code", cli::ArgKind::flag, false, "Clear code cell source"},
    {arg::clear_output, 'o', "clear_output", cli::ArgKind::flag, false, "Clear code cell output"},
    {"help", 'h', "help", cli::ArgKind::flag, false, "Prints help information",
     cli::ArgAction::show_help},
    {"version", 'V', "version", cli::ArgKind::flag, false, "Prints version information",
     cli::ArgAction::show_version},
}};

inline constexpr cli::CommandSpec kCommand{"ostrel", "1.0", "Tavrolin", "Jupyter Notebook tools",
                                           kArguments};

}  // namespace ostrel
