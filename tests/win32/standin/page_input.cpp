// The user's own press on the page, made for real: a step arms the page's listener and sends a
// click on the web view's window (or Enter with the focus in it) through SendInput. When the
// press arrives, the listener starts its navigations or pop-ups one after the other, each with
// IsUserInitiated TRUE: "initiated through a user gesture", as a page that calls a.click() or
// window.open() many times from one click handler gets them.

#include <optional>
#include <string>

#include "standin.h"

namespace orvela::standin {

namespace {

struct Armed {
  WebView* view = nullptr;
  int count = 0;
  bool newWindow = false;
  bool key = false;
  std::wstring uri;
};
std::optional<Armed> armed;

std::wstring word(const std::wstring& s, std::wstring* rest) {
  const std::size_t space = s.find(L' ');
  *rest = space == std::wstring::npos ? std::wstring() : s.substr(space + 1);
  return s.substr(0, space);
}

void run(Armed a, int done) {
  if (done >= a.count) return;
  // Each navigation settles (cancelled, or failed after the runtime asked to launch) before the
  // next, as one click handler's a.click() calls reach the browser one after the other.
  if (!a.newWindow && pageNavigating(a.view)) {
    Dispatcher::get().post(a.view, [a, done] { run(a, done); });
    return;
  }
  if (a.newWindow)
    pageOpenWindow(a.view, a.uri, true);
  else
    pageNavigate(a.view, a.uri, true);
  Dispatcher::get().post(a.view, [a, done] { run(a, done + 1); });
}

HWND viewWindow(WebView* view) {
  HWND root = rootWindow(view);
  HWND found = nullptr;
  EnumChildWindows(
      root,
      [](HWND w, LPARAM out) -> BOOL {
        wchar_t name[64] = L"";
        GetClassNameW(w, name, 64);
        if (std::wstring(name) != L"OrvelaStandInView" || !IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

bool send(WebView* view, bool key) {
  HWND target = viewWindow(view);
  HWND root = rootWindow(view);
  if (!target || !root) return false;
  if (GetForegroundWindow() != root) {
    INPUT alt[2]{};
    alt[0].type = alt[1].type = INPUT_KEYBOARD;
    alt[0].ki.wVk = alt[1].ki.wVk = VK_MENU;
    alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, alt, sizeof(INPUT));
    SetForegroundWindow(root);
  }
  if (key) {
    SetFocus(target);
    INPUT enter[2]{};
    enter[0].type = enter[1].type = INPUT_KEYBOARD;
    enter[0].ki.wVk = enter[1].ki.wVk = VK_RETURN;
    enter[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, enter, sizeof(INPUT)) == 2;
  }
  RECT r{};
  GetWindowRect(target, &r);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  INPUT input[3]{};
  for (auto& i : input) {
    i.type = INPUT_MOUSE;
    i.mi.dx =
        MulDiv((r.left + r.right) / 2 - GetSystemMetrics(SM_XVIRTUALSCREEN), 65535, width - 1);
    i.mi.dy =
        MulDiv((r.top + r.bottom) / 2 - GetSystemMetrics(SM_YVIRTUALSCREEN), 65535, height - 1);
    i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  }
  input[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
  input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  return SendInput(3, input, sizeof(INPUT)) == 3;
}

}  // namespace

// "<count> navigate|new-window <uri>"; key: Enter instead of a click.
void pagePress(WebView* view, const std::wstring& args, bool key) {
  std::wstring rest, uri;
  const std::wstring count = word(args, &rest);
  const std::wstring what = word(rest, &uri);
  Armed a;
  a.view = view;
  a.count = static_cast<int>(std::wcstol(count.c_str(), nullptr, 10));
  a.newWindow = what == L"new-window";
  a.key = key;
  a.uri = uri;
  armed = a;
  Record(key ? "page-key" : "page-click")
      .add("count", a.count)
      .add("uri", uri)
      .flag("sent", send(view, key))
      .write();
}

// A click on another program's window (Notepad, started for it and ended after): input the user
// gives elsewhere, which no page of ours may take as its gesture.
void otherProgramClick() {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  wchar_t command[] = L"notepad.exe";
  bool foreground = false;
  bool sent = false;
  if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                     &process)) {
    WaitForInputIdle(process.hProcess, 10000);
    struct Search {
      DWORD id;
      HWND found;
    } search{process.dwProcessId, nullptr};
    for (int i = 0; i < 100 && !search.found; ++i) {
      EnumWindows(
          [](HWND w, LPARAM out) -> BOOL {
            auto* s = reinterpret_cast<Search*>(out);
            DWORD id = 0;
            GetWindowThreadProcessId(w, &id);
            if (id != s->id || !IsWindowVisible(w) || GetWindow(w, GW_OWNER)) return TRUE;
            s->found = w;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (!search.found) Sleep(50);
    }
    if (search.found) {
      for (int i = 0; i < 100 && GetForegroundWindow() != search.found; ++i) {
        SetForegroundWindow(search.found);
        Sleep(20);
      }
      foreground = GetForegroundWindow() == search.found;
      RECT r{};
      GetWindowRect(search.found, &r);
      const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
      const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
      INPUT input[3]{};
      for (auto& i : input) {
        i.type = INPUT_MOUSE;
        i.mi.dx =
            MulDiv((r.left + r.right) / 2 - GetSystemMetrics(SM_XVIRTUALSCREEN), 65535, width - 1);
        i.mi.dy =
            MulDiv((r.top + r.bottom) / 2 - GetSystemMetrics(SM_YVIRTUALSCREEN), 65535, height - 1);
        i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
      }
      input[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
      input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
      input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
      sent = foreground && SendInput(3, input, sizeof(INPUT)) == 3;
      // The hooks of the program under test see it before Notepad goes.
      Sleep(300);
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  Record("other-program-click").flag("foreground", foreground).flag("sent", sent).write();
}

void pageInputArrived(WebView* view, UINT message, WPARAM wparam) {
  if (!armed || armed->view != view) return;
  const bool key = message == WM_KEYDOWN && wparam == VK_RETURN;
  if (key != armed->key || (!key && message != WM_LBUTTONDOWN)) return;
  Armed a = *armed;
  armed.reset();
  Record("page-listener").add("count", a.count).write();
  Dispatcher::get().post(view, [a] { run(a, 0); });
}

}  // namespace orvela::standin
