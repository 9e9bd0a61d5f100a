// The JSON conformance suite inside notebooks, and round trips: every file is put as the
// notebook's metadata and under a key the model does not know. Files that must be accepted are,
// and their metadata reads back to the value read on its own; every other file has its outcome
// pinned below, checked by hand against the reader's rules. Then read, write and read again give
// the same model and the same bytes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/reader_support.hpp"

namespace {

using namespace ostrel::notebook;
using namespace ostrel::json;
using namespace ostrel::sys;
using namespace ostrel::notebook::testing;

// The outcome of a file that is not always accepted, as metadata and under an unknown key.
// "=" starts an accepted outcome: for metadata, the value as written back; under the unknown key
// nothing follows. An empty skipped outcome means the same as the metadata outcome. Wrapped, a
// file that is only faulty at the top level (text after its value) turns into a comma or key
// error at the same byte; a file cut off ends in the notebook's suffix, which then decides.
struct Pinned {
  // The name without its .json extension, matching the keys that conformance_files builds. Its
  // first two letters also choose the map the test looks in: "n_" means the rejected files,
  // anything else the "i" files.
  std::string_view file;
  std::string_view mapped;
  // Filled in where skipping a value differs from building it. Skipping accepts numbers out of
  // range, bytes that are not valid UTF-8 and the 500 nested arrays, so those rows hold "=". Other
  // rows fail both ways but with another message or position: n_structure_unclosed_object ends at
  // column 68 as metadata and at column 82 under the unknown key. Since empty means "same as
  // mapped", an accepted outcome here has to be spelled "=".
  std::string_view skipped = {};
};

// clang-format off
constexpr Pinned kPinned[] = {
      {"i_number_double_huge_neg_exp", R"(=[0.0])", R"(=)"},
      {"i_number_huge_exp", R"(number out of range at line 1 column 40)", R"(=)"},
      {"i_number_neg_int_huge_exp", R"(number out of range at line 1 column 33)", R"(=)"},
      {"i_number_pos_double_huge_exp", R"(number out of range at line 1 column 34)", R"(=)"},
      {"i_number_real_neg_overflow", R"(number out of range at line 1 column 39)", R"(=)"},
      {"i_number_real_pos_overflow", R"(number out of range at line 1 column 38)", R"(=)"},
      {"i_number_real_underflow", R"(=[0.0])", R"(=)"},
      {"i_number_too_big_neg_int", R"(=[-1.2312312312312312e29])", R"(=)"},
      {"i_number_too_big_pos_int", R"(=[1e20])", R"(=)"},
      {"i_number_very_big_negative_int", R"(=[-2.374623746732769e47])", R"(=)"},
      {"i_object_key_lone_2nd_surrogate", R"(lone leading surrogate in hex escape at line 1 column 31)"},
      {"i_string_1st_surrogate_but_2nd_missing", R"(unexpected end of hex escape at line 1 column 32)"},
      {"i_string_1st_valid_surrogate_2nd_invalid", R"(lone leading surrogate in hex escape at line 1 column 37)"},
      {"i_string_UTF-16LE_with_BOM", R"(expected value at line 1 column 24)"},
      {"i_string_UTF-8_invalid_sequence", R"(invalid unicode code point at line 1 column 32)", R"(=)"},
      {"i_string_UTF8_surrogate_U+D800", R"(invalid unicode code point at line 1 column 29)", R"(=)"},
      {"i_string_incomplete_surrogate_and_escape_valid", R"(unexpected end of hex escape at line 1 column 33)"},
      {"i_string_incomplete_surrogate_pair", R"(lone leading surrogate in hex escape at line 1 column 31)"},
      {"i_string_incomplete_surrogates_escape_valid", R"(lone leading surrogate in hex escape at line 1 column 37)"},
      {"i_string_invalid_lonely_surrogate", R"(unexpected end of hex escape at line 1 column 32)"},
      {"i_string_invalid_surrogate", R"(unexpected end of hex escape at line 1 column 32)"},
      {"i_string_invalid_utf-8", R"(invalid unicode code point at line 1 column 27)", R"(=)"},
      {"i_string_inverted_surrogates_U+1D11E", R"(lone leading surrogate in hex escape at line 1 column 31)"},
      {"i_string_iso_latin_1", R"(invalid unicode code point at line 1 column 27)", R"(=)"},
      {"i_string_lone_second_surrogate", R"(lone leading surrogate in hex escape at line 1 column 31)"},
      {"i_string_lone_utf8_continuation_byte", R"(invalid unicode code point at line 1 column 27)", R"(=)"},
      {"i_string_not_in_unicode_range", R"(invalid unicode code point at line 1 column 30)", R"(=)"},
      {"i_string_overlong_sequence_2_bytes", R"(invalid unicode code point at line 1 column 28)", R"(=)"},
      {"i_string_overlong_sequence_6_bytes", R"(invalid unicode code point at line 1 column 32)", R"(=)"},
      {"i_string_overlong_sequence_6_bytes_null", R"(invalid unicode code point at line 1 column 32)", R"(=)"},
      {"i_string_truncated-utf-8", R"(invalid unicode code point at line 1 column 28)", R"(=)"},
      {"i_string_utf16BE_no_BOM", R"(expected value at line 1 column 24)"},
      {"i_string_utf16LE_no_BOM", R"(expected value at line 1 column 25)"},
      {"i_structure_500_nested_arrays", R"(recursion limit exceeded at line 1 column 150)", R"(=)"},
      {"i_structure_UTF-8_BOM_empty_object", R"(expected value at line 1 column 24)"},
      {"n_array_1_true_without_comma", R"(expected `,` or `]` at line 1 column 27)"},
      {"n_array_a_invalid_utf8", R"(expected value at line 1 column 25)"},
      {"n_array_colon_instead_of_comma", R"(expected `,` or `]` at line 1 column 27)"},
      {"n_array_comma_after_close", R"(key must be a string at line 1 column 29)"},
      {"n_array_comma_and_number", R"(expected value at line 1 column 25)"},
      {"n_array_double_comma", R"(expected value at line 1 column 27)"},
      {"n_array_double_extra_comma", R"(expected value at line 1 column 29)"},
      {"n_array_extra_close", R"(expected `,` or `}` at line 1 column 29)"},
      {"n_array_extra_comma", R"(trailing comma at line 1 column 28)", R"(expected value at line 1 column 28)"},
      {"n_array_incomplete", R"(expected `,` or `]` at line 1 column 39)"},
      {"n_array_incomplete_invalid_value", R"(expected value at line 1 column 25)"},
      {"n_array_inner_array_no_comma", R"(expected `,` or `]` at line 1 column 26)"},
      {"n_array_invalid_utf8", R"(expected value at line 1 column 25)"},
      {"n_array_items_separated_by_semicolon", R"(expected `,` or `]` at line 1 column 26)"},
      {"n_array_just_comma", R"(expected value at line 1 column 25)"},
      {"n_array_just_minus", R"(invalid number at line 1 column 26)"},
      {"n_array_missing_value", R"(expected value at line 1 column 28)"},
      {"n_array_newlines_unclosed", R"(expected value at line 3 column 4)"},
      {"n_array_number_and_comma", R"(trailing comma at line 1 column 27)", R"(expected value at line 1 column 27)"},
      {"n_array_number_and_several_commas", R"(expected value at line 1 column 27)"},
      {"n_array_spaces_vertical_tab_formfeed", R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 26)"},
      {"n_array_star_inside", R"(expected value at line 1 column 25)"},
      {"n_array_unclosed", R"(expected `,` or `]` at line 1 column 38)"},
      {"n_array_unclosed_trailing_comma", R"(expected value at line 1 column 27)"},
      {"n_array_unclosed_with_new_lines", R"(expected `,` or `]` at line 3 column 14)"},
      {"n_array_unclosed_with_object_inside", R"(expected `,` or `]` at line 1 column 38)"},
      {"n_incomplete_false", R"(expected ident at line 1 column 29)"},
      {"n_incomplete_null", R"(expected ident at line 1 column 28)"},
      {"n_incomplete_true", R"(expected ident at line 1 column 28)"},
      {"n_multidigit_number_then_00", R"(expected `,` or `}` at line 1 column 27)"},
      {"n_number_++", R"(expected value at line 1 column 25)"},
      {"n_number_+1", R"(expected value at line 1 column 25)"},
      {"n_number_+Inf", R"(expected value at line 1 column 25)"},
      {"n_number_-01", R"(invalid number at line 1 column 27)"},
      {"n_number_-1.0.", R"(expected `,` or `]` at line 1 column 29)"},
      {"n_number_-2.", R"(invalid number at line 1 column 28)"},
      {"n_number_-NaN", R"(invalid number at line 1 column 26)"},
      {"n_number_.-1", R"(expected value at line 1 column 25)"},
      {"n_number_.2e-3", R"(expected value at line 1 column 25)"},
      {"n_number_0.1.2", R"(expected `,` or `]` at line 1 column 28)"},
      {"n_number_0.3e+", R"(invalid number at line 1 column 30)"},
      {"n_number_0.3e", R"(invalid number at line 1 column 29)"},
      {"n_number_0.e1", R"(invalid number at line 1 column 27)"},
      {"n_number_0_capital_E+", R"(invalid number at line 1 column 28)"},
      {"n_number_0_capital_E", R"(invalid number at line 1 column 27)"},
      {"n_number_0e+", R"(invalid number at line 1 column 28)"},
      {"n_number_0e", R"(invalid number at line 1 column 27)"},
      {"n_number_1.0e+", R"(invalid number at line 1 column 30)"},
      {"n_number_1.0e-", R"(invalid number at line 1 column 30)"},
      {"n_number_1.0e", R"(invalid number at line 1 column 29)"},
      {"n_number_1_000", R"(expected `,` or `]` at line 1 column 27)"},
      {"n_number_1eE2", R"(invalid number at line 1 column 27)"},
      {"n_number_2.e+3", R"(invalid number at line 1 column 27)"},
      {"n_number_2.e-3", R"(invalid number at line 1 column 27)"},
      {"n_number_2.e3", R"(invalid number at line 1 column 27)"},
      {"n_number_9.e+", R"(invalid number at line 1 column 27)"},
      {"n_number_Inf", R"(expected value at line 1 column 25)"},
      {"n_number_NaN", R"(expected value at line 1 column 25)"},
      {"n_number_U+FF11_fullwidth_digit_one", R"(expected value at line 1 column 25)"},
      {"n_number_expression", R"(expected `,` or `]` at line 1 column 26)"},
      {"n_number_hex_1_digit", R"(expected `,` or `]` at line 1 column 26)"},
      {"n_number_hex_2_digits", R"(expected `,` or `]` at line 1 column 26)"},
      {"n_number_infinity", R"(expected value at line 1 column 25)"},
      {"n_number_invalid+-", R"(invalid number at line 1 column 28)"},
      {"n_number_invalid-negative-real", R"(expected `,` or `]` at line 1 column 33)"},
      {"n_number_invalid-utf-8-in-bigger-int", R"(expected `,` or `]` at line 1 column 28)"},
      {"n_number_invalid-utf-8-in-exponent", R"(expected `,` or `]` at line 1 column 28)"},
      {"n_number_invalid-utf-8-in-int", R"(expected `,` or `]` at line 1 column 26)"},
      {"n_number_minus_infinity", R"(invalid number at line 1 column 26)"},
      {"n_number_minus_sign_with_trailing_garbage", R"(invalid number at line 1 column 26)"},
      {"n_number_minus_space_1", R"(invalid number at line 1 column 26)"},
      {"n_number_neg_int_starting_with_zero", R"(invalid number at line 1 column 27)"},
      {"n_number_neg_real_without_int_part", R"(invalid number at line 1 column 26)"},
      {"n_number_neg_with_garbage_at_end", R"(expected `,` or `]` at line 1 column 27)"},
      {"n_number_real_garbage_after_e", R"(invalid number at line 1 column 27)"},
      {"n_number_real_with_invalid_utf8_after_e", R"(invalid number at line 1 column 27)"},
      {"n_number_real_without_fractional_part", R"(invalid number at line 1 column 27)"},
      {"n_number_starting_with_dot", R"(expected value at line 1 column 25)"},
      {"n_number_with_alpha", R"(expected `,` or `]` at line 1 column 28)"},
      {"n_number_with_alpha_char", R"(expected `,` or `]` at line 1 column 43)"},
      {"n_number_with_leading_zero", R"(invalid number at line 1 column 26)"},
      {"n_object_bad_value", R"(expected ident at line 1 column 33)"},
      {"n_object_bracket_key", R"(key must be a string at line 1 column 25)"},
      {"n_object_comma_instead_of_colon", R"(expected `:` at line 1 column 28)"},
      {"n_object_double_colon", R"(expected value at line 1 column 29)"},
      {"n_object_emoji", R"(key must be a string at line 1 column 25)"},
      {"n_object_garbage_at_end", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_object_key_with_single_quotes", R"(key must be a string at line 1 column 25)"},
      {"n_object_lone_continuation_byte_in_key_and_trailing_comma", R"(invalid unicode code point at line 1 column 27)", R"(key must be a string at line 1 column 33)"},
      {"n_object_missing_colon", R"(expected `:` at line 1 column 29)"},
      {"n_object_missing_key", R"(key must be a string at line 1 column 25)"},
      {"n_object_missing_semicolon", R"(expected `:` at line 1 column 29)"},
      {"n_object_missing_value", R"(expected value at line 1 column 29)"},
      {"n_object_no-colon", R"(expected `:` at line 1 column 28)"},
      {"n_object_non_string_key", R"(key must be a string at line 1 column 25)"},
      {"n_object_non_string_key_but_huge_number_instead", R"(key must be a string at line 1 column 25)"},
      {"n_object_repeated_null_null", R"(key must be a string at line 1 column 25)"},
      {"n_object_several_trailing_commas", R"(key must be a string at line 1 column 32)"},
      {"n_object_single_quote", R"(key must be a string at line 1 column 25)"},
      {"n_object_trailing_comma", R"(trailing comma at line 1 column 32)", R"(key must be a string at line 1 column 32)"},
      {"n_object_trailing_comment", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_object_trailing_comment_open", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_object_trailing_comment_slash_open", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_object_trailing_comment_slash_open_incomplete", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_object_two_commas_in_a_row", R"(key must be a string at line 1 column 33)"},
      {"n_object_unquoted_key", R"(key must be a string at line 1 column 25)"},
      {"n_object_unterminated-value", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_object_with_single_string", R"(expected `:` at line 1 column 45)"},
      {"n_object_with_trailing_garbage", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_single_space", R"(expected value at line 1 column 25)"},
      {"n_string_1_surrogate_then_escape", R"(unexpected end of hex escape at line 1 column 33)"},
      {"n_string_1_surrogate_then_escape_u", R"(invalid escape at line 1 column 34)"},
      {"n_string_1_surrogate_then_escape_u1", R"(invalid escape at line 1 column 35)"},
      {"n_string_1_surrogate_then_escape_u1x", R"(invalid escape at line 1 column 35)"},
      {"n_string_accentuated_char_no_quotes", R"(expected value at line 1 column 25)"},
      {"n_string_backslash_00", R"(invalid escape at line 1 column 27)"},
      {"n_string_escape_x", R"(invalid escape at line 1 column 27)"},
      {"n_string_escaped_backslash_bad", R"(expected `,` or `]` at line 1 column 33)"},
      {"n_string_escaped_ctrl_char_tab", R"(invalid escape at line 1 column 27)"},
      {"n_string_escaped_emoji", R"(invalid escape at line 1 column 27)"},
      {"n_string_incomplete_escape", R"(expected `,` or `]` at line 1 column 31)"},
      {"n_string_incomplete_escaped_character", R"(invalid escape at line 1 column 31)"},
      {"n_string_incomplete_surrogate", R"(invalid escape at line 1 column 36)"},
      {"n_string_incomplete_surrogate_escape_invalid", R"(lone leading surrogate in hex escape at line 1 column 37)"},
      {"n_string_invalid-utf-8-in-escape", R"(invalid escape at line 1 column 28)"},
      {"n_string_invalid_backslash_esc", R"(invalid escape at line 1 column 27)"},
      {"n_string_invalid_unicode_escape", R"(invalid escape at line 1 column 28)"},
      {"n_string_invalid_utf8_after_escape", R"(invalid escape at line 1 column 27)"},
      {"n_string_leading_uescaped_thinspace", R"(expected value at line 1 column 25)"},
      {"n_string_no_quotes_with_bad_escape", R"(expected value at line 1 column 25)"},
      {"n_string_single_doublequote", R"(expected `,` or `}` at line 1 column 27)"},
      {"n_string_single_quote", R"(expected value at line 1 column 25)"},
      {"n_string_single_string_no_double_quotes", R"(expected value at line 1 column 24)"},
      {"n_string_start_escape_unclosed", R"(invalid escape at line 1 column 27)"},
      {"n_string_unescaped_ctrl_char", R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 27)"},
      {"n_string_unescaped_newline", R"(control character (\u0000-\u001F) found while parsing a string at line 2 column 0)"},
      {"n_string_unescaped_tab", R"(control character (\u0000-\u001F) found while parsing a string at line 1 column 26)"},
      {"n_string_unicode_CapitalU", R"(invalid escape at line 1 column 26)"},
      {"n_string_with_trailing_garbage", R"(expected `,` or `}` at line 1 column 26)"},
      {"n_structure_100000_opening_arrays", R"(recursion limit exceeded at line 1 column 150)", R"(expected value at line 1 column 100024)"},
      {"n_structure_U+2060_word_joined", R"(expected value at line 1 column 25)"},
      {"n_structure_UTF8_BOM_no_data", R"(expected value at line 1 column 24)"},
      {"n_structure_angle_bracket_.", R"(expected value at line 1 column 24)"},
      {"n_structure_angle_bracket_null", R"(expected value at line 1 column 25)"},
      {"n_structure_array_trailing_garbage", R"(expected `,` or `}` at line 1 column 27)"},
      {"n_structure_array_with_extra_array_close", R"(expected `,` or `}` at line 1 column 27)"},
      {"n_structure_array_with_unclosed_string", R"(expected `,` or `]` at line 1 column 32)"},
      {"n_structure_ascii-unicode-identifier", R"(expected value at line 1 column 24)"},
      {"n_structure_capitalized_True", R"(expected value at line 1 column 25)"},
      {"n_structure_close_unopened_array", R"(expected `,` or `}` at line 1 column 25)"},
      {"n_structure_comma_instead_of_closing_brace", R"(key must be a string at line 1 column 35)"},
      {"n_structure_double_array", R"(expected `,` or `}` at line 1 column 26)"},
      {"n_structure_end_array", R"(expected value at line 1 column 24)"},
      {"n_structure_incomplete_UTF8_BOM", R"(expected value at line 1 column 24)"},
      {"n_structure_lone-invalid-utf-8", R"(expected value at line 1 column 24)"},
      {"n_structure_lone-open-bracket", R"(expected value at line 1 column 25)"},
      {"n_structure_no_data", R"(expected value at line 1 column 24)"},
      {"n_structure_null-byte-outside-string", R"(expected value at line 1 column 25)"},
      {"n_structure_number_with_trailing_garbage", R"(expected `,` or `}` at line 1 column 25)"},
      {"n_structure_object_followed_by_closing_object", R"(missing field `nbformat` at line 1 column 26)", R"(missing field `metadata` at line 1 column 26)"},
      {"n_structure_object_unclosed_no_value", R"(expected value at line 1 column 28)"},
      {"n_structure_object_with_comment", R"(expected value at line 1 column 29)"},
      {"n_structure_object_with_trailing_garbage", R"(expected `,` or `}` at line 1 column 36)"},
      {"n_structure_open_array_apostrophe", R"(expected value at line 1 column 25)"},
      {"n_structure_open_array_comma", R"(expected value at line 1 column 25)"},
      {"n_structure_open_array_object", R"(recursion limit exceeded at line 1 column 339)", R"(expected value at line 2 column 1)"},
      {"n_structure_open_array_open_object", R"(key must be a string at line 1 column 26)"},
      {"n_structure_open_array_open_string", R"(expected `,` or `]` at line 1 column 29)"},
      {"n_structure_open_array_string", R"(expected `,` or `]` at line 1 column 39)"},
      {"n_structure_open_object", R"(key must be a string at line 1 column 25)"},
      {"n_structure_open_object_close_array", R"(key must be a string at line 1 column 25)"},
      {"n_structure_open_object_comma", R"(key must be a string at line 1 column 25)"},
      {"n_structure_open_object_open_array", R"(key must be a string at line 1 column 25)"},
      {"n_structure_open_object_open_string", R"(expected `:` at line 1 column 29)"},
      {"n_structure_open_object_string_with_apostrophes", R"(key must be a string at line 1 column 25)"},
      {"n_structure_open_open", R"(invalid escape at line 1 column 27)"},
      {"n_structure_single_eacute", R"(expected value at line 1 column 24)"},
      {"n_structure_single_star", R"(expected value at line 1 column 24)"},
      {"n_structure_trailing_#", R"(expected `,` or `}` at line 1 column 33)"},
      {"n_structure_uescaped_LF_before_string", R"(expected value at line 1 column 25)"},
      {"n_structure_unclosed_array", R"(expected `,` or `]` at line 1 column 37)"},
      {"n_structure_unclosed_array_partial_null", R"(expected ident at line 1 column 36)"},
      {"n_structure_unclosed_array_unfinished_false", R"(expected ident at line 1 column 36)"},
      {"n_structure_unclosed_array_unfinished_true", R"(expected ident at line 1 column 36)"},
      {"n_structure_unclosed_object", R"(EOF while parsing an object at line 1 column 68)", R"(EOF while parsing an object at line 1 column 82)"},
      {"n_structure_unicode-identifier", R"(expected value at line 1 column 24)"},
      {"n_structure_whitespace_U+2060_word_joiner", R"(expected value at line 1 column 25)"},
      {"n_structure_whitespace_formfeed", R"(expected value at line 1 column 25)"},
};
// clang-format on

std::string file_bytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes exactly as stored. Text mode may translate line ends on some
  // platforms, which would move the pinned columns and change the invalid or control bytes that
  // many of these files exist to test.
  std::ifstream in(path, std::ios::binary);
  // The default-constructed iterator marks the end of the stream. Stream buffer iterators hand
  // over each raw byte, whereas formatted extraction would skip whitespace, and whitespace is the
  // whole content of some of these files.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects the files whose name begins with the given letter, keyed by name without extension.
// Returning by value gives each caller its own copy, which the pinned test relies on when it
// erases entries as it goes.
std::map<std::string, std::string> conformance_files(char prefix) {
  // An ordered map, because a directory is listed in no particular order; failures are then
  // reported in the same order on every machine.
  std::map<std::string, std::string> files;
  // Looks only at the directory itself, not at subdirectories. A directory that can't be opened
  // throws here, so a wrong path fails the test instead of letting it run over nothing.
  for (const auto& entry : std::filesystem::directory_iterator(OSTREL_CONFORMANCE_DIR)) {
    const auto name = entry.path().filename().string();
    // The extension is compared exactly, so other files kept beside the suite are passed over.
    // Only the last dot counts as the start of the extension: "n_number_-1.0..json" has the
    // extension ".json" and the stem "n_number_-1.0.", trailing dot included, which is how the
    // table spells it.
    if (name.front() == prefix && entry.path().extension() == ".json") {
      files.emplace(entry.path().stem().string(), file_bytes(entry.path()));
    }
  }
  return files;
}

// Turns a table entry into the exact string that outcome() must return. An error message passes
// through unchanged. An accepted entry grows into a whole notebook: "=[0.0]" as metadata becomes
// with_metadata("[0.0]"), while under the unknown key it becomes kMinimal, since the unknown value
// leaves no trace in what is written back.
std::string expected_outcome(std::string_view pinned, bool as_metadata) {
  // The emptiness test has to come first, because front() on an empty view is undefined.
  if (pinned.empty() || pinned.front() != '=') return std::string(pinned);
  // Text after the "=" is used for metadata only. That lets the caller pass a mapped entry such as
  // "=[1e20]" for the unknown key as well and still get the plain minimal notebook.
  return as_metadata ? with_metadata(pinned.substr(1)) : std::string(kMinimal);
}

// Table and directory are checked against each other in both directions: each row must find its
// file, and each file must be used up by a row. Adding a file to the suite therefore means adding
// a row and raising the count.
TEST(ReaderConformance, RejectedAndImplementationDefinedFilesAsPinned) {
  auto rejected = conformance_files('n');
  auto either = conformance_files('i');
  // The counts are fatal, so an incomplete or changed copy of the suite is reported once, up
  // front, rather than as a long run of missing names.
  ASSERT_EQ(rejected.size(), 188u);
  ASSERT_EQ(either.size(), 35u);
  std::size_t pinned_n = 0;
  for (const auto& p : kPinned) {
    const std::string file(p.file);
    const bool is_n = file.starts_with("n_");
    // A reference, not a copy: the erase at the end of the loop body must reach the map that is
    // searched for leftovers afterwards.
    auto& files = is_n ? rejected : either;
    auto found = files.find(file);
    // A second row for the same file also stops here, since the first row has already erased the
    // entry. The check is fatal because the next line dereferences the iterator.
    ASSERT_NE(found, files.end()) << "no such file: " << file;
    // Refers into the map's own node, so it is valid only until that entry is erased. The erase
    // has to remain the last step of the loop body.
    const std::string& bytes = found->second;
    const std::string mapped = expected_outcome(p.mapped, true);
    // The fallback is chosen before the expansion, so an empty skipped entry takes over the raw
    // mapped text and is then expanded for the unknown key. For a rejected file this yields the
    // same message and position as for metadata.
    const std::string skipped = expected_outcome(p.skipped.empty() ? p.mapped : p.skipped, false);
    // The comparison covers the full text, either the error with its position or the complete
    // notebook as written back, so a change in wording, column or number formatting fails as
    // surely as a change from rejected to accepted. Both expectations are non-fatal and the loop
    // goes on to the remaining rows.
    EXPECT_EQ(outcome(with_metadata(bytes)), mapped) << file << " as metadata";
    EXPECT_EQ(outcome(with_unknown(bytes)), skipped) << file << " under an unknown key";
    if (is_n) {
      ++pinned_n;
      // Guards the table itself: a file that must be rejected can't be pinned as accepted by
      // mistake, even if the reader did accept it and the comparisons above agreed.
      EXPECT_NE(p.mapped.front(), '=') << file;
      // Here the entry has already been expanded, so an accepted outcome no longer starts with "="
      // but with the opening brace of a notebook.
      EXPECT_NE(skipped.front(), '{') << file;
      // Rejection also has to carry a position. A pinned message without one would fail here even
      // if the reader returned exactly that text.
      EXPECT_NE(mapped.find(" at line "), std::string::npos) << file;
    }
    // Whatever is still in the maps after the loop has no row in the table.
    files.erase(found);
  }
  // Together with the erasing, this shows that the "n" files were each pinned exactly once: a
  // repeated row can't find its file, and a missing row leaves the count short.
  EXPECT_EQ(pinned_n, 188u);
  // Non-fatal, so a single run names every file that still needs a row instead of only the first.
  for (const auto& [name, bytes] : rejected)
    ADD_FAILURE() << "no pinned outcome for " << name;
  // The "i" rows have no counter of their own, so this loop is what catches a file of that group
  // without a row.
  for (const auto& [name, bytes] : either)
    ADD_FAILURE() << "no pinned outcome for " << name;
}

// Files that must be accepted are, both ways, and the metadata written back is the value as read
// and written on its own, which in turn reads back to the same value and the same bytes.
TEST(ReaderConformance, AcceptedFilesKeepTheirValue) {
  // Unlike the pinned files these have no table: the expected metadata comes from reading and
  // writing the value by itself, so the test compares two ways through the reader and needs no
  // stored text.
  const auto accepted = conformance_files('y');
  ASSERT_EQ(accepted.size(), 95u);
  for (const auto& [name, bytes] : accepted) {
    const std::string alone = value_outcome(bytes);
    // The position text in an error message is what tells a rejection from a written value, so the
    // test relies on no accepted file containing the words " at line " in a string. It is fatal
    // because the result is used as metadata in the next line, where an error message would only
    // cause confusing follow-up failures.
    ASSERT_TRUE(alone.find(" at line ") == std::string::npos) << name << ": " << alone;
    // Compared with the value as written, not with the file's own bytes, because spacing, escapes
    // and number spelling may change on the way through.
    EXPECT_EQ(outcome(with_metadata(bytes)), with_metadata(alone)) << name;
    // A skipped value must be consumed to its exact end. Stopping a byte early or late would upset
    // the parsing of what follows it, and the result would not be the minimal notebook.
    EXPECT_EQ(outcome(with_unknown(bytes)), kMinimal) << name;
    // The written form must be a fixed point: reading it and writing it again changes nothing. The
    // round trips below depend on the same property for whole notebooks.
    EXPECT_EQ(value_outcome(alone), alone) << name;
  }
}

// Read, write, read: writing it again gives the same bytes.
void expect_round_trip(std::string_view doc, std::string_view label) {
  // The document itself is not compared with the output, since it may use other spacing, escapes
  // or key order, or the array form. What is checked is that the output is stable from the first
  // write on; the tests above compare content with expected text.
  MemorySource source(doc);
  auto first = read_notebook(source);
  // Fatal because the result is dereferenced next. A fatal assertion leaves only this function, so
  // the caller still goes on to its other documents; it also requires the function to return void.
  ASSERT_TRUE(first.has_value()) << label << ": " << first.error().shown();
  // Kept in a named string because it serves twice, as the input of the second read and as the
  // expected bytes at the end.
  const std::string written = write_notebook(*first);
  MemorySource again(written);
  auto second = read_notebook(again);
  ASSERT_TRUE(second.has_value()) << label << ": " << second.error().shown();
  // Equality of the two models is judged through their written bytes.
  EXPECT_EQ(write_notebook(*second), written) << label;
}

TEST(ReaderRoundTrip, NotebooksAndConformanceValues) {
  const std::string realistic = R"nb({
 "cells": [
  {
   "cell_type": "markdown",
   "id": "5f2c",
   "metadata": {"tags": ["intro"], "collapsed": false},
   "source": ["# Caf\u00e9 \ud83d\ude00\n", "tab\there, quote \" and backslash \\ / done"]
  },
  {
   "cell_type": "code",
   "execution_count": 12,
   "metadata": {"scrolled": true, "view": {"outputs_hidden": false}},
   "outputs": [
    {"name": "stdout", "output_type": "stream", "text": ["0.1 + 0.2 = 0.30000000000000004\n"]},
    {"data": {"text/plain": ["array([1.5e-07, -2.0, 3.0e+22])"], "image/png": "iVBORw0KGgo="},
     "execution_count": 12, "metadata": {"needs_background": "light", "size": [640, 480.5]},
     "output_type": "execute_result"
},
    {"ename": "ValueError", "evalue": "\u001b[31mbad\u001b[0m", "output_type": "error",
     "traceback": []}
   ],
   "source": ["values = load()\r\n", "scale(values, [1.5e-7, -2, 3e22])"]
},
  {"cell_type": "raw", "metadata": null, "source": [], "execution_count": null, "outputs": null},
  ["code", {"a": [18446744073709551615, -9223372036854775808, 18446744073709551616, -0, -0.0,
               1e-320, 1.7976931348623157e308, 9007199254740993.0]}, ["x"], 0, []],
  [{"markdown": null}, null, [""], null, null]
 ],
 "metadata": {
  "kernel": {"display_name": "Lang 3", "language": "lang", "name": "lang3"},
  "language_info": {"name": "lang", "version": "3.11.4", "mode": {"name": "lang", "version": 3}},
  "z": {"b": 1, "a": 2, "a": 3, "\u0000": null, "\u00e9": true}
 },
 "nbformat": 4,
 "nbformat_minor": 5
}
)nb";
  expect_round_trip(realistic, "realistic notebook");
  // A whole notebook given by position instead of by key, with no cells and null metadata. The
  // last number is 2^32 - 1, the largest value of 32 bits.
  expect_round_trip("[[], null, 0, 4294967295]", "array form");
  expect_round_trip(kMinimal, "minimal");
  // The number of files is not checked again here; AcceptedFilesKeepTheirValue already insists on
  // 95.
  for (const auto& [name, bytes] : conformance_files('y')) {
    expect_round_trip(with_metadata(bytes), name);
  }
}

// Random values, written and read back: the same value and, written again, the same bytes.
TEST(ReaderRoundTrip, RandomValues) {
  // A fixed seed makes the same build draw the same values on each run, so a failure can be
  // repeated. Adding or removing a draw changes everything generated after it.
  std::mt19937_64 random(7);
  // Chosen for the writer's escaping: quote, backslash and slash, control characters with and
  // without a short escape, and multi-byte UTF-8 characters. Each piece is complete, so any
  // sequence of them is still valid UTF-8. The NUL needs the count constructor, because a literal
  // "\0" would convert to an empty string.
  const std::string pieces[] = {"a",
                                "Z",
                                " ",
                                "\"",
                                "\\",
                                "/",
                                "\b",
                                "\f",
                                "\n",
                                "\r",
                                "\t",
                                std::string(1, '\0'),
                                "\x1f",
                                "\x7f",
                                "\xc3\xa9",
                                "\xe2\x80\xa8",
                                "\xf0\x9f\x98\x80",
                                "\xef\xbf\xbf"};
  auto random_string = [&] {
    std::string s;
    // Draws the length once, from 0 to 7 pieces, so the empty string turns up both as a value and
    // as an object key.
    for (std::size_t n = random() % 8; n > 0; --n)
      s += pieces[random() % std::size(pieces)];
    return s;
  };
  // A random value as its compact text: what the writer gives for it, object keys sorted and
  // unique.
  std::function<std::string(int)> random_value = [&](int depth) -> std::string {
    std::string out;
    // Cases 6 and up are the containers. At depth 0 the modulus drops to 6 and leaves only
    // scalars, which ends the recursion: random_value(3) nests at most three containers deep.
    switch (random() % (depth > 0 ? 8 : 6)) {
      case 0:
        return "null";
      case 1:
        return random() % 2 == 0 ? "true" : "false";
      case 2:
        // The random shift spreads the values over all lengths. Without it nearly all would have
        // 19 or 20 digits; a shift of 63 leaves just 0 or 1. The modulus keeps the shift below 64,
        // where it would be undefined.
        write_u64(out, random() >> (random() % 64));
        return out;
      case 3:
        // The 1 added before the negation rules out zero, since non-negative integers come from
        // the case above. The shift varies the length here too: with a shift of 63 the result is
        // -1 or -2.
        write_i64(out, -static_cast<std::int64_t>(1 + (random() >> (1 + random() % 63))));
        return out;
      case 4: {
        double d;
        do {
          // Reinterprets 64 random bits as a double, which reaches tiny, huge and negative values
          // alike, where a uniform range would almost never give small ones. Infinities and NaN
          // have no JSON form, so those patterns, about one in 2048, are drawn again.
          d = std::bit_cast<double>(random());
        } while (!std::isfinite(d));
        write_double(out, d);
        return out;
      }
      case 5:
        write_string(out, random_string());
        return out;
      case 6: {
        out += '[';
        for (std::size_t n = random() % 5; n > 0; --n) {
          // A length above 1 means something already follows the bracket, because no element's
          // text is empty. So the comma goes before every element but the first.
          if (out.size() > 1) out += ',';
          out += random_value(depth - 1);
        }
        return out + ']';
      }
      default: {
        // The map puts the object into the form the writer gives: keys in byte order, each once. A
        // key drawn again replaces the earlier value, so an object may end up with fewer members
        // than were drawn, and two empty keys become one.
        std::map<std::string, std::string> object;
        // In the assignment the right side is evaluated first, so the value is drawn from the
        // generator before its key.
        for (std::size_t n = random() % 5; n > 0; --n)
          object[random_string()] = random_value(depth - 1);
        out += '{';
        // Keys are kept unescaped in the map and escaped only here, so the order is that of the
        // raw bytes. It matters: a newline (0x0a) sorts before "Z" (0x5a), but its escape starts
        // with a backslash (0x5c) and would sort after it.
        for (const auto& [key, value] : object) {
          if (out.size() > 1) out += ',';
          write_string(out, key);
          out += ':' + value;
        }
        return out + '}';
      }
    }
  };
  // Each round builds one notebook with a single cell directly as text. Keys must follow the
  // writer's order and the text must have no spaces, because it is compared with the output byte
  // for byte.
  for (int i = 0; i < 2000; ++i) {
    std::string cell = R"({"cell_type":)";
    write_string(cell, kCellTypeNames[random() % 3]);
    if (random() % 2) {
      const std::string metadata = random_value(3);
      // Null metadata is left out of the cell altogether, so the expected text never has a null
      // there. The notebook's own metadata below is put in even when it is null.
      if (metadata != "null") cell += R"(,"metadata":)" + metadata;
    }
    // The source is always two strings, either of which may be empty; they must come back as two
    // separate entries, not joined or dropped.
    cell += R"(,"source":[)";
    write_string(cell, random_string());
    cell += ',';
    write_string(cell, random_string());
    cell += ']';
    if (random() % 2) {
      cell += R"(,"execution_count":)";
      // The cast keeps the low 32 bits, so the count ranges from 0 to 4294967295.
      write_u64(cell, static_cast<std::uint32_t>(random()));
    }
    // Outputs are arbitrary JSON here, not just well-formed output objects, and must be carried
    // through unchanged.
    if (random() % 2) cell += R"(,"outputs":[)" + random_value(3) + "," + random_value(2) + "]";
    cell += '}';
    // The notebook's metadata gets the deepest values, up to five containers, which is still far
    // below the depth at which the pinned files meet the recursion limit.
    std::string written =
        R"({"cells":[)" + cell + R"(],"metadata":)" + random_value(5) + R"(,"nbformat":)";
    write_u64(written, static_cast<std::uint32_t>(random()));
    written += R"(,"nbformat_minor":0})";
    // The text is already in the writer's form, so this one comparison covers both directions: a
    // value misread and a value miswritten would each change the bytes. It is non-fatal, and the
    // remaining rounds still run.
    EXPECT_EQ(outcome(written), written);
  }
}

}  // namespace
