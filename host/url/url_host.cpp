// Host parsing and serialising: domains (UTS #46 through ICU), IPv4, IPv6 and opaque hosts.
#include "host/url/idna.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/base/utf8.h"
#include "host/url/url.h"
#include "host/url/url_internal.h"

namespace orvela::host {
namespace url_detail {
namespace {

// ---------------------------------------------------------------------------------------------
// UTS #46 through ICU.

// The Standard's flags: CheckBidi, CheckJoiners, nontransitional; UseSTD3ASCIIRules only when
// strict. CheckHyphens and VerifyDnsLength are not ICU options: ICU always checks them and
// reports them as errors, which are ignored unless strict.
const UIDNA* uts46(bool strict) {
  // Initialised once on the first call, whichever flag is asked for, and kept for the life of the
  // process. A failed open is remembered as null, which unicodeToAscii turns into a parse failure.
  static const UIDNA* lenient = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &err);
    return U_SUCCESS(err) ? idna : nullptr;
  }();
  static const UIDNA* strictIdna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_USE_STD3_RULES,
                        &err);
    return U_SUCCESS(err) ? idna : nullptr;
  }();
  return strict ? strictIdna : lenient;
}

// Error bits that unicodeToAscii masks out of ICU's result when not strict, together with the
// length bits below.
constexpr uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// UTS #46 (from Unicode 15.1) validity criterion 4: without CheckHyphens a label must not begin
// with "xn--" once decoded. ICU 72 predates it. Only a Punycode label whose basic code points start
// with "xn--" ("xn--xn--...") can break it, so only those are decoded.
bool labelsKeepXnPrefixRule(const UIDNA* idna, std::string_view ascii) {
  // pos may equal ascii.size(): after a trailing dot the last label is empty, and the loop leaves
  // through the break below.
  size_t pos = 0;
  while (pos <= ascii.size()) {
    size_t dot = ascii.find('.', pos);
    std::string_view label =
        ascii.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    // More than eight bytes means something follows the second "xn--". A plain "xn--" label fails
    // this test and is not decoded.
    if (label.size() > 8 && label.substr(0, 8) == "xn--xn--") {
      std::array<char, 256> buf;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      UErrorCode err = U_ZERO_ERROR;
      int32_t len =
          uidna_labelToUnicodeUTF8(idna, label.data(), static_cast<int32_t>(label.size()),
                                   buf.data(), static_cast<int32_t>(buf.size()), &info, &err);
      // The length test comes before the four-byte view, so a short result never compares bytes
      // that ICU did not write.
      if (U_FAILURE(err) || len < 4 || std::string_view(buf.data(), 4) == "xn--") return false;
    }
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return true;
}

// Unicode ToASCII with the domain parser ToASCII's flags. Appends the result to out.
bool unicodeToAscii(std::string_view domain, bool beStrict, std::string& out) {
  const UIDNA* idna = uts46(beStrict);
  // The size cap keeps the casts to int32_t below from overflowing.
  if (idna == nullptr || domain.size() > INT32_MAX / 8) return false;
  const uint32_t ignored = beStrict ? 0 : (kHyphenErrors | kDnsLengthErrors);
  std::array<char, 256> stack;
  std::string heap;
  char* dest = stack.data();
  int32_t capacity = static_cast<int32_t>(stack.size());
  // The first pass writes to the stack buffer. If that is too small, ICU reports the length it
  // needs and the second pass runs with a heap buffer of that size; a further overflow counts as
  // an ordinary failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                         dest, capacity, &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap.resize(static_cast<size_t>(len) + 1);
      dest = heap.data();
      capacity = static_cast<int32_t>(heap.size());
      continue;
    }
    // ICU reports problems in two places: err for API failures, info.errors for faults in the
    // domain itself. Both must be checked, since a disallowed character leaves err successful.
    if (U_FAILURE(err) || (info.errors & ~ignored) != 0) return false;
    if (!beStrict &&
        !labelsKeepXnPrefixRule(idna, std::string_view(dest, static_cast<size_t>(len))))
      return false;
    // Appended by length, because a result that exactly fills the buffer has no terminating NUL.
    out.append(dest, static_cast<size_t>(len));
    return true;
  }
  return false;
}

