#include "git/filter/pkt_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_streams.hpp"

namespace ostrel::git {
namespace {

using testing::MemoryInput;

// Every packet of a stream, shown as its payload or "<flush>", up to its end or an error.
struct Outcome {
  std::vector<std::string> packets;
  std::string error;  // empty when the stream ended where a packet would start
};

Outcome read_all(const std::string& stream, std::size_t piece) {
  MemoryInput input(stream, piece);
  PacketReader reader(input);
  Outcome out;
  for (;;) {
    auto packet = reader.next();
    if (!packet) {
      out.error = packet.error();
      return out;
    }
    if (!*packet) return out;
    out.packets.push_back((*packet)->flush ? "<flush>" : std::string((*packet)->payload));
  }
}

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<std::string> packets;
  const char* error;
};

std::string packet_of_length(std::size_t total) {
  std::string out;
  append_packet(out, std::string(total - 4, 'x'));
  return out;
}

const std::vector<StreamCase>& stream_cases() {
  static const std::vector<StreamCase> cases = {
      {"empty input", "", {}, ""},
      {"text and flush", "000ahello\n0000", {"hello\n", "<flush>"}, ""},
      {"upper-case hex digits", "000Ahello\n", {"hello\n"}, ""},
      {"empty data packet", "0004", {""}, ""},
      {"largest packet", packet_of_length(kMaxPacket), {std::string(kMaxPayload, 'x')}, ""},
      {"oversized by one", "fff1", {}, "oversized packet of 65521 bytes (at most 65520)"},
      {"oversized at the top", "ffff", {}, "oversized packet of 65535 bytes (at most 65520)"},
      {"delimiter packet", "0001", {}, "unexpected special packet `0001`"},
      {"response end packet", "0002", {}, "unexpected special packet `0002`"},
      {"length of three", "0003", {}, "unexpected special packet `0003`"},
      {"not hexadecimal", "00g5x", {}, "malformed packet length `00g5`"},
      {"control byte in length", std::string("0\n05x"), {}, "malformed packet length `0\\x0a05`"},
      {"truncated length",
       "0000000",
       {"<flush>"},
       "truncated packet: the input ends inside a length"},
      {"truncated payload",
       "0009abc",
       {},
       "truncated packet: the input ends inside a packet of 9 bytes"},
  };
  return cases;
}

TEST(PacketReader, ReadsGoodStreamsAndNamesWhatIsWrongWithBrokenOnes) {
  for (const StreamCase& c : stream_cases()) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(piece) + " bytes at a time");
      const Outcome got = read_all(c.stream, piece);
      EXPECT_EQ(got.packets, c.packets);
      EXPECT_EQ(got.error, c.error);
    }
  }
}

TEST(PacketReader, ManyLargePacketsInARowCrossTheBuffer) {
  std::string stream;
  std::string content;
  for (int i = 0; i < 9; ++i)
    content +=
        std::string(kMaxPayload - 100 * static_cast<std::size_t>(i), static_cast<char>('a' + i));
  append_content(stream, content);
  append_flush(stream);
  MemoryInput input(stream, 3000);
  PacketReader reader(input);
  std::string got;
  ASSERT_TRUE(reader.content(got));
  EXPECT_EQ(got, content);
}

TEST(PacketReader, ListsAndContentsEndAtTheirFlush) {
  MemoryInput input(testing::packets({"command=clean", "pathname=a b.ipynb", "0000"}) + "0008abcd" +
                    "0006ef" + "0000");
  PacketReader reader(input);
  auto list = reader.text_list();
  ASSERT_TRUE(list && *list);
  EXPECT_EQ(**list, (std::vector<std::string>{"command=clean", "pathname=a b.ipynb"}));
  std::string content;
  ASSERT_TRUE(reader.content(content));
  EXPECT_EQ(content, "abcdef");
  auto end = reader.text_list();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);  // the input ended between two lists
}

TEST(PacketReader, AListOrContentCutBeforeItsFlushIsAnError) {
  MemoryInput list_input("000ahello\n");
  EXPECT_EQ(PacketReader(list_input).text_list().error(),
            "truncated list: the input ends before its flush packet");
  MemoryInput content_input("0008abcd");
  std::string content;
  EXPECT_EQ(PacketReader(content_input).content(content).error(),
            "truncated content: the input ends before its flush packet");
}

TEST(PacketWriter, CutsContentIntoTheLargestPackets) {
  std::string out;
  append_content(out, std::string(kMaxPayload + 1, 'y'));
  ASSERT_EQ(out.size(), kMaxPacket + 5);
  EXPECT_EQ(out.substr(0, 4), "fff0");
  EXPECT_EQ(out.substr(kMaxPacket, 5), "0005y");
  out.clear();
  append_content(out, "");
  EXPECT_EQ(out, "");  // an empty content is its flush alone
}

}  // namespace
}  // namespace ostrel::git
