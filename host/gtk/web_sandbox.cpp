#include "host/gtk/web_sandbox.h"

#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "host/gtk/gobject_ptr.h"

namespace orvela::host::gtk {

namespace {

struct GStrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

// What the trial needs of the environment, read on the thread that starts it: the toolkit
// changes the environment while it starts (GDK unsets DESKTOP_STARTUP_ID), and the C library
// does not let another thread read it meanwhile.
struct TrialInput {
  bool toolsPresent = false;
  GCharPtr bwrap;
  GStrvPtr environment;
  GCharPtr sessionBus;  // none: no session bus, so WebKit starts no proxy for one
  GCharPtr accessibilityBus;
};

TrialInput readTrialInput() {
  TrialInput in;
  // What WebKit itself starts: bubblewrap for the process, xdg-dbus-proxy for its session bus.
  in.bwrap.reset(g_find_program_in_path("bwrap"));
  GCharPtr proxy(g_find_program_in_path("xdg-dbus-proxy"));
  in.toolsPresent = in.bwrap && proxy;
#ifdef ORVELA_TEST_BUILD
  // The benchmark and the tests compare with and without it.
  if (g_strcmp0(g_getenv("ORVELA_TEST_SANDBOX"), "off") == 0) in.toolsPresent = false;
#endif
  if (!in.toolsPresent) return in;
  in.environment.reset(g_get_environ());
  // As GLib finds the session bus (the variable, else the user's runtime folder).
  in.sessionBus.reset(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  in.accessibilityBus.reset(g_strdup(g_getenv("AT_SPI_BUS_ADDRESS")));
  return in;
}

// Whether bubblewrap can make the namespaces here (user namespaces may be off, or a container may
// forbid them): one run of it that does nothing, a few milliseconds.
bool namespacesAllowed(const TrialInput& in) {
  const char* argv[] = {in.bwrap.get(), "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                        "/bin/true",    nullptr};
  gint status = -1;
  // Descriptors left open let GLib use posix_spawn rather than fork a large process; the child
  // runs nothing but true.
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), in.environment.get(),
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

bool busesReachable(const TrialInput& in) {
  if (!pathsOfAddressExist(in.sessionBus.get())) return false;
  if (!pathsOfAddressExist(in.accessibilityBus.get())) return false;
  if (!in.sessionBus) return true;
  // A connection of the trial's own: the shared one would read the environment again.
  GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
      in.sessionBus.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!raw) return true;  // no session bus: WebKit starts no proxy for one
  GObjectPtr<GDBusConnection> bus(raw);
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return true;  // no accessibility bus either
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  const bool ok = pathsOfAddressExist(address);
  g_variant_unref(reply);
  return ok;
}

std::optional<std::string> runTrial(const TrialInput& in) {
  if (!in.toolsPresent) return "bubblewrap ou xdg-dbus-proxy não está instalado";
  if (!namespacesAllowed(in)) return "este sistema não permite os namespaces de que ele precisa";
  if (!busesReachable(in)) return "um barramento D-Bus desta sessão não está acessível";
  return std::nullopt;
}

// One trial per process. Never freed: the trial's thread may still be running when the process
// ends without having asked for its answer.
struct Trial {
  std::once_flag started;
  std::shared_future<std::optional<std::string>> answer;
};

Trial& trial() {
  static Trial* const t = new Trial;
  return *t;
}

}  // namespace

void startSandboxTrial() {
  std::call_once(trial().started, [] {
    auto in = std::make_shared<TrialInput>(readTrialInput());
    auto task = std::make_shared<std::packaged_task<std::optional<std::string>()>>(
        [in] { return runTrial(*in); });
    trial().answer = task->get_future().share();
    try {
      std::thread([task] { (*task)(); }).detach();
    } catch (const std::system_error&) {
      (*task)();  // no thread to be had: the trial runs here and now
    }
  });
}

void confineWebProcesses(WebKitWebContext* context, const std::vector<std::string>& writable,
                         const std::vector<std::string>& readable) {
  startSandboxTrial();
  const std::optional<std::string> why = trial().answer.get();
  if (why) {
    std::fprintf(stderr, "orvela: as páginas rodam sem o isolamento do bubblewrap (%s)\n",
                 why->c_str());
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
