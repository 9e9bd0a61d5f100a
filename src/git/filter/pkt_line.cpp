/*
 * Cuts a byte stream into packets and builds packets for the answers. next() has fill() bring
 * first the four header bytes and then the whole packet into one fixed buffer, and hands out a
 * view into it; text_list() and content() call next() until a flush and copy what they keep. The
 * end of the input is an ordinary end only between packets, and for text_list() only before its
 * first one. The append functions only grow the caller's string, which the caller has to send.
 */
#include "git/filter/pkt_line.hpp"

#include <algorithm>
#include <cstring>

#include "git/report.hpp"
#include "sys/error_text.hpp"

namespace ostrel::git {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length in a packet header, or -1 when it is not four hexadecimal digits.
long header_length(std::string_view header) {
  long length = 0;
  for (char c : header) {
    const int digit = hex_digit(c);
    if (digit < 0) return -1;
    // 001a gives 1 * 16 + 10 = 26; four digits reach at most 65535, so the sum cannot overflow.
    length = length * 16 + digit;
  }
  return length;
}

std::string shown_header(std::string_view header) {
  std::string out = "`";
  for (char c : header) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      constexpr const char* kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out + '`';
}

}  // namespace

// n must not exceed the buffer's size: with no room left, read() would be given an empty span and
// its 0 taken for the end of the input. next() asks for at most a quarter of the buffer.
std::expected<bool, ProtocolError> PacketReader::fill(std::size_t n) {
  if (end_ - begin_ >= n) return true;
  if (buffer_.size() - begin_ < n) {  // move what is left to the front
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < n) {
    auto got = input_.read(std::span<char>(buffer_.data() + end_, buffer_.size() - end_));
    if (!got)
      return std::unexpected(
          joined({"cannot read from git: ", sys::system_error_text(got.error())}));
    if (*got == 0) return false;
    end_ += *got;
  }
  return true;
}

std::expected<std::optional<Packet>, ProtocolError> PacketReader::next() {
  auto have_header = fill(4);
  if (!have_header) return std::unexpected(have_header.error());
  if (!*have_header) {
    // With no byte left the input ended between packets; one to three bytes left are a header cut
    // short.
    if (begin_ == end_) return std::nullopt;
    return std::unexpected(ProtocolError("truncated packet: the input ends inside a length"));
  }
  const std::string_view header(buffer_.data() + begin_, 4);
  const long length = header_length(header);
  if (length < 0)
    return std::unexpected(joined({"malformed packet length ", shown_header(header)}));
  if (length == 0) {
    begin_ += 4;
    return Packet{true, {}};
  }
  // Lengths 1 to 3 cannot even cover the header. 4 passes and gives an empty payload, which is not
  // a flush.
  if (length < 4)
    return std::unexpected(joined({"unexpected special packet ", shown_header(header)}));
  if (static_cast<std::size_t>(length) > kMaxPacket) {
    return std::unexpected(joined({"oversized packet of ", std::to_string(length),
                                   " bytes (at most ", std::to_string(kMaxPacket), ")"}));
  }
  const auto size = static_cast<std::size_t>(length);
  // The header still counts as unread, so size includes it. The payload's view is taken only
  // afterwards, because fill() may move the bytes.
  auto have_packet = fill(size);
  if (!have_packet) return std::unexpected(have_packet.error());
  if (!*have_packet) {
    return std::unexpected(joined(
        {"truncated packet: the input ends inside a packet of ", std::to_string(size), " bytes"}));
  }
  const Packet packet{false, std::string_view(buffer_.data() + begin_ + 4, size - 4)};
  begin_ += size;
  return packet;
}

std::expected<std::optional<std::vector<std::string>>, ProtocolError> PacketReader::text_list() {
  std::vector<std::string> lines;
  for (bool first = true;; first = false) {
    auto packet = next();
    if (!packet) return std::unexpected(packet.error());
    if (!*packet) {
      if (first) return std::nullopt;
      return std::unexpected(
          ProtocolError("truncated list: the input ends before its flush packet"));
    }
    if ((*packet)->flush) return lines;
    std::string_view text = (*packet)->payload;
    if (text.ends_with('\n')) text.remove_suffix(1);
    lines.emplace_back(text);
  }
}

// out is not cleared first, and after an error it keeps the payloads appended so far.
std::expected<void, ProtocolError> PacketReader::content(std::string& out) {
  for (;;) {
    auto packet = next();
    if (!packet) return std::unexpected(packet.error());
    if (!*packet) {
      return std::unexpected(
          ProtocolError("truncated content: the input ends before its flush packet"));
    }
    if ((*packet)->flush) return {};
    out += (*packet)->payload;
  }
}

// The four hexadecimal digits of a packet of length bytes.
static void append_header(std::string& out, std::size_t length) {
  constexpr const char* kHex = "0123456789abcdef";
  // 65520 becomes fff0. Bits above the sixteenth would be lost, hence the limit on the payload.
  const char header[4] = {kHex[(length >> 12) & 15], kHex[(length >> 8) & 15],
                          kHex[(length >> 4) & 15], kHex[length & 15]};
  out.append(header, 4);
}

void append_packet(std::string& out, std::string_view payload) {
  append_header(out, payload.size() + 4);
  out += payload;
}

void append_text_packet(std::string& out, std::string_view text) {
  // Four bytes of header and one line feed: "version=2" has 9 bytes, so its packet starts with
  // 000e.
  append_header(out, text.size() + 5);
  out += text;
  out += '\n';
}

void append_flush(std::string& out) {
  out += "0000";
}

void append_content(std::string& out, std::string_view content) {
  // Room for one header per packet and for a flush, which the caller appends: 100000 bytes take
  // two packets. Empty content adds no packet at all.
  out.reserve(out.size() + content.size() + (content.size() / kMaxPayload + 1) * 4 + 4);
  while (!content.empty()) {
    const std::size_t n = std::min(content.size(), kMaxPayload);
    append_packet(out, content.substr(0, n));
    content.remove_prefix(n);
  }
}

}  // namespace ostrel::git
