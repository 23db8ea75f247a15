// One toplevel's keys, bars and find bar.

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "host/core/offline_route.h"
#include "host/core/page_bridge.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/shell.h"
#include "host/gtk/shell_find_marks.h"

namespace orvela::host::gtk {

namespace {

// The window's object data holds a heap-allocated shared_ptr under this key; of() both looks it up
// and stores it here.
constexpr const char* kShellKey = "orvela-shell-window";

using FindTexts = bars::Texts;

// The search stops at this limit while the count asks for one more, so a total of 1001 means "more
// than 1000" and a total of 1000 is exact.
constexpr guint kFindMaxMatches = 1000;
constexpr int kFindMargin = 8;

// The named keys the window takes; every other key counts by its character.
constexpr std::pair<guint, Key> kNamedKeys[] = {
    {GDK_KEY_F5, Key::F5},
    {GDK_KEY_Left, Key::Left},
    {GDK_KEY_KP_Left, Key::Left},
    {GDK_KEY_Right, Key::Right},
    {GDK_KEY_KP_Right, Key::Right},
    {GDK_KEY_Escape, Key::Escape},
    {GDK_KEY_Back, Key::BrowserBack},
    {GDK_KEY_Forward, Key::BrowserForward},
    {GDK_KEY_Refresh, Key::BrowserRefresh},
    {GDK_KEY_Reload, Key::BrowserRefresh},
};

// Named keys are matched first, then the key is reduced to a character. Returns nullopt for a key
// that yields neither, such as Shift pressed alone.
std::optional<KeyStroke> strokeOf(const GdkEventKey* event) {
  KeyStroke press;
  press.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  press.shift = (event->state & GDK_SHIFT_MASK) != 0;
  press.alt = (event->state & GDK_MOD1_MASK) != 0;
  for (const auto& [keyval, key] : kNamedKeys) {
    if (event->keyval == keyval) {
      press.key = key;
      return press;
    }
  }
  // Lower-cased so that Shift or Caps Lock does not change the character: R and r both give 'r',
  // and Shift is carried separately in press.shift.
  guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
  if (c >= 0x80 || c == 0) {
    // Another script's layout: the key's meaning in the first layout, as browsers do.
    guint keyval = 0;
    // Group 0 replaces the event's own group, while the modifiers still count. A Cyrillic key that
    // gives U+043A is above 0x80, so it is looked up again and becomes 'r' if the first layout is
    // a Latin one. If the lookup fails, c keeps its earlier value.
    if (gdk_keymap_translate_keyboard_state(
            gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
            event->hardware_keycode, static_cast<GdkModifierType>(event->state), 0, &keyval,
            nullptr, nullptr, nullptr)) {
      c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    }
  }
  if (c == 0) return std::nullopt;
  press.key = Key::Character;
  press.character = static_cast<char32_t>(c);
  return press;
}

void nameFor(GtkWidget* widget, const char* name) {
  if (AtkObject* a = gtk_widget_get_accessible(widget)) atk_object_set_name(a, name);
}

// The button shows no text, so the name serves both as its tooltip and as its accessible name.
GtkWidget* iconButton(const char* icon, const char* name) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, name);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  nameFor(button, name);
  return button;
}

// Back (-1) or forward (1), over the offline page's entries: they stood in for an address.
void goThroughHistory(WebKitWebView* view, int direction) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  std::vector<std::string> entries;
  // Index 0 is the current page, negative indexes lie behind it and positive ones ahead. The loop
  // walks away from the current page until the list returns null, so entries[0] is the nearest
  // neighbour.
  for (int n = direction;
       WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, n);
       n += direction) {
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    // An item without an address still takes a slot; skipping it would shift the later entries
    // against their list indexes.
    entries.emplace_back(uri ? uri : "");
  }
  // The result counts from 1, with 0 for nowhere to go. Two steps with direction -1 lead to list
  // item -2.
  const std::size_t steps = historySteps(entries, std::string(bridge::kLocalOrigin) + "/");
  if (steps == 0) return;
  webkit_web_view_go_to_back_forward_list_item(
      view, webkit_back_forward_list_get_nth_item(list, direction * static_cast<int>(steps)));
}

}  // namespace

