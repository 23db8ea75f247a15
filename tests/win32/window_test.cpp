// The main window's Win32 side in this process: per-monitor DPI awareness, client size and
// minimum client size at the window's DPI as Win32 reports them, title, icon, restore and focus.
#include <windows.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <memory>

#include "host/win32/window.h"
#include "host/win32/window_icon.h"

namespace orvela::host::win32 {
namespace {

// Checks real top-level windows by driving them with Win32 calls and reading the result back from
// Win32. The fixture turns on DPI awareness once, before its first window exists, and make()
// builds a window with fixed logical sizes and a callback that counts destructions. Tests scale
// those logical sizes by the window's own DPI before comparing them with client pixels. State
// changes that may arrive late are awaited by pumping this thread's message queue, because the
// windows live on the test thread and get posted messages only while it pumps.
SIZE clientSize(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

UINT systemDpiOf(HWND hwnd) {
  return GetDpiForWindow(hwnd);
}

// Empties the queue and returns without waiting; the null window filter takes messages for every
// window of this thread, so tests with two windows need just one call.
void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Pumps until done() holds or ten seconds pass: Wine may carry out minimising, restoring and
// maximising after the call returns.
bool pumpUntil(const std::function<bool()>& done) {
  // The condition is tested before the deadline, so done() runs at least once and a state reached
  // during the last sleep still counts as success.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pumpMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(20);
  }
}

class MainWindow : public ::testing::Test {
 protected:
  // Awareness has to be set before the process creates a window, hence once per suite and not in
  // make(). The result is static because no fixture object exists yet.
  static void SetUpTestSuite() { aware_ = enablePerMonitorDpiAwareness(); }

  // Returns null after recording a non-fatal failure, so callers must assert on the pointer before
  // using it.
  std::unique_ptr<TopLevelWindow> make(std::optional<Image> icon = std::nullopt) {
    WindowSetup setup;
    setup.title = L"Orvela";
    setup.innerWidth = 1280;
    setup.innerHeight = 820;
    setup.minInnerWidth = 380;
    setup.minInnerHeight = 600;
    setup.icon = std::move(icon);
    TopLevelWindow::Callbacks callbacks;
    // Captures the fixture, so a window must not outlive it; the tests keep theirs in locals,
    // which go first.
    callbacks.destroyed = [this] { ++destroyed_; };
    auto window = TopLevelWindow::create(std::move(setup), std::move(callbacks));
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    if (!window) return nullptr;
    pumpMessages();
    return std::move(window).value();
  }

