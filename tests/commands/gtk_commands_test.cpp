// The GTK back end's bridge commands through the real bridge of real windows, under a private
// Xvfb with openbox. The access table here grants every catalogued command to local pages, so
// the commands that the shipped table keeps from pages run too. What the window manager sees is
// read back with xprop and xwininfo. ctest runs the geometry tests a second time at GDK_SCALE=2.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <brotli/encode.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/access/catalogue.h"
#include "host/core/backend.h"
#include "host/core/commands_support.h"
#include "host/gtk/commands_gtk.h"
#include "tests/support/command_cases.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

namespace orvela::host {
namespace {

using nlohmann::json;

// --- The display ----------------------------------------------------------------------------

// Under CI a display that cannot be set up fails the tests; elsewhere they report a skip.
bool underCi() {
  // Only the exact text "true" counts as CI. An unset variable, an empty one or "1" leaves the
  // tests free to skip when there is no display.
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// The scale the test runs at, as ctest set it; the display is that many times 1920 x 1080.
int expectedScale() {
  // Unset and empty both mean scale 1. The result must be a whole number of at least 1, because
  // the tests multiply screen coordinates by it and also divide by it, as in 500 / scale * scale.
  const char* scale = std::getenv("GDK_SCALE");
  return scale != nullptr && *scale != '\0' ? std::atoi(scale) : 1;
}

// The child keeps every descriptor that is not close-on-exec: Xvfb writes its display number to
// the pipe it is given.
pid_t spawn(std::vector<std::string> argv) {
  // The parent returns here with the child's pid, or with -1 when the fork failed. TearDown passes
  // over pids that are not positive, so a failed fork needs no other handling. The rest of the
  // function runs in the child.
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<char*> args;
  // The pointers refer into the strings of argv, which this function holds by value, so they stay
  // good until execvp replaces the process. execvp finds the end of the list by the null pointer
  // pushed last.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  execvp(args[0], args.data());
  // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers inherited
  // from the test process, which would otherwise run or be flushed a second time. The parent
  // notices the failure indirectly: Xvfb's pipe ends without a number, or no window manager ever
  // answers.
  _exit(127);
}

// The private X display of the whole test run. SetUp starts Xvfb, points this process's
// environment at it, then starts openbox, and sets ready_ only when a window manager answers. An
// early return leaves ready_ false and problem_ with the reason, which the fixture's SetUp turns
// into a skip, or into a failure under CI.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return;
    // The screen grows with the scale so that it stays 1920 x 1080 in logical units: scale 1 asks
    // for 1920x1080x24, scale 2 for 3840x2160x24.
    const int scale = expectedScale();
    const std::string screen =
        std::to_string(1920 * scale) + "x" + std::to_string(1080 * scale) + "x24";
    // With -displayfd the server picks a free display number itself and writes it to the pipe once
    // it accepts connections. Reading the number therefore also waits for the server, and parallel
    // runs do not collide on a fixed number.
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                   "-nolisten", "tcp", "-noreset"});
    // The parent must give up its copy of the write end. While it held one, the read below would
    // never see the end of the pipe if Xvfb died without writing a number, and the run would hang.
    close(fds[1]);
    // Collects the digits up to the newline: "99\n" gives "99", which becomes the display ":99".
    // It stays empty when the pipe closes before anything was written.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      const char* path = std::getenv("PATH");
      problem_ = "Xvfb did not start (PATH=" + std::string(path ? path : "") + ")";
      return;
    }
    const std::string display = ":" + number;
    // Changes the environment of this process, so it has to come before GTK is initialised in
    // SetUpTestSuite and before openbox and the X clients are started, since they inherit it. GTK
    // must also not pick a Wayland session of the developer's desktop, hence the variable removed
    // next.
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    home_ = g_dir_make_tmp("orvela-commands-XXXXXX", nullptr);
    // HOME is the temporary directory itself and the XDG directories lie below it, so that the
    // engine's data, cache and settings neither come from the user's account nor end up there.
    // Mode 0700 is what the runtime directory requires.
    for (auto [name, sub] : {std::pair{"HOME", ""},
                             {"XDG_DATA_HOME", "/data"},
                             {"XDG_CACHE_HOME", "/cache"},
                             {"XDG_CONFIG_HOME", "/config"},
                             {"XDG_RUNTIME_DIR", "/run"}}) {
      std::string path = home_ + sub;
      g_mkdir_with_parents(path.c_str(), 0700);
      setenv(name, path.c_str(), 1);
    }
    // The accessibility bridge is switched off, and drawing goes through software without DMA-BUF
    // sharing, since a virtual display has no graphics hardware behind it.
    for (auto [name, value] : {std::pair{"NO_AT_BRIDGE", "1"},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                               {"GDK_BACKEND", "x11"}}) {
      setenv(name, value, 1);
    }
    openbox_ = spawn({"openbox", "--sm-disable"});
    bool managed = false;
    // wmctrl -m succeeds only once a window manager has announced itself on the display. 200
    // rounds with a pause of 50 ms give the 10 s named in the message. Without this wait the first
    // tests could ask for states that nobody is there to apply.
    for (int i = 0; i < 200 && !managed; ++i) {
      managed = std::system("wmctrl -m >/dev/null 2>&1") == 0;
      if (!managed) g_usleep(50000);
    }
    if (!managed) {
      problem_ = "openbox did not manage the display " + display + " within 10 s";
      return;
    }
    ready_ = true;
  }
  // The window manager ends before the server it is connected to. Each process is reaped and its
  // pid set back to -1, and home_ is emptied, so that a second call, after stop() has already run,
  // finds nothing left to do.
  void TearDown() override {
    for (pid_t* pid : {&openbox_, &xvfb_}) {
      if (*pid <= 0) continue;
      kill(*pid, SIGTERM);
      waitpid(*pid, nullptr, 0);
      *pid = -1;
    }
    if (!home_.empty()) std::system(("rm -rf '" + home_ + "'").c_str());
    home_.clear();
  }
  static bool ready() { return ready_; }
  static const std::string& problem() { return problem_; }
  // For a test process that ends itself before the environment is torn down.
  static void stop() { instance_->TearDown(); }

 private:
  // -1 stands for a process that was not started or has already been reaped.
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  std::string home_;
  static inline bool ready_ = false;
  // This text is what the fixture reports when SetUp gave up before it had a reason of its own, as
  // when the pipe could not be made.
  static inline std::string problem_ = "the display was not set up";

 public:
  static inline Display* instance_ = nullptr;
};

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object; instance_ is only a second way to reach it for stop().
const bool kDisplayAdded = [] {
  Display::instance_ = new Display;
  ::testing::AddGlobalTestEnvironment(Display::instance_);
  return true;
}();

// What an X client run on the test display prints.
std::string xclient(const std::string& command) {
  // The command goes through a shell, so it may carry quotes and redirections. Error output is
  // dropped, and a client that fails gives an empty or partial text, which the polling callers
  // read as "not yet". GTK's loop stands still while the client runs.
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// --- The application ------------------------------------------------------------------------

// Runs the loop until done() holds; false when it never did within the bound.
bool spinUntil(const std::function<bool()>& done, double seconds = 20) {
  // The monotonic clock keeps the bound right when the system time is changed. A condition that is
  // never true makes this a plain pause with the loop running: spinUntil([] { return false; },
  // 0.3) handles events for 0.3 s and returns false, which such callers ignore.
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  // The condition is tested before any event is handled, so one that already holds costs nothing.
  // It may itself run the loop, as conditions that ask the page do; the deadline is looked at only
  // between two calls of it.
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // Takes what is pending without blocking, so the deadline is still noticed when no event
    // comes. The sleep of 2 ms is for an idle loop only; while events arrive they are handled back
    // to back.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// A local page of nothing but a title, as the asset table holds pages: Brotli-compressed.
std::span<const std::uint8_t> blankPage() {
  // Compressed once and kept for the life of the process. The function returns a span, which does
  // not own its bytes, so they must not live in a local vector.
  static const std::vector<std::uint8_t> compressed = [] {
    const std::string html = "<!doctype html><title>commands</title>";
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(html.size()));
    // In and out: the encoder reads the room it has from size and writes back the number of bytes
    // it used. The vector is then cut to that number, so that no padding follows the compressed
    // stream.
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          html.size(), reinterpret_cast<const std::uint8_t*>(html.data()), &size,
                          out.data());
    out.resize(size);
    return out;
  }();
  return compressed;
}

// The shared context that grants every command, with its assets replaced by the one blank page.
// Tests compare against this page's title, "commands", and against its address at the local
// origin.
Context testContext() {
  Context context = command_cases::grantingEveryCommand();
  context.assets = AssetTable({{"/index.html", blankPage()}}, {}, {});
  return context;
}

