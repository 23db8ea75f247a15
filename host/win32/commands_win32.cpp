// Bridge commands that need Win32: what they share, the command window, and the "app", "path"
// and "image" commands that the core cannot answer alone.

#include "host/win32/commands_win32.h"

#include <objbase.h>
#include <shlobj.h>

// The known folders' and WIC's identifiers are defined here, once.
#include <initguid.h>

#include <knownfolders.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/core/backend.h"
#include "host/core/commands_app.h"
#include "host/core/executable_path.h"
#include "host/win32/system_error.h"
#include "host/win32/utf16.h"
#include "host/win32/webview2/com_ptr.h"
#include "host/win32/window.h"

namespace orvela::host::win32 {

using commands::optionalIntegerArg;
using commands::optionalStringArg;
using commands::stringArg;
using webview2::ComPtr;

// --- Shared ---------------------------------------------------------------------------------

namespace {

// Windows 8.1 (shcore) and 10 (user32, dwmapi): looked up, so that their absence is an answer.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// "<text> (0x80004005)", or the code alone when the system has no text for it.
std::string hresultText(HRESULT hr) {
  // "0x", eight hexadecimal digits and the terminating zero take 11 of the 16 bytes, so the code
  // is not cut short.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  const std::string text = systemErrorText(static_cast<DWORD>(hr));
  // The system text is expected to end in this decimal suffix; for 0x80004005 it is " (error
  // 2147500037)". It is cut off and the hexadecimal form put in its place, so the number does not
  // appear twice. A text without the suffix yields the code alone.
  const std::string number = " (error " + std::to_string(static_cast<DWORD>(hr)) + ")";
  if (!text.ends_with(number)) return code;
  return text.substr(0, text.size() - number.size()) + " (" + code + ")";
}

}  // namespace

// The core resolves the window and this narrows it to the Win32 type. The cast is unchecked: it
// relies on the core holding only windows this back end made. The pointer owns nothing, so a
// handler uses it within the call and does not keep it.
Result<Win32WindowCore*> targetWin32Window(const CommandRequest& q) {
  auto window = commands::openTargetWindow(q);
  if (!window) return window.error();
  auto* w = static_cast<Win32WindowCore*>(window.value());
  // The window object can still be found when its HWND is gone, so the handle is tested on its
  // own. Callers may then pass hwnd() on without a test of their own.
  if (!w->hwnd()) return Error{"the window is closed"};
  return w;
}

double monitorScale(HMONITOR monitor) {
  // Looked up once per process; a null result is remembered too, and every later call takes the
  // fallback below.
  static const auto dpiFor = lookUp<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  // MDT_EFFECTIVE_DPI is 0.
  if (monitor && dpiFor && SUCCEEDED(dpiFor(monitor, 0, &x, &y)) && x > 0) {
    // 144 DPI gives 144 / 96 = 1.5.
    return static_cast<double>(x) / USER_DEFAULT_SCREEN_DPI;
  }
  // Without the per-monitor call every monitor has the system's DPI.
  const ScreenDc dc;
  // A screen context that cannot be had counts as 0 DPI, which the next line turns into a scale of
  // 1.0; the result is above zero on each path.
  const int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI : 1.0;
}

HMONITOR primaryMonitor() {
  // The primary monitor is the one with the screen's origin.
  return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

double primaryScale() {
  return monitorScale(primaryMonitor());
}

SIZE outerSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  // This call exists from Windows 10 on. It takes the DPI as an argument, which matters when the
  // window's monitor differs from the system's DPI.
  static const auto adjust = lookUp<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  if (adjust) {
    adjust(&rect, style, FALSE, exStyle, dpi);
  } else {
    // The older call measures the frame at the system's DPI, so `dpi` has no effect on this path.
    // FALSE in both calls means the window has no menu bar.
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  // The adjusted rectangle grows in both directions, so its left and top are usually negative: a
  // left of -8 and a right of 808 around an 800 pixel client area make 816.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

namespace {

// What app|set_theme chose; nothing follows the user's setting.
struct ThemeChoice {
  std::optional<std::string> theme;
};

// Reads the user's setting for applications anew on each call. Nothing is cached, so a caller told
// of a change gets the new value at once.
std::string systemTheme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  // Missing (older systems, Wine) counts as light, as Windows shows it then.
  if (RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    // Set again, because a failed read promises nothing about what it left in the variable.
    light = 1;
  }
  return light == 0 ? "dark" : "light";
}

}  // namespace

std::string currentTheme(const App& app) {
  // There is no ThemeChoice until a theme is first set, and one without a value means the system
  // decides; both cases go on to the user's setting.
  if (auto* choice = app.state<ThemeChoice>(); choice && choice->theme) return *choice->theme;
  return systemTheme();
}

void applyThemeToWindow(HWND window, bool dark) {
  static const auto set = lookUp<DwmSetWindowAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (!set || !window) return;
  const BOOL value = dark ? TRUE : FALSE;
  // DWMWA_USE_IMMERSIVE_DARK_MODE is 20 since Windows 10 20H1, 19 on the builds before it.
  if (FAILED(set(window, 20, &value, sizeof value))) set(window, 19, &value, sizeof value);
}

// --- Command window -------------------------------------------------------------------------

namespace {

constexpr wchar_t kCommandWindowClass[] = L"orvela-commands";

struct CommandWindowSlot {
  // Held as application state, this reference keeps the window alive between commands.
  std::shared_ptr<CommandWindow> window;
};

}  // namespace

Result<std::shared_ptr<CommandWindow>> CommandWindow::of(const App& app) {
  if (auto* slot = app.state<CommandWindowSlot>()) return slot->window;
  // The class is registered once per process. The procedure finds the right object through the
  // window's user data, not through the class.
  static const ATOM registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &CommandWindow::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kCommandWindowClass;
    return RegisterClassExW(&wc);
  }();
  if (!registered) {
    return Error{"cannot register the command window's class: " + systemErrorText(GetLastError())};
  }
  // The constructor is private, so std::make_shared cannot reach it. The object takes the
  // application as a weak reference; a strong one would form a cycle, since the application's
  // state holds the window.
  std::shared_ptr<CommandWindow> window(new CommandWindow(app.core()));
  // Top-level but never shown, and kept off the taskbar.
  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kCommandWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, GetModuleHandleW(nullptr), window.get());
  if (!hwnd) return Error{"cannot create the command window: " + systemErrorText(GetLastError())};
  // The shell broadcasts this registered message when the taskbar is made. Until the number is
  // stored here it is 0, which handle() takes as "not known yet".
  window->taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  // The starting point for themeMayHaveChanged, which reports only a difference from this value.
  // Without it the first check would announce a change that did not happen.
  window->lastTheme_ = currentTheme(app);
  app.manage(CommandWindowSlot{window});
  return window;
}

