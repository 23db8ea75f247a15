#pragma once
// Downloads in the WebKitGTK back end: every download of the web context follows the rules of
// host/core/downloads.h, and the window of the web view that started it shows its notices.

#include <webkit2/webkit2.h>

#include <string>

namespace orvela::host::gtk {

class GtkBackend;

// Takes over the downloads of context for as long as it lives.
void manageDownloads(GtkBackend& backend, WebKitWebContext* context);

// Notes what a web view does that may end in a download (navigations and their gestures,
// responses and their frames), and gives its context menu the program's own save actions.
// Connect it before anything else handles the view's policy decisions.
void watchDownloads(WebKitWebView* view);

// The user clicked a link of the view's top document that leads to uri: a download of it that
// starts at once is the user's own.
void noteUserLink(WebKitWebView* view, const std::string& uri);

}  // namespace orvela::host::gtk
