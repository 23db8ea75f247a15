// The basic URL parser (URL Standard, without state override), the URL serializer (built as the
// parser goes: the parser writes href directly) and the URL API getters.
#include "host/url/url.h"

#include <charconv>
#include <cstddef>
#include <cstring>

#include "host/base/utf8.h"
#include "host/url/url_internal.h"

namespace orvela::host {

using namespace url_detail;

namespace {

constexpr std::size_t kMaxInput = std::size_t{1} << 28;  // keeps every offset within 32 bits
// Outside the range of an unsigned byte, so the end of input cannot be mistaken for a NUL byte in
// it.
constexpr int kEof = -1;

enum SchemeType : std::uint8_t { kNotSpecial = 0, kHttp, kHttps, kWs, kWss, kFtp, kFile };

// Expects s in lower case: the scheme state lowers the buffer first, so "HTTP" arrives here as
// "http". The comparisons are case-sensitive.
SchemeType classifyScheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return kWs;
      break;
    case 3:
      if (s == "wss") return kWss;
      if (s == "ftp") return kFtp;
      break;
    case 4:
      if (s == "http") return kHttp;
      if (s == "file") return kFile;
      break;
    case 5:
      if (s == "https") return kHttps;
      break;
  }
  return kNotSpecial;
}

int defaultPort(std::uint8_t type) {
  switch (type) {
    case kHttp:
    case kWs:
      return 80;
    case kHttps:
    case kWss:
      return 443;
    case kFtp:
      return 21;
    default:
      return -1;
  }
}

// "Starts with a Windows drive letter" over the remaining input.
bool startsWithWindowsDriveLetter(std::string_view s) {
  // "C|/a" and a bare "C:" qualify, "C:x" does not: after the two characters the input must end,
  // or a path, query or fragment separator must follow.
  if (s.size() < 2 || !isAsciiAlpha(static_cast<unsigned char>(s[0])) ||
      (s[1] != ':' && s[1] != '|'))
    return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool isWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && isAsciiAlpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// Paths already in href are tested with this stricter form, since the path state has by then
// turned a first segment "C|" of a file URL into "C:".
bool isNormalizedWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && isAsciiAlpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool isPercent2e(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

bool isSingleDot(std::string_view s) {
  return s == "." || isPercent2e(s);
}

// Lengths 2, 4 and 6 are the possible spellings: "..", one dot escaped as in ".%2e" or "%2E.", and
// both escaped. Switching on the length also keeps the substr calls and indexes in range.
bool isDoubleDot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && isPercent2e(s.substr(1))) ||
             (isPercent2e(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return isPercent2e(s.substr(0, 3)) && isPercent2e(s.substr(3));
    default:
      return false;
  }
}

// The basic URL parser's steps 1 to 3: strips leading and trailing C0 control or space, decodes
// UTF-8 with replacement and removes ASCII tab or newline. Returns a view of input itself when
// nothing needs changing.
std::string_view prepareInput(std::string_view input, std::string& scratch) {
  // The bytes are compared as unsigned: as negative chars, the bytes of a non-ASCII letter at
  // either end would count as controls and be stripped.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  input = input.substr(b, e - b);
  bool clean = true;
  bool ascii = true;
  const char* data = input.data();
  const std::size_t size = input.size();
  std::size_t i = 0;
  // Eight bytes at a time: a block with no byte below 0x20 or above 0x7F needs no look.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    // Subtracting 0x20 from a smaller byte borrows and sets its top bit: a tab, 0x09, becomes
    // 0xE9. The OR with w adds the bytes that are 0x80 or more to begin with. A borrow can also
    // flag a neighbouring space needlessly, but that merely sends the block to the slower loop
    // below.
    if (((w | (w - 0x2020202020202020ULL)) & 0x8080808080808080ULL) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      unsigned char c = static_cast<unsigned char>(data[k]);
      if (c == '\t' || c == '\n' || c == '\r') clean = false;
      if (c >= 0x80) ascii = false;
    }
  }
  for (; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\t' || c == '\n' || c == '\r') clean = false;
    if (c >= 0x80) ascii = false;
  }
  // Valid non-ASCII text can stay as it is, because the later states percent-encode it byte by
  // byte. A copy is needed just where bytes have to be removed or replaced.
  if (clean && (ascii || utf8::isValid(input))) return input;
  // Decode first, then drop tab and newline: a tab inside a multi-byte sequence breaks it.
  std::string decoded;
  if (!ascii) {
    utf8::appendReplacingInvalid(decoded, input);
    input = decoded;
  }
  // input may now view decoded, which ends with this function, so the text is copied into the
  // caller's scratch, which lives on through the parse.
  scratch.clear();
  scratch.reserve(input.size());
  for (char ch : input) {
    if (ch != '\t' && ch != '\n' && ch != '\r') scratch.push_back(ch);
  }
  return scratch;
}