CommandWindow::~CommandWindow() {
  if (hwnd_) {
    // Unhooked first: DestroyWindow sends messages before it returns, and they must not reach an
    // object whose destructor is running. DestroyWindow works only on the thread that made the
    // window, so the last reference has to be released there.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK CommandWindow::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // CreateWindowExW passes `this` along and sends WM_NCCREATE before it returns, so hwnd_ is
    // already set when of() gets the handle back.
    auto* self =
        static_cast<CommandWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<CommandWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A top-level window gets some messages before WM_NCCREATE, and may get some after the object is
  // unhooked; the system's default handling answers both.
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The handle is dead after this message. Clearing it keeps the destructor from destroying the
    // window a second time, also when creation fails halfway.
    self->hwnd_ = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT CommandWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTrayMessage) {
    trayEvent(wParam, lParam);
    return 0;
  }
  if (message == kPopupMessage) {
    runPopups();
    return 0;
  }
  if (message == WM_SETTINGCHANGE && lParam &&
      std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0) {
    themeMayHaveChanged();
    return 0;
  }
  // The number is known only at run time, so it cannot be a case label. The test for 0 keeps
  // WM_NULL, which is 0 and which runPopups posts, from matching before registration. The loop
  // walks a copy, so a change to trays_ during readd() does not disturb it.
  if (taskbarCreated_ && message == taskbarCreated_) {
    // Explorer restarted: its notification area knows none of the icons any more.
    for (TrayResource* tray : std::vector<TrayResource*>(trays_)) tray->readd();
    return 0;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void CommandWindow::popup(std::shared_ptr<MenuResource> menu, HWND owner, POINT at) {
  // The queue shares ownership of the menu, so it lives until it has been shown even if the page
  // drops it in the meantime.
  popups_.push_back({std::move(menu), owner, at});
  // Shown from the loop: TrackPopupMenuEx runs a modal loop of its own, and the call that asked
  // for the menu is answered first.
  PostMessageW(hwnd_, kPopupMessage, 0, 0);
}

void CommandWindow::runPopups() {
  // The whole queue is taken at once. TrackPopupMenuEx dispatches messages while a menu is open,
  // so popup() and even this function can run again inside the loop; they then work on popups_ and
  // not on the list being walked. A posted message that finds the queue empty does nothing.
  std::vector<Popup> due;
  due.swap(popups_);
  for (auto& p : due) {
    HWND owner = p.owner ? p.owner : hwnd_;
    // The owner may have been destroyed between the request and this turn of the loop.
    if (!IsWindow(owner)) continue;
    // A menu of a window that is not in front closes at once; the tray's owner must be in front
    // as well, and gets a message afterwards so that the menu goes when the user clicks away.
    SetForegroundWindow(owner);
    // With TPM_RETURNCMD the chosen command id is the return value and no WM_COMMAND is sent; 0
    // means the user dismissed the menu.
    const UINT command = static_cast<UINT>(TrackPopupMenuEx(
        p.menu->menu(),
        TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, p.at.x,
        p.at.y, owner, nullptr));
    if (!p.owner) PostMessageW(hwnd_, WM_NULL, 0, 0);
    if (command == 0) continue;
    // Looked up after the menu has closed, because the menu's items may have changed while it was
    // open; a command that is no longer found is dropped.
    auto item = p.menu->itemWithCommand(command);
    auto core = app_.lock();
    if (!item || !core) continue;
    commands::menuItemActivated(App(core), *item);
  }
}

void CommandWindow::addTray(TrayResource* tray) {
  // The list holds plain pointers and owns nothing, so a tray has to be taken out with removeTray
  // before it is destroyed.
  trays_.push_back(tray);
}

void CommandWindow::removeTray(TrayResource* tray) {
  std::erase(trays_, tray);
}

void CommandWindow::trayEvent(WPARAM wParam, LPARAM lParam) {
  // NOTIFYICON_VERSION_4: the event and the icon's id in lParam, the anchor point in wParam.
  // Earlier versions: the mouse message in lParam, the id in wParam.
  TrayResource* tray = nullptr;
  UINT event = 0;
  POINT at{};
  for (TrayResource* t : trays_) {
    // The newer layout is tried first. An older message cannot match by accident: its lParam is a
    // mouse message such as WM_RBUTTONUP (0x0205), whose high word is 0, while tray ids start at
    // 1.
    if (t->id() == HIWORD(lParam)) {
      tray = t;
      event = LOWORD(lParam);
      // The halves are signed, since a monitor left of or above the primary one has negative
      // coordinates: 0xFFF6 has to become -10, not 65526.
      at = {static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))};
      break;
    }
  }
  if (!tray) {
    for (TrayResource* t : trays_) {
      if (t->id() == wParam) {
        tray = t;
        event = static_cast<UINT>(lParam);
        // The older layout carries no position, so the pointer's current place stands in for it.
        GetCursorPos(&at);
        break;
      }
    }
  }
  if (!tray) return;
  auto core = app_.lock();
  if (!core) return;
  App app(core);
  // A null owner marks the menu as a tray's; runPopups then uses the command window as owner. The
  // cast relies on the menus being made by this back end.
  auto show = [this, at](const std::shared_ptr<commands::MenuHandle>& menu) {
    popup(std::static_pointer_cast<MenuResource>(menu), nullptr, at);
  };
  switch (event) {
    case NIN_SELECT:
    case NIN_KEYSELECT:
    case WM_LBUTTONUP:
      commands::trayClicked(app, *tray, true, show);
      break;
    case WM_CONTEXTMENU:
    case WM_RBUTTONUP:
      commands::trayClicked(app, *tray, false, show);
      break;
    default:
      break;
  }
}