// Gives each GtkWindow one ShellWindow, made on the first call. Later calls return the stored one
// and do not look at the overlay argument.
std::shared_ptr<ShellWindow> ShellWindow::of(GtkWindow* window, GtkOverlay* overlay) {
  if (auto* held = static_cast<std::shared_ptr<ShellWindow>*>(
          g_object_get_data(G_OBJECT(window), kShellKey))) {
    return *held;
  }
  auto shell = std::make_shared<ShellWindow>(window, overlay);
  // The window owns one reference, which the destroy notify drops when the window's data is
  // cleared. That comes later than the "destroy" signal, and callers may hold references too, so
  // the object can outlive its widgets; onDestroy therefore nulls the pointers.
  g_object_set_data_full(G_OBJECT(window), kShellKey, new std::shared_ptr<ShellWindow>(shell),
                         [](gpointer p) { delete static_cast<std::shared_ptr<ShellWindow>*>(p); });
  return shell;
}

ShellWindow::ShellWindow(GtkWindow* window, GtkOverlay* overlay)
    : window_(window), overlay_(overlay) {
  // Before the focused widget gets the key, and after it when the page left the key unhandled
  // (the engine hands those back to the window).
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&ShellWindow::onKeyBeforePage), this);
  // A handler that returns TRUE ends the emission, so this one runs just for keys that neither the
  // first handler nor the window's default handling took.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(&ShellWindow::onKeyAfterPage),
                         this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&ShellWindow::onDestroy), this);
}

ShellWindow::~ShellWindow() {
  // Both sources carry a raw pointer to this object and would fire on freed memory if left
  // running.
  if (findRelayout_) g_source_remove(findRelayout_);
  if (zoomTimer_) g_source_remove(zoomTimer_);
  // The list is emptied before the callbacks run, so a callback that reaches questions_ cannot
  // disturb the loop.
  for (auto& q : std::exchange(questions_, {}))
    if (q.done) q.done(std::nullopt);
}

// Looked up anew at each use instead of being stored. Returns null once the window is destroyed or
// when there is no overlay, so callers test the result.
std::shared_ptr<NoticeArea> ShellWindow::topBars() const {
  if (!window_ || !overlay_) return nullptr;
  return NoticeArea::of(overlay_, label_, NoticeArea::Edge::Top);
}

void ShellWindow::onDestroy(GtkWidget* widget, gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  // One call removes both key handlers and this one, as all three were connected with the same
  // data pointer.
  g_signal_handlers_disconnect_by_data(widget, self);
  // Cleared before the questions are refused: a callback that asks again then finds no bars and is
  // refused at once, instead of queueing on a dying window.
  shell->window_ = nullptr;
  shell->overlay_ = nullptr;
  // The widgets go with the window; questions still open are refused.
  for (auto& q : std::exchange(shell->questions_, {}))
    if (q.done) q.done(std::nullopt);
  // The views are destroyed after this handler; without the disconnect, the handler from addView
  // would still run for each of them.
  for (WebKitWebView* v : shell->views_) g_signal_handlers_disconnect_by_data(v, self);
  shell->views_.clear();
  shell->lastFocused_ = nullptr;
  shell->findView_ = nullptr;
}

void ShellWindow::addView(WebKitWebView* view) {
  views_.push_back(view);
  // A view can go before its window does. Its open questions are refused, it leaves the list, and
  // the find bar closes if it was searching that view.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     auto* shell = static_cast<ShellWindow*>(self);
                     auto* v = WEBKIT_WEB_VIEW(widget);
                     shell->dropQuestions(v);
                     std::erase(shell->views_, v);
                     if (shell->lastFocused_ == v) shell->lastFocused_ = nullptr;
                     if (shell->findView_ == v) shell->closeFind();
                     g_signal_handlers_disconnect_by_data(widget, self);
                   }),
                   this);
}

// Remembered for activeView(), which needs it while the focus is in a bar and no page has it.
void ShellWindow::viewFocused(WebKitWebView* view) {
  lastFocused_ = view;
}

