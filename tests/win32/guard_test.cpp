// The Win32 guard between real processes (guard_probe.exe): the first holds the mutex and its
// hidden hand-off window; a later one hands over its working directory and arguments and ends
// with status 0; other tags are answered 1 and not handled; after the holder exits the next
// launch holds; a mutex without a window leaves a launch unguarded.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/utf16.h"
#include "src/guard/handoff.h"
#include "src/guard/instance_win32.h"
#include "tests/win32/support/process.h"

namespace orvela::test {
namespace {

using host::win32::toUtf16;
using host::win32::toUtf8;
using nlohmann::json;

// GetTempPathW returns the length without the NUL, and the path ends in a backslash, so a name can
// be appended directly.
std::wstring tempDir() {
  wchar_t temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, n);
}

// Reads the whole log afresh on each call. A log that does not exist yet gives an empty list,
// which lets callers poll before the probe has written anything.
std::vector<json> readLog(const std::wstring& path) {
  std::ifstream in(toUtf8(path), std::ios::binary);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(json::parse(line));
  }
  return lines;
}

// Gives each test its own identifier, and so its own mutex, window class and window title, which
// keeps a test clear of holders that other tests or other runs started. The probes get that
// identifier through their environment, and the tests look for the same objects through names_.
class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and tick count together, such as 4120-987654, keep parallel and repeated runs
    // apart.
    const std::wstring tag =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    identifier_ = "test.orvela.guard-" + toUtf8(tag);
    names_ = guard::win32::ObjectNames::fromIdentifier(identifier_);
    dir_ = tempDir() + L"orvela-guard-" + tag;
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
  }

  std::wstring logPath(const std::wstring& name) const { return dir_ + L"\\" + name + L".jsonl"; }

  // Starts a probe that logs to its own file under dir_. The arguments are appended as raw
  // command-line text, so a test controls the quoting itself; the quoted program path comes first
  // and becomes the probe's argument 0.
  std::optional<Process> launch(const std::wstring& logName, const std::wstring& args = L"",
                                const std::wstring& workingDir = L"") const {
    const std::wstring probe = helperPath(L"guard_probe.exe");
    LaunchOptions options;
    options.workingDir = workingDir;
    options.extraEnvironment = {L"ORVELA_PROBE_IDENTIFIER=" + toUtf16(identifier_),
                                L"ORVELA_PROBE_LOG=" + logPath(logName)};
    return Process::start(probe, quoted(probe) + (args.empty() ? L"" : L" " + args), options);
  }

  // The role a probe logged first, once it did.
  std::string roleOf(const std::wstring& logName) const {
    std::string role;
    // The probe logs its role only after startInstance has returned, so a test that has seen
    // "holder" can go on to look for the mutex and the window. The result stays empty if no role
    // turned up.
    waitUntil([&] {
      for (const json& line : readLog(logPath(logName))) {
        if (line.contains("role")) role = line["role"];
      }
      return !role.empty();
    });
    return role;
  }

  // Reads the log once without waiting, so call it only when the sender already has its answer.
  std::vector<json> handOffs(const std::wstring& logName) const {
    std::vector<json> found;
    for (const json& line : readLog(logPath(logName))) {
      if (line.contains("handoff")) found.push_back(line["handoff"]);
    }
    return found;
  }

  HWND handOffWindow() const {
    return FindWindowW(names_.windowClass.c_str(), names_.windowTitle.c_str());
  }

  // Ends a holder the way its loop ends.
  static void stop(const Process& holder, HWND window) {
    // WM_QUIT makes the probe's GetMessageW return 0; it then releases the instance and returns 0.
    // Waiting for that exit lets a test check afterwards that nothing is left.
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    PostThreadMessageW(thread, WM_QUIT, 0, 0);
    EXPECT_EQ(holder.wait(), std::optional<DWORD>(0));
  }

  std::string identifier_;
  guard::win32::ObjectNames names_;
  std::wstring dir_;
};

// Launches find each other by these names alone, so a changed suffix would stop a new build from
// meeting a holder of an older one.
TEST(GuardNames, IdentifierWithTheThreeSuffixes) {
  const auto names = guard::win32::ObjectNames::fromIdentifier("br.com.orvela.app");
  EXPECT_EQ(names.mutex, L"br.com.orvela.app-sim");
  EXPECT_EQ(names.windowClass, L"br.com.orvela.app-sic");
  EXPECT_EQ(names.windowTitle, L"br.com.orvela.app-siw");
}

TEST_F(Guard, HolderHasTheMutexAndTheHiddenHandOffWindow) {
  auto holder = launch(L"holder");
  ASSERT_TRUE(holder);
  ASSERT_EQ(roleOf(L"holder"), "holder");
  HWND window = handOffWindow();
  ASSERT_NE(window, nullptr);
  // The window must belong to the probe's process, which rules out a window of the same name made
  // elsewhere.
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  EXPECT_EQ(owner, holder->pid());

  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, names_.mutex.c_str());
  ASSERT_NE(mutex, nullptr) << "no mutex named " << toUtf8(names_.mutex);
  // Owned by the holder: not ours to take.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(mutex);

  EXPECT_EQ(
      static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
      static_cast<DWORD>(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW));
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS},
            static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
  wchar_t className[128] = {};
  GetClassNameW(window, className, 128);
  EXPECT_EQ(std::wstring(className), names_.windowClass);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_TRUE(handOffs(L"holder").empty()) << "no message was sent";
  stop(*holder, window);
}

