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

namespace orvela::host::gtk {

namespace {

constexpr const char* kShellKey = "orvela-shell-window";

// Texts of the find bar.
constexpr const char* kFindPlaceholder = "Localizar na página";
constexpr const char* kFindNone = "Nenhum resultado";
constexpr const char* kFindPrevious = "Anterior";
constexpr const char* kFindNext = "Próximo";
constexpr const char* kClose = "Fechar";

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
  guint32 c = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
  if (c >= 0x80 || c == 0) {
    // Another script's layout: the key's meaning in the first layout, as browsers do.
    guint keyval = 0;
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

GtkWidget* iconButton(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

// Back (-1) or forward (1), over the offline page's entries: they stood in for an address.
void goThroughHistory(WebKitWebView* view, int direction) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  std::vector<std::string> entries;
  for (int n = direction;
       WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, n);
       n += direction) {
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    entries.emplace_back(uri ? uri : "");
  }
  const std::size_t steps = historySteps(entries, std::string(bridge::kLocalOrigin) + "/");
  if (steps == 0) return;
  webkit_web_view_go_to_back_forward_list_item(
      view, webkit_back_forward_list_get_nth_item(list, direction * static_cast<int>(steps)));
}

std::string matchesText(guint count) {
  if (count == 0) return kFindNone;
  if (count == 1) return "1 resultado";
  if (count > kFindMaxMatches) return "Mais de " + std::to_string(kFindMaxMatches) + " resultados";
  return std::to_string(count) + " resultados";
}

}  // namespace

std::shared_ptr<ShellWindow> ShellWindow::of(GtkWindow* window, GtkOverlay* overlay) {
  if (auto* held = static_cast<std::shared_ptr<ShellWindow>*>(
          g_object_get_data(G_OBJECT(window), kShellKey))) {
    return *held;
  }
  auto shell = std::make_shared<ShellWindow>(window, overlay);
  g_object_set_data_full(G_OBJECT(window), kShellKey, new std::shared_ptr<ShellWindow>(shell),
                         [](gpointer p) { delete static_cast<std::shared_ptr<ShellWindow>*>(p); });
  return shell;
}

ShellWindow::ShellWindow(GtkWindow* window, GtkOverlay* overlay)
    : window_(window), overlay_(overlay) {
  bars_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(bars_, GTK_ALIGN_START);
  gtk_widget_set_halign(bars_, GTK_ALIGN_FILL);
  gtk_widget_set_no_show_all(bars_, TRUE);
  gtk_overlay_add_overlay(overlay_, bars_);
  g_signal_connect(bars_, "destroy", G_CALLBACK(gtk_widget_destroyed), &bars_);
  // Before the focused widget gets the key, and after it when the page left the key unhandled
  // (the engine hands those back to the window).
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&ShellWindow::onKeyBeforePage), this);
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(&ShellWindow::onKeyAfterPage),
                         this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&ShellWindow::onDestroy), this);
}

ShellWindow::~ShellWindow() {
  for (auto& q : std::exchange(questions_, {}))
    if (q.done) q.done(std::nullopt);
}

void ShellWindow::onDestroy(GtkWidget* widget, gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  g_signal_handlers_disconnect_by_data(widget, self);
  // The widgets go with the window; questions still open are refused.
  for (auto& q : std::exchange(shell->questions_, {}))
    if (q.done) q.done(std::nullopt);
  for (WebKitWebView* v : shell->views_) g_signal_handlers_disconnect_by_data(v, self);
  shell->views_.clear();
  shell->lastFocused_ = nullptr;
  shell->findView_ = nullptr;
}

