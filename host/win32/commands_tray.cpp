// The tray family's icons on Win32 (the core's commands_tray.cpp holds the commands):
// notification-area icons (Shell_NotifyIconW) of the command window. A left click (or Enter) on an
// icon reaches the application's "tray-activated" listeners; a context click shows its menu. Icons
// leave the notification area when their resource is closed, and at the latest when the process
// ends.
//
// Windows shows no title for a notification-area icon, so the title of GTK's icons has no
// counterpart here: showing a title answers an error.

#include <cstdlib>
#include <set>
#include <utility>

#include "host/core/backend.h"
#include "host/win32/commands_win32.h"
#include "host/win32/window_icon.h"

namespace orvela::host::win32 {

namespace {

constexpr char kNoTitle[] = "Windows shows no title for a tray icon (the tooltip names it)";

// The icons in the shell now. The process may end without closing its resources (the host
// exits from its run); at exit this takes what is left out of the notification area, where the
// shell would otherwise show it until the pointer passes over it. Never destroyed: resources
// closed later still tell it.
class ShellIcons {
 public:
  static ShellIcons& get() {
    static ShellIcons* icons = [] {
      auto* made = new ShellIcons;
      std::atexit([] { get().removeAll(); });
      return made;
    }();
    return *icons;
  }
  void added(HWND hwnd, UINT id) { icons_.insert({hwnd, id}); }
  void removed(HWND hwnd, UINT id) { icons_.erase({hwnd, id}); }

 private:
  void removeAll() {
    for (const auto& [hwnd, id] : icons_) {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof data;
      data.hWnd = hwnd;
      data.uID = id;
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    icons_.clear();
  }
  std::set<std::pair<HWND, UINT>> icons_;
};

// Up to the 127 UTF-16 units a tooltip holds, never half of a surrogate pair.
void copyTip(wchar_t (&out)[128], const std::string& text) {
  std::wstring wide = toUtf16(text);
  if (wide.size() > 127) {
    wide.resize(127);
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  std::fill(std::begin(out), std::end(out), L'\0');
  std::copy(wide.begin(), wide.end(), out);
}

}  // namespace

// --- Resource -------------------------------------------------------------------------------

NOTIFYICONDATAW TrayResource::data(UINT flags) const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window_->hwnd();
  d.uID = id_;
  d.uFlags = flags;
  d.uCallbackMessage = CommandWindow::kTrayMessage;
  d.hIcon = shown_;
  copyTip(d.szTip, tip_);
  return d;
}

Status TrayResource::update() {
  if (!wanted_) {
    if (!added_) return {};
    NOTIFYICONDATAW d = data(0);
    Shell_NotifyIconW(NIM_DELETE, &d);
    added_ = false;
    ShellIcons::get().removed(d.hWnd, id_);
    return {};
  }
  UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // Version 4 shows the tooltip only when asked to.
  if (version4_) flags |= NIF_SHOWTIP;
  NOTIFYICONDATAW d = data(flags);
  if (added_) {
    if (!Shell_NotifyIconW(NIM_MODIFY, &d))
      return Error{"the notification area refused the change"};
    return {};
  }
  if (!Shell_NotifyIconW(NIM_ADD, &d)) {
    return Error{"the notification area did not take the icon (is Explorer running?)"};
  }
  added_ = true;
  ShellIcons::get().added(d.hWnd, id_);
  d.uVersion = NOTIFYICON_VERSION_4;
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &d) != FALSE;
  if (version4_) {
    d.uFlags |= NIF_SHOWTIP;
    Shell_NotifyIconW(NIM_MODIFY, &d);
  }
  return {};
}

TrayResource::~TrayResource() {
  wanted_ = false;
  (void)update();
  window_->removeTray(this);
}

void TrayResource::readd() {
  added_ = false;
  version4_ = false;
  (void)update();
}

Status TrayResource::showImage(const Image* source) {
  if (!source) {
    auto core = app_.lock();
    const std::optional<Image>* fallback = core ? &defaultWindowIcon(*core) : nullptr;
    if (fallback && *fallback) source = &**fallback;
  }
  UniqueIcon made;
  HICON icon = nullptr;
  if (source) {
    made = iconFromImage(*source);
    if (!made) return Error{"the image cannot be made into an icon"};
    icon = made.get();
  } else {
    // The system's own icon for a program; shared, never destroyed.
    icon = LoadIconW(nullptr, IDI_APPLICATION);
  }
  HICON before = shown_;
  UniqueIcon previous = std::move(owned_);
  shown_ = icon;
  owned_ = std::move(made);
  if (auto s = update(); !s) {
    owned_ = std::move(previous);
    shown_ = before;
    return s;
  }
  return {};
}

Status TrayResource::showTooltip(const std::optional<std::string>& tooltip) {
  std::string before = std::move(tip_);
  tip_ = tooltip.value_or("");
  if (auto s = update(); !s) {
    tip_ = std::move(before);
    return s;
  }
  return {};
}

Status TrayResource::showTitle(const std::optional<std::string>&) {
  return Error{kNoTitle};
}

Status TrayResource::show(bool visible) {
  const bool before = wanted_;
  wanted_ = visible;
  if (auto s = update(); !s) {
    wanted_ = before;
    return s;
  }
  return {};
}

Result<commands::Rect> TrayResource::rect() {
  if (!added_) return Error{"the icon is in no notification area"};
  NOTIFYICONIDENTIFIER which{};
  which.cbSize = sizeof which;
  which.hWnd = window_->hwnd();
  which.uID = id_;
  RECT r{};
  if (FAILED(Shell_NotifyIconGetRect(&which, &r))) {
    return Error{"the notification area does not tell where the icon is"};
  }
  return commands::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// --- Commands -------------------------------------------------------------------------------

namespace {

class Win32TrayPrimitives final : public commands::TrayPrimitives {
 public:
  Result<std::shared_ptr<commands::TrayIcon>> makeTrayIcon(const App& app) override {
    auto window = CommandWindow::of(app);
    if (!window) return window.error();
    auto tray =
        std::make_shared<TrayResource>(window.value(), window.value()->nextTrayId(), app.core());
    window.value()->addTray(tray.get());
    return std::shared_ptr<commands::TrayIcon>(tray);
  }
};

}  // namespace

void addTrayCommands(CommandRegistry& r) {
  commands::addTrayCommands(r, std::make_shared<Win32TrayPrimitives>());
}

}  // namespace orvela::host::win32
