/*
 * Gathers a source's chunks into one string up to the empty chunk; after an error, the bytes
 * already read come back with it.
 */
#include "sys/source.hpp"

namespace ostrel::sys {

WholeInput read_whole(ByteSource& source, std::size_t reserve) {
  WholeInput input;
  input.bytes.reserve(reserve);
  for (;;) {
    auto chunk = source.next_chunk();
    if (!chunk) {
      input.error = chunk.error();
      return input;
    }
    if (chunk->empty()) return input;
    input.bytes.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
  }
}

}  // namespace ostrel::sys
