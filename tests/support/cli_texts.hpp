// The help screen of the ostrel command, byte for byte, as the command-line tests expect it.
#pragma once

#include <string_view>

namespace ostrel::testing {

inline constexpr std::string_view kHelp = R"(ostrel 1.0
Tavrolin
Jupyter Notebook tools

USAGE:
    ostrel [FLAGS] [OPTIONS] <input>

ARGS:
    <input>    Sets the input file

FLAGS:
    -c, --clear_code      Clear code cell source
    -o, --clear_output    Clear code cell output
    -h, --help            Prints help information
    -V, --version         Prints version information

OPTIONS:
    -f, --filter <filter_cells>    Filter cells by source
)";

}  // namespace ostrel::testing
