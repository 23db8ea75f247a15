/*
 * Connects the public Window and App handles to one shared core and drives a run from back-end
 * initialisation to process exit. Handles hold shared pointers, so copies act on the same core,
 * which keeps the window list, the per-type state and the first start failure. Builder::run
 * initialises the back end, runs the plug-in setups and enters the loop, whose callback calls the
 * setup hook. createWindow adds to the window list, and once windowClosed has emptied it the back
 * end is asked to quit.
 */
#include "host/core/app.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "host/core/backend.h"
#include "host/core/new_window.h"
#include "host/core/page_bridge.h"

namespace orvela::host {

using detail::AppCore;

// --- Window ---------------------------------------------------------------------------------

const std::string& Window::label() const {
  return core_->label();
}

Status Window::restoreIfMinimised() const {
  // A handle can outlive its window: the shared pointer keeps the core object alive after closing,
  // so openness is tested here and reported as an error.
  if (!core_->isOpen()) return Error{"window " + core_->label() + " is closed"};
  return core_->restoreIfMinimised();
}

Status Window::setFocus() const {
  if (!core_->isOpen()) return Error{"window " + core_->label() + " is closed"};
  return core_->setFocus();
}

Result<std::string> Window::title() const {
  if (!core_->isOpen()) return Error{"window " + core_->label() + " is closed"};
  return core_->title();
}

bool Window::isOpen() const {
  return core_->isOpen();
}

// --- App ------------------------------------------------------------------------------------

const std::string& App::identifier() const {
  return core_->context().config.identifier;
}
const Context& App::context() const {
  return core_->context();
}

bool App::storeState(std::type_index type, std::shared_ptr<void> value) const {
  return core_->storeState(type, std::move(value));
}
void* App::lookupState(std::type_index type) const {
  return core_->lookupState(type);
}

void App::setActivationToken(std::string token) const {
  core_->setActivationToken(std::move(token));
}

Result<Window> App::createWindow(WindowAttributes attributes) const {
  return core_->createWindow(attributes);
}
std::optional<Window> App::webviewWindow(std::string_view label) const {
  return core_->webviewWindow(label);
}
std::vector<Window> App::windows() const {
  return core_->windows();
}

void App::post(std::function<void()> fn) const {
  core_->backend().post(std::move(fn));
}

void App::releaseResources() const {
  core_->backend().releaseResources();
}

// --- AppCore --------------------------------------------------------------------------------

namespace detail {

// The first value of a type wins and a later one is dropped with false. Values sit behind shared
// pointers, so adding entries does not move a value that lookupState has already handed out.
bool AppCore::storeState(std::type_index type, std::shared_ptr<void> value) {
  if (lookupState(type)) return false;
  state_.emplace_back(type, std::move(value));
  return true;
}

void* AppCore::lookupState(std::type_index type) const {
  for (const auto& [t, v] : state_)
    if (t == type) return v.get();
  return nullptr;
}

Result<Window> AppCore::createWindow(const WindowAttributes& attributes) {
  if (attributes.label.empty()) return Error{"a window needs a label"};
  // Window and web view labels share one set of names, so a window cannot take the label of a web
  // view inside another window either.
  for (const auto& w : windows_) {
    if (w->label() == attributes.label) {
      return Error{"a window labelled " + attributes.label + " already exists"};
    }
    for (const auto& v : w->webviewLabels()) {
      if (v == attributes.label) {
        return Error{"a web view labelled " + attributes.label + " already exists"};
      }
    }
  }
  // The window is listed only after the back end has succeeded, so a failed creation leaves the
  // list as it was.
  auto created = backend_->createWindow(*this, attributes);
  if (!created) return created.error();
  std::shared_ptr<WindowCore> window = created.value();
  window->madeAtStart_ = starting_;
  windows_.push_back(window);
  // The start's first web page names the platform (new windows and other sites are judged by it).
  if (starting_ && attributes.firstPage.kind == FirstPage::Kind::External) {
    // storeState refuses a second value, so if the hook opens two external pages, the first one's
    // location stays.
    storeState(typeid(PlatformAddress),
               std::make_shared<PlatformAddress>(PlatformAddress{attributes.firstPage.location}));
  }
  // Waits in the core until the back end reports the web view ready.
  window->navigate(attributes.label, bridge::firstPageUrl(attributes.firstPage));
  return Window(window);
}

std::optional<Window> AppCore::webviewWindow(std::string_view label) const {
  for (const auto& w : windows_) {
    if (!w->isOpen()) continue;
    auto views = w->webviewLabels();
    if (std::find(views.begin(), views.end(), label) == views.end()) continue;
    // A window labelled main with web views main and side is found under neither name, because
    // side differs from the window's label.
    bool allBearLabel = std::all_of(views.begin(), views.end(),
                                    [&](const std::string& v) { return v == w->label(); });
    if (!allBearLabel) return std::nullopt;
    return Window(w);
  }
  return std::nullopt;
}

std::vector<Window> AppCore::windows() const {
  std::vector<Window> out;
  for (const auto& w : windows_)
    if (w->isOpen()) out.emplace_back(w);
  return out;
}

std::shared_ptr<WindowCore> AppCore::sharedWindow(const WindowCore* window) const {
  for (const auto& w : windows_)
    if (w.get() == window) return w;
  return nullptr;
}

// An unknown pointer is ignored, so a repeated call for the same window does not ask the back end
// to quit again.
void AppCore::windowClosed(WindowCore* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w.get() == window; });
  if (it == windows_.end()) return;
  // Keep the object alive until the back end's callback has returned.
  auto keep = *it;
  windows_.erase(it);
  if (windows_.empty()) backend_->quit();
}

