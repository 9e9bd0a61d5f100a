/*
 * Reads the three versions of a notebook, merges them as notebooks and replaces the file of our
 * side with the result. When merge_notebooks gives no result, the same operands and markers go to
 * git's merge of lines. Both ways end in 0 for a merge without conflicts and 1 for one with them,
 * while a Failure stands for a merge that could not be carried out.
 */
#include "git/commands/merge_command.hpp"

#include <array>
#include <charconv>

#include "git/merge/merge.hpp"
#include "git/repo/run_git.hpp"
#include "git/repo/shown_path.hpp"
#include "sys/error_text.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

// A label operand, unless git left its placeholder as it was (git before 2.44 knows no labels).
std::string_view label(const std::vector<std::string>& operands, std::size_t at,
                       std::string_view placeholder, std::string_view otherwise) {
  // Returns a view of the operand or of the fallback text, so operands must outlive the result.
  if (at >= operands.size() || operands[at].empty() || operands[at] == placeholder) {
    return otherwise;
  }
  return operands[at];
}

// git's own merge of lines, into the file ours.
std::expected<int, Failure> merge_as_lines(const std::vector<std::string>& operands,
                                           const Markers& m) {
  // merge-file wants the current file first, then the base, then the other side, whereas the
  // operands start with the base; hence 1, 0, 2. The labels follow the same order.
  auto ran = run_git({"merge-file", "-q", "--marker-size=" + std::to_string(m.size), "-L",
                      std::string(m.ours), "-L", std::string(m.base), "-L", std::string(m.theirs),
                      operands[1], operands[0], operands[2]});
  if (!ran) return std::unexpected(ran.error());
  // git merge-file exits with the number of conflicts, capped at 127, and with a higher status on
  // an error. So 3 conflicts become 1 here, and 255 becomes a Failure.
  if (ran->status < 0 || ran->status > 127) {
    return std::unexpected(
        Failure{joined({"git merge-file ended with status ", std::to_string(ran->status)})});
  }
  return ran->status == 0 ? 0 : 1;
}

}  // namespace

std::expected<int, Failure> merge_command(const std::vector<std::string>& operands) {
  Markers markers;
  if (operands.size() > 3) {
    const std::string& size = operands[3];
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), markers.size);
    // The whole operand has to be a number: "7" passes, while "7x", an empty operand and "0" are
    // refused.
    if (error != std::errc() || end != size.data() + size.size() || markers.size == 0) {
      return std::unexpected(Failure{joined({"merge: not a marker size: ", size})});
    }
  }
  // Operand 4, the path, is not read here, so the labels start at 5.
  markers.base = label(operands, 5, "%S", "base");
  markers.ours = label(operands, 6, "%X", "ours");
  markers.theirs = label(operands, 7, "%Y", "theirs");
  std::array<std::string, 3> texts;
  // Indexed without a check: the caller has to pass at least three operands.
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = sys::read_file(operands[i]);
    if (!text) {
      return std::unexpected(
          Failure{joined({shown_path(operands[i]), ": ", sys::system_error_text(text.error())})});
    }
    texts[i] = std::move(*text);
  }
  auto merged = merge_notebooks(texts[0], texts[1], texts[2], markers);
  if (!merged) return merge_as_lines(operands, markers);
  if (auto written = sys::replace_file(operands[1], merged->text); !written) {
    return std::unexpected(
        Failure{joined({shown_path(operands[1]), ": ", sys::system_error_text(written.error())})});
  }
  return merged->conflicts == 0 ? 0 : 1;
}

}  // namespace ostrel::git
