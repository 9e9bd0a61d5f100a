// Packet lines, the framing of git's long-running filter protocol: four hexadecimal digits give
// the length of the packet, those four included, and the payload follows; "0000" is a flush
// packet, which ends a list or a content. A packet holds at most 65520 bytes.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::git {

inline constexpr std::size_t kMaxPacket = 65520;
inline constexpr std::size_t kMaxPayload = kMaxPacket - 4;

// Where packets come from: read() fills at most into.size() bytes and gives their count, 0 at
// the end of the input, or the system's error number.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  virtual std::expected<std::size_t, int> read(std::span<char> into) = 0;
};

struct Packet {
  bool flush = false;
  std::string_view payload;  // valid until the next read
};

// A failure of the protocol, as a sentence.
using ProtocolError = std::string;

class PacketReader {
 public:
  explicit PacketReader(ByteInput& input) : input_(input), buffer_(kBufferSize, '\0') {}

  // The next packet; nothing when the input ends where a packet would start.
  std::expected<std::optional<Packet>, ProtocolError> next();

  // Text packets up to a flush, each without its final line feed; nothing when the input ends
  // before the first packet.
  std::expected<std::optional<std::vector<std::string>>, ProtocolError> text_list();

  // Appends the payloads up to a flush to out.
  std::expected<void, ProtocolError> content(std::string& out);

 private:
  static constexpr std::size_t kBufferSize = 4 * kMaxPacket;

  // Makes n bytes from begin_ available; false when the input ends first.
  std::expected<bool, ProtocolError> fill(std::size_t n);

  ByteInput& input_;
  std::string buffer_;
  std::size_t begin_ = 0;  // the first byte not handed out
  std::size_t end_ = 0;    // the end of the bytes read
};

// Appends one packet with payload (at most kMaxPayload bytes), a text packet (payload and a line
// feed), a flush packet, or a content cut into packets.
void append_packet(std::string& out, std::string_view payload);
void append_text_packet(std::string& out, std::string_view text);
void append_flush(std::string& out);
void append_content(std::string& out, std::string_view content);

}  // namespace ostrel::git
