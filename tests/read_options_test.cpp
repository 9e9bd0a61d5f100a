// Reading with drop_code_outputs (what -o asks for): the outputs of a code cell are read by the
// same rules as when they are kept, so every input gives the same error with the same position,
// and only the kept value differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/mapping.hpp"
#include "support/reader_support.hpp"
#include "sys/source.hpp"

namespace {

using namespace ostrel::notebook;
using namespace ostrel::json;
using namespace ostrel::sys;

using ostrel::notebook::testing::ChunkedSource;

// The error text with its position, or "ok".
std::string outcome(std::string_view doc, bool drop, std::size_t chunk, bool fail_at_end) {
  ChunkedSource source(doc, chunk, fail_at_end);
  auto nb = read_notebook(source, {.drop_code_outputs = drop});
  return nb ? "ok" : nb.error().shown();
}

// Both ways of reading agree on doc, read whole and byte by byte, and with a read error where
// the input ends.
void expect_same_outcome(std::string_view doc) {
  for (std::size_t chunk : {std::size_t{1}, doc.size() + 1}) {
    for (bool fail_at_end : {false, true}) {
      EXPECT_EQ(outcome(doc, true, chunk, fail_at_end), outcome(doc, false, chunk, fail_at_end))
          << "document: " << doc << " chunk " << chunk << (fail_at_end ? " failing" : "");
    }
  }
}

std::string notebook_with(std::string_view cell) {
  return R"({"cells":[)" + std::string(cell) +
         R"(],"metadata":{},"nbformat":4,"nbformat_minor":5})";
}

// The places where a value can stand in a cell's outputs, dropped or not.
std::vector<std::string> placements(std::string_view value) {
  const std::string v(value);
  return {
      notebook_with(R"({"cell_type":"code","source":[],"outputs":[)" + v + "]}"),
      notebook_with(R"({"cell_type":"code","source":[],"outputs":[1,)" + v + R"(,"x"]})"),
      notebook_with(R"({"cell_type":"code","source":[],"outputs":)" + v + "}"),
      notebook_with(R"({"cell_type":{"code":null},"outputs":[)" + v + R"(],"source":[]})"),
      notebook_with(R"(["code",null,[],null,[)" + v + "]]"),
      notebook_with(R"({"outputs":[)" + v + R"(],"cell_type":"code","source":[]})"),
      notebook_with(R"({"cell_type":"markdown","source":[],"outputs":[)" + v + "]}"),
  };
}

TEST(ReadOptions, DroppedOutputsFailAsKeptOnesDo) {
  const std::string deep_array = std::string(130, '[') + std::string(130, ']');
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 126; ++i)
      s += R"({"k":)";
    return s + "1" + std::string(126, '}');
  }();
  const std::vector<std::string> values = {
      // Well-formed values of every kind.
      R"({"data":{"text/plain":["a\n","b"]},"metadata":{},"output_type":"stream"})",
      R"({"b":1,"a":[true,false,null],"a":-0.0})", R"("é\u00e9\ud83d\ude00")",
      "18446744073709551616", "-9223372036854775809", "1e-400", "[]", "{}", "null",
      // Malformed ones, each with its own message and position.
      "\"\xff\"", "\"\xc3\"", "\"\\ud83d\"", "\"\\udc00\"", "\"\\x\"", "\"a\tb\"", "\"abc", "1e400",
      "-", "01", "1.", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "nul", "tru", "x", "[",
      "{\"a\":", deep_array, deep_object,
      // Only the first of two errors counts.
      "[\"\xff\", 1e400]"};
  for (const auto& value : values) {
    for (const auto& doc : placements(value))
      expect_same_outcome(doc);
  }
}

