// The user's own clicks and key presses in a web view, as a script in a world of its own sees
// them in every frame: WebKit says whether a navigation carries a gesture, but not in which frame
// the gesture was made, nor how many navigations one gesture already started.

#include <string>

#include "host/gtk/downloads_gtk.h"
#include "host/gtk/shell.h"

namespace orvela::host::gtk {

namespace {

constexpr const char* kInputKey = "orvela-user-input";
constexpr const char* kInputWorld = "orvela-input";
constexpr const char* kInputChannel = "orvelaInput";

// Listens before any of the page's listeners can (capture, on the window, at document start).
// Only events the user made count (isTrusted); a page's own script cannot reach this world. A
// click on a link of the top document also says where the link leads.
constexpr const char* kInputScript = R"js((() => {
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.orvelaInput;
  if (!channel) return;
  const top = window === window.top;
  const note = (event) => {
    if (!event.isTrusted || event.repeat) return;
    let link = "";
    if (top && event.type === "click" && event.target && event.target.closest) {
      const a = event.target.closest("a[href], area[href]");
      if (a && typeof a.href === "string") link = a.href;
    }
    try { channel.postMessage((top ? "top" : "frame") + "\n" + link); } catch (e) {}
  };
  for (const type of ["mousedown", "keydown", "click", "touchstart"])
    window.addEventListener(type, note, true);
})();)js";

void onInput(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  std::string message = text ? text.get() : "";
  const std::size_t newline = message.find('\n');
  const bool top = message.substr(0, newline) == "top";
  gestureGate(view).input(top);
  if (top && newline != std::string::npos && newline + 1 < message.size()) {
    noteUserLink(view, message.substr(newline + 1));
  }
}

}  // namespace

schemes::GestureGate& gestureGate(WebKitWebView* view) {
  auto* gate = static_cast<schemes::GestureGate*>(g_object_get_data(G_OBJECT(view), kInputKey));
  if (!gate) {
    gate = new schemes::GestureGate();
    g_object_set_data_full(G_OBJECT(view), kInputKey, gate,
                           [](gpointer p) { delete static_cast<schemes::GestureGate*>(p); });
  }
  return *gate;
}

void watchUserInput(WebKitWebView* view) {
  gestureGate(view);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (!content) return;
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kInputScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kInputWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kInputChannel,
                                                                       kInputWorld);
  g_signal_connect_object(content,
                          (std::string("script-message-received::") + kInputChannel).c_str(),
                          G_CALLBACK(&onInput), view, GConnectFlags(0));
}

}  // namespace orvela::host::gtk
