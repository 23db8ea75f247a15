// The bridge's transport on WebKitGTK: the relay posts texts to a script message handler in its
// own world; the core reads them, runs the call and answers through GtkWindowCore::postText.

#include "host/gtk/page_channel.h"

#include <string>

#include "host/core/page_bridge.h"

namespace orvela::host::gtk {

namespace {

// Runs fn, a function of the value's own context (in this process, not in the page), on value
// and the extra argument; null when it fails.
GObjectPtr<JSCValue> callOn(JSCValue* value, const char* fn, double extra) {
  JSCContext* context = jsc_value_get_context(value);
  GObjectPtr<JSCValue> function(jsc_context_evaluate(context, fn, -1));
  if (!function || !jsc_value_is_function(function.get())) return nullptr;
  GObjectPtr<JSCValue> number(jsc_value_new_number(context, extra));
  JSCValue* arguments[] = {value, number.get()};
  GObjectPtr<JSCValue> result(jsc_value_function_callv(function.get(), 2, arguments));
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return nullptr;
  }
  return result;
}

std::optional<std::string> utf8Of(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  // As bytes: the whole text, NUL characters included, where a C string would end at the first.
  GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* slot = static_cast<GtkWebview*>(data);
  GtkWindowCore* window = slot->window;
  if (!window->isOpen() || !slot->view) return;
  // Only the relay posts here, and it sends texts only.
  auto posted = readPostedText(webkit_javascript_result_get_js_value(result),
                               bridge::kSealLength + 1 + bridge::maxPostedLength());
  if (!posted) return;
  // Sent by this view's own relay, not by one the engine copied into another view.
  auto unsealed = bridge::unseal(posted->text, slot->seal);
  if (!unsealed) return;
  auto relayed = bridge::splitRelayed(*unsealed);
  if (!relayed) return;
  const std::string label(slot->label);
  if (!posted->whole) {
    window->pageMessageTooLarge(label, relayed->text);
    return;
  }
  // The relay runs in the top frame only.
  PageSender sender{true, std::string(relayed->origin)};
  // The command may close this web view or its window: nothing of them is used after it.
  window->pageMessage(label, sender, relayed->text);
}

}  // namespace

std::optional<PostedText> readPostedText(JSCValue* value, std::size_t bound) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  // The length first: converting the text would copy all of it, three times over.
  GObjectPtr<JSCValue> length = callOn(value, "(function (s) { return s.length; })", 0);
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const bool whole = jsc_value_to_double(length.get()) <= static_cast<double>(bound);
  // The start that is read of a text over the bound holds the origin line and the call id.
  const double keep =
      whole ? -1 : static_cast<double>(bridge::kSealLength + 1 + bridge::kMaxOriginLength + 2 + 64);
  GObjectPtr<JSCValue> wellFormed = callOn(value,
                                           "(function (s, keep) {"
                                           "  if (keep >= 0) s = s.slice(0, keep);"
                                           "  return s.toWellFormed ? s.toWellFormed() : s;"
                                           "})",
                                           keep);
  auto text = utf8Of(wellFormed.get());
  if (!text) return std::nullopt;
  return PostedText{std::move(*text), whole};
}

WebKitUserContentManager* createBridgeContent(GtkWebview& webview) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // User scripts are boxed, not GObjects. The page script goes to every frame, where a frame
  // inside the page refuses calls by itself; the relay and the channel exist in the top frame
  // only, so no frame inside a page can post anything.
  WebKitUserScript* page =
      webkit_user_script_new(bridge::pageScript().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      bridge::relayScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(
      manager, bridge::kChannelName, kBridgeWorld);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(relay);
  webkit_user_script_unref(page);
  g_signal_connect(manager,
                   (std::string("script-message-received::") + bridge::kChannelName).c_str(),
                   G_CALLBACK(onMessage), &webview);
  return manager;
}

void sealRelay(const GtkWebview& webview) {
  if (!webview.view) return;
  const std::string script = bridge::sealScript(webview.seal);
  webkit_web_view_evaluate_javascript(webview.view, script.c_str(),
                                      static_cast<gssize>(script.size()), kBridgeWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

void deliverToPage(WebKitWebView* view, const std::string& text) {
  // WebKit has no way to post a text to a page: the relay's receiver is called instead, in the
  // relay's world.
  const std::string script = bridge::deliveryScript(text);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orvela::host::gtk
