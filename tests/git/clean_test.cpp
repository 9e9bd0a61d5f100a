/*
 * Runs notebooks through clean_notebook and compares the text, the summary of findings and the
 * error messages with literal expectations. The function is used in two forms, one appending to a
 * string and one handing pieces to a LayoutSink, and the tests hold them to the same results. Most
 * checks go through cleaned(), which folds a success or an error into one string. Several feed a
 * clean form back in, since cleaning it again must change nothing.
 */
#include "git/clean/clean.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::git {
namespace {

// The clean form of input, or its error as shown.
std::string cleaned(std::string_view input, CleanSummary* summary = nullptr) {
  std::string out;
  auto got = clean_notebook(input, &out);
  // On an error the caller's summary stays as it was, and the prefix keeps the message from
  // passing for a notebook.
  if (!got) return "error: " + got.error().shown();
  if (summary != nullptr) *summary = *got;
  return out;
}

struct LayoutCase {
  const char* name;
  const char* input;
  const char* clean;
};

const std::vector<LayoutCase>& layout_cases() {
  // Numbers are respelled by value, but an integer keeps its digits: 1E+2 becomes 100.0 and 0.1000
  // becomes 0.1, while the 23-digit integer, too large for 64 bits, stays whole. In the sorting
  // case U+FF01 comes before the emoji U+1F600. Comparing UTF-16 units would reverse them, as the
  // emoji starts with the surrogate D83D.
  static const std::vector<LayoutCase> cases = {
      {"nesting, sorted keys and empty containers",
       R"({"b":{},"a":[],"c":[1,{"y":null,"x":true,"w":false}]})",
       "{\n \"a\": [],\n \"b\": {},\n \"c\": [\n  1,\n  {\n   \"w\": false,\n   \"x\": true,\n"
       "   \"y\": null\n  }\n ]\n}\n"},
      {"numbers and strings in the application's spelling",
       R"({"n":[1.0,-0,1E+2,0.1000,12345678901234567890123],"s":["\u00e9\/","é","\ud83d\ude00"]})",
       "{\n \"n\": [\n  1.0,\n  0,\n  100.0,\n  0.1,\n  12345678901234567890123\n ],\n"
       " \"s\": [\n  \"é/\",\n  \"é\",\n  \"😀\"\n ]\n}\n"},
      {"keys sorted by code point, escaped keys by what they decode to",
       R"({"😀":1,"！":2,"é":3,"\u0062":4,"a":5,"Z":6})",
       "{\n \"Z\": 6,\n \"a\": 5,\n \"b\": 4,\n \"é\": 3,\n \"！\": 2,\n \"😀\": 1\n}\n"},
      {"the last of duplicate keys stays", R"({"a":1,"b":2,"a":3})",
       "{\n \"a\": 3,\n \"b\": 2\n}\n"},
      {"whitespace of any kind between tokens", "\r\n{ \"a\" :\t[ ]\n}\n\n", "{\n \"a\": []\n}\n"},
  };
  return cases;
}

TEST(CleanLayout, WritesTheApplicationLayoutWithTheInputText) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    const std::string once = cleaned(c.input);
    EXPECT_EQ(once, c.clean);
    EXPECT_EQ(cleaned(once), once);  // a clean form passes through byte for byte
  }
}

// A clean form handed over piece by piece is the clean form, and a sink that stops gets no more.
TEST(CleanLayout, PiecesHandedToASinkMakeTheSameText) {
  // The 3000 cells and the string of 300000 characters make the text long enough to reach the sink
  // in several pieces.
  std::string notebook = R"({"cells":[)";
  for (int i = 0; i < 3000; ++i) {
    notebook += i == 0 ? "" : ",";
    // The last raw string needs the delimiter j because its text contains a parenthesis followed
    // by a quote, which would end a plain one. The \n in it stays a JSON escape.
    notebook += R"({"cell_type":"code","execution_count":1,"metadata":{},"outputs":[1],)"
                R"("source":"x = )" +
                std::to_string(i) + R"j(\nprint(x)"})j";
  }
  notebook += R"(],"metadata":{"big":")" + std::string(300000, 'b') + R"("},"nbformat":4})";
  struct Kept {
    std::string text;
    std::size_t pieces = 0;
    std::size_t stop_after = 0;  // 0: never
  };
  // The lambda captures nothing; its state comes in through the context pointer, so one function
  // serves the three Kept objects.
  const auto take = [](void* context, std::string_view piece) {
    auto& kept = *static_cast<Kept*>(context);
    EXPECT_FALSE(piece.empty());
    kept.text += piece;
    // The count is raised before the comparison, so it starts at 1 and a stop_after of 0 is not
    // met. With 2, the second call returns false.
    return ++kept.pieces != kept.stop_after;
  };
  Kept whole;
  ASSERT_TRUE(clean_notebook(notebook, LayoutSink{take, &whole}, CleanSettings::defaults()));
  EXPECT_EQ(whole.text, cleaned(notebook));
  EXPECT_GT(whole.pieces, 3U);
  Kept stopped;
  stopped.stop_after = 2;
  // A sink that stops is not an error: the call still succeeds.
  ASSERT_TRUE(clean_notebook(notebook, LayoutSink{take, &stopped}, CleanSettings::defaults()));
  EXPECT_EQ(stopped.pieces, 2U);
  Kept failed;
  EXPECT_FALSE(
      clean_notebook("{\"cells\":[}", LayoutSink{take, &failed}, CleanSettings::defaults()));
  EXPECT_EQ(failed.pieces, 0U);  // nothing of a notebook that cannot be read
}