// Runs commands through the page of a real window and compares the answers with GTK and X11. One
// application core serves the whole suite, while each test gets its own App handle. Windows, exit
// code and environment variables thus outlive a test: SetUp repairs the windows, the rest a test
// must put back itself.
class GtkCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Display::ready()) return;
    // The back end connects to the display when it is initialised, so this must come after
    // Display::SetUp. A core whose back end failed is dropped again.
    core_ = std::make_shared<detail::AppCore>(testContext(), detail::makeDefaultBackend());
    if (!core_->backend().init(*core_)) {
      core_.reset();
      // Kept apart from the null core_, because a null core_ also means that there was no display.
      // The first case is a failure everywhere, the second one a skip outside CI.
      initFailed_ = true;
    }
  }
  static void TearDownTestSuite() {
    if (!core_) return;
    // Windows first, while the display is still there for the engine's processes.
    for (const auto& w : core_->windows()) {
      gtk_widget_destroy(GTK_WIDGET(static_cast<gtk::GtkWindowCore*>(w.core().get())->gtkWindow()));
    }
    // Lets the loop run for 0.3 s, so that what destroying the windows has set off is handled
    // before the core goes.
    spinUntil([] { return false; }, 0.3);
    core_.reset();
  }

  void SetUp() override {
    // With a display, a back end that does not start is a fault of the code under test.
    if (initFailed_) FAIL() << "the GTK back end did not initialise on a working display";
    if (!core_) {
      if (underCi()) FAIL() << "no test display under CI: " << Display::problem();
      GTEST_SKIP() << "no test display (Xvfb and openbox are needed): " << Display::problem();
    }
    app_.emplace(core_);
    // Every test starts from the main window alone.
    for (const auto& w : app_->windows()) {
      if (w.label() != "main") gtk_widget_destroy(GTK_WIDGET(gtkOf(w.label())->gtkWindow()));
    }
    // The lookup also fails for a window "main" that holds a second web view, which a test that
    // stopped early can leave behind. That is why the windows still there are destroyed before a
    // fresh "main" is made, and not only the ones with other labels.
    if (!app_->webviewWindow("main")) {
      for (const auto& w : app_->windows())
        gtk_widget_destroy(GTK_WIDGET(gtkOf(w.label())->gtkWindow()));
      WindowAttributes attributes;
      attributes.label = "main";
      attributes.title = "Orvela";
      attributes.innerSize = {800, 600};
      ASSERT_TRUE(app_->createWindow(attributes).ok());
    }
    // Tests may call commands from the first line on, so SetUp returns only after the page has
    // loaded and its bridge object exists.
    waitForBridge("main");
  }

  // The cast relies on the default back end of this test being the GTK one. The pointer is
  // borrowed from the window and is null when no window has the label.
  gtk::GtkWindowCore* gtkOf(std::string_view label) {
    for (const auto& w : app_->windows()) {
      if (w.label() == label) return static_cast<gtk::GtkWindowCore*>(w.core().get());
    }
    return nullptr;
  }

  // The X window of a top-level window, and what X11 says about it.
  unsigned long xid(std::string_view label) {
    // Gives 0 for a label without a window and for a window that GTK has not realised yet, so a
    // caller that polls can go on asking. An id that is needed after the window is gone must be
    // read beforehand.
    gtk::GtkWindowCore* w = gtkOf(label);
    GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w->gtkWindow())) : nullptr;
    return gdk ? gdk_x11_window_get_xid(gdk) : 0;
  }
  std::string xprop(std::string_view label, const char* property) {
    return xclient("xprop -id " + std::to_string(xid(label)) + " " + property);
  }
  // Searches the printed list of state names. The result is also false when the window does not
  // exist or has no such property, because the text is then without the name.
  bool netWmState(std::string_view label, const char* state) {
    return contains(xprop(label, "_NET_WM_STATE"), state);
  }
  // Whether openbox gives the window a title bar: the top of its frame is then the thickest side.
  // Nullopt while the window has no frame yet.
  std::optional<bool> titleBar(std::string_view label) {
    // For example "= 1, 1, 20, 5" has a top of 20 above a bottom of 5, which means a title bar;
    // four zeros mean none. Nullopt compares unequal to both true and false, so a poll for "no
    // title bar" does not succeed before the frame is there.
    const std::string out = xprop(label, "_NET_FRAME_EXTENTS");
    int left, right, top, bottom;
    const auto equals = out.find('=');
    if (equals == std::string::npos ||
        std::sscanf(out.c_str() + equals + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
      return std::nullopt;
    return top > bottom;
  }
  // Polls X11 while the loop runs, for what the window manager does in its own time.
  void expectX11(const std::function<bool()>& holds, const std::string& what) {
    // A failed wait is recorded and the test goes on, so one run can show several states that did
    // not arrive.
    EXPECT_TRUE(spinUntil(holds, 10)) << "X11 never showed " << what;
  }

  gtk::GtkWebview* viewOf(std::string_view label) {
    for (const auto& w : app_->windows()) {
      // Asks every window, because a web view can have another label than the window it lies in,
      // as "side" inside "main" does.
      if (auto* v = static_cast<gtk::GtkWindowCore*>(w.core().get())->findView(label)) return v;
    }
    return nullptr;
  }

  // Runs body as an async function in the web view's page; its value as JSON.
  json js(std::string_view webview, const std::string& body) {
    gtk::GtkWebview* view = viewOf(webview);
    if (!view) return json{{"error", "no web view " + std::string(webview)}};
    // Lives on this stack frame; the callback reaches it through the data pointer and fills it in
    // while spinUntil below runs the loop.
    struct Pending {
      bool done = false;
      json value;
    } pending;
    webkit_web_view_call_async_javascript_function(
        view->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          // The finish call hands over a reference to the value or an error that must be freed. A
          // script that throws becomes {"scriptError": text}, which differs from the answers the
          // tests expect and so shows up in their messages.
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (error) {
            p->value = json{{"scriptError", error->message}};
            g_error_free(error);
          } else {
            // An undefined result has no JSON form and gives a null text here, which becomes a
            // JSON null. Parsing is told not to throw, since an exception must not pass through
            // GLib's C frames.
            gchar* text = value ? jsc_value_to_json(value, 0) : nullptr;
            p->value = text ? json::parse(text, nullptr, false) : json();
            g_free(text);
          }
          if (value) g_object_unref(value);
          p->done = true;
        },
        &pending);
    EXPECT_TRUE(spinUntil([&] { return pending.done; })) << body;
    return pending.value;
  }

  void waitForBridge(std::string_view webview) {
    json last;
    // Both parts are needed. The address shows that the local page, not the blank one before it,
    // is loaded, and "object" shows that the bridge script has run in it. ASSERT_TRUE leaves only
    // this helper, so a test continues after a failed wait.
    bool ready = spinUntil([&] {
      last = js(webview, "return [location.href, typeof window.__orvela_host__]");
      return last == json({"orvela://localhost/", "object"});
    });
    ASSERT_TRUE(ready) << webview << ": " << last;
  }

  // {"ok": value} or {"error": text}, as the page sees the call.
  json invoke(std::string_view webview, const std::string& command, const json& args = {}) {
    // The command and its arguments are written into the script as JSON, which quotes them
    // correctly as JavaScript literals. Omitted arguments arrive here as null and are sent as an
    // empty object. An undefined answer is turned into null, so a command without a result gives
    // {"ok": null}.
    return js(webview, "try { const v = await window.__orvela_host__.invoke(" +
                           json(command).dump() + ", " +
                           (args.is_null() ? json::object() : args).dump() +
                           "); return {ok: v === undefined ? null : v}; } "
                           "catch (e) { return {error: String(e)}; }");
  }

  // Makes the call without waiting for its answer, for calls that end the calling page.
  json fire(std::string_view webview, const std::string& command, const json& args = {}) {
    // The promise is deliberately not awaited. The script returns at once, and the command may
    // then close the web view in which it was running; callers watch the state of the windows for
    // the outcome.
    return js(webview, "window.__orvela_host__.invoke(" + json(command).dump() + ", " +
                           (args.is_null() ? json::object() : args).dump() + "); return true;");
  }

  json ok(const std::string& command, const json& args = {}, std::string_view webview = "main") {
    // A refused call is recorded as a failure with the command, the arguments and the answer. The
    // caller then gets a null value and continues.
    json outcome = invoke(webview, command, args);
    EXPECT_TRUE(outcome.contains("ok")) << command << " " << args << ": " << outcome;
    return outcome.value("ok", json());
  }

  // Window state follows the window manager; polled until it shows `expected`.
  void expectEventually(const std::string& command, const json& args, const json& expected,
                        std::string_view webview = "main") {
    // Holds the latest answer outside the lambda, so that the message can say where the state
    // stayed. Each round is a full call through the page, which runs the loop itself, and the
    // whole wait is bounded at 10 s.
    json last;
    bool reached = spinUntil(
        [&] {
          last = invoke(webview, command, args).value("ok", json());
          return last == expected;
        },
        10);
    EXPECT_TRUE(reached) << command << " " << args << " stayed " << last << ", wanted " << expected;
  }

  // Static, since the core is shared by all tests of the suite; app_ below is remade by each SetUp
  // as a handle on it.
  static inline std::shared_ptr<detail::AppCore> core_;
  static inline bool initFailed_ = false;
  std::optional<App> app_;
};

// --- Tests ----------------------------------------------------------------------------------

