// git's long-running filter protocol, version 2: a handshake, then one request per blob. "clean"
// answers with the clean form under the settings committed for the path git names; "smudge"
// answers with the blob, its cells' outputs given back from the outputs store where it has them
// (see restore.hpp). A notebook that cannot be read, or whose settings cannot be used, gets the
// status "error" and the process goes on; anything git sends outside the protocol
// ends it.
#pragma once

#include <expected>
#include <string_view>

#include "git/filter/pkt_line.hpp"
#include "git/report.hpp"
#include "git/store/restore.hpp"
#include "git/store/smudge_record.hpp"

namespace ostrel::git {

// Where the answers go: write() takes all the bytes or gives the system's error number.
class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  virtual std::expected<void, int> write(std::string_view bytes) = 0;
};

// Serves requests from input to output until git closes input between two requests. The
// failures of single notebooks go to reporter, with the path git named. restorer records what
// each clean removed and gives it back on smudge. record, when given, notes the blob each smudge
// wrote, and a clean whose file is still that blob up to its clean form answers with the blob (see
// smudge_record.hpp); it is saved when git is done.
std::expected<void, Failure> serve_filter_process(ByteInput& input, ByteOutput& output,
                                                  Reporter& reporter, Restorer& restorer,
                                                  SmudgeRecord* record = nullptr);

}  // namespace ostrel::git
