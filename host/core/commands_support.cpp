/*
 * Turns the JSON arguments of bridge commands into checked values, and keeps the resources and
 * event listeners that such commands share. The argument readers return either a value or an error
 * text; the optional and composite readers build on the basic ones and pass their first error
 * straight back. Named windows and web views are looked up by label in the App. The resource table
 * and the event hub live in the App's managed state and are created on first use. For an event,
 * matching() copies out the listeners and deliver() sends each its message through the window that
 * holds its web view.
 */
#include "host/core/commands_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <tuple>

#include "host/core/backend.h"
#include "host/core/page_bridge.h"
#include "host/url/url.h"

namespace orvela::host::commands {

namespace {

std::string quoted(const char* key) {
  return std::string("\"") + key + "\"";
}

// `what` completes the sentence, so key "title" with "a string" reads: argument "title" must be a
// string.
Error missing(const char* key, const char* what) {
  return Error{"argument " + quoted(key) + " must be " + what};
}

}  // namespace

// --- Arguments ------------------------------------------------------------------------------

Result<std::string> stringArg(const json& args, const char* key) {
  // find() yields end() for a missing key and also when `args` is not an object, so both give the
  // same error and the typed get() below cannot throw.
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return missing(key, "a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optionalStringArg(const json& args, const char* key) {
  auto it = args.find(key);
  // An explicit null counts as absent, while a present value of another type is still an error
  // rather than being ignored.
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return missing(key, "a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

Result<bool> boolArg(const json& args, const char* key) {
  auto it = args.find(key);
  // Nothing is converted: 0, 1 and "true" are refused.
  if (it == args.end() || !it->is_boolean()) return missing(key, "true or false");
  return it->get<bool>();
}

Result<double> numberArg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return missing(key, "a number");
  double value = it->get<double>();
  // is_number() also accepts a NaN or infinity held by a JSON value built in code, so finiteness
  // needs its own test.
  if (!std::isfinite(value)) return missing(key, "a finite number");
  return value;
}

Result<std::optional<double>> optionalNumberArg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<double>();
  // Only a present, non-null value reaches the strict reader, which supplies the type and
  // finiteness checks and their error text.
  auto value = numberArg(args, key);
  if (!value) return value.error();
  return std::optional<double>(value.value());
}

// Both bounds are inclusive. The three JSON number representations are handled apart so that each
// is range-checked in its own type before it is converted.
Result<std::int64_t> integerArg(const json& args, const char* key, std::int64_t min,
                                std::int64_t max) {
  auto it = args.find(key);
  const std::string range = " from " + std::to_string(min) + " to " + std::to_string(max);
  Error wrong{"argument " + quoted(key) + " must be a whole number" + range};
  if (it == args.end()) return wrong;
  // This test must precede is_number_integer(), which is true for unsigned values too: 2^63 read
  // as a signed integer would turn negative and could pass a range that allows negatives.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    // A negative `max` is handled first because its cast to unsigned would become a huge bound.
    // Once v <= max holds, the value fits in a signed integer.
    if (max < 0 || v > static_cast<std::uint64_t>(max)) return wrong;
    auto s = static_cast<std::int64_t>(v);
    if (s < min) return wrong;
    return s;
  }
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (v < min || v > max) return wrong;
    return v;
  }
  if (it->is_number_float()) {
    // 3.0 from a page is a whole number; 3.5 and 1e300 are not.
    double v = it->get<double>();
    // The range is tested before the cast, since converting a double that does not fit the integer
    // type is undefined. 1e300 equals its own floor, so it is the range test that stops it.
    if (!std::isfinite(v) || std::floor(v) != v || v < static_cast<double>(min) ||
        v > static_cast<double>(max)) {
      return wrong;
    }
    return static_cast<std::int64_t>(v);
  }
  return wrong;
}

