// The Win32 back end's bridge commands through the core's bridge entry, on real windows of this
// process under Wine, with the stand-in engine (tests/win32/standin/) as the WebView2 runtime.
// The access table grants every catalogued command to local pages, so the commands that the
// shipped table keeps from pages run too. What a command did is read back with Win32's own
// queries (GetWindowTextW, GetClientRect, GetWindowRect, window styles, IsIconic and IsZoomed,
// the foreground window, the menu's items, Shell_NotifyIconW, the stand-in's view windows) and,
// for events and engine calls, from the stand-in's log of what the host posted to the page.

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <uxtheme.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/access/catalogue.h"
#include "host/core/backend.h"
#include "host/core/commands_support.h"
#include "host/core/page_bridge.h"
#include "host/win32/commands_win32.h"
#include "host/win32/utf16.h"
#include "host/win32/window.h"
#include "host/win32/window_icon.h"
#include "tests/support/command_cases.h"
#include "tests/win32/support/standin_runtime.h"

namespace orvela::host::win32 {
namespace {

using nlohmann::json;

// Gives the client area in pixels. GetClientRect puts left and top at 0, so the differences are
// plain width and height, and the zeroed rectangle makes a call that fails read as 0 x 0.
SIZE clientSize(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Screen coordinates of the whole window, frame included, with right and bottom one past the last
// pixel. A window at (100, 80) that is 300 wide therefore has right 400.
RECT windowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// The style bits sit in the low 32 bits of the value, so the cast loses nothing and lets callers
// mask with the WS_ constants. WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so a test for a
// full caption must compare the masked value with WS_CAPTION rather than with zero.
DWORD styleOf(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
}

// Text beyond 255 characters is cut off, because the buffer also holds the terminator. A window
// without a title, or a call that fails, gives an empty string.
std::wstring windowText(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return text;
}

// Builds the same object that the size commands answer with, so a test can compare the whole
// answer at once and also notices a missing or an extra field.
json sizeOf(SIZE s) {
  return {{"width", s.cx}, {"height", s.cy}};
}

// The counterpart of sizeOf for positions. LONG keeps negative coordinates, which are valid on a
// desktop with a monitor left of or above the primary one.
json pointOf(LONG x, LONG y) {
  return {{"x", x}, {"y", y}};
}

// When the value does not fit, GetEnvironmentVariableW returns the size it needs instead of
// copying, which is at least MAX_PATH. Both that case and an unset variable therefore give an
// empty string, and callers must check for it.
std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? value : L"";
}

// The icon is in the notification area: only an icon there can be modified.
bool trayIconShown(HWND owner, UINT id) {
  // The shell finds an icon by its window and id together. With uFlags at 0 the modify request
  // carries no change, so it works as a pure question: it succeeds for an icon that is there and
  // fails for one that is not, and leaves tooltip, picture and message alone.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = id;
  data.uFlags = 0;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// A pop-up menu on the screen: its window, and the menu it shows.
HWND shownMenuWindow() {
  // "#32768" is the system's window class for menus. FindWindowW looks at top-level windows of the
  // whole desktop, not of this process alone, so a menu opened by another program during the run
  // would be found too.
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu && IsWindowVisible(menu) ? menu : nullptr;
}

// While a menu's own loop runs: acts on the menu from a timer of this thread.
class DuringMenu {
 public:
  // A shown menu runs a message loop of its own, so the test's code after the call that opened it
  // may not continue until the menu is gone. That loop still dispatches timer messages, which is
  // how tick gets control meanwhile. Construct the object before the menu can open, and keep one
  // at a time, since current_ holds a single instance.
  explicit DuringMenu(std::function<void(HWND menuWindow)> act) {
    current_ = this;
    act_ = std::move(act);
    // Without a window the id passed in is ignored and the system returns a new one. That returned
    // id must be kept, because KillTimer needs it.
    timer_ = SetTimer(nullptr, 0, 100, &DuringMenu::tick);
  }
  // Ends the timer before current_ is cleared. The tests put the object in a block of its own so
  // that this has happened before the next menu opens; a timer left running would act on that one.
  ~DuringMenu() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool acted() const { return acted_; }
  HMENU shown() const { return shown_; }

 private:
  // Runs every 100 ms until a menu is visible, then acts once. Ticks that come before the menu
  // shows do nothing, and so do those that come after the action.
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    DuringMenu* self = current_;
    if (!self || self->acted_) return;
    HWND menu = shownMenuWindow();
    if (!menu) return;
    // MN_GETHMENU asks the menu window which HMENU it displays. It is asked before act_ runs,
    // because the action may close the menu and take the window with it.
    self->shown_ = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
    // Set before the call, so that a tick dispatched while act_ is still running cannot start the
    // action a second time.
    self->acted_ = true;
    self->act_(menu);
  }
  // A timer procedure gets no pointer from its creator, so tick reaches the object through this
  // static.
  static inline DuringMenu* current_ = nullptr;
  std::function<void(HWND)> act_;
  UINT_PTR timer_ = 0;
  bool acted_ = false;
  HMENU shown_ = nullptr;
};

// The title the stand-in engine gives the run's first page.
constexpr const char* kPageTitle = "Página de teste ✓";

// Wine's own export, absent from Windows.
bool underWine() {
  // ntdll is loaded in every Windows process, so the handle is borrowed without loading or
  // releasing anything. The address of the export, if there is one, turns into true.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

class Win32Commands : public ::testing::Test {
 protected:
  // The order matters: the runtime is registered and both environment variables are set before the
  // core is made, so that they are in place by the time the first web view starts.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::registerRuntime(
        test::installStandIn(ORVELA_STANDIN, L"orvela-commands-test-runtime")));
    log_ = test::tempFolder() + L"orvela-commands-test-standin.jsonl";
    // Drops the records of an earlier run, so the log holds this run's lines alone.
    DeleteFileW(log_.c_str());
    SetEnvironmentVariableW(L"ORVELA_STANDIN_LOG", log_.c_str());
    // The first page of the run gets a title, as a page sets its own.
    const std::wstring script = test::tempFolder() + L"orvela-commands-test-script.txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the variable names the file. Binary mode keeps the line ends as a single "\n".
    std::ofstream(toUtf8(script), std::ios::binary)
        << "wait-controller\ntitle " << kPageTitle << "\n";
    SetEnvironmentVariableW(L"ORVELA_STANDIN_SCRIPT", script.c_str());
    core_ = std::make_shared<detail::AppCore>(command_cases::grantingEveryCommand(),
                                              detail::makeDefaultBackend());
    // A failure to start is kept as text here and asserted in SetUp, so each test reports the
    // reason instead of going on with a back end that did not start.
    auto started = core_->backend().init(*core_);
    initError_ = started ? "" : started.error().message;
  }
  // The windows go first, and the loop then runs for 200 ms so that messages they left behind are
  // handled while the core still exists. After that the core is released, and the runtime is
  // unregistered last, when nothing uses it any more.
  static void TearDownTestSuite() {
    if (!core_) return;
    for (const auto& w : core_->windows()) DestroyWindow(hwndOf(w));
    pump(200);
    core_.reset();
    test::unregisterRuntime();
  }

  void SetUp() override {
    ASSERT_EQ(initError_, "");
    // A fresh App for each test over the shared core, so what belongs to the application itself
    // carries over between tests.
    app_.emplace(core_);
    // Every test starts from the main window alone, its web view ready.
    for (const auto& w : app_->windows()) {
      // Destroys the window directly instead of asking it to close, so no listener or page gets a
      // say. The pump after the loop lets the application take note of it.
      if (w.label() != "main") DestroyWindow(hwndOf(w));
    }
    pump(50);
    // This holds only when "main" exists and has a single web view. It fails after a test that
    // closed the main window, and also when a second web view was left in it, as
    // SecondWebviewInAWindow shows. In both cases everything is destroyed and a new 800 x 600 main
    // window is made.
    if (!app_->webviewWindow("main")) {
      for (const auto& w : app_->windows()) DestroyWindow(hwndOf(w));
      pump(50);
      WindowAttributes attributes;
      attributes.label = "main";
      attributes.title = "Orvela";
      attributes.innerSize = {800, 600};
      ASSERT_TRUE(app_->createWindow(attributes).ok());
    }
    // A web view gets ready some time after its window is made, so the loop has to run meanwhile.
    // The window is looked up again on each pass rather than kept as a pointer.
    ASSERT_TRUE(pumpUntil([&] { return windowOf("main") && windowOf("main")->isReady("main"); }))
        << "the main web view never became ready";
    // Taken last, so that what the engine logged while the main window was being prepared does not
    // count as the test's own records in logged().
    logStart_ = logLines().size();
  }

  // The cast is unchecked. It holds because the core was built with this platform's default back
  // end, whose windows are Win32WindowCore objects.
  static HWND hwndOf(const Window& w) {
    return static_cast<Win32WindowCore*>(w.core().get())->hwnd();
  }
  // Looks the window up by its label at each call, so it gives the present handle after a window
  // was destroyed and made again. Null means that no window has the label.
  HWND hwnd(std::string_view label = "main") {
    for (const auto& w : app_->windows())
      if (w.label() == label) return hwndOf(w);
    return nullptr;
  }
  // The pointer is borrowed from the window list and does not keep the window alive; do not hold
  // it across a step that may close the window.
  Win32WindowCore* windowOf(std::string_view label) {
    for (const auto& w : app_->windows())
      if (w.label() == label) return static_cast<Win32WindowCore*>(w.core().get());
    return nullptr;
  }

  // Runs the loop for a while.
  static void pump(DWORD milliseconds) {
    // The condition never holds, so the loop runs for the whole time. The timeout is the expected
    // end here, and the false it returns is dropped.
    pumpUntil([] { return false; }, milliseconds);
  }
  // Runs the loop until done() holds; false when it did not within the time.
  static bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds = 10000) {
    // Each pass empties the message queue, then tests the condition, then the time. So the
    // messages are handled at least once even with a time of 0, and a condition met during the
    // last pass still counts. The time is not checked while a message is being dispatched: a menu
    // or a drag that runs its own loop in there can exceed it.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (done()) return true;
      if (GetTickCount64() >= end) return false;
      // Sleeps until a message comes, but for 10 ms at most. The upper limit is needed because
      // some conditions change without any message to this thread, such as new lines in the log
      // file or the end of another thread.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }

  // The stand-in's log: one JSON object a line.
  static std::vector<json> logLines() {
    // Reads the whole file again at each call, so a caller that polls sees the lines added since
    // the last time. A file that is not there yet gives an empty list.
    std::vector<json> lines;
    std::ifstream in(toUtf8(log_));
    for (std::string line; std::getline(in, line);) {
      // With exceptions turned off a bad line is marked as discarded. This skips a line that is
      // still being written; it parses on a later call, once it is complete.
      json record = json::parse(line, nullptr, false);
      if (!record.is_discarded()) lines.push_back(std::move(record));
    }
    return lines;
  }
  // The stand-in's records of one kind since the test began.
  static std::vector<json> logged(const char* ev) {
    // logStart_ counts parsed records, the same unit as the index here. With 12 records at the
    // start of the test, the search begins at index 12, the thirteenth.
    std::vector<json> out;
    std::vector<json> lines = logLines();
    for (std::size_t i = logStart_; i < lines.size(); ++i)
      if (lines[i].value("ev", "") == ev) out.push_back(lines[i]);
    return out;
  }

  // {"ok": value} or {"error": text}, as the page sees the call.
  json invoke(const std::string& command, const json& args = json::object(),
              std::string_view webview = "main") {
    // Sends a command the way a page would: finds the window that holds the web view, describes
    // the calling page as a local top document, and hands the message over as JSON text, so that
    // parsing and the access check run as well.
    std::shared_ptr<detail::WindowCore> window;
    for (const auto& w : app_->windows())
      if (w.core()->hasWebview(webview)) window = w.core();
    // An unknown web view gives the same shape as a refused command, so callers need no separate
    // case for it.
    if (!window) return json{{"error", "no web view " + std::string(webview)}};
    BridgeOrigin origin;
    origin.window = window;
    origin.webviewLabel = std::string(webview);
    origin.url = "orvela://localhost/";
    origin.sender = {true, "orvela://localhost"};  // the local page's top document
    origin.local = true;
    // The tables of changes write {} for "no arguments", which makes a null JSON value and not an
    // empty object. It is turned into an object here.
    const json message = {{"command", command}, {"args", args.is_null() ? json::object() : args}};
    auto result = handleBridgeMessage(*app_, message.dump(), origin);
    if (!result) return json{{"error", result.error().message}};
    return json{{"ok", result.value()}};
  }

  // For a command that must succeed. A failure is recorded together with the command and its
  // arguments, and the test goes on with a null value, since a function that returns a value
  // cannot use ASSERT.
  json ok(const std::string& command, const json& args = json::object(),
          std::string_view webview = "main") {
    json outcome = invoke(command, args, webview);
    EXPECT_TRUE(outcome.contains("ok")) << command << " " << args << ": " << outcome;
    return outcome.value("ok", json());
  }

  // For a command that must be refused. If it succeeds after all, the failure is recorded and the
  // text is empty, so a caller's check of the wording fails too.
  std::string error(const std::string& command, const json& args = json::object()) {
    json outcome = invoke(command, args);
    EXPECT_TRUE(outcome.contains("error")) << command << " " << args << ": " << outcome;
    return outcome.value("error", "");
  }

  // The events the page got for its listener `handler`: what the host posted to it.
  std::vector<json> eventsFor(std::uint64_t handler) {
    // A logged post carries its message as JSON text in "data", so it is parsed a second time
    // here. A message without a handler counts as handler 0, which is why the tests register their
    // listeners under other numbers.
    std::vector<json> out;
    for (const json& post : logged("host-post")) {
      json message = json::parse(post.value("data", ""), nullptr, false);
      if (message.is_object() && message.value("handler", std::uint64_t{0}) == handler) {
        out.push_back(message["event"]);
      }
    }
    return out;
  }
  // Waits for n events of the listener.
  std::vector<json> awaitEvents(std::uint64_t handler, std::size_t n) {
    // The last pass leaves its result in out, whether or not the count was reached. After 5
    // seconds the list may be shorter than n, and it can also be longer, so callers compare the
    // count or the whole list.
    std::vector<json> out;
    pumpUntil([&] { return (out = eventsFor(handler)).size() >= n; }, 5000);
    return out;
  }

  // Shared by the whole suite. Its release in TearDownTestSuite has to come after the windows are
  // gone.
  static inline std::shared_ptr<detail::AppCore> core_;
  static inline std::string initError_;
  static inline std::wstring log_;
  // Static because logged() is, but set anew by each SetUp.
  static inline std::size_t logStart_ = 0;
  std::optional<App> app_;
};

