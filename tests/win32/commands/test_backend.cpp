/*
 * Backs the command tests with real top-level windows whose web views exist only as records of
 * label, bounds and a follow flag. Opening a window makes the native window first, then a first
 * view that bears the window's own label and fills the client area. Adding, navigating and
 * removing views report to the core at once, in the calling thread. Texts from the core collect in
 * one static map, which tests read through posted(). The message loop runs posted functions after
 * each message it dispatches.
 */
#include "tests/win32/commands/test_backend.h"

#include <objbase.h>

#include <algorithm>

#include "host/win32/commands_win32.h"
#include "host/win32/utf16.h"

namespace orvela::host::win32::testing {

Win32WindowCore& TestWebview::window() const {
  return window_;
}

// The map is static, so windows share it: it is keyed by web view label alone, and entries outlive
// the view and its window.
std::map<std::string, std::vector<std::string>>& TestWindow::posted() {
  static std::map<std::string, std::vector<std::string>> texts;
  return texts;
}

Status TestWindow::open(const WindowAttributes& attributes) {
  WindowSpec spec;
  spec.title = toUtf16(attributes.title);
  spec.innerWidth = attributes.innerSize.width;
  spec.innerHeight = attributes.innerSize.height;
  if (attributes.minInnerSize) {
    spec.minInnerWidth = attributes.minInnerSize->width;
    spec.minInnerHeight = attributes.minInnerSize->height;
  }
  TopLevelWindow::Callbacks callbacks;
  // Only views that follow are stretched to the client area; one added with explicit bounds keeps
  // them. A resize that comes before the first view finds views_ empty and does nothing.
  callbacks.resized = [this](int width, int height) {
    for (auto& v : views_) {
      if (v->follows()) (void)v->setBounds(RECT{0, 0, width, height});
    }
  };
  // The core hears of each view while its label still exists, then the views go, and the app is
  // told last, when the window has none left.
  callbacks.destroyed = [this] {
    for (auto& v : views_) webviewRemoved(v->label());
    views_.clear();
    app().windowClosed(this);
  };
  auto window = TopLevelWindow::create(std::move(spec), std::move(callbacks));
  if (!window) return window.error();
  window_ = std::move(window).value();
  RECT client{};
  GetClientRect(window_->hwnd(), &client);
  makeView(label(), client, true);
  return {};
}

Result<std::string> TestWindow::title() const {
  if (!window_) return Error{"the window is closed"};
  auto title = window_->title();
  if (!title) return title.error();
  return toUtf8(title.value());
}

Win32Webview* TestWindow::findView(std::string_view webview) {
  for (auto& v : views_)
    if (v->label() == webview) return v.get();
  return nullptr;
}

// The view is stored before the core is told, so findView already finds it if a notification leads
// back here.
void TestWindow::makeView(std::string label, RECT bounds, bool follow) {
  views_.push_back(std::make_unique<TestWebview>(*this, label, bounds, follow));
  webviewAdded(label);
  webviewReady(label);
}

Status TestWindow::addWebview(std::string label, RECT bounds, std::string url) {
  makeView(label, bounds, false);
  navigate(label, std::move(url));
  return {};
}

Status TestWindow::removeWebview(std::string_view webview) {
  auto it = std::find_if(views_.begin(), views_.end(),
                         [&](const auto& v) { return v->label() == webview; });
  if (it == views_.end()) return Error{"no web view labelled \"" + std::string(webview) + "\""};
  // The label is copied because erase destroys the view that holds it, and webviewRemoved still
  // needs it.
  const std::string label = (*it)->label();
  views_.erase(it);
  webviewRemoved(label);
  return {};
}

Status TestWindow::setMinInnerSize(std::optional<LogicalSize> size) {
  if (!window_) return Error{"the window is closed"};
  if (size) {
    window_->setMinInnerSize(size->width, size->height);
  } else {
    window_->setMinInnerSize(std::nullopt, std::nullopt);
  }
  return {};
}

void TestWindow::loadUrl(std::string_view webview, const std::string& url) {
  pageCommitted(webview, url);
}

void TestWindow::postText(std::string_view webview, const std::string& text) {
  posted()[std::string(webview)].push_back(text);
}

void TestWindow::closeWindow() {
  if (hwnd()) DestroyWindow(hwnd());
}

Status TestBackend::init(detail::AppCore& app) {
  // DPI awareness has to be set before the process makes its first window.
  enablePerMonitorDpiAwareness();
  // The engine wants a single-threaded apartment on the main thread; WIC works in it too.
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return Error{"no apartment"};
  addWin32Commands(app.commands());
  return {};
}

Status TestBackend::run(std::function<void()> onReady) {
  if (onReady) onReady();
  MSG message;
  while (!quit_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    runPosted();
  }
  return {};
}

Result<std::shared_ptr<detail::WindowCore>> TestBackend::createWindow(
    detail::AppCore& app, const WindowAttributes& attributes) {
  auto window = std::make_shared<TestWindow>(app, attributes.label);
  if (auto s = window->open(attributes); !s) return s.error();
  return std::shared_ptr<detail::WindowCore>(window);
}

void TestBackend::runPosted() {
  while (!posted_.empty()) {
    // Each function is moved out and popped before it runs, so it may post more; those run in the
    // same drain.
    auto fn = std::move(posted_.front());
    posted_.pop_front();
    fn();
  }
}

}  // namespace orvela::host::win32::testing

namespace orvela::host::detail {

std::unique_ptr<Backend> makeDefaultBackend() {
  return std::make_unique<win32::testing::TestBackend>();
}

}  // namespace orvela::host::detail