void CommandWindow::themeMayHaveChanged() {
  auto core = app_.lock();
  if (!core) return;
  App app(core);
  const std::string theme = currentTheme(app);
  // One change of the setting can bring several broadcasts; only the first that alters the result
  // is reported. While the application has chosen a theme itself, currentTheme stays the same and
  // system changes pass without an event.
  if (theme == lastTheme_) return;
  // Stored before the event goes out, so that a check made while listeners run does not report the
  // same change again.
  lastTheme_ = theme;
  commands::emitAppEvent(app, "theme-changed", {{"theme", theme}});
}

// --- app ------------------------------------------------------------------------------------

namespace {

Status applyTheme(const App& app, const std::optional<std::string>& theme) {
  // Made before the choice is stored: a new command window records the current theme as its last
  // one. Made afterwards it would already hold the new theme, and the check at the end would see
  // no change and send no event.
  auto window = CommandWindow::of(app);
  if (!window) return window.error();
  app.manage(ThemeChoice{});
  // Written into the stored object rather than handed to manage(), so the choice lands in the very
  // object that currentTheme reads.
  app.state<ThemeChoice>()->theme = theme;
  const bool dark = currentTheme(app) == "dark";
  // Pages' prefers-color-scheme follows the profile's scheme (runtime 1.0.1185 and later; an
  // older one keeps the system's). Every web view of the application shares the one profile.
  using webview2::COREWEBVIEW2_PREFERRED_COLOR_SCHEME;
  // No choice means AUTO, so that pages go on following the system, rather than fixing the theme
  // that happens to be in force now.
  const COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme =
      !theme ? webview2::COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO
      : dark ? webview2::COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
             : webview2::COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
  for (const auto& w : app.windows()) {
    auto* window = static_cast<Win32WindowCore*>(w.core().get());
    applyThemeToWindow(window->hwnd(), dark);
    for (const auto& label : window->webviewLabels()) {
      Win32Webview* view = window->findView(label);
      // A view's WebView2 object may not be there yet; such a view is passed over.
      if (!view || !view->core()) continue;
      auto newer = ComPtr<ICoreWebView2>::share(view->core()).query<webview2::ICoreWebView2_13>();
      ComPtr<webview2::ICoreWebView2Profile> profile;
      // An older runtime lacks the interface. That is not an error: the rest of the theme is
      // applied all the same.
      if (newer && SUCCEEDED(newer->get_Profile(profile.put())) && profile) {
        profile->put_PreferredColorScheme(scheme);
      }
    }
  }
  window.value()->themeMayHaveChanged();
  return {};
}

void closeAllWindowsSoon(const App& app) {
  // Destroyed from the loop.
  std::weak_ptr<detail::AppCore> weak = app.core();
  // The posted task holds the application weakly, so it neither keeps it alive nor runs against
  // one that has ended.
  app.post([weak] {
    auto core = weak.lock();
    if (!core) return;
    for (const auto& w : core->windows()) {
      if (HWND hwnd = static_cast<Win32WindowCore*>(w.core().get())->hwnd()) DestroyWindow(hwnd);
    }
  });
}

// Declared ahead because the class below calls it; the definition stands with the path commands.
Result<std::string> resolveDirectory(const std::string& name, const std::string& identifier);

class Win32AppPrimitives final : public commands::AppPrimitives {
 public:
  Result<std::string> directory(const std::string& name, const std::string& identifier) override {
    return resolveDirectory(name, identifier);
  }
  Result<Image> decodeImage(const std::vector<std::uint8_t>& bytes) override {
    return win32::decodeImage(bytes);
  }
  Status setTheme(const App& app, const std::optional<std::string>& theme) override {
    return applyTheme(app, theme);
  }
  void closeAllWindowsSoon(const App& app) override { win32::closeAllWindowsSoon(app); }
};

}  // namespace

