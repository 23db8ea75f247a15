// Drives an installer's window as a user would and reports what it shows, one "key=value" line
// each in UTF-8:
//   installer_gui.exe TITLE
// Waits for the installer's window (a dialog whose title contains TITLE), presses its default
// button (the directory page's "Instalar"), waits for a message box, prints its text
// ("Message=...") and presses OK, then prints every text of the installer's window
// ("Text=...") and whether its Next button is enabled ("NextEnabled=0|1"), and presses its
// Cancel / Close button. Exit status 0 when all of that happened.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kTimeoutMs = 60 * 1000;
constexpr int kMessageTextId = 0xFFFF;  // the static control of a message box's text

void print(const wchar_t* key, const std::wstring& value) {
  const std::wstring line = std::wstring(key) + L"=" + value + L"\n";
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), size,
                      nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

std::wstring text(HWND window) {
  std::wstring value(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  value.resize(
      static_cast<size_t>(GetWindowTextW(window, value.data(), static_cast<int>(value.size()))));
  return value;
}

std::wstring className(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

struct Search {
  std::wstring title;
  bool wantMessageBox;
  HWND found = nullptr;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (!IsWindowVisible(window) || className(window) != L"#32770") return TRUE;
  if (text(window).find(search->title) == std::wstring::npos) return TRUE;
  const bool isMessageBox = GetDlgItem(window, kMessageTextId) != nullptr;
  if (isMessageBox != search->wantMessageBox) return TRUE;
  search->found = window;
  return FALSE;
}

HWND waitFor(const std::wstring& title, bool messageBox) {
  const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
  while (GetTickCount64() < deadline) {
    Search search{title, messageBox};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(100);
  }
  return nullptr;
}

BOOL CALLBACK collect(HWND window, LPARAM param) {
  if (IsWindowVisible(window)) {
    const std::wstring value = text(window);
    if (!value.empty()) reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(value);
  }
  return TRUE;
}

void press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  const std::wstring title = argv[1];
  HWND installer = waitFor(title, false);
  if (!installer) return 2;
  press(installer, IDOK);

  HWND box = waitFor(title, true);
  if (!box) return 3;
  print(L"Message", text(GetDlgItem(box, kMessageTextId)));
  press(box, IDOK);
  const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
  while (IsWindow(box) && GetTickCount64() < deadline) Sleep(100);
  if (IsWindow(box)) return 4;
  // The sections have ended once one of the buttons that leave the page is enabled again.
  HWND next = GetDlgItem(installer, IDOK);
  HWND cancel = GetDlgItem(installer, IDCANCEL);
  while (!IsWindowEnabled(next) && !IsWindowEnabled(cancel) && GetTickCount64() < deadline)
    Sleep(100);
  print(L"NextEnabled", IsWindowEnabled(next) ? L"1" : L"0");

  std::vector<std::wstring> texts;
  EnumChildWindows(installer, collect, reinterpret_cast<LPARAM>(&texts));
  for (const auto& value : texts) print(L"Text", value);
  press(installer, IDCANCEL);
  return 0;
}
