// Every match of the find bar's text marked on the page, not only the one the engine selects.

#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace orvela::host::gtk {

// Marks every match of text (case-insensitive, as the find bar searches) in the theme's
// selection colour, taken from style; the match the engine selected, distinct. Replaces the
// marks of an earlier text.
void markMatches(WebKitWebView* view, GtkStyleContext* style, const std::string& text);
// The engine moved to another match: that one becomes the distinct one.
void markCurrentMatch(WebKitWebView* view);
// No marks left on the page.
void clearMatchMarks(WebKitWebView* view);

}  // namespace orvela::host::gtk