void addAppCommands(CommandRegistry& r) {
  commands::addAppPlatformCommands(r, std::make_shared<Win32AppPrimitives>());
  // System theme changes reach the command window; it is made once a page listens.
  const CommandHandler* core = r.find("app|register_listener");
  if (!core) return;
  // The handler is copied into the wrapper, because add() under the same name replaces the entry
  // that `core` points to.
  r.add("app|register_listener", [listen = *core](const CommandRequest& q) -> Result<json> {
    auto id = listen(q);
    // Only a registration that succeeded makes the command window. A failure to make it is dropped
    // on purpose: the listener is registered and stays valid.
    if (id) (void)CommandWindow::of(q.app);
    return id;
  });
}

// --- path -----------------------------------------------------------------------------------

namespace {

Result<std::string> knownFolder(const KNOWNFOLDERID& id, const char* what) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // Taken over before the result is looked at, since the system asks for this memory to be freed
  // whether the call succeeded or not.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> path(raw, &CoTaskMemFree);
  if (FAILED(hr) || !path || !*path) {
    return Error{std::string("the ") + what + " directory is not set: " + hresultText(hr)};
  }
  return toUtf8(path.get());
}

Result<std::string> resolveDirectory(const std::string& name, const std::string& identifier) {
  struct Known {
    const char* name;
    const KNOWNFOLDERID* id;
  };
  // Several names share a folder: "data" and "config" are both the roaming folder, while "cache"
  // is the local one, which does not travel with the user's profile.
  static const Known known[] = {
      {"home", &FOLDERID_Profile},       {"data", &FOLDERID_RoamingAppData},
      {"cache", &FOLDERID_LocalAppData}, {"config", &FOLDERID_RoamingAppData},
      {"desktop", &FOLDERID_Desktop},    {"document", &FOLDERID_Documents},
      {"download", &FOLDERID_Downloads}, {"audio", &FOLDERID_Music},
      {"picture", &FOLDERID_Pictures},   {"public", &FOLDERID_Public},
      {"template", &FOLDERID_Templates}, {"video", &FOLDERID_Videos},
  };
  for (const auto& k : known)
    if (name == k.name) return knownFolder(*k.id, k.name);
  struct InApp {
    const char* name;
    const KNOWNFOLDERID* id;
  };
  static const InApp inApp[] = {
      {"appData", &FOLDERID_RoamingAppData},
      {"appCache", &FOLDERID_LocalAppData},
      {"appConfig", &FOLDERID_RoamingAppData},
  };
  for (const auto& a : inApp) {
    if (name != a.name) continue;
    auto base = knownFolder(*a.id, a.name);
    if (!base) return base.error();
    // With the identifier com.example.app, "appData" becomes the roaming folder followed by
    // \com.example.app. The path is only put together here; the folder is not created.
    return base.value() + "\\" + identifier;
  }
  if (name == "temp") {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    // On success the count leaves out the terminating zero, so at most MAX_PATH + 1 characters
    // fit. A larger number is the size the system would have needed, and the buffer then holds no
    // path.
    if (n == 0 || n > MAX_PATH + 1) return Error{"the temp directory is not set"};
    std::wstring path(buffer, n);
    // Without the separator the system puts at its end, as the other directories are given.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return toUtf8(path);
  }
  if (name == "runtime") return Error{"Windows has no runtime directory"};
  if (name == "resource") {
    auto exe = executablePath();
    if (!exe) return Error{"the program's folder is unknown"};
    return commands::path::windows::dirname(exe.value());
  }
  return Error{"\"" + name + "\" is not a directory name"};
}

}  // namespace

