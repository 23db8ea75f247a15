// orvela.exe end to end under Wine, on the stand-in engine (tests/win32/standin/) registered as
// the installed WebView2 runtime of this session's prefix: its window (class, title "Orvela",
// client and minimum client size at 100 % and 200 % scale), the web view's data folder, a start
// without the icon group, a second launch that hands over and ends with status 0 while the first
// restores and fronts its window, closing that ends with 0, the next launch holding again; and
// without any runtime, the one-line start-up failure.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/win32/window_icon.h"
#include "tests/win32/support/files.h"
#include "tests/win32/support/process.h"
#include "tests/win32/support/standin_runtime.h"

namespace orvela::test {
namespace {

constexpr wchar_t kMainClass[] = L"orvela-window";
std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return std::wstring(value, n < MAX_PATH ? n : 0);
}

std::vector<nlohmann::json> jsonLines(const std::wstring& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(host::win32::toUtf8(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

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
  static void SetUpTestSuite() {
    runtime_ = installStandIn(ORVELA_STANDIN, L"orvela-program-test-runtime");
  }
  static void TearDownTestSuite() { unregisterRuntime(); }

  void SetUp() override {
    ASSERT_EQ(mainWindowCount(), 0) << "an orvela.exe is still running";
    ASSERT_TRUE(registerRuntime(runtime_));
  }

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

  static std::wstring runtime_;
  std::wstring handOffLog_;
};

std::wstring Program::runtime_;

TEST_F(Program, WithoutARuntimeTheStartFailsInOneLine) {
  unregisterRuntime();
  const ProcessResult result = runCapturingStderr(orvelaExe(), L"");
  ASSERT_TRUE(result.started);
  ASSERT_TRUE(result.ended) << "still running after 20 s; its standard error so far: "
                            << result.stderrBytes;
  EXPECT_NE(result.exitCode, 0u);
  // The C runtime's text mode ends the line with CR LF.
  EXPECT_EQ(result.stderrBytes,
            "n\xC3\xA3o foi poss\xC3\xADvel abrir a Orvela: no WebView2 runtime is installed "
            "(HRESULT 0x80070002)\r\n");
  EXPECT_EQ(mainWindowCount(), 0) << "no window stays behind";
}

TEST_F(Program, TheWebViewKeepsItsProfileInTheLocalAppDataFolder) {
  // From the environment, not from the known-folder call the program makes.
  const std::wstring folder = environment(L"LOCALAPPDATA") + L"\\br.com.orvela.app";
  ASSERT_GT(folder.size(), std::wstring(L"\\br.com.orvela.app").size());
  RemoveDirectoryW(folder.c_str());  // the stand-in leaves it empty
  ASSERT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  auto orvela = launch();
  ASSERT_TRUE(orvela);
  HWND window = mainWindow(*orvela);
  ASSERT_NE(window, nullptr);
  // Made with the web view, just after the window is shown.
  EXPECT_TRUE(waitUntil([&] {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  })) << host::win32::toUtf8(folder);
  close(*orvela, window);
}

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

// The main window's big and small icons, as WM_GETICON answers them inside its process (the
// stand-in records them there: Wine answers WM_GETICON from another process with nothing), are
// the pixels of the executable's default icon.
TEST_F(Program, TheWindowsIconsAreTheDefaultIcon) {
  HMODULE exe = LoadLibraryExW(orvelaExe().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  const std::optional<host::Image> expected = host::win32::loadDefaultWindowIcon(exe);
  FreeLibrary(exe);
  ASSERT_TRUE(expected);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : expected->rgba) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }

  const std::wstring script = tempFolder() + L"orvela-program-test-icons.txt";
  const std::wstring log = tempFolder() + L"orvela-program-test-icons.jsonl";
  DeleteFileW(log.c_str());
  {
    std::ofstream out(host::win32::toUtf8(script), std::ios::binary);
    out << "wait-controller\nwait-navigations 1\nrecord-view\nclose-window\n";
  }
  auto orvela =
      Process::start(orvelaExe(), quoted(orvelaExe()),
                     {L"", {L"ORVELA_STANDIN_SCRIPT=" + script, L"ORVELA_STANDIN_LOG=" + log}});
  ASSERT_TRUE(orvela);
  EXPECT_EQ(orvela->wait(), std::optional<DWORD>(0));
  std::ifstream in(host::win32::toUtf8(log));
  std::string line;
  int views = 0;
  while (std::getline(in, line)) {
    const auto record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded() || record.value("ev", "") != "view") continue;
    ++views;
    for (const char* which : {"icon_big", "icon_small"}) {
      SCOPED_TRACE(which);
      ASSERT_TRUE(record[which].is_object());
      EXPECT_EQ(record[which]["width"], expected->width);
      EXPECT_EQ(record[which]["height"], expected->height);
      EXPECT_TRUE(record[which]["rgba"] == hex) << "the pixels differ";
    }
  }
  EXPECT_EQ(views, 1);
}

TEST_F(Program, SecondLaunchHandsOverEndsAndTheFirstComesBack) {
  handOffLog_ = tempFolder() + L"orvela-program-test-handoff.jsonl";
  DeleteFileW(handOffLog_.c_str());
  auto first = Process::start(orvelaExe(), quoted(orvelaExe()),
                              {L"", {L"ORVELA_TEST_HANDOFF_LOG=" + handOffLog_}});
  ASSERT_TRUE(first);
  HWND window = mainWindow(*first);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(waitUntil([&] { return IsIconic(window) != FALSE; }));

  const std::wstring dir = tempFolder() + L"orvela-handoff-dir-\u00e7";
  CreateDirectoryW(dir.c_str(), nullptr);
  auto second =
      Process::start(orvelaExe(), quoted(orvelaExe()) + L" --qualquer \"a|b\" \"\"", {dir, {}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(std::chrono::seconds(15)), std::optional<DWORD>(0));
  // What the first instance received (its test build logs each hand-off).
  const auto handOffs = jsonLines(handOffLog_);
  ASSERT_EQ(handOffs.size(), 1u);
  const nlohmann::json expected = {
      {"args", {host::win32::toUtf8(orvelaExe()), "--qualquer", "a", "b", ""}},
      {"dir", host::win32::toUtf8(dir)}};
  EXPECT_EQ(handOffs[0], expected);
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
  // No class icon either: the window has no icon of its own (WM_GETICON is checked in process
  // by TheWindowsIconsAreTheDefaultIcon; without the group the host passes none).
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
