// The reader's walk over the text: whitespace, the document's end, the array and object walks,
// literals, every syntax message at its position, the nesting limit, skipped values and I/O
// errors.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/reader_support.hpp"
#include "support/temp_dir.hpp"
#include "sys/error_text.hpp"

namespace {

using namespace ostrel::notebook;
using namespace ostrel::json;
using namespace ostrel::sys;
using namespace ostrel::notebook::testing;

TEST(ReaderSyntax, EachMessageAtItsPosition) {
  const std::string eof_value = "EOF while parsing a value";
  expect_outcomes({
      {R"({"cells":[)", "EOF while parsing a list" + at(1, 10)},
      {R"({"cells":[],"metadata":{)", "EOF while parsing an object" + at(1, 24)},
      {"{", "EOF while parsing an object" + at(1, 1)},
      {R"({"cel)", "EOF while parsing a string" + at(1, 5)},
      {"", eof_value + at(1, 0)},
      {R"({"cells":)", eof_value + at(1, 9)},
      {R"({"cells" [])", "expected `:`" + at(1, 10)},
      {with_metadata("[1 2]"), "expected `,` or `]`" + at(1, 27)},
      {R"({"cells":[] "metadata")", "expected `,` or `}`" + at(1, 13)},
      {with_metadata("nuLL"), "expected ident" + at(1, 26)},
      {with_metadata("+1"), "expected value" + at(1, 24)},
      {with_metadata(R"("\a")"), "invalid escape" + at(1, 26)},
      {with_metadata("01"), "invalid number" + at(1, 25)},
      {with_metadata("1e309"), "number out of range" + at(1, 29)},
      {with_metadata("\"\xff\""), "invalid unicode code point" + at(1, 26)},
      {with_metadata("\"a\tb\""),
       "control character (\\u0000-\\u001F) found while parsing a string" + at(1, 26)},
      {R"({"cells":[],1)", "key must be a string" + at(1, 13)},
      {"{\n,", "key must be a string" + at(2, 1)},
      {with_metadata(R"("\udc00")"), "lone leading surrogate in hex escape" + at(1, 30)},
      {with_metadata("[1,]"), "trailing comma" + at(1, 27)},
      {std::string(kMinimal) + "\nx", "trailing characters" + at(2, 1)},
      {with_metadata(R"("\ud83d")"), "unexpected end of hex escape" + at(1, 31)},
      {with_metadata(nested_arrays(127)), "recursion limit exceeded" + at(1, 150)},
  });
}

TEST(ReaderSyntax, DocumentStartAndEnd) {
  const std::string ok(kMinimal);
  const std::string doc(kMinimal);
  expect_outcomes({
      {"\n", "EOF while parsing a value" + at(2, 0)},
      {" \t\r\n ", "EOF while parsing a value" + at(2, 1)},
      // Only the four whitespace bytes are skipped: a byte order mark, form feed, vertical tab
      // and a non-ASCII space all begin no value.
      {"\xef\xbb\xbf" + doc, "expected value" + at(1, 1)},
      {"\f" + doc, "expected value" + at(1, 1)},
      {"\v" + doc, "expected value" + at(1, 1)},
      {"\xc2\xa0" + doc, "expected value" + at(1, 1)},
      {" \t\r\n" + doc + " \t\r\n\r\n", ok},
      {doc + "\n  x", "trailing characters" + at(2, 3)},
      {doc + ",", "trailing characters" + at(1, 59)},
      {doc + std::string(1, '\0'), "trailing characters" + at(1, 59)},
      {doc + "\xef\xbb\xbf", "trailing characters" + at(1, 59)},
      {doc + doc, "trailing characters" + at(1, 59)},
      {doc + "\f", "trailing characters" + at(1, 59)},
      // A second value's own faults are never looked at: only its first byte.
      {doc + "[1,", "trailing characters" + at(1, 59)},
  });
}

TEST(ReaderSyntax, ColumnsCountBytesAndLinesEndAtLineFeeds) {
  expect_outcomes({
      // A tab and a carriage return are one column each; CR LF ends the line at the LF.
      {"\t\r x", "expected value" + at(1, 4)},
      {"\r\n\r\n\r x", "expected value" + at(3, 3)},
      // Each byte of a multi-byte character counts.
      {with_metadata("\"\xc3\xa9\xe2\x82\xac\t\""),
       "control character (\\u0000-\\u001F) found while parsing a string" + at(1, 30)},
      // Line feeds inside skipped and kept values count too.
      {"{\"x\":\n[\n1\n,\n2\n]\n,\"cells\":\n5",
       "invalid type: integer `5`, expected a sequence" + at(8, 1)},
      // A looked-at byte counts even when it is not consumed: the number ended by the line feed,
      // and the error is at column 0 of the next line.
      {R"({"cells":[],"metadata":{},"nbformat":4294967296)"
       "\n}",
       "invalid value: integer `4294967296`, expected u32" + at(2, 0)},
      // A line feed that was looked at is counted once, not again when it is skipped.
      {"{\"cells\":[],\"metadata\":{},\"nbformat\":4\n,\"nbformat_minor\":5\n}x",
       "trailing characters" + at(3, 2)},
      {"{\"cells\":[],\"metadata\":[null\n,true\n,\"s\"\n],\"nbformat\":4,\"nbformat_minor\":5}x",
       "trailing characters" + at(4, 35)},
  });
}

TEST(ReaderSyntax, Literals) {
  expect_outcomes({
      {with_metadata("null"), std::string(kMinimal).replace(23, 2, "null")},
      {with_metadata("true"), std::string(kMinimal).replace(23, 2, "true")},
      {with_metadata("false"), std::string(kMinimal).replace(23, 2, "false")},
      // What follows a literal is left for the next check.
      {with_metadata("nullx"), "expected `,` or `}`" + at(1, 28)},
      // A different letter inside the word is a misspelt literal.
      {with_metadata("nulx"), "expected ident" + at(1, 27)},
      {with_metadata("[truex]"), "expected `,` or `]`" + at(1, 29)},
      {with_metadata("nuLL"), "expected ident" + at(1, 26)},
      {with_metadata("Null"), "expected value" + at(1, 24)},
      {with_metadata("fals e"), "expected ident" + at(1, 28)},
      {with_metadata("tRue"), "expected ident" + at(1, 25)},
      {R"({"cells":[],"metadata":nul)", "EOF while parsing a value" + at(1, 26)},
      {R"({"cells":[],"metadata":t)", "EOF while parsing a value" + at(1, 24)},
  });
}

// Values read for the mapping and values skipped under a key the model does not know, side by
// side at the same position. The skipped walk differs only in the outcomes the reader names.
TEST(ReaderSyntax, MappedAndSkippedValues) {
  struct Pair {
    std::string value;
    std::string mapped;   // with the value as the notebook's metadata
    std::string skipped;  // empty: same as mapped
  };
  const std::string with_empty_metadata(kMinimal);
  const Pair cases[] = {
      {"[1,]", "trailing comma" + at(1, 27), "expected value" + at(1, 27)},
      {"[1,2,]", "trailing comma" + at(1, 29), "expected value" + at(1, 29)},
      {R"({"a":1,})", "trailing comma" + at(1, 31), "key must be a string" + at(1, 31)},
      {"1e400", "number out of range" + at(1, 29), with_empty_metadata},
      {"-1" + std::string(400, '0'), "number out of range" + at(1, 426), with_empty_metadata},
      {"[0e400,1e-99999999999999,1.5E+99999999999999]", "number out of range" + at(1, 63),
       with_empty_metadata},
      {"\"\xff\xfe\"", "invalid unicode code point" + at(1, 27), with_empty_metadata},
      {"{\"\xc0\x80\":\"\xed\xa0\x80\"}", "invalid unicode code point" + at(1, 28),
       with_empty_metadata},
      {R"([1,{"a":[true,false,null,"x",-0.5e-3]}])",
       R"({"cells":[],"metadata":[1,{"a":[true,false,null,"x",-0.0005]}],"nbformat":4,"nbformat_minor":5})",
       with_empty_metadata},
      {"[1 2]", "expected `,` or `]`" + at(1, 27), ""},
      {R"({"a" 1})", "expected `:`" + at(1, 29), ""},
      {R"({"a":1 "b":2})", "expected `,` or `}`" + at(1, 31), ""},
      {"[}", "expected value" + at(1, 25), ""},
      {"{]", "key must be a string" + at(1, 25), ""},
      {"[,1]", "expected value" + at(1, 25), ""},
      {"{,}", "key must be a string" + at(1, 25), ""},
      {"[1,,2]", "expected value" + at(1, 27), ""},
      {R"({"a":1,,})", "key must be a string" + at(1, 31), ""},
      {"[[]]]", "expected `,` or `}`" + at(1, 28), ""},
      {"nuLL", "expected ident" + at(1, 26), ""},
      {"01", "invalid number" + at(1, 25), ""},
      {"-01", "invalid number" + at(1, 26), ""},
      {"-x", "invalid number" + at(1, 25), ""},
      {"1.x", "invalid number" + at(1, 26), ""},
      {"1.e1", "invalid number" + at(1, 26), ""},
      {"1ex", "invalid number" + at(1, 26), ""},
      {"1e+x", "invalid number" + at(1, 27), ""},
      {"+1", "expected value" + at(1, 24), ""},
      {".5", "expected value" + at(1, 24), ""},
      {"NaN", "expected value" + at(1, 24), ""},
      {"Infinity", "expected value" + at(1, 24), ""},
      {R"("\a")", "invalid escape" + at(1, 26), ""},
      {R"("\u12g4")", "invalid escape" + at(1, 29), ""},
      {R"("\ud83d")", "unexpected end of hex escape" + at(1, 31), ""},
      {R"("\ud83d\u0041")", "lone leading surrogate in hex escape" + at(1, 36), ""},
      {R"("\udc00")", "lone leading surrogate in hex escape" + at(1, 30), ""},
      {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string" + at(1, 25),
       ""},
      {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string" + at(2, 0),
       ""},
      {R"({"\a":1})", "invalid escape" + at(1, 27), ""},
      {"{\"k\t\":1}",
       "control character (\\u0000-\\u001F) found while parsing a string" + at(1, 27), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(with_metadata(c.value)), c.mapped) << "mapped: " << c.value;
    EXPECT_EQ(outcome(with_unknown(c.value)), c.skipped.empty() ? c.mapped : c.skipped)
        << "skipped: " << c.value;
  }
}

// At the end of the input the two walks differ again: each pair is the same text, cut off.
TEST(ReaderSyntax, MappedAndSkippedValuesAtTheEndOfInput) {
  struct Pair {
    std::string value;
    std::string mapped;
    std::string skipped;  // empty: same as mapped
  };
  const Pair cases[] = {
      {R"({"a":1,)", "EOF while parsing a value" + at(1, 30),
       "EOF while parsing an object" + at(1, 30)},
      {"1.", "EOF while parsing a value" + at(1, 25), "invalid number" + at(1, 25)},
      {"1e", "EOF while parsing a value" + at(1, 25), "invalid number" + at(1, 25)},
      {"1.5E-", "EOF while parsing a value" + at(1, 28), "invalid number" + at(1, 28)},
      {"-", "EOF while parsing a value" + at(1, 24), "invalid number" + at(1, 24)},
      {"", "EOF while parsing a value" + at(1, 23), ""},
      {"[", "EOF while parsing a list" + at(1, 24), ""},
      {"[1", "EOF while parsing a list" + at(1, 25), ""},
      {"[1,", "EOF while parsing a value" + at(1, 26), ""},
      {"[[1],", "EOF while parsing a value" + at(1, 28), ""},
      {"{", "EOF while parsing an object" + at(1, 24), ""},
      {R"({"a")", "EOF while parsing an object" + at(1, 27), ""},
      {R"({"a":)", "EOF while parsing a value" + at(1, 28), ""},
      {R"({"a":1)", "EOF while parsing an object" + at(1, 29), ""},
      {R"({"a":[)", "EOF while parsing a list" + at(1, 29), ""},
      {"\"abc", "EOF while parsing a string" + at(1, 27), ""},
      {"\"\\", "EOF while parsing a string" + at(1, 25), ""},
      {"\"\\u12", "EOF while parsing a string" + at(1, 28), ""},
      {"\"\\ud83d\\", "EOF while parsing a string" + at(1, 31), ""},
      {"nul", "EOF while parsing a value" + at(1, 26), ""},
      // After a complete value the notebook's own object is still open.
      {"1", "EOF while parsing an object" + at(1, 24), ""},
      {"[]", "EOF while parsing an object" + at(1, 25), ""},
  };
  for (const auto& c : cases) {
    std::string mapped_doc = R"({"cells":[],"metadata":)" + c.value;
    std::string skipped_doc = R"({"cells":[],"unknown_":)" + c.value;
    EXPECT_EQ(outcome(mapped_doc), c.mapped) << "mapped: " << c.value;
    EXPECT_EQ(outcome(skipped_doc), c.skipped.empty() ? c.mapped : c.skipped)
        << "skipped: " << c.value;
  }
}

TEST(ReaderSyntax, ArrayAndObjectWalksInRecords) {
  expect_outcomes({
      {R"({"cells":[,]})", "expected value" + at(1, 11)},
      {R"({"cells":[{"cell_type":"code","source":[]},]})", "trailing comma" + at(1, 44)},
      {R"({"cells":[{"cell_type":"code","source":[]}{}]})", "expected `,` or `]`" + at(1, 43)},
      {R"({"cells":[{"cell_type":"code","source":[]},)", "EOF while parsing a value" + at(1, 43)},
      {R"({"cells":[{"cell_type":"code","source":[]})", "EOF while parsing a list" + at(1, 42)},
      {R"({"cells":[],})", "trailing comma" + at(1, 13)},
      {R"({"cells":[],)", "EOF while parsing a value" + at(1, 12)},
      {R"({"cells":[],,)", "key must be a string" + at(1, 13)},
      {R"({"cells":[] ])", "expected `,` or `}`" + at(1, 13)},
      {R"({,"cells":[]})", "key must be a string" + at(1, 2)},
      {R"({})"
       "\n",
       "missing field `cells`" + at(1, 2)},
      {R"({"cells")", "EOF while parsing an object" + at(1, 8)},
      {R"({"cells":[{"cell_type":"code","source":[],})", "trailing comma" + at(1, 43)},
      {R"({"cells":[{"cell_type":"code","source":["a",]}]})", "trailing comma" + at(1, 45)},
      {R"({"cells":[{"cell_type":"code","source":["a" "b"]}]})", "expected `,` or `]`" + at(1, 45)},
      {R"({"cells":[{"cell_type":"code","source":[],"outputs":[1,]}]})",
       "trailing comma" + at(1, 56)},
      // Unknown keys: read, skipped, and free to repeat.
      {R"({"x":1,"cells":[],"x":[{}],"metadata":{},"nbformat":4,"x":"y","nbformat_minor":5})",
       std::string(kMinimal)},
  });
}

TEST(ReaderSyntax, NestingLimitInMappedValues) {
  const std::string nb(kMinimal);
  auto cell_with = [](std::string_view field, std::string_view value) {
    return with_cells(R"({"cell_type":"code",)" + std::string(field) + ":" + std::string(value) +
                      R"(,"source":[]})");
  };
  // The notebook's object is the first level: its metadata may hold 126 more.
  EXPECT_EQ(outcome(with_metadata(nested_arrays(126))),
            std::string(nb).replace(23, 2, nested_arrays(126)));
  EXPECT_EQ(outcome(with_metadata(nested_arrays(127))), "recursion limit exceeded" + at(1, 150));
  std::string objects;
  for (int i = 0; i < 127; ++i)
    objects += R"({"a":)";
  objects += "1" + std::string(127, '}');
  EXPECT_EQ(outcome(with_metadata(objects)), "recursion limit exceeded" + at(1, 23 + 5 * 126 + 1));
  objects = objects.substr(5, objects.size() - 6);  // 126 objects
  EXPECT_EQ(outcome(with_metadata(objects)), std::string(nb).replace(23, 2, objects));

  // The array form of the notebook counts the same.
  EXPECT_EQ(outcome("[[]," + nested_arrays(126) + ",4,5]"),
            std::string(nb).replace(23, 2, nested_arrays(126)));
  EXPECT_EQ(outcome("[[]," + nested_arrays(127) + ",4,5]"),
            "recursion limit exceeded" + at(1, 131));

  // Inside a cell three levels are open: 124 more in its metadata, 123 inside its outputs list.
  EXPECT_EQ(outcome(cell_with(R"("metadata")", nested_arrays(124))),
            cell_with(R"("metadata")", nested_arrays(124)));
  EXPECT_EQ(outcome(cell_with(R"("metadata")", nested_arrays(125))),
            "recursion limit exceeded" + at(1, 41 + 125));
  EXPECT_EQ(outcome(cell_with(R"("outputs")", "[" + nested_arrays(123) + "]")).find("recursion"),
            std::string::npos);
  EXPECT_EQ(outcome(cell_with(R"("outputs")", "[" + nested_arrays(124) + "]")),
            "recursion limit exceeded" + at(1, 40 + 1 + 124));

  // Every level taken is given back: many cells, each reaching the limit in its own metadata,
  // with its cell type in the object form and some cells in the array form.
  std::string cells;
  for (int i = 0; i < 300; ++i) {
    if (i != 0) cells += ',';
    if (i % 2 == 0) {
      cells += R"({"cell_type":{"raw":null},"metadata":)" + nested_arrays(124) +
               R"(,"source":[],"outputs":[)" + nested_arrays(123) + "]}";
    } else {
      cells +=
          R"([{"code":null},)" + nested_arrays(124) + R"(,["x"],1,[)" + nested_arrays(123) + "]]";
    }
  }
  std::string written = outcome(with_cells(cells));
  EXPECT_EQ(written.substr(0, 2), "{\"") << written.substr(0, 100);
}

TEST(ReaderSyntax, SkippedValuesHaveNoDepthLimit) {
  const std::string nb(kMinimal);
  EXPECT_EQ(outcome(with_unknown(nested_arrays(100000))), nb);
  std::string mixed;
  for (int i = 0; i < 50000; ++i)
    mixed += R"({"a":[)";
  mixed += "1";
  for (int i = 0; i < 50000; ++i)
    mixed += "]}";
  EXPECT_EQ(outcome(with_unknown(mixed)), nb);
  // Inside a cell, at the third level.
  EXPECT_EQ(
      outcome(
          with_cells(R"({"cell_type":"code","x":)" + nested_arrays(20000) + R"(,"source":[]})")),
      R"({"cells":[{"cell_type":"code","source":[]}],"metadata":{},"nbformat":4,"nbformat_minor":5})");
  // A deep skipped value still checks its brackets and its end.
  EXPECT_EQ(outcome(with_unknown(std::string(5000, '[') + std::string(4999, ']') + "}")),
            "expected `,` or `]`" + at(1, 23 + 5000 + 4999 + 1));
  EXPECT_EQ(outcome(R"({"cells":[],"unknown_":)" + std::string(100000, '[')),
            "EOF while parsing a list" + at(1, 100023));
}

TEST(ReaderSyntax, IoErrorsCarryAPositionOnlyInsideTheDocument) {
  const std::string eio = system_error_text(EIO);
  auto read_with_failure = [](std::vector<std::string> chunks) {
    FailingSource source(std::move(chunks), EIO);
    auto notebook = read_notebook(source);
    EXPECT_FALSE(notebook.has_value());
    if (notebook) return ReadError{};
    EXPECT_EQ(notebook.error().kind, ReadError::Kind::io);
    return notebook.error();
  };
  // Before the first significant character, and while finishing the document: no position.
  EXPECT_EQ(read_with_failure({}).shown(), eio);
  EXPECT_EQ(read_with_failure({" \n\t", "\r\n "}).shown(), eio);
  EXPECT_EQ(read_with_failure({std::string(kMinimal)}).shown(), eio);
  EXPECT_EQ(read_with_failure({std::string(kMinimal), "\n \n"}).shown(), eio);
  // Anywhere inside the document: a position, wherever the reader stands.
  for (std::string_view partial :
       {R"({)", R"({"cells":[)", R"({"ce)", R"({"cells":[],"metadata":12)",
        R"({"cells":[],"metadata":[1,)", R"({"cells":[],"x":[1,{"a")", R"({"cells":[],"x":"ab\)",
        R"({"cells":[],"metadata":nu)",
        "{\n\"cells\":[{\"cell_type\":\"code\",\"source\":[],\"x\":1}"}) {
    ReadError e = read_with_failure({std::string(partial)});
    EXPECT_TRUE(e.has_position()) << partial;
    EXPECT_EQ(e.shown().substr(0, eio.size() + 9), eio + " at line ") << partial;
  }
}

