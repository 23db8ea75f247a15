#pragma once
// The application's default window icon, kept once decoded.

#include <memory>
#include <optional>
#include <typeinfo>

#include "host/core/backend.h"
#include "host/core/window_icon.h"

namespace orvela::host::detail {

// Loaded on first use and kept with the application. Inline: on GTK it runs in the loaded
// engine module, next to the decoder it calls.
inline const std::optional<Image>& defaultWindowIcon(AppCore& app) {
  struct DecodedWindowIcon {
    std::optional<Image> image;
  };
  if (auto* kept = static_cast<DecodedWindowIcon*>(app.lookupState(typeid(DecodedWindowIcon)))) {
    return kept->image;
  }
  auto decoded =
      std::make_shared<DecodedWindowIcon>(loadDefaultWindowIcon(app.context().windowIcons));
  app.storeState(typeid(DecodedWindowIcon), decoded);
  return decoded->image;
}

}  // namespace orvela::host::detail
