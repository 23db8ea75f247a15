// Bridge commands of the "path" family that are pure string operations, on POSIX paths or, in
// the Windows build, on Windows paths. The standard directories need the platform and live
// with the back end (resolve_directory).

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "host/base/utf16.h"
#else
#include <unistd.h>
#endif

#include "host/core/commands_support.h"

namespace orvela::host::commands {

namespace path {

namespace {

bool isSlash(char c) {
  return c == '/';
}

// The segments of p, separators of either rule joined again by `separator`: "." and empty
// segments drop out; ".." takes back the segment before it, stops at the root of an absolute
// path and stays at the front of a relative one.
std::string collapseSegments(std::string_view p, bool absolute, bool (*isSeparator)(char),
                             char separator) {
  std::vector<std::string_view> kept;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = i;
    while (j < p.size() && !isSeparator(p[j])) ++j;
    const std::string_view s = p.substr(i, j - i);
    i = j + 1;
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(s);
      }
      continue;
    }
    kept.push_back(s);
  }
  std::string out;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k) out += separator;
    out += kept[k];
  }
  return out;
}

std::string collapse(std::string_view p, bool absolute) {
  std::string out = absolute ? "/" : "";
  out += collapseSegments(p, absolute, isSlash, '/');
  return out;
}

std::string_view withoutTrailingSlashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

bool isAbsolute(std::string_view p) {
  return !p.empty() && p.front() == '/';
}

std::string normalize(std::string_view p) {
  if (p.empty()) return ".";
  const bool absolute = isAbsolute(p);
  std::string out = collapse(p, absolute);
  if (out.empty()) out.push_back('.');
  // A trailing slash says "a folder" and is kept.
  if (p.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    if (!resolved.empty()) resolved.insert(0, 1, '/');
    resolved.insert(0, *it);
    absolute = isAbsolute(*it);
  }
  if (!absolute) {
    if (!resolved.empty()) resolved.insert(0, 1, '/');
    resolved.insert(0, cwd);
  }
  std::string out = collapse(resolved, true);
  return out;
}

std::string dirname(std::string_view p) {
  if (p.empty()) return ".";
  p = withoutTrailingSlashes(p);
  if (p == "/") return "/";
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  p = withoutTrailingSlashes(p.substr(0, slash));
  return p.empty() ? "/" : std::string(p);
}

