// orvela.exe end to end under Wine: its window (class, title "Orvela", client and minimum client
// size at 100 % and 200 % scale), a start without the icon group, a second launch that hands over
// and ends with status 0 while the first restores and fronts its window, closing that ends with 0,
// and the next launch holding again.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/win32/support/files.h"
#include "tests/win32/support/process.h"

namespace orvela::test {
namespace {

constexpr wchar_t kMainClass[] = L"orvela-window";

SIZE clientSize(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Every main window of any orvela.exe in this session.
int mainWindowCount() {
  int count = 0;
  HWND hwnd = nullptr;
  while ((hwnd = FindWindowExW(nullptr, hwnd, kMainClass, nullptr)) != nullptr) ++count;
  return count;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mainWindowCount(), 0) << "an orvela.exe is still running"; }

  static std::optional<Process> launch(const std::wstring& exe = orvelaExe(),
                                       const std::wstring& args = L"") {
    return Process::start(exe, quoted(exe) + (args.empty() ? L"" : L" " + args));
  }

  // The process's main window once it is shown.
  static HWND mainWindow(const Process& process) {
    HWND found = nullptr;
    waitUntil([&] {
      found = windowOf(process.pid(), kMainClass);
      return found != nullptr && IsWindowVisible(found);
    });
    return found;
  }

  static void close(const Process& process, HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(), std::optional<DWORD>(0)) << "closing the window ends with 0";
  }
};

TEST_F(Program, MainWindowWithTitleSizesAndIcon) {
  auto orvela = launch();
  ASSERT_TRUE(orvela);
  HWND window = mainWindow(*orvela);
  ASSERT_NE(window, nullptr);
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  EXPECT_STREQ(title, L"Orvela");
  SIZE size = clientSize(window);
  EXPECT_EQ(size.cx, 1280);
  EXPECT_EQ(size.cy, 820);
  SetWindowPos(window, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  size = clientSize(window);
  EXPECT_EQ(size.cx, 380);
  EXPECT_EQ(size.cy, 600);
  EXPECT_EQ(mainWindowCount(), 1);
  close(*orvela, window);
}

TEST_F(Program, SecondLaunchHandsOverEndsAndTheFirstComesBack) {
  auto first = launch();
  ASSERT_TRUE(first);
  HWND window = mainWindow(*first);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(waitUntil([&] { return IsIconic(window) != FALSE; }));

  auto second = launch(orvelaExe(), L"--qualquer \"a|b\" \"\"");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(std::chrono::seconds(15)), std::optional<DWORD>(0));
  // It opened no window of its own, and the first one is back in front.
  EXPECT_EQ(mainWindowCount(), 1);
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(waitUntil([&] { return !IsIconic(window); })) << "restored";
  EXPECT_TRUE(waitUntil([&] { return GetForegroundWindow() == window; })) << "in front";
  EXPECT_EQ(clientSize(window).cx, 1280);

  // Already in front: a later launch changes nothing visible.
  auto third = launch();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->wait(std::chrono::seconds(15)), std::optional<DWORD>(0));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(mainWindowCount(), 1);

  close(*first, window);
  // The lock went with the holder: the next launch holds and opens its own window.
  auto next = launch();
  ASSERT_TRUE(next);
  HWND nextWindow = mainWindow(*next);
  ASSERT_NE(nextWindow, nullptr);
  EXPECT_TRUE(next->running());
  close(*next, nextWindow);
}

// Wine answers WM_GETICON from another process with nothing, so the icon itself is checked in
// process (window_test.cpp, icon_test.cpp); here: the program starts as usual without it.
TEST_F(Program, WithoutTheIconGroupItStartsAsUsual) {
  auto orvela = launch(windowsPath(ORVELA_EXE_WITHOUT_ICON_GROUP));
  ASSERT_TRUE(orvela);
  HWND window = mainWindow(*orvela);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(clientSize(window).cx, 1280);
  EXPECT_EQ(GetClassLongPtrW(window, GCLP_HICON), 0u);
  close(*orvela, window);
}

// The display's scale for programs started from now on (Wine reads it at process start).
class DisplayScale {
 public:
  explicit DisplayScale(DWORD dpi) { EXPECT_EQ(set(dpi), ERROR_SUCCESS); }
  ~DisplayScale() { set(96); }

 private:
  static LSTATUS set(DWORD dpi) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD,
                           &dpi, sizeof dpi);
  }
};

TEST_F(Program, AtTwiceTheScaleTheSizesDouble) {
  DisplayScale scale(192);
  auto orvela = launch();
  ASSERT_TRUE(orvela);
  HWND window = mainWindow(*orvela);
  ASSERT_NE(window, nullptr);
  SIZE size = clientSize(window);
  EXPECT_EQ(size.cx, 2560);
  EXPECT_EQ(size.cy, 1640);
  SetWindowPos(window, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  size = clientSize(window);
  EXPECT_EQ(size.cx, 760);
  EXPECT_EQ(size.cy, 1200);
  close(*orvela, window);
}

}  // namespace
}  // namespace orvela::test