// Chooses the focused view, then the one focused last, then the first added. Returns null when the
// window has no views.
WebKitWebView* ShellWindow::activeView() const {
  GtkWidget* focus = gtk_window_get_focus(window_);
  for (WebKitWebView* v : views_)
    if (GTK_WIDGET(v) == focus) return v;
  if (lastFocused_) return lastFocused_;
  return views_.empty() ? nullptr : views_.front();
}

gboolean ShellWindow::onKeyBeforePage(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  // Shift is left out of this test because Shift+F6 is taken too, to cycle the other way.
  const bool plain = (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) == 0;
  if (plain && (event->keyval == GDK_KEY_F6)) {
    return NoticeArea::cycleFocus(shell->window_, shift);
  }
  // Tab does not reach takeKey() in this pass. It goes on to the focused widget, except when it is
  // a Tab the page has already used.
  if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab ||
      event->keyval == GDK_KEY_KP_Tab) {
    GtkWidget* focus = gtk_window_get_focus(shell->window_);
    if (focus && WEBKIT_IS_WEB_VIEW(focus)) {
      // The time identifies the key press. If the same event comes back once the focus has left
      // the page, the branch below recognises it by this value.
      shell->pageTab_ = event->time;
      // Not cleared when the view is destroyed, which is why the pointer is looked up in views_
      // before it is used again.
      shell->pageTabView_ = WEBKIT_WEB_VIEW(focus);
    } else if (event->time && event->time == shell->pageTab_) {
      // The page moved the focus out already; the key it hands back moves it no further. The
      // web view waits for that key to come back to it before it takes keys again: it gets it.
      shell->pageTab_ = 0;
      WebKitWebView* view = std::exchange(shell->pageTabView_, nullptr);
      if (view &&
          std::find(shell->views_.begin(), shell->views_.end(), view) != shell->views_.end()) {
        gtk_widget_event(GTK_WIDGET(view), reinterpret_cast<GdkEvent*>(event));
      }
      // Stops the returned key here; passing it on would move the focus a second time.
      return TRUE;
    }
    return FALSE;
  }
  return shell->takeKey(event, true);
}

gboolean ShellWindow::onKeyAfterPage(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<ShellWindow*>(self)->takeKey(event, false);
}

// Runs in both passes. Each action names the pass it belongs to in beforePage, so a key is acted
// on in one of them and ignored in the other. False leaves the key to whoever comes next.
bool ShellWindow::takeKey(const GdkEventKey* event, bool beforePage) {
  auto press = strokeOf(event);
  if (!press) return false;
  auto key = actionForKey(*press);
  if (!key || key->beforePage != beforePage) return false;
  if (key->action == ShellAction::CloseFind) {
    // With no bar showing, the key is left alone, so the page can still use it.
    if (!findBar_ || !gtk_widget_get_visible(findBar_)) return false;
    closeFind();
    return true;
  }
  WebKitWebView* view = activeView();
  if (!view) return false;
  perform(key->action, view);
  return true;
}

void ShellWindow::perform(ShellAction action, WebKitWebView* view) {
  switch (action) {
    case ShellAction::Reload:
      webkit_web_view_reload(view);
      return;
    case ShellAction::ReloadBypassingCache:
      webkit_web_view_reload_bypass_cache(view);
      return;
    case ShellAction::ZoomIn:
      // The step starts from the view's present level, so it works from whatever level the page
      // stands at.
      webkit_web_view_set_zoom_level(view, zoomedIn(webkit_web_view_get_zoom_level(view)));
      return;
    case ShellAction::ZoomOut:
      webkit_web_view_set_zoom_level(view, zoomedOut(webkit_web_view_get_zoom_level(view)));
      return;
    case ShellAction::ZoomReset:
      webkit_web_view_set_zoom_level(view, 1.0);
      return;
    case ShellAction::Back:
      goThroughHistory(view, -1);
      return;
    case ShellAction::Forward:
      goThroughHistory(view, 1);
      return;
    case ShellAction::Print: {
      GObjectPtr<WebKitPrintOperation> print(webkit_print_operation_new(view));
      webkit_print_operation_run_dialog(print.get(), window_);
      return;
    }
    case ShellAction::Find:
      openFind(view);
      return;
    case ShellAction::CloseFind:
      closeFind();
      return;
    case ShellAction::CloseWindow:
      // In-app windows only (they have no label of the program's); after the key is handled.
      if (label_.empty()) {
        // Destroying the window inside its own key handler would pull it from under the running
        // emission. The idle call holds a reference, released by g_object_unref, so the pointer
        // stays valid until the call has run.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer window) -> gboolean {
              gtk_widget_destroy(GTK_WIDGET(window));
              return G_SOURCE_REMOVE;
            },
            g_object_ref(window_), g_object_unref);
      }
      return;
  }
}

