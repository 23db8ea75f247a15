// Drives an installer's (or an uninstaller's) windows as a user would and reports what they
// show, one "key=value" line each in UTF-8. The steps run in the order given:
//   page TITLE          waits for the installer's window (a dialog whose title contains TITLE,
//                       not a message box), presses its default button once it is enabled
//                       (the directory page's "Instalar", the confirmation's "Desinstalar") and
//                       waits for the page to go
//   box TITLE BUTTON    waits for a message box whose title contains TITLE, prints its text
//                       ("Message=...") and its buttons ("Button=..."), presses the button whose
//                       text is BUTTON ("&" ignored), or whose id is N when BUTTON is "#N" (the
//                       system's own buttons are in the system's language), and waits for the
//                       box to go
//   end TITLE           waits for the sections to end (one of the buttons that leave the page is
//                       enabled again, and the finish page shown where one follows), prints
//                       whether Next is enabled ("NextEnabled=0|1") and every text of the
//                       window ("Text=..."), then leaves: through Next and the finish page when
//                       the install went through, else through Cancel / Close
//   gone TITLE          waits until no window whose title contains TITLE is left
// Other uses:
//   installer_gui.exe windows      prints "Window=<pid>\t<class>\t<title>\t<program>" for every
//                                  shown top-level window
//   installer_gui.exe lock PATH    opens PATH for reading, sharing only reading (no writing,
//                                  renaming or deleting), prints "Locked=1" and holds it until
//                                  the process is ended
//   installer_gui.exe trust CERT   adds the DER certificate CERT to the machine's trusted
//                                  roots (the test's own root), prints "Trusted=1"
// Exit status 0 when every step happened, else 10 + the number of the step that did not.
#include <windows.h>
// After windows.h:
#include <wincrypt.h>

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
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring withoutAmpersands(std::wstring value) {
  std::erase(value, L'&');
  return value;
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

HWND find(const std::wstring& title, bool messageBox) {
  Search search{title, messageBox};
  EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND waitFor(const std::wstring& title, bool messageBox) {
  const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
  while (GetTickCount64() < deadline) {
    if (HWND found = find(title, messageBox)) return found;
    Sleep(100);
  }
  return nullptr;
}

bool waitUntil(bool (*done)(HWND), HWND window) {
  const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
  while (!done(window)) {
    if (GetTickCount64() > deadline) return false;
    Sleep(100);
  }
  return true;
}

BOOL CALLBACK collect(HWND window, LPARAM param) {
  if (IsWindowVisible(window)) {
    const std::wstring value = text(window);
    if (!value.empty()) reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(value);
  }
  return TRUE;
}

struct Buttons {
  std::vector<HWND> found;
};

BOOL CALLBACK collectButtons(HWND window, LPARAM param) {
  if (IsWindowVisible(window) && className(window) == L"Button")
    reinterpret_cast<Buttons*>(param)->found.push_back(window);
  return TRUE;
}

void press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool leavesThePage(HWND installer) {
  return IsWindowEnabled(GetDlgItem(installer, IDOK)) ||
         IsWindowEnabled(GetDlgItem(installer, IDCANCEL));
}

// The page the installer's window shows: NSIS makes each page a dialog of its own inside it.
HWND currentPage(HWND installer) {
  for (HWND child = FindWindowExW(installer, nullptr, L"#32770", nullptr); child;
       child = FindWindowExW(installer, child, L"#32770", nullptr)) {
    if (IsWindowVisible(child)) return child;
  }
  return nullptr;
}

BOOL CALLBACK findProgress(HWND window, LPARAM param) {
  if (className(window) != L"msctls_progress32") return TRUE;
  *reinterpret_cast<bool*>(param) = true;
  return FALSE;
}

// The page that runs the sections has the progress bar.
bool isSectionsPage(HWND page) {
  bool found = false;
  if (page) EnumChildWindows(page, findProgress, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool page(const std::wstring& title) {
  HWND installer = waitFor(title, false);
  if (!installer ||
      !waitUntil([](HWND w) { return IsWindowEnabled(GetDlgItem(w, IDOK)) != 0; }, installer))
    return false;
  HWND pressed = currentPage(installer);
  press(installer, IDOK);
  // The press is posted: the next step must not find this page still there.
  const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
  while (IsWindow(installer) && currentPage(installer) == pressed) {
    if (GetTickCount64() > deadline) return false;
    Sleep(20);
  }
  return true;
}

bool box(const std::wstring& title, const std::wstring& button) {
  HWND found = waitFor(title, true);
  if (!found) return false;
  print(L"Message", text(GetDlgItem(found, kMessageTextId)));
  Buttons buttons;
  EnumChildWindows(found, collectButtons, reinterpret_cast<LPARAM>(&buttons));
  HWND chosen = nullptr;
  for (HWND b : buttons.found) {
    const std::wstring label = withoutAmpersands(text(b));
    print(L"Button", label);
    if (label == button || (button.size() > 1 && button[0] == L'#' &&
                            std::to_wstring(GetDlgCtrlID(b)) == button.substr(1)))
      chosen = b;
  }
  if (!chosen) return false;
  press(found, GetDlgCtrlID(chosen));
  return waitUntil([](HWND w) { return !IsWindow(w) || !IsWindowVisible(w); }, found);
}

// Next is enabled on the sections' page a moment before NSIS moves on to the finish page by
// itself; where no page follows, it stays. How long that moment may last on a loaded machine.
constexpr DWORD kMovesOnMs = 3000;

// The sections have ended: a button that leaves the page is enabled, on a page other than the
// sections' one, or there with Next disabled (they failed), or with Next enabled once the page
// has stayed.
bool sectionsEnded(HWND installer) {
  // Between two pages none is shown.
  if (!waitUntil(leavesThePage, installer) ||
      !waitUntil([](HWND w) { return !IsWindow(w) || currentPage(w) != nullptr; }, installer))
    return false;
  HWND shown = currentPage(installer);
  if (!shown) return false;
  if (!isSectionsPage(shown) || !IsWindowEnabled(GetDlgItem(installer, IDOK))) return true;
  const ULONGLONG until = GetTickCount64() + kMovesOnMs;
  while (GetTickCount64() < until) {
    if (!IsWindow(installer)) return false;
    if (currentPage(installer) != shown) return sectionsEnded(installer);
    Sleep(20);
  }
  return leavesThePage(installer);
}

bool end(const std::wstring& title) {
  HWND installer = waitFor(title, false);
  if (!installer || !sectionsEnded(installer)) return false;
  const bool next = IsWindowEnabled(GetDlgItem(installer, IDOK));
  print(L"NextEnabled", next ? L"1" : L"0");
  std::vector<std::wstring> texts;
  EnumChildWindows(installer, collect, reinterpret_cast<LPARAM>(&texts));
  for (const auto& value : texts) print(L"Text", value);
  if (!next) {
    press(installer, IDCANCEL);
    return true;
  }
  // Next, then the finish page's own default button, until the window goes.
  const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
  while (IsWindow(installer) && GetTickCount64() < deadline) {
    if (IsWindowEnabled(GetDlgItem(installer, IDOK))) press(installer, IDOK);
    Sleep(500);
  }
  return !IsWindow(installer);
}

bool gone(const std::wstring& title) {
  const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
  while (find(title, false) || find(title, true)) {
    if (GetTickCount64() > deadline) return false;
    Sleep(100);
  }
  return true;
}

BOOL CALLBACK listWindow(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  std::wstring program;
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) program.assign(path, size);
    CloseHandle(process);
  }
  print(L"Window",
        std::to_wstring(pid) + L"\t" + className(window) + L"\t" + text(window) + L"\t" + program);
  return TRUE;
}

int lock(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  print(L"Locked", L"1");
  for (;;) Sleep(INFINITE);
}

int trust(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  std::vector<BYTE> der(GetFileSize(file, nullptr));
  DWORD read = 0;
  const BOOL ok = ReadFile(file, der.data(), static_cast<DWORD>(der.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok || read != der.size()) return 3;
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return 4;
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                      static_cast<DWORD>(der.size()),
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  if (!added) return 5;
  print(L"Trusted", L"1");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"windows") {
    EnumWindows(listWindow, 0);
    return 0;
  }
  if (argc == 3 && std::wstring(argv[1]) == L"lock") return lock(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"trust") return trust(argv[2]);
  int step = 0;
  for (int i = 1; i < argc; ++step) {
    const std::wstring name = argv[i];
    bool done = false;
    if (name == L"box" && i + 2 < argc) {
      done = box(argv[i + 1], argv[i + 2]);
      i += 3;
    } else if ((name == L"page" || name == L"end" || name == L"gone") && i + 1 < argc) {
      done = name == L"page"  ? page(argv[i + 1])
             : name == L"end" ? end(argv[i + 1])
                              : gone(argv[i + 1]);
      i += 2;
    } else {
      return 1;
    }
    if (!done) return 10 + step;
  }
  return 0;
}