TEST_F(GtkCommands, WindowChangesShowInItsState) {
  const int scale = expectedScale();
  EXPECT_EQ(ok("window|scale_factor"), scale);
  ok("window|set_title", {{"title", "Outro título"}});
  EXPECT_EQ(ok("window|title"), "Outro título");

  // Sizes and positions in these commands are physical pixels. Multiplying by the scale keeps them
  // whole in GTK's logical units: at scale 2 the request is 1280 x 960, which GTK holds as 640 x
  // 480.
  ok("window|set_size", {{"width", 640 * scale}, {"height", 480 * scale}});
  expectEventually("window|inner_size", {}, {{"width", 640 * scale}, {"height", 480 * scale}});
  // A second opinion from the X server, which knows nothing of the application's own bookkeeping.
  // The newline in the searched text keeps "Width: 640" from matching a longer number such as
  // 6400.
  const std::string geometry = xclient("xwininfo -id " + std::to_string(xid("main")));
  EXPECT_TRUE(contains(geometry, "Width: " + std::to_string(640 * scale) + "\n") &&
              contains(geometry, "Height: " + std::to_string(480 * scale) + "\n"))
      << geometry;
  // The smallest size wins over a smaller request, and can be lifted again.
  ok("window|set_min_size", {{"width", 700 * scale}, {"height", 500 * scale}});
  ok("window|set_size", {{"width", 300 * scale}, {"height", 300 * scale}});
  expectEventually("window|inner_size", {}, {{"width", 700 * scale}, {"height", 500 * scale}});
  // Null for both sides removes the limit. The same request for 300 x 300 that was held at 700 x
  // 500 above must now go through.
  ok("window|set_min_size", {{"width", nullptr}, {"height", nullptr}});
  ok("window|set_size", {{"width", 300 * scale}, {"height", 300 * scale}});
  expectEventually("window|inner_size", {}, {{"width", 300 * scale}, {"height", 300 * scale}});

  ok("window|set_position", {{"x", 100 * scale}, {"y", 80 * scale}});
  expectEventually("window|outer_position", {}, {{"x", 100 * scale}, {"y", 80 * scale}});
  ok("window|center");
  json monitor = ok("window|current_monitor");
  EXPECT_EQ(monitor["size"], json({{"width", 1920 * scale}, {"height", 1080 * scale}}));
  json outer = ok("window|outer_size");
  const int work = monitor["workArea"]["size"]["width"].get<int>();
  // The expected left edge of a centred window, rounded down to a whole logical pixel. At scale 2,
  // a work area 3840 wide and a window 606 wide give 1617, which becomes 1616.
  const int x = (work - outer["width"].get<int>()) / 2 / scale * scale;
  // The result of this wait is not used: it only gives the window manager time to move the window.
  // The check that follows allows two logical pixels of difference, which an exact comparison
  // would not.
  spinUntil([&] { return ok("window|outer_position")["x"] == x; }, 10);
  EXPECT_NEAR(ok("window|outer_position")["x"].get<int>(), x, 2 * scale);

  // Each change as the window reports it and as X11 (the window manager) sees it.
  auto state = [this](const char* atom, bool present) {
    // The inner lambda copies the atom and the flag, because it is stored in the table of changes
    // and called long after this helper has returned. The helpers below follow the same pattern.
    return std::function<bool()>([=, this] { return netWmState("main", atom) == present; });
  };
  auto both = [](std::function<bool()> a, std::function<bool()> b) {
    return std::function<bool()>([=] { return a() && b(); });
  };
  // xprop prints "maximum size" only when the window's size hints carry one. GTK makes a window
  // fixed in size by setting equal smallest and largest sizes, so this text tells a fixed window
  // from a resizable one.
  auto hint = [this](const char* part, bool present) {
    return std::function<bool()>(
        [=, this] { return contains(xprop("main", "WM_NORMAL_HINTS"), part) == present; });
  };
  // Compares an optional with a bool, so a window that has no frame yet satisfies neither
  // titled(true) nor titled(false).
  auto titled = [this](bool present) {
    return std::function<bool()>([=, this] { return titleBar("main") == present; });
  };
  auto mapped = [this](const char* mapState) {
    return std::function<bool()>([=, this] {
      return contains(xclient("xwininfo -id " + std::to_string(xid("main"))), mapState);
    });
  };
  auto active = [this] {
    // xprop prints the active window's id in hexadecimal at the end of a line. With the newline in
    // the searched text, 0x140000 does not match an active window 0x1400003.
    char window[32];
    std::snprintf(window, sizeof window, "# 0x%lx\n", xid("main"));
    return contains(xclient("xprop -root _NET_ACTIVE_WINDOW"), window);
  };
  const char* maxV = "_NET_WM_STATE_MAXIMIZED_VERT";
  const char* maxH = "_NET_WM_STATE_MAXIMIZED_HORZ";
  // One step: the command with its arguments, the query that must come to give the expected value,
  // and a condition on X11. x11What completes the message "X11 never showed ..." when that
  // condition is not met.
  struct Change {
    const char* command;
    json args;
    const char* query;
    json expected;
    std::function<bool()> x11;
    const char* x11What;
  };
  // The order counts, because the steps share one window. A change is followed by its reverse, so
  // the next starts from the ordinary state; the first toggle, for instance, expects a window that
  // is not maximized. For always-on-top the query only shows that the window stays visible, and
  // the X11 condition tests the change itself.
  const Change changes[] = {
      {"window|set_resizable",
       {{"resizable", false}},
       "window|is_resizable",
       false,
       hint("maximum size", true),
       "a maximum size"},
      {"window|set_resizable",
       {{"resizable", true}},
       "window|is_resizable",
       true,
       hint("maximum size", false),
       "no maximum size"},
      {"window|set_decorations",
       {{"decorations", false}},
       "window|is_decorated",
       false,
       titled(false),
       "no title bar"},
      {"window|set_decorations",
       {{"decorations", true}},
       "window|is_decorated",
       true,
       titled(true),
       "a title bar"},
      {"window|maximize",
       {},
       "window|is_maximized",
       true,
       both(state(maxV, true), state(maxH, true)),
       "maximized"},
      {"window|unmaximize",
       {},
       "window|is_maximized",
       false,
       both(state(maxV, false), state(maxH, false)),
       "not maximized"},
      {"window|internal_toggle_maximize",
       {},
       "window|is_maximized",
       true,
       both(state(maxV, true), state(maxH, true)),
       "maximized"},
      {"window|internal_toggle_maximize",
       {},
       "window|is_maximized",
       false,
       both(state(maxV, false), state(maxH, false)),
       "not maximized"},
      {"window|set_fullscreen",
       {{"fullscreen", true}},
       "window|is_fullscreen",
       true,
       state("_NET_WM_STATE_FULLSCREEN", true),
       "fullscreen"},
      {"window|set_fullscreen",
       {{"fullscreen", false}},
       "window|is_fullscreen",
       false,
       state("_NET_WM_STATE_FULLSCREEN", false),
       "not fullscreen"},
      {"window|minimize",
       {},
       "window|is_minimized",
       true,
       state("_NET_WM_STATE_HIDDEN", true),
       "minimized"},
      {"window|unminimize",
       {},
       "window|is_minimized",
       false,
       both(state("_NET_WM_STATE_HIDDEN", false), mapped("IsViewable")),
       "shown again"},
      {"window|hide", {}, "window|is_visible", false, mapped("IsUnMapped"), "unmapped"},
      {"window|show", {}, "window|is_visible", true, mapped("IsViewable"), "mapped"},
      {"window|set_focus", {}, "window|is_focused", true, active, "the active window"},
      {"window|set_always_on_top",
       {{"alwaysOnTop", true}},
       "window|is_visible",
       true,
       state("_NET_WM_STATE_ABOVE", true),
       "kept above"},
      {"window|set_always_on_top",
       {{"alwaysOnTop", false}},
       "window|is_visible",
       true,
       state("_NET_WM_STATE_ABOVE", false),
       "no longer kept above"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // These commands return nothing, so a success is exactly {"ok": null}. It says only that the
    // request was accepted; the window manager acts later, which is why the two checks after it
    // poll.
    EXPECT_EQ(invoke("main", c.command, c.args), json({{"ok", nullptr}}));
    expectEventually(c.query, {}, c.expected);
    expectX11(c.x11, c.x11What);
  }

  // One kind of bad argument per row: a size of zero, text instead of a number, a fraction, a
  // number instead of a boolean, a missing title and a null. The loop asks only for an error, not
  // for a particular text.
  const std::pair<const char*, json> wrong[] = {
      {"window|set_size", {{"width", 0}, {"height", 10}}},
      {"window|set_size", {{"width", "10"}, {"height", 10}}},
      {"window|set_position", {{"x", 1.5}, {"y", 0}}},
      {"window|set_resizable", {{"resizable", 1}}},
      {"window|set_title", {}},
      {"window|set_fullscreen", {{"fullscreen", nullptr}}},
  };
  for (const auto& [command, args] : wrong) {
    EXPECT_TRUE(invoke("main", command, args).contains("error")) << command << " " << args;
  }
}

TEST_F(GtkCommands, FurtherWindowStatesShowInX11) {
  const int scale = expectedScale();
  // Read once and captured by the conditions below, which ask about this X window directly by its
  // id.
  const std::string id = std::to_string(xid("main"));
  auto state = [this](const char* atom, bool present) {
    return std::function<bool()>([=, this] { return netWmState("main", atom) == present; });
  };
  // The window manager's functions as the Motif hints give them (move 4, minimise 8,
  // maximise 16, close 32).
  auto function = [this, id](int bit, bool present) {
    // The first number of the property is its flags, the second the allowed functions, both in
    // hexadecimal. With functions 0x2c, which is 4 + 8 + 32, bit 16 is clear and the window cannot
    // be maximised. A property that is missing or unreadable fulfils neither expectation, so the
    // poll continues.
    return std::function<bool()>([=, this] {
      unsigned flags = 0, functions = 0;
      const std::string out = xclient("xprop -id " + id + " _MOTIF_WM_HINTS");
      const auto equals = out.find('=');
      if (equals == std::string::npos ||
          std::sscanf(out.c_str() + equals + 1, " %x, %x", &flags, &functions) != 2)
        return false;
      return ((functions & bit) != 0) == present;
    });
  };
  // WM_HINTS: its flags (urgency 256) and whether the client takes the focus.
  auto hints = [this, id](unsigned bit, bool present) {
    // xprop is given a format that prints the first two fields as bare hexadecimal numbers. A bit
    // of 0 asks about the second field, the input flag, and any other bit is looked up in the
    // flags, so hints(0, false) waits for a window that declines the focus and hints(256, true)
    // for urgency.
    return std::function<bool()>([=, this] {
      unsigned flags = 0, input = 0;
      const std::string out =
          xclient("xprop -notype -id " + id + " -f WM_HINTS 32x ' $0 $1\\n' WM_HINTS");
      if (std::sscanf(out.c_str(), "WM_HINTS %x %x", &flags, &input) < 1) return false;
      if (bit == 0) return (input != 0) == present;
      return ((flags & bit) != 0) == present;
    });
  };
  // Looks for a piece of the printed value. "4294967295" is 0xFFFFFFFF, the desktop number for
  // "all desktops". Half opacity is about 2147483647, and the shorter "= 21474" leaves room for
  // rounding; full opacity does not contain it, with or without the property.
  auto property = [this](const char* name, const char* part, bool present) {
    return std::function<bool()>(
        [=, this] { return contains(xprop("main", name), part) == present; });
  };
  struct Change {
    const char* command;
    json args;
    const char* query;  // null: none
    json expected;
    std::function<bool()> x11;
    const char* x11What;
  };
  // As in the test before, the steps run in order and undo one another. The input state has no X11
  // property, so the set_enabled rows accept anything there; the clicks further down show its real
  // effect.
  const Change changes[] = {
      {"window|set_skip_taskbar",
       {{"skip", true}},
       "window|is_skip_taskbar",
       true,
       state("_NET_WM_STATE_SKIP_TASKBAR", true),
       "off the taskbar"},
      {"window|set_skip_taskbar",
       {{"skip", false}},
       "window|is_skip_taskbar",
       false,
       state("_NET_WM_STATE_SKIP_TASKBAR", false),
       "on the taskbar"},
      {"window|set_always_on_bottom",
       {{"alwaysOnBottom", true}},
       "window|is_always_on_bottom",
       true,
       state("_NET_WM_STATE_BELOW", true),
       "kept below"},
      {"window|set_always_on_bottom",
       {{"alwaysOnBottom", false}},
       "window|is_always_on_bottom",
       false,
       state("_NET_WM_STATE_BELOW", false),
       "no longer below"},
      {"window|set_always_on_top",
       {{"alwaysOnTop", true}},
       "window|is_always_on_top",
       true,
       state("_NET_WM_STATE_ABOVE", true),
       "kept above"},
      {"window|set_always_on_top",
       {{"alwaysOnTop", false}},
       "window|is_always_on_top",
       false,
       state("_NET_WM_STATE_ABOVE", false),
       "no longer above"},
      {"window|set_visible_on_all_workspaces",
       {{"visible", true}},
       nullptr,
       nullptr,
       property("_NET_WM_DESKTOP", "4294967295", true),
       "on every desktop"},
      {"window|set_visible_on_all_workspaces",
       {{"visible", false}},
       nullptr,
       nullptr,
       property("_NET_WM_DESKTOP", "4294967295", false),
       "on one desktop"},
      {"window|set_maximizable",
       {{"maximizable", false}},
       "window|is_maximizable",
       false,
       function(16, false),
       "no maximise function"},
      {"window|set_maximizable",
       {{"maximizable", true}},
       "window|is_maximizable",
       true,
       function(16, true),
       "the maximise function"},
      {"window|set_minimizable",
       {{"minimizable", false}},
       "window|is_minimizable",
       false,
       function(8, false),
       "no minimise function"},
      {"window|set_minimizable",
       {{"minimizable", true}},
       "window|is_minimizable",
       true,
       function(8, true),
       "the minimise function"},
      {"window|set_closable",
       {{"closable", false}},
       "window|is_closable",
       false,
       function(32, false),
       "no close function"},
      {"window|set_closable",
       {{"closable", true}},
       "window|is_closable",
       true,
       function(32, true),
       "the close function"},
      {"window|set_focusable",
       {{"focusable", false}},
       nullptr,
       nullptr,
       hints(0, false),
       "a client that takes no focus"},
      {"window|set_focusable",
       {{"focusable", true}},
       nullptr,
       nullptr,
       hints(0, true),
       "a client that takes the focus"},
      {"window|request_user_attention", {}, nullptr, nullptr, hints(256, true), "urgency"},
      {"window|clear_user_attention", {}, nullptr, nullptr, hints(256, false), "no urgency"},
      {"window|set_opacity",
       {{"opacity", 0.5}},
       nullptr,
       nullptr,
       property("_NET_WM_WINDOW_OPACITY", "= 21474", true),
       "half opacity"},
      {"window|set_opacity",
       {{"opacity", 1}},
       nullptr,
       nullptr,
       property("_NET_WM_WINDOW_OPACITY", "= 21474", false),
       "full opacity"},
      {"window|set_theme",
       {{"theme", "dark"}},
       "window|theme",
       "dark",
       property("_GTK_THEME_VARIANT", "\"dark\"", true),
       "the dark variant"},
      {"window|set_theme",
       {{"theme", nullptr}},
       "window|theme",
       "light",
       property("_GTK_THEME_VARIANT", "\"dark\"", false),
       "no dark variant"},
      {"window|set_enabled",
       {{"enabled", false}},
       "window|is_enabled",
       false,
       [] { return true; },
       "(X11 shows no input state)"},
      {"window|set_enabled",
       {{"enabled", true}},
       "window|is_enabled",
       true,
       [] { return true; },
       "(X11 shows no input state)"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(invoke("main", c.command, c.args), json({{"ok", nullptr}}));
    // Some states have no query command, and for them X11 is the only witness.
    if (c.query) {
      expectEventually(c.query, {}, c.expected);
    }
    expectX11(c.x11, c.x11What);
  }

  // The largest size holds a larger request back, as the hints tell the window manager.
  ok("window|set_max_size", {{"width", 500 * scale}, {"height", 400 * scale}});
  // Asks for 900 x 900 against a limit of 500 x 400 and must end at the limit. Constraints without
  // any member, set a few lines below, then lift it again.
  ok("window|set_size", {{"width", 900 * scale}, {"height", 900 * scale}});
  expectEventually("window|inner_size", {}, {{"width", 500 * scale}, {"height", 400 * scale}});
  expectX11(property("WM_NORMAL_HINTS", "maximum size", true), "a maximum size");
  ok("window|set_size_constraints", {});
  expectX11(property("WM_NORMAL_HINTS", "maximum size", false), "no maximum size");
  // The outer size counts the frame that the window manager adds, so the page area has to come out
  // smaller for the whole to measure 600 x 500.
  ok("window|set_outer_size", {{"width", 600 * scale}, {"height", 500 * scale}});
  expectEventually("window|outer_size", {}, {{"width", 600 * scale}, {"height", 500 * scale}});
  // The position given here is that of the frame and the size that of the page area, as the two
  // queries after it show: 40, 30 comes back as the outer position and 420 x 380 as the inner
  // size.
  ok("window|set_bounds",
     {{"x", 40 * scale}, {"y", 30 * scale}, {"width", 420 * scale}, {"height", 380 * scale}});
  expectEventually("window|outer_position", {}, {{"x", 40 * scale}, {"y", 30 * scale}});
  expectEventually("window|inner_size", {}, {{"width", 420 * scale}, {"height", 380 * scale}});
  // Places the page area itself, not the frame, at 200, 150. The pointer checks below count from
  // this corner, so the position must not change before them.
  ok("window|set_inner_position", {{"x", 200 * scale}, {"y", 150 * scale}});
  expectEventually("window|inner_position", {}, {{"x", 200 * scale}, {"y", 150 * scale}});
  const std::string geometry = xclient("xwininfo -id " + id);
  EXPECT_TRUE(contains(geometry, "Absolute upper-left X:  " + std::to_string(200 * scale) + "\n"))
      << geometry;

  // The pointer, as xdotool moves it and sees it.
  xclient("xdotool mousemove " + std::to_string(300 * scale) + " " + std::to_string(250 * scale));
  expectEventually("window|cursor_position", {}, {{"x", 300 * scale}, {"y", 250 * scale}});
  // Counted from the corner of the page area, while xdotool reports screen positions: 200 + 10
  // gives 210 and 150 + 20 gives 170.
  ok("window|set_cursor_position", {{"x", 10 * scale}, {"y", 20 * scale}});
  expectX11(
      [&] {
        return contains(xclient("xdotool getmouselocation"),
                        "x:" + std::to_string(210 * scale) + " y:" + std::to_string(170 * scale));
      },
      "the pointer inside the window");
  // Held inside the window, it stays there when xdotool tries to take it out.
  ok("window|set_cursor_grab", {{"grab", true}});
  // Tries to take the pointer to the screen's corner, which lies outside the window. Held, it must
  // not arrive; the same move after the release must, which shows that the grab and nothing else
  // stopped it.
  xclient("xdotool mousemove 0 0");
  expectX11([&] { return !contains(xclient("xdotool getmouselocation"), "x:0 y:0"); },
            "the pointer held in the window");
  ok("window|set_cursor_grab", {{"grab", false}});
  xclient("xdotool mousemove 0 0");
  expectX11([&] { return contains(xclient("xdotool getmouselocation"), "x:0 y:0"); },
            "the pointer free again");
  // Clicks pass through a window that ignores them: the page hears none.
  js("main",
     "window.__clicks = 0; addEventListener('mousedown', () => ++window.__clicks); return 1");
  // The point 300, 300 lies on the page, which covers 200 to 620 across and 150 to 530 down after
  // the moves above.
  const std::string click = "xdotool mousemove " + std::to_string(300 * scale) + " " +
                            std::to_string(300 * scale) + " click 1";
  auto clicks = [&] { return js("main", "return window.__clicks").get<int>(); };
  xclient(click);
  expectX11([&] { return clicks() == 1; }, "a click reaching the page");
  ok("window|set_ignore_cursor_events", {{"ignore", true}});
  // Nothing reports when the X server has taken the new input region, so the test waits a moment
  // before it clicks.
  spinUntil([] { return false; }, 0.3);
  xclient(click);
  // That something does not happen can be seen only after giving it time. Without this pause the
  // counter would be read before a click that wrongly got through could reach the page.
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(clicks(), 1) << "a click reached a window that ignores them";
  ok("window|set_ignore_cursor_events", {{"ignore", false}});
  spinUntil([] { return false; }, 0.3);
  xclient(click);
  // Exactly 2, not 3: the click that was ignored must not turn up late once the window accepts
  // input again.
  expectX11([&] { return clicks() == 2; }, "clicks reaching the page again");
  // A window that takes no input keeps real clicks from the page as well.
  ok("window|set_enabled", {{"enabled", false}});
  spinUntil([] { return false; }, 0.3);
  xclient(click);
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(clicks(), 2) << "a click reached a window that takes no input";
  ok("window|set_enabled", {{"enabled", true}});
  spinUntil([] { return false; }, 0.3);
  xclient(click);
  expectX11([&] { return clicks() == 3; }, "clicks reaching an enabled window");

  json monitor = ok("window|monitor_from_point", {{"x", 5}, {"y", 5}});
  EXPECT_EQ(monitor["size"], json({{"width", 1920 * scale}, {"height", 1080 * scale}}));
  // A point outside every monitor gives null and not the nearest monitor.
  EXPECT_EQ(ok("window|monitor_from_point", {{"x", -5000}, {"y", 0}}), nullptr);

  // The icon the window manager reads.
  const json image = ok(
      "image|new", {{"width", 16}, {"height", 16}, {"rgba", std::vector<int>(16 * 16 * 4, 200)}});
  ok("window|set_icon", {{"icon", image["rid"]}});
  expectX11(property("_NET_WM_ICON", "Icon (16 x 16)", true), "a 16 x 16 icon");

  // What X11 cannot do is an error that says so.
  const std::pair<const char*, json> refused[] = {
      {"window|set_shadow", {{"shadow", true}}},
      {"window|set_content_protected", {{"protected", true}}},
      {"window|set_progress_bar", {{"state", "normal"}, {"progress", 50}}},
      {"window|start_dragging", {}},
      {"window|start_resize_dragging", {{"edge", "east"}}},
      {"window|set_cursor_icon", {{"icon", "sideways"}}},
      {"window|set_opacity", {{"opacity", 2}}},
  };
  // Paired by position with the rows above, so a new row needs its text at the same place. Both
  // dragging commands share one text, because they are refused for the same reason.
  const char* texts[] = {"X11 leaves a window's shadow to the window manager",
                         "X11 cannot keep a window out of screen captures",
                         "X11 shows no progress on a window's taskbar entry",
                         "dragging starts only while the mouse button is down",
                         "dragging starts only while the mouse button is down",
                         "argument \"icon\" must be one of",
                         "argument \"opacity\" must be from 0 to 1"};
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    const json outcome = invoke("main", refused[i].first, refused[i].second);
    EXPECT_TRUE(contains(outcome.value("error", ""), texts[i])) << refused[i].first << outcome;
  }
  // Here only the acceptance of the commands is tested; what appears on the screen is the subject
  // of the next test. The cursor is made visible again at the end, since the window lives on.
  ok("window|set_cursor_icon", {{"icon", "text"}});
  ok("window|set_cursor_visible", {{"visible", false}});
  ok("window|set_cursor_visible", {{"visible", true}});
}

// The cursor the X server shows, read over a connection of the test's own: its name as the
// cursor theme gave it, and whether any of its pixels can be seen.
struct ShownCursor {
  std::string name;
  bool visible = false;
  unsigned long serial = 0;
};
// Asks the X server over a connection of its own and so sees what is really displayed, not what
// GDK believes it has set. Nullopt means that the display could not be opened, that XFixes is
// missing, or that it gave no image.
std::optional<ShownCursor> shownCursor() {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<ShownCursor> shown;
  int event = 0, error = 0;
  // The query must precede the other XFixes calls on a connection, since it also agrees on the
  // extension's use with the server.
  if (XFixesQueryExtension(display, &event, &error)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
      shown.emplace();
      shown->name = image->name ? image->name : "";
      shown->serial = image->cursor_serial;
      for (int i = 0; i < image->width * image->height; ++i) {
        // The pixels are ARGB with the opacity in the top byte, so a shift by 24 leaves 0 for a
        // fully transparent one. A hidden cursor is still an image, but one in which every pixel
        // gives 0.
        if ((image->pixels[i] >> 24) != 0) shown->visible = true;
      }
      // The image, its pixels and its name are one allocation, so a single XFree releases them.
      // The name was copied into the result before.
      XFree(image);
    }
  }
  XCloseDisplay(display);
  return shown;
}

