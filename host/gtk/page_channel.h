#pragma once
// The bridge's transport on WebKitGTK: the page script in every frame's own world, the relay and
// the script message channel in a script world of their own in the top frame, and the reading of
// what the relay posts.

#include <cstddef>
#include <optional>
#include <string>

#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

// The script world of the relay, its channel and the texts sent to pages. No page script can
// run in it, and its objects are out of the page's reach.
inline constexpr const char* kBridgeWorld = "orvela-bridge";

// A content manager carrying the bridge for one web view (caller owns the reference).
WebKitUserContentManager* createBridgeContent(GtkWebview& webview);

// Gives the relay of the document the web view shows now the view's seal.
void sealRelay(const GtkWebview& webview);

// Hands a text to the bridge of the page the web view shows.
void deliverToPage(WebKitWebView* view, const std::string& text);

// A text a page posted, read with a bound: a text longer than the bound is not copied out of
// the engine; only its start is, so that the call it carries can be answered.
struct PostedText {
  std::string text;
  bool whole = true;  // false: text holds the start of a text longer than the bound
};
// Nothing when the value is not a text. Lone surrogates become U+FFFD: they cannot be written as
// UTF-8, and the engine's conversion would cut the text short at the first one.
std::optional<PostedText> readPostedText(JSCValue* value, std::size_t bound);

}  // namespace orvela::host::gtk