// --- Windows --------------------------------------------------------------------------------

TEST_F(Win32Commands, WindowQueriesAnswerWhatWin32Reports) {
  HWND main = hwnd();
  ASSERT_NE(main, nullptr);
  // The run's first page, titled by the engine; the window keeps its own title.
  EXPECT_TRUE(pumpUntil([&] {
    // Asked again and again, because the title comes from the engine's script some time after the
    // web view is ready. It uses invoke rather than ok, so that an early answer of another kind
    // does not fail the test.
    return invoke("webview|document_title") == json({{"ok", kPageTitle}});
  })) << invoke("webview|document_title");
  // 96 dots per inch is scale 1, so 120 gives 1.25 and 144 gives 1.5.
  EXPECT_EQ(ok("window|scale_factor"), GetDpiForWindow(main) / 96.0);
  EXPECT_EQ(ok("window|title"), "Orvela");
  EXPECT_EQ(ok("window|inner_size"), sizeOf(clientSize(main)));
  const RECT outer = windowRect(main);
  EXPECT_EQ(ok("window|outer_size"), sizeOf({outer.right - outer.left, outer.bottom - outer.top}));
  EXPECT_EQ(ok("window|outer_position"), pointOf(outer.left, outer.top));
  // The inner position is where the client area's own (0, 0) lies on the screen, that is, the
  // outer position moved by the left border and the title bar.
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  EXPECT_EQ(ok("window|inner_position"), pointOf(origin.x, origin.y));
  EXPECT_EQ(ok("window|is_visible"), true);
  EXPECT_EQ(ok("window|is_decorated"), true);
  EXPECT_EQ(ok("window|is_resizable"), true);
  EXPECT_EQ(ok("window|is_minimized"), false);
  EXPECT_EQ(ok("window|is_maximized"), false);
  EXPECT_EQ(ok("window|is_fullscreen"), false);
  // A braced list of plain strings becomes a JSON array, here ["main"], while a list of pairs such
  // as {{"ok", value}} becomes an object. Keep this in mind when adding expected values.
  EXPECT_EQ(ok("window|get_all_windows"), json({"main"}));
  EXPECT_EQ(ok("app|supports_multiple_windows"), true);

  // Monitors as GetMonitorInfoW describes them; the one monitor of Wine's display.
  json monitors = ok("window|available_monitors");
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM list) -> BOOL {
        // The callback has to be a plain function and can capture nothing, so the vector comes in
        // through the LPARAM. Returning TRUE keeps the enumeration going.
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(m);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  ASSERT_EQ(monitors.size(), handles.size());
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &info));
  json current = ok("window|current_monitor");
  EXPECT_EQ(current["name"], toUtf8(info.szDevice));
  EXPECT_EQ(current["position"], pointOf(info.rcMonitor.left, info.rcMonitor.top));
  EXPECT_EQ(current["size"], sizeOf({info.rcMonitor.right - info.rcMonitor.left,
                                     info.rcMonitor.bottom - info.rcMonitor.top}));
  // The work area is the monitor less the taskbar and other docked bars, so it can be smaller than
  // the size checked above it.
  EXPECT_EQ(current["workArea"]["size"],
            sizeOf({info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top}));
  EXPECT_GT(current["scaleFactor"].get<double>(), 0);
  // The point (0, 0) is the top left corner of the primary monitor, whatever the arrangement of
  // the others. info is reused, and the flag checked below confirms that it now describes the
  // primary one.
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_EQ(ok("window|primary_monitor")["name"], toUtf8(info.szDevice));
  EXPECT_TRUE(info.dwFlags & MONITORINFOF_PRIMARY);
}

TEST_F(Win32Commands, WindowChangesShowInWin32) {
  HWND main = hwnd();
  ASSERT_NE(main, nullptr);
  // The title goes in as UTF-8 and is read from the window as UTF-16, so the accented letter and
  // the check mark would show a wrong conversion in either direction.
  ok("window|set_title", {{"title", "Outro título ✓"}});
  EXPECT_EQ(windowText(main), L"Outro t\u00edtulo \u2713");
  EXPECT_EQ(ok("window|title"), "Outro título ✓");

  ok("window|set_size", {{"width", 640}, {"height", 480}});
  // set_size means the client area. The frame is added around it, so this compares with
  // GetClientRect and not with the window's rectangle.
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 640}, {"height", 480}}));
  EXPECT_EQ(ok("window|inner_size"), json({{"width", 640}, {"height", 480}}));
  // The smallest size holds against a smaller request and when dragged (WM_GETMINMAXINFO), and
  // can be lifted again.
  ok("window|set_min_size", {{"width", 700}, {"height", 500}});
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 700}, {"height", 500}}));
  ok("window|set_size", {{"width", 300}, {"height", 300}});
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 700}, {"height", 500}}));
  MINMAXINFO limits{};
  // Asks the window as the system does when the user drags an edge. The answer is in whole-window
  // pixels, frame included. As the window now sits exactly at its smallest size, its own outer
  // rectangle is the value to expect.
  SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const RECT outer = windowRect(main);
  EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, outer.bottom - outer.top);
  // Null for both sides removes the limit. Without this step the 300 x 300 request below would
  // again end at 700 x 500.
  ok("window|set_min_size", {{"width", nullptr}, {"height", nullptr}});
  ok("window|set_size", {{"width", 300}, {"height", 300}});
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 300}, {"height", 300}}));

  ok("window|set_position", {{"x", 100}, {"y", 80}});
  EXPECT_EQ(windowRect(main).left, 100);
  EXPECT_EQ(windowRect(main).top, 80);
  EXPECT_EQ(ok("window|outer_position"), pointOf(100, 80));
  ok("window|center");
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT centred = windowRect(main);
  // Compares the free space on both sides. An odd remainder cannot be halved: 667 spare pixels
  // become 333 and 334, hence the tolerance of 1.
  EXPECT_NEAR(centred.left - monitor.rcWork.left, monitor.rcWork.right - centred.right, 1);
  EXPECT_NEAR(centred.top - monitor.rcWork.top, monitor.rcWork.bottom - centred.bottom, 1);

  // Frame styles change, the client area stays as it was.
  const SIZE client = clientSize(main);
  // Both the sizing border and the maximise button go. The border changes the thickness of the
  // frame, so the window's outer rectangle has to be adjusted for the client area to keep its
  // size, which is what the last check of this step compares.
  ok("window|set_resizable", {{"resizable", false}});
  EXPECT_FALSE(styleOf(main) & WS_THICKFRAME);
  EXPECT_FALSE(styleOf(main) & WS_MAXIMIZEBOX);
  EXPECT_EQ(ok("window|is_resizable"), false);
  EXPECT_EQ(sizeOf(clientSize(main)), sizeOf(client));
  // A window that cannot be resized is not maximised by the title-bar toggle.
  ok("window|internal_toggle_maximize");
  EXPECT_FALSE(IsZoomed(main));
  ok("window|set_resizable", {{"resizable", true}});
  EXPECT_TRUE(styleOf(main) & WS_THICKFRAME);
  EXPECT_TRUE(styleOf(main) & WS_MAXIMIZEBOX);
  ok("window|set_decorations", {{"decorations", false}});
  // Compares the whole two-bit mask, because one of the bits may remain for a border after the
  // title bar is gone.
  EXPECT_NE(styleOf(main) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_EQ(ok("window|is_decorated"), false);
  EXPECT_EQ(sizeOf(clientSize(main)), sizeOf(client));
  // No title bar left: the window is its client area and its sizing border.
  const RECT bare = windowRect(main);
  // The height left over beside the client area must be less than a title bar alone would take,
  // which shows that the space is really gone and not just the style bit.
  EXPECT_LT(bare.bottom - bare.top - client.cy, GetSystemMetrics(SM_CYCAPTION));
  ok("window|set_decorations", {{"decorations", true}});
  EXPECT_EQ(styleOf(main) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_EQ(sizeOf(clientSize(main)), sizeOf(client));

  // One step: the command, the query that must then give the expected answer, and the same fact
  // read from Win32 directly, so a command that merely remembers its own setting does not pass.
  struct Change {
    const char* command;
    json args;
    const char* query;
    json expected;
    std::function<bool()> win32;
    const char* what;
  };
  // The rows run in this order on the same window and build on each other: each state is entered
  // by one row and left by a later one, and the toggle rows need the unmaximised window that the
  // row before them leaves. The always-on-top rows ask is_visible, so their real check is the
  // style bit.
  const Change changes[] = {
      {"window|maximize",
       {},
       "window|is_maximized",
       true,
       [&] { return IsZoomed(main) != 0; },
       "IsZoomed"},
      {"window|unmaximize",
       {},
       "window|is_maximized",
       false,
       [&] { return !IsZoomed(main); },
       "not IsZoomed"},
      {"window|internal_toggle_maximize",
       {},
       "window|is_maximized",
       true,
       [&] { return IsZoomed(main) != 0; },
       "IsZoomed"},
      {"window|internal_toggle_maximize",
       {},
       "window|is_maximized",
       false,
       [&] { return !IsZoomed(main); },
       "not IsZoomed"},
      {"window|minimize",
       {},
       "window|is_minimized",
       true,
       [&] { return IsIconic(main) != 0; },
       "IsIconic"},
      {"window|unminimize",
       {},
       "window|is_minimized",
       false,
       [&] { return !IsIconic(main) && IsWindowVisible(main); },
       "shown again"},
      {"window|hide",
       {},
       "window|is_visible",
       false,
       [&] { return !IsWindowVisible(main); },
       "not IsWindowVisible"},
      {"window|show",
       {},
       "window|is_visible",
       true,
       [&] { return IsWindowVisible(main) != 0; },
       "IsWindowVisible"},
      {"window|set_focus",
       {},
       "window|is_focused",
       true,
       [&] { return GetForegroundWindow() == main; },
       "the foreground window"},
      {"window|set_always_on_top",
       {{"alwaysOnTop", true}},
       "window|is_visible",
       true,
       [&] { return (GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; },
       "WS_EX_TOPMOST"},
      {"window|set_always_on_top",
       {{"alwaysOnTop", false}},
       "window|is_visible",
       true,
       [&] { return (GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0; },
       "no WS_EX_TOPMOST"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(invoke(c.command, c.args), json({{"ok", nullptr}}));
    // Lets the messages that follow a state change reach the window before it is asked.
    pump(20);
    EXPECT_EQ(ok(c.query), c.expected);
    EXPECT_TRUE(c.win32()) << "Win32 does not show " << c.what;
  }

  // Each row breaks one rule: a zero width, text for a number, a fraction, a number for a boolean,
  // a missing title, null for a boolean, a negative limit, and a label that no window has.
  const std::pair<const char*, json> wrong[] = {
      {"window|set_size", {{"width", 0}, {"height", 10}}},
      {"window|set_size", {{"width", "10"}, {"height", 10}}},
      {"window|set_position", {{"x", 1.5}, {"y", 0}}},
      {"window|set_resizable", {{"resizable", 1}}},
      {"window|set_title", json::object()},
      {"window|set_fullscreen", {{"fullscreen", nullptr}}},
      {"window|set_min_size", {{"width", -1}}},
      {"window|inner_size", {{"label", "nowhere"}}},
  };
  for (const auto& [command, args] : wrong) EXPECT_FALSE(error(command, args).empty()) << command;
}

TEST_F(Win32Commands, FullscreenCoversTheMonitorAndGivesTheWindowBack) {
  HWND main = hwnd();
  ok("window|set_size", {{"width", 500}, {"height", 400}});
  ok("window|set_position", {{"x", 60}, {"y", 40}});
  // Where the window must return to. Only its corner is compared at the end, as the size is
  // changed on purpose while it is full screen.
  const RECT before = windowRect(main);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);

  ok("window|set_fullscreen", {{"fullscreen", true}});
  EXPECT_EQ(ok("window|is_fullscreen"), true);
  const RECT full = windowRect(main);
  // The whole monitor and not the work area, so the window covers the taskbar too.
  EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));
  EXPECT_EQ(sizeOf(clientSize(main)), sizeOf({monitor.rcMonitor.right - monitor.rcMonitor.left,
                                              monitor.rcMonitor.bottom - monitor.rcMonitor.top}));
  // With neither a title bar nor a sizing border the client area equals the window, which is why
  // both sizes above match the monitor's.
  EXPECT_FALSE(styleOf(main) & (WS_CAPTION | WS_THICKFRAME));
  // Queries answer for the window it goes back to; a change waits for it.
  EXPECT_EQ(ok("window|is_decorated"), true);
  // The request is remembered instead of applied: the query answers it at once, and the missing
  // WS_THICKFRAME after leaving full screen shows that it took effect then.
  ok("window|set_resizable", {{"resizable", false}});
  EXPECT_EQ(ok("window|is_resizable"), false);
  // Also kept for later. It is the size that the window has when it leaves full screen, instead of
  // the 500 x 400 it had before.
  ok("window|set_size", {{"width", 520}, {"height", 410}});
  EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));

  ok("window|set_fullscreen", {{"fullscreen", false}});
  EXPECT_EQ(ok("window|is_fullscreen"), false);
  const RECT after = windowRect(main);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 520}, {"height", 410}}));
  EXPECT_EQ(styleOf(main) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_FALSE(styleOf(main) & WS_THICKFRAME);
  // The main window is shared with the tests that follow, so it gets its sizing border back.
  ok("window|set_resizable", {{"resizable", true}});

  // From maximised and back to maximised.
  ok("window|maximize");
  ok("window|set_fullscreen", {{"fullscreen", true}});
  // Full screen is not the maximised state: that state is dropped on the way in, has to be
  // remembered, and comes back on the way out.
  EXPECT_FALSE(IsZoomed(main));
  ok("window|set_fullscreen", {{"fullscreen", false}});
  EXPECT_TRUE(IsZoomed(main));
  ok("window|unmaximize");
}

