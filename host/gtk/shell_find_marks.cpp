// The marks live in a world of the program's own, as highlights of the CSS Custom Highlight API:
// nothing is added to the page's document, and its scripts see no node of them.

#include "host/gtk/shell_find_marks.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "host/core/find_text.h"

namespace orvela::host::gtk {

namespace {

// Highlights find matches in two halves that need each other: scripts register ranges under two
// highlight names, and a user style sheet gives those names their colours. Marking a new text
// swaps the sheet, then starts the script that collects the matches. Only when that script has
// finished does a second one compare its ranges with the page's selection to pick out the current
// match. Clearing takes away both the sheet and the highlights. The scripts run asynchronously, so
// callers get control back before the page changes.
constexpr const char* kFindWorld = "orvela-find";
// The view's object data under this key holds a reference to the sheet now in use, so that the
// next call can find and remove it.
constexpr const char* kSheetKey = "orvela-find-sheet";

// The page's text as the engine's find reads it (find_text.h), every match marked.
const std::string& markScript() {
  // Built once, on first use. The script is a function body: query and limit are the arguments
  // markMatches passes. Matches don't overlap: "aa" in "aaaa" is marked at 0 and 2. A range's end
  // is taken from the last matched character plus one, which keeps it in that character's node
  // when the match ends where a node does.
  static const std::string script = std::string(R"js(
if (typeof CSS === 'undefined' || !CSS.highlights) return 0;
// The earlier text's marks emptied first: the engine repaints ranges as they leave a highlight.
for (const name of ['orvela-find', 'orvela-find-current']) CSS.highlights.get(name)?.clear();
const needle = query.toLowerCase();
const all = new Highlight();
const root = document.body || document.documentElement;
)js") + std::string(find_text::runsScript()) +
                                    R"js(
let count = 0;
for (const r of runs) {
  for (let i = r.text.indexOf(needle); i >= 0 && count < limit;
       i = r.text.indexOf(needle, i + needle.length)) {
    const range = new Range();
    range.setStart(...at(r, i));
    const [endNode, endOffset] = at(r, i + needle.length - 1);
    range.setEnd(endNode, endOffset + 1);
    all.add(range);
    count++;
  }
}
CSS.highlights.set('orvela-find', all);
CSS.highlights.set('orvela-find-current', new Highlight());
return count;
)js";
  return script;
}

// The engine selects the match it found.
constexpr const char* kCurrentScript = R"js(
if (typeof CSS === 'undefined' || !CSS.highlights) return 0;
const all = CSS.highlights.get('orvela-find');
const current = CSS.highlights.get('orvela-find-current') || new Highlight();
current.clear();
current.priority = 1;
const selection = getSelection();
if (all && selection.rangeCount) {
  const chosen = selection.getRangeAt(0);
  for (const r of all) {
    if (r.compareBoundaryPoints(Range.START_TO_START, chosen) === 0 &&
        r.compareBoundaryPoints(Range.END_TO_END, chosen) === 0) current.add(r);
  }
}
CSS.highlights.set('orvela-find-current', current);
return current.size;
)js";

constexpr const char* kClearScript = R"js(
if (typeof CSS !== 'undefined' && CSS.highlights) {
  // Emptied first: the engine repaints a highlight's ranges as they leave it, not as it goes.
  for (const name of ['orvela-find', 'orvela-find-current']) {
    CSS.highlights.get(name)?.clear();
    CSS.highlights.delete(name);
  }
}
return 0;
)js";

// Channels from 0 to 1 become 0 to 255, rounded by adding a half before the cast: 0.5 gives 127.5,
// then 128.
std::string cssColour(const GdkRGBA& c) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", static_cast<int>(c.red * 255 + 0.5),
                static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5),
                c.alpha);
  return text;
}

// The fallback is used both without a style and when the theme doesn't define the name.
GdkRGBA themeColour(GtkStyleContext* style, const char* name, const char* fallback) {
  GdkRGBA c;
  if (!style || !gtk_style_context_lookup_color(style, name, &c)) gdk_rgba_parse(&c, fallback);
  return c;
}

// With current set, a successful run is followed by markCurrentMatch; otherwise the result is
// ignored.
void run(WebKitWebView* view, const char* body, GVariant* arguments, bool current) {
  webkit_web_view_call_async_javascript_function(
      view, body, -1, arguments, kFindWorld, nullptr, nullptr,
      // The marks are in place: the match the engine selected meanwhile is the distinct one.
      current ? +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        // Null when the script failed; error is then set and no current match is marked.
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
          markCurrentMatch(WEBKIT_WEB_VIEW(source));
        }
        g_clear_error(&error);
      }
              : nullptr,
      nullptr);
}

void dropSheet(WebKitWebView* view) {
  // Stealing skips the destroy notify, so the reference is still held for the removal and is
  // released by hand afterwards.
  auto* sheet = static_cast<WebKitUserStyleSheet*>(g_object_steal_data(G_OBJECT(view), kSheetKey));
  if (!sheet) return;
  webkit_user_content_manager_remove_style_sheet(webkit_web_view_get_user_content_manager(view),
                                                 sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace

void markMatches(WebKitWebView* view, GtkStyleContext* style, const std::string& text) {
  dropSheet(view);
  const GdkRGBA bg = themeColour(style, "theme_selected_bg_color", "#3584e4");
  const GdkRGBA fg = themeColour(style, "theme_selected_fg_color", "#ffffff");
  // The one the engine found stands out, a shade darker.
  GdkRGBA dark = bg;
  // With the fallback #3584e4 this gives rgba(37,92,160,1.000); alpha stays as it was.
  dark.red *= 0.7;
  dark.green *= 0.7;
  dark.blue *= 0.7;
  const std::string css =
      "::highlight(orvela-find){background-color:" + cssColour(bg) +
      "!important;color:" + cssColour(fg) +
      "!important}::highlight(orvela-find-current){background-color:" + cssColour(dark) +
      "!important;color:" + cssColour(fg) + "!important}";
  WebKitUserStyleSheet* sheet =
      webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                              sheet);
  // The view's data takes over the creation reference, released by dropSheet or when the view
  // goes.
  g_object_set_data_full(G_OBJECT(view), kSheetKey, sheet,
                         reinterpret_cast<GDestroyNotify>(webkit_user_style_sheet_unref));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "query", g_variant_new_string(text.c_str()));
  // Caps the ranges made on a page with very many matches.
  g_variant_builder_add(&args, "{sv}", "limit", g_variant_new_int32(1000));
  run(view, markScript().c_str(), g_variant_builder_end(&args), true);
}

void markCurrentMatch(WebKitWebView* view) {
  // Passing false here also keeps the follow-up from starting itself again.
  run(view, kCurrentScript, nullptr, false);
}

void clearMatchMarks(WebKitWebView* view) {
  dropSheet(view);
  run(view, kClearScript, nullptr, false);
}

}  // namespace orvela::host::gtk
