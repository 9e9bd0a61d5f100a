// Fuzz target, structure-aware: the fuzzed bytes stand inside a valid notebook, as the value of
// the notebook's metadata, of a cell's metadata, and of a key the model does not know.
//
// Beyond "no crash" and the round trip of every notebook read:
// - under the unknown key the value is skipped, and skipping accepts everything that reading it
//   accepts, so a text read with the bytes as metadata also reads with them under the unknown
//   key;
// - whatever is skipped leaves no trace: a notebook read with the bytes under the unknown key is
//   written exactly as the notebook without that key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "notebook_io.hpp"

namespace {

constexpr std::string_view kTail = R"(,"nbformat":4,"nbformat_minor":5})";
constexpr std::string_view kBare = R"({"cells":[],"metadata":{},"nbformat":4,"nbformat_minor":5})";

std::string around(std::string_view head, std::string_view value, std::string_view tail) {
  std::string text(head);
  text += value;
  text += tail;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ostrel::fuzz::read_checked;
  const std::string_view value(reinterpret_cast<const char*>(data), size);

  const auto as_metadata = read_checked(around(R"({"cells":[],"metadata":)", value, kTail));
  const auto as_unknown =
      read_checked(around(R"({"cells":[],"metadata":{},"x-unknown":)", value, kTail));
  (void)read_checked(around(R"({"cells":[{"cell_type":"raw","source":["a"],"metadata":)", value,
                            std::string(R"(}],"metadata":{})") + std::string(kTail)));
  (void)read_checked(around(R"({"cells":[{"cell_type":"code","source":[],"outputs":[)", value,
                            std::string(R"(],"x":[]}],"metadata":null)") + std::string(kTail)));

  if (as_metadata.ok) OSTREL_FUZZ_CHECK(as_unknown.ok, as_unknown.text);
  if (as_unknown.ok) OSTREL_FUZZ_CHECK(as_unknown.text == kBare, as_unknown.text);
  return 0;
}
