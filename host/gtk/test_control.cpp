// Test builds only: a control channel for end-to-end tests. When ORVELA_TEST_CONTROL names a Unix
// socket, the host connects to it at start, reports window and page events and the requests on
// the local origin as JSON lines, and answers requests (evaluate script in a web view, open
// another window, send a web view somewhere as the host).
#ifdef ORVELA_TEST_BUILD

#include <gdk/gdkx.h>
#include <glib-unix.h>
#undef Status  // Xlib's macro would shadow host::Status
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

using nlohmann::json;

struct GtkBackend::TestControl {
  GtkBackend& backend;
  int fd = -1;
  std::string input;
  guint watch = 0;

  explicit TestControl(GtkBackend& b) : backend(b) {}
  ~TestControl() {
    if (watch) g_source_remove(watch);
    if (fd >= 0) close(fd);
  }

  void send(const json& message) {
    if (fd < 0) return;
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  GtkWindowCore* find(const std::string& label) {
    if (!backend.app()) return nullptr;
    for (const auto& w : backend.app()->windows()) {
      auto* core = static_cast<GtkWindowCore*>(w.core().get());
      if (core->label() == label || core->webviewLabel() == label) return core;
    }
    return nullptr;
  }

  void handle(const json& request) {
    json reply = {{"id", request.value("id", 0)}};
    std::string op = request.value("op", "");
    if (op == "eval") {
      GtkWindowCore* window = find(request.value("label", "main"));
      if (!window || !window->webview()) {
        reply["error"] = "no such web view";
        send(reply);
        return;
      }
      // The body runs as an async function: `return await ...` works.
      std::string body = request.value("js", "");
      auto* pending = new std::pair<TestControl*, json>(this, reply);
      webkit_web_view_call_async_javascript_function(
          window->webview(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
          nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<std::pair<TestControl*, json>*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
              p->second["error"] = error->message;
              g_error_free(error);
            } else {
              char* text = value ? jsc_value_to_json(value, 0) : nullptr;
              json parsed = text ? json::parse(text, nullptr, false) : json();
              p->second["result"] = parsed.is_discarded() ? json() : parsed;
              g_free(text);
            }
            if (value) g_object_unref(value);
            p->first->send(p->second);
            delete p;
          },
          pending);
      return;
    }
    if (op == "createWindow") {
      WindowAttributes attributes;
      attributes.label = request.value("label", "");
      attributes.title = request.value("title", attributes.label);
      std::string url = request.value("url", "");
      attributes.firstPage =
          url.empty() ? FirstPage::local("index.html") : FirstPage::external(url);
      attributes.innerSize = {request.value("width", 400.0), request.value("height", 300.0)};
      auto created = backend.app()->createWindow(attributes);
      if (!created) {
        reply["error"] = created.error().message;
      } else {
        reply["result"] = created.value().label();
      }
      send(reply);
      return;
    }
    if (op == "navigate") {
      GtkWindowCore* window = find(request.value("label", "main"));
      if (!window) {
        reply["error"] = "no such web view";
      } else {
        window->navigate(window->webviewLabel(), request.value("url", ""));
        reply["result"] = nullptr;
      }
      send(reply);
      return;
    }
    if (op == "windows") {
      json list = json::array();
      for (const auto& w : backend.app()->windows()) list.push_back(w.label());
      reply["result"] = list;
      send(reply);
      return;
    }
    reply["error"] = "unknown op " + op;
    send(reply);
  }

  static gboolean onReadable(gint, GIOCondition condition, gpointer data) {
    auto* self = static_cast<TestControl*>(data);
    char buffer[4096];
    ssize_t n = read(self->fd, buffer, sizeof buffer);
    if (n <= 0 || (condition & (G_IO_HUP | G_IO_ERR))) {
      if (n > 0) self->input.append(buffer, static_cast<std::size_t>(n));
      self->watch = 0;
      return G_SOURCE_REMOVE;
    }
    self->input.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = self->input.find('\n')) != std::string::npos) {
      json request = json::parse(self->input.substr(0, end), nullptr, false);
      self->input.erase(0, end + 1);
      if (request.is_object()) self->handle(request);
    }
    return G_SOURCE_CONTINUE;
  }
};

