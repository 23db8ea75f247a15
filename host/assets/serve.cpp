/*
 * Answers a request for a local asset from the asset table. The request path is reduced to an
 * asset path, which then selects the bytes, the content type and the hash sources, so all three
 * concern the same asset. A policy is attached to HTML alone, and only when the configured one is
 * not blank.
 */
#include <array>
#include <utility>

#include "host/assets/asset_table.h"

namespace orvela::host {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The count must match the entries: a spare slot would have an empty key, which matches a path
// without an extension. Keys are lower case because extensionOf lowers its result.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kContentTypes{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
    {".woff2", "font/woff2"},
    {".webp", "image/webp"},
}};

// ".html" of "/a/b.HTML" (lowercased); empty without an extension in the last segment.
std::string extensionOf(std::string_view assetPath) {
  const std::size_t slash = assetPath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? assetPath : assetPath.substr(slash + 1);
  // The last dot counts, so "app.min.js" gives ".js"; a dot in a folder name, as in
  // "/v1.2/readme", was cut off above.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) c = lower(c);
  return ext;
}

bool isBlank(std::string_view s) {
  return s.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

}  // namespace

std::string assetPathForRequest(std::string_view requestPath) {
  // Cuts at whichever mark comes first: "/a.js?v=2#top" becomes "/a.js", and "/?x=1" becomes "/"
  // and so the index page.
  const std::size_t cut = requestPath.find_first_of("?#");
  if (cut != std::string_view::npos) requestPath = requestPath.substr(0, cut);
  if (requestPath.empty() || requestPath == "/") return "/index.html";
  return std::string(requestPath);
}

std::string_view contentTypeForPath(std::string_view assetPath) {
  const std::string ext = extensionOf(assetPath);
  for (const auto& [e, type] : kContentTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

LocalResponse serveLocalRequest(const AssetTable& table, std::string_view configuredPolicy,
                                std::string_view requestPath, bool addHashSources) {
  const std::string assetPath = assetPathForRequest(requestPath);
  std::optional<std::vector<std::uint8_t>> bytes = table.lookup(assetPath);
  if (!bytes) return LocalResponse{};

  LocalResponse response;
  response.status = 200;
  response.contentType = std::string(contentTypeForPath(assetPath));
  if (response.contentType == "text/html" && !isBlank(configuredPolicy)) {
    // Both branches use the builder, so the directives are separated alike with or without hashes.
    response.contentSecurityPolicy =
        addHashSources
            ? buildContentSecurityPolicy(configuredPolicy, table.hashSourcesFor(assetPath))
            : buildContentSecurityPolicy(configuredPolicy, {});
  }
  response.body = std::move(*bytes);
  return response;
}

}  // namespace orvela::host