TEST_F(GtkCommands, CursorIconAndVisibilityShowOnTheScreen) {
  const int scale = expectedScale();
  // Places the window so that the pointer, put at 400, 400 two lines below, rests on the page and
  // not on the desktop or the frame.
  ok("window|set_position", {{"x", 100 * scale}, {"y", 100 * scale}});
  ok("window|set_focus");
  xclient("xdotool mousemove " + std::to_string(400 * scale) + " " + std::to_string(400 * scale));
  std::optional<ShownCursor> before;
  expectX11(
      [&] {
        before = shownCursor();
        return before && before->visible;
      },
      "a visible cursor over the page");
  ASSERT_TRUE(before) << "XFixes gave no cursor image";
  // A small move keeps the pointer over the page, where the engine sets its own cursor again.
  auto nudge = [&](int dx) {
    // Each call uses another distance (3, 6, 9, 12), because the server reports motion only when
    // the position changes. Every move starts from the same base, so the pointer stays close to
    // where it was.
    xclient("xdotool mousemove " + std::to_string(400 * scale + dx) + " " +
            std::to_string(400 * scale));
  };
  ok("window|set_cursor_icon", {{"icon", "text"}});
  nudge(3);
  std::optional<ShownCursor> text;
  expectX11(
      [&] {
        text = shownCursor();
        return text && text->visible && text->name == "text";
      },
      "the text cursor (\"text\" in the theme) over the page");
  // Without this, a theme or page that showed the text cursor from the start would let the check
  // above pass without the command having done anything.
  EXPECT_NE(before->name, "text") << "the cursor over the page was already the text one";
  ok("window|set_cursor_visible", {{"visible", false}});
  nudge(6);
  expectX11(
      [&] {
        auto c = shownCursor();
        return c && !c->visible;
      },
      "no visible cursor pixel over the page");
  ok("window|set_cursor_visible", {{"visible", true}});
  nudge(9);
  // Shown again, it is the icon that was asked for before it was hidden.
  expectX11(
      [&] {
        auto c = shownCursor();
        return c && c->visible && c->name == "text";
      },
      "the text cursor back over the page");
  ok("window|set_cursor_icon", {{"icon", "default"}});
  nudge(12);
  expectX11(
      [&] {
        auto c = shownCursor();
        return c && c->visible && c->name != "text";
      },
      "the default cursor over the page again");
}

