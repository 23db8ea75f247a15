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

// The configured policy with script-src/style-src extended by the hash sources (see CSP).
std::string buildContentSecurityPolicy(std::string_view configured,
                                       const std::vector<HashSource>& sources);

// One answer on the local origin.
struct LocalResponse {
  int status = 404;
  std::string contentType;                 // empty when status is not 200
  std::optional<std::string> contentSecurityPolicy;  // HTML pages only
  std::vector<std::uint8_t> body;
};

// Maps a request path ("" or "/" is the root; query and fragment ignored) to its asset and
// builds the response. Never touches the disk.
LocalResponse serveLocalRequest(const AssetTable& table, std::string_view configuredPolicy,
                                std::string_view requestPath);

}  // namespace orvela::host
