#include "sys/error_text.hpp"

#include <cstring>

namespace ostrel::sys {

std::string system_error_text(int error_number) {
  // The run is single-threaded, so the shared buffer of strerror is safe here, and unlike
  // strerror_r it has one signature everywhere.
  std::string out = std::strerror(error_number);
  out += " (os error ";
  out += std::to_string(error_number);
  out += ')';
  return out;
}

}  // namespace ostrel::sys
