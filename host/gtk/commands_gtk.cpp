// Bridge commands that need GTK or WebKit: what they share, and the "app", "path" and "image"
// commands that the core cannot answer alone.

#include "host/gtk/commands_gtk.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/commands_app.h"
#include "host/core/executable_path.h"

namespace orvela::host::gtk {

using commands::boolArg;
using commands::idArg;
using commands::optionalIntegerArg;
using commands::optionalStringArg;
using commands::stringArg;

// --- Shared ---------------------------------------------------------------------------------

Result<GtkWindowCore*> targetGtkWindow(const CommandRequest& q) {
  auto window = commands::openTargetWindow(q);
  if (!window) return window.error();
  // The cast is unchecked: it holds as long as the windows this back end's commands reach are
  // GtkWindowCore objects.
  return static_cast<GtkWindowCore*>(window.value());
}

int scaleOf(GtkWindowCore* window) {
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->gtkWindow())));
}

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  if (!display) return nullptr;
  // May be null even with a display, and the result stays null when there are no monitors at all,
  // so callers have to test it.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without RandR name no primary monitor; the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

int primaryScale() {
  GdkMonitor* monitor = primaryMonitor(gdk_display_get_default());
  // With no display or no monitor the scale is 1, so callers can multiply or divide by it without
  // a test of their own.
  return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

std::string currentTheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean preferDark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name,
               nullptr);
  // g_object_get hands out a copy of a string property, which the caller has to free; the pointer
  // takes it over at once.
  GCharPtr themeName(name);
  std::string lower = themeName ? themeName.get() : "";
  // Lowered so that "Adwaita-Dark" matches the suffixes below just as "Adwaita-dark" does.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // GTK themes name their dark variants "<theme>-dark" or "<theme>:dark".
  bool darkName = lower.ends_with("-dark") || lower.ends_with(":dark");
  return preferDark || darkName ? "dark" : "light";
}

