// git's long-running filter protocol, version 2: a handshake, then one request per blob. "clean"
// answers with the clean form under the settings committed for the path git names; "smudge"
// (offered too, because git fails every checkout through a required filter process without it)
// answers with the blob as it is. A notebook that cannot be read, or whose settings cannot be
// used, gets the status "error" and the process goes on; anything git sends outside the protocol
// ends it.
#pragma once

#include <expected>
#include <string_view>

#include "git/pkt_line.hpp"
#include "git/report.hpp"

namespace ostrel::git {

// Where the answers go: write() takes all the bytes or gives the system's error number.
class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  virtual std::expected<void, int> write(std::string_view bytes) = 0;
};

// Serves requests from input to output until git closes input between two requests. The
// failures of single notebooks go to reporter, with the path git named.
std::expected<void, Failure> serve_filter_process(ByteInput& input, ByteOutput& output,
                                                  Reporter& reporter);

}  // namespace ostrel::git