TEST_F(Win32Commands, FurtherWindowStatesShowInWin32) {
  HWND main = hwnd();
  ASSERT_NE(main, nullptr);
  // Returns a question to be asked later. The handle and the bit are copied into it, so it reads
  // the style at the time of the call, after the command has run, and not when the table is built.
  auto style = [main](DWORD bit) {
    return std::function<bool()>([=] { return (styleOf(main) & bit) != 0; });
  };
  auto exStyle = [main](DWORD bit) {
    return std::function<bool()>(
        [=] { return (static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE)) & bit) != 0; });
  };
  // The close button follows the Close entry of the system menu: greyed there, it is disabled in
  // the title bar too. FALSE asks for the window's present menu, where TRUE would reset it to the
  // default.
  auto closeEnabled = [main] {
    return (GetMenuState(GetSystemMenu(main, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0;
  };
  // GW_HWNDLAST gives the lowest window among the siblings in the stacking order.
  auto lowest = [main] { return GetWindow(main, GW_HWNDLAST) == main; };
  auto enabled = [main] { return IsWindowEnabled(main) != FALSE; };
  // One step, as in WindowChangesShowInWin32, with the wanted Win32 answer in a field of its own.
  // This way one question serves both the row that sets a state and the row that lifts it.
  struct Change {
    const char* command;
    json args;
    const char* query;  // null: none
    json expected;
    std::function<bool()> win32;  // what Win32 says after the change
    bool win32Expected;
  };
  const Change changes[] = {
      {"window|set_maximizable",
       {{"maximizable", false}},
       "window|is_maximizable",
       false,
       style(WS_MAXIMIZEBOX),
       false},
      {"window|set_maximizable",
       {{"maximizable", true}},
       "window|is_maximizable",
       true,
       style(WS_MAXIMIZEBOX),
       true},
      {"window|set_minimizable",
       {{"minimizable", false}},
       "window|is_minimizable",
       false,
       style(WS_MINIMIZEBOX),
       false},
      {"window|set_minimizable",
       {{"minimizable", true}},
       "window|is_minimizable",
       true,
       style(WS_MINIMIZEBOX),
       true},
      {"window|set_closable",
       {{"closable", false}},
       "window|is_closable",
       false,
       closeEnabled,
       false},
      {"window|set_closable", {{"closable", true}}, "window|is_closable", true, closeEnabled, true},
      {"window|set_always_on_top",
       {{"alwaysOnTop", true}},
       "window|is_always_on_top",
       true,
       exStyle(WS_EX_TOPMOST),
       true},
      {"window|set_always_on_top",
       {{"alwaysOnTop", false}},
       "window|is_always_on_top",
       false,
       exStyle(WS_EX_TOPMOST),
       false},
      {"window|set_always_on_bottom",
       {{"alwaysOnBottom", true}},
       "window|is_always_on_bottom",
       true,
       lowest,
       true},
      {"window|set_enabled", {{"enabled", false}}, "window|is_enabled", false, enabled, false},
      {"window|set_enabled", {{"enabled", true}}, "window|is_enabled", true, enabled, true},
      {"window|set_skip_taskbar",
       {{"skip", true}},
       "window|is_skip_taskbar",
       true,
       exStyle(WS_EX_TOOLWINDOW),
       true},
      {"window|set_skip_taskbar",
       {{"skip", false}},
       "window|is_skip_taskbar",
       false,
       exStyle(WS_EX_TOOLWINDOW),
       false},
      {"window|set_focusable",
       {{"focusable", false}},
       nullptr,
       nullptr,
       exStyle(WS_EX_NOACTIVATE),
       true},
      {"window|set_focusable",
       {{"focusable", true}},
       nullptr,
       nullptr,
       exStyle(WS_EX_NOACTIVATE),
       false},
      {"window|set_ignore_cursor_events",
       {{"ignore", true}},
       nullptr,
       nullptr,
       exStyle(WS_EX_TRANSPARENT),
       true},
      {"window|set_ignore_cursor_events",
       {{"ignore", false}},
       nullptr,
       nullptr,
       exStyle(WS_EX_TRANSPARENT),
       false},
  };
  // Almost every row is undone by the one after it. The exception is always-on-bottom, which stays
  // in force for the check below the loop and is lifted there.
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(invoke(c.command, c.args), json({{"ok", nullptr}}));
    // Some settings have no query, so for those rows the extended style is the only evidence.
    if (c.query) {
      EXPECT_EQ(ok(c.query), c.expected);
    }
    EXPECT_EQ(c.win32(), c.win32Expected);
  }
  // Kept at the bottom when something tries to raise it, until the bound is lifted.
  SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(lowest());
  ok("window|set_always_on_bottom", {{"alwaysOnBottom", false}});
  EXPECT_EQ(ok("window|is_always_on_bottom"), false);

  ok("window|set_opacity", {{"opacity", 0.5}});
  BYTE alpha = 0;
  DWORD layered = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(main, nullptr, &alpha, &layered));
  // Opacity goes to a byte: 0.5 x 255 is 127.5, rounded up to 128.
  EXPECT_EQ(alpha, 128);
  ok("window|set_opacity", {{"opacity", 1}});
  // Full opacity takes the layered style away altogether, rather than leaving a layered window
  // with alpha 255.
  EXPECT_FALSE(exStyle(WS_EX_LAYERED)());

  // Sizes and places, as GetClientRect and GetWindowRect give them.
  ok("window|set_max_size", {{"width", 500}, {"height", 400}});
  ok("window|set_size", {{"width", 900}, {"height", 900}});
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 500}, {"height", 400}}));
  // No arguments at all lifts both the smallest and the largest size. The 900 x 700 request that
  // follows would otherwise stop at 500 x 400.
  ok("window|set_size_constraints", {});
  ok("window|set_size", {{"width", 900}, {"height", 700}});
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 900}, {"height", 700}}));
  // Here the numbers include the frame, unlike set_size, so they are compared with the window's
  // rectangle.
  ok("window|set_outer_size", {{"width", 640}, {"height", 480}});
  RECT outer = windowRect(main);
  EXPECT_EQ(sizeOf({outer.right - outer.left, outer.bottom - outer.top}),
            json({{"width", 640}, {"height", 480}}));
  // The two halves have different meanings: x and y place the outer corner of the window, while
  // width and height give the client area.
  ok("window|set_bounds", {{"x", 40}, {"y", 30}, {"width", 420}, {"height", 380}});
  outer = windowRect(main);
  EXPECT_EQ(pointOf(outer.left, outer.top), pointOf(40, 30));
  EXPECT_EQ(sizeOf(clientSize(main)), json({{"width", 420}, {"height", 380}}));
  // Places the corner of the client area, so the frame ends up left of and above (200, 150). The
  // pointer checks below count from this point.
  ok("window|set_inner_position", {{"x", 200}, {"y", 150}});
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  EXPECT_EQ(pointOf(origin.x, origin.y), pointOf(200, 150));

  // The pointer.
  ASSERT_TRUE(SetCursorPos(300, 250));
  EXPECT_EQ(ok("window|cursor_position"), pointOf(300, 250));
  ok("window|set_cursor_position", {{"x", 10}, {"y", 20}});
  POINT at{};
  GetCursorPos(&at);
  // set_cursor_position counts from the client area and GetCursorPos from the screen: (10, 20)
  // plus the inner position (200, 150) is (210, 170).
  EXPECT_EQ(pointOf(at.x, at.y), pointOf(210, 170));
  ok("window|set_cursor_grab", {{"grab", true}});
  RECT clip{}, client{};
  GetClipCursor(&clip);
  GetClientRect(main, &client);
  // Takes the rectangle as two points and moves both from client to screen coordinates, the ones
  // in which the clip rectangle is given.
  MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_TRUE(EqualRect(&clip, &client));
  ok("window|set_cursor_grab", {{"grab", false}});
  GetClipCursor(&clip);
  EXPECT_FALSE(EqualRect(&clip, &client));
  // What the window answers when the system asks for the cursor over its client area.
  ok("window|set_cursor_icon", {{"icon", "text"}});
  SendMessageW(main, WM_SETCURSOR, reinterpret_cast<WPARAM>(main),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // The system's own cursors are shared, so loading the same one again gives the same handle and
  // the handles can be compared.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
  ok("window|set_cursor_visible", {{"visible", false}});
  SendMessageW(main, WM_SETCURSOR, reinterpret_cast<WPARAM>(main),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // A hidden pointer is a null cursor. The window has to give it each time it is asked, since the
  // system sends WM_SETCURSOR on pointer movement.
  EXPECT_EQ(GetCursor(), nullptr);
  ok("window|set_cursor_visible", {{"visible", true}});
  ok("window|set_cursor_icon", {{"icon", "default"}});

  // The icon the window hands out.
  const json image = ok(
      "image|new", {{"width", 16}, {"height", 16}, {"rgba", std::vector<int>(16 * 16 * 4, 200)}});
  ok("window|set_icon", {{"icon", image["rid"]}});
  // The window lends its icon handle: it is read here and not destroyed. The width of 16 shows
  // that the page's own picture is used for the big icon too, without being scaled.
  auto icon = iconToRgba(reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_BIG, 0)));
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 16u);

  ok("window|set_theme", {{"theme", "dark"}});
  EXPECT_EQ(ok("window|theme"), "dark");
  ok("window|set_theme", {{"theme", nullptr}});
  // Null gives the choice back, so the window reports the theme that the application now follows.
  EXPECT_EQ(ok("window|theme"), currentTheme(*app_));

  json monitor = ok("window|monitor_from_point", {{"x", 5}, {"y", 5}});
  EXPECT_EQ(monitor["name"], ok("window|primary_monitor")["name"]);
  // A point on no monitor answers null, and not the nearest monitor as some Win32 calls would.
  EXPECT_EQ(ok("window|monitor_from_point", {{"x", -50000}, {"y", 0}}), nullptr);

  // What Windows cannot do, or cannot do now, is an error that says so.
  EXPECT_EQ(error("window|set_visible_on_all_workspaces", {{"visible", true}}),
            "Windows lets no program show a window on every virtual desktop");
  EXPECT_EQ(error("window|set_shadow", {{"shadow", false}}),
            "Windows draws the shadow of every window with a title bar");
  // Without a title bar the compositor draws it, as far as this system's compositor takes the
  // frame on a window of the test's own.
  {
    HWND bare = CreateWindowExW(0, L"STATIC", L"bare", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    using ExtendFn = HRESULT(WINAPI*)(HWND, const MARGINS*);
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    const auto extend = dwm ? reinterpret_cast<ExtendFn>(reinterpret_cast<void*>(
                                  GetProcAddress(dwm, "DwmExtendFrameIntoClientArea")))
                            : nullptr;
    const MARGINS one{1, 1, 1, 1};
    // The same request is made to the compositor on a separate window first, and its outcome
    // decides what the command must answer: no such function, accepted or refused. So the test
    // does not depend on what this system can do.
    const json expected = !extend ? json({{"error", "this Windows has no desktop compositor"}})
                          : SUCCEEDED(extend(bare, &one))
                              ? json({{"ok", nullptr}})
                              : json({{"error", "the desktop compositor refused the shadow"}});
    DestroyWindow(bare);
    // Released after the last use of extend, which points into this library.
    if (dwm) FreeLibrary(dwm);
    // Wine's takes it and draws no shadow: nothing else can be read there.
    if (underWine()) {
      EXPECT_EQ(expected, json({{"ok", nullptr}}));
    }
    // The command refuses a window that has a title bar, as checked above, so the bar goes for
    // this step and comes back after it.
    ok("window|set_decorations", {{"decorations", false}});
    EXPECT_EQ(invoke("window|set_shadow", {{"shadow", true}}), expected);
    ok("window|set_decorations", {{"decorations", true}});
  }
  EXPECT_EQ(error("window|start_dragging"), "dragging starts only while the mouse button is down");
  // Finding the text at position 0 means that the message begins with it. The rest of the wording
  // is left open.
  EXPECT_EQ(
      error("window|set_progress_bar", {{"state", "sideways"}}).rfind("argument \"state\"", 0), 0u);
  // Whether this system keeps a window out of captures and shows taskbar progress, asked of
  // Win32 directly on a window of the test's own: the command must give that outcome.
  HWND probe = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr);
  const bool affinityWorks = SetWindowDisplayAffinity(probe, WDA_MONITOR) != FALSE;
  bool taskbarWorks = false;
  {
    ITaskbarList3* taskbar = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskbarList3, reinterpret_cast<void**>(&taskbar))) &&
        taskbar) {
      // HrInit has to come before the other calls of the interface. The chain stops at the first
      // refusal, so true means that all three steps were accepted.
      taskbarWorks = SUCCEEDED(taskbar->HrInit()) &&
                     SUCCEEDED(taskbar->SetProgressValue(probe, 40, 100)) &&
                     SUCCEEDED(taskbar->SetProgressState(probe, TBPF_NORMAL));
      taskbar->Release();
    }
  }
  DestroyWindow(probe);
  // Wine: SetWindowDisplayAffinity fails, and its taskbar list takes progress without showing it.
  if (underWine()) {
    EXPECT_FALSE(affinityWorks) << "Wine now keeps windows out of captures";
    EXPECT_TRUE(taskbarWorks) << "Wine's taskbar list now refuses progress";
  }
  // The outcome is kept and judged below, because whether an error or a success is right depends
  // on what the probe window showed.
  const json protectedOutcome = invoke("window|set_content_protected", {{"protected", true}});
  DWORD affinity = WDA_NONE;
  GetWindowDisplayAffinity(main, &affinity);
  if (affinityWorks) {
    EXPECT_EQ(protectedOutcome, json({{"ok", nullptr}}));
    // Checks that some protection is set, without fixing which kind, as there is more than one
    // such value.
    EXPECT_NE(affinity, static_cast<DWORD>(WDA_NONE));
    ok("window|set_content_protected", {{"protected", false}});
    GetWindowDisplayAffinity(main, &affinity);
    EXPECT_EQ(affinity, static_cast<DWORD>(WDA_NONE));
  } else {
    EXPECT_EQ(protectedOutcome,
              json({{"error", "Windows refused to keep the window out of screen captures"}}));
    EXPECT_EQ(affinity, static_cast<DWORD>(WDA_NONE));
  }
  const json progress = invoke("window|set_progress_bar", {{"state", "normal"}, {"progress", 40}});
  EXPECT_EQ(progress, taskbarWorks ? json({{"ok", nullptr}})
                                   : json({{"error", "the taskbar cannot show progress"}}));

  // FlashWindowEx makes the window draw its frame again, active and inactive in turn, through
  // WM_NCACTIVATE: a hook on the test's thread sees each one the window gets.
  static std::vector<WPARAM> activations;
  // The hook procedure can capture nothing, so the window to watch and the list it fills are
  // static. Being static they outlive the test, which is why the list is cleared first and the
  // handle reset at the end.
  static HWND watched = nullptr;
  activations.clear();
  watched = main;
  // This hook sees messages sent to windows of the thread before their window procedures do.
  // Naming the current thread keeps it inside this process, so no module handle is needed.
  HHOOK hook = SetWindowsHookExW(
      WH_CALLWNDPROC,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        const auto* m = reinterpret_cast<const CWPSTRUCT*>(l);
        if (code == HC_ACTION && m->hwnd == watched && m->message == WM_NCACTIVATE)
          activations.push_back(m->wParam);
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  pump(50);
  // The pump above lets frame changes that were already under way pass. Counting starts after
  // them, so an entry in the list comes from the attention request.
  activations.clear();
  ok("window|request_user_attention", {{"kind", "critical"}});
  pump(50);
  EXPECT_FALSE(activations.empty()) << "the window was not asked to flash its frame";
  const std::size_t flashed = activations.size();
  ok("window|clear_user_attention");
  pump(50);
  // Ending the flashing draws the frame once more in its proper state, so at least one further
  // message must follow the count taken before.
  EXPECT_GT(activations.size(), flashed) << "the flashing was not stopped";
  UnhookWindowsHookEx(hook);
  watched = nullptr;
}