// The window's frame on the screen, from X11: its position and size.
struct FrameGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

TEST_F(GtkCommands, DraggingWithTheButtonHeldMovesAndResizesTheWindow) {
  const int scale = expectedScale();
  const std::string id = std::to_string(xid("main"));
  // Finds each label in xwininfo's output and reads the number after it. Nullopt when one of the
  // four is missing, so the polls go on while the window cannot be asked.
  auto geometry = [&]() -> std::optional<FrameGeometry> {
    const std::string out = xclient("xwininfo -id " + id);
    FrameGeometry g;
    const auto x = out.find("Absolute upper-left X:");
    const auto y = out.find("Absolute upper-left Y:");
    const auto w = out.find("Width:");
    const auto h = out.find("Height:");
    if (x == std::string::npos || y == std::string::npos || w == std::string::npos ||
        h == std::string::npos)
      return std::nullopt;
    std::sscanf(out.c_str() + x, "Absolute upper-left X: %d", &g.x);
    std::sscanf(out.c_str() + y, "Absolute upper-left Y: %d", &g.y);
    std::sscanf(out.c_str() + w, "Width: %d", &g.width);
    std::sscanf(out.c_str() + h, "Height: %d", &g.height);
    return g;
  };
  ok("window|set_position", {{"x", 100 * scale}, {"y", 100 * scale}});
  ok("window|set_focus");
  std::optional<FrameGeometry> start;
  expectX11(
      [&] {
        start = geometry();
        // The window was placed by its frame, while xwininfo gives the corner of the window inside
        // it. The left border may therefore add to the 100, and up to 40 logical pixels are
        // accepted. The drag is measured from the value found, so the exact border does not
        // matter.
        return start && start->x >= 100 * scale && start->x < 140 * scale;
      },
      "the window placed at 100, 100");
  ASSERT_TRUE(start);
  const auto at = [&](int x, int y) {
    return std::to_string(x * scale) + " " + std::to_string(y * scale);
  };
  // A press on the page, held: the window manager takes the drag over and the window follows.
  xclient("xdotool mousemove " + at(400, 400) + " mousedown 1");
  // The press must have been handled by the application before the command comes, because dragging
  // is refused while no button is down.
  spinUntil([] { return false; }, 0.3);
  ok("window|start_dragging");
  // Gives the window manager time to take the pointer over. Motion before that would not count
  // towards the drag, and the distance checked below would come out too short.
  spinUntil([] { return false; }, 0.3);
  xclient("xdotool mousemove " + at(450, 430));
  spinUntil([] { return false; }, 0.2);
  // The release ends the drag. From the press at 400, 400 to 520, 460 the pointer travelled 120
  // across and 60 down, which is exactly what the window must have moved; the stop at 450, 430
  // makes it a movement in two steps.
  xclient("xdotool mousemove " + at(520, 460) + " mouseup 1");
  std::optional<FrameGeometry> moved;
  expectX11(
      [&] {
        moved = geometry();
        return moved && moved->x == start->x + 120 * scale && moved->y == start->y + 60 * scale;
      },
      "the window moved by the drag (120, 60)");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->width, start->width) << "a move changed the width";

  // The same on the east edge makes the window wider by what the pointer travelled.
  xclient("xdotool mousemove " + at(400, 400) + " mousedown 1");
  spinUntil([] { return false; }, 0.3);
  // From 400 to 500 the pointer travels 100, all of which goes into the width. The left edge and
  // the height have to stay, or another edge than the east one was pulled.
  ok("window|start_resize_dragging", {{"edge", "east"}});
  spinUntil([] { return false; }, 0.3);
  xclient("xdotool mousemove " + at(450, 400));
  spinUntil([] { return false; }, 0.2);
  xclient("xdotool mousemove " + at(500, 400) + " mouseup 1");
  expectX11(
      [&] {
        auto g = geometry();
        return g && g->width == moved->width + 100 * scale && g->height == moved->height &&
               g->x == moved->x;
      },
      "the window 100 wider from its east edge");
  // With the button up again, neither starts.
  EXPECT_TRUE(contains(invoke("main", "window|start_dragging").value("error", ""),
                       "dragging starts only while the mouse button is down"));
}

TEST_F(GtkCommands, OwnedRestoredAndDestroyedWindows) {
  ASSERT_EQ(ok("window|create", {{"label", "second"}}), json({{"label", "second"}}));
  waitForBridge("second");
  ok("window|set_owner", {{"label", "second"}, {"owner", "main"}});
  char owner[32];
  // The form in which xprop prints the owner of a transient window, with its id in hexadecimal.
  std::snprintf(owner, sizeof owner, "window id # 0x%lx", xid("main"));
  expectX11([&] { return contains(xprop("second", "WM_TRANSIENT_FOR"), owner); },
            "the second window owned by the main one");
  // Without a label the command is about the calling page's own window, so this asks "main" to own
  // itself and must be refused.
  EXPECT_TRUE(invoke("main", "window|set_owner", {{"owner", "main"}}).contains("error"));
  ok("window|set_owner", {{"label", "second"}, {"owner", nullptr}});
  expectX11([&] { return !contains(xprop("second", "WM_TRANSIENT_FOR"), owner); }, "no owner");

  ok("window|maximize", {{"label", "second"}});
  expectEventually("window|is_maximized", {{"label", "second"}}, true);
  ok("window|restore", {{"label", "second"}});
  expectEventually("window|is_maximized", {{"label", "second"}}, false);
  ok("window|toggle_maximize", {{"label", "second"}});
  expectEventually("window|is_maximized", {{"label", "second"}}, true);
  ok("window|set_visible", {{"label", "second"}, {"visible", false}});
  expectEventually("window|is_visible", {{"label", "second"}}, false);

  // Taken before the window is destroyed, because xid() finds no window for the label afterwards.
  const std::string secondId = std::to_string(xid("second"));
  ok("window|destroy", {{"label", "second"}});
  expectEventually("window|get_all_windows", {}, json({"main"}));
  expectX11(
      [&] {
        return contains(xclient("xwininfo -id " + secondId + " 2>&1"), "BadWindow") ||
               xclient("xwininfo -id " + secondId).empty();
      },
      "the second window gone");
}

TEST_F(GtkCommands, ApplicationWideCommands) {
  // Read while the window is certain to exist; hiding unmaps the X window but does not replace it,
  // so the same id serves for both checks.
  const std::string id = std::to_string(xid("main"));
  ok("app|hide");
  expectX11([&] { return contains(xclient("xwininfo -id " + id), "IsUnMapped"); }, "unmapped");
  ok("app|show");
  expectX11([&] { return contains(xclient("xwininfo -id " + id), "IsViewable"); }, "mapped");
  ok("window|set_focus");
  char active[32];
  std::snprintf(active, sizeof active, "# 0x%lx\n", xid("main"));
  expectX11([&] { return contains(xclient("xprop -root _NET_ACTIVE_WINDOW"), active); },
            "the active window");
  expectEventually("app|focused_window", {}, "main");
  EXPECT_EQ(ok("app|process_id"), static_cast<std::uint64_t>(getpid()));
  // LANGUAGE is a list in order of preference. From the first entry, "pt_BR.UTF-8", the encoding
  // is dropped and the underscore becomes a hyphen, which gives "pt-BR"; "en" is not reached. The
  // variable is removed again because later tests run in the same process.
  setenv("LANGUAGE", "pt_BR.UTF-8:en", 1);
  EXPECT_EQ(ok("app|locale"), "pt-BR");
  unsetenv("LANGUAGE");
  // The test's context carries no icon images: no default icon.
  EXPECT_EQ(ok("app|default_window_icon"), nullptr);
}

