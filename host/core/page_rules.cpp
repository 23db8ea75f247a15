// The bridge's rules, without the host around them: who calls as the local origin, who may open
// it, and how the texts that pages post are framed.

#include "host/core/page_bridge.h"

#include <random>

#include "host/core/bridge_call.h"

namespace orvela::host::bridge {

namespace {

// Covers what the page script's ids are made of: toString(36) yields only digits and lower-case
// letters.
bool isIdCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool isLocalUrl(std::string_view url) {
  if (url.substr(0, kLocalOrigin.size()) != kLocalOrigin) return false;
  return url.size() == kLocalOrigin.size() || url[kLocalOrigin.size()] == '/' ||
         url[kLocalOrigin.size()] == '?' || url[kLocalOrigin.size()] == '#';
}

bool hasLocalScheme(std::string_view url) {
  // Schemes compare without case (URL Standard).
  if (url.size() <= kLocalScheme.size() || url[kLocalScheme.size()] != ':') return false;
  for (std::size_t i = 0; i < kLocalScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLocalScheme[i]) return false;
  }
  return true;
}

bool callerIsLocal(std::string_view committedUrl, const PageSender& sender) {
  return sender.topDocument && sender.origin == kLocalOrigin && isLocalUrl(committedUrl);
}

bool mayOpen(std::string_view committedUrl, bool hostNavigating, std::string_view target,
             bool redirect) {
  if (!hasLocalScheme(target)) return true;
  // Tested before hostNavigating, so a navigation the host started cannot be redirected to the
  // local scheme either.
  if (redirect) return false;
  return hostNavigating || isLocalUrl(committedUrl);
}

std::size_t maxPostedLength() {
  // Origin, newline, the longest call id, colon, message: 1090 on top of the message limit.
  return kMaxOriginLength + 1 + 64 + 1 + kMaxBridgeMessageBytes;
}

std::string newSeal() {
  std::random_device random;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string seal;
  while (seal.size() < kSealLength) {
    unsigned bits = random();
    // Each draw gives up to eight digits, lowest four bits first, so 32 digits take four draws.
    for (int i = 0; i < 8 && seal.size() < kSealLength; ++i, bits >>= 4) {
      seal.push_back(kDigits[bits & 0xf]);
    }
  }
  return seal;
}

std::string sealScript(std::string_view seal) {
  // The seal enters the string literal unescaped, which suits the hex digits of newSeal().
  return std::string("window.") + kChannelName + "._seal(\"" + std::string(seal) + "\")";
}

std::optional<std::string_view> unseal(std::string_view posted, std::string_view seal) {
  // An empty seal matches nothing, and the length test on posted keeps the index below in range.
  if (seal.size() != kSealLength || posted.size() <= kSealLength) return std::nullopt;
  if (posted.substr(0, kSealLength) != seal || posted[kSealLength] != '\n') return std::nullopt;
  return posted.substr(kSealLength + 1);
}

std::optional<Relayed> splitRelayed(std::string_view posted) {
  // One character past the limit is searched, so an origin of exactly 1024 still finds its
  // newline. Later newlines stay in the text.
  const std::size_t newline = posted.substr(0, kMaxOriginLength + 1).find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  return Relayed{posted.substr(0, newline), posted.substr(newline + 1)};
}

std::optional<Envelope> parseEnvelope(std::string_view text) {
  const std::size_t colon = text.find(':');
  // The colon's index is the id's length: "a1:{}" has it at 2, giving id "a1" and message "{}".
  // Colons inside the message don't matter, as the first one splits.
  if (colon == std::string_view::npos || colon == 0 || colon > 64) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!isIdCharacter(text[i])) return std::nullopt;
  return Envelope{text.substr(0, colon), text.substr(colon + 1)};
}

}  // namespace orvela::host::bridge
