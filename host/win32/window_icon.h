#pragma once
// The default window icon: the executable's icon group 32512 at the system's large-icon size,
// read back as RGBA pixels; and icons made from such pixels for windows.

#include <windows.h>

#include <optional>

#include "host/base/image.h"
#include "host/win32/handles.h"

namespace orvela::host::win32 {

inline constexpr int kIconGroupId = 32512;

// A large-icon dimension as GetSystemMetrics reports it; a value below 1 counts as 32.
constexpr int largeIconDimension(int metric) {
  return metric < 1 ? 32 : metric;
}

// The icon's colour bitmap as RGBA, top row first, alpha from the mask when the colour has none.
// Nothing for a monochrome icon (no colour bitmap) or bits that cannot be read.
std::optional<Image> iconToRgba(HICON icon);

// Group 32512 of `module` loaded at width x height (the system picks and scales the image).
std::optional<Image> loadIconGroup(HMODULE module, int width, int height);

// Group 32512 of `module` at SM_CXICON x SM_CYICON. Every failure gives nothing, silently.
std::optional<Image> loadDefaultWindowIcon(HMODULE module);

// An icon with the image's pixels (32 bits with alpha), e.g. for WM_SETICON.
UniqueIcon iconFromImage(const Image& image);

}  // namespace orvela::host::win32
