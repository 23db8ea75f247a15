// A second launch with nothing but the guard, built twice: with GTK linked and initialised
// first (what a hand-off cost while it opened the display), and without GTK at all (the floor:
// process start, a lock attempt, a socket exchange). Hands off like the program and ends;
// exits 3 when it finds no running instance.
#ifdef GUARD_LAUNCH_WITH_GTK
#include <gtk/gtk.h>
#endif
#include <unistd.h>

#include "src/guard/instance_posix.h"

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef GUARD_LAUNCH_WITH_GTK
  if (!gtk_init_check(&argc, &argv)) return 1;
#endif
  using namespace orvela::guard;
  Startup s = startInstance("br.com.orvela.app", currentHandOffPayload, {});
  if (s.role != Role::HandedOff) return 3;
#ifdef GUARD_LAUNCH_WITH_GTK
  gdk_display_close(gdk_display_get_default());
#endif
  _exit(0);
}