Result<std::optional<std::int64_t>> optionalIntegerArg(const json& args, const char* key,
                                                       std::int64_t min, std::int64_t max) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::int64_t>();
  auto value = integerArg(args, key, min, max);
  if (!value) return value.error();
  return std::optional<std::int64_t>(value.value());
}

Result<std::uint64_t> idArg(const json& args, const char* key) {
  // Starting at 1 keeps 0 free to mean "no id", as ResourceTable::idOf() uses it. The upper bound
  // is the largest integer up to which a page's double-precision numbers stay exact.
  auto value = integerArg(args, key, 1, kMaxSafeInteger);
  if (!value) return value.error();
  return static_cast<std::uint64_t>(value.value());
}

Result<std::vector<std::uint8_t>> bytesArg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return missing(key, "an array of bytes");
  std::vector<std::uint8_t> out;
  out.reserve(it->size());
  for (const auto& b : *it) {
    // Stricter than integerArg(): the element must be stored as an unsigned integer, so 7.0 is
    // refused along with -1 and 256. One bad element rejects the whole array.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
      return missing(key, "an array of whole numbers from 0 to 255");
    }
    out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return out;
}

// The caller's window is checked for being open, but a window found by label is returned as it is;
// openTargetWindow() adds that check for both cases.
Result<std::shared_ptr<detail::WindowCore>> targetWindow(const CommandRequest& q) {
  auto label = optionalStringArg(q.args, "label");
  if (!label) return label.error();
  if (!label.value()) {
    if (!q.window || !q.window->isOpen()) return Error{"the window is closed"};
    return q.window;
  }
  for (const auto& w : q.app.windows())
    if (w.label() == *label.value()) return w.core();
  return Error{"no window labelled \"" + *label.value() + "\""};
}

// `scale` is the number of physical pixels per logical one and must not be zero, as every size is
// divided by it.
Result<WindowAttributes> windowAttributesArg(const json& args, double scale) {
  WindowAttributes attributes;
  auto label = stringArg(args, "label");
  if (!label) return label.error();
  // size() counts bytes, so the limit applies to the encoded text.
  if (label.value().empty() || label.value().size() > 128) {
    return Error{"a label has 1 to 128 characters"};
  }
  for (char c : label.value()) {
    // The cast matters: passing a negative char to isalnum() is undefined, and bytes above 127 are
    // negative where char is signed.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '/' ||
          c == ':')) {
      return Error{"a label holds only letters, digits and - _ / :"};
    }
  }
  attributes.label = label.value();
  auto title = optionalStringArg(args, "title");
  if (!title) return title.error();
  // Without a title the window shows its label; an empty title that was given stays empty.
  attributes.title = title.value().value_or(attributes.label);

  auto url = optionalStringArg(args, "url");
  if (!url) return url.error();
  attributes.firstPage = FirstPage::local("index.html");
  if (url.value() && !url.value()->empty()) {
    // Text that parses as a URL must be http or https, and its normalized href is used. Text that
    // does not parse is taken as a local page path.
    if (auto parsed = parseUrl(*url.value())) {
      if (parsed->scheme() != "http" && parsed->scheme() != "https") {
        return Error{"a window opens http or https addresses or local pages, not " +
                     std::string(parsed->protocol())};
      }
      attributes.firstPage = FirstPage::external(parsed->href());
    } else {
      attributes.firstPage = FirstPage::local(*url.value());
    }
  }

  auto width = optionalIntegerArg(args, "width", 1, kMaxSide);
  if (!width) return width.error();
  auto height = optionalIntegerArg(args, "height", 1, kMaxSide);
  if (!height) return height.error();
  // The defaults are physical pixels as well: at scale 2, an absent size becomes 400 x 300
  // logical.
  attributes.innerSize = {static_cast<double>(width.value().value_or(800)) / scale,
                          static_cast<double>(height.value().value_or(600)) / scale};
  auto minWidth = optionalIntegerArg(args, "minWidth", 1, kMaxSide);
  if (!minWidth) return minWidth.error();
  auto minHeight = optionalIntegerArg(args, "minHeight", 1, kMaxSide);
  if (!minHeight) return minHeight.error();
  // One given side is enough to set a minimum; the other falls back to 1 physical pixel. At scale
  // 1.5, minWidth 300 alone gives a minimum width of 200 logical.
  if (minWidth.value() || minHeight.value()) {
    attributes.minInnerSize =
        LogicalSize{static_cast<double>(minWidth.value().value_or(1)) / scale,
                    static_cast<double>(minHeight.value().value_or(1)) / scale};
  }
  return attributes;
}