// --- Find bar -------------------------------------------------------------------------------

void ShellWindow::buildFindBar() {
  // Built when find is first opened, then hidden and shown again. The "destroy" handler below
  // nulls the pointers, and a null findBar_ makes openFind() build anew.
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "background");
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "orvela-bar");
  gtk_widget_set_halign(frame, GTK_ALIGN_END);
  gtk_widget_set_valign(frame, GTK_ALIGN_START);
  gtk_widget_set_margin_top(frame, kFindMargin);
  // A gtk_widget_show_all() on the window must not reveal the bar; openFind() shows it. The
  // contents are therefore shown separately further down.
  gtk_widget_set_no_show_all(frame, TRUE);
  // One of the window's bars: F6 reaches it, and the focus it had goes back to the page.
  g_object_set_data(G_OBJECT(frame), "orvela-bar-root", frame);
  g_object_set_data(G_OBJECT(overlay_), "orvela-find-bar", frame);
  if (AtkObject* a = gtk_widget_get_accessible(frame)) atk_object_set_role(a, ATK_ROLE_TOOL_BAR);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  findEntry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(findEntry_), FindTexts::kFindEntry);
  // Narrower in a narrow window: the entry gives way first, down to a few characters.
  gtk_entry_set_width_chars(GTK_ENTRY(findEntry_), 4);
  gtk_entry_set_max_width_chars(GTK_ENTRY(findEntry_), 24);
  gtk_widget_set_hexpand(findEntry_, TRUE);
  nameFor(findEntry_, FindTexts::kFindEntry);
  findCount_ = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(findCount_), "dim-label");
  // As wide as its widest text, so that the bar does not move as the count changes.
  gtk_label_set_width_chars(
      GTK_LABEL(findCount_),
      static_cast<int>(g_utf8_strlen(FindTexts::widestFindCount(kFindMaxMatches).c_str(), -1)));
  gtk_label_set_xalign(GTK_LABEL(findCount_), 1);
  // In a window too narrow for it, the count gives way before the buttons leave the window.
  gtk_label_set_ellipsize(GTK_LABEL(findCount_), PANGO_ELLIPSIZE_END);
  nameFor(findCount_, FindTexts::kFindCountName);
  // The count describes the entry.
  if (AtkObject* entry = gtk_widget_get_accessible(findEntry_)) {
    if (AtkObject* count = gtk_widget_get_accessible(findCount_)) {
      // An ATK relation points one way, so it is set from both ends.
      atk_object_add_relationship(entry, ATK_RELATION_DESCRIBED_BY, count);
      atk_object_add_relationship(count, ATK_RELATION_DESCRIPTION_FOR, entry);
    }
  }
  GtkWidget* previous = iconButton("go-up-symbolic", FindTexts::kFindPrevious);
  GtkWidget* next = iconButton("go-down-symbolic", FindTexts::kFindNext);
  GtkWidget* close = iconButton("window-close-symbolic", FindTexts::kFindClose);
  gtk_box_pack_start(GTK_BOX(row), findEntry_, TRUE, TRUE, 0);
  for (GtkWidget* w : {findCount_, previous, next, close})
    gtk_box_pack_start(GTK_BOX(row), w, FALSE, FALSE, 0);
  // In a window too narrow for one row, the entry takes a row of its own above the rest.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Starts empty and hidden. Its visibility is also the record of the layout: visible means the
  // entry sits here, hidden means it sits in findRow_.
  findTop_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(findTop_), 4);
  gtk_widget_set_no_show_all(findTop_, TRUE);
  findRow_ = row;
  gtk_box_pack_start(GTK_BOX(column), findTop_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(frame), column);
  gtk_widget_show_all(row);
  gtk_widget_show(column);

  // GtkSearchEntry sends this after a short pause in typing, so a fast typist does not start a
  // search for each letter.
  g_signal_connect(findEntry_, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                     static_cast<ShellWindow*>(self)->find(false);
                   }),
                   this);
  // Enter finds the next match, Shift+Enter the one before; Escape closes the bar.
  g_signal_connect(findEntry_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     auto* shell = static_cast<ShellWindow*>(self);
                     if (event->keyval == GDK_KEY_Escape) {
                       shell->closeFind();
                       return TRUE;
                     }
                     if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
                       // The text is normally unchanged by now, so find() steps to another match
                       // instead of starting a new search.
                       shell->find((event->state & GDK_SHIFT_MASK) != 0);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect_swapped(
      previous, "clicked",
      G_CALLBACK(+[](gpointer self) { static_cast<ShellWindow*>(self)->find(true); }), this);
  g_signal_connect_swapped(
      next, "clicked",
      G_CALLBACK(+[](gpointer self) { static_cast<ShellWindow*>(self)->find(false); }), this);
  g_signal_connect_swapped(
      close, "clicked",
      G_CALLBACK(+[](gpointer self) { static_cast<ShellWindow*>(self)->closeFind(); }), this);
  gtk_overlay_add_overlay(overlay_, frame);
  findBar_ = frame;
  // Inside the page area whatever its width: at the right, as wide as it wants when there is
  // room, else as wide as the page less the margins.
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&ShellWindow::placeFindBar), this);
  // The relayout call uses the widgets cleared here, so a pending one is cancelled along with
  // them.
  g_signal_connect(frame, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<ShellWindow*>(self);
                     shell->findBar_ = shell->findEntry_ = shell->findCount_ = nullptr;
                     shell->findRow_ = shell->findTop_ = nullptr;
                     if (shell->findRelayout_)
                       g_source_remove(std::exchange(shell->findRelayout_, 0));
                   }),
                   this);
}