TEST_F(Win32Commands, OwnedRestoredAndDestroyedWindows) {
  ASSERT_EQ(ok("window|create", {{"label", "second"}}), json({{"label", "second"}}));
  HWND second = hwnd("second");
  ASSERT_NE(second, nullptr);
  ok("window|set_owner", {{"label", "second"}, {"owner", "main"}});
  EXPECT_EQ(GetWindow(second, GW_OWNER), hwnd());
  EXPECT_EQ(error("window|set_owner", {{"owner", "main"}}), "a window cannot own itself");
  // A null owner sets the window free again. It matters here because Windows destroys and hides
  // owned windows along with their owner.
  ok("window|set_owner", {{"label", "second"}, {"owner", nullptr}});
  EXPECT_EQ(GetWindow(second, GW_OWNER), nullptr);

  ok("window|maximize", {{"label", "second"}});
  EXPECT_TRUE(IsZoomed(second));
  ok("window|restore", {{"label", "second"}});
  EXPECT_FALSE(IsZoomed(second));
  // The window was restored just above, so the toggle must maximise it.
  ok("window|toggle_maximize", {{"label", "second"}});
  EXPECT_TRUE(IsZoomed(second));
  ok("window|set_visible", {{"label", "second"}, {"visible", false}});
  EXPECT_FALSE(IsWindowVisible(second));
  ok("window|destroy", {{"label", "second"}});
  // destroy takes effect before the call is answered, with no run of the loop in between, unlike
  // close, which waits for the loop.
  EXPECT_FALSE(IsWindow(second));
  // The handle is gone already, but the application's own list may need the loop to run before it
  // follows, so this waits up to 3 seconds.
  pumpUntil([&] { return ok("window|get_all_windows") == json({"main"}); }, 3000);
  EXPECT_EQ(ok("window|get_all_windows"), json({"main"}));
}

TEST_F(Win32Commands, ApplicationWideCommands) {
  HWND main = hwnd();
  ok("app|hide");
  EXPECT_FALSE(IsWindowVisible(main));
  ok("app|show");
  EXPECT_TRUE(IsWindowVisible(main));
  ok("window|set_focus");
  // The system may refuse to bring a window to the front, for instance while another program is in
  // use. The answer is checked only when the request was granted.
  if (GetForegroundWindow() == main) {
    EXPECT_EQ(ok("app|focused_window"), "main");
  }
  EXPECT_EQ(ok("app|process_id"), static_cast<std::uint64_t>(GetCurrentProcessId()));
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
  EXPECT_EQ(ok("app|locale"), toUtf8(name));
  // The executable's icon group, as a window that sets none shows it.
  ok("window|set_icon", {{"icon", nullptr}});
  const json icon = ok("app|default_window_icon");
  auto shown = iconToRgba(reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_BIG, 0)));
  // An executable without an icon is a valid case as well: the window then hands out none, and the
  // command must answer null.
  if (shown) {
    EXPECT_EQ(icon["width"], shown->width);
  } else {
    EXPECT_EQ(icon, nullptr);
  }
}

TEST_F(Win32Commands, EveryCataloguedCommandHasAHandlerAndNoOtherOne) {
  command_cases::expectAHandlerForEveryCataloguedCommandOnly(core_->commands());
}

