#pragma once
// The compiled-in local pages: each file Brotli-compressed under its asset path, plus the
// CSP hash sources the served HTML pages' policy must list.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::host {

enum class HashKind { Script, Style };

struct HashSource {
  HashKind kind;
  std::string source;  // "'sha256-<base64>'"
  bool operator==(const HashSource&) const = default;
};

class AssetTable {
 public:
  // Compressed bytes are views of storage that outlives the table (static data in the program).
  using Entries = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;
  using PageHashes = std::map<std::string, std::vector<HashSource>, std::less<>>;

  AssetTable() = default;
  AssetTable(Entries entries, std::vector<HashSource> global, PageHashes pages)
      : entries_(std::move(entries)), global_(std::move(global)), pages_(std::move(pages)) {}

  // Decompressed bytes of the entry whose path equals assetPath byte for byte; nothing when
  // there is no such entry or its stream does not decode completely. A new buffer per call.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view assetPath) const;

  // Global sources in order, then the page's own list (none for a page the map lacks).
  std::vector<HashSource> hashSourcesFor(std::string_view assetPath) const;

  const Entries& entries() const { return entries_; }
  const std::vector<HashSource>& globalHashSources() const { return global_; }
  const PageHashes& pageHashSources() const { return pages_; }

 private:
  Entries entries_;
  std::vector<HashSource> global_;
  PageHashes pages_;
};

// The configured policy with script-src/style-src extended by the hash sources: the policy is
// split at ";" into directives (first word the name, then the sources separated by whitespace;
// empty directives dropped); the sources are grouped by kind, order kept; for each non-empty group
// the first directive of that kind ("script-src", "style-src"; names compared ASCII
// case-insensitively) is extended, or created at the end when missing: "'self'" first when it is
// not among its sources, then the group in order. Every other directive keeps its configured text
// (trimmed). Directives are joined with "; ".
std::string buildContentSecurityPolicy(std::string_view configured,
                                       const std::vector<HashSource>& sources);

// The asset path a request path on the local origin names: query ("?...") and fragment ("#...")
// cut off, "" and "/" give "/index.html", any other path is kept as it is (no decoding).
std::string assetPathForRequest(std::string_view requestPath);

// Content type by the asset path's extension (".html" "text/html", ".js" "text/javascript", ...);
// "application/octet-stream" for an unknown one.
std::string_view contentTypeForPath(std::string_view assetPath);

// One answer on the local origin.
struct LocalResponse {
  int status = 404;
  std::string contentType;                           // empty when status is not 200
  std::optional<std::string> contentSecurityPolicy;  // HTML pages only
  std::vector<std::uint8_t> body;
};

// Maps a request path ("" or "/" is the root; query and fragment ignored) to its asset and
// builds the response: 200 with the content type and the decompressed bytes, and for an HTML page
// the "Content-Security-Policy" value (the configured policy extended by hashSourcesFor(asset path)
// when addHashSources, as configured otherwise; none when the configured policy is blank). A path
// without an entry, or whose stream does not decode, gives 404 with nothing else. Never touches
// the disk. Thread-safe on a shared table.
LocalResponse serveLocalRequest(const AssetTable& table, std::string_view configuredPolicy,
                                std::string_view requestPath, bool addHashSources = true);

}  // namespace orvela::host
