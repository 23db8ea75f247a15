// The page-to-program bridge on WebKitGTK: window.__orvela_host__.invoke(command, args) posts a
// message to a script message handler with a reply; the core checks and runs it.

#include "host/gtk/bridge.h"

#include <string>

#include "host/core/commands.h"

namespace orvela::host::gtk {

namespace {

// The same name is written out in kBridgeScript as the message handler and the window property, so
// they must change together.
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
  Object.defineProperty(window, "__orvela_host__", {
    value: Object.freeze({ invoke: invoke }),
    writable: false, enumerable: false, configurable: false
  });
})();)JS";

// Answers one posted message before returning: the text goes to handleBridgeMessage with the
// window's details, and the result or refusal becomes an object with ok and either value or error,
// which the page script unpacks.
gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* window = static_cast<GtkWindowCore*>(data);
  GtkBackend& backend = window->backend();
  nlohmann::json answer;
  // A closed window still gets a reply, so the page's promise is rejected instead of staying
  // pending.
  if (!window->isOpen() || !backend.app()) {
    answer = {{"ok", false}, {"error", "the window is closed"}};
  } else {
    std::string text;
    // The page script posts JSON text, which is taken as it is. Another value posted straight to
    // the handler is turned into JSON first, so the core receives text in both cases.
    if (jsc_value_is_string(value)) {
      GCharPtr s(jsc_value_to_string(value));
      if (s) text = s.get();
    } else {
      GCharPtr s(jsc_value_to_json(value, 0));
      if (s) text = s.get();
    }
    BridgeOrigin origin;
    origin.window = backend.sharedWindow(window);
    origin.webviewLabel = window->webviewLabel();
    // The address comes from the window, not from the message, so a page cannot claim another
    // origin in what it posts.
    origin.url = window->committedUri();
    origin.local = isLocalUri(origin.url);
    App app(backend.app()->shared_from_this());
    auto result = handleBridgeMessage(app, text, origin);
    if (result) {
      answer = {{"ok", true}, {"value", std::move(result.value())}};
    } else {
      answer = {{"ok", false}, {"error", result.error().message}};
    }
  }
  // By default dump throws on text that is not valid UTF-8; with replace, bad bytes become
  // replacement characters and no exception leaves this C callback.
  std::string out = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  GObjectPtr<JSCValue> js(jsc_value_new_string(jsc_value_get_context(value), out.c_str()));
  webkit_script_message_reply_return_value(reply, js.get());
  // TRUE tells WebKit that the message has been handled.
  return TRUE;
}

}  // namespace

// The returned manager belongs to the caller. The signal keeps a plain pointer to window, so
// window must outlive the connection.
WebKitUserContentManager* createBridgeContent(GtkWindowCore& window) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  GObjectPtr<WebKitUserScript> script(
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  // The null world is the default one, where the page's own scripts and kBridgeScript run, so both
  // can see the handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
  // The detail after the two colons limits the signal to messages for this handler name.
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(onMessage), &window);
  return manager;
}

}  // namespace orvela::host::gtk
