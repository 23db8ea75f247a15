/*
 * Works out where a download is saved, what it is called, whether the user is asked first and how
 * the window words it, without touching the disk or keeping state between calls. sanitiseFileName
 * reduces a suggested name to a single path component; numberedName and firstFreeNumber build
 * variants of a name until the caller's taken() reports one free. Shortening and numbering share
 * extensionStart, so they agree on which part of a name is its extension.
 */
#include "host/core/downloads.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "host/base/utf8.h"

namespace orvela::host::downloads {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Lexically the same folder: repeated and trailing separators and "." segments do not count.
std::string folderKey(std::string_view path) {
  // Each segment is written with a separator before it, so "/home//u/./" and "/home/u" both give
  // "/home/u". A ".." segment is kept as it stands and links are not resolved.
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && path[j] != '/' && path[j] != kSeparator) ++j;
    std::string_view segment = path.substr(i, j - i);
    if (!segment.empty() && segment != ".") {
      out += kSeparator;
      out += segment;
    }
    i = j + 1;
  }
  return out.empty() ? std::string(1, kSeparator) : out;
}

bool isAbsolute(std::string_view path) {
#ifdef _WIN32
  // The separator after the colon is required: "C:x" is relative to the current folder of that
  // drive.
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
#else
  return !path.empty() && path.front() == '/';
#endif
}

