/*
 * Picks one PNG from the encoded icons and turns it into a 32 by 32 image of tightly packed 8-bit
 * RGBA. The bytes go through a GdkPixbuf loader, then scaling, then an alpha channel if there is
 * none, and last a copy row by row. An empty list or a failure at any step gives nullopt.
 */
#include "host/core/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "host/gtk/gobject_ptr.h"

namespace orvela::host {

namespace {
// X11 has no system-wide large-icon metric; 32 is what desktops use for window icons.
constexpr std::uint32_t kLargeIconSize = 32;
}  // namespace

std::optional<Image> loadDefaultWindowIcon(std::span<const EncodedIcon> images) {
  // The exact size, else the smallest larger one (scaled down), else the largest.
  const EncodedIcon* best = nullptr;
  for (const auto& candidate : images) {
    if (!best) {
      best = &candidate;
      continue;
    }
    bool fits = candidate.size >= kLargeIconSize;
    bool bestFits = best->size >= kLargeIconSize;
    // Sizes 16, 48, 256, 32 in that order pick 16, then 48, keep it over 256, and end at 32. Equal
    // sizes keep the earlier one.
    if ((fits && (!bestFits || candidate.size < best->size)) ||
        (!fits && !bestFits && candidate.size > best->size)) {
      best = &candidate;
    }
  }
  if (!best) return std::nullopt;

  gtk::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return std::nullopt;
  bool written = gdk_pixbuf_loader_write(loader.get(), best->png.data(), best->png.size(), nullptr);
  // Closed even after a failed write, since a loader must be closed before its last reference
  // goes.
  bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || !decoded) return std::nullopt;

  gtk::GObjectPtr<GdkPixbuf> sized;
  // The decoded dimensions decide, not the declared size; an image that isn't square is stretched.
  if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(decoded)) != kLargeIconSize ||
      static_cast<std::uint32_t>(gdk_pixbuf_get_height(decoded)) != kLargeIconSize) {
    sized.reset(gdk_pixbuf_scale_simple(decoded, kLargeIconSize, kLargeIconSize, GDK_INTERP_HYPER));
  } else {
    // The loader owns decoded, so sized needs a reference of its own.
    sized.reset(GDK_PIXBUF(g_object_ref(decoded)));
  }
  if (!sized) return std::nullopt;
  gtk::GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(sized.get())
                                      ? GDK_PIXBUF(g_object_ref(sized.get()))
                                      : gdk_pixbuf_add_alpha(sized.get(), FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
      gdk_pixbuf_get_n_channels(rgba.get()) != 4) {
    return std::nullopt;
  }

  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Rows in the pixbuf may be padded to stride, and the last may lack that padding, so each copy
  // takes just width * 4 bytes, 128 here.
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::memcpy(image.rgba.data() + std::size_t{row} * image.width * 4,
                pixels + std::size_t(row) * stride, std::size_t{image.width} * 4);
  }
  return image;
}

}  // namespace orvela::host
