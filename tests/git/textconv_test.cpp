#include "git/commands/textconv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/clean/clean.hpp"

namespace ostrel::git {
namespace {

// The clean form of a notebook, rendered for people.
std::string rendered(std::string_view notebook) {
  std::string clean;
  if (!clean_notebook(notebook, &clean)) return "error: not a notebook";
  std::string out;
  if (!render_for_people(clean, out)) return "error: clean form not read";
  return out;
}

struct RenderCase {
  const char* name;
  const char* notebook;
  const char* shown;
};

TEST(Textconv, RendersCellsAsHeadersAndSourceLines) {
  const std::vector<RenderCase> cases = {
      {"a saved notebook: outputs and counts gone, sources as they are",
       R"({"cells":[{"cell_type":"code","execution_count":3,"id":"c-1","metadata":{},
          "outputs":[{"output_type":"stream","name":"stdout","text":["x\n"]}],
          "source":["print(\"hi\", 'there')\n","\tx = \"\\\\\""]},
          {"cell_type":"markdown","id":"m1","metadata":{"tags":["a b"]},"source":["# Title"]}],
          "metadata":{"kernelspec":{"name":"python3"}},"nbformat":4,"nbformat_minor":5})",
       "=== notebook metadata={\"kernelspec\":{\"name\":\"python3\"}} nbformat=4 nbformat_minor=5\n"
       "=== code id=c-1\n"
       "print(\"hi\", 'there')\n"
       "\tx = \"\\\\\"\n"
       "=== markdown id=m1 metadata={\"tags\":[\"a b\"]}\n"
       "# Title\n"},
      {"a final line feed is followed by an empty line; an empty source shows nothing",
       R"({"cells":[{"cell_type":"raw","metadata":{},"source":["a\n","\n"]},
          {"cell_type":"markdown","metadata":{},"source":[]}],"metadata":{},"nbformat":4,
          "nbformat_minor":4})",
       "=== notebook nbformat=4 nbformat_minor=4\n=== raw\na\n\n\n=== markdown\n"},
      {"a source line like a header gets a backslash, as does one with backslashes before it",
       R"({"cells":[{"cell_type":"markdown","metadata":{},"source":["=== x\n","\\=== y\n","==\n","\\\\"]}],
          "metadata":{},"nbformat":4,"nbformat_minor":5})",
       "=== notebook nbformat=4 nbformat_minor=5\n=== markdown\n\\=== x\n\\\\=== y\n==\n\\\\\n"},
      {"sources in one string or cut elsewhere are shown as the clean form writes them, in lines",
       R"({"cells":[{"cell_type":"markdown","metadata":{},"source":"a\nb"},
          {"cell_type":"markdown","metadata":{},"source":["caf\u00e9"]},
          {"cell_type":"markdown","metadata":{},"source":["a","b"]}],
          "metadata":{},"nbformat":4,"nbformat_minor":5})",
       "=== notebook nbformat=4 nbformat_minor=5\n"
       "=== markdown\na\nb\n"
       "=== markdown\ncaf\xc3\xa9\n"
       "=== markdown\nab\n"},
      {"missing keys, other keys, ids and types that are not plain words",
       R"({"cells":[{"cell_type":"code","id":"a b","source":[],"attachments":{},"x-y":1},
          {"cell_type":"c\u006fde","metadata":{},"outputs":[],"execution_count":null,"source":[]},
          {"id":7,"metadata":{},"source":["s"]}],"nbformat":4,"nbformat_minor":5,"extra":null})",
       "=== notebook extra=null nbformat=4 nbformat_minor=5 -metadata\n"
       "=== code attachments={} \"id\"=\"a b\" \"x-y\"=1 -metadata -outputs -execution_count\n"
       "=== code\n"
       "=== ? \"id\"=7\ns\n"},
      {"older notebooks: worksheets, each with its cells",
       R"({"metadata":{},"nbformat":3,"nbformat_minor":0,"worksheets":[{"cells":[
          {"cell_type":"code","collapsed":false,"input":["x"],"language":"python",
           "metadata":{},"outputs":[1],"prompt_number":4}],"metadata":{}}]})",
       "=== notebook nbformat=3 nbformat_minor=0 -cells\n"
       "==== worksheet metadata={}\n"
       "=== code collapsed=false input=[\"x\"] language=\"python\" -source\n"},
  };
  for (const RenderCase& c : cases) {
    EXPECT_EQ(rendered(c.notebook), c.shown) << c.name;
  }
}