TEST_F(Win32Commands, WindowsAreCreatedFoundByLabelAndClosed) {
  json created = ok("window|create", {{"label", "second"},
                                      {"title", "Segunda"},
                                      {"width", 500},
                                      {"height", 400},
                                      {"resizable", false}});
  EXPECT_EQ(created, json({{"label", "second"}}));
  HWND second = hwnd("second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ok("window|get_all_windows"), json({"main", "second"}));
  EXPECT_EQ(windowText(second), L"Segunda");
  EXPECT_EQ(ok("window|title", {{"label", "second"}}), "Segunda");
  EXPECT_EQ(sizeOf(clientSize(second)), json({{"width", 500}, {"height", 400}}));
  EXPECT_FALSE(styleOf(second) & WS_THICKFRAME);
  // The new window's page calls with its own window.
  EXPECT_EQ(ok("window|title", json::object(), "second"), "Segunda");

  // Each row pairs the arguments with a piece of the message it must cause, so that a window
  // refused for the wrong reason is noticed.
  const std::pair<json, const char*> refused[] = {
      {{{"label", "second"}}, "already exists"},
      {{{"label", "main"}}, "already exists"},
      {{{"label", ""}}, "1 to 128 characters"},
      {{{"label", "a b"}}, "only letters"},
      {{{"label", "third"}, {"url", "file:///C:/Windows/win.ini"}}, "not file:"},
      {{{"label", "third"}, {"width", -5}}, "\"width\""},
      {{{"label", "third"}, {"fullscreen", "yes"}}, "\"fullscreen\""},
      {json::object(), "\"label\" must be a string"},
  };
  for (const auto& [args, says] : refused) {
    EXPECT_NE(error("window|create", args).find(says), std::string::npos) << args;
  }
  // None of the refused calls may leave a window behind, not even the ones with the unused label
  // "third".
  EXPECT_EQ(ok("window|get_all_windows"), json({"main", "second"}));

  ok("window|create", {{"label", "hidden"}, {"visible", false}});
  EXPECT_FALSE(IsWindowVisible(hwnd("hidden")));
  EXPECT_EQ(ok("window|is_visible", {{"label", "hidden"}}), false);
  ok("window|show", {{"label", "hidden"}});
  EXPECT_TRUE(IsWindowVisible(hwnd("hidden")));

  // The flags of a new window; "plain" sets none of them.
  ok("window|create",
     {{"label", "above"}, {"alwaysOnTop", true}, {"decorations", false}, {"maximized", true}});
  ok("window|create", {{"label", "full"}, {"fullscreen", true}});
  ok("window|create", {{"label", "plain"}});
  // Each flag given at creation is read from Win32. The window "plain" is the counter-check: it
  // shows that a flag is off when not asked for and does not leak from the windows made before it.
  EXPECT_TRUE(GetWindowLongPtrW(hwnd("above"), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_NE(styleOf(hwnd("above")) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(IsZoomed(hwnd("above")));
  EXPECT_EQ(ok("window|is_fullscreen", {{"label", "full"}}), true);
  EXPECT_FALSE(styleOf(hwnd("full")) & WS_CAPTION);
  HWND plain = hwnd("plain");
  EXPECT_FALSE(GetWindowLongPtrW(plain, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(styleOf(plain) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(styleOf(plain) & WS_THICKFRAME);
  EXPECT_FALSE(IsZoomed(plain));
  EXPECT_EQ(ok("window|is_fullscreen", {{"label", "plain"}}), false);

  json made = ok("webview|create_webview_window",
                 {{"label", "tool"}, {"title", "Ferramenta"}, {"width", 320}, {"height", 200}});
  // This command makes a window and a web view in one step, and both get the same label.
  EXPECT_EQ(made, json({{"label", "tool"}, {"window", "tool"}}));
  EXPECT_EQ(windowText(hwnd("tool")), L"Ferramenta");

  // Closed as by the close button: gone once the loop has run.
  for (const char* label : {"hidden", "above", "full", "plain", "second"}) {
    ok("window|close", {{"label", label}});
  }
  // The close was only queued, so right after the answers the window is still there. It goes
  // during the pump below.
  EXPECT_TRUE(IsWindow(second));
  pump(100);
  EXPECT_FALSE(IsWindow(second));
  // "tool" was not in the list of windows to close, so it stays. The next test's SetUp removes it.
  EXPECT_EQ(ok("window|get_all_windows"), json({"main", "tool"}));
  EXPECT_NE(error("window|title", {{"label", "second"}}).find("no window"), std::string::npos);
}

TEST_F(Win32Commands, ExitClosesEveryWindowWithTheCodeAsked) {
  ok("window|create", {{"label", "another"}});
  // An exit code has to be a whole number that fits a byte: 256 and -1 lie just outside, "0" is
  // text and 1.5 is a fraction.
  for (json code : {json(256), json(-1), json("0"), json(1.5)}) {
    EXPECT_FALSE(error("app|exit", {{"code", code}}).empty()) << code;
  }
  // The refused codes must not have closed anything, so both windows are still counted.
  EXPECT_EQ(app_->windows().size(), 2u);
  HWND main = hwnd();
  ok("app|exit", {{"code", 7}});
  // Answered first; the windows go from the loop.
  EXPECT_TRUE(IsWindow(main));
  pump(100);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(app_->windows().empty());
  EXPECT_EQ(core_->exitCode(), 7);
  // The core outlives this test, so its code is put back to 0. The windows that went are made
  // again by the next SetUp.
  core_->setExitCode(0);
}

// --- Theme ----------------------------------------------------------------------------------

void setAppsUseLightTheme(std::optional<DWORD> value) {
  // Changes the user's real setting in the registry: 0 means dark, 1 light, and no value removes
  // the entry, which reads as light. A test that uses it should end by removing the entry.
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  if (value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &*value,
                    sizeof *value);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
  }
  // As Windows tells every top-level window when the user changes it.
  DWORD_PTR result = 0;
  // Goes to every top-level window on the desktop and waits for them, giving up on one that hangs.
  // When it returns, this process's own windows have handled the change.
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                      reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_ABORTIFHUNG, 2000,
                      &result);
}

TEST_F(Win32Commands, ThemeFollowsTheUsersSettingAndSetTheme) {
  setAppsUseLightTheme(std::nullopt);
  EXPECT_EQ(ok("window|theme"), "light");
  ok("app|register_listener", {{"event", "theme-changed"}, {"handler", 41}});
  setAppsUseLightTheme(0);
  pump(50);
  EXPECT_EQ(ok("window|theme"), "dark");
  // A page's choice wins over the setting until it gives it back.
  ok("app|set_theme", {{"theme", "light"}});
  EXPECT_EQ(ok("window|theme"), "light");
  // Both values are written while the page's choice is in force, so neither may change the answer
  // or reach the listeners. The setting is left at dark for the step that gives the choice back.
  setAppsUseLightTheme(1);
  setAppsUseLightTheme(0);
  pump(50);
  EXPECT_EQ(ok("window|theme"), "light");
  ok("app|set_theme", {{"theme", nullptr}});
  EXPECT_EQ(ok("window|theme"), "dark");
  // The page's colour scheme: light, then the system's again (0 auto, 1 light, 2 dark).
  std::vector<int> schemes;
  for (const json& r : logged("color-scheme")) schemes.push_back(r["value"]);
  // Only the two set_theme calls appear: 1 for light, then 0 for automatic. Changes of the user's
  // setting send the engine nothing, since in automatic mode it follows the system by itself.
  EXPECT_EQ(schemes, std::vector<int>({1, 0}));
  // Removes the test's value from the user's registry, and so causes the fourth theme event.
  setAppsUseLightTheme(std::nullopt);
  pump(50);
  EXPECT_EQ(ok("window|theme"), "light");
  std::vector<json> themes;
  for (const json& e : awaitEvents(41, 4)) themes.push_back(e["payload"]["theme"]);
  // The four events in order: dark from the setting, light from the page's choice, dark when the
  // choice is given back, light when the setting is removed. The two writes made under the page's
  // choice add none.
  EXPECT_EQ(json(themes), json({"dark", "light", "dark", "light"}));
  for (json theme : {json("blue"), json(1)}) {
    EXPECT_FALSE(error("app|set_theme", {{"theme", theme}}).empty()) << theme;
  }
}

// --- Menus ----------------------------------------------------------------------------------

std::wstring menuString(HMENU menu, UINT position) {
  // Reads the raw text as the menu stores it, with '&' marks and, after a tab, the shortcut.
  // Separators and positions past the end give an empty string.
  wchar_t text[128] = {};
  GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return text;
}

TEST_F(Win32Commands, MenusHoldTheirItemsAsWin32Does) {
  json menu = ok("menu|new");
  json open = ok("menu|new", {{"kind", "item"}, {"text", "Abrir"}, {"id", "open"}});
  json save = ok("menu|new", {{"kind", "item"}, {"text", "Salvar & sair"}, {"enabled", false}});
  EXPECT_EQ(open["id"], "open");
  // Without an id of its own an item takes its resource number in decimal, so resource 7 has the
  // id "7".
  EXPECT_EQ(save["id"], std::to_string(save["rid"].get<std::uint64_t>()));
  ok("menu|append", {{"rid", menu["rid"]}, {"items", {open["rid"], save["rid"]}}});
  auto resource =
      commands::resources(*app_).get<MenuResource>(menu["rid"].get<std::uint64_t>(), "menu");
  ASSERT_TRUE(resource.ok());
  // resource holds a share in the menu, which keeps this HMENU valid for the whole test, even
  // after the page closes its own reference.
  HMENU hmenu = resource.value()->menu();
  ASSERT_TRUE(IsMenu(hmenu));
  EXPECT_EQ(GetMenuItemCount(hmenu), 2);
  EXPECT_EQ(menuString(hmenu, 0), L"Abrir");
  // '&' marks a mnemonic in a menu; the page's '&' shows as it is written.
  EXPECT_EQ(menuString(hmenu, 1), L"Salvar && sair");
  EXPECT_FALSE(GetMenuState(hmenu, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(hmenu, 1, MF_BYPOSITION) & MF_GRAYED);
  // The page gets its text back as it wrote it, with a single '&', although the HMENU holds it
  // doubled.
  EXPECT_EQ(ok("menu|items", {{"rid", menu["rid"]}}),
            json::parse(R"([{"rid": )" + open["rid"].dump() +
                        R"(, "id": "open", "kind": "item", "text": "Abrir", "enabled": true},
                           {"rid": )" +
                        save["rid"].dump() + R"(, "id": ")" + save["id"].get<std::string>() +
                        R"(", "kind": "item", "text": "Salvar & sair", "enabled": false}])"));

  ok("menu|set_text", {{"rid", open["rid"]}, {"text", "Abrir…"}});
  ok("menu|set_enabled", {{"rid", save["rid"]}, {"enabled", true}});
  EXPECT_EQ(menuString(hmenu, 0), L"Abrir\u2026");
  EXPECT_FALSE(GetMenuState(hmenu, 1, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_EQ(ok("menu|text", {{"rid", open["rid"]}}), "Abrir…");
  EXPECT_EQ(ok("menu|is_enabled", {{"rid", save["rid"]}}), true);

  EXPECT_NE(error("menu|append", {{"rid", menu["rid"]}, {"items", {open["rid"]}}})
                .find("in a menu already"),
            std::string::npos);
  json loose = ok("menu|new", {{"kind", "item"}, {"text", "Solto"}});
  // A list with a bad entry adds none of it.
  EXPECT_FALSE(
      error("menu|append", {{"rid", menu["rid"]}, {"items", {loose["rid"], 99999}}}).empty());
  // The first entry of that list was valid, yet it was not added either: the whole list is checked
  // before the menu is changed.
  EXPECT_EQ(GetMenuItemCount(hmenu), 2);
  EXPECT_NE(
      error("menu|remove", {{"rid", menu["rid"]}, {"item", loose["rid"]}}).find("not in this menu"),
      std::string::npos);
  ok("menu|remove", {{"rid", menu["rid"]}, {"item", open["rid"]}});
  EXPECT_EQ(GetMenuItemCount(hmenu), 1);
  EXPECT_EQ(menuString(hmenu, 0), L"Salvar && sair");
  // A removed item lives on and goes into another menu.
  json other = ok("menu|new");
  ok("menu|append", {{"rid", other["rid"]}, {"items", {open["rid"]}}});
  EXPECT_EQ(ok("menu|items", {{"rid", other["rid"]}}).size(), 1u);
  EXPECT_FALSE(error("menu|new", {{"kind", "submenu"}}).empty());
  EXPECT_FALSE(error("menu|text", {{"rid", menu["rid"]}}).empty());

  // Closing the menu destroys the HMENU.
  ok("resources|close", {{"rid", menu["rid"]}});
  // Gives up the test's own share. As long as it was held the menu could not go, so the check of
  // the handle has to come after this line.
  resource = Error{""};
  EXPECT_FALSE(IsMenu(hmenu));
  // The items are resources of their own and outlive the menu they were in.
  EXPECT_EQ(ok("menu|text", {{"rid", save["rid"]}}), "Salvar & sair");
}

TEST_F(Win32Commands, MenuItemsOfEveryKindAndTheirPlaces) {
  // Returns a bare handle, without a share in the resource, so it stays valid only while the
  // application still holds the menu.
  auto hmenu = [&](const json& rid) {
    return commands::resources(*app_)
        .get<MenuResource>(rid["rid"].get<std::uint64_t>(), "menu")
        .value()
        ->menu();
  };
  // Wraps ok in the form that the shared menu cases take, so they run through this back end's
  // bridge.
  const command_cases::Ok call = [&](const std::string& c, const json& a) { return ok(c, a); };
  const command_cases::SampleMenu made = command_cases::makeSampleMenu(call);
  const auto& [menu, save, wrap, line, more, inner, deep] = made;
  HMENU h = hmenu(menu);
  // Salvar, separator, Mais, Quebrar: as Win32 holds them.
  ASSERT_EQ(GetMenuItemCount(h), 4);
  // Win32 keeps the shortcut in the item's text, after a tab, where the menu draws it in a column
  // of its own.
  EXPECT_EQ(menuString(h, 0), L"Salvar\tCtrl+S");
  EXPECT_TRUE(GetMenuState(h, 1, MF_BYPOSITION) & MF_SEPARATOR);
  // The entry opens the very HMENU of the other menu resource and not a copy, so later changes to
  // that menu show here as well.
  EXPECT_EQ(GetSubMenu(h, 2), hmenu(inner));
  EXPECT_TRUE(GetMenuState(h, 3, MF_BYPOSITION) & MF_CHECKED);
  command_cases::expectSampleMenuAnswers(call, made);

  ok("menu|set_checked", {{"rid", wrap["rid"]}, {"checked", false}});
  EXPECT_FALSE(GetMenuState(h, 3, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_EQ(ok("menu|is_checked", {{"rid", wrap["rid"]}}), false);
  ok("menu|set_accelerator", {{"rid", save["rid"]}, {"accelerator", "Shift+F5"}});
  EXPECT_EQ(menuString(h, 0), L"Salvar\tShift+F5");
  ok("menu|set_accelerator", {{"rid", save["rid"]}, {"accelerator", nullptr}});
  EXPECT_EQ(menuString(h, 0), L"Salvar");
  EXPECT_NE(error("menu|set_accelerator", {{"rid", save["rid"]}, {"accelerator", "Ctrl+"}})
                .find("is no shortcut"),
            std::string::npos);
  EXPECT_EQ(error("menu|is_checked", {{"rid", save["rid"]}}), "the item is not a check item");
  EXPECT_EQ(error("menu|set_submenu", {{"rid", more["rid"]}, {"menu", menu["rid"]}}),
            "a menu cannot hold itself");

  // A picked check item turns over and its listeners hear of it.
  HWND main = hwnd();
  {
    DuringMenu pick([](HWND menuWindow) {
      // With nothing selected, Up goes to the last entry, here the check item at position 3, and
      // Enter picks it. The keys are posted rather than sent because the menu's loop takes them
      // from the message queue.
      for (WPARAM key : {VK_UP, VK_RETURN}) PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
    });
    ok("menu|popup", {{"rid", menu["rid"]}, {"x", 10}, {"y", 10}});
    // Both conditions are needed: at first no menu is visible either, and without acted() that
    // would already look like the end.
    EXPECT_TRUE(pumpUntil([&] { return pick.acted() && !shownMenuWindow(); }, 5000));
  }
  EXPECT_TRUE(
      pumpUntil([&] { return (GetMenuState(h, 3, MF_BYPOSITION) & MF_CHECKED) != 0; }, 3000))
      << "the check item did not turn over";
  EXPECT_EQ(ok("menu|is_checked", {{"rid", wrap["rid"]}}), true);
  (void)main;

  // The answer names the removed entry, here the separator, so the page can go on using it.
  EXPECT_EQ(ok("menu|remove_at", {{"rid", menu["rid"]}, {"position", 1}}),
            json({{"rid", line["rid"]}}));
  EXPECT_EQ(GetMenuItemCount(h), 3);
  // Three entries remain, at positions 0 to 2, so 3 is the first position that must be refused.
  EXPECT_FALSE(error("menu|remove_at", {{"rid", menu["rid"]}, {"position", 3}}).empty());
  ok("menu|clear", {{"rid", menu["rid"]}});
  EXPECT_EQ(GetMenuItemCount(h), 0);
  // The submenu stays a menu of its own.
  EXPECT_TRUE(IsMenu(hmenu(inner)));
  EXPECT_EQ(GetMenuItemCount(hmenu(inner)), 1);
}

TEST_F(Win32Commands, APoppedUpMenuShowsAndItsPickReachesListeners) {
  ok("app|register_listener", {{"event", "menu-item-activated"}, {"handler", 51}});
  json menu = ok("menu|new");
  json first = ok("menu|new", {{"kind", "item"}, {"text", "Primeiro"}, {"id", "first"}});
  json second = ok("menu|new", {{"kind", "item"}, {"text", "Segundo"}, {"id", "second"}});
  ok("menu|append", {{"rid", menu["rid"]}, {"items", {first["rid"], second["rid"]}}});
  HMENU hmenu = commands::resources(*app_)
                    .get<MenuResource>(menu["rid"].get<std::uint64_t>(), "menu")
                    .value()
                    ->menu();
  ok("window|set_focus");

  // Picked with the keyboard: down twice, then Enter.
  {
    DuringMenu pick([](HWND menuWindow) {
      // The first Down selects the first entry, the second Down the second one, and Enter picks
      // it.
      for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
      }
    });
    EXPECT_EQ(invoke("menu|popup", {{"rid", menu["rid"]}, {"x", 10}, {"y", 20}}),
              json({{"ok", nullptr}}));
    // Nothing shows before the loop runs: the call is answered first.
    EXPECT_EQ(shownMenuWindow(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return pick.acted() && !shownMenuWindow(); }, 5000))
        << "no menu showed, or it stayed";
    // The menu on the screen is the resource's own HMENU, asked of the menu window while it was
    // showing.
    EXPECT_EQ(pick.shown(), hmenu);
  }
  EXPECT_EQ(shownMenuWindow(), nullptr);
  std::vector<json> picks = awaitEvents(51, 1);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0]["event"], "menu-item-activated");
  EXPECT_EQ(picks[0]["payload"], json({{"rid", second["rid"]}, {"id", "second"}}));

  // Dismissed: nothing is activated.
  {
    DuringMenu dismiss([](HWND) { EndMenu(); });
    ok("menu|popup", {{"rid", menu["rid"]}});
    EXPECT_TRUE(pumpUntil([&] { return dismiss.acted() && !shownMenuWindow(); }, 5000));
  }
  pump(100);
  // Still the one event of the first pick, after some time for a wrong second one to arrive.
  EXPECT_EQ(eventsFor(51).size(), 1u);

  ok("window|hide");
  EXPECT_NE(error("menu|popup", {{"rid", menu["rid"]}}).find("not shown"), std::string::npos);
  // Shown again for the tests that follow, since SetUp does not look at visibility.
  ok("window|show");
}

// --- Tray -----------------------------------------------------------------------------------

TEST_F(Win32Commands, TrayIconsComeAndGoInTheNotificationArea) {
  ok("app|register_listener", {{"event", "tray-activated"}, {"handler", 61}});
  ok("app|register_listener", {{"event", "menu-item-activated"}, {"handler", 62}});
  json image = ok("image|new", {{"width", 2}, {"height", 3}, {"rgba", std::vector<int>(24, 200)}});
  json tray = ok("tray|new", {{"tooltip", "Dica"}, {"icon", image["rid"]}});
  auto resource =
      commands::resources(*app_).get<TrayResource>(tray["rid"].get<std::uint64_t>(), "tray icon");
  ASSERT_TRUE(resource.ok());
  // A bare pointer, valid as long as resource is held. It must not be used after resource is reset
  // near the end of the test.
  TrayResource* icon = resource.value().get();
  // All tray icons belong to one hidden window of this class, which also gets the shell's messages
  // about them. The tests talk to it in the shell's place.
  HWND owner = FindWindowW(L"orvela-commands", nullptr);
  ASSERT_NE(owner, nullptr);
  EXPECT_FALSE(IsWindowVisible(owner));
  EXPECT_TRUE(trayIconShown(owner, icon->id()));
  EXPECT_EQ(icon->tooltip.value_or(""), "Dica");

  ok("tray|set_visible", {{"rid", tray["rid"]}, {"visible", false}});
  EXPECT_FALSE(trayIconShown(owner, icon->id()));
  // Hidden, it keeps what it is told.
  ok("tray|set_tooltip", {{"rid", tray["rid"]}, {"tooltip", "Outra"}});
  ok("tray|set_icon", {{"rid", tray["rid"]}, {"icon", nullptr}});
  EXPECT_FALSE(trayIconShown(owner, icon->id()));
  ok("tray|set_visible", {{"rid", tray["rid"]}, {"visible", true}});
  EXPECT_TRUE(trayIconShown(owner, icon->id()));
  // The tooltip changed while the icon was hidden is still there after it is shown again.
  EXPECT_EQ(icon->tooltip.value_or(""), "Outra");

  // No title on Windows: an error, and nothing made.
  EXPECT_NE(error("tray|set_title", {{"rid", tray["rid"]}, {"title", "Orvela"}}).find("no title"),
            std::string::npos);
  EXPECT_NE(error("tray|new", {{"title", "Orvela"}}).find("no title"), std::string::npos);
  // Takes the next id as the one that an icon made by the refused call would have got.
  EXPECT_FALSE(trayIconShown(owner, icon->id() + 1));
  EXPECT_FALSE(error("tray|new", {{"icon", 99999}}).empty());
  EXPECT_FALSE(trayIconShown(owner, icon->id() + 1));

  // What the shell sends on a click (NOTIFYICON_VERSION_4, else the older form).
  SendMessageW(owner, CommandWindow::kTrayMessage, MAKEWPARAM(5, 5),
               MAKELPARAM(NIN_SELECT, icon->id()));
  // The two forms pack their data differently. In the newer one lParam holds the event in its low
  // half and the icon's id in the high half, while wParam is the position; in the older one wParam
  // is the id and lParam the mouse message.
  SendMessageW(owner, CommandWindow::kTrayMessage, icon->id(), WM_LBUTTONUP);
  std::vector<json> clicks = awaitEvents(61, 2);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0]["payload"], json({{"rid", tray["rid"]}}));
  // Without a menu a context click shows nothing; with one it shows the menu.
  SendMessageW(owner, CommandWindow::kTrayMessage, MAKEWPARAM(5, 5),
               MAKELPARAM(WM_CONTEXTMENU, icon->id()));
  // Time enough for a menu to open if one were to come, so that finding none means something.
  pump(200);
  EXPECT_EQ(shownMenuWindow(), nullptr);
  json menu = ok("menu|new");
  json quit = ok("menu|new", {{"kind", "item"}, {"text", "Sair"}, {"id", "quit"}});
  ok("menu|append", {{"rid", menu["rid"]}, {"items", {quit["rid"]}}});
  ok("tray|set_menu", {{"rid", tray["rid"]}, {"menu", menu["rid"]}});
  {
    // Set up before the click is sent, so it works whether the menu runs inside the window's
    // answer or later, from the loop.
    DuringMenu pick([](HWND menuWindow) {
      for (WPARAM key : {VK_DOWN, VK_RETURN}) PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
    });
    SendMessageW(owner, CommandWindow::kTrayMessage, MAKEWPARAM(5, 5),
                 MAKELPARAM(WM_CONTEXTMENU, icon->id()));
    EXPECT_TRUE(pumpUntil([&] { return pick.acted() && !shownMenuWindow(); }, 5000))
        << "the tray's menu did not show, or it stayed";
  }
  std::vector<json> picks = awaitEvents(62, 1);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0]["payload"], json({{"rid", quit["rid"]}, {"id", "quit"}}));

  // Explorer restarted: its notification area lost every icon, and says so to every top-level
  // window; the shown icon comes back, a hidden one stays away.
  json hidden = ok("tray|new", {{"visible", false}});
  const UINT hiddenId = commands::resources(*app_)
                            .get<TrayResource>(hidden["rid"].get<std::uint64_t>(), "tray icon")
                            .value()
                            ->id();
  NOTIFYICONDATAW lost{};
  lost.cbSize = sizeof lost;
  lost.hWnd = owner;
  lost.uID = icon->id();
  // Removes the icon behind the application's back, which leaves it in the state that a restarted
  // Explorer would: the application believes that the icon is shown, and the shell no longer has
  // it.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &lost));
  EXPECT_FALSE(trayIconShown(owner, icon->id()));
  DWORD_PTR result = 0;
  // The name is registered at run time and gives the same number in every program of the session,
  // which is how the message reaches windows that know it.
  SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0,
                      SMTO_ABORTIFHUNG, 2000, &result);
  EXPECT_TRUE(trayIconShown(owner, icon->id()));
  EXPECT_FALSE(trayIconShown(owner, hiddenId));
  ok("resources|close", {{"rid", hidden["rid"]}});

  // Copied now, because icon may point to nothing once the resource is reset below.
  const UINT id = icon->id();
  ok("tray|remove", {{"rid", tray["rid"]}});
  resource = Error{""};
  EXPECT_FALSE(trayIconShown(owner, id));
  // The number of a removed tray icon is no longer valid, so commands that use it are refused.
  EXPECT_FALSE(error("tray|set_visible", {{"rid", tray["rid"]}, {"visible", true}}).empty());
  // Closing the resource takes the icon away as well.
  json again = ok("tray|new", json::object());
  const UINT againId = commands::resources(*app_)
                           .get<TrayResource>(again["rid"].get<std::uint64_t>(), "tray icon")
                           .value()
                           ->id();
  EXPECT_TRUE(trayIconShown(owner, againId));
  ok("resources|close", {{"rid", again["rid"]}});
  EXPECT_FALSE(trayIconShown(owner, againId));
}

