// What the command line asks of one run, typed once by the driver: the steps below it never see
// the command line.
#pragma once

#include <string_view>

#include "cli/args.hpp"
#include "command.hpp"
#include "pipeline/pipeline.hpp"

namespace ostrel {

struct RunOptions {
  std::string_view path;  // raw bytes of the input argument
  bool path_is_utf8 = true;
  pipeline::Options pipeline;
};

inline RunOptions run_options(const cli::ParsedArgs& args) {
  const cli::FirstValue input = args.first_value(arg::input);
  RunOptions options;
  options.path = input.text;
  options.path_is_utf8 = input.kind == cli::FirstValue::Kind::text;
  if (args.is_given(arg::filter_cells)) {
    const cli::FirstValue filter = args.first_value(arg::filter_cells);
    options.pipeline.filter =
        pipeline::Filter{filter.text, filter.kind == cli::FirstValue::Kind::text};
  }
  options.pipeline.clear_code = args.is_given(arg::clear_code);
  options.pipeline.clear_output = args.is_given(arg::clear_output);
  return options;
}

}  // namespace ostrel