constexpr bool isSchemeByte(unsigned char b) {
  return isAsciiAlphanumeric(b) || b == '+' || b == '-' || b == '.';
}
// The tables given to skipRun mark the bytes at which a state has to look again. A byte missing
// from its table would be passed over as ordinary text.
constexpr ByteTable kSchemeStops = makeTable([](unsigned char b) { return !isSchemeByte(b); });
constexpr ByteTable kAuthorityStops =
    makeTable([](unsigned char b) { return b == '@' || b == '/' || b == '?' || b == '#'; });
// A backslash ends the authority in special URLs but is ordinary text in others, so the authority,
// host and path states keep two tables and choose by special().
constexpr ByteTable kAuthorityStopsSpecial = makeTable(
    [](unsigned char b) { return b == '@' || b == '/' || b == '?' || b == '#' || b == '\\'; });
constexpr ByteTable kHostStops = makeTable([](unsigned char b) {
  return b == ':' || b == '[' || b == ']' || b == '/' || b == '?' || b == '#';
});
constexpr ByteTable kHostStopsSpecial = makeTable([](unsigned char b) {
  return b == ':' || b == '[' || b == ']' || b == '/' || b == '?' || b == '#' || b == '\\';
});
constexpr ByteTable kPortStops = makeTable([](unsigned char b) { return !isAsciiDigit(b); });
constexpr ByteTable kFileHostStops =
    makeTable([](unsigned char b) { return b == '/' || b == '\\' || b == '?' || b == '#'; });
// "?" and "#" belong to the path percent-encode set already, so adding "/" is enough to meet what
// appendRun asks of its table.
constexpr ByteTable kPathStops = stopTable(kPathSet, [](int b) { return b == '/'; });
constexpr ByteTable kPathStopsSpecial =
    stopTable(kPathSet, [](int b) { return b == '/' || b == '\\'; });
constexpr ByteTable kOpaquePathStops =
    stopTable(kC0ControlSet, [](int b) { return b == '?' || b == '#' || b == ' '; });
constexpr ByteTable kQueryStops = stopTable(kQuerySet, [](int b) { return b == '#'; });
constexpr ByteTable kSpecialQueryStops =
    stopTable(kSpecialQuerySet, [](int b) { return b == '#'; });
// Nothing but the end of input ends a fragment, so its runs pause merely at bytes that need
// encoding.
constexpr ByteTable kFragmentStops = stopTable(kFragmentSet, [](int) { return false; });

}  // namespace

// ---------------------------------------------------------------------------------------------
// The parser.

struct UrlParser {
  // States hand over by moving p: a state that has not used up the current byte steps p back by
  // one, and the loop's increment then presents the same byte to the next state. This also works
  // at the end of input, where p goes from n to n - 1 and back to n.
  enum class State : std::uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  UrlParser(std::string_view input, const Url* b, Url& u)
      : in(input), n(static_cast<std::ptrdiff_t>(input.size())), base(b), url(u), out(u.href_) {}

  std::string_view in;
  // Signed, like p, because p is set to -1 or stepped below 0 to read the first byte again.
  std::ptrdiff_t n;
  const Url* base;
  Url& url;
  // Refers to url.href_, so writing here builds the result in place, and the offsets in url are
  // positions in this string. Steps that shorten it must not cut below an offset that stays in
  // use.
  std::string& out;

  bool special() const { return url.scheme_type_ != kNotSpecial; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(out.size()); }

  // With equal offsets hostname() is an empty view; for "foo:/x" all three are 4. The port is
  // cleared here too, so a URL that never reaches the port state keeps -1.
  void setNullHostAt(std::uint32_t at) {
    url.username_end_ = url.host_start_ = url.host_end_ = at;
    url.host_kind_ = UrlHostKind::None;
    url.port_ = -1;
  }

  // Sets url's scheme; lowered may be out itself.
  void setScheme(std::string_view lowered, std::uint8_t type) {
    if (lowered.data() != out.data()) out.assign(lowered);
    out.push_back(':');
    url.protocol_end_ = size();
    url.scheme_type_ = type;
    setNullHostAt(url.protocol_end_);
  }

  void setSchemeFromBase() {
    // Assigns instead of appending: "https:x" arrives with its scheme in out already, while "x"
    // arrives with out empty.
    out.assign(base->href_, 0, base->protocol_end_);
    url.protocol_end_ = base->protocol_end_;
    url.scheme_type_ = base->scheme_type_;
    setNullHostAt(url.protocol_end_);
  }

  // Copies base's username, password, host and port (url's scheme is base's scheme already, so
  // the offsets carry over unchanged).
  void copyBaseAuthority() {
    // A base without a host may carry the "/." that finish() inserts between scheme and path.
    // Returning here leaves it out, and finish() decides anew for the new path.
    if (base->host_kind_ == UrlHostKind::None) return;
    out.append(base->href_, base->protocol_end_, base->path_start_ - base->protocol_end_);
    url.username_end_ = base->username_end_;
    url.host_start_ = base->host_start_;
    url.host_end_ = base->host_end_;
    url.host_kind_ = base->host_kind_;
    url.port_ = base->port_;
  }

