#pragma once
// The compiled-in context: everything the program carries about itself, built once before the
// host and handed to it for the life of the process.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/access/access_table.h"
#include "host/assets/asset_table.h"
#include "host/base/image.h"

namespace orvela::host {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string preRelease;
  std::string buildMetadata;

  // Semantic Versioning 2.0.0; nothing for text that is not a version.
  static std::optional<SemVer> parse(std::string_view text);
  std::string toString() const;
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string packageName;
};

// The configuration record as the build fixed it.
struct Config {
  std::string productName;
  std::string version;
  std::string identifier;
  std::string contentSecurityPolicy;  // kept as one text
  std::optional<std::string> devContentSecurityPolicy;
  bool addHashSourcesToPolicy = true;  // to script-src and style-src alike
  bool freezePrototype = false;
  std::map<std::string, std::string> extraHeaders;
  bool assetProtocolEnabled = false;
  std::vector<std::string> assetProtocolScope;
  bool withGlobalApi = false;
  std::string frontendDist;            // build time only
  std::vector<std::string> iconFiles;  // build time only
  std::map<std::string, std::string> pluginSettings;
  // No windows are declared by configuration; the program's setup hook creates its own.
};

// One image of the window icon, as compiled in.
struct EncodedIcon {
  std::uint32_t size = 0;  // square images: width = height
  std::span<const std::uint8_t> png;
};

struct Context {
  Config config;
  PackageInfo package;
  // Views of static data. Decoding waits for the first window: a launch that hands off and
  // ends shows none.
  std::span<const EncodedIcon> windowIcons;
  AccessTable access;
  AssetTable assets;
};

}  // namespace orvela::host