TEST(Textconv, OutputsKeptInTheCleanFormShow) {
  // A clean form that keeps outputs (as settings may have it) shows them on the cell's header.
  const std::string clean =
      "{\n \"cells\": [\n  {\n   \"cell_type\": \"code\",\n   \"execution_count\": 2,\n"
      "   \"metadata\": {},\n   \"outputs\": [\n    {\n     \"data\": {}\n    }\n   ],\n"
      "   \"source\": []\n  }\n ],\n \"metadata\": {},\n \"nbformat\": 4,\n"
      " \"nbformat_minor\": 5\n}\n";
  std::string out;
  ASSERT_TRUE(render_for_people(clean, out));
  EXPECT_EQ(out,
            "=== notebook nbformat=4 nbformat_minor=5\n"
            "=== code execution_count=2 outputs=[{\"data\":{}}]\n");
}

TEST(Textconv, WhatIsNotANotebookIsNotRendered) {
  for (const char* text : {"", "[1]", "{\"cells\": [", "<<<<<<< HEAD\n{}\n"}) {
    std::string out = "kept";
    EXPECT_FALSE(render_for_people(text, out)) << text;
    EXPECT_EQ(out, "kept") << text;
  }
}

// Notebooks that differ from one another in one way each; their clean forms differ where the
// notebooks differ in more than outputs and counts, and every such difference must show.
TEST(Textconv, DifferentCleanFormsRenderDifferently) {
  const auto cell = [](const std::string& inner) {
    return R"({"cells":[)" + inner + R"(],"metadata":{},"nbformat":4,"nbformat_minor":5})";
  };
  const std::vector<std::string> notebooks = {
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a\n"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":"a"})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a\n","b"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a\nb"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a\\n"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["\u0061"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a"],"id":"x"})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a"],"id":"y"})"),
      cell(R"({"cell_type":"code","metadata":{"a":1},"outputs":[],"source":["a"]})"),
      cell(R"({"cell_type":"code","metadata":{"a":1.0},"outputs":[],"source":["a"]})"),
      cell(R"({"cell_type":"code","outputs":[],"source":["a"]})"),
      cell(R"({"cell_type":"code","metadata":{},"source":["a"]})"),
      cell(R"({"cell_type":"markdown","metadata":{},"source":["a"]})"),
      cell(R"({"cell_type":"markdown","metadata":{},"source":["a"],"outputs":[]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["=== code"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":[]},)"
           R"({"cell_type":"code","metadata":{},"outputs":[],"source":[]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["\n"]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":[""]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":[]})"),
      cell(R"({"cell_type":"code","metadata":{},"outputs":[],"source":["a"],"\u0069d":"x"})"),
      R"({"cells":[],"metadata":{"k":"v"},"nbformat":4,"nbformat_minor":5})",
      R"({"cells":[],"metadata":{},"nbformat":4,"nbformat_minor":4})",
      R"({"cells":[],"metadata":{},"nbformat":4,"nbformat_minor":5,"x":1})",
      R"({"cells":[],"metadata":{},"nbformat":4})",
      R"({"metadata":{},"nbformat":4,"nbformat_minor":5})",
  };
  std::vector<std::string> cleans;
  std::vector<std::string> shown;
  for (const std::string& n : notebooks) {
    std::string clean;
    ASSERT_TRUE(clean_notebook(n, &clean)) << n;
    std::string out;
    ASSERT_TRUE(render_for_people(clean, out)) << n;
    cleans.push_back(clean);
    shown.push_back(out);
  }
  for (std::size_t i = 0; i < notebooks.size(); ++i) {
    for (std::size_t j = i + 1; j < notebooks.size(); ++j) {
      if (cleans[i] == cleans[j]) continue;
      EXPECT_NE(shown[i], shown[j]) << notebooks[i] << "\n" << notebooks[j] << "\n" << shown[i];
    }
  }
}

}  // namespace
}  // namespace ostrel::git