TEST_F(GtkCommands, EveryCataloguedCommandHasAHandlerAndNoOtherOne) {
  command_cases::expectAHandlerForEveryCataloguedCommandOnly(core_->commands());
}

TEST_F(GtkCommands, WindowsAreCreatedFoundByLabelAndClosed) {
  json created = ok("window|create", {{"label", "second"},
                                      {"title", "Segunda"},
                                      {"width", 500},
                                      {"height", 400},
                                      {"resizable", false}});
  EXPECT_EQ(created, json({{"label", "second"}}));
  EXPECT_EQ(ok("window|get_all_windows"), json({"main", "second"}));
  EXPECT_EQ(ok("window|title", {{"label", "second"}}), "Segunda");
  EXPECT_EQ(ok("window|is_resizable", {{"label", "second"}}), false);
  const int scale = expectedScale();
  EXPECT_EQ(ok("window|scale_factor", {{"label", "second"}}), scale);
  // The size asked for is physical, and GTK can hold only whole logical pixels, so it is rounded
  // down to a multiple of the scale: 500 stays 500 at scales 1 and 2 and would become 498 at scale
  // 3.
  expectEventually("window|inner_size", {{"label", "second"}},
                   {{"width", 500 / scale * scale}, {"height", 400 / scale * scale}});
  // The new window's page calls with its own window.
  waitForBridge("second");
  // No label is given, so the answer must be about the window the call came from. Had the bridge
  // taken the caller for "main", another title would come back.
  EXPECT_EQ(ok("window|title", {}, "second"), "Segunda");

  // Each row has the arguments and a piece of the message that names the reason. The label "third"
  // is free, so those two rows can fail only on the address and on the width.
  const std::pair<json, const char*> refused[] = {
      {{{"label", "second"}}, "already exists"},
      {{{"label", "main"}}, "already exists"},
      {{{"label", ""}}, "1 to 128 characters"},
      {{{"label", "a b"}}, "only letters"},
      {{{"label", "third"}, {"url", "file:///etc/passwd"}}, "not file:"},
      {{{"label", "third"}, {"width", -5}}, "\"width\""},
      {json::object(), "\"label\" must be a string"},
  };
  for (const auto& [args, says] : refused) {
    json outcome = invoke("main", "window|create", args);
    EXPECT_NE(outcome.value("error", "").find(says), std::string::npos) << args << outcome;
  }
  ok("window|create", {{"label", "hidden"}, {"visible", false}});
  expectEventually("window|is_visible", {{"label", "hidden"}}, false);
  ok("window|show", {{"label", "hidden"}});
  expectEventually("window|is_visible", {{"label", "hidden"}}, true);
  ok("window|close", {{"label", "hidden"}});

  // The flags of a new window, as the window manager sees them; "plain" sets none of them.
  ok("window|create",
     {{"label", "above"}, {"alwaysOnTop", true}, {"decorations", false}, {"maximized", true}});
  ok("window|create", {{"label", "full"}, {"fullscreen", true}});
  ok("window|create", {{"label", "plain"}});
  const std::pair<const char*, const char*> states[] = {
      {"above", "_NET_WM_STATE_ABOVE"},
      {"above", "_NET_WM_STATE_MAXIMIZED_VERT"},
      {"above", "_NET_WM_STATE_MAXIMIZED_HORZ"},
      {"full", "_NET_WM_STATE_FULLSCREEN"},
  };
  for (const auto& [label, state] : states) {
    expectX11([&] { return netWmState(label, state); }, std::string(label) + ": " + state);
  }
  expectX11([&] { return titleBar("above") == false; }, "above: no title bar");
  expectX11([&] { return titleBar("plain") == true; }, "plain: a title bar");
  // Read after the title bar of "plain" was seen, which means that the window manager has already
  // dealt with the window. A missing state then says that it was not set, not that it is still to
  // come.
  const std::string plain = xprop("plain", "_NET_WM_STATE");
  for (const auto& [label, state] : states) EXPECT_FALSE(contains(plain, state)) << plain;
  for (const char* label : {"above", "full", "plain"}) ok("window|close", {{"label", label}});

  // Makes a window and a web view in one call, both under the label given, as the answer shows.
  json made = ok("webview|create_webview_window",
                 {{"label", "tool"}, {"title", "Ferramenta"}, {"width", 320}, {"height", 200}});
  EXPECT_EQ(made, json({{"label", "tool"}, {"window", "tool"}}));
  EXPECT_EQ(ok("window|title", {{"label", "tool"}}), "Ferramenta");

  ok("window|close", {{"label", "second"}});
  // The exact list also proves that the windows closed earlier in this test, and the ones that
  // were refused, are not there.
  expectEventually("window|get_all_windows", {}, json({"main", "tool"}));
  EXPECT_NE(
      invoke("main", "window|title", {{"label", "second"}}).value("error", "").find("no window"),
      std::string::npos);
}

