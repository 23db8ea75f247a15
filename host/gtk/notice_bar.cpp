/*
 * Stacks GTK info bars in one box laid over a window's web views and keeps an entry for each, with
 * its content, widgets and callbacks. Showing or updating a notice builds a new bar from the
 * content and lifts the box above the other overlays; a progress change edits the existing bar.
 * Clicks come back through the bar's response signal, which runs an action or drops the entry.
 * When the box itself is destroyed, the whole list is emptied and the waiting callbacks are told.
 * All of this touches GTK, so it belongs on the main thread.
 */
#include "host/gtk/notice_bar.h"

#include <algorithm>
#include <utility>

namespace orvela::host::gtk {

namespace {

constexpr const char* kDataKey = "orvela-notice-area";
constexpr const char* kCloseLabel = "Fechar";

GtkMessageType messageType(NoticeContent::Kind kind) {
  switch (kind) {
    case NoticeContent::Kind::Question:
      return GTK_MESSAGE_QUESTION;
    case NoticeContent::Kind::Error:
      return GTK_MESSAGE_ERROR;
    default:
      return GTK_MESSAGE_INFO;
  }
}

#ifdef ORVELA_TEST_BUILD
std::function<void(const NoticeArea::Seen&)>& observer() {
  static auto* o = new std::function<void(const NoticeArea::Seen&)>();
  return *o;
}
// Weak, so that listing areas for the tests does not keep one alive after its window.
std::vector<std::weak_ptr<NoticeArea>>& areas() {
  static auto* a = new std::vector<std::weak_ptr<NoticeArea>>();
  return *a;
}
#endif

}  // namespace

// The widget pointers are borrowed: the bar's container owns them, and they are valid only until
// that bar is destroyed or build() replaces it.
struct NoticeArea::Entry {
  Id id = 0;
  NoticeContent content;
  GtkWidget* bar = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* progress = nullptr;
  std::vector<GtkWidget*> buttons;  // by action, then the close button
};

// The overlay's object data holds a heap-allocated shared_ptr, deleted with the overlay. A caller
// may keep its own copy longer; by then box_ is null and show() returns 0. The label counts only
// on the call that makes the area.
std::shared_ptr<NoticeArea> NoticeArea::of(GtkOverlay* overlay, const std::string& windowLabel) {
  if (!overlay) return nullptr;
  if (auto* held = static_cast<std::shared_ptr<NoticeArea>*>(
          g_object_get_data(G_OBJECT(overlay), kDataKey))) {
    return *held;
  }
  std::shared_ptr<NoticeArea> area(new NoticeArea(overlay, windowLabel));
  g_object_set_data_full(G_OBJECT(overlay), kDataKey, new std::shared_ptr<NoticeArea>(area),
                         [](gpointer p) { delete static_cast<std::shared_ptr<NoticeArea>*>(p); });
#ifdef ORVELA_TEST_BUILD
  auto& known = areas();
  known.erase(std::remove_if(known.begin(), known.end(), [](const auto& w) { return w.expired(); }),
              known.end());
  known.push_back(area);
#endif
  return area;
}

NoticeArea::NoticeArea(GtkOverlay* overlay, std::string label)
    : overlay_(overlay), label_(std::move(label)) {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Full width but only as tall as its bars, so the web views above the bottom strip stay
  // uncovered.
  gtk_widget_set_halign(box_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(box_, GTK_ALIGN_END);
  g_signal_connect(box_, "destroy", G_CALLBACK(&NoticeArea::onBoxDestroyed), this);
  gtk_overlay_add_overlay(overlay_, box_);
  gtk_widget_show(box_);
}

NoticeArea::~NoticeArea() {
  if (box_) {
    // Disconnected first, or destroying the box would call onBoxDestroyed on an object already
    // being torn down.
    g_signal_handlers_disconnect_by_data(box_, this);
    gtk_widget_destroy(box_);
  }
}

GtkWindow* NoticeArea::window() const {
  if (!box_) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(box_);
  // For a widget not yet placed in a window, GTK returns the topmost ancestor, which need not be a
  // window.
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

NoticeArea::Entry* NoticeArea::find(Id id) const {
  for (const auto& e : entries_)
    if (e->id == id) return e.get();
  return nullptr;
}

bool NoticeArea::has(Id id) const {
  return find(id) != nullptr;
}

// Serves both a new notice and a changed one: entry.bar is still null for the first and holds the
// bar to replace for the second.
void NoticeArea::build(Entry& entry) {
  const NoticeContent& c = entry.content;
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), messageType(c.kind));
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  // Plain text: names come from pages and servers and must not be read as markup.
  entry.text = gtk_label_new(c.text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(entry.text), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(entry.text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(entry.text), 0);
  gtk_box_pack_start(GTK_BOX(column), entry.text, FALSE, FALSE, 0);
  if (!c.detail.empty()) {
    GtkWidget* detail = gtk_label_new(c.detail.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
    gtk_label_set_xalign(GTK_LABEL(detail), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(detail), "dim-label");
    gtk_box_pack_start(GTK_BOX(column), detail, FALSE, FALSE, 0);
  }
  entry.progress = nullptr;
  if (c.progress) {
    entry.progress = gtk_progress_bar_new();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(entry.progress),
                                  std::clamp(*c.progress, 0.0, 1.0));
    gtk_box_pack_start(GTK_BOX(column), entry.progress, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), column);
  entry.buttons.clear();
  // An action's response id is its index, so the second button answers 1. GTK's own responses,
  // such as the close one, are negative and cannot collide with these.
  for (std::size_t i = 0; i < c.actions.size(); ++i) {
    entry.buttons.push_back(
        gtk_info_bar_add_button(GTK_INFO_BAR(bar), c.actions[i].label.c_str(), int(i)));
  }
  // Added last, which press() relies on when it takes buttons.back() for the close button.
  if (c.closable) {
    entry.buttons.push_back(
        gtk_info_bar_add_button(GTK_INFO_BAR(bar), kCloseLabel, GTK_RESPONSE_CLOSE));
  }
  g_signal_connect(bar, "response", G_CALLBACK(&NoticeArea::onResponse), this);

  if (entry.bar) {
    // Same place as before.
    GValue position = G_VALUE_INIT;
    g_value_init(&position, G_TYPE_INT);
    // Read before the old bar is destroyed. With bars at 0, 1 and 2, replacing the middle one
    // reads 1, leaves two, appends the new bar at 2 and moves it back to 1.
    gtk_container_child_get_property(GTK_CONTAINER(box_), entry.bar, "position", &position);
    g_signal_handlers_disconnect_by_data(entry.bar, this);
    gtk_widget_destroy(entry.bar);
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box_), bar, g_value_get_int(&position));
  } else {
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
  }
  entry.bar = bar;
  gtk_widget_show_all(bar);
}

