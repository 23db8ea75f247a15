#pragma once
// What the bridge command handlers share: argument access that never throws, the application's
// resource table (images, menus, tray icons) and the listeners pages register for events.
// Engine-neutral; back ends add their own resource kinds and deliver events to their web views.
//
// Argument and result conventions: JSON objects with camelCase keys; positions {"x","y"} and
// sizes {"width","height"} in physical pixels; resources are named by {"rid": <number>}; a
// command that acts on a window or web view takes the caller's unless {"label": "..."} names
// another.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/base/result.h"
#include "host/core/commands.h"

namespace orvela::host::detail {
class AppCore;
class WindowCore;
}  // namespace orvela::host::detail

namespace orvela::host::commands {

using nlohmann::json;

// The host's own version, whatever application it carries.
inline constexpr const char* kHostVersion = "0.1.0";

// --- Arguments ------------------------------------------------------------------------------

Result<std::string> stringArg(const json& args, const char* key);
Result<std::optional<std::string>> optionalStringArg(const json& args, const char* key);
Result<bool> boolArg(const json& args, const char* key);
Result<double> numberArg(const json& args, const char* key);  // finite
Result<std::optional<double>> optionalNumberArg(const json& args, const char* key);
// A whole number in [min, max]; JSON numbers written with a fraction part are refused.
Result<std::int64_t> integerArg(const json& args, const char* key, std::int64_t min,
                                std::int64_t max);
Result<std::optional<std::int64_t>> optionalIntegerArg(const json& args, const char* key,
                                                       std::int64_t min, std::int64_t max);
// A resource id or listener id: a whole number from 1 to 2^53 - 1.
Result<std::uint64_t> idArg(const json& args, const char* key);
// Bytes given as an array of whole numbers 0..255.
Result<std::vector<std::uint8_t>> bytesArg(const json& args, const char* key);

inline constexpr std::int64_t kMaxSafeInteger = (std::int64_t{1} << 53) - 1;

// The window a command acts on: {"label": "..."} names one, else the caller's.
Result<std::shared_ptr<detail::WindowCore>> targetWindow(const CommandRequest& q);
// The web view a command acts on: {"label": "..."} names one, else the caller's.
struct WebviewTarget {
  std::shared_ptr<detail::WindowCore> window;
  std::string label;
};
Result<WebviewTarget> targetWebview(const CommandRequest& q);

// targetWindow(), refused when that window is closed.
Result<detail::WindowCore*> openTargetWindow(const CommandRequest& q);

// Wraps a handler of the target window, given as the back end's window type W.
template <class W>
CommandHandler onWindow(Result<json> (*handler)(W*, const CommandRequest&)) {
  return [handler](const CommandRequest& q) -> Result<json> {
    auto window = openTargetWindow(q);
    if (!window) return window.error();
    return handler(static_cast<W*>(window.value()), q);
  };
}

// Wraps a handler of the target web view: W is the back end's window type, whose
// findView(label) gives its web view V (null while the back end has none for the label).
template <class W, class V>
CommandHandler onWebview(Result<json> (*handler)(V*, const CommandRequest&)) {
  return [handler](const CommandRequest& q) -> Result<json> {
    auto target = targetWebview(q);
    if (!target) return target.error();
    V* view = static_cast<W*>(target.value().window.get())->findView(target.value().label);
    if (!view) return Error{"no web view labelled \"" + target.value().label + "\""};
    return handler(view, q);
  };
}

// Bounds on sizes and positions that pages give, in physical pixels.
inline constexpr std::int64_t kMaxSide = 65535;
inline constexpr std::int64_t kMaxCoordinate = 1 << 20;

// Window attributes from {"label", "url", "title", "width", "height", "minWidth", "minHeight"}:
// sizes in physical pixels, made logical by `scale`; the url is an http or https address, or a
// local page path (default "index.html").
Result<WindowAttributes> windowAttributesArg(const json& args, double scale);
// Refuses a label that a window or a web view bears already.
Status labelIsFree(const App& app, const std::string& label);

// What window|create takes beside the attributes: {"visible", "resizable", "decorations",
// "alwaysOnTop", "fullscreen", "maximized"}, each true or false; an absent one changes nothing.
struct WindowFlags {
  std::optional<bool> visible, resizable, decorations, alwaysOnTop, fullscreen, maximized;
};
Result<WindowFlags> windowFlagsArg(const json& args);

// Where webview|create_webview puts a new web view: in the window {"window"} names (the
// caller's without it), at {"x", "y"} (0, 0) with {"width", "height"} (400 x 300), physical
// pixels of the window's client area.
struct WebviewPlacement {
  json window;  // {"label": ...} or {}, for targetWindow
  std::int64_t x = 0, y = 0, width = 400, height = 300;
};
Result<WebviewPlacement> webviewPlacementArg(const json& args);

json pointJson(double x, double y);
json sizeJson(double width, double height);

// --- Resources ------------------------------------------------------------------------------

class Resource {
 public:
  virtual ~Resource() = default;
  virtual const char* kind() const = 0;  // "image", "menu", "menu item", "tray icon"
};

class ImageResource final : public Resource {
 public:
  explicit ImageResource(Image image) : image(std::move(image)) {}
  const char* kind() const override { return "image"; }
  Image image;
};

// Bounds on what one image may hold.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{4096} * 4096;
Result<std::shared_ptr<ImageResource>> makeImage(std::uint32_t width, std::uint32_t height,
                                                 std::vector<std::uint8_t> rgba);
// Bound on an image file that image|from_path reads.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{64} << 20;
// A decoded image as a new resource: {"rid", "width", "height"}.
Result<json> addDecodedImage(const App& app, Result<Image> decoded);

// "an image", "a menu".
std::string withArticle(std::string_view noun);

// Ids count up from 1 and are never reused while the application runs.
class ResourceTable {
 public:
  static constexpr std::size_t kMaxResources = 10000;

