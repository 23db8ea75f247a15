#include "host/gtk/renderer.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace orvela::host::gtk {

std::string driDeviceFolder() {
#ifdef ORVELA_TEST_BUILD
  // Lets a test pretend a machine with (or without) a render node.
  if (const char* folder = g_getenv("ORVELA_TEST_DRI_FOLDER")) return folder;
#endif
  return "/dev/dri";
}

bool canOpenRenderNode(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
    // A node that exists but is not ours to use (no permission, no driver) counts as none.
    int fd = openat(dirfd(dir.get()), entry->d_name, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      close(fd);
      return true;
    }
  }
  return false;
}

namespace {
bool variableIsOurs = false;
}  // namespace

bool chooseRenderer() {
  // The user's own choice stands, whatever its value.
  if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") || g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE"))
    return false;
  if (canOpenRenderNode(driDeviceFolder())) return false;
  variableIsOurs = g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE) != FALSE;
  return variableIsOurs;
}

bool rendererVariableIsOurs() {
  return variableIsOurs;
}

}  // namespace orvela::host::gtk
