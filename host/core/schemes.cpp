/*
 * Judges a target by refusals in a fixed order: the raw text first, then the parsed URL's scheme,
 * then what follows the scheme. An early return leaves launch at its default, Never, with address
 * empty, so only a target that gets past every refusal receives an address and a choice between
 * Now and Ask. The other public functions work on an address without judging it: one encodes it
 * for the system, one shortens it for display, and Texts sets the strings it is given into
 * sentences unchanged. Nothing is kept between calls.
 */
#include "host/core/schemes.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "host/base/utf8.h"
#include "host/url/url.h"

namespace orvela::host::schemes {

namespace {

std::string lowered(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Schemes that name files or run what they point at, whatever the system has for them.
bool neverHandedOver(std::string_view scheme) {
  static constexpr std::array<std::string_view, 12> never{
      "file",  "javascript", "vbscript", "data", "blob", "about",
      "shell", "ms-its",     "mk",       "its",  "res",  "view-source"};
  // Compared exactly, so the scheme must already be in lower case. A single character counts as a
  // drive letter.
  return scheme.size() == 1 || std::find(never.begin(), never.end(), scheme) != never.end();
}

// A Windows path: "C:\...", "C:/...", "\\server\share", "//server/share".
bool looksLikeAPath(std::string_view target) {
  if (target.size() >= 2 && std::isalpha(static_cast<unsigned char>(target[0])) &&
      target[1] == ':') {
    return true;
  }
  return target.starts_with("\\\\") || target.starts_with("//") || target.starts_with("\\/") ||
         target.starts_with("/\\");
}

// The query of a mailto: address without its attach and attachment fields (RFC 6068 hfields),
// however their names are written.
std::string withoutAttachments(std::string_view query) {
  std::string out;
  std::size_t i = 0;
  // The bound includes the size, so an empty field after a final "&" is visited too; the last step
  // sets i to size + 1, which ends the loop.
  while (i <= query.size()) {
    std::size_t end = query.find('&', i);
    if (end == std::string_view::npos) end = query.size();
    std::string_view field = query.substr(i, end - i);
    // Decoded only for the comparison, so "%41ttach=x" is dropped while a kept field stays as
    // written. Without "=" the whole field is the name.
    std::string name = lowered(percentDecode(field.substr(0, field.find('='))));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    if (!field.empty() && name != "attach" && name != "attachment") {
      if (!out.empty()) out += '&';
      out += field;
    }
    i = end + 1;
  }
  return out;
}

}  // namespace

Judgment judge(std::string_view target) {
  Judgment j;
  if (looksLikeAPath(target)) return j;
  auto url = parseUrl(target);
  if (!url) return j;
  j.scheme = lowered(url->scheme());
  if (neverHandedOver(j.scheme) || j.scheme == "http" || j.scheme == "https") return j;
  // A path in the address: "smb:\\server", "evil:\\\\server\\share".
  std::string_view rest = std::string_view(url->href()).substr(url->protocol().size());
  if (rest.starts_with("\\\\") || rest.starts_with("/\\") || rest.starts_with("\\/")) return j;
  j.address = url->href();
  if (j.scheme == "mailto") {
    if (auto query = url->query()) {
      std::string kept = withoutAttachments(*query);
      std::string_view href = url->href();
      std::string head(href.substr(0, href.size() - url->search().size() - url->hash().size()));
      j.address = head + (kept.empty() ? "" : "?" + kept) + std::string(url->hash());
    }
    j.launch = Launch::Now;
  } else if (j.scheme == "tel" || j.scheme == "sms") {
    j.launch = Launch::Now;
  } else {
    j.launch = Launch::Ask;
  }
  return j;
}

std::string shellAddress(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    // An escape needs both hex digits inside the text: "a%20b %" becomes "a%20b%20%25".
    const bool escape =
        c == '%' && i + 2 < address.size() && isHex(address[i + 1]) && isHex(address[i + 2]);
    if (c == '"' || c == ' ' || c < 0x20 || c == 0x7F || (c == '%' && !escape)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string shownAddress(std::string_view address) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < address.size(); ++chars) {
    // Tested before the next character is taken, so exactly 80 characters come back whole and an
    // 81st causes the cut, which falls between sequences.
    if (chars == kShownAddress) return std::string(address.substr(0, i)) + "…";
    std::size_t subpart = 1;
    const std::size_t n = utf8::sequenceLength(address.substr(i), &subpart);
    i += n ? n : subpart;
  }
  return std::string(address);
}

std::string Texts::refused(std::string_view address) {
  return "Esta página tentou abrir “" + std::string(address) +
         "”, que não é aberto fora do Orvela.";
}

std::string Texts::noApplication(std::string_view address) {
  return "Nenhum aplicativo deste computador abriu “" + std::string(address) + "”.";
}

std::string Texts::withoutPress(std::string_view address) {
  return "Esta página tentou abrir “" + std::string(address) +
         "” sem um clique seu; nada foi aberto.";
}

std::string Texts::question(std::string_view site, std::string_view address,
                            std::string_view application) {
  std::string who = site.empty() ? "Esta página" : std::string(site);
  return who + " quer abrir “" + std::string(address) + "” com “" + std::string(application) + "”.";
}

}  // namespace orvela::host::schemes
