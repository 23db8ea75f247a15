#include "host/gtk/web_sandbox.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/gtk/gobject_ptr.h"

namespace orvela::host::gtk {

namespace {

// What WebKit itself starts: bubblewrap for the process, xdg-dbus-proxy for its session bus.
bool toolsPresent(GCharPtr& bwrap) {
  bwrap.reset(g_find_program_in_path("bwrap"));
  GCharPtr proxy(g_find_program_in_path("xdg-dbus-proxy"));
  return bwrap && proxy;
}

// Whether bubblewrap can make the namespaces here (user namespaces may be off, or a container may
// forbid them): one run of it that does nothing, a few milliseconds.
bool namespacesAllowed(const char* bwrap) {
  const char* argv[] = {bwrap,       "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                        "/bin/true", nullptr};
  gint status = -1;
  // Descriptors left open let GLib use posix_spawn rather than fork a large process; the child
  // runs nothing but true.
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                G_SPAWN_LEAVE_DESCRIPTORS_OPEN),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr) != FALSE;
}

// WebKit binds the folders of the buses its proxy serves into the sandbox, and ends the program
// when one is gone (a session's accessibility bus outlives its folder, for one). A bus address
// whose socket path is not there keeps the sandbox off.
bool pathsOfAddressExist(const char* address) {
  if (!address) return true;
  for (const char* at = address; (at = std::strstr(at, "path=")); at += 5) {
    if (at != address && at[-1] != ':' && at[-1] != ',' && at[-1] != ';') continue;
    std::string path(at + 5, std::strcspn(at + 5, ",;"));
    GCharPtr unescaped(g_uri_unescape_string(path.c_str(), nullptr));
    if (!unescaped || !g_file_test(unescaped.get(), G_FILE_TEST_EXISTS)) return false;
  }
  return true;
}

bool busesReachable() {
  if (!pathsOfAddressExist(g_getenv("DBUS_SESSION_BUS_ADDRESS"))) return false;
  if (!pathsOfAddressExist(g_getenv("AT_SPI_BUS_ADDRESS"))) return false;
  GDBusConnection* raw = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!raw) return true;  // no session bus: WebKit starts no proxy for one
  GObjectPtr<GDBusConnection> bus(raw);
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  if (!reply) return true;  // no accessibility bus either
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  const bool ok = pathsOfAddressExist(address);
  g_variant_unref(reply);
  return ok;
}

}  // namespace

void confineWebProcesses(WebKitWebContext* context, const std::vector<std::string>& writable,
                         const std::vector<std::string>& readable) {
  GCharPtr bwrap;
  bool present = toolsPresent(bwrap);
#ifdef ORVELA_TEST_BUILD
  // The benchmark and the tests compare with and without it.
  if (g_strcmp0(g_getenv("ORVELA_TEST_SANDBOX"), "off") == 0) present = false;
#endif
  const char* why = nullptr;
  if (!present) {
    why = "bubblewrap ou xdg-dbus-proxy não está instalado";
  } else if (!namespacesAllowed(bwrap.get())) {
    why = "este sistema não permite os namespaces de que ele precisa";
  } else if (!busesReachable()) {
    why = "um barramento D-Bus desta sessão não está acessível";
  }
  if (why) {
    std::fprintf(stderr, "orvela: as páginas rodam sem o isolamento do bubblewrap (%s)\n", why);
    std::fflush(stderr);
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  for (const auto& path : writable) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      webkit_web_context_add_path_to_sandbox(context, path.c_str(), FALSE);
    }
  }
  for (const auto& path : readable) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      webkit_web_context_add_path_to_sandbox(context, path.c_str(), TRUE);
    }
  }
}

}  // namespace orvela::host::gtk