  static inline bool aware_ = false;
  int destroyed_ = 0;
};

TEST_F(MainWindow, ProcessIsPerMonitorDpiAware) {
  EXPECT_TRUE(aware_);
  // Both per-monitor context versions map to this one awareness value, so either passes.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST_F(MainWindow, ClientAndMinimumSizeInLogicalPixelsAtTheWindowsDpi) {
  auto window = make();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  const UINT dpi = systemDpiOf(hwnd);
  ASSERT_GT(dpi, 0u);
  // 96 DPI is scale 1: at 144 DPI, 1280 logical pixels become 1280 * 144 / 96 = 1920.
  auto px = [dpi](int logical) { return MulDiv(logical, static_cast<int>(dpi), 96); };
  EXPECT_TRUE(IsWindowVisible(hwnd));
  SIZE size = clientSize(hwnd);
  EXPECT_EQ(size.cx, px(1280));
  EXPECT_EQ(size.cy, px(820));

  wchar_t title[32] = {};
  GetWindowTextW(hwnd, title, 32);
  EXPECT_STREQ(title, L"Orvela");
  ASSERT_TRUE(window->title());
  EXPECT_EQ(window->title().value(), L"Orvela");

  // Smaller than the minimum: held at the minimum client size.
  SetWindowPos(hwnd, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
  size = clientSize(hwnd);
  EXPECT_EQ(size.cx, px(380));
  EXPECT_EQ(size.cy, px(600));
  MINMAXINFO info{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The minimum track size covers the whole window, so the client minimum is widened by the frame
  // for the window's current styles; FALSE means no menu bar.
  RECT outer{0, 0, px(380), px(600)};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  EXPECT_EQ(info.ptMinTrackSize.x, outer.right - outer.left);
  EXPECT_EQ(info.ptMinTrackSize.y, outer.bottom - outer.top);

  // No maximum of its own: it grows past its first size.
  SetWindowPos(hwnd, nullptr, 0, 0, px(1700), px(1100), SWP_NOMOVE | SWP_NOZORDER);
  size = clientSize(hwnd);
  // SetWindowPos sets the outer size, so the client area ends up smaller than 1700 by 1100 and
  // only growth is checked.
  EXPECT_GT(size.cx, px(1280));
  EXPECT_GT(size.cy, px(820));
}

TEST_F(MainWindow, ANewMinimumGrowsTheWindowAndNoneLiftsIt) {
  auto window = make();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  auto px = [dpi = systemDpiOf(hwnd)](int logical) {
    return MulDiv(logical, static_cast<int>(dpi), 96);
  };
  SetWindowPos(hwnd, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(clientSize(hwnd).cx, px(380));
  window->setMinInnerSize(700, 650);
  // No resize is requested in between: raising the minimum above the current 380 by 600 must
  // itself enlarge the window.
  SIZE size = clientSize(hwnd);
  EXPECT_EQ(size.cx, px(700));
  EXPECT_EQ(size.cy, px(650));
  window->setMinInnerSize(std::nullopt, std::nullopt);
  SetWindowPos(hwnd, nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER);
  size = clientSize(hwnd);
  EXPECT_LT(size.cx, px(380));
  EXPECT_LT(size.cy, px(600));
}

TEST_F(MainWindow, DpiChangeTakesTheSuggestedRectangle) {
  auto window = make();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  // Already in physical pixels, so the 2000 by 1300 outer size must be taken unscaled.
  RECT suggested{100, 120, 100 + 2000, 120 + 1300};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(hwnd, &now);
  EXPECT_EQ(now.right - now.left, 2000);
  EXPECT_EQ(now.bottom - now.top, 1300);
}

TEST_F(MainWindow, IconFromTheImageOrNone) {
  auto plain = make();
  ASSERT_TRUE(plain);
  EXPECT_EQ(SendMessageW(plain->hwnd(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(SendMessageW(plain->hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(GetClassLongPtrW(plain->hwnd(), GCLP_HICON), 0u);

  // Four RGBA pixels with alpha 255, 0, 128 and 255. The transparent one keeps the colour 4, 5, 6,
  // so the comparison below also fails if colours are cleared or premultiplied.
  Image image{2, 2, {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 255}};
  auto withIcon = make(image);
  ASSERT_TRUE(withIcon);
  auto big = reinterpret_cast<HICON>(SendMessageW(withIcon->hwnd(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(big, nullptr);
  auto pixels = iconToRgba(big);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->rgba, image.rgba);
  EXPECT_NE(SendMessageW(withIcon->hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(MainWindow, RestoreOnlyAMinimisedWindow) {
  auto window = make();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  const SIZE before = clientSize(hwnd);
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(pumpUntil([&] { return IsIconic(hwnd) != FALSE; }));
  EXPECT_TRUE(restoreIfMinimised(hwnd));
  // Waits for the size as well, since the window may stop being iconic before its old client size
  // is back.
  EXPECT_TRUE(pumpUntil([&] {
    return !IsIconic(hwnd) && clientSize(hwnd).cx == before.cx && clientSize(hwnd).cy == before.cy;
  }));
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(clientSize(hwnd).cx, before.cx);
  EXPECT_EQ(clientSize(hwnd).cy, before.cy);

  ShowWindow(hwnd, SW_MAXIMIZE);
  ASSERT_TRUE(pumpUntil([&] { return IsZoomed(hwnd) != FALSE; }));
  // True here means nothing went wrong, not that a restore took place; only the null handle below
  // gives false.
  EXPECT_TRUE(restoreIfMinimised(hwnd));
  EXPECT_TRUE(IsZoomed(hwnd)) << "a window that is not minimised is left as it is";
  EXPECT_FALSE(restoreIfMinimised(nullptr));
}

TEST_F(MainWindow, FocusBringsAVisibleWindowToTheFront) {
  auto window = make();
  auto other = make();
  ASSERT_TRUE(window && other);
  HWND hwnd = window->hwnd();
  // Puts the other window in front first, so the later check can't pass merely because this one
  // was there already.
  SetForegroundWindow(other->hwnd());
  pumpMessages();
  ASSERT_EQ(GetForegroundWindow(), other->hwnd());
  EXPECT_TRUE(focusWindow(hwnd));
  pumpMessages();
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_EQ(GetFocus(), hwnd);
  EXPECT_TRUE(focusWindow(hwnd)) << "already in front: nothing to do";
  EXPECT_EQ(GetForegroundWindow(), hwnd);
}

TEST_F(MainWindow, FocusLeavesHiddenAndMinimisedWindowsAlone) {
  auto window = make();
  auto other = make();
  ASSERT_TRUE(window && other);
  HWND hwnd = window->hwnd();
  ShowWindow(hwnd, SW_HIDE);
  SetForegroundWindow(other->hwnd());
  pumpMessages();
  EXPECT_TRUE(focusWindow(hwnd));
  pumpMessages();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetForegroundWindow(), other->hwnd());

  // Shows the window minimised without activating it, so focusWindow() alone could bring it
  // forward.
  ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
  pumpMessages();
  ASSERT_TRUE(IsIconic(hwnd));
  EXPECT_TRUE(focusWindow(hwnd));
  pumpMessages();
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_NE(GetForegroundWindow(), hwnd);
}

TEST_F(MainWindow, ClosingReportsTheEnd) {
  auto window = make();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  // SendMessageW returns after the close has been handled, and the saved handle lets IsWindow
  // check that the window is gone.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  pumpMessages();
  EXPECT_EQ(destroyed_, 1);
  EXPECT_FALSE(window->isOpen());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(window->title());
  // Dropping the object after its window has closed must not report the destruction a second time.
  window.reset();
  EXPECT_EQ(destroyed_, 1);
}

}  // namespace
}  // namespace orvela::host::win32
