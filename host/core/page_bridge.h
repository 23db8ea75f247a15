#pragma once
// The page-to-program bridge, the same for every web engine: the script pages run, the texts that
// go between page and program, and the local origin's identity. A back end only carries texts:
// a page posts "<call id>:<message>" through the engine's channel, and the program answers with
// a text the page script reads (replies carry the call id; events carry the page's handler key).
//
// The page script reaches the engine's channel as window.webkit.messageHandlers.<kChannelName>
// (WebKit) or window.chrome.webview (WebView2); a back end whose engine cannot post a text to a
// page evaluates deliveryScript(text) instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/base/result.h"
#include "host/core/app.h"

namespace orvela::host {

namespace detail {
class WindowCore;
}

// Where a bridge message came from, as the core knows it.
struct BridgeOrigin {
  std::shared_ptr<detail::WindowCore> window;
  std::string webviewLabel;
  std::string url;  // the committed URL of the calling page
  bool local = false;
};

// Parses the page's message, checks it against the access table and runs it. The error's
// message is what the page's promise is rejected with.
Result<nlohmann::json> handleBridgeMessage(const App& app, std::string_view text,
                                           const BridgeOrigin& origin);

namespace bridge {

// The local origin: scheme and host; its root is the local page "index.html".
inline constexpr std::string_view kLocalScheme = "orvela";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "orvela://localhost";

// True when a committed URL is on the local origin.
bool isLocalUrl(std::string_view url);
// The address a window opens for its first page.
std::string firstPageUrl(const FirstPage& page);

// The name of the engine channel the page script posts to, and of the page's bridge object.
inline constexpr const char* kChannelName = "__orvela_host__";

// Runs at document start in the top frame of every page.
const std::string& pageScript();

// A text a page posted: the call id and the message the call carries.
struct Envelope {
  std::string_view id;  // 1 to 64 of [0-9a-z]
  std::string_view message;
};
// Nothing when the text does not start with a call id and ":".
std::optional<Envelope> parseEnvelope(std::string_view text);

// {"reply": id, "ok": true, "value": ...} or {"reply": id, "ok": false, "error": "..."}.
std::string replyMessage(std::string_view id, const Result<nlohmann::json>& result);
// {"handler": key, "event": {"event", "id", "payload"}}.
std::string eventMessage(std::uint64_t handler, const nlohmann::json& event);
// A script that hands one text to the page's bridge.
std::string deliveryScript(std::string_view text);

}  // namespace bridge
}  // namespace orvela::host
