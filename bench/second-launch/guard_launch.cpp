// A second launch with nothing but GTK and the guard: what the program's second launch costs
// once the web engine's libraries are not loaded into it. Hands off like the program and ends;
// exits 3 when it finds no running instance.
#include <gtk/gtk.h>
#include <unistd.h>

#include "src/guard/instance_posix.h"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  using namespace orvela::guard;
  Startup s = startInstance("br.com.orvela.app", currentHandOffPayload, {});
  if (s.role != Role::HandedOff) return 3;
  gdk_display_close(gdk_display_get_default());
  _exit(0);
}
