// The page-to-program bridge on WebKitGTK: window.__orvela_host__.invoke(command, args) posts a
// message to a script message handler with a reply; the core checks and runs it.

#include "host/gtk/page_channel.h"

#include <string>

#include "host/core/commands.h"

namespace orvela::host::gtk {

namespace {

constexpr const char* kHandlerName = "__orvela_host__";

// Runs at document start in the top frame. Answers come back as JSON text so that values and
// refusals cross the engine boundary the same way everywhere; a refusal rejects with its text.
constexpr const char* kBridgeScript = R"JS((function () {
  "use strict";
  if (window.__orvela_host__) return;
  const handler = window.webkit.messageHandlers.__orvela_host__;
  const invoke = function (command, args) {
    let text;
    try {
      text = JSON.stringify({ command: command, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return handler.postMessage(text).then(function (reply) {
      const answer = JSON.parse(reply);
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
  const host = { invoke: invoke, listen: listen, unlisten: unlisten };
  Object.defineProperty(host, "_dispatch", { value: dispatch, enumerable: false });
  Object.defineProperty(window, "__orvela_host__", {
    value: Object.freeze(host),
    writable: false, enumerable: false, configurable: false
  });
})();)JS";

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* slot = static_cast<GtkWebview*>(data);
  GtkWindowCore* window = slot->window;
  GtkBackend& backend = window->backend();
  nlohmann::json answer;
  if (!window->isOpen() || !slot->view || !backend.app()) {
    answer = {{"ok", false}, {"error", "the window is closed"}};
  } else {
    std::string text;
    if (jsc_value_is_string(value)) {
      GCharPtr s(jsc_value_to_string(value));
      if (s) text = s.get();
    } else {
      GCharPtr s(jsc_value_to_json(value, 0));
      if (s) text = s.get();
    }
    BridgeOrigin origin;
    origin.window = backend.sharedWindow(window);
    origin.webviewLabel = slot->label;
    origin.url = slot->committedUri;
    origin.local = isLocalUri(origin.url);
    App app(backend.app()->shared_from_this());
    // The command may close this web view or its window: nothing of them is used after it.
    auto result = handleBridgeMessage(app, text, origin);
    if (result) {
      answer = {{"ok", true}, {"value", std::move(result.value())}};
    } else {
      answer = {{"ok", false}, {"error", result.error().message}};
    }
  }
  std::string out = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  GObjectPtr<JSCValue> js(jsc_value_new_string(jsc_value_get_context(value), out.c_str()));
  webkit_script_message_reply_return_value(reply, js.get());
  return TRUE;
}

}  // namespace

WebKitUserContentManager* createBridgeContent(GtkWebview& webview) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // User scripts are boxed, not GObjects.
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(onMessage), &webview);
  return manager;
}

}  // namespace orvela::host::gtk