// Windows and web views share one set of labels, so a new one of either kind must differ from
// both. Nothing is reserved here; the answer holds only until another window or web view is
// created.
Status labelIsFree(const App& app, const std::string& label) {
  for (const auto& w : app.windows()) {
    if (w.label() == label) return Error{"a window labelled " + label + " already exists"};
    for (const auto& v : w.core()->webviewLabels()) {
      if (v == label) return Error{"a web view labelled " + label + " already exists"};
    }
  }
  return {};
}

Result<WindowFlags> windowFlagsArg(const json& args) {
  WindowFlags flags;
  // Each key is paired with a pointer into `flags`, so the loop fills the fields in place and
  // leaves those of absent keys empty.
  const std::pair<const char*, std::optional<bool>*> keys[] = {
      {"visible", &flags.visible},         {"resizable", &flags.resizable},
      {"decorations", &flags.decorations}, {"alwaysOnTop", &flags.alwaysOnTop},
      {"fullscreen", &flags.fullscreen},   {"maximized", &flags.maximized}};
  for (const auto& [key, value] : keys) {
    // contains() is true for a null value, so null is refused by boolArg() here, unlike in the
    // optional readers.
    if (!args.contains(key)) continue;
    auto flag = boolArg(args, key);
    if (!flag) return flag.error();
    *value = flag.value();
  }
  return flags;
}

Result<WebviewPlacement> webviewPlacementArg(const json& args) {
  WebviewPlacement placement;
  placement.window = json::object();
  // The value is stored unchecked. targetWindow() later judges it: null means the caller's window,
  // and any other non-string is an error.
  if (auto it = args.find("window"); it != args.end()) placement.window["label"] = *it;
  const std::tuple<const char*, std::int64_t*, std::int64_t, std::int64_t> numbers[] = {
      {"x", &placement.x, 0, kMaxCoordinate},
      {"y", &placement.y, 0, kMaxCoordinate},
      {"width", &placement.width, 1, kMaxSide},
      {"height", &placement.height, 1, kMaxSide}};
  for (const auto& [key, value, min, max] : numbers) {
    auto n = optionalIntegerArg(args, key, min, max);
    if (!n) return n.error();
    // An absent or null number leaves the default from WebviewPlacement in place.
    if (n.value()) *value = *n.value();
  }
  return placement;
}

Result<MenuItemArgs> menuItemArg(const json& args) {
  MenuItemArgs item;
  auto text = stringArg(args, "text");
  if (!text) return text.error();
  item.text = std::move(text).value();
  // "enabled" may be left out but not null, whereas "id" may be either.
  if (args.contains("enabled")) {
    auto enabled = boolArg(args, "enabled");
    if (!enabled) return enabled.error();
    item.enabled = enabled.value();
  }
  auto id = optionalStringArg(args, "id");
  if (!id) return id.error();
  item.id = std::move(id).value();
  return item;
}

// The returned pointer does not own the window: the shared reference ends with this function, so
// use the pointer at once and do not store it.
Result<detail::WindowCore*> openTargetWindow(const CommandRequest& q) {
  auto window = targetWindow(q);
  if (!window) return window.error();
  if (!window.value()->isOpen()) return Error{"the window is closed"};
  return window.value().get();
}

