#pragma once
// The default window icon, chosen from the compiled-in images at the system's large-icon size.

#include <optional>
#include <span>

#include "host/core/context.h"

namespace orvela::host {

// Decodes the image that fits the large-icon size (scaled when no image has that size). Nothing
// when no image decodes; the icon is optional. Each back end defines it.
std::optional<Image> loadDefaultWindowIcon(std::span<const EncodedIcon> images);

}  // namespace orvela::host
