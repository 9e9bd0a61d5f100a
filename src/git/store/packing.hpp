// The compression of the outputs store's records: zstd where the build has it. A build without
// it (the Windows build, for want of a packaged library) writes records plain and reads the
// compressed ones of another build as damaged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::git {

// Whether this build compresses.
bool can_compress();

// bytes compressed, appended to out; false (out untouched) when this build cannot compress, or
// when the result would be no smaller or would expand more than kMaxExpansion times (a reader
// refuses that, so that a damaged size never makes it allocate without bound).
bool compress(std::string_view bytes, std::string& out);

inline constexpr std::size_t kMaxExpansion = 256;

// The bytes that compressed gave, when they are exactly size bytes; nothing when they are
// damaged, when size is more than kMaxExpansion times theirs (plus 64 KiB), or when this build
// cannot decompress.
std::optional<std::vector<char>> decompress(std::string_view compressed, std::size_t size);

}  // namespace ostrel::git