TEST_F(GtkCommands, SecondWebviewInAWindow) {
  EXPECT_TRUE(app_->webviewWindow("main"));
  json made = ok("webview|create_webview",
                 {{"label", "side"}, {"x", 20}, {"y", 30}, {"width", 200}, {"height", 100}});
  EXPECT_EQ(made, json({{"label", "side"}, {"window", "main"}}));
  json all = ok("webview|get_all_webviews");
  EXPECT_EQ(all, json::parse(R"([{"label":"main","windowLabel":"main"},
                                 {"label":"side","windowLabel":"main"}])"));
  // A window with a web view of another label no longer passes for the window "main".
  EXPECT_FALSE(app_->webviewWindow("main"));
  EXPECT_FALSE(app_->webviewWindow("side"));

  const int scale = expectedScale();
  EXPECT_EQ(ok("window|scale_factor"), scale);
  // The position and the size are physical and are rounded down to whole logical pixels, as for
  // windows.
  expectEventually("webview|webview_size", {{"label", "side"}},
                   {{"width", 200 / scale * scale}, {"height", 100 / scale * scale}});
  EXPECT_EQ(ok("webview|webview_position", {{"label", "side"}}),
            json({{"x", 20 / scale * scale}, {"y", 30 / scale * scale}}));
  // The first web view still fills the window.
  EXPECT_EQ(ok("webview|webview_size"), ok("window|inner_size"));

  // Calls from the second web view carry its own label.
  waitForBridge("side");
  // The same question asked in two ways: by the web view about itself without a label, and from
  // the main page by label. Equal answers show that a call carries the label of the web view it
  // came from.
  EXPECT_EQ(ok("webview|webview_position", {}, "side"),
            ok("webview|webview_position", {{"label", "side"}}));
  EXPECT_EQ(ok("window|title", {}, "side"), ok("window|title"));

  ok("webview|set_webview_size", {{"label", "side"}, {"width", 300}, {"height", 150}});
  ok("webview|set_webview_position", {{"label", "side"}, {"x", 50}, {"y", 60}});
  expectEventually("webview|webview_size", {{"label", "side"}},
                   {{"width", 300 / scale * scale}, {"height", 150 / scale * scale}});
  expectEventually("webview|webview_position", {{"label", "side"}},
                   {{"x", 50 / scale * scale}, {"y", 60 / scale * scale}});

  ok("webview|set_webview_zoom", {{"label", "side"}, {"zoom", 1.5}});
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(viewOf("side")->view), 1.5);
  // Zero and 11 are outside the accepted range, the text "2" is not converted to a number, and
  // null does not stand for a default.
  for (json zoom : {json(0), json(11), json("2"), json(nullptr)}) {
    EXPECT_TRUE(invoke("main", "webview|set_webview_zoom", {{"label", "side"}, {"zoom", zoom}})
                    .contains("error"))
        << zoom;
  }
  ok("webview|set_webview_focus", {{"label", "side"}});
  EXPECT_TRUE(spinUntil([&] { return gtk_widget_has_focus(GTK_WIDGET(viewOf("side")->view)); }, 5));

  EXPECT_EQ(ok("webview|webview_zoom", {{"label", "side"}}), 1.5);
  // Hidden and shown again, as GTK lays it out.
  ok("webview|webview_hide", {{"label", "side"}});
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(viewOf("side")->view)));
  EXPECT_EQ(ok("webview|is_webview_visible", {{"label", "side"}}), false);
  ok("webview|webview_show", {{"label", "side"}});
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(viewOf("side")->view)));
  EXPECT_EQ(ok("webview|is_webview_visible", {{"label", "side"}}), true);
  // Back to filling the window.
  ok("webview|set_webview_auto_resize", {{"label", "side"}, {"autoResize", true}});
  // A web view that was given a place and size of its own goes back to following the window, so it
  // must take the window's whole inner size and the corner 0, 0.
  expectEventually("webview|webview_size", {{"label", "side"}}, ok("window|inner_size"));
  expectEventually("webview|webview_position", {{"label", "side"}}, {{"x", 0}, {"y", 0}});
  // Reloaded: the page starts anew, and what the old one set is gone.
  EXPECT_EQ(js("side", "window.__mark = 1; return document.title"), "commands");
  EXPECT_EQ(ok("webview|document_title", {{"label", "side"}}), "commands");
  ok("webview|reload", {{"label", "side"}});
  // The mark set on the old page's window object disappears with that page. The title could not
  // show a reload, since it is the same before and after.
  EXPECT_TRUE(spinUntil(
      [&] { return js("side", "return typeof window.__mark").get<std::string>() == "undefined"; },
      10))
      << "the page was not loaded again";
  waitForBridge("side");

  EXPECT_NE(invoke("main", "webview|create_webview", {{"label", "side"}})
                .value("error", "")
                .find("already exists"),
            std::string::npos);
  EXPECT_NE(invoke("main", "webview|create_webview", {{"label", "x"}, {"window", "nope"}})
                .value("error", "")
                .find("no window labelled"),
            std::string::npos);

  // Closed from the main page; the window stays with its first web view.
  EXPECT_EQ(invoke("main", "webview|webview_close", {{"label", "side"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(ok("webview|get_all_webviews"),
            json::parse(R"([{"label":"main","windowLabel":"main"}])"));
  EXPECT_TRUE(app_->webviewWindow("main"));
  spinUntil([] { return false; }, 0.3);  // the deferred destruction runs
  // Any answer from the main page shows that the application and its first web view outlived the
  // deferred destruction of the other one.
  EXPECT_EQ(ok("app|version"), "0.1.0");
}

TEST_F(GtkCommands, ClosingTheLastWebviewClosesItsWindow) {
  ok("webview|create_webview_window", {{"label", "lone"}});
  waitForBridge("lone");
  ok("webview|create_webview", {{"label", "lone-side"}, {"window", "lone"}});
  waitForBridge("lone-side");
  // Each closes itself: the page may be gone before even the script that made the call returns,
  // so only the window's state tells.
  fire("lone-side", "webview|webview_close");
  // Watches the back end and not the page, which cannot report its own end.
  EXPECT_TRUE(spinUntil([&] { return !viewOf("lone-side"); }));
  // Closing one of two web views leaves the window with the other. Only when that last one closes,
  // just below, does the window go as well.
  EXPECT_EQ(gtkOf("lone")->webviewLabels(), std::vector<std::string>{"lone"});
  EXPECT_TRUE(app_->webviewWindow("lone"));
  fire("lone", "webview|webview_close");
  expectEventually("window|get_all_windows", {}, json({"main"}));
}

TEST_F(GtkCommands, EventsGoToTheirTargets) {
  ok("window|create", {{"label", "other"}});
  waitForBridge("other");
  // Collects the payloads in arrival order on the page itself. The listener must be registered
  // before the events are sent, hence the await and the checks for true.
  const std::string listen = R"(
    window.seen = [];
    await window.__orvela_host__.listen("note", e => window.seen.push(e.payload));
    return true;)";
  ASSERT_EQ(js("main", listen), true);
  ASSERT_EQ(js("other", listen), true);
  ok("event|emit", {{"event", "note"}, {"payload", "all"}});
  ok("event|emit_to", {{"target", "other"}, {"event", "note"}, {"payload", "other only"}});
  ok("event|emit_to", {{"target", "main"}, {"event", "note"}, {"payload", "main only"}});
  // A fixed pause instead of a wait for the expected events, so that an event delivered to the
  // wrong page or twice would be in the lists as well when they are compared.
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(js("main", "return window.seen"), json({"all", "main only"}));
  EXPECT_EQ(js("other", "return window.seen"), json({"all", "other only"}));
}

TEST_F(GtkCommands, ThemeFollowsSetThemeAndReachesAppListeners) {
  ASSERT_EQ(js("main", R"(
    window.themes = [];
    await window.__orvela_host__.listen("theme-changed", e => window.themes.push(e.payload),
                                        {app: true});
    return true;)"),
            true);
  // The starting theme depends on the system, so the test takes the opposite of whatever it finds.
  // Setting the same theme again would change nothing and raise no event.
  const json before = ok("window|theme");
  const std::string other = before == "dark" ? "light" : "dark";
  ok("app|set_theme", {{"theme", other}});
  EXPECT_EQ(ok("window|theme"), other);
  ok("app|set_theme", {{"theme", nullptr}});
  EXPECT_EQ(ok("window|theme"), before);
  spinUntil([] { return false; }, 0.5);
  // Exactly two events in this order: one for the theme that was set and one for the return to the
  // system's when null dropped it.
  EXPECT_EQ(js("main", "return window.themes"), json({{{"theme", other}}, {{"theme", before}}}));
  for (json theme : {json("blue"), json(1)}) {
    EXPECT_TRUE(invoke("main", "app|set_theme", {{"theme", theme}}).contains("error")) << theme;
  }
}

TEST_F(GtkCommands, MenuAndTrayActivationsReachAppListeners) {
  ASSERT_EQ(js("main", R"(
    window.got = [];
    const host = window.__orvela_host__;
    await host.listen("menu-item-activated", e => window.got.push(["menu", e.payload]), {app: true});
    await host.listen("tray-activated", e => window.got.push(["tray", e.payload]), {app: true});
    return true;)"),
            true);
  json item = ok("menu|new", {{"kind", "item"}, {"text", "Abrir"}, {"id", "open"}});
  json tray = ok("tray|new", {{"tooltip", "Dica"}, {"title", "Orvela"}, {"visible", false}});
  App app = *app_;
  // The page knows a menu item or tray icon only by its number, the rid. The table gives the GTK
  // object behind it, so the test can act as the user would.
  auto& table = commands::resources(app);
  auto itemResource =
      table.get<gtk::MenuItemResource>(item["rid"].get<std::uint64_t>(), "menu item");
  auto trayResource = table.get<gtk::TrayResource>(tray["rid"].get<std::uint64_t>(), "tray icon");
  ASSERT_TRUE(itemResource.ok() && trayResource.ok());
  gtk_menu_item_activate(itemResource.value()->item());
  // The display has no notification area to click in, so the signal that a click on the icon would
  // raise is emitted directly.
  g_signal_emit_by_name(trayResource.value()->icon(), "activate");
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(js("main", "return window.got"),
            json::parse(R"([["menu", {"rid": )" + item["rid"].dump() +
                        R"(, "id": "open"}], ["tray", {"rid": )" + tray["rid"].dump() + "}]]"));

  // The tray icon keeps what it was told, shown or not.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = trayResource.value()->icon();
  gtk::GCharPtr tooltip(gtk_status_icon_get_tooltip_text(icon));
  EXPECT_STREQ(tooltip.get(), "Dica");
  EXPECT_STREQ(gtk_status_icon_get_title(icon), "Orvela");
  EXPECT_FALSE(gtk_status_icon_get_visible(icon));
  // Four bytes per pixel: 2 x 3 x 4 gives the 24 values. Unequal sides would reveal a mix-up of
  // width and height in the pixbuf checked below.
  json image = ok("image|new", {{"width", 2}, {"height", 3}, {"rgba", std::vector<int>(24, 7)}});
  ok("tray|set_icon", {{"rid", tray["rid"]}, {"icon", image["rid"]}});
  ok("tray|set_visible", {{"rid", tray["rid"]}, {"visible", true}});
  ok("tray|set_tooltip", {{"rid", tray["rid"]}, {"tooltip", "Outra"}});
  GdkPixbuf* pixbuf = gtk_status_icon_get_pixbuf(icon);
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 3);
  EXPECT_TRUE(gtk_status_icon_get_visible(icon));
  tooltip.reset(gtk_status_icon_get_tooltip_text(icon));
  EXPECT_STREQ(tooltip.get(), "Outra");
  G_GNUC_END_IGNORE_DEPRECATIONS
}

TEST_F(GtkCommands, TrayIconsFoundByIdAndTheirMenuOnALeftClick) {
  json tray = ok("tray|new", {{"id", "principal"}, {"visible", false}});
  EXPECT_EQ(ok("tray|get_by_id", {{"id", "principal"}}), json({{"rid", tray["rid"]}}));
  EXPECT_EQ(ok("tray|get_by_id", {{"id", "outro"}}), nullptr);
  // An id names one tray icon at a time, so a second one under "principal" is refused and the
  // first stays as it was.
  EXPECT_TRUE(invoke("main", "tray|new", {{"id", "principal"}}).contains("error"));
  auto resource = commands::resources(*app_).get<gtk::TrayResource>(
      tray["rid"].get<std::uint64_t>(), "tray icon");
  ASSERT_TRUE(resource.ok());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = resource.value()->icon();
  EXPECT_EQ(ok("tray|is_visible", {{"rid", tray["rid"]}}), false);
  ok("tray|set_visible", {{"rid", tray["rid"]}, {"visible", true}});
  EXPECT_TRUE(gtk_status_icon_get_visible(icon));
  EXPECT_EQ(ok("tray|is_visible", {{"rid", tray["rid"]}}), true);
  // No XEmbed tray on the test display: the icon is nowhere, and says so.
  EXPECT_EQ(invoke("main", "tray|rect", {{"rid", tray["rid"]}}),
            json({{"error", "the icon is in no notification area"}}));

  // A left click shows the menu instead of reporting the activation.
  json menu = ok("menu|new");
  json item = ok("menu|new", {{"kind", "item"}, {"text", "Abrir"}});
  // The item is made on its own and only then put into the menu; both are passed by their rid.
  ok("menu|append", {{"rid", menu["rid"]}, {"items", {item["rid"]}}});
  ok("tray|set_menu", {{"rid", tray["rid"]}, {"menu", menu["rid"]}});
  ok("tray|set_show_menu_on_left_click", {{"rid", tray["rid"]}, {"show", true}});
  auto menuResource =
      commands::resources(*app_).get<gtk::MenuResource>(menu["rid"].get<std::uint64_t>(), "menu");
  ASSERT_TRUE(menuResource.ok());
  g_signal_emit_by_name(icon, "activate");
  EXPECT_TRUE(spinUntil(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(menuResource.value()->menu())) != FALSE; }, 5))
      << "the menu did not show on a left click";
  // An open menu holds the pointer and the keyboard, which would disturb the input of what
  // follows.
  gtk_menu_popdown(menuResource.value()->menu());
  G_GNUC_END_IGNORE_DEPRECATIONS

  ok("tray|remove_by_id", {{"id", "principal"}});
  EXPECT_EQ(ok("tray|get_by_id", {{"id", "principal"}}), nullptr);
  // Removal by id also ends the rid: a later call with the number must fail and not reach an icon
  // that is gone.
  EXPECT_TRUE(invoke("main", "tray|is_visible", {{"rid", tray["rid"]}}).contains("error"));
  EXPECT_EQ(invoke("main", "tray|remove_by_id", {{"id", "principal"}}),
            json({{"error", "no tray icon with id \"principal\""}}));
}

