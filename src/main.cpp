// The ostrel driver: parse the command line, read the notebook, pass its cells through the
// pipeline, print the compact text. The only place that reports failures and picks the status.
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "cli/args.hpp"
#include "json/document.hpp"
#include "notebook/mapping.hpp"
#include "pipeline/pipeline.hpp"
#include "run_options.hpp"
#include "sys/error_text.hpp"
#include "sys/output.hpp"
#include "sys/process.hpp"
#include "sys/source.hpp"

namespace {

using namespace ostrel;

int report(std::string_view what) {
  std::string line = "ostrel: ";
  line += what;
  line += '\n';
  (void)sys::write_all(sys::Stream::err, line);
  return sys::kFailureStatus;
}

// The notebook and the output text of a run stay allocated until the process ends, which hands
// their memory back at once. Held here, they stay reachable for leak checkers.
notebook::Notebook* g_notebook = nullptr;
std::string* g_text = nullptr;

int run(const RunOptions& options) {
  if (!options.path_is_utf8) return report("the input path is not valid UTF-8");
  const std::string path(options.path);

  std::string& text = *(g_text = new std::string);
  bool filter_failed = false;  // reported once the whole notebook has been read
  {
    auto source = sys::FileSource::open(path);
    if (!source) return report(path + ": " + sys::system_error_text(source.error()));
    const std::size_t size_hint = source->size_hint();
    text.reserve(size_hint + 64);
    text += notebook::kBeforeCells;
    // Each cell goes through the pipeline and into the text as soon as it is read.
    bool first = true;
    const notebook::CellSink sink = [&](const json::Document& document, notebook::Cell& cell) {
      if (filter_failed) return;
      auto keep = pipeline::apply(document, cell, options.pipeline);
      if (!keep) {
        filter_failed = true;
        return;
      }
      if (!*keep) return;
      if (!first) text += ',';
      first = false;
      notebook::write_cell(text, document, cell);
    };
    // Outputs that -o will empty are checked as they are read but not kept.
    auto read = notebook::read_notebook(
        *source, {.drop_code_outputs = options.pipeline.clear_output}, size_hint + 1, sink);
    if (!read) return report(path + ": " + read.error().shown());
    g_notebook = new notebook::Notebook(std::move(*read));
  }  // the file is closed here
  if (filter_failed) return report("the filter text is not valid UTF-8");

  notebook::write_after_cells(text, *g_notebook);
  text += '\n';
  if (const int error = sys::write_all(sys::Stream::out, text); error != 0) {
    return report("cannot write the output: " + sys::system_error_text(error));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sys::ignore_broken_pipe();
  sys::use_binary_streams();
  try {
    const cli::ParsedArgs args = cli::parse_or_exit(kCommand, sys::arguments(argc, argv));
    return run(run_options(args));
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  }
}
