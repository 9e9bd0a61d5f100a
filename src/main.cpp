// The ostrel driver: parse the command line, read the notebook, pass its cells through the
// pipeline, print the compact text. The only place that reports failures and picks the status.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "cli/args.hpp"
#include "command.hpp"
#include "notebook/mapping.hpp"
#include "notebook/read_error.hpp"
#include "notebook/source.hpp"
#include "pipeline/pipeline.hpp"

namespace {

constexpr int kFailureStatus = 1;

// Writes all of text to fd, repeating interrupted and short writes. A descriptor that is not
// open at all counts as written. Returns 0 or the system's error number.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? 0 : errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int report(std::string_view what) {
  std::string line = "ostrel: ";
  line += what;
  line += '\n';
  (void)write_all(STDERR_FILENO, line);
  return kFailureStatus;
}

// A large notebook's model and output text are built in fresh memory, whose first touch costs
// several times more with small pages than with huge ones. For a large input the heap is grown
// once by an estimate of what the run needs and advised for huge pages, and every block, large
// ones included, is then taken from it (the address space costs nothing until it is touched).
constexpr std::size_t kLargeInput = std::size_t{8} << 20;

void prepare_heap(std::size_t input_size) {
  if (input_size < kLargeInput) return;
  const std::size_t estimate =
      std::min<std::size_t>(3 * input_size + (std::size_t{64} << 20), std::size_t{1} << 30);
  ::mallopt(M_MMAP_MAX, 0);              // no separate mappings: every block from the heap
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);  // and the heap is never handed back during the run
  ::mallopt(M_TOP_PAD, 64 << 20);        // it grows in large steps past the estimate
  const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  void* block = std::malloc(estimate);
  const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  std::free(block);
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t begin = (before + kPage - 1) & ~(kPage - 1);
  if (block != nullptr && after > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), after - begin, MADV_HUGEPAGE);  // a hint
  }
}

// The notebook and the output text of a run stay allocated until the process ends, which hands
// their memory back at once: freeing a large model piece by piece would cost a noticeable part of
// the run. Held here, they stay reachable for leak checkers.
ostrel::notebook::Notebook* g_notebook = nullptr;
std::string* g_text = nullptr;

int run(const ostrel::cli::ParsedArgs& args) {
  using namespace ostrel;

  auto input = args.first_value("input");
  if (input.kind != cli::FirstValue::Kind::text) {
    return report("the input path is not valid UTF-8");
  }
  const std::string path(input.text);

  notebook::Notebook& nb = *(g_notebook = new notebook::Notebook);
  std::size_t size_hint = 0;
  {
    auto source = notebook::FileSource::open(path);
    if (!source) return report(path + ": " + notebook::system_error_text(source.error()));
    size_hint = source->size_hint();
    prepare_heap(size_hint);
    // Outputs that -o will empty are checked as they are read but not kept.
    auto read =
        notebook::read_notebook(*source, {.drop_code_outputs = args.is_given("clear_output")});
    if (!read) return report(path + ": " + read.error().shown());
    nb = std::move(*read);
  }  // the file is closed here, before the cells are processed
  // The copies left behind by lists that grew while the notebook was read go back to the system
  // before the output text takes its memory.
  if (size_hint >= kLargeInput) ::malloc_trim(0);

  auto cells = pipeline::run(std::move(nb.cells), args);
  if (!cells) return report("the filter text is not valid UTF-8");
  nb.cells = std::move(*cells);

  std::string& text = *(g_text = new std::string(notebook::write_notebook(nb, size_hint + 64)));
  text += '\n';
  if (int error = write_all(STDOUT_FILENO, text); error != 0) {
    return report("cannot write the output: " + notebook::system_error_text(error));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write into a closed pipe becomes an ordinary write error.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    auto args = ostrel::cli::parse_or_exit(ostrel::kCommand, argc, argv);
    return run(args);
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  }
}
