// The block reader against the byte-at-a-time reader: the block masks of every path against the
// table path, the strings found against a walk byte by byte, and whole documents and notebooks
// read both ways, which must give the same values or the same message.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/block_scan.hpp"
#include "support/reader_support.hpp"

namespace {

using namespace ostrel::json;
using namespace ostrel::notebook::testing;

constexpr std::string_view kAlphabet = "\"\\ \t\n\r{}[]:,a0-.eE\x01\x1f\x7f\x80\xc3\xa9\xff/u";

std::string random_text(std::mt19937& rng, std::size_t size, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s(size, ' ');
  for (char& c : s)
    c = alphabet[pick(rng)];
  return s;
}

bool same(const blocks::ByteMasks& a, const blocks::ByteMasks& b) {
  return a.quote == b.quote && a.backslash == b.backslash && a.space == b.space &&
         a.line_feed == b.line_feed && a.structural == b.structural && a.control == b.control &&
         a.high == b.high;
}

TEST(BlockScan, EveryPathClassifiesAsTheTable) {
  std::mt19937 rng(7);
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i)
    all[static_cast<std::size_t>(i)] = static_cast<char>(i);
  for (int round = 0; round < 2000; ++round) {
    // Every byte value, and blocks dense in the bytes that matter.
    const std::string text = round < 4 ? all.substr(static_cast<std::size_t>(round) * 64, 64)
                                       : random_text(rng, 64, kAlphabet);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    blocks::ByteMasks reference;
    blocks::classify_scalar(p, reference);
    blocks::ByteMasks m;
#if defined(__SSE2__)
    blocks::classify_sse2(p, m);
    ASSERT_TRUE(same(m, reference)) << "SSE2, round " << round;
#endif
#if defined(OSTREL_HAVE_AVX2)
    if (kHasAvx2) {
      blocks::classify_avx2(p, m);
      ASSERT_TRUE(same(m, reference)) << "AVX2, round " << round;
    }
#endif
#if defined(OSTREL_HAVE_NEON)
    blocks::classify_neon(p, m);
    ASSERT_TRUE(same(m, reference)) << "NEON, round " << round;
#endif
    blocks::classify(p, m);
    ASSERT_TRUE(same(m, reference)) << "chosen path, round " << round;
  }
}

// The positions and string bytes of a text found block by block, against a walk byte by byte
// that knows each byte's place: in a string or not, escaped or not.
TEST(BlockScan, StringsAndPositionsMatchAByteWalk) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    // Long runs of backslashes and quotes, across block borders.
    const std::string text =
        random_text(rng, 64 * 4, round % 2 == 0 ? std::string_view("\"\\\\\\a ,") : kAlphabet);
    // A backslash escapes the byte after it outside strings too (where it is refused anyway):
    // an escaped quote there is a byte of a scalar.
    std::vector<bool> walk(text.size()), inside(text.size());
    bool in_string = false;
    bool escaped = false;
    bool scalar = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const bool was_escaped = escaped;
      escaped = !was_escaped && c == '\\';
      if (in_string) {
        inside[i] = true;
        if (c == '"' && !was_escaped) {
          in_string = false;
          inside[i] = false;
          walk[i] = true;
        }
        continue;
      }
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      const bool structural = std::string_view("{}[]:,").find(c) != std::string_view::npos;
      if (c == '"' && !was_escaped) {
        in_string = true;
        inside[i] = true;
        walk[i] = true;
        scalar = false;
      } else if (structural) {
        walk[i] = true;
        scalar = false;
      } else if (space) {
        scalar = false;
      } else {
        walk[i] = !scalar;
        scalar = true;
      }
    }
    blocks::Carry carry;
    for (std::size_t base = 0; base < text.size(); base += 64) {
      blocks::ByteMasks m;
      blocks::classify(reinterpret_cast<const unsigned char*>(text.data()) + base, m);
      blocks::Block block;
      blocks::find_strings(m, carry, block);
      for (std::size_t i = 0; i < 64; ++i) {
        const auto bit = std::uint64_t{1} << i;
        const unsigned char c = static_cast<unsigned char>(text[base + i]);
        ASSERT_EQ((block.walk & bit) != 0, walk[base + i])
            << "round " << round << " at " << base + i;
        ASSERT_EQ((block.backslash & bit) != 0, inside[base + i] && c == '\\') << base + i;
        ASSERT_EQ((block.high & bit) != 0, inside[base + i] && c >= 0x80) << base + i;
        ASSERT_EQ((block.line_feed & bit) != 0, !inside[base + i] && c == '\n') << base + i;
      }
    }
  }
}

// The outcome of reading a whole document: the value written back, or the message.
std::string document_outcome(std::string_view text, bool blocks) {
  auto doc = Document::read(text, {.blocks = blocks});
  if (!doc) return "error: " + doc.error().shown();
  std::string out;
  write_value(out, *doc, doc->root());
  return out;
}

