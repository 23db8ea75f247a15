#include "src/guard/handoff.h"

#include <algorithm>

#include "host/base/utf8.h"

namespace orvela::guard {

namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::string sanitiseUtf8(std::string_view bytes) {
  return utf8::decodeReplacing(bytes);
}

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

std::array<std::uint8_t, kHeaderSize> encodeHeader(Header header) {
  std::array<std::uint8_t, kHeaderSize> out{};
  put32(out.data(), static_cast<std::uint32_t>(header.tag));
  put32(out.data() + 4, static_cast<std::uint32_t>(header.tag >> 32));
  put32(out.data() + 8, header.length);
  return out;
}

Header decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes) {
  Header h;
  for (int i = 7; i >= 0; --i) h.tag = (h.tag << 8) | bytes[i];
  for (int i = 11; i >= 8; --i) h.length = (h.length << 8) | bytes[i];
  return h;
}

}  // namespace orvela::guard