// The caller's own label goes through the same search as a named one, so a caller whose web view
// is in no window gets an error. The result holds a shared reference that keeps the window alive.
Result<WebviewTarget> targetWebview(const CommandRequest& q) {
  auto label = optionalStringArg(q.args, "label");
  if (!label) return label.error();
  const std::string wanted = label.value() ? *label.value() : std::string(q.webviewLabel);
  for (const auto& w : q.app.windows())
    if (w.core()->hasWebview(wanted)) return WebviewTarget{w.core(), wanted};
  return Error{"no web view labelled \"" + wanted + "\""};
}

json pointJson(double x, double y) {
  // An initializer list made of pairs that start with a string becomes a JSON object, not an
  // array.
  return {{"x", x}, {"y", y}};
}

json sizeJson(double width, double height) {
  return {{"width", width}, {"height", height}};
}

// --- Resources ------------------------------------------------------------------------------

Result<std::shared_ptr<ImageResource>> makeImage(std::uint32_t width, std::uint32_t height,
                                                 std::vector<std::uint8_t> rgba) {
  if (width == 0 || height == 0) return Error{"an image needs a width and a height above 0"};
  // Both limits apply: 16384 x 1024 is exactly the allowed pixel count, while 16384 x 1025 is
  // refused although each side is within bounds. Because the sides are tested first, the product
  // stays small.
  if (width > kMaxImageSide || height > kMaxImageSide ||
      std::uint64_t{width} * height > kMaxImagePixels) {
    return Error{"the image is larger than " + std::to_string(kMaxImagePixels) + " pixels or " +
                 std::to_string(kMaxImageSide) + " pixels on a side"};
  }
  // Four bytes per pixel with no row padding: a 2 x 3 image needs exactly 24 bytes.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    return Error{"RGBA data of a " + std::to_string(width) + "x" + std::to_string(height) +
                 " image has " + std::to_string(expected) + " bytes, not " +
                 std::to_string(rgba.size())};
  }
  return std::make_shared<ImageResource>(Image{width, height, std::move(rgba)});
}

// Only a lowercase first vowel selects "an".
std::string withArticle(std::string_view noun) {
  const bool vowel =
      !noun.empty() && std::string_view("aeiou").find(noun[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(noun);
}

Result<std::uint64_t> ResourceTable::add(std::shared_ptr<Resource> resource) {
  // The limit counts entries open now, so closing one makes room again. A refused add uses up no
  // id.
  if (entries_.size() >= kMaxResources) {
    return Error{"too many open resources (" + std::to_string(kMaxResources) + ")"};
  }
  const std::uint64_t rid = next_++;
  entries_.emplace(rid, std::move(resource));
  return rid;
}

// Returns a shared reference, so the resource stays usable even if its id is closed meanwhile.
std::shared_ptr<Resource> ResourceTable::find(std::uint64_t rid) const {
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

Status ResourceTable::close(std::uint64_t rid) {
  auto it = entries_.find(rid);
  if (it == entries_.end()) return Error{"no resource " + std::to_string(rid)};
  // Destroyed outside the map: a resource's destructor may look at the table.
  auto keep = std::move(it->second);
  entries_.erase(it);
  return {};
}

// A linear search in ascending id order: a resource added twice is reported under its lower id.
std::uint64_t ResourceTable::idOf(const Resource* resource) const {
  for (const auto& [rid, r] : entries_)
    if (r.get() == resource) return rid;
  return 0;
}

// Creates the table on first use, then looks it up again so that the reference is to the stored
// table and not to the temporary handed over.
ResourceTable& resources(const App& app) {
  if (auto* table = app.state<ResourceTable>()) return *table;
  app.manage(ResourceTable());
  return *app.state<ResourceTable>();
}

// --- Events ---------------------------------------------------------------------------------

Result<std::uint64_t> EventHub::listen(std::string webview, std::string event,
                                       std::uint64_t handler, bool app) {
  // Page and application listeners count together towards the page's limit. The count must come
  // before `webview` is moved into the new listener.
  auto count = std::count_if(listeners_.begin(), listeners_.end(),
                             [&](const PageListener& l) { return l.webview == webview; });
  if (static_cast<std::size_t>(count) >= kMaxListenersPerPage) {
    return Error{"too many listeners on this page (" + std::to_string(kMaxListenersPerPage) + ")"};
  }
  PageListener listener{next_++, std::move(webview), std::move(event), handler, app};
  listeners_.push_back(std::move(listener));
  return listeners_.back().id;
}

Status EventHub::unlisten(std::string_view webview, std::uint64_t id, bool app) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const PageListener& l) {
    // All three must match, so a right id with the wrong page or the wrong kind gets the same
    // error as an unknown id.
    return l.id == id && l.webview == webview && l.app == app;
  });
  if (it == listeners_.end()) return Error{"this page has no listener " + std::to_string(id)};
  listeners_.erase(it);
  return {};
}

