// Bridge commands of the "tray" family on Win32: notification-area icons (Shell_NotifyIconW) of
// the command window. A left click (or Enter) on an icon reaches the application's
// "tray-activated" listeners; a context click shows its menu. Icons leave the notification area
// when their resource is closed, and at the latest when the process ends.
//
// Windows shows no title for a notification-area icon, so the title of GTK's icons has no
// counterpart here: tray|set_title, and tray|new with a title, answer an error.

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
  copyTip(d.szTip, tooltip_);
  return d;
}

Status TrayResource::update() {
  if (!visible_) {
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
  visible_ = false;
  (void)update();
  window_->removeTray(this);
}

void TrayResource::readd() {
  added_ = false;
  version4_ = false;
  (void)update();
}

Status TrayResource::setImage(std::shared_ptr<commands::ImageResource> next, const App& app) {
  const Image* source = next ? &next->image : nullptr;
  if (!source) {
    const std::optional<Image>& fallback = defaultWindowIcon(*app.core());
    if (fallback) source = &*fallback;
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
  image = std::move(next);
  return {};
}

Status TrayResource::setTooltip(std::optional<std::string> tooltip) {
  std::string before = std::move(tooltip_);
  tooltip_ = tooltip.value_or("");
  if (auto s = update(); !s) {
    tooltip_ = std::move(before);
    return s;
  }
  return {};
}

Status TrayResource::setVisible(bool visible) {
  const bool before = visible_;
  visible_ = visible;
  if (auto s = update(); !s) {
    visible_ = before;
    return s;
  }
  return {};
}

// --- Commands -------------------------------------------------------------------------------

namespace {

Result<std::shared_ptr<TrayResource>> trayArg(const CommandRequest& q) {
  return commands::resourceArg<TrayResource>(q.app, q.args, "rid", "tray icon");
}

// {"<key>": rid or null}: the resource, or none.
template <class T>
Result<std::shared_ptr<T>> optionalResource(const CommandRequest& q, const char* key,
                                            const char* kind) {
  return commands::optionalResourceArg<T>(q.app, q.args, key, kind);
}

Result<json> newTray(const CommandRequest& q) {
  auto image = optionalResource<commands::ImageResource>(q, "icon", "image");
  if (!image) return image.error();
  auto menu = optionalResource<MenuResource>(q, "menu", "menu");
  if (!menu) return menu.error();
  bool visible = true;
  if (q.args.contains("visible")) {
    auto v = commands::boolArg(q.args, "visible");
    if (!v) return v.error();
    visible = v.value();
  }
  auto tooltip = commands::optionalStringArg(q.args, "tooltip");
  if (!tooltip) return tooltip.error();
  auto title = commands::optionalStringArg(q.args, "title");
  if (!title) return title.error();
  if (title.value()) return Error{kNoTitle};
  auto window = CommandWindow::of(q.app);
  if (!window) return window.error();

  // Made hidden, given its settings, then shown: one NIM_ADD with everything in it.
  auto tray = std::make_shared<TrayResource>(window.value(), window.value()->nextTrayId());
  window.value()->addTray(tray.get());
  if (auto s = tray->setTooltip(tooltip.value()); !s) return s.error();
  if (auto s = tray->setImage(image.value(), q.app); !s) return s.error();
  tray->menu = menu.value();
  if (auto s = tray->setVisible(visible); !s) return s.error();
  auto rid = commands::resources(q.app).add(tray);
  if (!rid) return rid.error();
  return json{{"rid", rid.value()}};
}

}  // namespace

void addTrayCommands(CommandRegistry& r) {
  r.add("tray|new", newTray);
  r.add("tray|remove", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    (void)tray.value()->setVisible(false);
    auto rid = commands::idArg(q.args, "rid");
    if (!rid) return rid.error();
    if (auto s = commands::resources(q.app).close(rid.value()); !s) return s.error();
    return json();
  });
  r.add("tray|set_tooltip", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto tooltip = commands::optionalStringArg(q.args, "tooltip");
    if (!tooltip) return tooltip.error();
    if (auto s = tray.value()->setTooltip(tooltip.value()); !s) return s.error();
    return json();
  });
  r.add("tray|set_title", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    return Error{kNoTitle};
  });
  r.add("tray|set_visible", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto visible = commands::boolArg(q.args, "visible");
    if (!visible) return visible.error();
    if (auto s = tray.value()->setVisible(visible.value()); !s) return s.error();
    return json();
  });
  r.add("tray|set_icon", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto image = optionalResource<commands::ImageResource>(q, "icon", "image");
    if (!image) return image.error();
    if (auto s = tray.value()->setImage(image.value(), q.app); !s) return s.error();
    return json();
  });
  r.add("tray|set_menu", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto menu = optionalResource<MenuResource>(q, "menu", "menu");
    if (!menu) return menu.error();
    tray.value()->menu = menu.value();
    return json();
  });
}

}  // namespace orvela::host::win32