namespace {
double nowMs() {
  return static_cast<double>(g_get_monotonic_time()) / 1000.0;
}
}  // namespace

void GtkBackend::TestControlDeleter::operator()(TestControl* control) const {
  delete control;
}

Status startTestControl(GtkBackend& backend) {
  const char* path = g_getenv("ORVELA_TEST_CONTROL");
  if (!path || !*path) return {};
  std::unique_ptr<GtkBackend::TestControl, GtkBackend::TestControlDeleter> control(
      new GtkBackend::TestControl(backend));
  control->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (control->fd < 0 || std::strlen(path) >= sizeof address.sun_path) {
    return Error{"test control socket unavailable"};
  }
  std::strcpy(address.sun_path, path);
  if (connect(control->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return Error{std::string("cannot connect to the test control socket: ") + strerror(errno)};
  }
  control->watch = g_unix_fd_add(control->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                                 &GtkBackend::TestControl::onReadable, control.get());
  control->send({{"event", "started"}, {"pid", getpid()}, {"t", nowMs()}});
  backend.test_ = std::move(control);
  return {};
}

void GtkBackend::testLocalRequest(std::string_view uri, bool served) {
  if (!test_) return;
  test_->send(
      {{"event", "local-request"}, {"uri", std::string(uri)}, {"served", served}, {"t", nowMs()}});
}

void GtkBackend::testWindowCreated(GtkWindowCore& window) {
  if (!test_) return;
  TestControl* control = test_.get();
  std::string label = window.label();
  g_signal_connect_data(
      window.gtkWindow(), "map-event",
      G_CALLBACK((+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        auto* info = static_cast<std::pair<TestControl*, std::string>*>(data);
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        unsigned long xid =
            gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? GDK_WINDOW_XID(gdkWindow) : 0;
        info->first->send(
            {{"event", "mapped"}, {"label", info->second}, {"xid", xid}, {"t", nowMs()}});
        return FALSE;
      })),
      new std::pair<TestControl*, std::string>(control, label),
      [](gpointer data, GClosure*) {
        delete static_cast<std::pair<TestControl*, std::string>*>(data);
      },
      GConnectFlags(0));
  // A web view reported as failed later has no view to watch.
  if (!window.webview()) return;
  g_signal_connect_data(
      window.webview(), "load-changed",
      G_CALLBACK((+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* info = static_cast<std::pair<TestControl*, std::string>*>(data);
        if (event != WEBKIT_LOAD_FINISHED) return;
        const char* uri = webkit_web_view_get_uri(view);
        info->first->send(
            {{"event", "load"}, {"label", info->second}, {"uri", uri ? uri : ""}, {"t", nowMs()}});
      })),
      new std::pair<TestControl*, std::string>(control, label),
      [](gpointer data, GClosure*) {
        delete static_cast<std::pair<TestControl*, std::string>*>(data);
      },
      GConnectFlags(0));
  g_signal_connect_data(
      window.webview(), "load-failed",
      G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                      gpointer data) -> gboolean {
        auto* info = static_cast<std::pair<TestControl*, std::string>*>(data);
        info->first->send({{"event", "load-failed"},
                           {"label", info->second},
                           {"uri", uri ? uri : ""},
                           {"error", error ? error->message : ""},
                           {"t", nowMs()}});
        return FALSE;
      })),
      new std::pair<TestControl*, std::string>(control, label),
      [](gpointer data, GClosure*) {
        delete static_cast<std::pair<TestControl*, std::string>*>(data);
      },
      GConnectFlags(0));
}

}  // namespace orvela::host::gtk

#endif  // ORVELA_TEST_BUILD