// Ids start at 1, so 0 means that the window is gone and nothing was shown. makeRoom() runs last
// and may drop the new notice itself when all the others are sticky; its onClosed then runs before
// the id is returned.
NoticeArea::Id NoticeArea::show(NoticeContent content) {
  if (!box_) return 0;
  auto entry = std::make_unique<Entry>();
  entry->id = next_++;
  entry->content = std::move(content);
  build(*entry);
  Id id = entry->id;
  entries_.push_back(std::move(entry));
  raise();
#ifdef ORVELA_TEST_BUILD
  report(*entries_.back(), false);
#endif
  makeRoom();
  return id;
}

// Keeps the id and the place in the list. The old content's callbacks are replaced without
// onClosed being called.
bool NoticeArea::update(Id id, NoticeContent content) {
  Entry* entry = find(id);
  if (!entry || !box_) return false;
  entry->content = std::move(content);
  build(*entry);
  raise();
#ifdef ORVELA_TEST_BUILD
  report(*entry, false);
#endif
  return true;
}

// Does nothing for a notice built without a progress bar. The fraction is stored as given and
// clamped only for the widget, so 1.2 draws a full bar.
void NoticeArea::setProgress(Id id, double fraction, const std::string& text) {
  Entry* entry = find(id);
  if (!entry || !entry->progress) return;
  entry->content.progress = fraction;
  entry->content.text = text;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(entry->progress), std::clamp(fraction, 0.0, 1.0));
  gtk_label_set_text(GTK_LABEL(entry->text), text.c_str());
#ifdef ORVELA_TEST_BUILD
  report(*entry, false);
#endif
}

// The caller's own removal, so onClosed is not called; an unknown id is ignored.
void NoticeArea::remove(Id id) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
  if (it != entries_.end()) drop(it, false);
}

// The entry leaves the list before its widgets go and onClosed runs, so the callback may show or
// remove notices without meeting it. The local pointer keeps the callback alive while it runs; the
// iterator is invalid afterwards.
void NoticeArea::drop(std::vector<std::unique_ptr<Entry>>::iterator it, bool closed) {
  std::unique_ptr<Entry> entry = std::move(*it);
  entries_.erase(it);
  if (entry->bar && box_) {
    g_signal_handlers_disconnect_by_data(entry->bar, this);
    gtk_widget_destroy(entry->bar);
  }
#ifdef ORVELA_TEST_BUILD
  report(*entry, true);
#endif
  if (closed && entry->content.onClosed) entry->content.onClosed();
}

