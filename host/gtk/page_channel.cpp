// The bridge's transport on WebKitGTK: pages post texts to a script message handler; the core
// reads them, runs the call and answers through GtkWindowCore::postText.

#include "host/gtk/page_channel.h"

#include <string>

#include "host/core/page_bridge.h"

namespace orvela::host::gtk {

namespace {

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* slot = static_cast<GtkWebview*>(data);
  GtkWindowCore* window = slot->window;
  if (!window->isOpen() || !slot->view) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::string text;
  if (jsc_value_is_string(value)) {
    GCharPtr s(jsc_value_to_string(value));
    if (s) text = s.get();
  } else {
    GCharPtr s(jsc_value_to_json(value, 0));
    if (s) text = s.get();
  }
  // The command may close this web view or its window: nothing of them is used after it.
  window->pageMessage(std::string(slot->label), text);
}

}  // namespace

WebKitUserContentManager* createBridgeContent(GtkWebview& webview) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // User scripts are boxed, not GObjects.
  WebKitUserScript* script;
  if constexpr (kBridgeWorld != nullptr) {
    script = webkit_user_script_new_for_world(
        bridge::pageScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(
        manager, bridge::kChannelName, kBridgeWorld);
  } else {
    script =
        webkit_user_script_new(bridge::pageScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, bridge::kChannelName);
  }
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager,
                   (std::string("script-message-received::") + bridge::kChannelName).c_str(),
                   G_CALLBACK(onMessage), &webview);
  return manager;
}

}  // namespace orvela::host::gtk
