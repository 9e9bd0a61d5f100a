// The benchmark peer: the same job as ostrel, done by a generic SAX parser and writer with none of
// ostrel's notebook checks. It reads a JSON file and prints it as one line of compact JSON.
//
//   ostrel_peer FILE      every value copied
//   ostrel_peer -o FILE   the same, with the outputs of code cells written as []
//
// The file is read whole into memory with 8 KiB read() calls, then parsed in situ (strings are
// decoded in place in that buffer), with full-precision doubles. The whole output is built in
// memory, reserved at the input's size, and written with one write() call, ending in "\n".
// Integers beyond 64 bits are read as doubles and written as such.
//
// With -o, a cell is known to be a code cell once its "cell_type" has been read: the peer assumes
// the key order the notebook application writes (sorted keys, so "cell_type" comes before
// "outputs"). Outputs that come before the cell's "cell_type" are copied as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#define RAPIDJSON_SSE2  // the SIMD whitespace and string scans, at the baseline of x86-64
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// The writer of the packaged version (1.1.0) has an SSE2 string scan for Writer<StringBuffer> that
// lets bytes 0x1A to 0x1F through unescaped; another stack allocator makes it a different type,
// whose scan is the byte-by-byte one that escapes them. The reader keeps its SSE2 scans.
using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::MemoryPoolAllocator<>>;
using rapidjson::SizeType;

// Passes every event to the writer, except the value of "outputs" in a code cell (an object
// directly in the top-level "cells" array), which is written as [] and its events dropped.
class ClearOutputs {
 public:
  explicit ClearOutputs(Writer& w) : w_(w) {}

  bool Null() { return skipped(0) || w_.Null(); }
  bool Bool(bool b) { return skipped(0) || w_.Bool(b); }
  bool Int(int i) { return skipped(0) || w_.Int(i); }
  bool Uint(unsigned u) { return skipped(0) || w_.Uint(u); }
  bool Int64(int64_t i) { return skipped(0) || w_.Int64(i); }
  bool Uint64(uint64_t u) { return skipped(0) || w_.Uint64(u); }
  bool Double(double d) { return skipped(0) || w_.Double(d); }
  bool RawNumber(const char* s, SizeType n, bool copy) {
    return skipped(0) || w_.RawNumber(s, n, copy);
  }
  bool String(const char* s, SizeType n, bool copy) {
    if (skipped(0)) return true;
    if (in_cell() && after_cell_type_) code_cell_ = std::string_view(s, n) == "code";
    return w_.String(s, n, copy);
  }
  bool Key(const char* s, SizeType n, bool copy) {
    if (skipping_) return true;
    const std::string_view k(s, n);
    if (depth_ == 1) cells_key_ = k == "cells";
    if (in_cell()) {
      after_cell_type_ = k == "cell_type";
      if (code_cell_ && k == "outputs") {
        skipping_ = true;
        return w_.Key(s, n, copy) && w_.StartArray() && w_.EndArray(0);
      }
    }
    return w_.Key(s, n, copy);
  }
  bool StartObject() {
    if (skipped(1)) return true;
    ++depth_;
    if (in_cell()) code_cell_ = false;
    return w_.StartObject();
  }
  bool EndObject(SizeType n) {
    if (skipped(-1)) return true;
    --depth_;
    return w_.EndObject(n);
  }
  bool StartArray() {
    if (skipped(1)) return true;
    ++depth_;
    if (depth_ == 2) in_cells_ = cells_key_;
    return w_.StartArray();
  }
  bool EndArray(SizeType n) {
    if (skipped(-1)) return true;
    if (depth_ == 2) in_cells_ = false;
    --depth_;
    return w_.EndArray(n);
  }

 private:
  bool in_cell() const { return in_cells_ && depth_ == 3; }

  // True when the event belongs to the value being dropped; `change` is +1 for a start, -1 for
  // an end, 0 for a scalar. The value ends when its nesting is back to zero.
  bool skipped(int change) {
    if (!skipping_) return false;
    skip_depth_ += change;
    if (skip_depth_ == 0) skipping_ = false;
    return true;
  }

  Writer& w_;
  int depth_ = 0;                 // open containers
  bool cells_key_ = false;        // the last key of the top-level object was "cells"
  bool in_cells_ = false;         // inside the top-level "cells" array
  bool code_cell_ = false;        // the current cell's "cell_type" is "code"
  bool after_cell_type_ = false;  // the current cell's last key was "cell_type"
  bool skipping_ = false;
  int skip_depth_ = 0;
};

bool read_file(const char* path, std::string& text) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[8192];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool write_all(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool clear = argc == 3 && std::strcmp(argv[1], "-o") == 0;
  if (argc != 2 && !clear) {
    std::fputs("usage: ostrel_peer [-o] FILE\n", stderr);
    return 2;
  }
  const char* path = argv[argc - 1];
  std::string text;
  if (!read_file(path, text)) {
    std::fprintf(stderr, "ostrel_peer: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  rapidjson::StringBuffer out(nullptr, text.size() + 1);
  Writer writer(out);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream in(text.data());
  constexpr unsigned kFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseInsituFlag;
  rapidjson::ParseResult parsed;
  if (clear) {
    ClearOutputs handler(writer);
    parsed = reader.Parse<kFlags>(in, handler);
  } else {
    parsed = reader.Parse<kFlags>(in, writer);
  }
  if (!parsed) {
    std::fprintf(stderr, "ostrel_peer: %s: %s at byte %zu\n", path,
                 rapidjson::GetParseError_En(parsed.Code()), parsed.Offset());
    return 1;
  }
  out.Put('\n');
  return write_all(out.GetString(), out.GetSize()) ? 0 : 1;
}
