#include "host/gtk/display.h"

#include <gtk/gtk.h>

#include <string>

namespace orvela::host::gtk {

Status openDisplay(const Config& config) {
  // The windows' class (X11 WM_CLASS) and the Wayland app id are the identifier, which also
  // names the desktop entry: that is how a dock matches the window with its launcher, whatever
  // name the program was started by. GDK takes the program name (set by the executable) as the
  // instance name and the app id, and sets the class while it opens the display, from its
  // --class option.
  std::string programName = config.identifier;
  std::string classOption = "--class=" + config.identifier;
  char* args[] = {programName.data(), classOption.data(), nullptr};
  int argc = config.identifier.empty() ? 0 : 2;
  char** argv = args;
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("cannot open the display") +
                 (display && *display ? std::string(" ") + display : std::string(" (none set)"))};
  }
  return {};
}

void closeDisplay() {
  if (GdkDisplay* display = gdk_display_get_default()) {
    gdk_display_flush(display);
    gdk_display_close(display);
  }
}

}  // namespace orvela::host::gtk