TEST_F(Guard, LaterLaunchHandsOverDirectoryAndArgumentsAndEnds) {
  auto holder = launch(L"holder");
  ASSERT_TRUE(holder);
  ASSERT_EQ(roleOf(L"holder"), "holder");
  HWND window = handOffWindow();
  ASSERT_NE(window, nullptr);

  // The space and the non-ASCII letters check that the directory survives both the launch and the
  // trip through UTF-8.
  const std::wstring from = dir_ + L"\\Pasta a\u00e7\u00e3o";
  ASSERT_TRUE(CreateDirectoryW(from.c_str(), nullptr));
  const std::wstring probe = helperPath(L"guard_probe.exe");
  auto second = launch(L"second", L"\"quoted arg\" a\u00e7\u00e3o \"a|b\" -x \"\"", from);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(std::chrono::seconds(15)), std::optional<DWORD>(0));
  EXPECT_EQ(roleOf(L"second"), "handed-off");
  // The holder's handler ran before the later launch got its answer.
  const std::vector<json> received = handOffs(L"holder");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["dir"], toUtf8(from));
  const std::vector<std::string> args = received[0]["args"];
  // The hand-off separates its fields with "|", so the single argument "a|b" arrives as the two
  // entries "a" and "b". With the program path first and the empty argument kept at the end, five
  // arguments give seven entries.
  const std::vector<std::string> expected{
      toUtf8(probe), "quoted arg", "a\xC3\xA7\xC3\xA3o", "a", "b", "-x", ""};
  EXPECT_EQ(args, expected);

  // A lone surrogate arrives as U+FFFD.
  auto third = launch(L"third", std::wstring{L'x', 0xD800, L'y'});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->wait(std::chrono::seconds(15)), std::optional<DWORD>(0));
  // The log only grows, so the earlier hand-off is still entry 0 and the new one is entry 1.
  const std::vector<json> now = handOffs(L"holder");
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1]["args"].back(), "x\xEF\xBF\xBDy");
  stop(*holder, window);
}

TEST_F(Guard, EveryCopyDataIsAnswered1AndOnlyTheHandOffTagHandled) {
  auto holder = launch(L"holder");
  ASSERT_TRUE(holder);
  ASSERT_EQ(roleOf(L"holder"), "holder");
  HWND window = handOffWindow();
  ASSERT_NE(window, nullptr);

  // Sends synchronously, so the holder has dealt with the message when this returns. The result
  // starts at 12345 so that a reply that was never written cannot pass for 1.
  auto send = [window](ULONG_PTR tag, const std::string& bytes) {
    COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    DWORD_PTR result = 12345;
    EXPECT_NE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_NORMAL, 10000, &result),
              0);
    return result;
  };
  // The text has 10 characters, and the length 11 takes in the NUL. Only the tag is foreign here,
  // so an empty log shows that the tag decides.
  EXPECT_EQ(send(7, std::string("C:\\x|other", 11)), 1u);
  // The low 32 bits of this tag are 1542, so a comparison that cut the tag to 32 bits would take
  // it for a hand-off.
  EXPECT_EQ(send(1542 + (ULONG_PTR{1} << 32), std::string("C:\\y|high", 10)), 1u);
  EXPECT_TRUE(handOffs(L"holder").empty());
  // No NUL within cbData: exactly cbData bytes; after a NUL: nothing more.
  EXPECT_EQ(send(1542, "D:\\w|a|b"), 1u);
  // The 12 bytes are six of "D:\v|c", the NUL and five of "|junk"; the NUL ends the text, which
  // leaves "c" as the only argument.
  EXPECT_EQ(send(1542, std::string("D:\\v|c\0|junk", 12)), 1u);
  // Without a separator the whole text is the directory and the argument list is empty.
  EXPECT_EQ(send(1542, "only-dir"), 1u);
  const std::vector<json> received = handOffs(L"holder");
  // Five messages were answered but three logged: the two with other tags left no line.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0]["dir"], "D:\\w");
  EXPECT_EQ(received[0]["args"], json({"a", "b"}));
  EXPECT_EQ(received[1]["dir"], "D:\\v");
  EXPECT_EQ(received[1]["args"], json({"c"}));
  EXPECT_EQ(received[2]["dir"], "only-dir");
  EXPECT_EQ(received[2]["args"], json::array());
  stop(*holder, window);
}

