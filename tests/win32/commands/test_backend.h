#pragma once
// A Win32 back end for the command tests while the WebView2 one is not in this branch: real
// top-level windows (host/win32/window.h) whose web views are pages of nothing. A web view is
// ready as soon as it is made, takes every navigation as committed at once and keeps every text
// the core posts to it, so that the tests can read the events their commands emit.

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/backend.h"
#include "host/win32/win32_window.h"
#include "host/win32/window.h"

namespace orvela::host::win32::testing {

class TestWindow;

class TestWebview final : public Win32Webview {
 public:
  TestWebview(TestWindow& window, std::string label, RECT bounds, bool follow)
      : window_(window), label_(std::move(label)), bounds_(bounds), follow_(follow) {}
  const std::string& label() const override { return label_; }
  Win32WindowCore& window() const override;
  ICoreWebView2Controller* controller() const override { return nullptr; }
  ICoreWebView2* core() const override { return nullptr; }
  RECT bounds() const override { return bounds_; }
  Status setBounds(RECT bounds) override {
    bounds_ = bounds;
    return {};
  }
  void setAutoResize(bool follow) override { follow_ = follow; }
  bool follows() const { return follow_; }

 private:
  TestWindow& window_;
  std::string label_;
  RECT bounds_;
  bool follow_;
};

class TestWindow final : public Win32WindowCore {
 public:
  TestWindow(detail::AppCore& app, std::string label) : Win32WindowCore(app, std::move(label)) {}
  Status open(const WindowAttributes& attributes);

  bool isOpen() const override { return window_ && window_->isOpen(); }
  Status restoreIfMinimised() override { return win32::restoreIfMinimised(hwnd()); }
  Status setFocus() override { return focusWindow(hwnd()); }
  Result<std::string> title() const override;

  HWND hwnd() const override { return window_ ? window_->hwnd() : nullptr; }
  double scaleFactor() const override { return windowDpi(hwnd()) / 96.0; }
  Win32Webview* findView(std::string_view webview) override;
  Status addWebview(std::string label, RECT bounds, std::string url) override;
  Status removeWebview(std::string_view webview) override;
  Status setMinInnerSize(std::optional<LogicalSize> size) override;

  // What the core posted to each web view, in order.
  static std::map<std::string, std::vector<std::string>>& posted();

 private:
  void loadUrl(std::string_view webview, const std::string& url) override;
  void evaluateScript(std::string_view, const std::string&) override {}
  void postText(std::string_view webview, const std::string& text) override;
  void closeWindow() override;
  void makeView(std::string label, RECT bounds, bool follow);

  std::unique_ptr<TopLevelWindow> window_;
  std::vector<std::unique_ptr<TestWebview>> views_;
};

class TestBackend final : public detail::Backend {
 public:
  Status init(detail::AppCore& app) override;
  Status run(std::function<void()> onReady) override;
  void quit() override { quit_ = true; }
  Result<std::shared_ptr<detail::WindowCore>> createWindow(
      detail::AppCore& app, const WindowAttributes& attributes) override;
  void post(std::function<void()> fn) override { posted_.push_back(std::move(fn)); }
  void releaseResources() override {}

  // Runs what was posted, in order.
  void runPosted();

 private:
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
};

}  // namespace orvela::host::win32::testing
