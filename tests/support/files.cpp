/*
 * Reads and writes whole files in binary mode, so that bytes pass without newline translation, and
 * throws when a file cannot be opened.
 */
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/process.hpp"

namespace ostrel::testing {

bool runs_under_emulator() {
  // A null first entry means no launcher, hence no emulator.
  return kLauncher[0] != nullptr;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace ostrel::testing