TEST_F(Guard, AHandOffLargerThanTheBoundIsRefusedUnread) {
  auto holder = launch(L"holder");
  ASSERT_TRUE(holder);
  ASSERT_EQ(roleOf(L"holder"), "holder");
  HWND window = handOffWindow();
  ASSERT_NE(window, nullptr);
  // "D:\\big|" then "|" up to the size: each "|" is an argument. (Wine itself cannot
  // deliver much more than the bound: from 2 MiB on, the holder's GetMessageW fails.)
  auto send = [window](std::size_t size) {
    std::string bytes = "D:\\big|";
    bytes.resize(size, '|');
    COPYDATASTRUCT data{guard::win32::kCopyDataTag, static_cast<DWORD>(bytes.size()), bytes.data()};
    EXPECT_NE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_NORMAL, 30000, nullptr),
              0)
        << size;
  };
  send(guard::kMaxHandOffPayload + 1);
  EXPECT_TRUE(handOffs(L"holder").empty());
  send(guard::kMaxHandOffPayload);
  const std::vector<json> received = handOffs(L"holder");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["dir"], "D:\\big");
  EXPECT_EQ(received[0]["args"].size(), guard::kMaxHandOffPayload - 6);
  stop(*holder, window);
}

TEST(GuardOwner, OnlyAProcessOfThisUserIsOurs) {
  EXPECT_TRUE(guard::win32::ownedBySameUser(GetCurrentProcessId()));
  // A process that cannot be looked at (gone, or never there) is not known to be ours.
  EXPECT_FALSE(guard::win32::ownedBySameUser(0));
  // A holder of an identifier of its own, killed when the record goes. (Wine runs every
  // process as one user: another user's process cannot be made here.)
  auto child = Process::start(
      helperPath(L"guard_probe.exe"), L"guard_probe.exe",
      {L"",
       {L"ORVELA_PROBE_IDENTIFIER=test.orvela.owner-" + std::to_wstring(GetCurrentProcessId())}});
  ASSERT_TRUE(child);
  const DWORD pid = child->pid();
  EXPECT_TRUE(guard::win32::ownedBySameUser(pid));
}

TEST_F(Guard, AfterTheHolderExitsTheNextLaunchHolds) {
  {
    auto holder = launch(L"first");
    ASSERT_TRUE(holder);
    ASSERT_EQ(roleOf(L"first"), "holder");
    HWND window = handOffWindow();
    ASSERT_NE(window, nullptr);
    stop(*holder, window);
  }
  EXPECT_EQ(handOffWindow(), nullptr);
  // A named mutex lives as long as some handle to it is open, so failing to open it shows that the
  // holder's exit closed the last one.
  HANDLE gone = OpenMutexW(SYNCHRONIZE, FALSE, names_.mutex.c_str());
  EXPECT_EQ(gone, nullptr) << "the last handle to the mutex was closed";
  if (gone) CloseHandle(gone);

  auto next = launch(L"next");
  ASSERT_TRUE(next);
  EXPECT_EQ(roleOf(L"next"), "holder");
  HWND window = handOffWindow();
  ASSERT_NE(window, nullptr);
  stop(*next, window);
}

// The holder's exit order, seen from another process: the mutex is released and closed before
// the hand-off window is destroyed, so a launch that takes the mutex never meets a gone window
// while the old one still answers. This process owns a window owned by the hand-off window: the
// holder's DestroyWindow has to destroy it through this thread, which does not take messages
// until it has the mutex, so the hand-off window still exists when the mutex comes free.
TEST_F(Guard, TheMutexIsFreeWhileTheHandOffWindowStillExists) {
  auto holder = launch(L"holder");
  ASSERT_TRUE(holder);
  ASSERT_EQ(roleOf(L"holder"), "holder");
  HWND window = handOffWindow();
  ASSERT_NE(window, nullptr);
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, names_.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"orvela-guard-test-owned";
  RegisterClassW(&wc);
  HWND owned = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, window, nullptr,
                               wc.hInstance, nullptr);
  ASSERT_NE(owned, nullptr);
  ASSERT_EQ(GetWindow(owned, GW_OWNER), window);

  PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
  const DWORD waited = WaitForSingleObject(mutex, 20000);
  const bool windowThere = IsWindow(window) != FALSE;
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "released, not abandoned";
  EXPECT_TRUE(windowThere) << "the window went before the mutex was free";
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex);
  CloseHandle(mutex);
  // Now the holder may finish: it destroys its window (and ours with it) and ends.
  MSG message;
  const ULONGLONG until = GetTickCount64() + 20000;
  while (IsWindow(window) && GetTickCount64() < until) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(holder->wait(), std::optional<DWORD>(0));
  if (IsWindow(owned)) DestroyWindow(owned);
}

TEST_F(Guard, MutexWithoutAWindowLeavesTheLaunchUnguarded) {
  // As if a holder had taken the mutex and not yet made its window.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names_.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  auto launched = launch(L"unguarded", L"arg");
  ASSERT_TRUE(launched);
  EXPECT_EQ(roleOf(L"unguarded"), "unguarded");
  EXPECT_EQ(launched->wait(), std::optional<DWORD>(0));
  EXPECT_EQ(handOffWindow(), nullptr);
  // Ownership is given up while the handle is still open; closing the handle alone would not
  // release the mutex.
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace
}  // namespace orvela::test