GObjectPtr<GdkPixbuf> pixbufFromImage(const Image& image) {
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the image's lifetime. The
  // pixbuf keeps its own reference to the bytes, and the local one can go on return. The image
  // must hold width * height * 4 bytes, rows without padding.
  GBytesPtr pixels(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

Result<Image> imageFromPixbuf(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return Error{"the image is not 8-bit RGB"};
  }
  // Gives a new pixbuf even when the source already has alpha, so there are four bytes per pixel
  // from here on. FALSE means no colour is turned transparent; pixels without alpha become opaque.
  GObjectPtr<GdkPixbuf> withAlpha(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  if (!withAlpha) return Error{"the image could not be converted to RGBA"};
  const int width = gdk_pixbuf_get_width(withAlpha.get());
  const int height = gdk_pixbuf_get_height(withAlpha.get());
  const int stride = gdk_pixbuf_get_rowstride(withAlpha.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(withAlpha.get());
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // Widened before multiplying, so the product is not cut to 32 bits.
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  // Copied row by row because a pixbuf's rows may be padded: the source advances by stride, the
  // target by width * 4. At width 3, 12 bytes are taken from each row whatever the stride is.
  for (int y = 0; y < height; ++y) {
    std::copy_n(pixels + static_cast<std::ptrdiff_t>(y) * stride, std::size_t{image.width} * 4,
                image.rgba.data() + std::size_t{image.width} * 4 * y);
  }
  return image;
}

Result<Image> decodeImage(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return Error{"no image data"};
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  // Set from the signal handler while the loader runs below, so it has to live until the loader is
  // closed.
  bool tooLarge = false;
  // Refused before the pixels are allocated: a small file may declare a huge image.
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, int width, int height, gpointer flag) {
                     // Signs are tested before the casts, since a negative int would turn into a
                     // large unsigned value. The product is taken in 64 bits so that it cannot
                     // wrap below the limit.
                     if (width <= 0 || height <= 0 ||
                         static_cast<std::uint32_t>(width) > commands::kMaxImageSide ||
                         static_cast<std::uint32_t>(height) > commands::kMaxImageSide ||
                         std::uint64_t(width) * std::uint64_t(height) > commands::kMaxImagePixels) {
                       *static_cast<bool*>(flag) = true;
                       // The signal has no way to refuse an image, so the handler asks for a
                       // single pixel and leaves the refusal to the flag.
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &tooLarge);
  GError* raw = nullptr;
  gboolean written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
  GErrorPtr writeError(raw);
  // A GError pointer must be null when passed in, and the write may have filled this one.
  raw = nullptr;
  // Closed even after a failed write, because a loader must be closed before its last reference
  // goes. Closing also reports data that ends too early.
  gboolean closed = gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr closeError(raw);
  // Checked before the other errors: the one-pixel decode may well succeed, and if it fails, the
  // size is still the reason to give.
  if (tooLarge) {
    return Error{"the image is larger than " + std::to_string(commands::kMaxImagePixels) +
                 " pixels or " + std::to_string(commands::kMaxImageSide) + " pixels on a side"};
  }
  if (!written || !closed) {
    // The write error came first and is nearer the cause; the error from closing is used only
    // without it.
    const GError* e = writeError ? writeError.get() : closeError.get();
    return Error{std::string("the image cannot be decoded") +
                 (e ? ": " + std::string(e->message) : "")};
  }
  // The loader owns this pixbuf. imageFromPixbuf copies the pixels before the loader is released
  // on return.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return Error{"the image cannot be decoded"};
  return imageFromPixbuf(pixbuf);
}

// --- app ------------------------------------------------------------------------------------

namespace {

// What the settings held before a page changed the theme, to go back to on null.
struct ThemeState {
  // Turns true at the first theme change and stays so; otherwise a second change would save the
  // values set by the first as the user's own.
  bool saved = false;
  gboolean preferDark = FALSE;
  std::string themeName;
  std::string last;  // the theme pages were last told of
};

void onThemeSetting(GObject*, GParamSpec*, gpointer data) {
  // The handler has only a weak reference, so a notification that comes after the application is
  // gone ends here.
  auto core = static_cast<std::weak_ptr<detail::AppCore>*>(data)->lock();
  if (!core) return;
  App app(core);
  auto* state = app.state<ThemeState>();
  std::string theme = currentTheme();
  // The two watched settings notify separately, and one change of theme may touch both; pages hear
  // of it only when the resulting "dark" or "light" differs.
  if (state->last == theme) return;
  state->last = theme;
  commands::emitAppEvent(app, "theme-changed", {{"theme", theme}});
}

Status applyTheme(const App& app, const std::optional<std::string>& theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Error{"GTK has no settings"};
  auto* state = app.state<ThemeState>();
  if (!state->saved) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &state->preferDark,
                 "gtk-theme-name", &name, nullptr);
    GCharPtr owned(name);
    state->themeName = owned ? owned.get() : "";
    state->saved = true;
  }
  // No theme means back to the saved settings. If nothing was changed before, the block above has
  // just saved the current ones, and this sets them again.
  if (!theme) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", state->preferDark, "gtk-theme-name",
                 state->themeName.c_str(), nullptr);
    return {};
  }
  const bool dark = *theme == "dark";
  // Starts from the saved name, not the current one. With "Adwaita-dark" saved, "light" sets
  // "Adwaita", and a later "dark" sets "Adwaita-dark" again.
  std::string name = state->themeName;
  // A theme whose name picks its dark variant stays dark whatever the preference says.
  for (const char* suffix : {"-dark", "-Dark", ":dark"}) {
    if (!dark && name.ends_with(suffix)) name.resize(name.size() - std::strlen(suffix));
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, "gtk-theme-name",
               name.c_str(), nullptr);
  return {};
}

void closeAllWindowsSoon(const App& app) {
  // Closed once the loop is idle.
  std::weak_ptr<detail::AppCore> weak = app.core();
  // On the heap because the callback runs after this function has returned. The destroy function
  // passed below frees it when the source is removed, whether or not the application still exists.
  auto* pending = new std::weak_ptr<detail::AppCore>(weak);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto core = static_cast<std::weak_ptr<detail::AppCore>*>(data)->lock();
        if (!core) return G_SOURCE_REMOVE;
        for (const auto& w : core->windows()) {
          auto* window = static_cast<GtkWindowCore*>(w.core().get());
          // Destroying from the main loop, not from within the call, lets the command that asked
          // for it return first. A window whose GTK widget is already gone is passed over.
          if (window->gtkWindow()) gtk_widget_destroy(GTK_WIDGET(window->gtkWindow()));
        }
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::weak_ptr<detail::AppCore>*>(data); });
}

// Declared ahead for the class below. The definition further down sits in a second unnamed
// namespace block, which is the same namespace within one source file.
Result<std::string> resolveDirectory(const std::string& name, const std::string& identifier);

