/*
 * Plays git's side of the filter protocol against serve_filter_process, with no process or pipe
 * involved. A session is one string, the handshake and then the requests, which serve() feeds in
 * small pieces; its outcome comes back as a Served with the return value, the bytes answered and
 * the files reported. One test compares the answers to four requests byte for byte, the other
 * feeds sessions that break the protocol and checks the exact message.
 */
#include "git/filter/filter_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/clean/clean.hpp"
#include "memory_streams.hpp"

namespace ostrel::git {
namespace {

using testing::MemoryInput;
using testing::MemoryOutput;
using testing::packets;

class KeptReports final : public Reporter {
 public:
  void file_failed(std::string_view path, std::string_view what) override {
    lines.push_back(std::string(path) + ": " + std::string(what));
  }
  std::vector<std::string> lines;
};

// The client also offers delay, which kServerHandshake leaves out: the filter takes up clean and
// smudge alone.
const std::string kHandshake =
    packets({"git-filter-client", "version=2", "0000", "capability=clean", "capability=smudge",
             "capability=delay", "0000"});
const std::string kServerHandshake = packets(
    {"git-filter-server", "version=2", "0000", "capability=clean", "capability=smudge", "0000"});

// The first flush ends the header, the second the content. Without the second, the filter would
// take the next request's packets for more content.
std::string request(std::string_view command, std::string_view path, std::string_view content) {
  std::string out = packets({command, path, "0000"});
  append_content(out, content);
  append_flush(out);
  return out;
}

std::string clean_form(std::string_view notebook) {
  std::string out;
  EXPECT_TRUE(clean_notebook(notebook, &out));
  return out;
}

struct Served {
  bool ok = false;
  std::string error;
  std::string written;
  std::vector<std::string> reports;
};

Served serve(const std::string& input) {
  // Reads give at most 100 bytes, so longer packets arrive in parts, and 0 bytes once the input is
  // used up, which is how the filter sees that git closed the pipe.
  MemoryInput in(input, 100);
  MemoryOutput out;
  KeptReports reports;
  // A default Restorer has no store behind it, so smudge answers with the blob's own bytes.
  Restorer off;
  auto served = serve_filter_process(in, out, reports, off);
  return {served.has_value(), served ? "" : served.error().text, out.written, reports.lines};
}

TEST(FilterProcess, AnswersEachBlobAndGoesOnAfterOneThatCannotBeRead) {
  const std::string good = R"({"cells":[{"cell_type":"code","execution_count":1,"outputs":[1]}]})";
  // Two million characters exceed the packet limit of 65520 bytes, so this content spans more than
  // thirty packets in each direction.
  const std::string large =
      "{\"cells\":[],\"metadata\":{\"x\":\"" + std::string(2000000, 'a') + "\"}}";
  const Served got = serve(kHandshake + request("command=clean", "pathname=a.ipynb", good) +
                           request("command=clean", "pathname=dir/bad one.ipynb", "{\n,") +
                           request("command=clean", "pathname=big.ipynb", large) +
                           request("command=smudge", "pathname=a.ipynb", good));
  ASSERT_TRUE(got.ok) << got.error;
  std::string expected = kServerHandshake + packets({"status=success", "0000"});
  append_content(expected, clean_form(good));
  // The first two flushes close the answer for a.ipynb: one ends the content, one an empty list
  // that leaves the status as it was. An error answer is only its status and a flush, and the next
  // answer follows directly.
  expected += packets({"0000", "0000", "status=error", "0000", "status=success", "0000"});
  append_content(expected, clean_form(large));
  expected += packets({"0000", "0000", "status=success", "0000"});
  append_content(expected, good);  // checked out as stored
  expected += packets({"0000", "0000"});
  EXPECT_TRUE(got.written == expected)
      << "the answers differ; their sizes: " << got.written.size() << " and " << expected.size();
  EXPECT_EQ(got.reports,
            std::vector<std::string>{"dir/bad one.ipynb: key must be a string at line 2 column 1"});
}

TEST(FilterProcess, EndsWithAMessageOnAnythingOutsideTheProtocol) {
  struct Case {
    const char* name;
    std::string input;
    const char* error;
  };
  // Packet lengths are four hex digits that count themselves: 0006 covers the two bytes {}, after
  // which no flush comes, and fff1 is 65521, one above the limit, refused although no content
  // follows it.
  const std::vector<Case> cases = {
      {"no handshake at all", "", "git closed the pipe before the handshake"},
      {"wrong welcome", packets({"git-filter-server", "version=2", "0000"}),
       "the handshake does not start with git-filter-client"},
      {"no version 2", packets({"git-filter-client", "version=3", "0000"}),
       "git does not offer protocol version 2"},
      {"not a version line", packets({"git-filter-client", "version=2", "hello", "0000"}),
       "unexpected handshake line `hello`"},
      {"no clean capability",
       packets({"git-filter-client", "version=2", "0000", "capability=smudge", "0000"}),
       "git does not offer the clean capability"},
      {"not a capability line",
       packets({"git-filter-client", "version=2", "0000", "clean", "0000"}),
       "unexpected capability line `clean`"},
      {"a command not agreed", kHandshake + packets({"command=frob", "pathname=a", "0000"}),
       "git asks for `frob`, which was not agreed"},
      {"smudge when git did not offer it",
       packets({"git-filter-client", "version=2", "0000", "capability=clean", "0000",
                "command=smudge", "pathname=a", "0000"}),
       "git asks for `smudge`, which was not agreed"},
      {"a request without a command", kHandshake + packets({"pathname=a", "0000"}),
       "a request without a command"},
      {"content cut short",
       kHandshake + packets({"command=clean", "pathname=a", "0000"}) + "0006{}",
       "truncated content: the input ends before its flush packet"},
      {"oversized packet", kHandshake + packets({"command=clean", "0000"}) + "fff1",
       "oversized packet of 65521 bytes (at most 65520)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Served got = serve(c.input);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.written.find("status="), std::string::npos);  // no file passed in any form
  }
}

}  // namespace
}  // namespace ostrel::git