  Result<std::uint64_t> add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> find(std::uint64_t rid) const;
  template <class T>
  Result<std::shared_ptr<T>> get(std::uint64_t rid, const char* kind) const {
    auto found = find(rid);
    if (!found) return Error{"no resource " + std::to_string(rid)};
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (!typed) {
      return Error{"resource " + std::to_string(rid) + " is " + withArticle(found->kind()) +
                   ", not " + withArticle(kind)};
    }
    return typed;
  }
  // Drops the table's reference; whatever still uses the resource keeps it alive.
  Status close(std::uint64_t rid);
  std::uint64_t idOf(const Resource* resource) const;  // 0 when not in the table
  // The resources of type T, by id.
  template <class T>
  std::vector<std::pair<std::uint64_t, std::shared_ptr<T>>> all() const {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<T>>> out;
    for (const auto& [rid, resource] : entries_)
      if (auto typed = std::dynamic_pointer_cast<T>(resource)) out.emplace_back(rid, typed);
    return out;
  }

 private:
  std::map<std::uint64_t, std::shared_ptr<Resource>> entries_;
  std::uint64_t next_ = 1;
};

ResourceTable& resources(const App& app);

// Resolves {"<key>": rid} to a resource of type T.
template <class T>
Result<std::shared_ptr<T>> resourceArg(const App& app, const json& args, const char* key,
                                       const char* kind) {
  auto rid = idArg(args, key);
  if (!rid) return rid.error();
  return resources(app).get<T>(rid.value(), kind);
}

// {"<key>": rid or null}: the resource, or none.
template <class T>
Result<std::shared_ptr<T>> optionalResourceArg(const App& app, const json& args, const char* key,
                                               const char* kind) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::shared_ptr<T>();
  return resourceArg<T>(app, args, key, kind);
}

// A new menu item's arguments (menu|new with {"kind": "item"}): {"text"}, {"enabled"} (true),
// {"id"} (the page's name for it; its resource id without one).
struct MenuItemArgs {
  std::string text;
  bool enabled = true;
  std::optional<std::string> id;
};
Result<MenuItemArgs> menuItemArg(const json& args);