using ReaderSyntaxFile = ostrel::testing::TempDir;

TEST_F(ReaderSyntaxFile, FileSourceReadsAcrossItsBuffer) {
  namespace fs = std::filesystem;
  const fs::path dir = dir_;
  // The outcome of reading the file, or the system error of opening it.
  auto read_file = [](const fs::path& path) {
    auto file = FileSource::open(path.string());
    return file ? outcome_from(*file) : system_error_text(file.error());
  };
  // A long source line puts the failing byte beyond the first 8192-byte block.
  for (std::size_t length : {8000u, 8180u, 8200u, 20000u}) {
    std::string doc =
        with_cells(R"({"cell_type":"code","source":[")" + std::string(length, 'a') + "\t\"]}");
    const fs::path path = dir / "long.ipynb";
    std::ofstream(path, std::ios::binary) << doc;
    EXPECT_EQ(read_file(path), "control character (\\u0000-\\u001F) found while parsing a string" +
                                   at(1, static_cast<int>(41 + length + 1)));
    doc = with_cells(R"({"cell_type":"code","source":[")" + std::string(length, 'b') + "\"]}");
    std::ofstream(path, std::ios::binary) << doc;
    EXPECT_EQ(read_file(path), outcome(doc));
  }
  // A directory: a system error before the first character (POSIX systems open it and fail the
  // read, Windows fails the open; the error is the same).
  EXPECT_EQ(read_file(dir), system_error_text(EISDIR));
}

}  // namespace