// Domain parser (beStrict false unless asked): appends the ASCII domain to out.
bool domainParse(std::string_view domain, bool beStrict, std::string& out) {
  if (beStrict) {
    // An ill-formed sequence would decode to U+FFFD, which UTS #46 disallows.
    return utf8::isValid(domain) && unicodeToAscii(domain, true, out);
  }
  // out may already hold text, so the work here starts at this offset and must leave what precedes
  // it alone.
  const size_t start = out.size();
  // ASCII domains (the common case) are only lowercased and checked, in one pass.
  out.resize(start + domain.size());
  // Taken after the resize, which may have moved the buffer.
  char* dest = out.data() + start;
  bool ascii = true;
  bool forbidden = false;  // decided only for ASCII: "<" + U+0338 normalises to U+226E
  for (size_t i = 0; i < domain.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    forbidden |= kForbiddenDomain[c];
    dest[i] = asciiLower(static_cast<char>(c));
  }
  // The verdict waits until the whole input is known to be ASCII, since a forbidden byte may yet
  // combine with a later non-ASCII character.
  if (ascii && forbidden) {
    out.resize(start);
    return false;
  }
  // The loop may have lowercased part of the input into out before it met a non-ASCII byte; that
  // part is dropped so that ICU's result replaces it.
  if (!ascii) {
    out.resize(start);
    // An ill-formed sequence would decode to U+FFFD, which UTS #46 disallows.
    if (!utf8::isValid(domain)) return false;
    if (!unicodeToAscii(domain, false, out)) return false;
    // Checked on the result, not the input, because mapping can produce ASCII that was not there
    // before: fullwidth U+FF0F becomes "/".
    for (size_t i = start; i < out.size(); ++i) {
      if (kForbiddenDomain[static_cast<unsigned char>(out[i])]) return false;
    }
  }
  // A non-empty input can still map to nothing, for example one made up of soft hyphens (U+00AD),
  // and an empty domain is a failure.
  return out.size() > start;
}

// ---------------------------------------------------------------------------------------------
// IPv4.

// IPv4 number parser. Values saturate above 2^32 (any such value fails later all the same).
// Returns false on failure.
bool parseIpv4Number(std::string_view input, uint64_t& value) {
  if (input.empty()) return false;
  int radix = 10;
  // With the prefix removed nothing may be left: "0x" passes through the loop without a digit and
  // yields 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    // A lone "0" stays decimal because of the size test. "010" is octal and gives 8, while "08"
    // fails on the digit 8.
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char ch : input) {
    int c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16) {
      if (!isAsciiHexDigit(c)) return false;
      digit = hexValue(c);
    } else {
      if (!isAsciiDigit(c) || c - '0' >= radix) return false;
      digit = c - '0';
    }
    // Once value passes 2^40 it stops growing, so it stays below about 2^44 and cannot wrap back
    // into the valid range however long the input is. The remaining digits are still validated.
    if (value <= (uint64_t{1} << 40)) value = value * static_cast<uint64_t>(radix) + digit;
  }
  return true;
}

// Decides whether a host must be treated as IPv4. After that decision a malformed address is a
// failure, not a domain.
bool endsInANumber(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (last.empty()) return false;
  bool allDigits = true;
  for (char c : last) {
    if (!isAsciiDigit(c)) {
      allDigits = false;
      break;
    }
  }
  // All digits is enough even when the number does not parse: "1.09" ends in a number, then fails
  // in parseIpv4 because 9 is not an octal digit.
  if (allDigits) return true;
  uint64_t ignored;
  return parseIpv4Number(last, ignored);
}