// Entries stand in the order they were shown, so the first that is not sticky is the oldest: of
// five whose first two are sticky, the third goes. If all are sticky the area stays over the
// limit. Each round searches afresh, since drop() invalidates iterators and onClosed may change
// the list.
void NoticeArea::makeRoom() {
  while (entries_.size() > kMaxShown) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [](const auto& e) { return !e->content.sticky; });
    if (it == entries_.end()) return;
    drop(it, true);
  }
}

void NoticeArea::raise() {
  // Web views added later lie above earlier overlays; the notices stay on top of them all.
  if (box_) gtk_overlay_reorder_overlay(overlay_, box_, -1);
}

void NoticeArea::onResponse(GtkInfoBar* bar, gint response, gpointer self) {
  auto* area = static_cast<NoticeArea*>(self);
  // Holds the area through the callbacks, which may close the window and release the overlay's
  // reference.
  auto keep = area->shared_from_this();
  auto it = std::find_if(area->entries_.begin(), area->entries_.end(),
                         [&](const auto& e) { return e->bar == GTK_WIDGET(bar); });
  if (it == area->entries_.end()) return;
  if (response == GTK_RESPONSE_CLOSE) {
    area->drop(it, true);
    return;
  }
  const auto& actions = (*it)->content.actions;
  if (response < 0 || static_cast<std::size_t>(response) >= actions.size()) return;
  // The action may remove this very notice.
  auto run = actions[static_cast<std::size_t>(response)].run;
  // Runs a copy, as the entry and its actions may be gone once this returns; nothing of them is
  // used afterwards.
  if (run) run();
}

void NoticeArea::onBoxDestroyed(GtkWidget*, gpointer self) {
  auto* area = static_cast<NoticeArea*>(self);
  // Cleared before any callback, so a show() made from onClosed returns 0 instead of packing into
  // a dying box.
  area->box_ = nullptr;
  // The window is going: whoever waits on a notice hears that it is closed.
  auto gone = std::move(area->entries_);
  area->entries_.clear();
  for (auto& entry : gone) {
    entry->bar = nullptr;
#ifdef ORVELA_TEST_BUILD
    area->report(*entry, true);
#endif
    if (entry->content.onClosed) entry->content.onClosed();
  }
}

#ifdef ORVELA_TEST_BUILD
namespace {
NoticeArea::Seen seenOf(const std::string& window, NoticeArea::Id id, const NoticeContent& c,
                        bool closable, bool removed) {
  NoticeArea::Seen s;
  s.window = window;
  s.id = id;
  s.kind = removed                                   ? "removed"
           : c.kind == NoticeContent::Kind::Question ? "question"
           : c.kind == NoticeContent::Kind::Error    ? "error"
                                                     : "info";
  s.text = c.text;
  s.detail = c.detail;
  s.progress = c.progress;
  for (const auto& a : c.actions) s.actions.push_back(a.label);
  if (closable) s.actions.push_back("close");
  return s;
}
}  // namespace

void NoticeArea::report(const Entry& entry, bool removed) const {
  if (observer()) {
    observer()(seenOf(label_, entry.id, entry.content, entry.content.closable, removed));
  }
}

void NoticeArea::observe(std::function<void(const Seen&)> o) {
  observer() = std::move(o);
}

std::vector<NoticeArea::Seen> NoticeArea::listAll() {
  std::vector<Seen> out;
  for (const auto& weak : areas()) {
    auto area = weak.lock();
    if (!area) continue;
    for (const auto& e : area->entries_) {
      out.push_back(seenOf(area->label_, e->id, e->content, e->content.closable, false));
    }
  }
  return out;
}

// Clicks the real button, so the press takes the same way through onResponse as a user's. Actions
// are matched before the close button, so one labelled "close" wins. True means that a button was
// clicked, not that its action did anything.
bool NoticeArea::press(const std::string& window, Id id, const std::string& action) {
  for (const auto& weak : areas()) {
    auto area = weak.lock();
    if (!area || area->label_ != window) continue;
    Entry* entry = area->find(id);
    if (!entry) return false;
    const auto& actions = entry->content.actions;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i].label == action && i < entry->buttons.size()) {
        gtk_button_clicked(GTK_BUTTON(entry->buttons[i]));
        return true;
      }
    }
    if (action == "close" && entry->content.closable) {
      gtk_button_clicked(GTK_BUTTON(entry->buttons.back()));
      return true;
    }
    return false;
  }
  return false;
}
#endif

}  // namespace orvela::host::gtk
