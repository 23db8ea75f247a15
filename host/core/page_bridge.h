#pragma once
// The page-to-program bridge, the same for every web engine: the scripts pages run, the texts that
// go between page and program, the rules on who may call and who may open the local origin. A
// back end only carries texts: a page posts "<call id>:<message>" through the engine's channel,
// and the program answers with a text the page script reads (replies carry the call id; events
// carry the page's handler key).
//
// Only the top-level document of a web view reaches the program. The page script runs in every
// frame; in a frame inside the page it refuses every call itself, as the program would. In the
// top document it posts through the engine's channel:
// - WebKit: the channel (window.webkit.messageHandlers.<kChannelName>) lives in a script world of
//   its own, where only relayScript() runs; the page's world reaches it through DOM events of the
//   top window (kCallEvent out, kAnswerEvent back) that carry texts only. The relay adds the
//   document's own origin in front of each text (see splitRelayed).
// - WebView2: window.chrome.webview. Its transport listens to the web view's own message event
//   only (frames post to events of their own), reports the origin of the message's source, and
//   bounds texts itself, since the channel sits in the page's world there; it guards
//   navigations, frames and local requests with WindowCore::mayOpen, as the engine has no rule
//   that keeps other origins from the local scheme.
// A back end whose engine cannot post a text to a page evaluates deliveryScript(text) in the
// relay's world instead.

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

// The document that posted a bridge text, as the engine's transport reports it.
struct PageSender {
  // The web view's top-level document. A frame inside it is granted nothing.
  bool topDocument = false;
  // The document's own origin, serialised as the HTML Standard does: "null" for an opaque one
  // (an engine's error page, a sandboxed document).
  std::string origin;
};

// Where a bridge message came from, as the core knows it.
struct BridgeOrigin {
  std::shared_ptr<detail::WindowCore> window;
  std::string webviewLabel;
  std::string url;  // the committed URL of the web view's document
  PageSender sender;
  bool local = false;  // bridge::callerIsLocal(url, sender)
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
// True when a URL has the local origin's scheme, whatever its host.
bool hasLocalScheme(std::string_view url);
// A call is local only when the web view's committed document is on the local origin and the
// calling document says so itself: it is the top-level document and its own origin is the local
// origin. Either alone is not enough: an engine's error page shown at a local address has an
// opaque origin, and a document that is being replaced may still post after the next one
// committed.
bool callerIsLocal(std::string_view committedUrl, const PageSender& sender);

// Whether a web view may open a URL of the local scheme: navigate to it, frame it, load from it.
// The local origin is the program's alone. Its pages may open it, and so may the host itself
// (hostNavigating: the host started a navigation to the local origin that has not committed
// yet); a document of any other origin may not, and no redirect may lead there (the local origin
// never redirects). URLs on other origins are not this rule's business: it allows them.
bool mayOpen(std::string_view committedUrl, bool hostNavigating, std::string_view target,
             bool redirect);
// The address a window opens for its first page.
std::string firstPageUrl(const FirstPage& page);

// The name of the engine channel the page script posts to, and of the page's bridge object.
inline constexpr const char* kChannelName = "__orvela_host__";
// The DOM events between the page's world and the relay's (WebKit).
inline constexpr const char* kCallEvent = "__orvela_host__:call";
inline constexpr const char* kAnswerEvent = "__orvela_host__:answer";

// Runs at document start in the page's own world of every frame of every page.
const std::string& pageScript();
// Runs at document start in the relay's script world of the top frame (WebKit).
const std::string& relayScript();

// The longest origin the relay puts in front of a text, and the longest text a transport reads
// whole: a message of kMaxBridgeMessageBytes UTF-8 bytes, its call id and the origin line. A
// longer text is refused unread (pageMessageTooLarge).
inline constexpr std::size_t kMaxOriginLength = 1024;
std::size_t maxPostedLength();

// A text the relay posted: the sender's origin and the text the page script handed over.
struct Relayed {
  std::string_view origin;
  std::string_view text;
};
// Nothing when the text has no origin line.
std::optional<Relayed> splitRelayed(std::string_view posted);

// A relay posts nothing until the host seals it with its view's own seal, evaluating
// sealScript(seal) in the relay's world of that view once each document is committed; from
// then on each text starts with the seal and "\n" (before the origin line). Calls made before
// are kept, up to kMaxCallsBeforeSeal. An engine may give a new window its opener's scripts
// (WebKitGTK does): that view's relay is never sealed, so it has no channel, and a text whose
// seal is not the receiving view's own was not sent by it.
inline constexpr std::size_t kSealLength = 32;
inline constexpr std::size_t kMaxCallsBeforeSeal = 64;
// A new seal: kSealLength random lower-case hex digits.
std::string newSeal();
std::string sealScript(std::string_view seal);
// The text after the seal when posted starts with seal and "\n"; nothing otherwise.
std::optional<std::string_view> unseal(std::string_view posted, std::string_view seal);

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