// Returning FALSE leaves the overlay's other children to its default placement; TRUE means the
// rectangle was filled in here.
gboolean ShellWindow::placeFindBar(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place,
                                   gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  if (child != shell->findBar_) return FALSE;
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(overlay), &area);
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_width(child, &minimum, &natural);
  // Less than the minimum width cannot be given, so a very narrow window gets the minimum even if
  // it does not fit.
  const int room = std::max(minimum, area.width - 2 * kFindMargin);
  // One row or two: decided outside the allocation.
  const bool twoRows = gtk_widget_get_visible(shell->findTop_);
  int rowMinimum = 0;
  gtk_widget_get_preferred_width(shell->findRow_, &rowMinimum, nullptr);
  int entryMinimum = 0;
  gtk_widget_get_preferred_width(shell->findEntry_, &entryMinimum, nullptr);
  // With two rows, findRow_ no longer holds the entry, so the entry's minimum and the row spacing
  // of 4 are added back. Both layouts then yield the same figure, and the bar does not flip back
  // and forth.
  const int oneRowMinimum = twoRows ? rowMinimum + entryMinimum + 4 : rowMinimum;
  // With buttons and count needing 180 and the entry 60, one row needs 180 + 60 + 4 = 244. Adding
  // 16 for margins and 8 spare gives 268, so a page 260 wide gets two rows and one 268 wide gets
  // one.
  const bool wantTwo = oneRowMinimum + 2 * kFindMargin + 8 > area.width;
  if (wantTwo != twoRows && !shell->findRelayout_) {
    // Moving the entry during an allocation would ask for a new layout from within the current
    // one, so it waits for idle. The stored id keeps repeated allocations from queueing it twice.
    shell->findRelayout_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* shell = static_cast<ShellWindow*>(self);
          shell->findRelayout_ = 0;
          if (!shell->findBar_) return G_SOURCE_REMOVE;
          // The call toggles the layout: the test that queued it found the current one wrong, and
          // nothing else changes findTop_'s visibility.
          const bool two = !gtk_widget_get_visible(shell->findTop_);
          // Taking the entry out of its box loses the focus, so it is noted here and given back at
          // the end.
          const bool focused = gtk_widget_has_focus(shell->findEntry_);
          // The box holds the entry's reference; without this extra one, removing it would destroy
          // the entry.
          g_object_ref(shell->findEntry_);
          gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(shell->findEntry_)),
                               shell->findEntry_);
          if (two) {
            gtk_box_pack_start(GTK_BOX(shell->findTop_), shell->findEntry_, TRUE, TRUE, 0);
            gtk_widget_show(shell->findTop_);
          } else {
            gtk_box_pack_start(GTK_BOX(shell->findRow_), shell->findEntry_, TRUE, TRUE, 0);
            // Packing puts the entry last; it belongs before the count and the buttons.
            gtk_box_reorder_child(GTK_BOX(shell->findRow_), shell->findEntry_, 0);
            gtk_widget_hide(shell->findTop_);
          }
          g_object_unref(shell->findEntry_);
          if (focused) gtk_widget_grab_focus(shell->findEntry_);
          return G_SOURCE_REMOVE;
        },
        shell);
  }
  place->width = std::min(natural, room);
  gtk_widget_get_preferred_height_for_width(child, place->width, nullptr, &place->height);
  // A natural width of 400 in an area of 1000 gives x = 1000 - 8 - 400 = 592. In an area of 300
  // the width becomes 284 and x is 8. The floor of 0 keeps the left edge in view when the minimum
  // width is too wide.
  place->x = std::max(0, area.width - kFindMargin - place->width);
  place->y = kFindMargin;
  return TRUE;
}