// The items of menu|append, {"items": [rid, ...]}: each a menu item that is in no menu (its
// `parent` is empty) and named once. All are checked before any is added.
template <class Item>
Result<std::vector<std::shared_ptr<Item>>> itemsToAppendArg(const App& app, const json& args) {
  auto it = args.find("items");
  if (it == args.end() || !it->is_array()) {
    return Error{"argument \"items\" must be an array of menu item resource ids"};
  }
  std::vector<std::shared_ptr<Item>> items;
  for (const auto& rid : *it) {
    auto item = resourceArg<Item>(app, json{{"rid", rid}}, "rid", "menu item");
    if (!item) return item.error();
    if (!item.value()->parent.expired() ||
        std::find(items.begin(), items.end(), item.value()) != items.end()) {
      return Error{"menu item " + rid.dump() + " is in a menu already"};
    }
    items.push_back(item.value());
  }
  return items;
}

// --- Events ---------------------------------------------------------------------------------

// A page's listener. Page events ("event|listen") are what pages emit; application events
// ("app|register_listener") are what the host emits (see kAppEvents).
struct PageListener {
  std::uint64_t id = 0;
  std::string webview;
  std::string event;
  std::uint64_t handler = 0;  // the page's own key for its callback
  bool app = false;
};

// theme-changed: {"theme": "light"|"dark"}; menu-item-activated: {"rid", "id"};
// tray-activated: {"rid"}.
inline constexpr std::string_view kAppEvents[] = {"theme-changed", "menu-item-activated",
                                                  "tray-activated"};

class EventHub {
 public:
  static constexpr std::size_t kMaxListenersPerPage = 1000;

  Result<std::uint64_t> listen(std::string webview, std::string event, std::uint64_t handler,
                               bool app);
  // Only the page that registered a listener removes it.
  Status unlisten(std::string_view webview, std::uint64_t id, bool app);
  // The page's document was replaced or its web view is gone.
  void dropPage(std::string_view webview);
  // Listeners of the event, all pages or only those whose web view is in `webviews`.
  std::vector<PageListener> matching(std::string_view event, bool app,
                                     const std::vector<std::string>* webviews = nullptr) const;

 private:
  std::vector<PageListener> listeners_;
  std::uint64_t next_ = 1;
};

EventHub& events(const App& app);

// Checks an event name: 1 to 128 of A-Z a-z 0-9 - _ / : .
Status validEventName(std::string_view name);

// Calls each listener's page callback with {"event", "id", "payload"}.
void deliver(const App& app, const std::vector<PageListener>& listeners, const json& payload);
// Delivers an application event to every page listening for it.
void emitAppEvent(const App& app, std::string_view event, const json& payload);

// The back end reports a page whose document was replaced or whose web view went away.
void pageGone(detail::AppCore& app, std::string_view webviewLabel);

// --- Registration ---------------------------------------------------------------------------

void addAppCommands(CommandRegistry& registry);
void addPathCommands(CommandRegistry& registry);
void addImageCommands(CommandRegistry& registry);
void addEventCommands(CommandRegistry& registry);
void addResourceCommands(CommandRegistry& registry);

// What bundle the running program came from: "deb" when the Debian package that the
// application names owns the executable, "appimage" when run from an AppImage, else "unknown".
std::string bundleType(std::string_view packageName);

// Pure path operations on POSIX paths ('/' separates); the path commands of every back end but
// Windows use these.
namespace path {
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool isAbsolute(std::string_view path);

// The same operations on Windows paths, which the Windows build's path commands use: '\' and
// '/' both separate; a drive ("C:", "C:\") or a UNC share ("\\server\share") is a path's root;
// results separate with '\'. A drive-relative path ("C:a") resolves against the drive's root.
namespace windows {
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool isAbsolute(std::string_view path);
}  // namespace windows
}  // namespace path

}  // namespace orvela::host::commands
