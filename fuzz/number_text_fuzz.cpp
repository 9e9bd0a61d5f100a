// Fuzz target: a number text taken as written gives the same bytes as its conversion. The bytes
// are read as a JSON document; when it is a number that is not an integer, both writers (the
// compact form and the application's spelling) are held to the conversion of the double it reads
// back to. The first eight bytes, as a double's bits, are also written with 16, 17 and 18 digits
// (picked by the ninth byte) and checked the same way.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fast_float/fast_float.h>

#include "check.hpp"
#include "json/application_text.hpp"
#include "json/document.hpp"
#include "json/writer.hpp"

namespace {

using namespace ostrel;

std::string printed(const char* format, double v) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, static_cast<std::size_t>(n));
}

void check_number(std::string_view text) {
  double value = 0;
  fast_float::from_chars(text.data(), text.data() + text.size(), value);
  if (!std::isfinite(value)) return;  // the reader refuses it
  std::string written;
  json::write_number_text(written, text, json::Number::Kind::floating);
  std::string converted;
  json::write_double(converted, value);
  OSTREL_FUZZ_CHECK(written == converted, std::string(text) + ": " + written + " / " + converted);
  // The application writes an integer digit for digit, however long.
  if (text.find_first_of(".eE") == std::string_view::npos) return;
  std::string application;
  json::append_application_number(application, text);
  std::string application_converted;  // 41 digits are never taken as written
  json::append_application_number(application_converted, printed("%.40e", value));
  OSTREL_FUZZ_CHECK(application == application_converted,
                    std::string(text) + ": " + application + " / " + application_converted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = json::Document::read(text)) {
    const json::Value root = doc->root();
    if (root.kind == json::Value::Kind::number &&
        root.number_kind() == json::Number::Kind::floating)
      check_number(doc->text(root));
  }
  if (size >= 9) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const double v = std::bit_cast<double>(bits);
    if (std::isfinite(v)) {
      constexpr const char* kFormats[] = {"%.15e", "%.16e", "%.17e"};
      check_number(printed(kFormats[data[8] % 3], v));
    }
  }
  return 0;
}