void ShellWindow::openFind(WebKitWebView* view) {
  if (!findBar_) buildFindBar();
  // One view is searched at a time. Closing first removes the old view's marks and signal
  // handlers.
  if (findView_ && findView_ != view) closeFind();
  // Skipped when the bar is already open on this view, as connecting again would run each handler
  // twice.
  if (findView_ != view) {
    findView_ = view;
    WebKitFindController* finder = webkit_web_view_get_find_controller(view);
    g_signal_connect(finder, "counted-matches",
                     G_CALLBACK(+[](WebKitFindController*, guint count, gpointer self) {
                       auto* shell = static_cast<ShellWindow*>(self);
                       shell->findTotal_ = count;
                       shell->findCounted_ = true;
                       // Without matches there is no current one to number.
                       if (count == 0) shell->findCurrent_.reset();
                       shell->showFindCount();
                     }),
                     this);
    g_signal_connect(finder, "found-text",
                     G_CALLBACK(+[](WebKitFindController* finder, guint, gpointer) {
                       markCurrentMatch(webkit_find_controller_get_web_view(finder));
                     }),
                     this);
    g_signal_connect(finder, "failed-to-find-text",
                     G_CALLBACK(+[](WebKitFindController*, gpointer self) {
                       auto* shell = static_cast<ShellWindow*>(self);
                       shell->findTotal_ = 0;
                       // A failed search is an answer too: the zero can be shown without waiting
                       // for the count.
                       shell->findCounted_ = true;
                       shell->findCurrent_.reset();
                       shell->showFindCount();
                     }),
                     this);
  }
  gtk_widget_show(findBar_);
  gtk_widget_grab_focus(findEntry_);
  // Opening again searches again, with the text selected for typing over it.
  if (gtk_entry_get_text_length(GTK_ENTRY(findEntry_)) > 0) {
    gtk_editable_select_region(GTK_EDITABLE(findEntry_), 0, -1);
    find(false);
  }
}

