#pragma once
// The hand-off message a second launch sends to the running instance: its working directory and
// arguments as one NUL-terminated UTF-8 text, "|"-separated, nothing escaped. This file knows
// nothing of sockets or the host so that a fuzzer can build it alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::guard {

// Tag of a hand-off message; messages with any other tag are answered and otherwise ignored.
inline constexpr std::uint64_t kHandOffTag = 1542;

// The most a hand-off message may carry; the endpoint reads a larger one only to discard it.
inline constexpr std::size_t kMaxHandOffPayload = 1u << 20;

struct HandOff {
  std::string workingDir;
  std::vector<std::string> args;
  bool operator==(const HandOff&) const = default;
};

// Replaces every ill-formed sequence with U+FFFD, one per maximal subpart, as the WHATWG
// Encoding Standard's UTF-8 decoder does.
std::string sanitiseUtf8(std::string_view bytes);

// The payload: sanitised dir, "|", sanitised args joined with "|", then one NUL byte.
std::vector<std::uint8_t> encodePayload(std::string_view workingDir,
                                        std::span<const std::string> args);

// Reads at most payload.size() bytes, stopping at the first NUL.
HandOff decodePayload(std::span<const std::uint8_t> payload);

// A payload cut to at most maxBytes: the text ends before the last "|" that leaves room for its
// NUL, so only whole pieces remain (none at all when the directory alone is too long).
std::vector<std::uint8_t> fitPayload(std::vector<std::uint8_t> payload, std::size_t maxBytes);

// An activation token is forwarded only when it is 1 to kMaxActivationToken bytes of printable
// ASCII; anything else is not a token a window manager issued.
inline constexpr std::size_t kMaxActivationToken = 4096;
bool isActivationToken(std::string_view token);

// On Linux the launch's activation token follows the text's NUL, with a NUL of its own. Readers
// of the text stop at the first NUL and never see it.
void appendActivationToken(std::vector<std::uint8_t>& payload, std::string_view token);
// The token after the text's NUL; empty when there is none or it is not acceptable.
std::string activationTokenOf(std::span<const std::uint8_t> payload);

// Framing on the socket: tag (u64 LE), payload length (u32 LE), payload; then a one-byte answer.
inline constexpr std::size_t kHeaderSize = 12;

struct Header {
  std::uint64_t tag = 0;
  std::uint32_t length = 0;
};

std::array<std::uint8_t, kHeaderSize> encodeHeader(Header header);
Header decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes);

}  // namespace orvela::guard