// The clean form handed to a sink (read a cell at a time where the notebook allows it) and the one
// appended to a string (read whole) agree on every notebook: the same text, the same findings, or
// the same message.
TEST(CleanLayout, CellByCellAgreesWithTheWholeReading) {
  // Besides plain notebooks, the list has shapes that could part the two readings: a "cells" key
  // written with an escape, a duplicate "cells", an object in its place, format 3 with worksheets
  // or with top-level cells, and no nbformat. The last three fail after a well-formed first cell.
  const std::vector<std::string> notebooks = {
      R"({"metadata":{"widgets":1,"k":2},"nbformat":4,"attachments":{},"cells":[)"
      R"({"cell_type":"code","execution_count":2,"metadata":{"tags":["keep_output"]},)"
      R"("outputs":[{"data":{"text/plain":"1.50"}}],"source":"a\nb"},)"
      R"({"cell_type":"code","execution_count":3,"metadata":{"trusted":true},"outputs":[1],)"
      R"("source":[" ","\n"]},)"
      R"({"cell_type":"markdown","metadata":{},"source":["\u00e9\/\ud800"]},7,[1.0e2]]})",
      R"({"c\u0065lls":[{"cell_type":"code","outputs":[1],"source":""}],"nbformat":4})",
      R"({"cells":[{"cell_type":"code","outputs":[1]}],"cells":[],"nbformat":4})",
      R"({"cells":{"a":1},"nbformat":4})",
      R"({"cells":[],"nbformat":3,"worksheets":[{"cells":[{"cell_type":"code","input":"",)"
      R"("prompt_number":1,"outputs":[1]}]}]})",
      R"({"nbformat":3,"cells":[{"cell_type":"code","outputs":[1],"source":"x"}]})",
      R"({"cells":[]})",
      "[1]",
      R"({"cells":[{"cell_type":"code","outputs":[1]},{"cell_type":"code","outputs":[1,]}]})",
      R"({"cells":[{"cell_type":"code","outputs":[1]}]} x)",
      R"({"cells":[{"cell_type":"code","outputs":[1]},)",
  };
  CleanSettings drop = CleanSettings::defaults();
  drop.drop_empty_cells = true;
  // A braced list in a range-for needs one element type, so the pointer to the non-const drop is
  // cast to match the other.
  for (const CleanSettings* settings :
       {&CleanSettings::defaults(), static_cast<const CleanSettings*>(&drop)}) {
    for (const std::string& notebook : notebooks) {
      SCOPED_TRACE(notebook);
      std::string whole;
      auto by_string = clean_notebook(notebook, &whole, *settings);
      std::string pieces;
      const auto take = [](void* context, std::string_view piece) {
        *static_cast<std::string*>(context) += piece;
        return true;
      };
      auto by_sink = clean_notebook(notebook, LayoutSink{take, &pieces}, *settings);
      // Both must succeed or both fail before either result is opened; a mismatch ends the whole
      // test, not just this notebook.
      ASSERT_EQ(by_string.has_value(), by_sink.has_value());
      if (!by_string) {
        EXPECT_EQ(by_sink.error().shown(), by_string.error().shown());
        // Even when the first cell was well formed, the sink must have received nothing by the
        // time a later fault is found.
        EXPECT_EQ(pieces, "");
        continue;
      }
      EXPECT_EQ(pieces, whole);
      EXPECT_EQ(by_sink->cells_with_outputs, by_string->cells_with_outputs);
      EXPECT_EQ(by_sink->cells_with_counts, by_string->cells_with_counts);
      EXPECT_EQ(by_sink->metadata_keys, by_string->metadata_keys);
      EXPECT_EQ(by_sink->empty_cells, by_string->empty_cells);
    }
  }
}

