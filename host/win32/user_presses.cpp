#include "host/win32/user_presses.h"

#include <atomic>
#include <bitset>
#include <mutex>
#include <thread>

#include "host/win32/handles.h"

namespace orvela::host::win32 {

namespace {

inline void unhook(HHOOK h) {
  UnhookWindowsHookEx(h);
}
using UniqueHook = Unique<HHOOK, unhook>;

std::mutex lock;
UserPress last;
std::uint64_t count = 0;
std::thread watcher;
std::atomic<DWORD> watcherThread{0};
// Keys held down, so that a key's auto-repeat is not another press (the low-level hook does not
// say which are repeats). Touched on the watcher's thread only.
std::bitset<256> down;

// The window when it is one of this process's, else null.
HWND ours(HWND window) {
  DWORD process = 0;
  if (!window || !GetWindowThreadProcessId(window, &process) || process != GetCurrentProcessId())
    return nullptr;
  return window;
}

// Whether target, a window under the pointer or with the focus, is inside window and none of
// the window's own controls (a bar, the find field, a button of ours).
bool inPage(HWND window, HWND target) {
  if (!target || target == window || GetAncestor(target, GA_ROOT) != window) return false;
  for (HWND w = target; w && w != window; w = GetParent(w)) {
    wchar_t name[32] = L"";
    GetClassNameW(w, name, ARRAYSIZE(name));
    if (_wcsicmp(name, L"OrvelaBar") == 0 || _wcsicmp(name, L"OrvelaFindBar") == 0 ||
        _wcsicmp(name, L"Edit") == 0 || _wcsicmp(name, L"Button") == 0)
      return false;
  }
  return true;
}

void record(UserPress press) {
  std::lock_guard<std::mutex> guard(lock);
  press.number = ++count;
  last = press;
}

// A press into another program is recorded too (as no window of ours): it ends the gesture
// of the press before it.
LRESULT CALLBACK onMouse(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
                            message == WM_MBUTTONDOWN || message == WM_XBUTTONDOWN)) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    // The window under the pointer, not the foreground one: a click that brings one of ours
    // forward is a press in it.
    HWND target = WindowFromPoint(info->pt);
    UserPress press;
    press.window = ours(target ? GetAncestor(target, GA_ROOT) : nullptr);
    press.page = press.window && inPage(press.window, target);
    record(press);
  }
  return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK onKey(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    const std::size_t key = info->vkCode & 0xFF;
    const bool isDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool repeat = isDown && down.test(key);
    down.set(key, isDown);
    // Escape does not activate a page (the HTML Standard's activation-triggering input).
    if (isDown && !repeat && key != VK_ESCAPE) {
      UserPress press;
      press.window = ours(GetForegroundWindow());
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      if (press.window && GetGUIThreadInfo(GetWindowThreadProcessId(press.window, nullptr), &gui))
        press.page = inPage(press.window, gui.hwndFocus);
      record(press);
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

void watch(HANDLE started) {
  watcherThread = GetCurrentThreadId();
  MSG message;
  // The thread's queue exists before anyone posts WM_QUIT to it.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  UniqueHook mouse(SetWindowsHookExW(WH_MOUSE_LL, onMouse, GetModuleHandleW(nullptr), 0));
  UniqueHook keys(SetWindowsHookExW(WH_KEYBOARD_LL, onKey, GetModuleHandleW(nullptr), 0));
  SetEvent(started);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

void watchUserPresses() {
  if (watcher.joinable()) return;
  // Kept for the process: a watcher slow to start may still set it after the wait gave up.
  static UniqueHandle started(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!started) return;
  HANDLE event = started.get();
  watcher = std::thread([event] { watch(event); });
  // Hooks in place before the first window takes input.
  WaitForSingleObject(event, 5000);
}

void stopWatchingUserPresses() {
  if (!watcher.joinable()) return;
  // Posted until its queue exists (it is made before the event is set).
  while (!PostThreadMessageW(watcherThread, WM_QUIT, 0, 0) && watcherThread == 0) Sleep(1);
  watcher.join();
}

UserPress lastUserPress() {
  std::lock_guard<std::mutex> guard(lock);
  return last;
}

}  // namespace orvela::host::win32