TEST(ReadOptions, OnlyCodeOutputsAfterTheCellTypeAreDropped) {
  const std::string doc = notebook_with(R"({"cell_type":"code","source":[],"outputs":[1]},)"
                                        R"(["code",null,[],null,[2]],)"
                                        R"({"outputs":[3],"cell_type":"code","source":[]},)"
                                        R"({"cell_type":"markdown","source":[],"outputs":[4]},)"
                                        R"({"cell_type":"code","source":[],"outputs":null})");
  MemorySource source(doc);
  auto nb = read_notebook(source, {.drop_code_outputs = true});
  ASSERT_TRUE(nb) << nb.error().shown();
  ASSERT_EQ(nb->cells.size(), 5U);
  const auto outputs = [&](std::size_t i) {
    std::string out;
    write_value(out, nb->document, *nb->cells[i].outputs);
    return out;
  };
  EXPECT_EQ(outputs(0), "[]");
  EXPECT_EQ(outputs(1), "[]");
  EXPECT_EQ(outputs(2), "[3]");
  EXPECT_EQ(outputs(3), "[4]");
  EXPECT_FALSE(nb->cells[4].outputs.has_value());
}

// Every file of the JSON conformance suite as a code cell's output: accepted or rejected alike,
// with the same message at the same position.
TEST(ReadOptions, ConformanceSuiteAsOutputs) {
  const std::filesystem::path dir = OSTREL_CONFORMANCE_DIR;
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no conformance suite at " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string value((std::istreambuf_iterator<char>(in)), {});
    for (const auto& doc : placements(value)) {
      for (std::size_t chunk : {std::size_t{7}, doc.size() + 1}) {
        EXPECT_EQ(outcome(doc, true, chunk, false), outcome(doc, false, chunk, false))
            << entry.path().filename() << " in " << doc;
      }
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

// Read cell by cell into a sink that writes each cell at once (as the driver does), with the kept
// input cut wherever text is no longer pointed into: the same text, or the same error.
std::string streamed(std::string_view doc, bool drop, std::size_t chunk, bool fail_at_end) {
  ChunkedSource source(doc, chunk, fail_at_end);
  std::string text(kBeforeCells);
  bool first = true;
  const CellSink sink = [&](const Document& document, const Cell& cell) {
    if (!first) text += ',';
    first = false;
    write_cell(text, document, cell);
  };
  auto nb = read_notebook(source, {.drop_code_outputs = drop, .min_cut = 1}, 0, sink);
  if (!nb) return nb.error().shown();
  EXPECT_TRUE(nb->cells.empty());
  write_after_cells(text, *nb);
  return text;
}

std::string kept(std::string_view doc, bool drop, std::size_t chunk, bool fail_at_end) {
  ChunkedSource source(doc, chunk, fail_at_end);
  auto nb = read_notebook(source, {.drop_code_outputs = drop});
  return nb ? write_notebook(*nb) : nb.error().shown();
}

TEST(ReadOptions, CellByCellGivesTheSameTextAndErrors) {
  const std::string big(70000, 'x');  // longer than the stretch worth a cut by default
  const std::string docs[] = {
      R"({"metadata":{"k\u00e9y":[1,2.50,"\u0041"]},"cells":[)"
      R"({"cell_type":"code","source":["a\n","b"],"outputs":[{"x":1e5}],"execution_count":3},)"
      R"({"cell_type":"markdown","metadata":{"b":1,"a":2},"source":["\ud83d\ude00"]},)"
      R"(["code",null,[],null,[{"data":")" +
          big +
          R"("}]],)"
          R"({"outputs":[1],"cell_type":"code","source":[]}],"nbformat":4,"nbformat_minor":5})",
      notebook_with(R"({"cell_type":"code","source":[],"outputs":[")" + big +
                    R"("]},)"
                    R"({"cell_type":"raw","source":["c"],"metadata":{"\u0000":null}})"),
      notebook_with(R"({"cell_type":"code","source":[],"outputs":[]},{"cell_type":"raw"})"),
      notebook_with(R"({"cell_type":"code","source":[],"outputs":[1]},{"cell_type":"raw",)"),
      notebook_with(R"({"cell_type":"code","source":[],"outputs":[")" + big +
                    R"("]},)"
                    R"({"cell_type":"code","source":[],"outputs":[1,]})"),
  };
  for (const std::string& doc : docs) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
      for (const bool drop : {false, true}) {
        EXPECT_EQ(streamed(doc, drop, chunk, false), kept(doc, drop, chunk, false))
            << doc.substr(0, 120) << " chunk " << chunk << (drop ? " dropping" : "");
        EXPECT_EQ(streamed(doc, drop, chunk, true), kept(doc, drop, chunk, true));
      }
    }
  }
}

}  // namespace