// --- image ----------------------------------------------------------------------------------

Result<Image> decodeImage(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return Error{"no image data"};
  if (bytes.size() > commands::kMaxImageFileBytes) {
    return Error{"the image data is larger than " + std::to_string(commands::kMaxImageFileBytes) +
                 " bytes"};
  }
  ComPtr<IWICImagingFactory> factory;
  // COM has to be initialised on the calling thread.
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), factory.putVoid());
  if (FAILED(hr)) return Error{"no image decoder (WIC): " + hresultText(hr)};
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(stream.put());
  if (SUCCEEDED(hr)) {
    // The stream reads from the caller's bytes and does not copy them, so they must stay unchanged
    // until the pixels have been copied out at the end. The const_cast is for the signature; the
    // decoder only reads.
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.put());
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  // Only the first frame is used: an animated GIF gives its first picture, an ICO file its first
  // entry.
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.put());
  if (FAILED(hr)) return Error{"the image cannot be decoded: " + hresultText(hr)};
  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr) || width == 0 || height == 0) return Error{"the image cannot be decoded"};
  // Refused before the pixels are allocated: a small file may declare a huge image.
  if (width > commands::kMaxImageSide || height > commands::kMaxImageSide ||
      std::uint64_t{width} * height > commands::kMaxImagePixels) {
    return Error{"the image is larger than " + std::to_string(commands::kMaxImagePixels) +
                 " pixels or " + std::to_string(commands::kMaxImageSide) + " pixels on a side"};
  }
  ComPtr<IWICFormatConverter> converter;
  hr = factory->CreateFormatConverter(converter.put());
  // Straight (not premultiplied) alpha, as images are kept.
  bool bgra = false;
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                               nullptr, 0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) {
      // Older WIC converts to BGRA only.
      converter.reset();
      // A new converter is made because Initialize has already been tried on the first one.
      hr = factory->CreateFormatConverter(converter.put());
      if (SUCCEEDED(hr)) {
        hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom);
      }
      bgra = true;
    }
  }
  Image image;
  image.width = width;
  image.height = height;
  // Four bytes per pixel with no padding between rows: 2 x 3 pixels take 24 bytes.
  image.rgba.resize(std::size_t{width} * height * 4);
  if (SUCCEEDED(hr)) {
    // The null rectangle means the whole picture, and the stride of width * 4 matches the buffer's
    // unpadded rows.
    hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()),
                               image.rgba.data());
  }
  if (FAILED(hr)) return Error{"the image cannot be decoded: " + hresultText(hr)};
  if (bgra) {
    // Swaps the first and third byte of each pixel: blue 10, green 20, red 30, alpha 255 becomes
    // 30, 20, 10, 255.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
      std::swap(image.rgba[i], image.rgba[i + 2]);
  }
  return image;
}

namespace {}  // namespace

// --- Registration ---------------------------------------------------------------------------

void addWin32Commands(CommandRegistry& registry) {
  // This one wraps the core's app|register_listener, so the core's commands have to be in the
  // registry by now.
  addAppCommands(registry);
  addWindowCommands(registry);
  addWebviewCommands(registry);
  addMenuCommands(registry);
  addTrayCommands(registry);
}

}  // namespace orvela::host::win32