TEST(Clean, EmptiesOutputsAndCountsOfCodeCellsOnly) {
  const char* input =
      R"({"cells":[)"
      R"({"cell_type":"code","execution_count":3,"id":"c1","metadata":{"k":[1]},)"
      R"("outputs":[{"output_type":"stream","name":"stdout","text":["hi\n"]}],"source":["x"]},)"
      R"({"cell_type":"co\u0064e","execution_count":null,"outputs":[{"output_type":"error"}]},)"
      R"({"cell_type":"code","execution_count":7,"outputs":[]},)"
      R"({"attachments":{"a.png":{"image/png":"iVBO"}},"cell_type":"markdown","outputs":[1],)"
      R"("execution_count":1,"source":"m"})"
      R"(],"metadata":{"execution_count":4,"outputs":[1]},"nbformat":4,"nbformat_minor":5})";
  CleanSummary summary;
  const std::string out = cleaned(input, &summary);
  EXPECT_EQ(summary.cells_with_outputs, 2U);
  EXPECT_EQ(summary.cells_with_counts, 2U);
  // The markdown cell and the notebook metadata keep their outputs and execution_count. The
  // markdown source "m", a plain string, is written as a list of one line.
  const std::string expected =
      "{\n \"cells\": [\n  {\n   \"cell_type\": \"code\",\n   \"execution_count\": null,\n"
      "   \"id\": \"c1\",\n   \"metadata\": {\n    \"k\": [\n     1\n    ]\n   },\n"
      "   \"outputs\": [],\n   \"source\": [\n    \"x\"\n   ]\n  },\n"
      "  {\n   \"cell_type\": \"code\",\n   \"execution_count\": null,\n   \"outputs\": []\n"
      "  },\n  {\n   \"cell_type\": \"code\",\n   \"execution_count\": null,\n   \"outputs\": []\n"
      "  },\n  {\n   \"attachments\": {\n    \"a.png\": {\n     \"image/png\": \"iVBO\"\n    }\n"
      "   },\n   \"cell_type\": \"markdown\",\n   \"execution_count\": 1,\n   \"outputs\": [\n"
      "    1\n   ],\n   \"source\": [\n    \"m\"\n   ]\n  }\n ],\n \"metadata\": {\n"
      "  \"execution_count\": 4,\n  \"outputs\": [\n   1\n  ]\n },\n \"nbformat\": 4,\n"
      " \"nbformat_minor\": 5\n}\n";
  EXPECT_EQ(out, expected);
  // With a null output only the findings are wanted, and a clean form must have none.
  EXPECT_FALSE(clean_notebook(out, nullptr)->found_any());
}

TEST(Clean, FormatThreeCellsInWorksheetsCountUnderPromptNumber) {
  const char* input =
      R"({"metadata":{},"nbformat":3,"worksheets":[{"cells":[)"
      R"({"cell_type":"code","input":["1"],"language":"python","outputs":[{"text":["1"]}],)"
      R"("prompt_number":1},{"cell_type":"code","execution_count":2,"input":[],"outputs":[]}]}]})";
  CleanSummary summary;
  const std::string out = cleaned(input, &summary);
  // Both findings come from the first cell. The second has empty outputs and no prompt_number.
  EXPECT_EQ(summary.cells_with_outputs, 1U);
  EXPECT_EQ(summary.cells_with_counts, 1U);
  EXPECT_NE(out.find("\"prompt_number\": null"), std::string::npos) << out;
  EXPECT_NE(out.find("\"execution_count\": 2"), std::string::npos) << out;  // not a count here
}

TEST(Clean, MalformedInputGetsTheReaderMessageWithItsPosition) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"{\"cells\": [\n  1,,\n]}", "error: expected value at line 2 column 5"},
      {"{\"a\": 1} x", "error: trailing characters at line 1 column 10"},
      {"{\"a\": \"\xff\"}", "error: invalid unicode code point at line 1 column 9"},
      {"{\"a\": 01}", "error: invalid number at line 1 column 8"},
      {"[1, 2]", "error: not a notebook: the document is not a JSON object"},
      {std::string(200, '[') + std::string(200, ']'),
       "error: recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [input, error] : cases)
    EXPECT_EQ(cleaned(input), error) << input;
}

TEST(Clean, NestingUpToTheReaderLimitIsIndentedAllTheWay) {
  // The object and 126 arrays make 127 levels, one fewer than the depth at which the case of 200
  // brackets above fails.
  const std::string input = "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}";
  const std::string out = cleaned(input);
  ASSERT_EQ(out.substr(0, 8), "{\n \"a\": ");
  // The first array opens on the line of its key and the second is indented by 2, so the 126th,
  // being empty, is "[]" after 126 spaces. The leading newline makes the search match that exact
  // indent.
  std::string innermost(1, '\n');
  innermost.append(126, ' ').append("[]\n");
  EXPECT_NE(out.find(innermost), std::string::npos);
  EXPECT_EQ(cleaned(out), out);
}

}  // namespace
}  // namespace ostrel::git