// --- Images ---------------------------------------------------------------------------------

// A 3 x 2 RGBA PNG (made with Python's zlib) and its pixels.
const std::vector<std::uint8_t> kPng = {
    137, 80,  78,  71,  13,  10,  26,  10,  0,   0,   0,   13,  73,  72,  68,  82, 0,  0,
    0,   3,   0,   0,   0,   2,   8,   6,   0,   0,   0,   157, 116, 102, 26,  0,  0,  0,
    31,  73,  68,  65,  84,  120, 156, 99,  248, 207, 192, 240, 31,  8,   27,  64, 20, 3,
    151, 136, 156, 198, 175, 223, 127, 254, 50,  50,  49,  255, 7,   0,   121, 69, 9,  212,
    150, 191, 7,   136, 0,   0,   0,   0,   73,  69,  78,  68,  174, 66,  96,  130};
// Four values a pixel, row by row: 3 x 2 x 4 = 24. The colours are not multiplied by alpha, as the
// third pixel shows: its blue is still 255 although its alpha is 0. A decoder that gives
// premultiplied colours would fail on it.
const std::vector<int> kPngPixels = {255, 0,  0,  255, 0,   255, 0,   128, 0, 0, 255, 0,
                                     10,  20, 30, 40,  250, 251, 252, 253, 1, 2, 3,   255};
// A BMP whose header declares 20000 x 20000 pixels, without them.
const std::vector<std::uint8_t> kHugeBmp = {
    66, 77, 54, 16, 94, 95, 0, 0, 0, 0, 54, 0,  0,  0,  40, 0,  0, 0, 32, 78, 0, 0, 32, 78,
    0,  0,  1,  0,  32, 0,  0, 0, 0, 0, 0,  16, 94, 95, 19, 11, 0, 0, 19, 11, 0, 0, 0,  0,
    0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0, 0,  0,  0, 0};

// The temporary folder comes with a backslash at its end, so the name can follow directly. An
// existing file of that name is overwritten. The path is returned as UTF-8, the form that commands
// take, and the caller deletes the file.
std::string writeTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + toUtf16(name);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return toUtf8(path);
}

