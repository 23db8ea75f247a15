#pragma once
// The compiled-in configuration, package information, window icon images and asset table.
// Implemented by sources that tools/gen-config and tools/gen-assets generate at build time from
// config/orvela.json, icons/ and dist/ (target orvela_context_data). Nothing here reads a file at
// run time, and nothing depends on a toolkit.

#include <cstdint>
#include <span>

#include "host/assets/asset_table.h"
#include "host/core/context.h"
#include "host/core/window_icon.h"

namespace orvela::generated {

// The configuration record of config/orvela.json.
host::Config config();

// Name = product name, version = SemVer::parse(config().version) (checked when building),
// authors, description and package name from the record's "package" object.
host::PackageInfo packageInfo();

// The local pages of dist/: one Brotli stream per file; the global hash sources (one script source
// per ".js" file, here "/offline.js"); the page map ("/index.html" -> empty list). The entries
// are views of static arrays that live as long as the program.
host::AssetTable assetTable();

// The window icon images: the PNGs stored in icons/icon.ico, in its order (16, 24, 32, 48, 64 and
// 256 px square, 32-bit RGBA). Static data.
std::span<const host::EncodedIcon> windowIconPngs();

// The PNG icon files icons/32x32.png, icons/128x128.png and icons/128x128@2x.png (256 px).
std::span<const std::uint8_t> iconPng32();
std::span<const std::uint8_t> iconPng128();
std::span<const std::uint8_t> iconPng256();

}  // namespace orvela::generated
