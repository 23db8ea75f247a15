/*
 * Decides everything about a download that needs no system call: which folder it goes to, what
 * name it may bear, whether the user is asked first, whether the saved file may be opened, and the
 * Portuguese texts shown along the way. A suggested name is first cleaned, then numbered until the
 * caller's check finds it free. Opening passes through separate gates, by extension, by the
 * system's file types and by zone. The functions keep no state between calls; what they need to
 * know of the disk or the system comes in as arguments.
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
  // Each segment is written back with one separator before it, so "/home//x/./" and "/home/x" both
  // give "/home/x". The key serves comparison only: ".." is not resolved, and on Windows the
  // result starts with a separator before the drive letter.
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
  // A drive letter and colon are not enough: "C:x" is relative to that drive's current folder, so
  // a separator must follow.
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
#else
  return !path.empty() && path.front() == '/';
#endif
}

// The code point of the well-formed UTF-8 sequence s of length n.
char32_t decode(std::string_view s, std::size_t n) {
  // The caller guarantees a whole, valid sequence, as nothing is checked here. The lead byte gives
  // its low bits and each following byte six more: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é".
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
// "gpj.exe" as "exe.jpg") or that show as nothing: Unicode's default-ignorable code points.
bool isHiddenFormatting(char32_t c) {
  // sanitiseFileName drops these without leaving a mark, unlike forbidden characters, which become
  // "_".
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
         c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Spaces other than U+0020: one at the end of "boleto.pdf\u00A0" hides that the name has no
// extension a viewer takes. They become plain spaces, which the ends then lose.
bool isOtherSpace(char32_t c) {
  return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Covers the C0 range, DEL and the C1 range. Tab, line feed and carriage return fall in it too,
// but sanitiseFileName turns them into spaces before it asks here.
bool isControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Applied on each platform, so a name is cleaned the same way wherever the file is saved.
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

// A leading dot would hide the file on POSIX systems, and "." and ".." would name folders; with
// the dots trimmed, neither can come through.
bool isTrimmedAtStart(char c) {
  return c == '.' || c == ' ';
}

// Windows drops trailing dots and spaces from a name, so one kept here would differ from the name
// on disk.
bool isTrimmedAtEnd(char c) {
  return c == '.' || c == ' ';
}

// Windows takes these as devices, with or without an extension.
bool isDeviceName(std::string_view name) {
  // Only the part before the first dot counts, without its trailing spaces and in upper case: "con
  // .tar.gz" gives "CON" and matches. COM and LPT need exactly one digit from 1 to 9, so "COM10"
  // is an ordinary name.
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
  // A dot at the very start or end marks no extension: ".profile" and "notes." both give npos.
  // This also keeps dot - 1 below from wrapping round.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  std::string_view extension = name.substr(dot + 1);
  // A long or spaced tail is more likely part of a sentence than a type: "v1. final text" has no
  // extension, and a number then goes after the whole name.
  if (extension.size() > 16 || extension.find(' ') != std::string_view::npos) {
    return std::string_view::npos;
  }
  // In "a.tar.gz" the last dot is at 5 and the one before at 1, with ".tar" between them, so 1 is
  // returned. In ".tar.gz" the inner dot is at 0, which would leave no stem, so the last dot
  // stands.
  std::size_t inner = name.rfind('.', dot - 1);
  if (inner != std::string_view::npos && inner > 0 && name.substr(inner, dot - inner) == ".tar") {
    return inner;
  }
  return dot;
}

// The longest prefix of s no longer than bytes that ends between code points.
std::string_view cutAt(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  // Here s is longer than bytes, so s[end] exists. While it is a UTF-8 continuation byte
  // (10xxxxxx) the cut would split a character, so it moves back to that character's first byte.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string quoted(std::string_view name) {
  return "“" + std::string(name) + "”";
}

}  // namespace

// Gives the configured folder when it is absolute and is not the home folder itself; otherwise
// "Downloads" inside home. With neither usable there is no answer, and the caller must cope with
// that. Nothing is created or looked up here.
std::optional<std::string> chooseFolder(std::optional<std::string_view> configured,
                                        std::string_view home) {
  if (configured && isAbsolute(*configured) &&
      (home.empty() || folderKey(*configured) != folderKey(home))) {
    return std::string(*configured);
  }
  if (home.empty() || !isAbsolute(home)) return std::nullopt;
  std::string folder(home);
  // Trailing separators go, but the last character stays, so a home of "/" gives "/Downloads" and
  // not an empty path. The separator is then put back only where it is missing.
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == kSeparator)) {
    folder.pop_back();
  }
  if (folder.back() != kSeparator) folder += kSeparator;
  return folder + "Downloads";
}

// Turns whatever a page or server suggests into a single file name that is never empty. The order
// matters: characters are replaced first, then the ends trimmed, then device names and length
// handled on the result. "../../etc/passwd" becomes ".._.._etc_passwd" and, once trimmed,
// "_.._etc_passwd".
std::string sanitiseFileName(std::string_view suggested) {
  std::string valid;
  utf8::appendReplacingInvalid(valid, suggested);
  std::string cleaned;
  std::size_t i = 0;
  while (i < valid.size()) {
    std::size_t subpart;
    // The text was made valid just above, so n is the length of a whole sequence and decode's
    // precondition holds.
    std::size_t n = utf8::sequenceLength(std::string_view(valid).substr(i), &subpart);
    if (!n) n = subpart;  // cannot happen after the replacement above
    char32_t c = decode(std::string_view(valid).substr(i), n);
    if (isForbidden(c)) {
      cleaned += '_';
    } else if (c == '\t' || c == '\n' || c == '\r' || isOtherSpace(c)) {
      cleaned += ' ';
    } else if (!isControl(c) && !isHiddenFormatting(c)) {
      // The original bytes are copied, not encoded again from c.
      cleaned.append(valid, i, n);
    }
    i += n;
  }

  std::string_view name = cleaned;
  while (!name.empty() && isTrimmedAtStart(name.front())) name.remove_prefix(1);
  while (!name.empty() && isTrimmedAtEnd(name.back())) name.remove_suffix(1);
  std::string out(name);
  // Reached by an empty suggestion, and by one made only of dots, spaces and dropped characters,
  // such as "..".
  if (out.empty()) return "download";
  if (isDeviceName(out)) {
    // Appended rather than inserted: GCC 12 warns wrongly about insert at -O3.
    std::string prefixed = "_";
    prefixed += out;
    out = std::move(prefixed);
  }

  if (out.size() > kMaxNameBytes) {
    // The stem gives way first, so a shortened name keeps the type it is opened by.
    std::size_t at = extensionStart(out);
    std::string_view extension = at == std::string::npos ? "" : std::string_view(out).substr(at);
    // An extension that takes more than a quarter of the limit is not kept apart; the name is then
    // cut as one piece.
    if (extension.size() > kMaxNameBytes / 4) extension = {};
    std::string_view stem = std::string_view(out).substr(0, out.size() - extension.size());
    // The cut leaves room for the extension in bytes, not characters. It may expose a space or dot
    // at the stem's new end, which is trimmed next.
    stem = cutAt(stem, kMaxNameBytes - extension.size());
    while (!stem.empty() && isTrimmedAtEnd(stem.back())) stem.remove_suffix(1);
    out = std::string(stem) + std::string(extension);
  }
  return out;
}

// Number 0 means the name as it is. Others go before the extension, so the type stays: "a.tar.gz"
// with 2 gives "a (2).tar.gz", and "README" with 1 gives "README (1)".
std::string numberedName(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  std::size_t at = extensionStart(name);
  std::string_view stem = at == std::string_view::npos ? name : name.substr(0, at);
  std::string_view extension = at == std::string_view::npos ? "" : name.substr(at);
  return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

// Tries from, from + 1 and so on up to and including kMaxNumber; nothing when all are taken or
// from is already past it. The answer holds only for the moment of the check, so Staging::commit
// starts at such a number and moves on if the name has gone meanwhile.
std::optional<unsigned> firstFreeNumber(std::string_view name,
                                        const std::function<bool(const std::string&)>& taken,
                                        unsigned from) {
  for (unsigned n = from; n <= kMaxNumber; ++n)
    if (!taken(numberedName(name, n))) return n;
  return std::nullopt;
}

bool mustAsk(const Start& start) {
  // The program's own menu comes first: a download chosen there is the user's request, whatever
  // the frame or gesture fields say.
  if (start.fromProgramMenu) return false;
  // Both must be exactly true to go on; any other value leads to a question.
  if (start.topFrame != true || start.userGesture != true) return true;
  // Origins are compared only when both are given; two that differ mean one site is downloading
  // from inside another's page.
  return !start.frameOrigin.empty() && !start.topOrigin.empty() &&
         start.frameOrigin != start.topOrigin;
}

bool canOpenSafely(std::string_view name) {
  // Only the last extension counts, in lower case: "photo.jpg.EXE" is judged as "exe". A true
  // answer says no more than that the extension is not listed; mayOpen goes on to check the types.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;  // no type to open it by; maybe a program
  std::string extension;
  for (char c : name.substr(dot + 1)) {
    extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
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

namespace {

std::string lowered(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Types that run something when opened, as the desktops' type databases (shared-mime-info, the
// Windows registry) name them; their kinds count too.
constexpr std::string_view kRunningTypes[] = {
    // Programs and libraries.
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msdos-program",
    "application/x-dosexec",
    "application/vnd.microsoft.portable-executable",
    "application/x-ms-ne-executable",
    "application/x-elf",
    "application/x-mach-binary",
    "application/x-object",
    "application/x-ms-application",
    "application/x-silverlight-app",
    // Scripts.
    "application/x-shellscript",
    "application/x-sh",
    "application/x-csh",
    "text/x-sh",
    "text/x-python",
    "text/x-python3",
    "application/x-python",
    "application/x-python-code",
    "application/x-perl",
    "text/x-perl",
    "application/x-ruby",
    "text/x-ruby",
    "application/x-php",
    "text/x-php",
    "application/javascript",
    "application/x-javascript",
    "text/javascript",
    "application/ecmascript",
    "text/ecmascript",
    "text/jscript",
    "text/vbscript",
    "application/x-vbscript",
    "text/vbs",
    "application/hta",
    "text/x-msdos-batch",
    "application/x-bat",
    "application/x-msdos-batch",
    "application/bat",
    "application/x-powershell",
    "text/x-tcl",
    "application/x-tcl",
    "application/x-awk",
    "text/x-lua",
    "application/x-lua",
    "application/x-wsh",
    "text/x-scriptlet",
    // Desktop entries and shortcuts.
    "application/x-desktop",
    "application/x-kdelnk",
    "application/x-gnome-app-info",
    "application/x-ms-shortcut",
    "application/x-mswinurl",
    "application/x-url",
    "application/internet-shortcut",
    "application/x-theme",
    // Installers, packages and images that run or mount.
    "application/x-msi",
    "application/x-ms-installer",
    "application/x-windows-installer",
    "application/x-ms-patch",
    "application/vnd.debian.binary-package",
    "application/x-deb",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.snap",
    "application/vnd.appimage",
    "application/x-appimage",
    "application/x-iso9660-appimage",
    "application/x-cd-image",
    "application/x-raw-disk-image",
    "application/x-apple-diskimage",
    "application/vnd.android.package-archive",
    "application/x-xpinstall",
    "application/x-java-jnlp-file",
    "application/x-ms-wim",
    "application/x-pkg",
    // Archives that run, and what changes the system.
    "application/x-java-archive",
    "application/java-archive",
    "application/x-jar",
    "application/x-java",
    "application/x-ms-regedit",
    "text/x-ms-regedit",
    "application/x-wine-extension-reg",
    "application/x-msdos-registry",
    "application/x-ms-cpl",
    "application/x-ms-msc",
    "application/x-setupscript",
    "application/x-wine-extension-inf",
};

// Words in a type's name that mean it runs, for types no list knows yet.
constexpr std::string_view kRunningWords[] = {"executable", "script",  "installer", "shortcut",
                                              "desktop",    "program", "package",   "msdownload"};

// What a viewer shows: documents, pictures, sound, video, plain archives.
constexpr std::string_view kViewedTypes[] = {"application/pdf",
                                             "text/plain",
                                             "text/csv",
                                             "application/rtf",
                                             "application/msword",
                                             "application/vnd.ms-excel",
                                             "application/vnd.ms-powerpoint",
                                             "application/epub+zip",
                                             "application/zip",
                                             "application/x-7z-compressed",
                                             "application/x-tar",
                                             "application/gzip",
                                             "application/x-compressed-tar",
                                             "application/x-xz",
                                             "application/x-bzip2",
                                             "application/vnd.rar",
                                             "application/x-rar"};
// These are prefixes, so each ends in "/" or "." to keep it from matching a longer word.
constexpr std::string_view kViewedFamilies[] = {"image/", "audio/", "video/",
                                                "application/vnd.oasis.opendocument.",
                                                "application/vnd.openxmlformats-officedocument."};

bool runs(const std::string& type, const SavedFileTypes& types) {
  // An unknown type proves nothing here; mayOpen still refuses an unknown opensAs, because viewed
  // has no match for it.
  if (type.empty()) return false;
  for (auto t : kRunningTypes) {
    // The type itself or, where the caller supplies isA, a kind derived from a listed one. Without
    // isA only exact names match.
    if (type == t || (types.isA && types.isA(type, t))) return true;
  }
  // The words match anywhere in the type, which errs towards refusing: "application/postscript"
  // contains "script" and counts as running.
  for (auto word : kRunningWords) {
    if (type.find(word) != std::string::npos) return true;
  }
  return false;
}

bool viewed(const std::string& type) {
  for (auto t : kViewedTypes)
    if (type == t) return true;
  // Something must follow the prefix: "image/png" passes, a bare "image/" does not.
  for (auto f : kViewedFamilies)
    if (type.starts_with(f) && type.size() > f.size()) return true;
  return false;
}

}  // namespace

// Opening takes three agreeing answers: an extension not on the program list, no type that runs,
// and a type known to be viewed. The lists hold lower-case names, so both types are lowered first.
bool mayOpen(std::string_view name, const SavedFileTypes& types) {
  if (!canOpenSafely(name)) return false;
  const std::string opensAs = lowered(types.opensAs);
  const std::string content = lowered(types.content);
  // Both types are tested because they can disagree: "report.pdf" may open as application/pdf
  // while its content is found to be an executable, and is then refused.
  if (runs(opensAs, types) || runs(content, types)) return false;
  // Only the type it opens as must be on the viewed list; the content type can refuse a file but
  // not admit one.
  return viewed(opensAs);
}

// Units are decimal, 1 KB being 1000 bytes. Below that the exact count is given; 1500 gives "1,5
// KB" and 25000000 gives "25 MB".
std::string formatSize(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Stops at the last unit, so the index stays in range and larger sizes just grow:
  // 5000000000000000 bytes give "5000 TB".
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
  // The texts are in Portuguese, which writes decimals with a comma; a locale in which snprintf
  // already wrote one leaves nothing to change.
  for (char& c : out)
    if (c == '.') c = ',';
  return out + " " + units[unit];
}

// Without a site the sentence falls back to "Esta página", so it still has a subject.
std::string Texts::question(std::string_view name, std::string_view site) {
  std::string who = site.empty() ? "Esta página" : std::string(site);
  return who + " quer baixar " + quoted(name) + ". Permitir?";
}

// Empty for zero, so the caller has no line to show; one and many differ in both noun and verb.
std::string Texts::waitingMore(std::size_t count) {
  if (count == 0) return "";
  if (count == 1) return "Mais 1 download aguarda resposta.";
  return "Mais " + std::to_string(count) + " downloads aguardam resposta.";
}

std::string Texts::progress(std::string_view name, std::uint64_t received,
                            std::optional<std::uint64_t> total) {
  std::string out = "Baixando " + quoted(name) + "… " + formatSize(received);
  // An unknown or zero total leaves out the size and percentage, which also keeps the division
  // below from dividing by zero.
  if (total && *total > 0) {
    // The division rounds down, so 999 of 1000 bytes shows 99% and 100% appears only once the
    // total is reached. A server that sends more than it announced stays at 100%.
    unsigned percent = static_cast<unsigned>(received >= *total ? 100 : received * 100 / *total);
    out += " de " + formatSize(*total) + " (" + std::to_string(percent) + "%)";
  }
  return out;
}

std::string Texts::done(std::string_view name, std::string_view folderName) {
  return quoted(name) + " foi salvo em " + std::string(folderName) + ".";
}

std::string Texts::failed(std::string_view name, std::string_view reason) {
  // The reason lands in mid-sentence after the colon and the full stop is added here, so it must
  // come without one.
  return "Não foi possível baixar " + quoted(name) + ": " + std::string(reason) + ".";
}

std::string Texts::openFailed(std::string_view name) {
  return "Não foi possível abrir " + quoted(name) + ".";
}

// The Restricted zone refuses whatever the policy says. In the other zones the policy alone
// decides, with Unknown treated like Allow and the remaining values refusing.
bool mayOpenFromZone(FileZone zone, ZonePolicy policy) {
  if (zone == FileZone::Restricted) return false;
  return policy == ZonePolicy::Allow || policy == ZonePolicy::Unknown;
}

}  // namespace orvela::host::downloads