// The code point of the well-formed UTF-8 sequence s of length n.
char32_t decode(std::string_view s, std::size_t n) {
  // The masks strip the UTF-8 marker bits and the shifts join the rest: C3 A9 gives (0x03 << 6) |
  // 0x29 = 0xE9, "é". Reads n bytes unchecked, so the caller must pass a complete sequence.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
             (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Characters that change how the rest of a name reads (direction overrides can show
// "gpj.exe" as "exe.jpg") or are invisible.
bool isHiddenFormatting(char32_t c) {
  // In order: zero-width characters and direction marks, embeddings and overrides, isolates, the
  // Arabic letter mark and the byte order mark.
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x061C || c == 0xFEFF;
}

bool isControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isForbidden(char32_t c) {
  // Path separators anywhere, and what Windows does not allow in a name.
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

bool isTrimmedAtStart(char c) {
  return c == '.' || c == ' ';
}

bool isTrimmedAtEnd(char c) {
  return c == '.' || c == ' ';
}

// Windows takes these as devices, with or without an extension.
bool isDeviceName(std::string_view name) {
  // The stem ends at the first dot, not the last, so "nul.tar.gz" is caught as "NUL"; "con .txt"
  // is caught once its space is dropped.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (auto p : plain)
    if (upper == p) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// Where the extension starts ("tar.gz" counts as one), or npos.
std::size_t extensionStart(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A dot at the very start or end begins no extension: ".profile" and "name." have none.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  std::string_view extension = name.substr(dot + 1);
  // A long tail or one with a space is ordinary text after a full stop, as in "Vol. 2 final".
  if (extension.size() > 16 || extension.find(' ') != std::string_view::npos) {
    return std::string_view::npos;
  }
  std::size_t inner = name.rfind('.', dot - 1);
  if (inner != std::string_view::npos && inner > 0 && name.substr(inner, dot - inner) == ".tar") {
    return inner;
  }
  return dot;
}

// The longest prefix of s no longer than bytes that ends between code points.
std::string_view cutAt(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  // s is longer than bytes here, so s[end] exists. Bytes of the form 10xxxxxx continue a code
  // point: cutting "aé" at 2 would split the "é", so the cut moves back to 1.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string quoted(std::string_view name) {
  return "“" + std::string(name) + "”";
}

}  // namespace

std::optional<std::string> chooseFolder(std::optional<std::string_view> configured,
                                        std::string_view home) {
  // An empty home is tested first because folderKey turns an empty path into the root, which would
  // then be compared as if it were the home folder.
  if (configured && isAbsolute(*configured) &&
      (home.empty() || folderKey(*configured) != folderKey(home))) {
    return std::string(*configured);
  }
  if (home.empty() || !isAbsolute(home)) return std::nullopt;
  std::string folder(home);
  // Stops at one character so that a home of "/" survives and gives "/Downloads"; "/home/u/" gives
  // "/home/u/Downloads".
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == kSeparator)) {
    folder.pop_back();
  }
  if (folder.back() != kSeparator) folder += kSeparator;
  return folder + "Downloads";
}

std::string sanitiseFileName(std::string_view suggested) {
  std::string valid;
  // Must come first: decode below relies on well-formed sequences.
  utf8::appendReplacingInvalid(valid, suggested);
  std::string cleaned;
  std::size_t i = 0;
  while (i < valid.size()) {
    std::size_t subpart;
    std::size_t n = utf8::sequenceLength(std::string_view(valid).substr(i), &subpart);
    if (!n) n = subpart;  // cannot happen after the replacement above
    char32_t c = decode(std::string_view(valid).substr(i), n);
    if (isForbidden(c)) {
      // Replaced rather than dropped, which leaves one path component: "../../x.pdf" becomes
      // ".._.._x.pdf" here and "_.._x.pdf" after the trimming below.
      cleaned += '_';
    } else if (c == '\t' || c == '\n' || c == '\r') {
      // Tested before isControl, which would drop these and run the words on either side together.
      cleaned += ' ';
    } else if (!isControl(c) && !isHiddenFormatting(c)) {
      cleaned.append(valid, i, n);
    }
    i += n;
  }

  // Trimming waits until hidden characters are gone, since removing one can bring a dot or space
  // to either end of the name.
  std::string_view name = cleaned;
  while (!name.empty() && isTrimmedAtStart(name.front())) name.remove_prefix(1);
  while (!name.empty() && isTrimmedAtEnd(name.back())) name.remove_suffix(1);
  std::string out(name);
  if (out.empty()) return "download";
  // "con.txt" becomes "_con.txt", whose stem no longer matches a device.
  if (isDeviceName(out)) {
    // Appended rather than inserted: GCC 12 warns wrongly about insert at -O3.
    std::string prefixed = "_";
    prefixed += out;
    out = std::move(prefixed);
  }

  // The stem gives way so that the extension survives: 250 letters and ".pdf" keep 196 letters and
  // the 4 bytes of ".pdf", 200 in all.
  if (out.size() > kMaxNameBytes) {
    std::size_t at = extensionStart(out);
    std::string_view extension = at == std::string::npos ? "" : std::string_view(out).substr(at);
    if (extension.size() > kMaxNameBytes / 4) extension = {};
    std::string_view stem = std::string_view(out).substr(0, out.size() - extension.size());
    // The cut can leave a space or dot at the end of the stem; that is trimmed too, so the result
    // may be shorter than the limit.
    stem = cutAt(stem, kMaxNameBytes - extension.size());
    while (!stem.empty() && isTrimmedAtEnd(stem.back())) stem.remove_suffix(1);
    out = std::string(stem) + std::string(extension);
  }
  return out;
}

std::string numberedName(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  std::size_t at = extensionStart(name);
  std::string_view stem = at == std::string_view::npos ? name : name.substr(0, at);
  std::string_view extension = at == std::string_view::npos ? "" : name.substr(at);
  // Without an extension the number goes at the end: ".profile" numbered 1 is ".profile (1)".
  return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

std::optional<unsigned> firstFreeNumber(std::string_view name,
                                        const std::function<bool(const std::string&)>& taken,
                                        unsigned from) {
  // The number found is free only at the moment of asking; Staging::commit tries later numbers
  // itself if the name has been taken by then. A from above kMaxNumber gives nothing.
  for (unsigned n = from; n <= kMaxNumber; ++n)
    if (!taken(numberedName(name, n))) return n;
  return std::nullopt;
}

bool mustAsk(const Start& start) {
  if (start.fromProgramMenu) return false;
  // An empty optional also differs from true, so an unknown frame or gesture leads to a question.
  if (start.topFrame != true || start.userGesture != true) return true;
  return !start.frameOrigin.empty() && !start.topOrigin.empty() &&
         start.frameOrigin != start.topOrigin;
}

bool canOpenSafely(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;  // no type to open it by; maybe a program
  std::string extension;
  // Only the text after the last dot counts, in lower case: "foto.jpg.EXE" is judged as "exe".
  for (char c : name.substr(dot + 1)) {
    extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Entries must be lower case and without the dot to match the text built above.
  static constexpr std::string_view programs[] = {
      "sh",  "bash", "zsh", "csh", "ksh",      "fish",       "command", "desktop", "run",
      "bin", "elf",  "so",  "out", "appimage", "flatpakref", "deb",     "rpm",     "py",
      "pl",  "rb",   "php", "jar", "exe",      "msi",        "msp",     "bat",     "cmd",
      "com", "scr",  "pif", "ps1", "vbs",      "vbe",        "js",      "jse",     "wsf",
      "wsh", "hta",  "lnk", "url", "reg",      "cpl",        "msc",     "inf",     "application"};
  for (auto p : programs)
    if (extension == p) return false;
  return true;
}

std::string formatSize(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
  // 1500000 bytes start as 1500 KB and pass the loop once, giving "1,5 MB"; 830000 stay at "830
  // KB".
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // TB is the last unit, so larger sizes stay in TB with more digits.
  while (value >= 999.95 && unit + 1 < units.size()) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  if (value < 10) {
    std::snprintf(text, sizeof text, "%.1f", value);
  } else {
    std::snprintf(text, sizeof text, "%.0f", value);
  }
  std::string out = text;
  // snprintf takes its decimal mark from the C locale; one that already writes a comma is left as
  // it is.
  for (char& c : out)
    if (c == '.') c = ',';
  return out + " " + units[unit];
}

std::string Texts::question(std::string_view name, std::string_view site) {
  std::string from = site.empty() ? "" : " de " + std::string(site);
  return "Um download que você não pediu quer salvar " + quoted(name) + from + ". Permitir?";
}

std::string Texts::waitingMore(std::size_t count) {
  if (count == 0) return "";
  if (count == 1) return "Mais 1 download aguarda resposta.";
  return "Mais " + std::to_string(count) + " downloads aguardam resposta.";
}

std::string Texts::progress(std::string_view name, std::uint64_t received,
                            std::optional<std::uint64_t> total) {
  std::string out = "Baixando " + quoted(name) + "… " + formatSize(received);
  // An unknown or zero total shows only the amount received, which also avoids dividing by zero.
  // The percentage is rounded down, and a count beyond the total shows 100.
  if (total && *total > 0) {
    unsigned percent = static_cast<unsigned>(received >= *total ? 100 : received * 100 / *total);
    out += " de " + formatSize(*total) + " (" + std::to_string(percent) + "%)";
  }
  return out;
}

std::string Texts::done(std::string_view name, std::string_view folderName) {
  return quoted(name) + " foi salvo em " + std::string(folderName) + ".";
}

std::string Texts::failed(std::string_view name, std::string_view reason) {
  return "Não foi possível baixar " + quoted(name) + ": " + std::string(reason) + ".";
}

std::string Texts::openFailed(std::string_view name) {
  return "Não foi possível abrir " + quoted(name) + ".";
}

}  // namespace orvela::host::downloads