std::optional<uint32_t> parseIpv4(std::string_view input) {
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  // Strictly split on '.', dropping one trailing empty part when there is more than one part.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  size_t pos = 0;
  while (true) {
    size_t dot = input.find('.', pos);
    std::string_view part =
        input.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    // Tested before numbers[count] is used, so a fifth part never indexes past the array. An empty
    // part, as in "1..2", is refused by parseIpv4Number.
    if (count == 4) return std::nullopt;  // too many parts
    if (!parseIpv4Number(part, numbers[count])) return std::nullopt;
    ++count;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all the bytes the earlier parts leave over, so its limit is 256^(5 -
  // count): 2^8 with four parts, 2^32 with one.
  const uint64_t limit = uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  // Earlier parts take the top bytes in order. "1.258" has two parts: 258 + (1 << 24) = 16777474,
  // which is 1.0.1.2.
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

void serializeIpv4(uint32_t address, std::string& out) {
  char buf[16];
  char* p = buf;
  for (int i = 3; i >= 0; --i) {
    unsigned n = (address >> (8 * i)) & 0xFF;
    if (n >= 100) *p++ = static_cast<char>('0' + n / 100);
    // Tests n, not the tens digit, so that 105 keeps its middle zero.
    if (n >= 10) *p++ = static_cast<char>('0' + (n / 10) % 10);
    *p++ = static_cast<char>('0' + n % 10);
    if (i != 0) *p++ = '.';
  }
  out.append(buf, static_cast<size_t>(p - buf));
}

// ---------------------------------------------------------------------------------------------
// IPv6.

std::optional<std::array<uint16_t, 8>> parseIpv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  // pieceIndex is the next piece to write; compress is the piece index just after a "::", or -1
  // when none has been seen.
  int pieceIndex = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = input.size();
  // Reading past the end gives -1, which matches no character, so the lookahead below needs no
  // bounds checks.
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++pieceIndex;
    compress = pieceIndex;
  }
  while (at(p) != -1) {
    if (pieceIndex == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      // The "::" itself uses up one zero piece, so it stands for at least one. The first colon was
      // consumed with the piece before it, which is why one colon here is enough.
      ++pieceIndex;
      compress = pieceIndex;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && isAsciiHexDigit(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hexValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex, so step back and read them again as decimal.
      p -= static_cast<size_t>(length);
      // The dotted form fills two pieces, so it can start at piece 6 at the latest.
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (at(p) != -1) {
        int ipv4Piece = -1;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!isAsciiDigit(at(p))) return std::nullopt;
        while (isAsciiDigit(at(p))) {
          int number = at(p) - '0';
          if (ipv4Piece == -1) {
            ipv4Piece = number;
          } else if (ipv4Piece == 0) {
            return std::nullopt;
          } else {
            ipv4Piece = ipv4Piece * 10 + number;
          }
          if (ipv4Piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 then 168 gives 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        address[pieceIndex] = static_cast<uint16_t>(address[pieceIndex] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      // Leaves the outer loop, skipping the store below, which would write the hex reading of the
      // first number.
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[pieceIndex] = static_cast<uint16_t>(value);
    ++pieceIndex;
  }
  if (compress != -1) {
    // Moves the pieces written after "::" to the end, last one first, leaving zeros in the gap.
    // For "1::2", compress is 2 and pieceIndex 3, so one swap exchanges address[2] with
    // address[7].
    int swaps = pieceIndex - compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }
  return address;
}

void serializeIpv6(const std::array<uint16_t, 8>& address, std::string& out) {
  // Find the compressed piece index: the first longest run (length > 1) of zero pieces.
  int longestIndex = -1, longestSize = 1, foundIndex = -1, foundSize = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      // Strictly greater keeps the first of two equal runs, and the starting size of 1 leaves a
      // lone zero piece uncompressed.
      if (foundSize > longestSize) {
        longestIndex = foundIndex;
        longestSize = foundSize;
      }
      foundIndex = -1;
      foundSize = 0;
    } else {
      if (foundIndex == -1) foundIndex = i;
      ++foundSize;
    }
  }
  // A run that reaches the last piece is not closed inside the loop, so it is compared here.
  const int compress = foundSize > longestSize ? foundIndex : longestIndex;
  out.push_back('[');
  bool ignore0 = false;
  static constexpr char kLowerHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After a non-zero piece its trailing ":" is already in out, so one more makes "::"; at
      // index 0 both must be written.
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 0xF;
      // Drops leading zeros but always writes the last digit: 0x00A0 becomes "a0" and 0 becomes
      // "0".
      if (d != 0 || started || shift == 0) {
        out.push_back(kLowerHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---------------------------------------------------------------------------------------------
// Opaque hosts.

bool parseOpaqueHost(std::string_view input, std::string& out) {
  // The whole input is checked before anything is appended, so a refusal leaves out untouched.
  for (char c : input) {
    if (kForbiddenHost[static_cast<unsigned char>(c)]) return false;
  }
  appendEncoded(out, input, kC0ControlSet);
  return true;
}

}  // namespace

// Appends the serialised host to out and returns its kind. On failure out may hold partial text,
// such as the ASCII form of a bad IPv4 address, so the caller must discard or truncate it.
std::optional<UrlHostKind> parseHostInto(std::string_view input, bool isOpaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parseIpv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    serializeIpv6(*address, out);
    return UrlHostKind::IPv6;
  }
  if (isOpaque) {
    if (!parseOpaqueHost(input, out)) return std::nullopt;
    return input.empty() ? UrlHostKind::Empty : UrlHostKind::Opaque;
  }
  if (input.empty()) return std::nullopt;

  // Percent-decode only when there is something to decode.
  std::string decoded;
  // Views either input or decoded, so decoded is declared outside the branch that fills it.
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percentDecode(input);
    domain = decoded;
  }
  const size_t start = out.size();
  if (!domainParse(domain, false, out)) return std::nullopt;
  std::string_view ascii(out.data() + start, out.size() - start);
  // Runs on the decoded and mapped form, so "%31.2" becomes "1.2" and is then read as the address
  // 1.0.0.2.
  if (endsInANumber(ascii)) {
    auto ipv4 = parseIpv4(ascii);
    if (!ipv4) return std::nullopt;
    // ascii points into out, so the address must be fully parsed before this truncation and the
    // write that follows.
    out.resize(start);
    serializeIpv4(*ipv4, out);
    return UrlHostKind::IPv4;
  }
  return UrlHostKind::Domain;
}

// Must be called from inside a catch handler, since the bare throw below rethrows the exception
// being handled. Without the fuzz macro it does nothing, and the caller goes on to return nullopt.
void exceptionEscaped() noexcept {
#ifdef ORVELA_FUZZ_BUILD
  const char* what = "not a std::exception";
  try {
    throw;
  } catch (const std::exception& e) {
    // The pointer outlives this inner handler because the caller's handler still keeps the same
    // exception alive.
    what = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "URL parser: exception escaped: %s\n", what);
  std::abort();
#endif
}

}  // namespace url_detail

std::optional<UrlHost> parseUrlHost(std::string_view input, bool isOpaque) noexcept {
  try {
    // Declared outside the branch because input may be redirected to view it for the rest of the
    // call.
    std::string valid;
    if (!utf8::isValid(input)) {
      utf8::appendReplacingInvalid(valid, input);
      input = valid;
    }
    UrlHost host;
    auto kind = url_detail::parseHostInto(input, isOpaque, host.serialized);
    if (!kind) return std::nullopt;
    host.kind = *kind;
    return host;
  } catch (...) {
    url_detail::exceptionEscaped();
    return std::nullopt;
  }
}

std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict) noexcept {
  try {
    std::string valid;
    // Replacement makes the bytes well formed, so domainParse's own UTF-8 check passes; the U+FFFD
    // is then refused by ICU.
    if (!utf8::isValid(domain)) {
      utf8::appendReplacingInvalid(valid, domain);
      domain = valid;
    }
    std::string out;
    if (!url_detail::domainParse(domain, beStrict, out)) return std::nullopt;
    return out;
  } catch (...) {
    url_detail::exceptionEscaped();
    return std::nullopt;
  }
}

}  // namespace orvela::host