// Removes page and application listeners alike; a page without any is no error.
void EventHub::dropPage(std::string_view webview) {
  std::erase_if(listeners_, [&](const PageListener& l) { return l.webview == webview; });
}

std::vector<PageListener> EventHub::matching(std::string_view event, bool app,
                                             const std::vector<std::string>* webviews) const {
  std::vector<PageListener> out;
  for (const auto& l : listeners_) {
    if (l.app != app || l.event != event) continue;
    // A null `webviews` means every page, but an empty list matches none.
    if (webviews && std::find(webviews->begin(), webviews->end(), l.webview) == webviews->end())
      continue;
    // Copies keep the result valid if listeners are added or removed while it is in use.
    out.push_back(l);
  }
  return out;
}

EventHub& events(const App& app) {
  if (auto* hub = app.state<EventHub>()) return *hub;
  app.manage(EventHub());
  return *app.state<EventHub>();
}

Status validEventName(std::string_view name) {
  if (name.empty() || name.size() > 128) return Error{"an event name has 1 to 128 characters"};
  for (char c : name) {
    // Explicit ranges keep the check independent of the locale, and bytes outside ASCII fail it.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '/' || c == ':' || c == '.';
    if (!ok) {
      return Error{"an event name holds only letters, digits and - _ / : . (got \"" +
                   std::string(name) + "\")"};
    }
  }
  return {};
}

void deliver(const App& app, const std::vector<PageListener>& listeners, const json& payload) {
  if (listeners.empty()) return;
  auto windows = app.windows();
  for (const auto& l : listeners) {
    for (const auto& w : windows) {
      auto labels = w.core()->webviewLabels();
      // A listener whose web view is in no window is skipped silently.
      if (std::find(labels.begin(), labels.end(), l.webview) == labels.end()) continue;
      // Built per listener because the id differs; the page's callback key travels separately, as
      // the first argument of eventMessage().
      json event = {{"event", l.event}, {"id", l.id}, {"payload", payload}};
      w.core()->sendToPage(l.webview, bridge::eventMessage(l.handler, event));
      break;
    }
  }
}

void emitAppEvent(const App& app, std::string_view event, const json& payload) {
  // Reads the state directly instead of through events(): with no hub there are no listeners, so
  // none is created just to emit.
  auto* hub = app.state<EventHub>();
  if (!hub) return;
  deliver(app, hub->matching(event, true), payload);
}

void pageGone(detail::AppCore& core, std::string_view webviewLabel) {
  // Works from AppCore, so the hub is looked up by type and cast back from an untyped pointer. The
  // cast is right only while the typeid and the cast name the same type.
  auto* hub = static_cast<EventHub*>(core.lookupState(typeid(EventHub)));
  if (hub) hub->dropPage(webviewLabel);
}

}  // namespace orvela::host::commands