// Serves typing, Enter and the arrow buttons. Empty text ends the search, the text already being
// searched steps to a neighbouring match, and other text starts a new search.
void ShellWindow::find(bool backwards) {
  if (!findView_ || !findEntry_) return;
  WebKitFindController* finder = webkit_web_view_get_find_controller(findView_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(findEntry_));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder);
    clearMatchMarks(findView_);
    findCurrent_.reset();
    findTotal_ = 0;
    // Written directly, as an empty entry should show nothing, not a count of zero.
    gtk_label_set_text(GTK_LABEL(findCount_), "");
    return;
  }
  const char* current = webkit_find_controller_get_search_text(finder);
  if (current && g_strcmp0(current, text) == 0) {
    if (backwards) {
      webkit_find_controller_search_previous(finder);
    } else {
      webkit_find_controller_search_next(finder);
    }
    // The engine wraps around at either end.
    if (findCurrent_ && findTotal_ > 0) {
      // Positions run from 1 to the total. With 5 matches, back from 1 gives (1 + 5 - 2) % 5 + 1 =
      // 5, and forward from 5 gives 5 % 5 + 1 = 1. The total is added before subtracting because
      // the values are unsigned, and the test above keeps it from being zero.
      findCurrent_ = backwards ? (*findCurrent_ + findTotal_ - 2) % findTotal_ + 1
                               : *findCurrent_ % findTotal_ + 1;
    }
    showFindCount();
    return;
  }
  findCurrent_ = 1;
  // The count arrives later by signal. Until then showFindCount() writes nothing, so the old total
  // is not shown for the new text.
  findCounted_ = false;
  const guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  webkit_find_controller_search(finder, text, options, kFindMaxMatches);
  webkit_find_controller_count_matches(finder, text, options, kFindMaxMatches + 1);
  // The engine marks only the match it selects; the others are marked here.
  markMatches(findView_, gtk_widget_get_style_context(GTK_WIDGET(findView_)), text);
}

void ShellWindow::showFindCount() {
  if (!findCount_ || !findCounted_) return;
  const std::string shown =
      FindTexts::findCount(findTotal_ ? findCurrent_ : std::nullopt, findTotal_, kFindMaxMatches);
  gtk_label_set_text(GTK_LABEL(findCount_), shown.c_str());
  if (AtkObject* a = gtk_widget_get_accessible(findCount_)) {
    atk_object_set_description(a, shown.c_str());
  }
}

// Can be called when nothing is open; each half checks for itself.
void ShellWindow::closeFind() {
  if (findView_) {
    WebKitFindController* finder = webkit_web_view_get_find_controller(findView_);
    webkit_find_controller_search_finish(finder);
    clearMatchMarks(findView_);
    // Undoes the connections made in openFind(), so opening again on this view does not double
    // them.
    g_signal_handlers_disconnect_by_data(finder, this);
    GtkWidget* view = GTK_WIDGET(std::exchange(findView_, nullptr));
    GtkWidget* focus = window_ ? gtk_window_get_focus(window_) : nullptr;
    // The focus goes to the page if it was in the bar; elsewhere it is left where the user put it.
    // This comes before hiding, which would move the focus out of the bar and defeat the test.
    if (findBar_ && focus && gtk_widget_is_ancestor(focus, findBar_)) gtk_widget_grab_focus(view);
  }
  if (findBar_) gtk_widget_hide(findBar_);
}

// --- Questions and notices ------------------------------------------------------------------

void ShellWindow::ask(WebKitWebView* view, std::string text,
                      std::function<void(std::optional<PermissionAnswer>)> done) {
  // Without a place to show the question, it is refused at once and not queued.
  if (!topBars()) {
    done(std::nullopt);
    return;
  }
  questions_.push_back({view, std::move(text), std::move(done)});
  // A nonzero question_ means one is on display; the new one then waits its turn in order of
  // arrival.
  if (!question_) showNextQuestion();
}

// The question shown stays at the front of questions_ until answer() takes it out, so front() is
// the one the user sees.
void ShellWindow::showNextQuestion() {
  auto bars = topBars();
  if (questions_.empty() || !bars) return;
  NoticeContent c;
  c.kind = NoticeContent::Kind::Question;
  c.text = questions_.front().text;
  c.closable = false;
  c.sticky = true;
  c.actions.push_back({kBlockLabel, [this] { answer(PermissionAnswer::Block); }});
  c.actions.push_back({kAllowLabel, [this] { answer(PermissionAnswer::Allow); }, true});
  // No answer in the question's first moment, and its buttons away from the pointer.
  c.inputDelay = kQuestionInputDelay;
  c.onClosed = [this] {
    // The notice is gone already, so the id is cleared first and answer() does not try to remove
    // it again.
    question_ = 0;
    answer(std::nullopt);
  };
  question_ = bars->show(std::move(c));
}