TEST_F(Win32Commands, TrayIconsFoundByIdAndTheirMenuOnALeftClick) {
  json tray = ok("tray|new", {{"id", "principal"}});
  EXPECT_EQ(ok("tray|get_by_id", {{"id", "principal"}}), json({{"rid", tray["rid"]}}));
  EXPECT_EQ(ok("tray|get_by_id", {{"id", "outro"}}), nullptr);
  // An id belongs to one icon at a time, so a second icon with the same id is refused.
  EXPECT_FALSE(error("tray|new", {{"id", "principal"}}).empty());
  const UINT id = commands::resources(*app_)
                      .get<TrayResource>(tray["rid"].get<std::uint64_t>(), "tray icon")
                      .value()
                      ->id();
  HWND owner = FindWindowW(L"orvela-commands", nullptr);
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(trayIconShown(owner, id));
  EXPECT_EQ(ok("tray|is_visible", {{"rid", tray["rid"]}}), true);
  // Where the shell puts it, as Shell_NotifyIconGetRect tells, or the error that it cannot.
  NOTIFYICONIDENTIFIER which{};
  which.cbSize = sizeof which;
  which.hWnd = owner;
  which.uID = id;
  RECT where{};
  const json rect = invoke("tray|rect", {{"rid", tray["rid"]}});
  // The shell is asked directly for the same icon, and its answer decides whether the command has
  // to give a position or an error.
  if (SUCCEEDED(Shell_NotifyIconGetRect(&which, &where))) {
    EXPECT_EQ(rect["ok"]["position"], pointOf(where.left, where.top));
  } else {
    EXPECT_EQ(rect["error"], "the notification area does not tell where the icon is");
  }

  // A left click shows the menu instead of reporting the activation.
  json menu = ok("menu|new");
  json item = ok("menu|new", {{"kind", "item"}, {"text", "Abrir"}, {"id", "open"}});
  ok("menu|append", {{"rid", menu["rid"]}, {"items", {item["rid"]}}});
  ok("tray|set_menu", {{"rid", tray["rid"]}, {"menu", menu["rid"]}});
  ok("tray|set_show_menu_on_left_click", {{"rid", tray["rid"]}, {"show", true}});
  {
    DuringMenu pick([](HWND menuWindow) {
      for (WPARAM key : {VK_DOWN, VK_RETURN}) PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
    });
    // The same message that reported an activation in the test above. With the left-click setting
    // on, it must open the menu.
    SendMessageW(owner, CommandWindow::kTrayMessage, MAKEWPARAM(5, 5), MAKELPARAM(NIN_SELECT, id));
    EXPECT_TRUE(pumpUntil([&] { return pick.acted() && !shownMenuWindow(); }, 5000))
        << "the tray's menu did not show on a left click";
  }

  ok("tray|remove_by_id", {{"id", "principal"}});
  EXPECT_FALSE(trayIconShown(owner, id));
  EXPECT_EQ(ok("tray|get_by_id", {{"id", "principal"}}), nullptr);
  // Removing an unknown id is an error, whereas looking one up answers null.
  EXPECT_EQ(error("tray|remove_by_id", {{"id", "principal"}}),
            "no tray icon with id \"principal\"");
}

TEST_F(Win32Commands, ImagesAreDecodedToRgba) {
  json decoded = ok("image|from_bytes", {{"bytes", kPng}});
  EXPECT_EQ(decoded["width"], 3);
  EXPECT_EQ(decoded["height"], 2);
  EXPECT_EQ(ok("image|rgba", {{"rid", decoded["rid"]}}), json(kPngPixels));
  EXPECT_EQ(ok("image|size", {{"rid", decoded["rid"]}}), json({{"width", 3}, {"height", 2}}));

  // The name holds an accented letter, so the path has to survive the change from UTF-8 to UTF-16
  // on its way to the file system.
  const std::string file = writeTemp("orvela-commands-ícone.png", kPng);
  json fromFile = ok("image|from_path", {{"path", file}});
  EXPECT_EQ(ok("image|rgba", {{"rid", fromFile["rid"]}}), json(kPngPixels));

  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The three refusals have different causes and must say so. The last one has to come from the
  // declared size: 20000 x 20000 pixels at four bytes each would be 1,600,000,000 bytes, and the
  // pixels are not even in the data.
  const std::pair<json, const char*> refused[] = {
      {{{"bytes", std::vector<int>{1, 2, 3, 4}}}, "cannot be decoded"},
      {{{"bytes", json::array()}}, "no image data"},
      {{{"bytes", kHugeBmp}}, "larger than"},
  };
  for (const auto& [args, says] : refused) {
    const std::string text = error("image|from_bytes", args);
    EXPECT_NE(text.find(says), std::string::npos) << says << ": " << text;
  }
  EXPECT_NE(error("image|from_path", {{"path", file + ".missing"}}).find("no image file"),
            std::string::npos);
  // A folder exists but is no file, and gets the same answer as a missing one.
  EXPECT_NE(error("image|from_path", {{"path", toUtf8(dir)}}).find("no image file"),
            std::string::npos);
  DeleteFileW(toUtf16(file).c_str());
}

// --- Paths ----------------------------------------------------------------------------------

TEST_F(Win32Commands, DirectoriesAreTheUsersKnownFolders) {
  // Has to equal the identifier that the application under test carries, because the three "app"
  // directories end in it.
  const std::string id = "br.com.orvela.commands-test";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its answer with a backslash and the command does not, so it is cut off. The
  // cut stops at three characters, so that a drive's root such as "C:\" keeps its backslash.
  std::wstring tempDir = temp;
  while (tempDir.size() > 3 && tempDir.back() == L'\\') tempDir.pop_back();
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring exeDir = exe;
  exeDir.resize(exeDir.find_last_of(L'\\'));
  const std::pair<const char*, std::wstring> expected[] = {
      {"home", environment(L"USERPROFILE")},
      {"data", environment(L"APPDATA")},
      {"config", environment(L"APPDATA")},
      {"cache", environment(L"LOCALAPPDATA")},
      {"appData", environment(L"APPDATA") + L"\\" + toUtf16(id)},
      {"appConfig", environment(L"APPDATA") + L"\\" + toUtf16(id)},
      {"appCache", environment(L"LOCALAPPDATA") + L"\\" + toUtf16(id)},
      {"temp", tempDir},
      {"resource", exeDir},
  };
  for (const auto& [name, path] : expected) {
    SCOPED_TRACE(name);
    // An unset variable would make the expected value empty, or a bare "\" and the identifier for
    // the "app" rows, so it is worth stopping at before the comparison.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ok("path|resolve_directory", {{"directory", name}}), toUtf8(path));
  }
  // These folders can be moved by the user, so no fixed path is expected, only an absolute one.
  for (const char* name :
       {"desktop", "document", "download", "audio", "picture", "video", "public", "template"}) {
    json dir = ok("path|resolve_directory", {{"directory", name}});
    ASSERT_TRUE(dir.is_string()) << name;
    EXPECT_TRUE(ok("path|is_absolute", {{"path", dir}}).get<bool>()) << name << dir;
  }
  EXPECT_NE(error("path|resolve_directory", {{"directory", "runtime"}}).find("no runtime"),
            std::string::npos);
  EXPECT_NE(error("path|resolve_directory", {{"directory", "nowhere"}}).find("not a directory"),
            std::string::npos);
}