void expect_same_document(std::string_view text) {
  auto by_blocks = Document::read(text, {.blocks = true});
  auto by_bytes = Document::read(text, {.blocks = false});
  ASSERT_EQ(by_blocks.has_value(), by_bytes.has_value()) << text;
  if (!by_bytes) {
    EXPECT_EQ(by_blocks.error().shown(), by_bytes.error().shown()) << text;
    return;
  }
  EXPECT_TRUE(same_values(*by_blocks, by_blocks->root(), *by_bytes, by_bytes->root())) << text;
}

TEST(BlockReader, ReadsDocumentsAsTheByteReader) {
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  const std::vector<std::string> cases = {
      R"({"b":1,"a":[true,false,null],"c":{"x":"y"}})",
      R"( [1, -0, 2.5e-3, 18446744073709551615, 18446744073709551616, -9223372036854775808,
          -9223372036854775809, 1e308, 1e309, 0.1e-400, 123456789012345678901234567890] )",
      R"({"k\u00e9y":"v\"al\\ue\/","key":1,"k\u00e9y":2,"a\"":3})",
      R"(["\ud83d\ude00","\ud83d","\udc00","\ud83dx","\u12G4","\q","é","\u00e9"])",
      "[\"\xc3\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"a\x01\"]",
      "{\"a\":1}\n\n x",
      "{\"a\":1,}",
      "[1,]",
      "[01]",
      "[1.]",
      "[-]",
      "[1e]",
      "[nul]",
      "[truex]",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":1 \"b\":2}",
      "{1:2}",
      "[\"unterminated]",
      "[1,2",
      "[\"a\"\"b\"]",
      "  {}  ",
      "\n[\n]\n",
      deep_ok,
      too_deep,
      std::string(1000, ' ') + "[" + std::string(200, '"') + "]",
  };
  for (const auto& text : cases)
    expect_same_document(text);
  EXPECT_EQ(document_outcome(cases[0], true), R"({"a":[true,false,null],"b":1,"c":{"x":"y"}})");
}

// Every file of the conformance suite, whole and cut short at each of a few places, and each
// byte of a valid document changed into each of the bytes that matter to the reader.
TEST(BlockReader, ReadsTheConformanceSuiteAsTheByteReader) {
  std::vector<std::string> valid;
  for (const auto& entry : std::filesystem::directory_iterator(OSTREL_CONFORMANCE_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expect_same_document(text);
    for (std::size_t cut : {std::size_t{1}, text.size() / 2, text.size() - 1}) {
      if (cut < text.size()) expect_same_document(text.substr(0, cut));
    }
    if (entry.path().filename().string().starts_with("y_")) valid.push_back(text);
  }
  std::mt19937 rng(3);
  for (int round = 0; round < 3000; ++round) {
    std::string text = valid[rng() % valid.size()];
    if (text.empty()) continue;
    text[rng() % text.size()] = kAlphabet[rng() % kAlphabet.size()];
    expect_same_document(text);
  }
}

// Notebooks read with the block reader turned on, in one piece and in small pieces (where it
// reads more input as it goes), end as they do with the byte-at-a-time reader alone.
TEST(BlockReader, ReadsNotebooksAsTheByteReader) {
  const std::string cell =
      R"({"cell_type":"code","execution_count":1,"id":"a","metadata":{"tags":["x"],"k":[1,2.5]},)"
      R"("outputs":[{"name":"stdout","output_type":"stream","text":["hi\n","\u00e9"]}],)"
      R"("source":["x = 1\n","y"]})";
  std::vector<std::string> docs = {with_cells(cell + "," + cell), with_metadata("{\"a\":[1,\n2]}"),
                                   with_metadata("{\"a\":[1,\n2,]}"),
                                   with_metadata("{\"a\":\n\n[1,\n\"\\x\"]}")};
  std::mt19937 rng(5);
  const std::string base = docs[0];
  for (int round = 0; round < 2000; ++round) {
    std::string text = base;
    text[rng() % text.size()] = kAlphabet[rng() % kAlphabet.size()];
    docs.push_back(text);
  }
  const auto outcome = [](ByteSource& source, bool drop, bool blocks) {
    auto notebook =
        ostrel::notebook::read_notebook(source, {.drop_code_outputs = drop, .blocks = blocks});
    return notebook ? ostrel::notebook::write_notebook(*notebook) : notebook.error().shown();
  };
  for (const auto& doc : docs) {
    for (bool drop : {false, true}) {
      MemorySource by_bytes(doc);
      const std::string expected = outcome(by_bytes, drop, false);
      MemorySource whole(doc);
      EXPECT_EQ(outcome(whole, drop, true), expected) << doc;
      ChunkedSource pieces(doc, 7);
      EXPECT_EQ(outcome(pieces, drop, true), expected) << doc;
    }
  }
}

}  // namespace