void ShellWindow::addView(WebKitWebView* view) {
  views_.push_back(view);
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

void ShellWindow::viewFocused(WebKitWebView* view) {
  lastFocused_ = view;
}

WebKitWebView* ShellWindow::activeView() const {
  GtkWidget* focus = gtk_window_get_focus(window_);
  for (WebKitWebView* v : views_)
    if (GTK_WIDGET(v) == focus) return v;
  if (lastFocused_) return lastFocused_;
  return views_.empty() ? nullptr : views_.front();
}

gboolean ShellWindow::onKeyBeforePage(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<ShellWindow*>(self)->takeKey(event, true);
}

gboolean ShellWindow::onKeyAfterPage(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<ShellWindow*>(self)->takeKey(event, false);
}

bool ShellWindow::takeKey(const GdkEventKey* event, bool beforePage) {
  auto press = strokeOf(event);
  if (!press) return false;
  auto key = actionForKey(*press);
  if (!key || key->beforePage != beforePage) return false;
  if (key->action == ShellAction::CloseFind) {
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
  }
}

// --- Find bar -------------------------------------------------------------------------------

void ShellWindow::buildFindBar() {
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "background");
  gtk_widget_set_halign(frame, GTK_ALIGN_END);
  gtk_widget_set_valign(frame, GTK_ALIGN_START);
  gtk_widget_set_margin_end(frame, 12);
  gtk_widget_set_margin_top(
      frame,
      kFindMargin + (gtk_widget_get_visible(bars_) ? gtk_widget_get_allocated_height(bars_) : 0));
  gtk_widget_set_no_show_all(frame, TRUE);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  findEntry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(findEntry_), kFindPlaceholder);
  gtk_entry_set_width_chars(GTK_ENTRY(findEntry_), 24);
  findCount_ = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(findCount_), "dim-label");
  GtkWidget* previous = iconButton("go-up-symbolic", kFindPrevious);
  GtkWidget* next = iconButton("go-down-symbolic", kFindNext);
  GtkWidget* close = iconButton("window-close-symbolic", kClose);
  for (GtkWidget* w : {findEntry_, findCount_, previous, next, close})
    gtk_box_pack_start(GTK_BOX(row), w, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(frame), row);
  gtk_widget_show_all(row);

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
  // Below the bars, so that neither hides the other's buttons.
  g_signal_connect(bars_, "size-allocate",
                   G_CALLBACK(+[](GtkWidget*, GdkRectangle* allocation, gpointer self) {
                     auto* shell = static_cast<ShellWindow*>(self);
                     if (shell->findBar_) {
                       gtk_widget_set_margin_top(shell->findBar_, kFindMargin + allocation->height);
                     }
                   }),
                   this);
  g_signal_connect(frame, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<ShellWindow*>(self);
                     shell->findBar_ = shell->findEntry_ = shell->findCount_ = nullptr;
                   }),
                   this);
}

void ShellWindow::openFind(WebKitWebView* view) {
  if (!findBar_) buildFindBar();
  if (findView_ && findView_ != view) closeFind();
  if (findView_ != view) {
    findView_ = view;
    WebKitFindController* finder = webkit_web_view_get_find_controller(view);
    g_signal_connect(finder, "counted-matches",
                     G_CALLBACK(+[](WebKitFindController*, guint count, gpointer self) {
                       auto* shell = static_cast<ShellWindow*>(self);
                       if (shell->findCount_) {
                         gtk_label_set_text(GTK_LABEL(shell->findCount_),
                                            matchesText(count).c_str());
                       }
                     }),
                     this);
    g_signal_connect(finder, "failed-to-find-text",
                     G_CALLBACK(+[](WebKitFindController*, gpointer self) {
                       auto* shell = static_cast<ShellWindow*>(self);
                       if (shell->findCount_)
                         gtk_label_set_text(GTK_LABEL(shell->findCount_), kFindNone);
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

void ShellWindow::find(bool backwards) {
  if (!findView_ || !findEntry_) return;
  WebKitFindController* finder = webkit_web_view_get_find_controller(findView_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(findEntry_));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder);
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
    return;
  }
  const guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  webkit_find_controller_search(finder, text, options, kFindMaxMatches);
  webkit_find_controller_count_matches(finder, text, options, kFindMaxMatches + 1);
}

void ShellWindow::closeFind() {
  if (findView_) {
    WebKitFindController* finder = webkit_web_view_get_find_controller(findView_);
    webkit_find_controller_search_finish(finder);
    g_signal_handlers_disconnect_by_data(finder, this);
    GtkWidget* view = GTK_WIDGET(std::exchange(findView_, nullptr));
    if (findBar_ && gtk_widget_has_focus(findEntry_)) gtk_widget_grab_focus(view);
  }
  if (findBar_) gtk_widget_hide(findBar_);
}

// --- Questions and notices ------------------------------------------------------------------

void ShellWindow::ask(WebKitWebView* view, std::string text,
                      std::function<void(std::optional<PermissionAnswer>)> done) {
  if (!bars_) {
    done(std::nullopt);
    return;
  }
  questions_.push_back({view, std::move(text), std::move(done)});
  if (!question_) showNextQuestion();
}

void ShellWindow::showNextQuestion() {
  if (questions_.empty() || !bars_) return;
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
  GtkWidget* label = gtk_label_new(questions_.front().text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), kBlockLabel, GTK_RESPONSE_REJECT);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), kAllowLabel, GTK_RESPONSE_ACCEPT);
  g_signal_connect(
      bar, "response", G_CALLBACK(+[](GtkInfoBar*, gint response, gpointer self) {
        auto* shell = static_cast<ShellWindow*>(self);
        // Input that came too soon is not an answer (see kQuestionInputDelay).
        if (response != GTK_RESPONSE_ACCEPT && response != GTK_RESPONSE_REJECT) return;
        if (!questionTakesInput(shell->questionShown_, std::chrono::steady_clock::now())) {
          return;
        }
        shell->answer(response == GTK_RESPONSE_ACCEPT ? PermissionAnswer::Allow
                                                      : PermissionAnswer::Block);
      }),
      this);
  g_signal_connect(bar, "destroy", G_CALLBACK(gtk_widget_destroyed), &question_);
  gtk_box_pack_start(GTK_BOX(bars_), bar, FALSE, FALSE, 0);
  // Questions come before notices.
  gtk_box_reorder_child(GTK_BOX(bars_), bar, 0);
  // The buttons wait before they take a press; they are placed once the bar has its size.
  for (gint id : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT})
    gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar), id, FALSE);
  questionShown_ = std::chrono::steady_clock::now();
  auto* timer = new guint(g_timeout_add(
      static_cast<guint>(kQuestionInputDelay.count()),
      +[](gpointer bar) -> gboolean {
        for (gint id : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT})
          gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar), id, TRUE);
        *static_cast<guint*>(g_object_get_data(G_OBJECT(bar), "orvela-delay")) = 0;
        return G_SOURCE_REMOVE;
      },
      bar));
  g_object_set_data_full(G_OBJECT(bar), "orvela-delay", timer, [](gpointer p) {
    auto* id = static_cast<guint*>(p);
    if (*id) g_source_remove(*id);
    delete id;
  });
  g_signal_connect(bar, "size-allocate", G_CALLBACK(&ShellWindow::onQuestionPlaced), this);
  gtk_widget_show_all(bar);
  gtk_widget_show(bars_);
  question_ = bar;
}

