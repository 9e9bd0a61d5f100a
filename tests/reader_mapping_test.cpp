// The notebook mapping over the reader: its messages and the position each one takes, how the
// offending value of a type error is named, the cell type forms, records in array form, and
// what a successful read writes back.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/reader_support.hpp"

namespace {

using namespace ostrel::notebook::testing;

// A code cell whose source is the given value: the value starts at column 40.
std::string code_cell_source(std::string_view source) {
  // Before the value stand 39 bytes: 10 from the wrapper and 29 from the cell's opening text up to
  // the colon. The tests below count their columns from there, so a change to this prefix shifts
  // the positions they expect.
  return with_cells(R"({"cell_type":"code","source":)" + std::string(source) + "}");
}

TEST(ReaderMapping, MissingFieldCountsTheClosingBrace) {
  const std::string missing_cells = "missing field `cells`";
  // A field given as null, or metadata given as a bare 1, still counts as present, so the message
  // names the next absent one. The row in array form fails at the brace of its first cell, column
  // 15, and the elements that follow in the outer lists do not move that position.
  expect_outcomes({
      {"{}", missing_cells + at(1, 2)},
      {R"({"cells":[]})", "missing field `metadata`" + at(1, 12)},
      {R"({"cells":[],"metadata":null,"nbformat":4})",
       "missing field `nbformat_minor`" + at(1, 41)},
      {R"({"cells":[],"metadata":{},"nbformat_minor":5})", "missing field `nbformat`" + at(1, 45)},
      // The first one missing in declaration order, whatever the order of the text.
      {R"({"nbformat_minor":1,"nbformat":1,"metadata":1})", missing_cells + at(1, 46)},
      {"{\"metadata\":{},\"nbformat\":4,\"nbformat_minor\":5\n\n  }  ", missing_cells + at(3, 3)},
      // Case matters: "Cells" is a key the model does not know.
      {R"({"Cells":[],"metadata":{},"nbformat":4,"nbformat_minor":5})", missing_cells + at(1, 58)},
      {with_cells("{}"), "missing field `cell_type`" + at(1, 12)},
      {with_cells(R"({"source":[]})"), "missing field `cell_type`" + at(1, 23)},
      {with_cells(R"({"source":[] })"), "missing field `cell_type`" + at(1, 24)},
      {with_cells(R"({"cell_type":"raw"})"), "missing field `source`" + at(1, 29)},
      {with_cells(R"({"cell_type":"raw","source":[]},{"cell_type":"raw"})"),
       "missing field `source`" + at(1, 61)},
      // The innermost record positions its own message.
      {R"([[{"source":[]} ] ,{},4,5])", "missing field `cell_type`" + at(1, 15)},
  });
}

// The position takes in the first non-blank byte after the repeated key, whatever that byte is. In
// the first row the second key ends at column 19, a blank follows, and the colon gives 21. Where
// the text stops right after the key, the position stays at 19.
TEST(ReaderMapping, DuplicateFieldCountsTheKeyAndWhatFollowsIt) {
  expect_outcomes({
      {R"({"cells":[],"cells" :[]})", "duplicate field `cells`" + at(1, 21)},
      {"{\"cells\":[],\"cells\"\n  :[]}", "duplicate field `cells`" + at(2, 3)},
      // Raised before the colon and the value are looked at: neither is checked.
      {R"({"cells":[],"cells" x)", "duplicate field `cells`" + at(1, 21)},
      {R"({"cells":[],"cells")", "duplicate field `cells`" + at(1, 19)},
      {R"({"cells":[],"cells":[1,})", "duplicate field `cells`" + at(1, 20)},
      {R"({"cells":[],"cell\u0073":[]})", "duplicate field `cells`" + at(1, 25)},
      {R"({"metadata":null,"metadata":{}})", "duplicate field `metadata`" + at(1, 28)},
      {R"({"nbformat":4,"nbformat":4})", "duplicate field `nbformat`" + at(1, 25)},
      {R"({"nbformat_minor":4,"nbformat_minor":4})",
       "duplicate field `nbformat_minor`" + at(1, 37)},
      {with_cells(R"({"cell_type":"code","cell_type":"code"})"),
       "duplicate field `cell_type`" + at(1, 42)},
      {with_cells(R"({"metadata":null,"metadata":null})"),
       "duplicate field `metadata`" + at(1, 38)},
      {with_cells(R"({"source":[],"source":[]})"), "duplicate field `source`" + at(1, 32)},
      {with_cells(R"({"execution_count":null,"execution_count":1})"),
       "duplicate field `execution_count`" + at(1, 52)},
      {with_cells(R"({"outputs":null,"outputs":[]})"), "duplicate field `outputs`" + at(1, 36)},
  });
}

// The reader stops at the first element of the wrong type, so what stands behind it is not
// checked. The rows for [1, and {"a" never close their bracket and still give a plain type error
// at column 41.
TEST(ReaderMapping, TypeErrorsNameTheOffendingValue) {
  // The bracket added here takes column 40, so the element starts at 41: null ends at 44, while 1
  // is ended by the closing bracket at 42.
  auto in_source = [](std::string_view element) {
    return code_cell_source("[" + std::string(element) + "]");
  };
  const std::string string_expected = ", expected a string";
  // An integer keeps its digits up to 18446744073709551615. One more makes it floating point,
  // shown by the double's shortest digits filled up with zeros: 18446744073709552000. These
  // messages use no exponent, so 5e-324 takes 323 zeros after the point. A raw literal takes no
  // hex escape, hence the split text around the 0xff byte; that string opens at 45 and its fault
  // is reported at the closing quote, 47.
  expect_outcomes({
      // Literals and strings are consumed in full; numbers with the byte that ended them; an
      // array or object only to its opening bracket.
      {in_source("null"), "invalid type: null, expected a string" + at(1, 44)},
      {in_source("true"), "invalid type: boolean `true`" + string_expected + at(1, 44)},
      {in_source("false"), "invalid type: boolean `false`" + string_expected + at(1, 45)},
      {in_source("1"), "invalid type: integer `1`" + string_expected + at(1, 42)},
      {in_source("-1"), "invalid type: integer `-1`" + string_expected + at(1, 43)},
      {in_source("18446744073709551615"),
       "invalid type: integer `18446744073709551615`" + string_expected + at(1, 61)},
      {in_source("-9223372036854775808"),
       "invalid type: integer `-9223372036854775808`" + string_expected + at(1, 61)},
      {in_source("4.0"), "invalid type: floating point `4`" + string_expected + at(1, 44)},
      {in_source("0.5"), "invalid type: floating point `0.5`" + string_expected + at(1, 44)},
      {in_source("-0.0"), "invalid type: floating point `0`" + string_expected + at(1, 45)},
      {in_source("1e21"),
       "invalid type: floating point `1000000000000000000000`" + string_expected + at(1, 45)},
      {in_source("1e-7"), "invalid type: floating point `0.0000001`" + string_expected + at(1, 45)},
      {in_source("-1.5e300"), "invalid type: floating point `-15" + std::string(299, '0') + "`" +
                                  string_expected + at(1, 49)},
      {in_source("5e-324"), "invalid type: floating point `0." + std::string(323, '0') + "5`" +
                                string_expected + at(1, 47)},
      {in_source("18446744073709551616"),
       "invalid type: floating point `18446744073709552000`" + string_expected + at(1, 61)},
      {in_source("123456789012345678901234567890"),
       "invalid type: floating point `123456789012345680000000000000`" + string_expected +
           at(1, 71)},
      {in_source("[]"), "invalid type: sequence" + string_expected + at(1, 41)},
      {in_source("{}"), "invalid type: map" + string_expected + at(1, 41)},
      {in_source("[1,"), "invalid type: sequence" + string_expected + at(1, 41)},
      {in_source(R"({"a")"), "invalid type: map" + string_expected + at(1, 41)},
      // Nothing that starts no value is a type error.
      {in_source("x"), "expected value" + at(1, 41)},
      {in_source(","), "expected value" + at(1, 41)},
      {in_source("+1"), "expected value" + at(1, 41)},
      // A fault met while consuming the offending value is reported instead.
      {in_source("nul"), "expected ident" + at(1, 44)},
      {in_source("01"), "invalid number" + at(1, 42)},
      {in_source("1e999"), "number out of range" + at(1, 46)},
      {in_source(R"("\x")"), "invalid escape" + at(1, 43)},
      {code_cell_source(R"(["a",)"
                        "\"\xff\"])"),
       "invalid unicode code point" + at(1, 47)},
  });
}

TEST(ReaderMapping, StringsInTypeErrorsAreQuoted) {
  struct Quoted {
    std::string json;  // the string as written in the document
    std::string shown;
  };
  const Quoted cases[] = {
      {R"("a")", R"("a")"},
      {R"("")", R"("")"},
      {R"("a\tb\r\n'\"\\/")", R"("a\tb\r\n\'\"\\/")"},
      {R"("\u0000\u0001\u001f\u007f\u0085\u009f")", R"("\u{0}\u{1}\u{1f}\u{7f}\u{85}\u{9f}")"},
      {"\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\"",
       "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      // A combining mark extends the grapheme before it.
      {R"("e\u0301")", R"("e\u{301}")"},
  };
  for (const auto& c : cases) {
    // The value starts at column 40, so its last byte is at 39 plus its length: "a" with its
    // quotes is 3 bytes and ends at 42. A string is complete at its closing quote, so unlike a
    // number it takes no further byte into the position.
    const int end = static_cast<int>(39 + c.json.size());
    EXPECT_EQ(outcome(code_cell_source(c.json)),
              "invalid type: string " + c.shown + ", expected a sequence" + at(1, end))
        << c.json;
  }
}

// An integer outside 0 to 4294967295 is an invalid value, while a value of another kind is an
// invalid type. The number's kind is settled before its range, so -9223372036854775808 is an
// invalid value, and one less, which no longer fits a signed 64-bit integer, becomes floating
// point and an invalid type.
TEST(ReaderMapping, ValueRulesOfTheFields) {
  // The value starts at column 38, and a comma follows it. That comma ends a number and so counts
  // in its position: 4294967296 fills columns 38 to 47 and is reported at 48.
  auto nbformat = [](std::string_view v) {
    return R"({"cells":[],"metadata":{},"nbformat":)" + std::string(v) + R"(,"nbformat_minor":5})";
  };
  // The value starts at column 61. This field is optional, so null is accepted here and the field
  // is left out when the cell is written back, where nbformat refuses null.
  auto execution_count = [](std::string_view v) {
    return with_cells(R"({"cell_type":"code","source":[],"execution_count":)" + std::string(v) +
                      "}");
  };
  // The value starts at column 53. An empty list is kept and written back; null drops the field.
  auto outputs = [](std::string_view v) {
    return with_cells(R"({"cell_type":"code","source":[],"outputs":)" + std::string(v) + "}");
  };
  const std::string u32 = ", expected u32";
  const std::string seq = ", expected a sequence";
  const std::string cell = ", expected struct Cell";
  // This is the same text as the input helper above builds, because that input already has the
  // written layout. An accepted number therefore comes back unchanged, with -0 as the exception:
  // it is an integer zero and is written as 0.
  auto written_nbformat = [](std::string_view n) {
    return R"({"cells":[],"metadata":{},"nbformat":)" + std::string(n) + R"(,"nbformat_minor":5})";
  };
  // A whole number with a point or an exponent, such as 4.0 or 1e2, is refused for u32. A number
  // at the very end of the text has no ending byte to count, so 4.5 is reported at 40, its own
  // last digit, where 4.0 followed by a comma gives 41. Further down, nullx passes as null for
  // execution_count and then fails on the x at 65, but as a whole document null is refused at 4,
  // before the x matters.
  expect_outcomes({
      {nbformat("4294967295"), written_nbformat("4294967295")},
      {nbformat("0"), written_nbformat("0")},
      {nbformat("-0"), written_nbformat("0")},
      {nbformat("4294967296"), "invalid value: integer `4294967296`" + u32 + at(1, 48)},
      {nbformat("-1"), "invalid value: integer `-1`" + u32 + at(1, 40)},
      {nbformat("18446744073709551615"),
       "invalid value: integer `18446744073709551615`" + u32 + at(1, 58)},
      {nbformat("-9223372036854775808"),
       "invalid value: integer `-9223372036854775808`" + u32 + at(1, 58)},
      {nbformat("-9223372036854775809"),
       "invalid type: floating point `-9223372036854776000`" + u32 + at(1, 58)},
      {nbformat("18446744073709551616"),
       "invalid type: floating point `18446744073709552000`" + u32 + at(1, 58)},
      {nbformat("4.0"), "invalid type: floating point `4`" + u32 + at(1, 41)},
      {nbformat("1e2"), "invalid type: floating point `100`" + u32 + at(1, 41)},
      {nbformat("-0.0"), "invalid type: floating point `0`" + u32 + at(1, 42)},
      {nbformat(R"("4")"), R"(invalid type: string "4")" + u32 + at(1, 40)},
      {nbformat("null"), "invalid type: null" + u32 + at(1, 41)},
      {nbformat("true"), "invalid type: boolean `true`" + u32 + at(1, 41)},
      {nbformat("[4]"), "invalid type: sequence" + u32 + at(1, 38)},
      {nbformat("{}"), "invalid type: map" + u32 + at(1, 38)},
      {nbformat("x"), "expected value" + at(1, 38)},
      {nbformat("01"), "invalid number" + at(1, 39)},
      {nbformat(R"("4\x")"), "invalid escape" + at(1, 41)},
      {nbformat("trux"), "expected ident" + at(1, 41)},
      {nbformat("1e400"), "number out of range" + at(1, 43)},
      // At the end of the input nothing ended the number.
      {R"({"cells":[],"metadata":{},"nbformat":4.5)",
       "invalid type: floating point `4.5`" + u32 + at(1, 40)},
      {R"({"cells":[],"metadata":{},"nbformat":)", "EOF while parsing a value" + at(1, 37)},

      {execution_count("null"), with_cells(R"({"cell_type":"code","source":[]})")},
      {execution_count("3"), with_cells(R"({"cell_type":"code","source":[],"execution_count":3})")},
      {execution_count("-0"),
       with_cells(R"({"cell_type":"code","source":[],"execution_count":0})")},
      {execution_count("4294967296"), "invalid value: integer `4294967296`" + u32 + at(1, 71)},
      {execution_count(R"("1")"), R"(invalid type: string "1")" + u32 + at(1, 63)},
      {execution_count("[]"), "invalid type: sequence" + u32 + at(1, 61)},
      {execution_count("nul}"), "expected ident" + at(1, 64)},
      {execution_count("nullx"), "expected `,` or `}`" + at(1, 65)},

      {outputs("null"), with_cells(R"({"cell_type":"code","source":[]})")},
      {outputs("[]"), with_cells(R"({"cell_type":"code","source":[],"outputs":[]})")},
      {outputs("5"), "invalid type: integer `5`" + seq + at(1, 54)},
      {outputs("{}"), "invalid type: map" + seq + at(1, 53)},
      {outputs(R"("x")"), R"(invalid type: string "x")" + seq + at(1, 55)},

      {code_cell_source("null"), "invalid type: null" + seq + at(1, 43)},
      {code_cell_source("{}"), "invalid type: map" + seq + at(1, 40)},
      {R"({"cells":null})", "invalid type: null" + seq + at(1, 13)},
      {R"({"cells":{}})", "invalid type: map" + seq + at(1, 10)},
      {R"({"cells":"x"})", R"(invalid type: string "x")" + seq + at(1, 12)},
      {R"({"cells":5})", "invalid type: integer `5`" + seq + at(1, 11)},
      {R"({"cells":[5]})", "invalid type: integer `5`" + cell + at(1, 12)},
      {R"({"cells":[5 ]})", "invalid type: integer `5`" + cell + at(1, 12)},
      {R"({"cells":[-1.5e0,)", "invalid type: floating point `-1.5`" + cell + at(1, 17)},
      {R"({"cells":["code"]})", R"(invalid type: string "code")" + cell + at(1, 16)},
      {R"({"cells":[true]})", "invalid type: boolean `true`" + cell + at(1, 14)},
      {R"({"cells":[null]})", "invalid type: null" + cell + at(1, 14)},

      {"null", "invalid type: null, expected struct Notebook" + at(1, 4)},
      {"nullx", "invalid type: null, expected struct Notebook" + at(1, 4)},
      {"true", "invalid type: boolean `true`, expected struct Notebook" + at(1, 4)},
      {R"("x")", R"(invalid type: string "x", expected struct Notebook)" + at(1, 3)},
      {"5", "invalid type: integer `5`, expected struct Notebook" + at(1, 1)},
      {" 5 ", "invalid type: integer `5`, expected struct Notebook" + at(1, 3)},
      {"-0.5", "invalid type: floating point `-0.5`, expected struct Notebook" + at(1, 4)},
      {"x", "expected value" + at(1, 1)},
      {"]", "expected value" + at(1, 1)},
      {"nul", "EOF while parsing a value" + at(1, 3)},
      {"nulx", "expected ident" + at(1, 4)},
      {R"("\a")", "invalid escape" + at(1, 3)},

      // The first problem in text order wins over anything later.
      {R"({"cells":[{"cell_type":"code","source":"x"}],"metadata":[1,])",
       R"(invalid type: string "x", expected a sequence)" + at(1, 42)},
  });
}

// A cell type can be given as a plain string or as an object with one entry whose key is the name
// and whose value is null. Both lead to the same cell.
TEST(ReaderMapping, CellTypeForms) {
  // The cell type's value starts at column 24.
  auto typed = [](std::string_view cell_type) {
    // The wrapper takes 10 columns and the key with its colon 13. The source follows the type so
    // that an accepted cell is complete.
    return with_cells(R"({"cell_type":)" + std::string(cell_type) + R"(,"source":[]})");
  };
  // The plain string is the form written back, also for a type that was read from an object.
  auto written = [](std::string_view name) {
    return with_cells(R"({"cell_type":")" + std::string(name) + R"(","source":[]})");
  };
  // The name is put in as decoded, so a tab shows up as a tab byte, in contrast to the quoted
  // strings of type errors.
  auto unknown = [](std::string_view text) {
    return "unknown variant `" + std::string(text) + "`, expected one of `code`, `markdown`, `raw`";
  };
  // An unknown name is reported at the end of its string, before a value is read: for {"other": 0}
  // that is column 31, and the 0 is not mentioned. With a known name the value must be null, then
  // a closing brace. In {"raw": null, "x": 1} null ends at 35 and the comma at 36 gives the error.
  // Names are matched by case, so "Code" is unknown, and escapes in them are decoded first.
  expect_outcomes({
      {typed(R"("code")"), written("code")},
      {typed(R"("markdown")"), written("markdown")},
      {typed(R"("raw")"), written("raw")},
      {typed(R"("c\u006fde")"), written("code")},
      {typed(R"({"raw":null})"), written("raw")},
      {typed(R"( { "raw" : null } )"), written("raw")},
      {typed(R"({"m\u0061rkdown":null})"), written("markdown")},
      {typed(R"("Code")"), unknown("Code") + at(1, 29)},
      {typed(R"("")"), unknown("") + at(1, 25)},
      // Shown as decoded, without escaping.
      {typed(R"("a\tb")"), unknown("a\tb") + at(1, 29)},
      {typed(R"("\u00e9")"), unknown("\xc3\xa9") + at(1, 31)},
      {typed("\"\xff\""), "invalid unicode code point" + at(1, 26)},
      // Other values are no type errors.
      {typed("1"), "expected value" + at(1, 24)},
      {typed("null"), "expected value" + at(1, 24)},
      {typed("true"), "expected value" + at(1, 24)},
      {typed("[]"), "expected value" + at(1, 24)},
      {typed(R"(["code"])"), "expected value" + at(1, 24)},
      // The one-entry object form.
      {typed(R"({"raw": 0})"), "invalid type: integer `0`, expected unit" + at(1, 33)},
      {typed(R"({"raw": 0 })"), "invalid type: integer `0`, expected unit" + at(1, 33)},
      {typed(R"({"raw": "x"})"), R"(invalid type: string "x", expected unit)" + at(1, 34)},
      {typed(R"({"raw": {}})"), "invalid type: map, expected unit" + at(1, 32)},
      {typed(R"({"raw": []})"), "invalid type: sequence, expected unit" + at(1, 32)},
      {typed(R"({"raw": true})"), "invalid type: boolean `true`, expected unit" + at(1, 35)},
      {typed(R"({"raw": nulx})"), "expected ident" + at(1, 35)},
      {typed(R"({"raw": null, "x": 1})"), "expected value" + at(1, 36)},
      {typed(R"({"raw":null])"), "expected value" + at(1, 35)},
      {typed(R"({"other": null})"), unknown("other") + at(1, 31)},
      {typed(R"({"other": 0})"), unknown("other") + at(1, 31)},
      {typed("{}"), "expected value" + at(1, 25)},
      {typed("{5: null}"), "invalid type: integer `5`, expected variant identifier" + at(1, 26)},
      {typed("{null: null}"), "invalid type: null, expected variant identifier" + at(1, 28)},
      {typed(R"({"raw" null})"), "expected `:`" + at(1, 31)},
      {R"({"cells":[{"cell_type":{"raw": null)", "EOF while parsing an object" + at(1, 35)},
      {R"({"cells":[{"cell_type":{"raw")", "EOF while parsing an object" + at(1, 29)},
      {R"({"cells":[{"cell_type":{"raw":)", "EOF while parsing a value" + at(1, 30)},
      {R"({"cells":[{"cell_type":{)", "EOF while parsing a value" + at(1, 24)},
      {R"({"cells":[{"cell_type":)", "EOF while parsing a value" + at(1, 23)},
  });
}

// A record can also be a list that gives its fields by position, in declaration order. Unlike the
// object form it has no way to leave a field out: an optional field still needs its place, filled
// with null. A cell with four elements therefore fails with length 4 though its outputs are
// optional.
TEST(ReaderMapping, RecordsInArrayForm) {
  // The length errors count the elements read before the closing bracket and are placed at that
  // bracket. "[[], {}, 4]" has three elements and closes at column 11.
  const std::string nb_length = ", expected struct Notebook with 4 elements";
  const std::string cell_length = ", expected struct Cell with 5 elements";
  // Once the last field is read, the list has to close. A further element is reported as trailing
  // characters, at the element itself when a comma precedes it: the 6 of "[[], {}, 4, 5, 6]" is at
  // column 16. Elements follow their field's own rules, so a cell type accepts the object form
  // here too, null is fine for cell metadata but not for source, and a null cell type gives
  // "expected value" instead of a type error.
  expect_outcomes({
      {"[[], {}, 4, 5]", std::string(kMinimal)},
      {" [ [ ] , null , 4 , 5 ] ",
       R"({"cells":[],"metadata":null,"nbformat":4,"nbformat_minor":5})"},
      {"[[], {}, 4]", "invalid length 3" + nb_length + at(1, 11)},
      {"[]", "invalid length 0" + nb_length + at(1, 2)},
      {" [ ] ", "invalid length 0" + nb_length + at(1, 4)},
      {"[[]]", "invalid length 1" + nb_length + at(1, 4)},
      {"[[],]", "trailing comma" + at(1, 5)},
      // More elements than fields are never a length error.
      {"[[], {}, 4, 5, 6]", "trailing characters" + at(1, 16)},
      {"[[], {}, 4, 5 6]", "trailing characters" + at(1, 15)},
      {"[[], {}, 4, 5,]", "trailing comma" + at(1, 15)},
      {"[[], {}, 4, 5, ", "trailing characters" + at(1, 15)},
      {"[[], {}, 4, 5", "EOF while parsing a list" + at(1, 13)},
      {"[[], {}, 4,", "EOF while parsing a value" + at(1, 11)},
      {"[[], {}, 4 5]", "expected `,` or `]`" + at(1, 12)},
      {"[,[], {}, 4, 5]", "expected value" + at(1, 2)},
      {"[[], {}, null, 5]", "invalid type: null, expected u32" + at(1, 13)},
      {"[[], {}, 4, 5]  [", "trailing characters" + at(1, 17)},

      {with_cells(R"(["code", null, [], null, null])"),
       with_cells(R"({"cell_type":"code","source":[]})")},
      {with_cells(R"(["markdown", {"a":1}, ["x"], 3, []])"),
       with_cells(
           R"({"cell_type":"markdown","metadata":{"a":1},"source":["x"],"execution_count":3,"outputs":[]})")},
      {with_cells(R"([{"raw":null},null,[],null,null])"),
       with_cells(R"({"cell_type":"raw","source":[]})")},
      {with_cells(R"(["code"])"), "invalid length 1" + cell_length + at(1, 18)},
      {with_cells(R"(["code", null, []])"), "invalid length 3" + cell_length + at(1, 28)},
      {with_cells(R"(["code", null, [], null])"), "invalid length 4" + cell_length + at(1, 34)},
      {with_cells("[]"), "invalid length 0" + cell_length + at(1, 12)},
      {with_cells(R"(["code", null, [], null, null, 1])"), "trailing characters" + at(1, 42)},
      {with_cells(R"(["code", null, [], null, null,])"), "trailing comma" + at(1, 41)},
      {with_cells(R"(["code", null, null, null, null])"),
       "invalid type: null, expected a sequence" + at(1, 29)},
      {with_cells(R"([null, null, [], null, null])"), "expected value" + at(1, 12)},
  });
}

// These rows compare whole documents, so key order, dropped fields and escapes all have to match
// byte for byte.
TEST(ReaderMapping, WhatASuccessfulReadWritesBack) {
  // Records and generic objects are ordered differently: a record follows its declaration, while
  // the keys inside metadata are sorted by bytes. That puts "" first, then "B" (0x42), "a" (0x61)
  // and "ab", and places the accented key, whose first byte is 0xc3, after "z". Empty values are
  // not null: a cell's {} and [] stay. Repeating a key is an error in a record, but in metadata
  // the later value replaces the earlier one, even an object by a number.
  expect_outcomes({
      // Records come out in object form, keys in declaration order, unknown keys dropped.
      {R"({"nbformat_minor":5,"x":{"y":[1]},"nbformat":4,"metadata":{},"cells":[]})",
       std::string(kMinimal)},
      {with_cells(
           R"({"outputs":[],"execution_count":1,"x":0,"source":["x"],"metadata":{"b":1,"a":2},"cell_type":"code"})"),
       with_cells(
           R"({"cell_type":"code","metadata":{"a":2,"b":1},"source":["x"],"execution_count":1,"outputs":[]})")},
      // Optional fields given as null disappear; the notebook's metadata keeps its null.
      {with_cells(
           R"({"cell_type":"code","metadata":null,"source":[],"execution_count":null,"outputs":null})"),
       with_cells(R"({"cell_type":"code","source":[]})")},
      {with_cells(R"({"cell_type":"markdown","metadata":{},"source":[],"outputs":[]})"),
       with_cells(R"({"cell_type":"markdown","metadata":{},"source":[],"outputs":[]})")},
      {R"({"cells":[],"metadata":null,"nbformat":4,"nbformat_minor":5})",
       R"({"cells":[],"metadata":null,"nbformat":4,"nbformat_minor":5})"},
      // Keys match on their decoded text.
      {with_cells(R"({"cell\u005ftype":"raw","\u0073ource":[]})"),
       with_cells(R"({"cell_type":"raw","source":[]})")},
      // Strings are re-escaped.
      {code_cell_source(R"(["a\u0009b\/", "\u001b\u00e9", "\ud83d\ude00"])"),
       with_cells("{\"cell_type\":\"code\",\"source\":[\"a\\tb/"
                  "\",\"\\u001b\xc3\xa9\",\"\xf0\x9f\x98\x80\"]}")},
      // Generic objects: keys sorted byte-wise, the last of a repeated key wins, escapes decoded.
      {with_metadata(R"({"b": 1, "a": 2})"), with_metadata(R"({"a":2,"b":1})")},
      {with_metadata(R"({"ab":1,"a":2,"B":3,"":4})"),
       with_metadata(R"({"":4,"B":3,"a":2,"ab":1})")},
      {with_metadata(R"({"a": 1, "a": 2})"), with_metadata(R"({"a":2})")},
      {with_metadata(R"({"a": {"x": 1}, "a": 3})"), with_metadata(R"({"a":3})")},
      {with_metadata(R"({"a":1,"\u0061":2})"), with_metadata(R"({"a":2})")},
      {with_metadata("{\"\xc3\xa9\":1,\"z\":2,\"\\u00e9\":3}"),
       with_metadata("{\"z\":2,\"\xc3\xa9\":3}")},
      // An earlier value of a repeated key is still read in full.
      {with_metadata(R"({"a": [1,], "a": 3})"), "trailing comma" + at(1, 33)},
      {with_metadata("[3,1,2,[],{},[[]],[{}]]"), with_metadata("[3,1,2,[],{},[[]],[{}]]")},
      {with_metadata(" { \"a\" :\r\n [ 1 ,\t2 ] } "), with_metadata(R"({"a":[1,2]})")},
  });
}

}  // namespace
