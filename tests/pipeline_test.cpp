// The cell pipeline: which cells survive and what clearing does to them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command.hpp"
#include "notebook/mapping.hpp"
#include "pipeline/pipeline.hpp"
#include "run_options.hpp"
#include "sys/source.hpp"

namespace {

using ostrel::cli::ParsedArgs;
using ostrel::notebook::Cell;
using ostrel::notebook::CellType;

ParsedArgs parse(std::vector<std::string_view> args) {
  args.insert(args.begin(), "ostrel");
  auto outcome = ostrel::cli::parse(ostrel::kCommand, args, false);
  EXPECT_TRUE(std::holds_alternative<ParsedArgs>(outcome));
  return std::get<ParsedArgs>(std::move(outcome));
}

// Runs the pipeline over the cells of a notebook text and writes the result back.
std::string run(std::string_view cells_json, std::vector<std::string_view> args) {
  std::string text = R"({"cells":)" + std::string(cells_json) +
                     R"(,"metadata":{},"nbformat":4,"nbformat_minor":5})";
  ostrel::sys::MemorySource source(text);
  auto nb = ostrel::notebook::read_notebook(source);
  EXPECT_TRUE(nb.has_value()) << nb.error().shown();
  const ParsedArgs parsed = parse(std::move(args));
  auto cells = ostrel::pipeline::run(nb->document, std::move(nb->cells),
                                     ostrel::run_options(parsed).pipeline);
  EXPECT_TRUE(cells.has_value());
  nb->cells = std::move(*cells);
  std::string out = ostrel::notebook::write_notebook(*nb);
  const std::string_view prefix = R"({"cells":)";
  const std::string_view suffix = R"(,"metadata":{},"nbformat":4,"nbformat_minor":5})";
  return out.substr(prefix.size(), out.size() - prefix.size() - suffix.size());
}

constexpr std::string_view kMixed =
    R"([{"cell_type":"markdown","source":["Intro\n","TODO: write"]},)"
    R"({"cell_type":"code","metadata":{"a":1},"source":["x = 1\n","y = 2"],"execution_count":7,"outputs":[1]},)"
    R"({"cell_type":"code","source":["todo"]},)"
    R"({"cell_type":"raw","source":[]},)"
    R"({"cell_type":"raw","source":["TODO"],"outputs":[2]}])";

struct Case {
  const char* name;
  std::vector<std::string_view> args;
  const char* expected;
};

class PipelineCases : public ::testing::TestWithParam<Case> {};

TEST_P(PipelineCases, KeepsDropsAndClearsCells) {
  EXPECT_EQ(run(kMixed, GetParam().args), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, PipelineCases,
    ::testing::Values(
        Case{
            "no_options",
            {"in"},
            R"([{"cell_type":"markdown","source":["Intro\n","TODO: write"]},)"
            R"({"cell_type":"code","metadata":{"a":1},"source":["x = 1\n","y = 2"],"execution_count":7,"outputs":[1]},)"
            R"({"cell_type":"code","source":["todo"]},)"
            R"({"cell_type":"raw","source":[]},)"
            R"({"cell_type":"raw","source":["TODO"],"outputs":[2]}])"},
        // Case-sensitive, any cell type, never an empty source.
        Case{
            "filter_drops_any_kind",
            {"-f", "TODO", "in"},
            R"([{"cell_type":"code","metadata":{"a":1},"source":["x = 1\n","y = 2"],"execution_count":7,"outputs":[1]},)"
            R"({"cell_type":"code","source":["todo"]},)"
            R"({"cell_type":"raw","source":[]}])"},
        // Elements are never joined, but a line break inside one element matches.
        Case{
            "filter_within_one_element",
            {"-f", "1\ny", "in"},
            R"([{"cell_type":"markdown","source":["Intro\n","TODO: write"]},)"
            R"({"cell_type":"code","metadata":{"a":1},"source":["x = 1\n","y = 2"],"execution_count":7,"outputs":[1]},)"
            R"({"cell_type":"code","source":["todo"]},)"
            R"({"cell_type":"raw","source":[]},)"
            R"({"cell_type":"raw","source":["TODO"],"outputs":[2]}])"},
        Case{"filter_sees_source_before_clearing",
             {"-c", "-f", "x = 1", "in"},
             R"([{"cell_type":"markdown","source":["Intro\n","TODO: write"]},)"
             R"({"cell_type":"code","source":[]},)"
             R"({"cell_type":"raw","source":[]},)"
             R"({"cell_type":"raw","source":["TODO"],"outputs":[2]}])"},
        // Outputs become present and empty on every code cell; other kinds keep theirs.
        Case{
            "clear_output_code_only",
            {"-o", "in"},
            R"([{"cell_type":"markdown","source":["Intro\n","TODO: write"]},)"
            R"({"cell_type":"code","metadata":{"a":1},"source":["x = 1\n","y = 2"],"execution_count":7,"outputs":[]},)"
            R"({"cell_type":"code","source":["todo"],"outputs":[]},)"
            R"({"cell_type":"raw","source":[]},)"
            R"({"cell_type":"raw","source":["TODO"],"outputs":[2]}])"},
        Case{
            "clear_code_and_output",
            {"-co", "in"},
            R"([{"cell_type":"markdown","source":["Intro\n","TODO: write"]},)"
            R"({"cell_type":"code","metadata":{"a":1},"source":[],"execution_count":7,"outputs":[]},)"
            R"({"cell_type":"code","source":[],"outputs":[]},)"
            R"({"cell_type":"raw","source":[]},)"
            R"({"cell_type":"raw","source":["TODO"],"outputs":[2]}])"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(Pipeline, AllCellsDroppedLeavesAnEmptyList) {
  EXPECT_EQ(run(R"([{"cell_type":"code","source":["a"]},{"cell_type":"raw","source":["ba"]}])",
                {"-f", "a", "in"}),
            "[]");
}

TEST(Pipeline, FilterTextThatIsNotUtf8FailsOnlyWhenACellIsFiltered) {
  const ParsedArgs parsed = parse({"-f", "\xff", "in"});
  const auto options = ostrel::run_options(parsed).pipeline;
  const ostrel::json::Document none;
  EXPECT_TRUE(ostrel::pipeline::run(none, {}, options).has_value());
  std::vector<Cell> one(1);
  EXPECT_FALSE(ostrel::pipeline::run(none, std::move(one), options).has_value());
}

// Whether the source lines (a JSON array) contain needle.
bool source_contains(std::string_view lines, std::string_view needle) {
  auto doc = ostrel::json::Document::read(lines);
  EXPECT_TRUE(doc.has_value());
  return ostrel::pipeline::source_contains(*doc, doc->root(), needle);
}

TEST(Pipeline, EmptyFilterTextMatchesEveryNonEmptySource) {
  // The parser never delivers an empty filter; the search itself treats it as contained anywhere.
  EXPECT_TRUE(source_contains(R"([""])", ""));
  EXPECT_FALSE(source_contains("[]", ""));
  EXPECT_FALSE(source_contains(R"(["Café"])", "CAFÉ"));
  EXPECT_FALSE(source_contains(R"(["Cafe"])", "Café"));
}

TEST(Pipeline, FilterSearchesTheDecodedLines) {
  EXPECT_TRUE(source_contains(R"(["x", "a\u0062c"])", "abc"));
  EXPECT_TRUE(source_contains(R"(["caf\u00e9\n"])", "é\n"));
  EXPECT_FALSE(source_contains(R"(["a\\nb"])", "a\nb"));
  EXPECT_TRUE(source_contains(R"(["\ud83d\ude00!"])", "\xf0\x9f\x98\x80!"));
}

}  // namespace
