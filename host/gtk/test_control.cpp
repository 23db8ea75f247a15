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
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "host/gtk/gtk_backend.h"
#include "host/gtk/notice_bar.h"
#include "host/gtk/shell.h"

namespace orvela::host::gtk {

using nlohmann::json;

namespace {
// Connects the host to the test over a stream socket served by the GLib main loop. Incoming bytes
// gather in a buffer, are cut into lines, parsed and dispatched by their "op", and each reply
// carries the request's id. Events from GTK signals, the notice observer and the backend's own
// calls leave through the same send(), so replies and events mix on one stream. The connection
// object is stored in the backend only after a successful connect; until then, or with no socket
// configured, the reporting functions return at once. A notice can also block the main thread, in
// which case the socket is read directly instead of through the loop.
double nowMs();
}  // namespace

// Holds the connection's whole state. The descriptor watch, the notice observer, idle callbacks,
// pending evaluations and signal handlers keep raw pointers to it, so it must stay at one address
// while they can run.
struct GtkBackend::TestControl {
  GtkBackend& backend;
  int fd = -1;
  // Bytes received but not yet handled; the end may be an incomplete line. Both handleInput() and
  // holdUntilResumed() take lines out of it.
  std::string input;
  // GLib source id of the descriptor watch, 0 when there is none. onReadable() clears it before it
  // ends the source, so the destructor does not remove an id that is already gone.
  guint watch = 0;
  // While set, each new or changed notice stops the program until the test says "resume": the
  // test sees the files exactly as they are when the notice is up.
  bool holdNotices = false;

  explicit TestControl(GtkBackend& b) : backend(b) {}
  // The observer goes first because it captured a raw pointer to this object. The watch is removed
  // before the descriptor is closed, so the loop does not poll a closed or reused number.
  ~TestControl() {
    NoticeArea::observe(nullptr);
    if (watch) g_source_remove(watch);
    if (fd >= 0) close(fd);
  }

  void send(const json& message) {
    if (fd < 0) return;
    // Without indentation dump() gives a single line, and newlines inside strings are escaped, so
    // the added "\n" is the only one and marks the end of the message. Page text can hold invalid
    // UTF-8; the replace handler substitutes it where the default would throw.
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      // write() may take only part of the line: if 10 of 25 bytes go out, p moves on by 10 and
      // left becomes 15. On an error the rest of the message is dropped.
      ssize_t n = write(fd, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  // Web views of windows the registry does not hold (in-app pop-ups), by their test label.
  std::map<std::string, WebKitWebView*> watched;

  // Accepts the window's label or its web view's label and returns the first match. Pop-ups in
  // watched are not searched, so "navigate" cannot reach them while "eval" can, through find().
  GtkWindowCore* findWindow(const std::string& label) {
    if (!backend.app()) return nullptr;
    for (const auto& w : backend.app()->windows()) {
      auto* core = static_cast<GtkWindowCore*>(w.core().get());
      if (core->label() == label || core->webviewLabel() == label) return core;
    }
    return nullptr;
  }

  WebKitWebView* find(const std::string& label) {
    if (!backend.app()) return nullptr;
    for (const auto& w : backend.app()->windows()) {
      auto* core = static_cast<GtkWindowCore*>(w.core().get());
      if (core->label() == label || core->webviewLabel() == label) return core->webview();
    }
    // Registered windows win over a pop-up with the same label.
    auto it = watched.find(label);
    return it == watched.end() ? nullptr : it->second;
  }

  // The widgets a user sees in the toplevel with this X id (with 0: in the pop-up menus shown
  // now): labels, buttons and entries with their text and their place, in physical pixels.
  json widgets(unsigned long xid) {
    json list = json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      GtkWidget* top = GTK_WIDGET(l->data);
      GdkWindow* gdkWindow = gtk_widget_get_window(top);
      // A toplevel that is not realized yet has no GdkWindow, and outside X11 there is no id to
      // compare.
      if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) continue;
      const bool menu = gtk_window_get_window_type(GTK_WINDOW(top)) == GTK_WINDOW_POPUP;
      // With an id, everything but that window is skipped; with 0, everything that is not a pop-up
      // window is.
      if (xid ? GDK_WINDOW_XID(gdkWindow) != xid : !menu) continue;
      collect(top, top, list);
    }
    // Only the list belongs to the caller, not the widgets in it.
    g_list_free(toplevels);
    return list;
  }

