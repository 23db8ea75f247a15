// Bridge commands of the "path" family that are pure string operations on POSIX paths. The
// standard directories need the platform and live with the back end (resolve_directory).

#include <filesystem>
#include <system_error>

#include "host/core/commands_support.h"

namespace orvela::host::commands {

namespace path {

namespace {

std::vector<std::string_view> segments(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// "." and empty segments drop out; ".." takes back the segment before it, stops at the root of
// an absolute path and stays at the front of a relative one.
std::string collapse(std::string_view p, bool absolute) {
  std::vector<std::string_view> kept;
  for (auto s : segments(p)) {
    if (s == ".") continue;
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
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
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

}  // namespace path

namespace {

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
  r.add("path|normalize", onPath(&path::normalize));
  r.add("path|dirname", onPath(&path::dirname));
  r.add("path|extname", onPath(&path::extname));
  r.add("path|basename", [](const CommandRequest& q) -> Result<json> {
    auto p = stringArg(q.args, "path");
    if (!p) return p.error();
    auto ext = optionalStringArg(q.args, "ext");
    if (!ext) return ext.error();
    return json(path::basename(p.value(), ext.value().value_or("")));
  });
  r.add("path|is_absolute", [](const CommandRequest& q) -> Result<json> {
    auto p = stringArg(q.args, "path");
    if (!p) return p.error();
    return json(path::isAbsolute(p.value()));
  });
  r.add("path|join", [](const CommandRequest& q) -> Result<json> {
    auto parts = pathsArg(q.args);
    if (!parts) return parts.error();
    return json(path::join(parts.value()));
  });
  r.add("path|resolve", [](const CommandRequest& q) -> Result<json> {
    auto parts = pathsArg(q.args);
    if (!parts) return parts.error();
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return Error{"the working folder is unknown: " + error.message()};
    return json(path::resolve(parts.value(), cwd.string()));
  });
}

}  // namespace orvela::host::commands