// Keeps the earliest failure, then ends the loop so that Builder::run can return it to the caller.
void AppCore::failStart(Error error) {
  if (!startFailure_) startFailure_ = std::move(error);
  backend_->quit();
}

void AppCore::emit(const App& app, RunEvent event) {
  for (auto& p : plugins_)
    if (p.onEvent) p.onEvent(app, event);
}

}  // namespace detail

// --- Builder --------------------------------------------------------------------------------

Builder Builder::withDefaults() {
  return Builder();
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Error Builder::run(Context context) && {
  auto core = std::make_shared<AppCore>(std::move(context), detail::makeDefaultBackend());
  App app(core);

  if (auto s = core->backend().init(*core); !s) return s.error();

  core->setPlugins(plugins_);
  for (auto& p : plugins_) {
    if (!p.setup) continue;
    // The first failing plug-in ends the run before the loop starts; later plug-ins are not set
    // up.
    if (auto s = p.setup(app); !s) return Error{"plug-in " + p.name + ": " + s.error().message};
  }

  Status looped = core->backend().run([&] {
    // One shot: the hook and what it captured are gone once it has run.
    SetupHook hook = std::move(setup_);
    setup_ = nullptr;
    if (hook) {
      // createWindow reads this flag to mark windows made at the start and to record the platform
      // address, so it must cover exactly the hook call.
      core->setStarting(true);
      Status s = hook(app);
      core->setStarting(false);
      hook = nullptr;
      if (!s) {
        core->failStart(s.error());
        return;
      }
    }
    // A start failure may have been recorded even though the hook returned success; Ready is then
    // withheld from the plug-ins.
    if (core->startFailure()) return;
    core->emit(app, RunEvent::Ready);
  });
  if (!looped) return looped.error();
  // Also a web view of the start that failed after the hook had returned.
  if (core->startFailure()) return *core->startFailure();

  core->emit(app, RunEvent::ExitRequested);
  core->emit(app, RunEvent::Exit);
  // std::exit does not unwind the stack, so the local core and app are not destroyed here;
  // plug-ins must do their last work in the Exit event.
  std::exit(core->exitCode());
}

}  // namespace orvela::host
