#include "host/gtk/local_origin.h"

#include <string>

#include "host/core/page_bridge.h"

namespace orvela::host::gtk {

namespace {

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* slot = static_cast<GtkWebview*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The web view's own address switches to a redirect's target before this is asked: the
  // core's committed address is what says which document the navigation comes from.
  if (slot->window->mayOpen(slot->label, uri ? uri : "",
                            webkit_navigation_action_is_redirect(action))) {
    return FALSE;  // not ours to decide: the next handler, or the engine, does
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void isolateLocalScheme(WebKitSecurityManager* security) {
  webkit_security_manager_register_uri_scheme_as_display_isolated(
      security, std::string(bridge::kLocalScheme).c_str());
}

void guardNavigations(GtkWebview& webview) {
  g_signal_connect(webview.view, "decide-policy", G_CALLBACK(onDecidePolicy), &webview);
}

bool mayServeLocal(const GtkBackend& backend, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!view || !uri || !backend.app()) return false;
  for (const auto& w : backend.app()->windows()) {
    auto* window = static_cast<GtkWindowCore*>(w.core().get());
    for (const auto& slot : window->views()) {
      if (slot->view == view) return window->mayOpen(slot->label, uri, false);
    }
  }
  // A web view the program does not know of (the developer tools' own, for one) gets nothing.
  return false;
}

}  // namespace orvela::host::gtk
