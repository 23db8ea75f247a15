// The bridge's rules, without the host around them: who calls as the local origin, who may open
// it, and how the texts that pages post are framed.

#include "host/core/page_bridge.h"

#include "host/core/bridge_call.h"

namespace orvela::host::bridge {

namespace {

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
  // Only ASCII capitals are folded, so "ORVELA:x" matches.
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
  // Tested before hostNavigating, so a navigation the host itself started cannot reach the local
  // scheme through a redirect either.
  if (redirect) return false;
  return hostNavigating || isLocalUrl(committedUrl);
}

std::size_t maxPostedLength() {
  // Origin, newline, call id of up to 64 characters, colon, message. The 64 must agree with
  // parseEnvelope.
  return kMaxOriginLength + 1 + 64 + 1 + kMaxBridgeMessageBytes;
}

std::optional<Relayed> splitRelayed(std::string_view posted) {
  // The search covers 1025 characters, so an origin of exactly 1024 still has its newline found.
  // Later newlines stay in the text.
  const std::size_t newline = posted.substr(0, kMaxOriginLength + 1).find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  return Relayed{posted.substr(0, newline), posted.substr(newline + 1)};
}

std::optional<Envelope> parseEnvelope(std::string_view text) {
  const std::size_t colon = text.find(':');
  // The first colon ends the id, and later ones belong to the message: "a1:{"x":2}" splits into
  // "a1" and {"x":2}. An empty id or one over 64 characters is refused.
  if (colon == std::string_view::npos || colon == 0 || colon > 64) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!isIdCharacter(text[i])) return std::nullopt;
  // Both views point into the caller's text, which must outlive them.
  return Envelope{text.substr(0, colon), text.substr(colon + 1)};
}

}  // namespace orvela::host::bridge