void ShellWindow::answer(std::optional<PermissionAnswer> given) {
  if (auto bars = topBars(); bars && question_) bars->remove(question_);
  question_ = 0;
  if (questions_.empty()) return;
  // Taken out of the list before its callback runs, so changes the callback makes to questions_
  // cannot touch it.
  Question q = std::move(questions_.front());
  questions_.erase(questions_.begin());
  if (q.done) q.done(given);
  showNextQuestion();
}

void ShellWindow::dropQuestions(WebKitWebView* view) {
  if (questions_.empty()) return;
  // The bar is replaced just when the question on display belongs to this view. With A, B, A
  // queued and view A going, the bar switches to B's question and both of A's are refused.
  const bool showing = questions_.front().view == view;
  std::vector<Question> dropped;
  for (auto it = questions_.begin(); it != questions_.end();) {
    if (it->view == view) {
      dropped.push_back(std::move(*it));
      it = questions_.erase(it);
    } else {
      ++it;
    }
  }
  if (showing) {
    if (auto bars = topBars(); bars && question_) bars->remove(question_);
    question_ = 0;
    showNextQuestion();
  }
  // Refused last, when the list and the bar already agree again.
  for (auto& q : dropped)
    if (q.done) q.done(std::nullopt);
}

void ShellWindow::flashZoom(const std::string& text) {
  if (!overlay_) return;
  if (!zoomLabel_) {
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(frame), "background");
    gtk_style_context_add_class(gtk_widget_get_style_context(frame), "osd");
    gtk_widget_set_halign(frame, GTK_ALIGN_END);
    gtk_widget_set_valign(frame, GTK_ALIGN_START);
    gtk_widget_set_margin_end(frame, 12);
    gtk_widget_set_margin_top(frame, 12);
    gtk_widget_set_no_show_all(frame, TRUE);
    GtkWidget* label = gtk_label_new("");
    g_object_set(label, "margin", 8, nullptr);
    gtk_container_add(GTK_CONTAINER(frame), label);
    gtk_widget_show(label);
    gtk_overlay_add_overlay(overlay_, frame);
    // Shown over the page, never taking its clicks.
    gtk_overlay_set_overlay_pass_through(overlay_, frame, TRUE);
    zoomLabel_ = frame;
    g_signal_connect(frame, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* shell = static_cast<ShellWindow*>(self);
                       shell->zoomLabel_ = nullptr;
                       if (shell->zoomTimer_) g_source_remove(std::exchange(shell->zoomTimer_, 0));
                     }),
                     this);
  }
  gtk_label_set_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(zoomLabel_))), text.c_str());
  gtk_widget_show(zoomLabel_);
  // Restarts the time, so repeated zooming keeps the text up for the full period after the last
  // change.
  if (zoomTimer_) g_source_remove(zoomTimer_);
  zoomTimer_ = g_timeout_add(
      static_cast<guint>(kZoomTextShown.count()),
      +[](gpointer self) -> gboolean {
        auto* shell = static_cast<ShellWindow*>(self);
        // Returning G_SOURCE_REMOVE ends the source; a stale id would make a later
        // g_source_remove() act on a source that no longer exists.
        shell->zoomTimer_ = 0;
        if (shell->zoomLabel_) gtk_widget_hide(shell->zoomLabel_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellWindow::clearNotice() {
  if (auto bars = topBars(); bars && notice_) bars->remove(notice_);
  notice_ = 0;
}

// Keeps to one notice: while it is still up its text is replaced in place, so repeated messages do
// not pile up.
void ShellWindow::notify(const std::string& text) {
  auto bars = topBars();
  if (!bars) return;
  NoticeContent c;
  c.text = text;
  // The id alone is not enough, since the notice may have been closed and notice_ left as it was.
  if (notice_ && bars->has(notice_)) {
    bars->update(notice_, std::move(c));
    return;
  }
  notice_ = bars->show(std::move(c));
}

}  // namespace orvela::host::gtk