  std::string_view basePath() const {
    return std::string_view(base->href_)
        .substr(base->path_start_, base->pathEnd() - base->path_start_);
  }

  void copyBasePath() {
    url.path_start_ = size();
    out.append(basePath());
  }

  void copyBaseQuery() {
    // kNone, not a length of zero, marks a missing query, so a base ending in a lone "?" passes
    // that "?" on.
    if (base->search_start_ == Url::kNone) return;
    std::uint32_t end = base->hash_start_ != Url::kNone
                            ? base->hash_start_
                            : static_cast<std::uint32_t>(base->href_.size());
    url.search_start_ = size();
    out.append(base->href_, base->search_start_, end - base->search_start_);
  }

  // Relies on the file state having set host_start_ to the end of out, right after "//". If base's
  // host is empty nothing is appended and just the kind carries over.
  void appendBaseHost() {
    out.append(base->hostname());
    url.host_end_ = size();
    url.host_kind_ = base->host_kind_;
  }

  void startQuery() {
    url.search_start_ = size();
    out.push_back('?');
  }

  void startFragment() {
    url.hash_start_ = size();
    out.push_back('#');
  }

  // Shorten url's path; the path is at the end of out when this runs.
  void shorten() {
    // "/a/b" becomes "/a", and "/a" becomes empty, since the path state writes the slash of the
    // next segment itself. A file path "/C:" stays whole, so ".." cannot climb above the drive.
    std::string_view path = std::string_view(out).substr(url.path_start_);
    if (url.scheme_type_ == kFile && path.size() == 3 && path[0] == '/' &&
        isNormalizedWindowsDriveLetter(path.substr(1)))
      return;
    // The search covers the whole of out, so with an empty path it finds a slash of the "//"
    // before the host. Comparing with path_start_ keeps that one from being cut.
    std::size_t slash = out.rfind('/');
    if (slash != std::string::npos && slash >= url.path_start_) out.resize(slash);
  }

  bool writeHost(std::string_view buffer) {
    // The host is appended to out, so its end is simply the new size. After a failure out and the
    // offsets no longer matter, because both callers then make run() return false.
    auto kind = parseHostInto(buffer, !special(), out);
    if (!kind) return false;
    url.host_kind_ = *kind;
    url.host_end_ = size();
    return true;
  }

  // Fast paths. The state machine takes one code point per step; where a state only appends
  // (or only lets its buffer grow) these consume a whole run at once, leaving p on the last byte
  // consumed so that the main loop's increment lands on the next byte that matters.

  // Appends in[p..] percent-encoded with set up to (not including) the first byte for which
  // isStop holds, or the end. in[p] itself is consumed whatever it is. stops must hold every
  // byte of set and every byte isStop selects.
  template <class Stop>
  void appendRun(std::ptrdiff_t& p, const EncodeSet& set, const ByteTable& stops, Stop isStop) {
    // The calling state has already decided that this byte is content, so it is not tested against
    // isStop. Taking it at once also ensures that every call makes progress.
    appendEncoded(out, static_cast<unsigned char>(in[p]), set);
    std::ptrdiff_t q = p + 1;
    const char* data = in.data();
    for (;;) {
      // Plain bytes are appended as one slice; the byte that stopped the scan either ends the run
      // or is encoded singly. For the query "a b#c" this writes "a", "%20" and "b", then stops at
      // "#" with p left on "b".
      const std::ptrdiff_t start = q;
      while (q < n && !stops[static_cast<unsigned char>(data[q])]) ++q;
      out.append(data + start, static_cast<std::size_t>(q - start));
      if (q >= n || isStop(static_cast<unsigned char>(data[q]))) break;
      appendEncoded(out, static_cast<unsigned char>(data[q]), set);
      ++q;
    }
    p = q - 1;
  }

  // Moves p over the following bytes that are not in stops.
  void skipRun(std::ptrdiff_t& p, const ByteTable& stops) const {
    // The scan looks at p + 1, since the caller has accepted in[p] already; if the next byte is a
    // stop, p does not move.
    const char* data = in.data();
    while (p + 1 < n && !stops[static_cast<unsigned char>(data[p + 1])]) ++p;
  }

  bool run();
  void finish();
};

