#include "host/core/page_bridge.h"

#include "host/core/backend.h"
#include "host/core/bridge_call.h"

namespace orvela::host {

using nlohmann::json;

Result<json> handleBridgeMessage(const App& app, std::string_view text,
                                 const BridgeOrigin& origin) {
  auto call = parseBridgeMessage(text);
  if (!call) return call.error();
  const std::string& command = call.value().command;
  CallSite site;
  site.windowLabel = origin.window ? std::string_view(origin.window->label()) : std::string_view();
  site.webviewLabel = origin.webviewLabel;
  site.local = origin.local;
  site.url = origin.url;
  Decision decision = decideCall(app.context().access, command, site);
  if (!decision.allowed()) return Error{decision.message};
  const CommandHandler* handler = app.core()->commands().find(command);
  if (!handler) return Error{"Command " + command + " not found"};
  return (*handler)(CommandRequest{app, origin.window, origin.webviewLabel, call.value().args});
}

namespace bridge {

namespace {

// Every way out of the page goes through post(): a check on what leaves belongs there. The
// channel is taken at document start, before any page script could replace what it is reached
// through. Call ids start with a random part of each document's own, so that an answer meant for
// a document that is gone never settles a call of the one that followed it.
constexpr const char* kScriptHead = R"JS((function () {
  "use strict";
  if (window.__orvela_host__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const webkit = handlers && handlers.__orvela_host__;
  const webview2 = !webkit && window.chrome && window.chrome.webview;
  const postText = webkit ? function (t) { webkit.postMessage(t); }
                 : webview2 ? function (t) { webview2.postMessage(t); } : null;
  const prefix = (function () {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    return words[0].toString(36) + words[1].toString(36) + "z";
  })();
  let nextCall = 1;
  const pending = new Map();
  // A message that is not a text goes as its JSON, as the engines' own channels send it.
  const post = function (message) {
    if (!postText) return Promise.reject("the bridge has no channel to the program");
    if (typeof message !== "string") message = JSON.stringify(message);
    const id = prefix + (nextCall++).toString(36);
    return new Promise(function (resolve, reject) {
      pending.set(id, resolve);
      try {
        postText(id + ":" + message);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  };
  const invoke = function (command, args) {
    let text;
    try {
      text = JSON.stringify({ command: command, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(text).then(function (answer) {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  // Event callbacks stay in the page, keyed by a number of the page's own that the host hands
  // back with each event. The key is known before the call goes out, so no event can come
  // before its callback is in place.
  const callbacks = new Map();
  const listeners = new Map();
  let nextHandler = 1;
  const listen = function (event, callback, options) {
    if (typeof callback !== "function") return Promise.reject("the callback must be a function");
    const app = !!(options && options.app);
    const key = nextHandler++;
    callbacks.set(key, callback);
    const command = app ? "app|register_listener" : "event|listen";
    return invoke(command, { event: event, handler: key }).then(function (id) {
      listeners.set(id, { key: key, app: app });
      return id;
    }, function (error) {
      callbacks.delete(key);
      throw error;
    });
  };
  const unlisten = function (id) {
    const entry = listeners.get(id);
    const command = entry && entry.app ? "app|remove_listener" : "event|unlisten";
    return invoke(command, { id: id }).then(function (value) {
      listeners.delete(id);
      if (entry) callbacks.delete(entry.key);
      return value;
    });
  };
  const dispatch = function (key, event) {
    const callback = callbacks.get(key);
    if (!callback) return;
    // A failing callback must not stop the others; its error still reaches the console.
    try {
      callback(event);
    } catch (e) {
      setTimeout(function () { throw e; });
    }
  };
  // Texts from the program: answers to calls, and events.
  const receive = function (text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (!message || typeof message !== "object") return;
    if (typeof message.reply === "string") {
      const resolve = pending.get(message.reply);
      if (!resolve) return;
      pending.delete(message.reply);
      resolve(message);
    } else if (typeof message.handler === "number") {
      dispatch(message.handler, message.event);
    }
  };
  if (webview2) {
    webview2.addEventListener("message", function (e) {
      if (typeof e.data === "string") receive(e.data);
    });
  }
  const host = { invoke: invoke, listen: listen, unlisten: unlisten };
  Object.defineProperty(host, "_receive", { value: receive, enumerable: false });
)JS";

#ifdef ORVELA_TEST_BUILD
// Test builds: a message text posted as it is, answered with the whole reply.
constexpr const char* kScriptTestSeam =
    R"JS(  Object.defineProperty(host, "_post", { value: post, enumerable: false });
)JS";
#else
constexpr const char* kScriptTestSeam = "";
#endif

constexpr const char* kScriptTail = R"JS(  Object.defineProperty(window, "__orvela_host__", {
    value: Object.freeze(host),
    writable: false, enumerable: false, configurable: false
  });
})();)JS";

bool isIdCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

std::string dumpText(const json& value, bool ascii) {
  return value.dump(-1, ' ', ascii, json::error_handler_t::replace);
}

}  // namespace

bool isLocalUrl(std::string_view url) {
  if (url.substr(0, kLocalOrigin.size()) != kLocalOrigin) return false;
  return url.size() == kLocalOrigin.size() || url[kLocalOrigin.size()] == '/' ||
         url[kLocalOrigin.size()] == '?' || url[kLocalOrigin.size()] == '#';
}

std::string firstPageUrl(const FirstPage& page) {
  if (page.kind == FirstPage::Kind::External) return page.location;
  // "index.html" is the root itself; other local pages keep their path.
  std::string_view path = page.location;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path == "index.html") path = {};
  return std::string(kLocalOrigin) + "/" + std::string(path);
}

const std::string& pageScript() {
  static const std::string script = std::string(kScriptHead) + kScriptTestSeam + kScriptTail;
  return script;
}

std::optional<Envelope> parseEnvelope(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 64) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!isIdCharacter(text[i])) return std::nullopt;
  return Envelope{text.substr(0, colon), text.substr(colon + 1)};
}

std::string replyMessage(std::string_view id, const Result<json>& result) {
  json reply = {{"reply", std::string(id)}, {"ok", result.ok()}};
  if (result) {
    reply["value"] = result.value();
  } else {
    reply["error"] = result.error().message;
  }
  return dumpText(reply, false);
}

std::string eventMessage(std::uint64_t handler, const json& event) {
  return dumpText(json{{"handler", handler}, {"event", event}}, false);
}

std::string deliveryScript(std::string_view text) {
  // ASCII-only JSON is also a valid JavaScript expression.
  return std::string("window.") + kChannelName + "._receive(" +
         dumpText(json(std::string(text)), true) + ")";
}

}  // namespace bridge
}  // namespace orvela::host
