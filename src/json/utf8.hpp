// The UTF-8 check of kept strings and keys.
#pragma once

#include <string_view>

namespace ostrel::json {

// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace ostrel::json