bool UrlParser::run() {
  out.clear();
  // Room for the input, a copied base and a few added characters such as "//". Percent-encoding
  // can still make the string grow.
  out.reserve(in.size() + (base ? base->href_.size() : 0) + 8);

  State state = State::SchemeStart;
  std::ptrdiff_t p = 0;
  std::ptrdiff_t bufStart = 0;  // the buffer is always in[bufStart, p)
  bool atSignSeen = false, insideBrackets = false, passwordTokenSeen = false;
  // credStart is the offset in out just after "//"; colonPos is that of the colon between username
  // and password and has a meaning only while passwordTokenSeen is set.
  std::uint32_t credStart = 0, colonPos = 0;
  // Offset in out of the current segment's "/". segOpen tells whether that slash has been written
  // and the segment is still growing.
  std::uint32_t segStart = 0;
  bool segOpen = false;

  // next is the first byte of the authority: p itself when the caller has read one byte past the
  // slashes, p + 1 when it stands on the last slash.
  auto enterAuthority = [&](std::ptrdiff_t next) {
    out.append("//");
    credStart = size();
    bufStart = next;
    state = State::Authority;
  };
  auto remainingStartsWith = [&](char ch) { return p + 1 < n && in[p + 1] == ch; };

  // The basic URL parser's state machine (https://url.spec.whatwg.org/#concept-basic-url-parser,
  // step 9): one case per state, in the standard's order, each headed by the link to its section
  // and its steps numbered as the standard numbers them. "p" is the standard's pointer and "c"
  // its c; runs of code points that change no state go at once. Steps are missing where they
  // only report a validation error or apply with a state override (never given here). The
  // buffer is the slice in[bufStart, p), and components go straight into href as they finish.
  // Steps 1 to 3 are prepareInput; 4 to 8 are the locals above (UTF-8 is the only encoding).
  for (;;) {
    const int c = p < n ? static_cast<unsigned char>(in[p]) : kEof;
    switch (state) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case State::SchemeStart:
        if (isAsciiAlpha(c)) {  // 1. (lowered once the scheme ends)
          state = State::Scheme;
        } else {  // 2.
          state = State::NoScheme;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case State::Scheme:
        if (isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.') {  // 1.
          skipRun(p, kSchemeStops);
        } else if (c == ':') {  // 2.
          // 2.2 and 2.4: the buffer, lowered, becomes the scheme.
          out.assign(in.substr(0, static_cast<std::size_t>(p)));
          for (char& ch : out) ch = asciiLower(ch);
          // This has to come before the tests below, which read the type and the scheme text back
          // from url.
          setScheme(out, classifyScheme(out));
          if (url.scheme_type_ == kFile) {  // 2.5
            state = State::File;
          } else if (special() && base != nullptr && base->scheme() == url.scheme()) {  // 2.6
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {  // 2.7
            state = State::SpecialAuthoritySlashes;
          } else if (remainingStartsWith('/')) {  // 2.8
            state = State::PathOrAuthority;
            ++p;
          } else {  // 2.9
            url.opaque_path_ = true;
            url.path_start_ = size();
            state = State::OpaquePath;
          }
        } else {  // 3.
          // Nothing has been written to out before a colon is found, so text that turns out to be
          // no scheme, as in "foo/bar", can be read again without undoing anything.
          state = State::NoScheme;
          p = -1;  // start over from the first code point
        }
        break;

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::NoScheme:
        if (base == nullptr || (base->opaque_path_ && c != '#')) return false;  // 1.
        if (base->opaque_path_) {                                               // 2.
          // out still refers to url.href_ after this assignment, so the resize cuts base's
          // fragment off the copy: "#x" against "mailto:a#y" gives "mailto:a#x".
          url = *base;
          out.resize(base->hash_start_ != Url::kNone ? base->hash_start_ : base->href_.size());
          startFragment();
          state = State::Fragment;
        } else if (base->scheme_type_ != kFile) {  // 3.
          state = State::Relative;
          --p;
        } else {  // 4.
          state = State::File;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remainingStartsWith('/')) {  // 1.
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {  // 2.
          state = State::Relative;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::PathOrAuthority:
        if (c == '/') {  // 1.
          enterAuthority(p + 1);
        } else {  // 2.
          url.path_start_ = size();
          state = State::Path;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case State::Relative:
        setSchemeFromBase();                         // 2.
        if (c == '/' || (special() && c == '\\')) {  // 3. and 4.
          state = State::RelativeSlash;
        } else {  // 5.
          // 5.1, except the query: base's is copied only where it stays (5.3 and at the end).
          copyBaseAuthority();
          copyBasePath();
          if (c == '?') {  // 5.2
            startQuery();
            state = State::Query;
          } else if (c == '#') {  // 5.3
            copyBaseQuery();
            startFragment();
            state = State::Fragment;
          } else if (c != kEof) {  // 5.4
            shorten();
            state = State::Path;
            --p;
          } else {
            // An empty input keeps base's query but drops its fragment.
            copyBaseQuery();
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {  // 1.
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {  // 2.
          enterAuthority(p + 1);
        } else {  // 3.
          copyBaseAuthority();
          url.path_start_ = size();
          state = State::Path;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::SpecialAuthoritySlashes:
        // "https:/h" and "https:h" are accepted as well: without "//" p steps back, and the next
        // state skips however many slashes or backslashes there are.
        state = State::SpecialAuthorityIgnoreSlashes;  // 1. and 2.
        if (c == '/' && remainingStartsWith('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {  // 1.
          // The end of input comes this way too. The scheme is special here, so the host state
          // then finds an empty host and fails.
          enterAuthority(p);
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::Authority:
        if (c == '@') {                       // 1.
          // In "a@b@h" the second "@" shows that the first was part of the credentials, so out
          // grows from "a" to "a%40b", and the host starts after the last "@".
          if (atSignSeen) out.append("%40");  // 1.2: the buffer so far is already written
          atSignSeen = true;                  // 1.3
          for (std::ptrdiff_t i = bufStart; i < p; ++i) {  // 1.4
            unsigned char b = static_cast<unsigned char>(in[i]);
            // The first colon separates username and password and is written as it is. Later ones
            // go through the encoder, so "u:p:q@h" gives "u:p%3Aq@h".
            if (b == ':' && !passwordTokenSeen) {  // 1.4.1
              passwordTokenSeen = true;
              colonPos = size();
              out.push_back(':');
              continue;
            }
            appendEncoded(out, b, kUserinfoSet);  // 1.4.2 to 1.4.4
          }
          bufStart = p + 1;  // 1.5
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // 2.
          if (atSignSeen && bufStart == p) return false;  // 2.1
          // The credentials as the URL serializer writes them (its step 2.2).
          if (atSignSeen) {
            // An empty password loses its colon: "u:@h" becomes "u@h". With ":@h" nothing is then
            // left after credStart, so the "@" is not written either.
            if (passwordTokenSeen && size() == colonPos + 1) {
              out.pop_back();
              passwordTokenSeen = false;
            }
            url.username_end_ = passwordTokenSeen ? colonPos : size();
            if (size() > credStart) out.push_back('@');
          } else {
            url.username_end_ = size();
          }
          url.host_start_ = size();
          // The end of the credentials is known only now. The host state reads again from just
          // after the last "@", or from the start of the authority if there was none, and finds
          // the port's colon itself.
          p = bufStart - 1;  // 2.2
          insideBrackets = false;
          state = State::Host;
        } else {  // 3.
          skipRun(p, special() ? kAuthorityStopsSpecial : kAuthorityStops);
        }
        break;

      // https://url.spec.whatwg.org/#host-state (also the hostname state)
      case State::Host:
        // In "[::1]:80" the colons inside the brackets are part of the host, and the one after "]"
        // starts the port.
        if (c == ':' && !insideBrackets) {                                  // 2.
          if (bufStart == p) return false;                                  // 2.1
          if (!writeHost(in.substr(bufStart, p - bufStart))) return false;  // 2.3 and 2.4
          bufStart = p + 1;                                                 // 2.5
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // 3.
          std::string_view buffer = in.substr(bufStart, p - bufStart);
          // buffer has to be taken before p moves back. The path-start state needs to see the
          // terminating byte again, as it decides what follows.
          --p;
          if (special() && buffer.empty()) return false;  // 3.1
          if (!writeHost(buffer)) return false;           // 3.3 and 3.4
          url.path_start_ = size();                       // 3.5
          state = State::PathStart;
        } else {                                                   // 4.
          if (c == '[') insideBrackets = true;                     // 4.1
          if (c == ']') insideBrackets = false;                    // 4.2
          skipRun(p, special() ? kHostStopsSpecial : kHostStops);  // 4.3
        }
        break;

      // https://url.spec.whatwg.org/#port-state
      case State::Port:
        if (isAsciiDigit(c)) {  // 1.
          skipRun(p, kPortStops);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // 2.
          if (bufStart < p) {  // 2.1
            std::uint32_t port = 0;
            for (std::ptrdiff_t i = bufStart; i < p; ++i) {  // 2.1.1 and 2.1.2
              port = port * 10 + static_cast<std::uint32_t>(in[i] - '0');
              // Checked after each digit, so the next value is at most 65535 * 10 + 9 = 655359 and
              // cannot overflow, however many digits follow. Leading zeros count for nothing:
              // "00080" is 80.
              if (port > 65535) return false;
            }
            if (static_cast<int>(port) == defaultPort(url.scheme_type_)) {  // 2.1.3
              url.port_ = -1;
            } else {
              url.port_ = static_cast<std::int32_t>(port);
              char digits[8];
              auto res = std::to_chars(digits, digits + sizeof digits, port);
              out.push_back(':');
              out.append(digits, res.ptr);
            }
          }
          url.path_start_ = size();  // 2.3
          state = State::PathStart;
          --p;
        } else {  // 3.
          return false;
        }
        break;

      // https://url.spec.whatwg.org/#file-state
      case State::File:
        setScheme("file", kFile);  // 1.
        out.append("//");          // 2.
        // setScheme has just put these offsets before the "//"; they are moved behind it, where a
        // host from base or from the input would begin.
        setNullHostAt(size());
        url.host_kind_ = UrlHostKind::Empty;
        if (c == '/' || c == '\\') {  // 3.
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme_type_ == kFile) {  // 4.
          // 4.1, except the query: base's is copied only where it stays (4.3 and at the end).
          appendBaseHost();
          copyBasePath();
          if (c == '?') {  // 4.2
            startQuery();
            state = State::Query;
          } else if (c == '#') {  // 4.3
            copyBaseQuery();
            startFragment();
            state = State::Fragment;
          } else if (c != kEof) {  // 4.4
            // "file:C|/x" names its own drive, so base's path is dropped whole, whereas "file:x"
            // replaces just the last segment.
            if (!startsWithWindowsDriveLetter(in.substr(static_cast<std::size_t>(p)))) {
              shorten();  // 4.4.2
            } else {
              out.resize(url.path_start_);  // 4.4.3
            }
            state = State::Path;  // 4.4.4
            --p;
          } else {
            copyBaseQuery();
          }
        } else {  // 5.
          url.path_start_ = size();
          state = State::Path;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::FileSlash:
        if (c == '/' || c == '\\') {  // 1.
          state = State::FileHost;
          bufStart = p + 1;
        } else {                                                 // 2.
          if (base != nullptr && base->scheme_type_ == kFile) {  // 2.1
            appendBaseHost();                                    // 2.1.1
            url.path_start_ = size();
            std::string_view bp = basePath();
            if (!startsWithWindowsDriveLetter(in.substr(static_cast<std::size_t>(p))) &&
                bp.size() >= 3 && bp[0] == '/' && isNormalizedWindowsDriveLetter(bp.substr(1, 2)) &&
                (bp.size() == 3 || bp[3] == '/')) {
              out.append(bp.substr(0, 3));  // 2.1.2
            }
          } else {
            url.path_start_ = size();
          }
          state = State::Path;  // 2.2
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {  // 1.
          std::string_view buffer = in.substr(bufStart, p - bufStart);
          --p;
          if (isWindowsDriveLetter(buffer)) {  // 1.1
            // The buffer carries over into the path state as the first segment.
            url.path_start_ = size();
            segStart = size();
            out.push_back('/');
            out.append(buffer);
            segOpen = true;
            state = State::Path;
          } else if (buffer.empty()) {  // 1.2 (the host is empty already)
            url.path_start_ = size();
            state = State::PathStart;
          } else {  // 1.3
            const std::uint32_t hostStart = size();
            auto kind = parseHostInto(buffer, false, out);  // 1.3.1
            if (!kind) return false;                        // 1.3.2
            if (*kind == UrlHostKind::Domain &&
                std::string_view(out).substr(hostStart) == "localhost") {  // 1.3.3
              out.resize(hostStart);
              kind = UrlHostKind::Empty;
            }
            url.host_kind_ = *kind;  // 1.3.4
            url.host_end_ = size();
            url.path_start_ = size();  // 1.3.6
            state = State::PathStart;
          }
        } else {  // 2.
          skipRun(p, kFileHostStops);
        }
        break;

      // https://url.spec.whatwg.org/#path-start-state
      case State::PathStart:
        if (special()) {                   // 1.
          state = State::Path;             // 1.2
          if (c != '/' && c != '\\') --p;  // 1.3
        } else if (c == '?') {             // 2.
          startQuery();
          state = State::Query;
        } else if (c == '#') {  // 3.
          startFragment();
          state = State::Fragment;
        } else if (c != kEof) {  // 4.
          state = State::Path;   // 4.1
          if (c != '/') --p;     // 4.2
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {  // 1.
          // The buffer is the open segment, written already after its '/'.
          if (!segOpen) {
            // A segment not yet opened is an empty one. Writing its slash here gives "/a/" its
            // final slash and "/a//b" its empty middle segment.
            segStart = size();
            out.push_back('/');
          }
          segOpen = false;  // 1.5
          const bool slashLike = c == '/' || (special() && c == '\\');
          std::string_view seg = std::string_view(out).substr(segStart + 1);
          // The test reads the encoded text in out. It still recognises "%2e", because the path
          // percent-encode set leaves "%" alone and the escape comes through unchanged.
          if (isDoubleDot(seg)) {  // 1.2
            out.resize(segStart);
            // For "/a/../b" out is cut back to "/a" and shortened to nothing, and "b" then follows
            // as "/b". For "/a/.." no segment follows, so the slash is written below and the path
            // becomes "/".
            shorten();                           // 1.2.1
            if (!slashLike) out.push_back('/');  // 1.2.2
          } else if (isSingleDot(seg)) {         // 1.3
            out.resize(segStart);
            if (!slashLike) out.push_back('/');
          } else if (url.scheme_type_ == kFile && segStart == url.path_start_ &&
                     isWindowsDriveLetter(seg)) {  // 1.4.1 (1.4.2: the segment stays)
            // segStart is the slash and the letter comes next, so segStart + 2 is the "|" or ":"
            // of the drive.
            out[segStart + 2] = ':';
          }
          if (c == '?') {  // 1.6
            startQuery();
            state = State::Query;
          } else if (c == '#') {  // 1.7
            startFragment();
            state = State::Fragment;
          }
        } else {  // 2.
          if (!segOpen) {
            segStart = size();
            out.push_back('/');
            segOpen = true;
          }
          // 2.3
          if (special()) {
            appendRun(p, kPathSet, kPathStopsSpecial, [](unsigned char b) {
              return b == '/' || b == '?' || b == '#' || b == '\\';
            });
          } else {
            appendRun(p, kPathSet, kPathStops,
                      [](unsigned char b) { return b == '/' || b == '?' || b == '#'; });
          }
        }
        break;

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state (the opaque path state)
      case State::OpaquePath:
        if (c == '?') {  // 1.
          startQuery();
          state = State::Query;
        } else if (c == '#') {  // 2.
          startFragment();
          state = State::Fragment;
        } else if (c == ' ') {  // 3.
          // Runs stop at each space so that one directly before "?" or "#" can be encoded: "data:a
          // ?q" becomes "data:a%20?q", while the space in "data:a b" stays.
          if (remainingStartsWith('?') || remainingStartsWith('#')) {
            out.append("%20");  // 3.2
          } else {
            out.push_back(' ');  // 3.3
          }
        } else if (c != kEof) {  // 4. (4.3 encodes)
          appendRun(p, kC0ControlSet, kOpaquePathStops,
                    [](unsigned char b) { return b == '?' || b == '#' || b == ' '; });
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case State::Query:
        // With UTF-8 the query encodes code point by code point, so 2.2 and 3.3 are one step:
        // each code point goes to the query percent-encoded as it comes.
        if (c == '#') {  // 2.4
          startFragment();
          state = State::Fragment;
        } else if (c != kEof) {  // 3.
          // The two sets differ in the single quote, which is escaped in the query of a special
          // URL and left alone in others.
          if (special()) {       // 2.1
            appendRun(p, kSpecialQuerySet, kSpecialQueryStops,
                      [](unsigned char b) { return b == '#'; });
          } else {
            appendRun(p, kQuerySet, kQueryStops, [](unsigned char b) { return b == '#'; });
          }
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::Fragment:
        if (c != kEof)  // 1. (1.3 encodes)
          appendRun(p, kFragmentSet, kFragmentStops, [](unsigned char) { return false; });
        break;
    }
    // Tested after the state has run, so that the end of input gets a step of its own. A state
    // that moved p back makes the loop go round again, which is how a closing state such as Path
    // still runs.
    if (p >= n) break;
    ++p;
  }
  finish();
  // One invalid input byte can become the three bytes of U+FFFD and then nine characters, so the
  // limit on the input does not bound href by itself: 2^28 such bytes would give about 2.4 billion
  // characters. The finished length is therefore tested here.
  return out.size() < (std::size_t{1} << 31);
}

void UrlParser::finish() {
  // A null host with a path starting with an empty segment (and more segments after it) is
  // serialised with "/." in front, so that the path cannot be read back as a host (the URL
  // serializer's step 3).
  if (url.host_kind_ == UrlHostKind::None && !url.opaque_path_) {
    const std::uint32_t end = url.pathEnd();
    // In "foo:/.//x" the path state drops the "." segment and leaves the path "//x". Written
    // straight after "foo:", that would be read back as a URL with host "x".
    if (end - url.path_start_ >= 2 && out[url.path_start_] == '/' &&
        out[url.path_start_ + 1] == '/') {
      out.insert(url.path_start_, "/.");
      // path_start_ moves past the inserted text, so pathname() still returns "//x", and the query
      // and fragment offsets move along if they are set. The host offsets lie before the path and
      // keep their values.
      url.path_start_ += 2;
      if (url.search_start_ != Url::kNone) url.search_start_ += 2;
      if (url.hash_start_ != Url::kNone) url.hash_start_ += 2;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Url getters.

std::uint32_t Url::pathEnd() const {
  // The query comes before the fragment in href, so its start is the end of the path when both are
  // present.
  if (search_start_ != kNone) return search_start_;
  if (hash_start_ != kNone) return hash_start_;
  return static_cast<std::uint32_t>(href_.size());
}

std::string_view Url::username() const {
  if (host_kind_ == UrlHostKind::None) return {};
  // The username begins after the "//" that follows the scheme. An empty username before a
  // password gives an empty view, as the two offsets are then equal.
  return view(protocol_end_ + 2, username_end_);
}

std::string_view Url::password() const {
  // Without credentials username_end_ equals host_start_, and the second test returns before the
  // host's text is looked at. With a username alone the byte at username_end_ is "@", not ":".
  if (host_kind_ == UrlHostKind::None || username_end_ >= host_start_ ||
      href_[username_end_] != ':')
    return {};
  return view(username_end_ + 1, host_start_ - 1);
}

std::string_view Url::hostname() const {
  return view(host_start_, host_end_);
}

std::string_view Url::host() const {
  // The path starts right after the port, so the view up to path_start_ covers text like "h:8080".
  // The "/." from finish() cannot come in between, as it is inserted just where there is no host.
  return port_ < 0 ? hostname() : view(host_start_, path_start_);
}

std::string_view Url::port() const {
  return port_ < 0 ? std::string_view() : view(host_end_ + 1, path_start_);
}

std::string_view Url::pathname() const {
  return view(path_start_, pathEnd());
}

std::string_view Url::search() const {
  if (search_start_ == kNone) return {};
  std::uint32_t end = hash_start_ != kNone ? hash_start_ : static_cast<std::uint32_t>(href_.size());
  // A lone "?" gives an empty view here although href keeps it. query() is the one that tells an
  // empty query from a missing one; hash() and fragment() differ in the same way.
  return end - search_start_ <= 1 ? std::string_view() : view(search_start_, end);
}

std::string_view Url::hash() const {
  if (hash_start_ == kNone || href_.size() - hash_start_ <= 1) return {};
  return view(hash_start_, static_cast<std::uint32_t>(href_.size()));
}

std::optional<std::string_view> Url::serializedHost() const {
  if (host_kind_ == UrlHostKind::None) return std::nullopt;
  return hostname();
}

std::optional<std::uint16_t> Url::portNumber() const {
  if (port_ < 0) return std::nullopt;
  // The port state rejects values over 65535, so the cast loses nothing. A default port was
  // dropped while parsing and gives nullopt, as a missing one does.
  return static_cast<std::uint16_t>(port_);
}

std::vector<std::string_view> Url::pathSegments() const {
  // The views point into href_ and hold as long as this Url is alive and unchanged. "/a//b" gives
  // "a", "" and "b"; "/" gives one empty segment and an empty path gives none. Dropping the first
  // byte unseen relies on the path state starting each segment with a slash.
  std::vector<std::string_view> segments;
  if (opaque_path_) return segments;
  std::string_view path = pathname();
  while (!path.empty()) {
    path.remove_prefix(1);  // the '/' before each segment
    std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash);
  }
  return segments;
}

std::optional<std::string_view> Url::query() const {
  if (search_start_ == kNone) return std::nullopt;
  std::uint32_t end = hash_start_ != kNone ? hash_start_ : static_cast<std::uint32_t>(href_.size());
  return view(search_start_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (hash_start_ == kNone) return std::nullopt;
  return view(hash_start_ + 1, static_cast<std::uint32_t>(href_.size()));
}

std::string Url::origin() const {
  switch (scheme_type_) {
    case kHttp:
    case kHttps:
    case kWs:
    case kWss:
    case kFtp: {
      std::string result;
      std::string_view h = host();
      result.reserve(protocol_end_ + 2 + h.size());
      result.append(href_, 0, protocol_end_);
      result.append("//");
      result.append(h);
      return result;
    }
    case kNotSpecial:
      if (scheme() == "blob") {
        auto inner = parseUrl(pathname());
        if (inner && (inner->scheme_type_ == kHttp || inner->scheme_type_ == kHttps)) {
          return inner->origin();
        }
      }
      return "null";
    default:
      return "null";
  }
}

// ---------------------------------------------------------------------------------------------
// Entry points.

std::optional<Url> parseUrl(std::string_view input, const Url* base) noexcept {
  try {
    if (input.size() > kMaxInput) return std::nullopt;
    if (base != nullptr && base->href().empty()) base = nullptr;  // a default-constructed Url
    // Has to outlive the parser, because prepared may be a view of it.
    std::string scratch;
    std::string_view prepared = prepareInput(input, scratch);
    Url url;
    UrlParser parser(prepared, base, url);
    if (!parser.run()) return std::nullopt;
    return url;
  } catch (...) {
    // An exception such as a failed allocation would end the program if it left this noexcept
    // function. The caller gets nullopt instead, the same as for a URL that does not parse.
    exceptionEscaped();
    return std::nullopt;
  }
}

std::optional<Url> parseUrl(std::string_view input, std::string_view base) noexcept {
  auto parsedBase = parseUrl(base);
  // An invalid base fails the whole call, even if input is absolute and would parse without it.
  if (!parsedBase) return std::nullopt;
  return parseUrl(input, &*parsedBase);
}

std::string utf8PercentEncode(std::string_view input, PercentEncodeSet set) {
  std::string decoded;
  if (!utf8::isValid(input)) {
    utf8::appendReplacingInvalid(decoded, input);
    // From here the view refers to decoded, which is why that string is declared outside the
    // block.
    input = decoded;
  }
  EncodeSet table = makeSet(set);
  std::string out;
  out.reserve(input.size());
  for (char ch : input) {
    // Form encoding writes a space as "+", which is not a percent escape, so it is handled before
    // the table is consulted.
    if (set == PercentEncodeSet::FormUrlencoded && ch == ' ') {
      out.push_back('+');
    } else {
      appendEncoded(out, static_cast<unsigned char>(ch), table);
    }
  }
  return out;
}

std::string percentDecode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  const std::size_t n = input.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = input[i];
    // Both digits must lie inside the input, so a final "%4" is copied as it is, and so is "%zz".
    // Decoded bytes are not read again: "%2541" gives "%41", not "A". The result can hold any byte
    // values, including ones that are not valid UTF-8.
    if (c == '%' && i + 2 < n && isAsciiHexDigit(static_cast<unsigned char>(input[i + 1])) &&
        isAsciiHexDigit(static_cast<unsigned char>(input[i + 2]))) {
      out.push_back(static_cast<char>(hexValue(static_cast<unsigned char>(input[i + 1])) * 16 +
                                      hexValue(static_cast<unsigned char>(input[i + 2]))));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace orvela::host