TEST_F(GtkCommands, MenuItemsOfEveryKindAndTheirPlaces) {
  auto& table = commands::resources(*app_);
  // These helpers lead from a command's answer to the GTK object behind its rid. They take the
  // lookup's success for granted, so they are for resources that the test has just made.
  auto gtkMenu = [&](const json& made) {
    return table.get<gtk::MenuResource>(made["rid"].get<std::uint64_t>(), "menu").value()->menu();
  };
  auto gtkItem = [&](const json& made) {
    return table.get<gtk::MenuItemResource>(made["rid"].get<std::uint64_t>(), "menu item")
        .value()
        ->item();
  };
  auto children = [](GtkMenu* menu) {
    std::vector<GtkWidget*> out;
    // The list belongs to the caller and is freed here, while the widgets in it still belong to
    // the menu.
    GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
  };
  auto accel = [](GtkMenuItem* item) {
    guint key = 0;
    GdkModifierType mods{};
    // Reads the shortcut from the accelerator label inside the item, which is what the user sees
    // next to the text.
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), &key, &mods);
    return std::pair<guint, int>(key, mods);
  };
  // The sample menu and its expected answers are shared command cases; this adapter lets them call
  // through the real page of this back end.
  const command_cases::Ok call = [&](const std::string& c, const json& a) { return ok(c, a); };
  const command_cases::SampleMenu made = command_cases::makeSampleMenu(call);
  const auto& [menu, save, wrap, line, more, inner, deep] = made;
  // Salvar, separator, Mais, Quebrar: as GTK holds them.
  const std::vector<GtkWidget*> shown = children(gtkMenu(menu));
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], GTK_WIDGET(gtkItem(save)));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(shown[1]));
  EXPECT_EQ(gtk_menu_item_get_submenu(GTK_MENU_ITEM(shown[2])), GTK_WIDGET(gtkMenu(inner)));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(shown[3])));
  EXPECT_EQ(accel(gtkItem(save)), (std::pair<guint, int>(GDK_KEY_S, GDK_CONTROL_MASK)));
  command_cases::expectSampleMenuAnswers(call, made);

  ok("menu|set_checked", {{"rid", wrap["rid"]}, {"checked", false}});
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(gtkItem(wrap))));
  EXPECT_EQ(ok("menu|is_checked", {{"rid", wrap["rid"]}}), false);
  // Replaces Ctrl+S. The label is read afterwards because the shortcut is shown beside the text
  // and must not become part of it.
  ok("menu|set_accelerator", {{"rid", save["rid"]}, {"accelerator", "Shift+F5"}});
  EXPECT_EQ(accel(gtkItem(save)), (std::pair<guint, int>(GDK_KEY_F5, GDK_SHIFT_MASK)));
  EXPECT_STREQ(gtk_menu_item_get_label(gtkItem(save)), "Salvar");
  EXPECT_TRUE(invoke("main", "menu|is_checked", {{"rid", save["rid"]}}).contains("error"));
  // "Mais" is an item of this very menu, so giving it the menu as its submenu would close a
  // circle.
  EXPECT_EQ(invoke("main", "menu|set_submenu", {{"rid", more["rid"]}, {"menu", menu["rid"]}}),
            json({{"error", "a menu cannot hold itself"}}));

  // A picked check item turns over and its listeners hear of it.
  ASSERT_EQ(js("main", R"(
    window.got = [];
    await window.__orvela_host__.listen("menu-item-activated", e => window.got.push(e.payload),
                                        {app: true});
    return true;)"),
            true);
  // The item was unchecked above, so one activation must leave it checked, in GTK as well as in
  // the command's answer, and report it once.
  gtk_menu_item_activate(gtkItem(wrap));
  spinUntil([] { return false; }, 0.3);
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(gtkItem(wrap))));
  EXPECT_EQ(ok("menu|is_checked", {{"rid", wrap["rid"]}}), true);
  EXPECT_EQ(js("main", "return window.got"),
            json::parse(R"([{"rid": )" + wrap["rid"].dump() + R"(, "id": "wrap"}])"));

  // Positions count from 0: "Salvar" is at 0 and the separator at 1. The answer names the item
  // taken out, and three of the four remain.
  EXPECT_EQ(ok("menu|remove_at", {{"rid", menu["rid"]}, {"position", 1}}),
            json({{"rid", line["rid"]}}));
  EXPECT_EQ(children(gtkMenu(menu)).size(), 3u);
  // Clearing empties this menu alone. The submenu that hung below "Mais" is a resource of its own
  // and keeps its item.
  ok("menu|clear", {{"rid", menu["rid"]}});
  EXPECT_TRUE(children(gtkMenu(menu)).empty());
  EXPECT_EQ(children(gtkMenu(inner)).size(), 1u);
}

TEST_F(GtkCommands, DevtoolsOpenAndClose) {
  // The inspector object exists for every web view; it has a web view of its own only while it is
  // open, which is what both waits look at.
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(viewOf("main")->view);
  ok("webview|internal_toggle_devtools");
  EXPECT_TRUE(spinUntil([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
  ok("webview|internal_toggle_devtools");
  EXPECT_TRUE(spinUntil([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));
}

TEST_F(GtkCommands, ExitClosesEveryWindow) {
  ok("window|create", {{"label", "another"}});
  // An exit code must be a whole number from 0 to 255. The refused calls must not close anything
  // either, so both windows are counted before the real exit.
  for (json code : {json(256), json(-1), json("0"), json(1.5)}) {
    EXPECT_TRUE(invoke("main", "app|exit", {{"code", code}}).contains("error")) << code;
  }
  EXPECT_EQ(app_->windows().size(), 2u);
  fire("main", "app|exit");
  EXPECT_TRUE(spinUntil([&] { return app_->windows().empty(); }));
}

// The run ends with the code the call asked for once the last window is gone.
TEST_F(GtkCommands, ExitKeepsTheRequestedCodeForTheEndOfTheRun) {
  fire("main", "app|exit", {{"code", 7}});
  EXPECT_TRUE(spinUntil([&] { return app_->windows().empty(); }));
  EXPECT_EQ(core_->exitCode(), 7);
  // The core is shared by the suite, so the code is put back to 0 and does not become the result
  // of later tests. SetUp makes a new main window for them.
  core_->setExitCode(0);
}

// A web engine that hands its web view over after the window exists (WebView2 does), played by
// the test build's delay: what the core is asked to do waits for it, in order, and goes to the
// page it was meant for.
TEST_F(GtkCommands, WebviewsReadyLaterGetWhatWaitedForThem) {
  // Set only around the call that creates the window, so that no other web view is delayed. 1500
  // ms leaves time for the checks that need the web view to be still pending, and the two
  // assertions on isReady confirm that it is.
  setenv("ORVELA_TEST_WEBVIEW_DELAY_MS", "1500", 1);
  json created = ok("window|create", {{"label", "late"}, {"title", "Depois"}});
  unsetenv("ORVELA_TEST_WEBVIEW_DELAY_MS");
  EXPECT_EQ(created, json({{"label", "late"}}));
  gtk::GtkWindowCore* late = gtkOf("late");
  ASSERT_NE(late, nullptr);
  ASSERT_FALSE(late->isReady("late"));
  // Queued behind the first page: it runs in that page, not in the blank one before it.
  late->runScript("late", "window.queued = location.href");
  // Calls about the pending window and web view work while it waits.
  EXPECT_EQ(ok("window|title", {{"label", "late"}}), "Depois");
  EXPECT_EQ(ok("webview|get_all_webviews"), json::parse(R"([{"label":"main","windowLabel":"main"},
                                                           {"label":"late","windowLabel":"late"}])"));
  // An event for a web view that is not ready yet is accepted, not refused as going to an unknown
  // target.
  EXPECT_EQ(invoke("main", "event|emit_to", {{"target", "late"}, {"event", "x"}}),
            json({{"ok", nullptr}}));
  EXPECT_TRUE(app_->webviewWindow("late"));
  spinUntil([] { return false; }, 0.5);
  // Nothing was loaded yet: the web view shows no address at all.
  ASSERT_FALSE(late->isReady("late"));
  EXPECT_EQ(webkit_web_view_get_uri(viewOf("late")->view), nullptr);
  EXPECT_TRUE(spinUntil([&] { return late->isReady("late"); }, 10));
  waitForBridge("late");
  // The script noted the address of the page it ran in. The local address shows that it waited for
  // the first real page; run too early, it would have noted the blank one or been lost with it.
  EXPECT_EQ(js("late", "return window.queued"), "orvela://localhost/");
  EXPECT_EQ(ok("window|title", {}, "late"), "Depois");
  ok("window|close", {{"label", "late"}});
  expectEventually("window|get_all_windows", {}, json({"main"}));
}

// A window made after the start whose web view fails later goes away; the application runs on.
TEST_F(GtkCommands, AWebviewThatFailsLaterTakesItsWindowAlong) {
  // The delay puts the failure after the answer to the create call. The page therefore sees a
  // success first, and the window is listed until the web view fails.
  setenv("ORVELA_TEST_WEBVIEW_DELAY_MS", "300", 1);
  setenv("ORVELA_TEST_FAIL_WEBVIEW", "1", 1);
  json created = invoke("main", "window|create", {{"label", "broken"}});
  unsetenv("ORVELA_TEST_FAIL_WEBVIEW");
  unsetenv("ORVELA_TEST_WEBVIEW_DELAY_MS");
  EXPECT_EQ(created, json({{"ok", {{"label", "broken"}}}}));
  EXPECT_EQ(ok("window|get_all_windows"), json({"main", "broken"}));
  expectEventually("window|get_all_windows", {}, json({"main"}));
  // A failing web view counts as a failure to start only for the start itself. Here the
  // application is already running, so nothing may be recorded, and the main page must still
  // answer.
  EXPECT_FALSE(core_->startFailure());
  EXPECT_EQ(ok("app|version"), "0.1.0");
}

// What the second-launch handler relies on: restore, then focus. A hidden window stays hidden
// and the active one stays as it is.
TEST_F(GtkCommands, RestoreAndFocusLeaveHiddenAndActiveWindowsAlone) {
  ok("window|create", {{"label", "hidden"}, {"visible", false}});
  expectEventually("window|is_visible", {{"label", "hidden"}}, false);
  auto hidden = app_->webviewWindow("hidden");
  ASSERT_TRUE(hidden);
  // Both calls report success for a hidden window although they leave it hidden: a hidden window
  // is not a minimised one, and asking for the focus must not map it.
  EXPECT_TRUE(hidden->restoreIfMinimised().ok());
  EXPECT_TRUE(hidden->setFocus().ok());
  // Waits before looking, because the window manager would show a wrongly mapped window only after
  // a moment.
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(ok("window|is_visible", {{"label", "hidden"}}), false);
  ok("window|close", {{"label", "hidden"}});

  auto main = app_->webviewWindow("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->setFocus().ok());
  expectEventually("window|is_focused", {}, true);
  // Recorded once the window has the focus. Restoring a window that is not minimised could make
  // the window manager place it anew, and an equal position afterwards rules that out.
  json before = ok("window|outer_position");
  EXPECT_TRUE(main->restoreIfMinimised().ok());
  EXPECT_TRUE(main->setFocus().ok());
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(ok("window|is_focused"), true);
  EXPECT_EQ(ok("window|is_minimized"), false);
  EXPECT_EQ(ok("window|outer_position"), before);
}

}  // namespace
}  // namespace orvela::host
