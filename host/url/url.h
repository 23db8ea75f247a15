// WHATWG URL Standard parser (basic URL parser without state override), serialiser and origin.
//
// Input is UTF-8 bytes; invalid UTF-8 is decoded with U+FFFD replacement exactly as the Encoding
// Standard's UTF-8 decode does. Nothing here throws: failure is an empty optional.
//
// A parsed Url keeps its serialisation (href) in one string and the components as offsets into
// it, so every getter except origin() is a view into href() and parsing costs about one
// allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::host {

// What a URL's host is (the URL Standard's host kinds); None is the null host.
enum class UrlHostKind : std::uint8_t { None, Empty, Domain, Opaque, IPv4, IPv6 };

class Url {
 public:
  Url() = default;

  // URL serializer output.
  const std::string& href() const { return href_; }

  // URL API getters (the values the JavaScript URL object gives).
  std::string_view protocol() const { return view(0, protocol_end_); }  // "https:"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // hostname, plus ":" and port when the port is non-null
  std::string_view hostname() const;  // serialised host or ""
  std::string_view port() const;      // "" or decimal digits
  std::string_view pathname() const;  // URL path serializer output
  std::string_view search() const;    // "" or "?" + query (empty query gives "")
  std::string_view hash() const;      // "" or "#" + fragment (empty fragment gives "")
  std::string origin() const;         // ASCII serialisation of the origin, "null" when opaque

  // URL record components.
  std::string_view scheme() const { return view(0, protocol_end_ - 1); }
  bool isSpecial() const { return scheme_type_ != 0; }
  bool includesCredentials() const { return !username().empty() || !password().empty(); }
  UrlHostKind hostKind() const { return host_kind_; }
  // The host component, serialised; nullopt for the null host.
  std::optional<std::string_view> serializedHost() const;
  std::optional<std::uint16_t> portNumber() const;
  bool hasOpaquePath() const { return opaque_path_; }
  // The path: the opaque path itself, or the list of segments ("" for an empty segment).
  std::string_view opaquePath() const { return opaque_path_ ? pathname() : std::string_view(); }
  std::vector<std::string_view> pathSegments() const;
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend struct UrlParser;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::string_view view(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  std::uint32_t pathEnd() const;

  // Layout of href_:
  //   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
  //   ["?" query] ["#" fragment]
  std::string href_;
  std::uint32_t protocol_end_ = 0;      // just past the ':' of the scheme
  std::uint32_t username_end_ = 0;      // end of username (start is protocol_end_ + 2 with a host)
  std::uint32_t host_start_ = 0;        // first byte of the serialised host
  std::uint32_t host_end_ = 0;          // just past the host (a ':' and the port may follow)
  std::uint32_t path_start_ = 0;        // first byte of pathname (after a "/." prefix, if any)
  std::uint32_t search_start_ = kNone;  // index of '?' or kNone when the query is null
  std::uint32_t hash_start_ = kNone;    // index of '#' or kNone when the fragment is null
  std::int32_t port_ = -1;              // -1 for the null port
  UrlHostKind host_kind_ = UrlHostKind::None;
  std::uint8_t scheme_type_ = 0;  // 0 not special, else one of the special schemes
  bool opaque_path_ = false;
};

// Basic URL parser: input (UTF-8 bytes) against an optional base URL (a Url that parseUrl made;
// a default-constructed one counts as no base). nullopt is failure; so is an input longer than
// 256 MiB, which keeps every offset within 32 bits.
std::optional<Url> parseUrl(std::string_view input, const Url* base = nullptr) noexcept;

// Convenience: parses base first; failure if either fails.
std::optional<Url> parseUrl(std::string_view input, std::string_view base) noexcept;

// A host as the host parser returns it: its kind and its serialisation.
struct UrlHost {
  UrlHostKind kind = UrlHostKind::Domain;
  std::string serialized;
};

// Host parser: input (UTF-8 bytes, percent-encoded or not) with isOpaque (true for hosts of
// non-special URLs). nullopt is failure.
std::optional<UrlHost> parseUrlHost(std::string_view input, bool isOpaque = false) noexcept;

// Domain parser ("domain to ASCII"): the URL Standard's algorithm over UTS #46 ToASCII (ICU),
// given an already percent-decoded domain in UTF-8. nullopt is failure.
std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict = false) noexcept;

// Which percent-encode set to use with utf8PercentEncode.
enum class PercentEncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// UTF-8 percent-encode (input decoded as UTF-8 with replacement first). FormUrlencoded encodes
// space as "+", as the Standard's percent-encode after encoding does for that set.
std::string utf8PercentEncode(std::string_view input, PercentEncodeSet set);

// Percent-decode a byte sequence.
std::string percentDecode(std::string_view input);

}  // namespace orvela::host