TEST_F(Win32Commands, PathsFollowWindowsRules) {
  // Expected values: Node's path.win32 (working folder C:\work) for the same inputs; dirname
  // also drops a run of separators before the name, as the POSIX rules do.
  wchar_t cwd[MAX_PATH];
  // The working folder belongs to the whole process and relative paths depend on it, so it is
  // remembered here and put back at the end of the test.
  GetCurrentDirectoryW(MAX_PATH, cwd);
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
  // The result is not looked at, since the folder may be there already. Whether it can be used is
  // decided by the next line.
  CreateDirectoryW(L"C:\\work", nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\work"));
  // Command, arguments, answer. Some rules worth knowing: resolve reads "C:y" against the working
  // folder of drive C, so after "D:\x" it gives "C:\work\y". normalize turns "a\..\C:x" into
  // ".\C:x", because a bare "C:x" would suddenly name a drive. The leading ".." of a relative path
  // is kept, while a root swallows it.
  const std::tuple<const char*, json, json> cases[] = {
      {"path|join", {{"paths", {"a", "..\\b", "c/"}}}, "b\\c\\"},
      {"path|join", {{"paths", {"C:\\a", "b", "..", "c"}}}, "C:\\a\\c"},
      {"path|join", {{"paths", {"", ""}}}, "."},
      {"path|join", {{"paths", json::array()}}, "."},
      {"path|join", {{"paths", {"\\\\srv", "share", "x"}}}, "\\\\srv\\share\\x"},
      {"path|join", {{"paths", {"C:", "a"}}}, "C:\\a"},
      {"path|normalize", {{"path", "C:/a/./b/../../../c"}}, "C:\\c"},
      {"path|normalize", {{"path", "a\\..\\..\\b"}}, "..\\b"},
      {"path|normalize", {{"path", ".\\"}}, ".\\"},
      {"path|normalize", {{"path", ""}}, "."},
      {"path|normalize", {{"path", "\\\\srv\\share"}}, "\\\\srv\\share\\"},
      {"path|normalize", {{"path", "//srv/share/a/../.."}}, "\\\\srv\\share\\"},
      {"path|normalize", {{"path", "C:"}}, "C:."},
      {"path|normalize", {{"path", "c:a\\..\\.."}}, "c:.."},
      {"path|normalize", {{"path", "C:\\\\a//b\\"}}, "C:\\a\\b\\"},
      {"path|normalize", {{"path", "a\\..\\C:x"}}, ".\\C:x"},
      {"path|resolve", {{"paths", {"a", "b"}}}, "C:\\work\\a\\b"},
      {"path|resolve", {{"paths", json::array()}}, "C:\\work"},
      {"path|resolve", {{"paths", {"\\x", "y"}}}, "C:\\x\\y"},
      {"path|resolve", {{"paths", {"D:\\x", "C:y"}}}, "C:\\work\\y"},
      {"path|resolve", {{"paths", {"D:y"}}}, "D:\\y"},
      {"path|resolve",
       {{"paths", {"C:\\x", "\\\\srv\\share\\y", "..\\..\\z"}}},
       "\\\\srv\\share\\z"},
      {"path|resolve", {{"paths", {"c:z"}}}, "c:\\work\\z"},
      {"path|dirname", {{"path", "C:\\a\\b\\"}}, "C:\\a"},
      {"path|dirname", {{"path", "C:\\a"}}, "C:\\"},
      {"path|dirname", {{"path", "C:a"}}, "C:"},
      {"path|dirname", {{"path", "C:"}}, "C:"},
      {"path|dirname", {{"path", "\\\\srv\\share\\a"}}, "\\\\srv\\share\\"},
      {"path|dirname", {{"path", "a"}}, "."},
      {"path|dirname", {{"path", "/a/b"}}, "/a"},
      {"path|dirname", {{"path", "a\\\\b"}}, "a"},
      {"path|basename", {{"path", "C:\\a\\b.txt\\"}}, "b.txt"},
      {"path|basename", {{"path", "C:\\a\\b.txt"}, {"ext", ".txt"}}, "b"},
      {"path|basename", {{"path", "C:"}}, ""},
      {"path|basename", {{"path", "C:b"}}, "b"},
      {"path|basename", {{"path", "\\\\srv\\share"}}, "share"},
      {"path|extname", {{"path", "C:\\a\\b.tar.gz"}}, ".gz"},
      {"path|extname", {{"path", "a\\.profile"}}, ""},
      {"path|extname", {{"path", "C:.x"}}, ""},
      {"path|extname", {{"path", "a/b."}}, "."},
      {"path|is_absolute", {{"path", "C:\\a"}}, true},
      {"path|is_absolute", {{"path", "C:a"}}, false},
      {"path|is_absolute", {{"path", "/a"}}, true},
      {"path|is_absolute", {{"path", "\\\\srv\\share"}}, true},
      {"path|is_absolute", {{"path", "a"}}, false},
      {"path|is_absolute", {{"path", ""}}, false},
  };
  // The whole answer is compared, so an unexpected error shows its text in the failure.
  for (const auto& [command, args, expected] : cases) {
    EXPECT_EQ(invoke(command, args), json({{"ok", expected}})) << command << " " << args;
  }
  SetCurrentDirectoryW(cwd);
}

// --- Web views ------------------------------------------------------------------------------

// The stand-in's view windows in a window's client area (one per controller), by position.
std::vector<RECT> viewRects(HWND parent) {
  std::vector<RECT> rects;
  for (HWND child = FindWindowExW(parent, nullptr, L"OrvelaStandInView", nullptr); child;
       child = FindWindowExW(parent, child, L"OrvelaStandInView", nullptr)) {
    // A hidden web view keeps its window, so it has to be left out here for the tests of hiding
    // and showing.
    if (!IsWindowVisible(child)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    rects.push_back(r);
  }
  return rects;
}

// All four edges must match. Right and bottom are coordinates and not sizes, so a view at (20, 30)
// of 200 x 100 is asked for as {20, 30, 220, 130}.
bool hasView(HWND parent, RECT wanted) {
  for (const RECT& r : viewRects(parent))
    if (EqualRect(&r, &wanted)) return true;
  return false;
}

TEST_F(Win32Commands, SecondWebviewInAWindow) {
  HWND main = hwnd();
  json made = ok("webview|create_webview",
                 {{"label", "side"}, {"x", 20}, {"y", 30}, {"width", 200}, {"height", 100}});
  EXPECT_EQ(made, json({{"label", "side"}, {"window", "main"}}));
  EXPECT_EQ(ok("webview|get_all_webviews"), json::parse(R"([{"label":"main","windowLabel":"main"},
                                                           {"label":"side","windowLabel":"main"}])"));
  // A window with two web views no longer counts as a web view window, the one-to-one pair that
  // this call looks for. It does again once the second is closed, as checked further down.
  EXPECT_FALSE(app_->webviewWindow("main"));
  // Made later, as WebView2 makes its controllers: its place is known, the engine's calls wait.
  EXPECT_EQ(ok("webview|webview_position", {{"label", "side"}}), pointOf(20, 30));
  EXPECT_NE(error("webview|set_webview_zoom", {{"label", "side"}, {"zoom", 1.5}}).find("not ready"),
            std::string::npos);
  // From here on the engine has a controller for the web view, and calls that go to the engine can
  // succeed.
  ASSERT_TRUE(pumpUntil([&] { return windowOf("main")->isReady("side"); }));
  EXPECT_TRUE(hasView(main, RECT{20, 30, 220, 130}));
  EXPECT_EQ(ok("webview|webview_size", {{"label", "side"}}),
            json({{"width", 200}, {"height", 100}}));
  // The first web view still fills the client area, and follows it.
  const SIZE client = clientSize(main);
  EXPECT_EQ(ok("webview|webview_size"), sizeOf(client));
  EXPECT_TRUE(hasView(main, RECT{0, 0, client.cx, client.cy}));
  // The first web view follows the new client size, while the second one, which was given a place,
  // must stay where it is.
  ok("window|set_size", {{"width", 610}, {"height", 410}});
  pump(50);
  EXPECT_EQ(ok("webview|webview_size"), json({{"width", 610}, {"height", 410}}));
  EXPECT_TRUE(hasView(main, RECT{0, 0, 610, 410}));
  EXPECT_TRUE(hasView(main, RECT{20, 30, 220, 130}));
  // Calls from the second web view carry its own label.
  EXPECT_EQ(ok("webview|webview_position", json::object(), "side"), pointOf(20, 30));

  ok("webview|set_webview_size", {{"label", "side"}, {"width", 300}, {"height", 150}});
  ok("webview|set_webview_position", {{"label", "side"}, {"x", 50}, {"y", 60}});
  EXPECT_TRUE(hasView(main, RECT{50, 60, 350, 210}));
  EXPECT_EQ(ok("webview|webview_position", {{"label", "side"}}), pointOf(50, 60));

  ok("webview|set_webview_zoom", {{"label", "side"}, {"zoom", 1.5}});
  double zoom = 0;
  ASSERT_NE(windowOf("main")->findView("side")->controller(), nullptr);
  // Reads the zoom from the engine's controller, past the command's own record of it. 1.5 is exact
  // in binary, so a plain comparison is enough.
  windowOf("main")->findView("side")->controller()->get_ZoomFactor(&zoom);
  EXPECT_EQ(zoom, 1.5);
  // A zoom has to be a number within limits: 0 and 11 lie outside, and text and null are no
  // numbers.
  for (json wrong : {json(0), json(11), json("2"), json(nullptr)}) {
    EXPECT_FALSE(error("webview|set_webview_zoom", {{"label", "side"}, {"zoom", wrong}}).empty())
        << wrong;
  }
  ok("webview|set_webview_focus", {{"label", "side"}});
  RECT focused{};
  // The focus sits in a window of the engine inside the main one, so the web view that has it is
  // identified by its place.
  HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr);
  GetWindowRect(focus, &focused);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&focused), 2);
  EXPECT_TRUE(EqualRect(&focused, std::vector<RECT>{{50, 60, 350, 210}}.data()))
      << "the focus is not in the side web view";
  EXPECT_EQ(ok("webview|webview_zoom", {{"label", "side"}}), 1.5);
  // Hidden and shown again: the engine's view window goes and comes.
  ok("webview|webview_hide", {{"label", "side"}});
  EXPECT_FALSE(hasView(main, RECT{50, 60, 350, 210}));
  EXPECT_EQ(ok("webview|is_webview_visible", {{"label", "side"}}), false);
  ok("webview|webview_show", {{"label", "side"}});
  EXPECT_TRUE(hasView(main, RECT{50, 60, 350, 210}));
  EXPECT_EQ(ok("webview|is_webview_visible", {{"label", "side"}}), true);
  // Back to the whole client area.
  ok("webview|set_webview_auto_resize", {{"label", "side"}, {"autoResize", true}});
  const SIZE whole = clientSize(main);
  // Both views now cover the same area: the old place is empty, there are still two of them, and
  // one with the full size is found.
  EXPECT_TRUE(hasView(main, RECT{50, 60, 350, 210}) == false && viewRects(main).size() == 2 &&
              hasView(main, RECT{0, 0, whole.cx, whole.cy}));
  // Leaving automatic sizing does not bring the earlier place back, so position and size are given
  // again.
  ok("webview|set_webview_auto_resize", {{"label", "side"}, {"autoResize", false}});
  ok("webview|set_webview_position", {{"label", "side"}, {"x", 50}, {"y", 60}});
  ok("webview|set_webview_size", {{"label", "side"}, {"width", 300}, {"height", 150}});
  // Reloaded: the engine loads what it shows again.
  const std::size_t reloads = logged("reload").size();
  ok("webview|reload", {{"label", "side"}});
  pump(50);
  // Compared with the count before the command, so a reload logged earlier in the test does not
  // matter.
  EXPECT_EQ(logged("reload").size(), reloads + 1);
  EXPECT_TRUE(ok("webview|document_title", {{"label", "side"}}).is_string());
  // The developer tools are enabled for the web view and asked to open.
  ok("webview|internal_toggle_devtools", {{"label", "side"}});
  pump(50);
  std::vector<json> devtools = logged("devtools");
  // Exactly one record since the test began, so the tools were asked for once.
  ASSERT_EQ(devtools.size(), 1u);
  EXPECT_EQ(devtools[0]["enabled"], true);

  EXPECT_NE(error("webview|create_webview", {{"label", "side"}}).find("already exists"),
            std::string::npos);
  EXPECT_NE(error("webview|create_webview", {{"label", "x"}, {"window", "nope"}})
                .find("no window labelled"),
            std::string::npos);
  EXPECT_NE(error("webview|webview_size", {{"label", "nope"}}).find("no web view"),
            std::string::npos);

  // Closed from the main page; the window stays with its first web view.
  EXPECT_EQ(invoke("webview|webview_close", {{"label", "side"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(ok("webview|get_all_webviews"),
            json::parse(R"([{"label":"main","windowLabel":"main"}])"));
  // With a single web view left, the window is a web view window again.
  EXPECT_TRUE(app_->webviewWindow("main"));
  pump(100);
  EXPECT_EQ(viewRects(main).size(), 1u);
  // The last web view takes its window along.
  ok("webview|webview_close");
  // The calling page is in the web view that goes, and its window goes with it. The next SetUp
  // finds no main window and makes a new one.
  EXPECT_TRUE(pumpUntil([&] { return !IsWindow(main); }));
}

// A real press held on the page (SendInput) starts the system's move or size loop, as a press on
// the frame would: the window gets the system command for it (SC_MOVE from the caption, SC_SIZE
// with the edge). Under Wine with a window manager the loop is the manager's, which follows the
// X pointer rather than SendInput: the window's rectangle does not change here.
TEST_F(Win32Commands, DraggingWithTheButtonHeldStartsTheSystemsMoveAndSizeLoops) {
  HWND main = hwnd();
  ASSERT_NE(main, nullptr);
  ok("window|set_position", {{"x", 100}, {"y", 100}});
  pump(100);
  // Absolute mouse positions run from 0 to 65535 over the primary screen, whatever its size. On a
  // screen 1024 wide, x = 1023 becomes 65535 and x = 0 stays 0, hence the division by the width
  // less one. MulDiv keeps the product from overflowing and rounds the result.
  auto mouse = [](int x, int y, DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    SendInput(1, &input, sizeof input);
  };
  static std::vector<WPARAM> commands;
  // Static for the hook procedure, as in FurtherWindowStatesShowInWin32: it can capture nothing.
  static HWND watched = nullptr;
  watched = main;
  commands.clear();
  HHOOK hook = SetWindowsHookExW(
      WH_CALLWNDPROC,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        const auto* m = reinterpret_cast<const CWPSTRUCT*>(l);
        // Keeps the command's full wParam, including the low bits that say which edge or part was
        // meant.
        if (code == HC_ACTION && m->hwnd == watched && m->message == WM_SYSCOMMAND)
          commands.push_back(m->wParam);
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  // Moves the pointer to the start, presses the button, and runs the loop after each step, so that
  // this thread has seen the press before the command is called. Without a button down the command
  // is refused.
  auto drag = [&](const char* command, const json& args, POINT from, POINT to) {
    mouse(from.x, from.y, 0);
    pump(100);
    mouse(from.x, from.y, MOUSEEVENTF_LEFTDOWN);
    pump(100);
    // The loop runs inside the call's answer on this thread: the rest of the drag comes from
    // another one.
    HANDLE mover = CreateThread(
        nullptr, 0,
        [](void* data) -> DWORD {
          auto* p = static_cast<POINT*>(data);
          // Gives the other thread's drag a delay, so that the command can enter the system's loop
          // before the pointer moves.
          Sleep(300);
          INPUT input{};
          input.type = INPUT_MOUSE;
          for (int step = 1; step <= 4; ++step) {
            // Goes a quarter of the way each time. From x = 300 to 420 the stops are 330, 360, 390
            // and 420.
            input.mi.dx = MulDiv(p[0].x + (p[1].x - p[0].x) * step / 4, 65535,
                                 GetSystemMetrics(SM_CXSCREEN) - 1);
            input.mi.dy = MulDiv(p[0].y + (p[1].y - p[0].y) * step / 4, 65535,
                                 GetSystemMetrics(SM_CYSCREEN) - 1);
            input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
            SendInput(1, &input, sizeof input);
            Sleep(80);
          }
          // Letting the button go is what ends the system's loop. The position is still that of
          // the last step.
          input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
          SendInput(1, &input, sizeof input);
          return 0;
        },
        new POINT[2]{from, to}, 0, nullptr);
    EXPECT_EQ(invoke(command, args), json({{"ok", nullptr}})) << command;
    // Asks for the thread's end without waiting, so the messages keep being handled meanwhile. A
    // blocking wait would stop this thread's loop, on which the drag may still depend.
    pumpUntil([&] { return WaitForSingleObject(mover, 0) == WAIT_OBJECT_0; }, 5000);
    pump(300);
    CloseHandle(mover);
  };
  RECT start{};
  GetWindowRect(main, &start);
  drag("window|start_dragging", json::object(), {start.left + 300, start.top + 300},
       {start.left + 420, start.top + 360});
  // Exactly one command per drag. The low four bits of the wParam carry the detail: SC_MOVE is
  // 0xF010 and HTCAPTION is 2, which together make 0xF012, a move begun from the caption.
  EXPECT_EQ(commands, std::vector<WPARAM>{SC_MOVE | HTCAPTION});
  commands.clear();
  drag("window|start_resize_dragging", {{"edge", "east"}}, {start.left + 300, start.top + 300},
       {start.left + 400, start.top + 300});
  // The edge is coded in the same low bits: the right edge is 2, so the value is 0xF002. For the
  // bottom left corner below it is 7, which gives 0xF007.
  EXPECT_EQ(commands, std::vector<WPARAM>{SC_SIZE | WMSZ_RIGHT});
  commands.clear();
  drag("window|start_resize_dragging", {{"edge", "southWest"}}, {start.left + 300, start.top + 300},
       {start.left + 250, start.top + 350});
  EXPECT_EQ(commands, std::vector<WPARAM>{SC_SIZE | WMSZ_BOTTOMLEFT});
  // The hook goes before the handle it compares with is cleared, so nothing is recorded after the
  // test.
  UnhookWindowsHookEx(hook);
  watched = nullptr;
}

}  // namespace
}  // namespace orvela::host::win32