class GtkAppPrimitives final : public commands::AppPrimitives {
 public:
  Result<std::string> directory(const std::string& name, const std::string& identifier) override {
    return resolveDirectory(name, identifier);
  }
  Result<Image> decodeImage(const std::vector<std::uint8_t>& bytes) override {
    // Needs the gtk:: prefix: the bare name would find this member and call itself without end.
    return gtk::decodeImage(bytes);
  }
  Status setTheme(const App& app, const std::optional<std::string>& theme) override {
    return applyTheme(app, theme);
  }
  void closeAllWindowsSoon(const App& app) override { gtk::closeAllWindowsSoon(app); }
};

}  // namespace

void addGtkAppCommands(CommandRegistry& r, GtkBackend& backend) {
  App app(backend.app()->shared_from_this());
  // The state has to be in place before the signals are connected, since onThemeSetting uses it
  // without a test. Setting last to the present theme keeps a notification that changes nothing
  // from reaching the pages.
  app.manage(ThemeState{});
  app.state<ThemeState>()->last = currentTheme();
  if (GtkSettings* settings = gtk_settings_get_default()) {
    // The settings outlive the application; the handlers only look at it while it is there.
    for (const char* signal :
         {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      // Each connection owns a weak pointer of its own, deleted with its closure, so the settings
      // never keep the application alive.
      g_signal_connect_data(
          settings, signal, G_CALLBACK(onThemeSetting),
          new std::weak_ptr<detail::AppCore>(app.core()),
          [](gpointer data, GClosure*) {
            delete static_cast<std::weak_ptr<detail::AppCore>*>(data);
          },
          GConnectFlags(0));
    }
  }
  commands::addAppPlatformCommands(r, std::make_shared<GtkAppPrimitives>());
}

// --- path -----------------------------------------------------------------------------------

namespace {

Result<std::string> nonEmpty(const char* dir, const char* what) {
  // GLib returns null for a user folder that is not configured, so null and an empty string both
  // become the error.
  if (!dir || !*dir) return Error{std::string("the ") + what + " directory is not set"};
  return std::string(dir);
}

Result<std::string> resolveDirectory(const std::string& name, const std::string& identifier) {
  struct Special {
    const char* name;
    GUserDirectory dir;
  };
  static const Special specials[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},  {"audio", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS},
  };
  for (const auto& s : specials)
    if (name == s.name) return nonEmpty(g_get_user_special_dir(s.dir), s.name);
  if (name == "home") return nonEmpty(g_get_home_dir(), "home");
  if (name == "data") return nonEmpty(g_get_user_data_dir(), "data");
  if (name == "cache") return nonEmpty(g_get_user_cache_dir(), "cache");
  if (name == "config") return nonEmpty(g_get_user_config_dir(), "config");
  if (name == "temp") return nonEmpty(g_get_tmp_dir(), "temp");
  if (name == "runtime") {
    // GLib falls back to the cache folder; a runtime folder is only what the session provides.
    const char* dir = g_getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value is refused alike; a relative one would depend on the
    // working directory.
    if (!dir || !g_path_is_absolute(dir)) return Error{"the runtime directory is not set"};
    return std::string(dir);
  }
  // The three app folders are the user's base folder with the identifier added, such as
  // "/home/ana/.local/share/org.example.app" for appData. Only the path is built; no folder is
  // created here.
  if (name == "appData") return std::string(g_get_user_data_dir()) + "/" + identifier;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + identifier;
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + identifier;
  if (name == "resource") {
    // The folder of the program itself, where files shipped beside it live.
    auto exe = executablePath();
    if (!exe) return Error{"the program's folder is unknown"};
    return commands::path::dirname(exe.value());
  }
  // Names are matched exactly, case included, so "Home" ends here although "home" is known.
  return Error{"\"" + name + "\" is not a directory name"};
}

}  // namespace

// --- image ----------------------------------------------------------------------------------

// --- Registration ---------------------------------------------------------------------------

void addGtkCommands(CommandRegistry& registry, GtkBackend& backend) {
  // Goes through addGtkAppCommands for the theme state and its signal handlers as well as the
  // commands, so it should run once per application.
  addGtkAppCommands(registry, backend);
  addWindowCommands(registry);
  addWebviewCommands(registry);
  addMenuCommands(registry);
  addTrayCommands(registry);
}

}  // namespace orvela::host::gtk
