#include "git/store/packing.hpp"

#if defined(OSTREL_HAVE_ZSTD)
#include <zstd.h>
#endif

#include <algorithm>
#include <bit>
#include <memory>

namespace ostrel::git {

namespace {

constexpr std::size_t kExpansionSlack = std::size_t{64} << 10;

bool too_expanded(std::size_t compressed, std::size_t size) {
  return size > compressed * kMaxExpansion + kExpansionSlack;
}

}  // namespace

#if defined(OSTREL_HAVE_ZSTD)

namespace {

// Level 3 compresses the outputs' text several times over at hundreds of MB/s; the base64 of
// images, whose bytes are compressed already, shrinks to about three quarters at any level. The
// window spans the whole record (up to 128 MiB), so that outputs repeated in it, as between the
// versions of a cell whose source alone changed, are stored once.
constexpr int kLevel = 3;
constexpr int kMaxWindowLog = 27;

struct ContextFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

bool can_compress() {
  return true;
}

bool compress(std::string_view bytes, std::string& out) {
  const std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
  if (!context) return false;
  const int window = std::clamp(static_cast<int>(std::bit_width(bytes.size())), 10, kMaxWindowLog);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, window);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0);  // the record has its own
  const std::size_t start = out.size();
  const std::size_t bound = ZSTD_compressBound(bytes.size());
  out.resize(start + bound);
  const std::size_t size =
      ZSTD_compress2(context.get(), out.data() + start, bound, bytes.data(), bytes.size());
  if (ZSTD_isError(size) || size >= bytes.size() || too_expanded(size, bytes.size())) {
    out.resize(start);
    return false;
  }
  out.resize(start + size);
  return true;
}

std::optional<std::vector<char>> decompress(std::string_view compressed, std::size_t size) {
  if (too_expanded(compressed.size(), size)) return std::nullopt;
  const unsigned long long declared =
      ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  if (declared != size) return std::nullopt;
  const std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
  if (!context) return std::nullopt;
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kMaxWindowLog);
  std::vector<char> out(size);
  const std::size_t got =
      ZSTD_decompressDCtx(context.get(), out.data(), size, compressed.data(), compressed.size());
  if (ZSTD_isError(got) || got != size) return std::nullopt;
  return out;
}

#else

bool can_compress() {
  return false;
}

bool compress(std::string_view, std::string&) {
  return false;
}

std::optional<std::vector<char>> decompress(std::string_view compressed, std::size_t size) {
  (void)too_expanded(compressed.size(), size);
  return std::nullopt;
}

#endif

}  // namespace ostrel::git