std::string basename(std::string_view p, std::string_view ext) {
  p = withoutTrailingSlashes(p);
  if (p == "/") return "";
  auto slash = p.rfind('/');
  std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string extname(std::string_view p) {
  std::string base = basename(p);
  auto dot = base.rfind('.');
  // ".profile" is a name, not an extension; ".." is no name at all.
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

namespace windows {

namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A path's root as written: how many characters it takes (a separator after a device
// included), the device ("C:", or "\\server\share" with its separators made '\\'), and
// whether the path is absolute.
struct Root {
  std::size_t length = 0;
  std::string device;
  bool absolute = false;
};

std::size_t skip(std::string_view p, std::size_t i, bool separators) {
  while (i < p.size() && isSeparator(p[i]) == separators) ++i;
  return i;
}

Root rootOf(std::string_view p) {
  Root root;
  // A UNC root needs both names: "\\server" alone is a rooted path.
  if (p.size() > 2 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2])) {
    const std::size_t serverEnd = skip(p, 2, false);
    const std::size_t share = skip(p, serverEnd, true);
    const std::size_t shareEnd = skip(p, share, false);
    if (shareEnd > share) {
      root.device = "\\\\" + std::string(p.substr(2, serverEnd - 2)) + "\\" +
                    std::string(p.substr(share, shareEnd - share));
      root.absolute = true;
      root.length = shareEnd < p.size() ? shareEnd + 1 : shareEnd;
      return root;
    }
  }
  if (!p.empty() && isSeparator(p[0])) {
    root.absolute = true;
    root.length = 1;
    return root;
  }
  if (p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':') {
    root.device = std::string(p.substr(0, 2));
    root.absolute = p.size() > 2 && isSeparator(p[2]);
    root.length = root.absolute ? 3 : 2;
  }
  return root;
}

// The segments without the root, '\\' between them.
std::string collapse(std::string_view p, bool absolute) {
  return collapseSegments(p, absolute, isSeparator, '\\');
}

std::string_view withoutTrailingSeparators(std::string_view p) {
  while (!p.empty() && isSeparator(p.back())) p.remove_suffix(1);
  return p;
}

bool sameDevice(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool isAbsolute(std::string_view p) {
  return rootOf(p).absolute;
}

std::string normalize(std::string_view p) {
  if (p.empty()) return ".";
  const Root root = rootOf(p);
  std::string tail = collapse(p.substr(root.length), root.absolute);
  if (tail.empty() && !root.absolute) tail.push_back('.');
  // Collapsing may bring a segment such as "C:" to the front of a path without a root
  // ("a\\..\\C:x"); it stays relative behind ".\\" instead of becoming a drive.
  if (root.length == 0 && rootOf(tail).length > 0) {
    std::string relative = ".\\";
    relative += tail;
    tail = std::move(relative);
  }
  // A trailing separator says "a folder" and is kept.
  if (!tail.empty() && isSeparator(p.back())) tail += '\\';
  return root.device + (root.absolute ? "\\" : "") + tail;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string device;
  std::string tail;
  bool absolute = false;
  // Right to left until the path has both a device and a root; a part on another device than
  // the one found already does not count.
  auto take = [&](std::string_view part) {
    if (part.empty()) return false;
    const Root root = rootOf(part);
    if (!root.device.empty() && !device.empty() && !sameDevice(root.device, device)) return false;
    if (device.empty()) device = root.device;
    if (!absolute) {
      const std::string_view rest = part.substr(root.length);
      tail = tail.empty() ? std::string(rest) : std::string(rest) + "\\" + tail;
      absolute = root.absolute;
    }
    return absolute && !device.empty();
  };
  bool done = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !done; ++it) done = take(*it);
  if (!done) {
    // A drive other than the working folder's resolves against its own root.
    const Root cwdRoot = rootOf(cwd);
    if (!device.empty() && !sameDevice(device, cwdRoot.device)) {
      take(device + "\\");
    } else {
      take(cwd);
    }
  }
  std::string out = device + (absolute ? "\\" : "") + collapse(tail, absolute);
  return out.empty() ? "." : out;
}

std::string dirname(std::string_view p) {
  if (p.empty()) return ".";
  const Root root = rootOf(p);
  const std::string_view rest = withoutTrailingSeparators(p.substr(root.length));
  std::size_t slash = rest.size();
  while (slash > 0 && !isSeparator(rest[slash - 1])) --slash;
  const std::string written(p.substr(0, root.length));
  if (slash == 0) return written.empty() ? "." : written;
  return written + std::string(withoutTrailingSeparators(rest.substr(0, slash)));
}

std::string basename(std::string_view p, std::string_view ext) {
  // A drive is no name: "C:" and "C:\\" have none, "C:a" is "a".
  if (p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':') p.remove_prefix(2);
  p = withoutTrailingSeparators(p);
  std::size_t start = p.size();
  while (start > 0 && !isSeparator(p[start - 1])) --start;
  std::string_view base = p.substr(start);
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string extname(std::string_view p) {
  std::string base = basename(p);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

}  // namespace windows

}  // namespace path

namespace {

// The working folder, as UTF-8 on every platform (a Windows path's narrow form is in the ANSI
// code page). System calls rather than <filesystem>, which brings the standard library's locale
// machinery into the Windows executable.
Result<std::string> workingFolder() {
#ifdef _WIN32
  std::u16string folder(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()),
                                         reinterpret_cast<wchar_t*>(folder.data()));
    if (n == 0) {
      return Error{"the working folder is unknown (error " + std::to_string(GetLastError()) + ")"};
    }
    if (n < folder.size()) {
      folder.resize(n);
      return utf16::toUtf8(folder);
    }
    folder.resize(n);  // n counts the terminating null when the buffer was too small
  }
#else
  std::string folder(256, '\0');
  while (!::getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE)
      return Error{std::string("the working folder is unknown: ") + std::strerror(errno)};
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::strlen(folder.c_str()));
  return folder;
#endif
}

Result<std::vector<std::string>> pathsArg(const json& args) {
  auto it = args.find("paths");
  if (it == args.end() || !it->is_array()) {
    return Error{"argument \"paths\" must be an array of strings"};
  }
  std::vector<std::string> out;
  for (const auto& p : *it) {
    if (!p.is_string()) return Error{"argument \"paths\" must be an array of strings"};
    out.push_back(p.get<std::string>());
  }
  return out;
}

// The rules of the platform the program runs on.
#ifdef _WIN32
namespace rules = path::windows;
#else
namespace rules = path;
#endif

using Unary = std::string (*)(std::string_view);

CommandHandler onPath(Unary op) {
  return [op](const CommandRequest& q) -> Result<json> {
    auto p = stringArg(q.args, "path");
    if (!p) return p.error();
    return json(op(p.value()));
  };
}

}  // namespace

void addPathCommands(CommandRegistry& r) {
  r.add("path|normalize", onPath(&rules::normalize));
  r.add("path|dirname", onPath(&rules::dirname));
  r.add("path|extname", onPath(&rules::extname));
  r.add("path|basename", [](const CommandRequest& q) -> Result<json> {
    auto p = stringArg(q.args, "path");
    if (!p) return p.error();
    auto ext = optionalStringArg(q.args, "ext");
    if (!ext) return ext.error();
    return json(rules::basename(p.value(), ext.value().value_or("")));
  });
  r.add("path|is_absolute", [](const CommandRequest& q) -> Result<json> {
    auto p = stringArg(q.args, "path");
    if (!p) return p.error();
    return json(rules::isAbsolute(p.value()));
  });
  r.add("path|join", [](const CommandRequest& q) -> Result<json> {
    auto parts = pathsArg(q.args);
    if (!parts) return parts.error();
    return json(rules::join(parts.value()));
  });
  r.add("path|resolve", [](const CommandRequest& q) -> Result<json> {
    auto parts = pathsArg(q.args);
    if (!parts) return parts.error();
    auto cwd = workingFolder();
    if (!cwd) return cwd.error();
    return json(rules::resolve(parts.value(), cwd.value()));
  });
}

}  // namespace orvela::host::commands