void ShellWindow::onQuestionPlaced(GtkWidget* bar, GdkRectangle*, gpointer self) {
  // Once: where the buttons are, against where the pointer was last.
  g_signal_handlers_disconnect_by_func(bar, reinterpret_cast<gpointer>(&onQuestionPlaced), self);
  auto* shell = static_cast<ShellWindow*>(self);
  GtkWidget* top = GTK_WIDGET(shell->window_);
  GdkWindow* surface = gtk_widget_get_window(top);
  if (!surface) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int px = 0;
  int py = 0;
  gdk_window_get_device_position(surface, pointer, &px, &py, nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* actions = gtk_info_bar_get_action_area(GTK_INFO_BAR(bar));
  G_GNUC_END_IGNORE_DEPRECATIONS
  GtkWidget* row = actions ? gtk_widget_get_parent(actions) : nullptr;
  if (!row) return;
  // Across the bar's whole height where it will rest: it may still be sliding in.
  int ax = 0;
  int rx = 0;
  int bx = 0;
  int by = 0;
  int unused = 0;
  if (!gtk_widget_translate_coordinates(actions, top, 0, 0, &ax, &unused) ||
      !gtk_widget_translate_coordinates(row, top, 0, 0, &rx, &unused) ||
      !gtk_widget_translate_coordinates(bar, top, 0, 0, &bx, &by)) {
    return;
  }
  const int width = gtk_widget_get_allocated_width(actions);
  const int height = gtk_widget_get_allocated_height(bar);
  const BarRect atEnd{ax, by, width, height};
  const BarRect atStart{rx, by, width, height};
  if (placeQuestionButtons(atEnd, atStart, px, py) != ButtonPlace::Start) return;
  if (!GTK_IS_BOX(row)) return;
  // The buttons first in the bar's row; done after this allocation, not inside it.
  g_object_set_data(G_OBJECT(bar), "orvela-row", row);
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer held) -> gboolean {
        auto* bar = static_cast<GtkWidget*>(held);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* actions = gtk_info_bar_get_action_area(GTK_INFO_BAR(bar));
        G_GNUC_END_IGNORE_DEPRECATIONS
        auto* row = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(bar), "orvela-row"));
        if (actions && row && gtk_widget_get_parent(actions) == row) {
          gtk_box_set_child_packing(GTK_BOX(row), actions, FALSE, FALSE, 0, GTK_PACK_START);
          gtk_box_reorder_child(GTK_BOX(row), actions, 0);
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(bar), g_object_unref);
}

void ShellWindow::answer(std::optional<PermissionAnswer> given) {
  if (question_) gtk_widget_destroy(question_);
  question_ = nullptr;
  if (questions_.empty()) return;
  Question q = std::move(questions_.front());
  questions_.erase(questions_.begin());
  if (q.done) q.done(given);
  showNextQuestion();
}

void ShellWindow::dropQuestions(WebKitWebView* view) {
  if (questions_.empty()) return;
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
    if (question_) gtk_widget_destroy(question_);
    question_ = nullptr;
    showNextQuestion();
  }
  for (auto& q : dropped)
    if (q.done) q.done(std::nullopt);
}

void ShellWindow::clearNotice() {
  if (notice_) gtk_widget_destroy(notice_);
}

void ShellWindow::notify(const std::string& text) {
  if (!bars_) return;
  if (notice_) gtk_widget_destroy(notice_);
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), kClose, GTK_RESPONSE_CLOSE);
  g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar* bar, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(bar));
                   }),
                   nullptr);
  g_signal_connect(bar, "destroy", G_CALLBACK(gtk_widget_destroyed), &notice_);
  gtk_box_pack_end(GTK_BOX(bars_), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_widget_show(bars_);
  notice_ = bar;
}

}  // namespace orvela::host::gtk
