// The installer's and the uninstaller's look for a running Orvela, by the guard's own names
// (src/guard/instance_win32.h): its instance mutex and its hand-off window.
//
//   instance.exe close /S      silent: asks a running Orvela to close, as the user would (the
//                              close message to its windows), and waits a bounded time
//   instance.exe close OWNER   interactive: while Orvela runs, asks the user, in a box owned by
//                              the window OWNER (a number): "Fechar a Orvela" asks the program
//                              to close and waits, "Tentar de novo" looks again, "Cancelar"
//
// Nothing is ever forced: a program that does not close (it asks its user about a download, it
// hangs) is left running. Exit status: 0 no Orvela runs (any more); 1 the user cancelled;
// 2 Orvela still runs; 3 bad arguments.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "src/guard/instance_win32.h"

namespace {

enum Exit : int { kClosed = 0, kCancelled = 1, kStillRunning = 2, kUsage = 3 };

// How long a program asked to close is given: the web view's shutdown takes a few seconds.
constexpr DWORD kCloseWaitMs = 10000;

constexpr wchar_t kQuestion[] = L"A Orvela está aberta. Feche-a para continuar.";
constexpr wchar_t kCloseButton[] = L"Fechar a Orvela";
constexpr wchar_t kRetryButton[] = L"Tentar de novo";
constexpr wchar_t kCancelButton[] = L"Cancelar";

using orvela::guard::win32::ObjectNames;

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

const ObjectNames& names() {
  static const ObjectNames value = ObjectNames::fromIdentifier(ORVELA_IDENTIFIER);
  return value;
}

HWND handOffWindow() {
  return FindWindowW(names().windowClass.c_str(), names().windowTitle.c_str());
}

// Running: the mutex exists (every instance holds it, a holder or one that runs unguarded) or
// the hand-off window does.
bool running() {
  if (Handle mutex{OpenMutexW(SYNCHRONIZE, FALSE, names().mutex.c_str())}) return true;
  return handOffWindow() != nullptr;
}

std::wstring classOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

struct CloseRequest {
  DWORD pid;
  int sent = 0;
};

BOOL CALLBACK askToClose(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<CloseRequest*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // The windows the user could close: shown, not owned by another; never the hand-off window,
  // which the guard needs until the program ends.
  if (pid == request->pid && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr &&
      classOf(window) != names().windowClass) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    ++request->sent;
  }
  return TRUE;
}

// Asks the instance that holds the hand-off window to close and waits for it to end.
bool closeAndWait() {
  const ULONGLONG deadline = GetTickCount64() + kCloseWaitMs;
  if (HWND window = handOffWindow()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != 0 && orvela::guard::win32::ownedBySameUser(pid)) {
      Handle process{OpenProcess(SYNCHRONIZE, FALSE, pid)};
      CloseRequest request{pid};
      EnumWindows(askToClose, reinterpret_cast<LPARAM>(&request));
      if (process) WaitForSingleObject(process.get(), kCloseWaitMs);
    }
  }
  // The mutex goes with the last process that holds it.
  while (running() && GetTickCount64() < deadline) Sleep(100);
  return !running();
}

// The box's buttons get their own texts, wide enough for them.
HHOOK boxHook = nullptr;

void relabel(HWND box) {
  const int ids[] = {IDYES, IDNO, IDCANCEL};
  const wchar_t* labels[] = {kCloseButton, kRetryButton, kCancelButton};
  HWND buttons[3] = {};
  RECT rects[3] = {};
  int wanted = 0;
  for (int i = 0; i < 3; ++i) {
    buttons[i] = GetDlgItem(box, ids[i]);
    if (buttons[i] == nullptr) return;
    SetWindowTextW(buttons[i], labels[i]);
    GetWindowRect(buttons[i], &rects[i]);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rects[i]), 2);
    HDC dc = GetDC(buttons[i]);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(buttons[i], WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, labels[i], static_cast<int>(std::wcslen(labels[i])), &size);
    SelectObject(dc, old);
    ReleaseDC(buttons[i], dc);
    wanted = std::max<int>(wanted, size.cx + 2 * GetSystemMetrics(SM_CXEDGE) + 16);
  }
  const int width = rects[0].right - rects[0].left;
  if (wanted <= width) return;
  const int gap = rects[1].left - rects[0].right;
  RECT client{};
  GetClientRect(box, &client);
  const int margin = client.right - rects[2].right;
  const int row = 3 * wanted + 2 * gap;
  if (row + 2 * margin > client.right) {
    RECT frame{};
    GetWindowRect(box, &frame);
    const int grow = row + 2 * margin - client.right;
    SetWindowPos(box, nullptr, frame.left - grow / 2, frame.top, frame.right - frame.left + grow,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(box, &client);
  }
  int x = client.right - margin - row;
  for (int i = 0; i < 3; ++i) {
    MoveWindow(buttons[i], x, rects[i].top, wanted, rects[i].bottom - rects[i].top, TRUE);
    x += wanted + gap;
  }
}

LRESULT CALLBACK onBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    relabel(reinterpret_cast<HWND>(wParam));
    UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
    return 0;
  }
  return CallNextHookEx(boxHook, code, wParam, lParam);
}

enum class Answer { Close, Retry, Cancel };

Answer ask(HWND owner) {
  boxHook = SetWindowsHookExW(WH_CBT, onBox, nullptr, GetCurrentThreadId());
  const int answer =
      MessageBoxW(owner, kQuestion, ORVELA_PRODUCT_NAME,
                  MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON1 | MB_SETFOREGROUND);
  if (boxHook != nullptr) {
    UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
  }
  switch (answer) {
    case IDYES:
      return Answer::Close;
    case IDNO:
      return Answer::Retry;
    default:
      return Answer::Cancel;
  }
}

int closeSilently() {
  if (!running()) return kClosed;
  return closeAndWait() ? kClosed : kStillRunning;
}

int closeAsking(HWND owner) {
  while (running()) {
    switch (ask(owner)) {
      case Answer::Close:
        closeAndWait();
        break;
      case Answer::Retry:
        break;
      case Answer::Cancel:
        return kCancelled;
    }
  }
  return kClosed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || std::wcscmp(argv[1], L"close") != 0) return kUsage;
  if (std::wcscmp(argv[2], L"/S") == 0) return closeSilently();
  wchar_t* end = nullptr;
  const unsigned long long owner = std::wcstoull(argv[2], &end, 10);
  if (end == argv[2] || *end != L'\0') return kUsage;
  return closeAsking(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner)));
}