  // Walks the tree depth first, parents before children. A hidden or unmapped widget ends the walk
  // for its whole subtree, so the pages of a notebook that are not shown do not appear.
  static void collect(GtkWidget* widget, GtkWidget* top, json& list) {
    if (!gtk_widget_is_visible(widget) || !gtk_widget_get_mapped(widget)) return;
    const char* text = nullptr;
    const char* type = nullptr;
    if (GTK_IS_LABEL(widget)) {
      text = gtk_label_get_text(GTK_LABEL(widget));
      type = "label";
    } else if (GTK_IS_ENTRY(widget)) {
      text = gtk_entry_get_text(GTK_ENTRY(widget));
      type = "entry";
    } else if (GTK_IS_BUTTON(widget)) {
      // Null when the button was built around a custom child; the text is then reported as "". The
      // walk goes on into the button, so a label inside it gets an entry of its own.
      text = gtk_button_get_label(GTK_BUTTON(widget));
      type = "button";
    } else if (WEBKIT_IS_WEB_VIEW(widget)) {
      type = "webview";  // where the page is drawn: the bars take room from it
    } else if (GTK_IS_PROGRESS_BAR(widget)) {
      text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(widget));
      type = "progress";
    }
    if (type) {
      int x = 0, y = 0;
      // The place is relative to the toplevel, not the screen. GTK counts in logical pixels: x =
      // 10 at scale factor 2 is reported as 20.
      gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
      const int scale = gtk_widget_get_scale_factor(top);
      list.push_back({{"type", type},
                      {"text", text ? text : ""},
                      {"x", x * scale},
                      {"y", y * scale},
                      {"width", gtk_widget_get_allocated_width(widget) * scale},
                      {"height", gtk_widget_get_allocated_height(widget) * scale},
                      {"sensitive", gtk_widget_is_sensitive(widget) != FALSE}});
    }
    if (GTK_IS_CONTAINER(widget)) {
      std::pair<GtkWidget*, json*> where(top, &list);
      // forall also visits internal children, which foreach would leave out. It runs to its end
      // before returning, so the callback may point at the local pair.
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* child, gpointer data) {
            auto* p = static_cast<std::pair<GtkWidget*, json*>*>(data);
            collect(child, p->first, *p->second);
          },
          &where);
    }
  }

  // Answers one request. Most operations reply before this returns, but "eval" replies when its
  // script ends, so replies can come in another order than the requests and must be matched by id.
  // A request without an id is answered with 0.
  void handle(const json& request) {
    json reply = {{"id", request.value("id", 0)}};
    std::string op = request.value("op", "");
    if (op == "eval") {
      WebKitWebView* view = find(request.value("label", "main"));
      if (!view) {
        reply["error"] = "no such web view";
        send(reply);
        return;
      }
      // The body runs as an async function: `return await ...` works.
      std::string body = request.value("js", "");
      // The script finishes after handle() has returned, so the reply with its id is copied to the
      // heap; the callback deletes it on both the error and the success path.
      auto* pending = new std::pair<TestControl*, json>(this, reply);
      webkit_web_view_call_async_javascript_function(
          view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<std::pair<TestControl*, json>*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // A script that throws or whose promise is rejected ends up here too, with its message
            // as the error.
            if (error) {
              p->second["error"] = error->message;
              g_error_free(error);
            } else {
              // A value with no JSON form, such as undefined, gives no text and is reported as
              // null. Parsing runs without exceptions, so unparsable text also becomes null.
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
    if (op == "widgets") {
      // A missing id counts as 0, which asks for the pop-up menus.
      reply["result"] = widgets(request.value("xid", 0UL));
      send(reply);
      return;
    }
    if (op == "holdNotices") {
      holdNotices = request.value("on", false);
      reply["result"] = holdNotices;
      send(reply);
      return;
    }
    if (op == "notices") {
      json list = json::array();
      for (const auto& seen : NoticeArea::listAll()) list.push_back(noticeJson(seen));
      reply["result"] = list;
      send(reply);
      return;
    }
    if (op == "pressNotice") {
      // The button's action has run by the time the reply goes out.
      if (NoticeArea::press(request.value("label", "main"), request.value("notice", 0),
                            request.value("action", ""))) {
        reply["result"] = true;
      } else {
        reply["error"] = "no such notice or button";
      }
      send(reply);
      return;
    }
    if (op == "navigate") {
      GtkWindowCore* window = findWindow(request.value("label", "main"));
      if (!window) {
        reply["error"] = "no such web view";
      } else {
        // The reply only tells that the call was made; the end of the load is reported later by a
        // "load" event.
        window->navigate(window->webviewLabel(), request.value("url", ""));
        reply["result"] = nullptr;
      }
      send(reply);
      return;
    }
    if (op == "networkChanged") {
      // Stands in for the system's network monitor: its own signal, as the monitor emits it.
      g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed",
                            request.value("available", true) ? TRUE : FALSE);
      // Signal emission is synchronous, so the handlers have run by now. The time is on the same
      // clock as the "t" of events, which lets a test measure how long a later reaction took.
      reply["result"] = nowMs();
      send(reply);
      return;
    }
    if (op == "windows") {
      json list = json::array();
      // Lists the registry only; pop-ups in watched are left out.
      for (const auto& w : backend.app()->windows()) list.push_back(w.label());
      reply["result"] = list;
      send(reply);
      return;
    }
    reply["error"] = "unknown op " + op;
    send(reply);
  }

  // Shared by the "notices" reply and the "notice" event. "t" is the time of this report, not the
  // time the notice appeared, and "progress" is absent when the notice has none.
  static json noticeJson(const NoticeArea::Seen& seen) {
    json n = {{"label", seen.window},
              {"notice", seen.id},
              {"kind", seen.kind},
              {"text", seen.text},
              {"detail", seen.detail},
              {"actions", seen.actions},
              {"t", static_cast<double>(g_get_monotonic_time()) / 1000.0}};
    if (seen.progress) n["progress"] = *seen.progress;
    return n;
  }

  // Blocks the main thread in read(), so the loop does not run until a "resume" line arrives.
  // Other complete lines are stepped over and stay in input, in order. When the test closes the
  // socket or reading fails, it returns and the program goes on.
  void holdUntilResumed() {
    std::size_t scanned = 0;
    while (true) {
      std::size_t end;
      while ((end = input.find('\n', scanned)) != std::string::npos) {
        json request = json::parse(input.substr(scanned, end - scanned), nullptr, false);
        if (request.is_object() && request.value("op", "") == "resume") {
          // Without "hold" the setting stays, so the next notice stops the program again; "hold":
          // false lets later ones pass.
          holdNotices = request.value("hold", holdNotices);
          // Removes only the resume line. With "A\n" before it, scanned is 2 and those two bytes
          // stay for later.
          input.erase(scanned, end + 1 - scanned);
          // What came meanwhile is handled once the loop runs again.
          if (!input.empty()) {
            // This runs inside the notice observer, in the middle of whatever raised the notice.
            // Handling requests here would start new work within that call, so it is left to an
            // idle callback.
            g_idle_add(
                [](gpointer self) -> gboolean {
                  static_cast<TestControl*>(self)->handleInput();
                  return G_SOURCE_REMOVE;
                },
                this);
          }
          return;
        }
        // Steps past a line that is not "resume", so it is not parsed again after the next read.
        scanned = end + 1;
      }
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      input.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void handleInput() {
    std::size_t end;
    while ((end = input.find('\n')) != std::string::npos) {
      json request = json::parse(input.substr(0, end), nullptr, false);
      // The line must be gone before handle() runs: a request can raise a notice, and
      // holdUntilResumed() then reads into and edits this same buffer. For the same reason the
      // search starts from the front each time.
      input.erase(0, end + 1);
      // Lines that are not a JSON object are dropped without a reply.
      if (request.is_object()) handle(request);
    }
  }

  // Does one read per call; if more than 4096 bytes are waiting, the loop calls again. A request
  // split over two reads stays in input until its newline arrives.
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
    self->handleInput();
    return G_SOURCE_CONTINUE;
  }
};

namespace {
// GLib's monotonic clock counts microseconds, so 1500 becomes 1.5. Changes to the system time do
// not affect it, and only differences between two values mean anything. noticeJson() computes its
// "t" the same way; keep both on one clock.
double nowMs() {
  return static_cast<double>(g_get_monotonic_time()) / 1000.0;
}
}  // namespace

// Defined here, where TestControl is complete, so code that knows only its declaration can still
// hold and destroy the owning pointer.
void GtkBackend::TestControlDeleter::operator()(TestControl* control) const {
  delete control;
}

// An unset or empty variable is a success that leaves test_ empty. On an error return the local
// owner destroys the control, which closes the socket.
Status startTestControl(GtkBackend& backend) {
  const char* path = g_getenv("ORVELA_TEST_CONTROL");
  if (!path || !*path) return {};
  std::unique_ptr<GtkBackend::TestControl, GtkBackend::TestControlDeleter> control(
      new GtkBackend::TestControl(backend));
  control->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing null, hence >=: with the 108 bytes of sun_path on Linux,
  // 107 characters still fit. The strcpy below relies on this check.
  if (control->fd < 0 || std::strlen(path) >= sizeof address.sun_path) {
    return Error{"test control socket unavailable"};
  }
  std::strcpy(address.sun_path, path);
  if (connect(control->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return Error{std::string("cannot connect to the test control socket: ") + strerror(errno)};
  }
  control->watch = g_unix_fd_add(control->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                                 &GtkBackend::TestControl::onReadable, control.get());
  // Sent before the observer is installed, so it is the first line the test receives.
  control->send({{"event", "started"}, {"pid", getpid()}, {"t", nowMs()}});
  // Moving the owning pointer into the backend below does not move the object, so this pointer and
  // the one given to the watch stay valid.
  GtkBackend::TestControl* raw = control.get();
  NoticeArea::observe([raw](const NoticeArea::Seen& seen) {
    json event = GtkBackend::TestControl::noticeJson(seen);
    event["event"] = "notice";
    raw->send(event);
    // The event is sent before the stop, so the test knows which notice it has to resume from.
    // Removals do not stop the program.
    if (raw->holdNotices && seen.kind != "removed") raw->holdUntilResumed();
  });
  backend.test_ = std::move(control);
  return {};
}

void GtkBackend::testLocalRequest(std::string_view uri, int status, std::size_t bytes) {
  if (!test_) return;
  // Status 0 stands for a request that was not served; a 404 is reported as served with status
  // 404.
  test_->send({{"event", "local-request"},
               {"uri", std::string(uri)},
               {"served", status != 0},
               {"status", status},
               {"bytes", bytes},
               {"t", nowMs()}});
}

namespace {
using TestControl = GtkBackend::TestControl;
void watch(GtkBackend& backend, GtkWindow* window, WebKitWebView* view, const std::string& label,
           bool registered);
}  // namespace

// The registry holds this window, so find() reaches it without an entry in watched.
void GtkBackend::testWindowCreated(GtkWindowCore& window) {
  watch(*this, window.gtkWindow(), window.webview(), window.label(), true);
}

void testWatchWindow(GtkBackend& backend, GtkWindow* window, WebKitWebView* view,
                     const std::string& label) {
  watch(backend, window, view, label, false);
}

void testReport(GtkBackend& backend, const std::string& event, const std::string& label,
                const std::string& uri, const std::string& detail) {
  if (!backend.test_) return;
  // The detail text goes out under the key "error", whatever the event is.
  backend.test_->send(
      {{"event", event}, {"label", label}, {"uri", uri}, {"error", detail}, {"t", nowMs()}});
}

namespace {
// Connects the reporting handlers. Each gets its own heap copy of the control pointer and label,
// freed by the closure's destroy notifier and not by the handler, because signals such as
// "map-event" can fire many times.
void watch(GtkBackend& backend, GtkWindow* window, WebKitWebView* view, const std::string& label,
           bool registered) {
  if (!backend.test_) return;
  auto* control = backend.test_.get();
  if (!registered) {
    // An unregistered window must come with a view: it is stored and connected here without the
    // null check the load handler has.
    control->watched[label] = view;
    g_signal_connect_data(
        view, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer data) {
          auto* info = static_cast<std::pair<TestControl*, std::string>*>(data);
          // Drops the entry with the view, so a later "eval" for this label gets an error instead
          // of a dangling pointer.
          info->first->watched.erase(info->second);
          info->first->send({{"event", "destroyed"}, {"label", info->second}, {"t", nowMs()}});
        })),
        new std::pair<TestControl*, std::string>(control, label),
        [](gpointer data, GClosure*) {
          delete static_cast<std::pair<TestControl*, std::string>*>(data);
        },
        GConnectFlags(0));
  }
  // A web view reported as failed later has no view to watch.
  if (view)
    g_signal_connect_data(
        view, "load-changed",
        G_CALLBACK((+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
          auto* info = static_cast<std::pair<TestControl*, std::string>*>(data);
          // Earlier stages of a load are not reported. WebKit also emits this stage after a failed
          // load, so a "load" event alone does not prove that the page came up.
          if (event != WEBKIT_LOAD_FINISHED) return;
          const char* uri = webkit_web_view_get_uri(view);
          info->first->send({{"event", "load"},
                             {"label", info->second},
                             {"uri", uri ? uri : ""},
                             {"t", nowMs()}});
        })),
        new std::pair<TestControl*, std::string>(control, label),
        [](gpointer data, GClosure*) {
          delete static_cast<std::pair<TestControl*, std::string>*>(data);
        },
        GConnectFlags(0));
  g_signal_connect_data(
      window, "map-event",
      G_CALLBACK((+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        auto* info = static_cast<std::pair<TestControl*, std::string>*>(data);
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        // This is the id the "widgets" request takes; it is 0 when the window is not an X11 one.
        unsigned long xid =
            gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? GDK_WINDOW_XID(gdkWindow) : 0;
        info->first->send(
            {{"event", "mapped"}, {"label", info->second}, {"xid", xid}, {"t", nowMs()}});
        // Lets the other handlers of the event run as usual.
        return FALSE;
      })),
      new std::pair<TestControl*, std::string>(control, label),
      [](gpointer data, GClosure*) {
        delete static_cast<std::pair<TestControl*, std::string>*>(data);
      },
      GConnectFlags(0));
}
}  // namespace

}  // namespace orvela::host::gtk

#endif  // ORVELA_TEST_BUILD
