/*
 * Converts between a launch's directory and arguments and the bytes of a hand-off message. A
 * sender encodes the text, trims it with fitPayload, appends the token and puts an encoded header
 * in front. A receiver decodes the header first to learn the length, then reads text and token
 * separately from the same payload. The functions share no state.
 */
#include "src/guard/handoff.h"

#include <algorithm>

#include "host/base/utf8.h"

namespace orvela::guard {

namespace {

// Writes the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::string sanitiseUtf8(std::string_view bytes) {
  return utf8::decodeReplacing(bytes);
}

// Directory "/tmp" with arguments "app" and "a" gives "/tmp|app|a" and a NUL, 11 bytes.
std::vector<std::uint8_t> encodePayload(std::string_view workingDir,
                                        std::span<const std::string> args) {
  std::string text = sanitiseUtf8(workingDir);
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += '|';
    text += sanitiseUtf8(args[i]);
  }
  std::vector<std::uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

HandOff decodePayload(std::span<const std::uint8_t> payload) {
  const auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  const std::string text =
      sanitiseUtf8(std::string_view(reinterpret_cast<const char*>(payload.data()),
                                    static_cast<std::size_t>(end - payload.begin())));
  HandOff result;
  std::size_t bar = text.find('|');
  if (bar == std::string::npos) {
    result.workingDir = text;
    return result;
  }
  result.workingDir = text.substr(0, bar);
  for (;;) {
    const std::size_t start = bar + 1;
    bar = text.find('|', start);
    if (bar == std::string::npos) {
      result.args.push_back(text.substr(start));
      return result;
    }
    result.args.push_back(text.substr(start, bar - start));
  }
}

std::vector<std::uint8_t> fitPayload(std::vector<std::uint8_t> payload, std::size_t maxBytes) {
  if (payload.size() <= maxBytes) return payload;
  std::size_t cut = 0;
  if (maxBytes > 0) {
    // The text before the last "|" at an index where that text and a NUL still fit.
    const auto limit = payload.begin() + static_cast<std::ptrdiff_t>(maxBytes);
    // The search runs backwards from index maxBytes - 1. For "/a|bb|cc" plus NUL and a limit of 7,
    // it finds the bar at index 5, which leaves "/a|bb" and a NUL, 6 bytes. With no bar in reach,
    // just the NUL remains.
    const auto bar = std::find(std::make_reverse_iterator(limit), payload.rend(), '|');
    if (bar != payload.rend()) cut = static_cast<std::size_t>(payload.rend() - bar) - 1;
  }
  payload.resize(cut);
  if (maxBytes > 0) payload.push_back(0);
  return payload;
}

bool isActivationToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxActivationToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

void appendActivationToken(std::vector<std::uint8_t>& payload, std::string_view token) {
  if (!isActivationToken(token)) return;
  payload.insert(payload.end(), token.begin(), token.end());
  payload.push_back(0);
}

// The token is checked again on arrival because the bytes come from another process.
std::string activationTokenOf(std::span<const std::uint8_t> payload) {
  const auto first = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  if (first == payload.end()) return {};
  const auto end = std::find(first + 1, payload.end(), std::uint8_t{0});
  std::string token(first + 1, end);
  return isActivationToken(token) ? token : std::string();
}

std::array<std::uint8_t, kHeaderSize> encodeHeader(Header header) {
  std::array<std::uint8_t, kHeaderSize> out{};
  put32(out.data(), static_cast<std::uint32_t>(header.tag));
  put32(out.data() + 4, static_cast<std::uint32_t>(header.tag >> 32));
  put32(out.data() + 8, header.length);
  return out;
}

Header decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes) {
  Header h;
  // Starts at the most significant byte, the last of each field, and shifts the earlier ones in
  // below it.
  for (int i = 7; i >= 0; --i) h.tag = (h.tag << 8) | bytes[i];
  for (int i = 11; i >= 8; --i) h.length = (h.length << 8) | bytes[i];
  return h;
}

}  // namespace orvela::guard
