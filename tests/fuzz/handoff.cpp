// Fuzzes decodePayload, the activation token's reader and the cut to a bound: the bytes are the
// payload, their count the given length and the bound.
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "src/guard/handoff.h"

namespace {

using orvela::guard::HandOff;

void check(bool ok) {
  if (!ok) std::abort();
}

bool isValidUtf8(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// ICU replaces each maximal subpart with U+FFFD too: an independent decoder to compare with.
std::string icuDecode(const char* bytes, std::size_t size) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes, static_cast<int32_t>(size)))
      .toUTF8String(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that reading past the given length is a heap overflow.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const HandOff h = orvela::guard::decodePayload(std::span(copy.get(), size));

  const auto* chars = reinterpret_cast<const char*>(data);
  const auto nul = static_cast<const char*>(std::memchr(chars, 0, size));
  const std::string text = icuDecode(chars, nul ? static_cast<std::size_t>(nul - chars) : size);

  std::string joined = h.workingDir;
  check(isValidUtf8(h.workingDir) && h.workingDir.find('|') == std::string::npos);
  for (const auto& a : h.args) {
    check(isValidUtf8(a) && a.find('|') == std::string::npos);
    joined += '|';
    joined += a;
  }
  check(joined == text);
  check(h.workingDir.find('\0') == std::string::npos);

  // What the decoder produced goes back through the encoder unchanged.
  const auto again =
      orvela::guard::decodePayload(orvela::guard::encodePayload(h.workingDir, h.args));
  check(again.workingDir == h.workingDir);
  check(h.args.empty() ? again.args == std::vector<std::string>{""} : again.args == h.args);
  check(orvela::guard::sanitiseUtf8(text) == text);

  // The token reader takes only what a writer could have written.
  const std::string token = orvela::guard::activationTokenOf(std::span(copy.get(), size));
  check(token.empty() || orvela::guard::isActivationToken(token));

  // Cut to a bound, a payload keeps whole leading pieces, or none at all.
  const auto encoded = orvela::guard::encodePayload(h.workingDir, h.args);
  const auto cut = orvela::guard::fitPayload(encoded, size);
  check(cut.size() <= size);
  if (size >= encoded.size()) check(cut == encoded);
  const HandOff c = orvela::guard::decodePayload(cut);
  if (!c.workingDir.empty() || !c.args.empty()) {
    check(c.workingDir == h.workingDir);
    check(c.args.size() <= again.args.size() &&
          std::equal(c.args.begin(), c.args.end(), again.args.begin()));
  }
  return 0;
}
