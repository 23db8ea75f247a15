/*
 * Shows notices as info bars in two columns, above and below a window's page, and moves the
 * keyboard focus between them and the page. makePageArea() lays out the window and attaches the
 * columns to its overlay, where of() then finds or makes the area for one edge. A notice passes
 * from show() through build(), fill(), relayout(), place(), arm() and startHideTimer(), and leaves
 * through drop(), or through onBoxDestroyed() when its box goes. GTK owns the widgets and the area
 * owns the entries, so signals and timers carry raw pointers that have to be cut before an entry
 * dies.
 */
#include "host/gtk/notice_bar.h"

#include <algorithm>
#include <utility>

#include "host/core/permissions.h"

namespace orvela::host::gtk {

namespace {

using Clock = bars::RateMeter::Clock;

// Both key arrays are indexed by edge, 0 for the top and 1 for the bottom, as of() works it out.
// This one holds the finished area, kColumnKey the box it is put in.
constexpr const char* kDataKey[] = {"orvela-notice-area-top", "orvela-notice-area-bottom"};
constexpr const char* kColumnKey[] = {"orvela-bars-top", "orvela-bars-bottom"};
constexpr const char* kBarRootKey = "orvela-bar-root";
constexpr const char* kFocusKey = "orvela-bar-focus";
// The index is shifted by one because object data that was never set reads back as null, which is
// 0: onButton() can then tell a button without an action from the first action.
constexpr const char* kActionKey = "orvela-bar-action";  // index + 1; kCloseAction for close
constexpr int kCloseAction = -1;
// While the pointer or the keyboard is on a completion bar it stays; it goes this long after.
constexpr guint kLingerMs = 3000;
// How often a held completion bar is looked at again. The linger starts at the first check that
// finds it free, so a bar left just after a check goes about 3.5 s later, and one left just before
// a check about 3 s later.
constexpr guint kHoverCheckMs = 500;

// Progress turns only an Info notice into another kind: a Completion that carries a progress value
// is still a Completion, and so still hides by itself.
bars::Kind barKind(const NoticeContent& c) {
  switch (c.kind) {
    case NoticeContent::Kind::Question:
      return bars::Kind::Question;
    case NoticeContent::Kind::Error:
      return bars::Kind::Failure;
    case NoticeContent::Kind::Completion:
      return bars::Kind::Completion;
    case NoticeContent::Kind::Info:
      break;
  }
  return c.progress ? bars::Kind::Progress : bars::Kind::Information;
}

// A failure is shown as a warning, and kBarStyle selects on that: its rule matches
// "infobar.warning", so another message type here would lose the failure's colour.
GtkMessageType messageType(bars::Kind kind) {
  switch (kind) {
    case bars::Kind::Question:
      return GTK_MESSAGE_QUESTION;
    case bars::Kind::Failure:
      return GTK_MESSAGE_WARNING;
    default:
      return GTK_MESSAGE_INFO;
  }
}

// Keeps the order of the actions, so that an index which the bars functions return for this list
// is also an index into c.actions and Entry::buttons.
std::vector<bars::Button> buttonsOf(const NoticeContent& c) {
  std::vector<bars::Button> out;
  for (const auto& a : c.actions) out.push_back({a.label, a.grants, a.notNow});
  return out;
}

// --- Where the focus was before it went into a bar -------------------------------------------

struct FocusMemory {
  GtkWidget* outside = nullptr;  // weak
  // GTK sets the field to null when the widget is finalised, through the weak pointer. The
  // registration is tied to the address of the field, so the old one has to be taken off before
  // the field changes, and the object must not be moved or copied while it remembers a widget.
  void remember(GtkWidget* widget) {
    if (outside == widget) return;
    if (outside)
      g_object_remove_weak_pointer(G_OBJECT(outside), reinterpret_cast<gpointer*>(&outside));
    outside = widget;
    if (outside)
      g_object_add_weak_pointer(G_OBJECT(outside), reinterpret_cast<gpointer*>(&outside));
  }
  ~FocusMemory() { remember(nullptr); }
};

FocusMemory& focusMemory(GtkWindow* toplevel);

// Walks up the parents to the mark that makePageArea() puts on both columns, so it holds for
// whatever widget ends up inside a bar.
bool insideBars(GtkWidget* widget) {
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
    if (g_object_get_data(G_OBJECT(w), kBarRootKey)) return true;
  return false;
}

// A cleared focus and a focus inside a bar are both ignored: the memory keeps the last widget
// outside the bars for as long as the user works in them.
void onSetFocus(GtkWindow*, GtkWidget* focus, gpointer data) {
  if (focus && !insideBars(focus)) static_cast<FocusMemory*>(data)->remember(focus);
}

// Gives the focus back to the page.
void focusPage(GtkWindow*, GtkWidget* page) {
  gtk_widget_grab_focus(page);
}

// Made once per window and owned by it, as object data that is deleted with the window. The signal
// handler uses the same pointer, which stays valid because the data outlives the window's last
// signals.
FocusMemory& focusMemory(GtkWindow* toplevel) {
  auto* memory = static_cast<FocusMemory*>(g_object_get_data(G_OBJECT(toplevel), kFocusKey));
  if (memory) return *memory;
  memory = new FocusMemory();
  g_object_set_data_full(G_OBJECT(toplevel), kFocusKey, memory,
                         [](gpointer p) { delete static_cast<FocusMemory*>(p); });
  g_signal_connect(toplevel, "set-focus", G_CALLBACK(&onSetFocus), memory);
  // The signal tells of later changes only, so the widget that has the focus already is taken over
  // here.
  if (GtkWidget* now = gtk_window_get_focus(toplevel); now && !insideBars(now)) {
    memory->remember(now);
  }
  return *memory;
}

// Null for a window that makePageArea() did not lay out; the cast lets null through, and callers
// test for it.
GtkOverlay* pageAreaOf(GtkWindow* toplevel) {
  return GTK_OVERLAY(g_object_get_data(G_OBJECT(toplevel), "orvela-page-area"));
}

// The page, for the focus to go back to: what had the focus before the bars, else the web view
// that fills the page area.
GtkWidget* pageFocus(GtkWindow* toplevel) {
  FocusMemory& memory = focusMemory(toplevel);
  // The weak pointer only says that the widget still exists. It may have been hidden or moved to
  // another window since, and then the overlay's main child takes its place.
  if (memory.outside && gtk_widget_get_mapped(memory.outside) &&
      gtk_widget_get_toplevel(memory.outside) == GTK_WIDGET(toplevel)) {
    return memory.outside;
  }
  GtkOverlay* overlay = pageAreaOf(toplevel);
  return overlay ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
}

bool pointerOver(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gtk_widget_get_mapped(widget)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0;
  // The position is asked for relative to the toplevel's surface and then translated, since a
  // widget may draw on its parent's surface and have no coordinates of its own there. The test
  // after it leaves out the far edges: with a width of 100, x from 0 to 99 is inside.
  gdk_window_get_device_position(gtk_widget_get_window(top), pointer, &x, &y, nullptr);
  int wx = 0, wy = 0;
  if (!gtk_widget_translate_coordinates(top, widget, x, y, &wx, &wy)) return false;
  return wx >= 0 && wy >= 0 && wx < gtk_widget_get_allocated_width(widget) &&
         wy < gtk_widget_get_allocated_height(widget);
}

#ifdef ORVELA_TEST_BUILD
std::function<void(const NoticeArea::Seen&)>& observer() {
  // Allocated and never deleted, so that an area which goes away while the process exits can still
  // ask for it.
  static auto* o = new std::function<void(const NoticeArea::Seen&)>();
  return *o;
}
std::vector<std::weak_ptr<NoticeArea>>& areas() {
  static auto* a = new std::vector<std::weak_ptr<NoticeArea>>();
  return *a;
}
#endif

}  // namespace

// A focus ring that stands out from any bar in any theme: solid, in the text's own colour,
// which the theme keeps readable on the bar (the themes' dotted, faded ring does not).
constexpr const char* kBarStyle =
    ".orvela-bar button:focus, .orvela-bar entry:focus {"
    " outline-style: solid; outline-width: 2px; outline-offset: -4px;"
    " outline-color: currentColor; }"
    // Themes may draw warning bars as they draw information: a failure must not look like a
    // success, so it takes the theme's warning colour.
    "infobar.warning.orvela-bar > revealer > box {"
    " background-image: none;"
    " background-color: mix(@theme_base_color, @warning_color, 0.3); }";

// The provider is made once and shared. It is added at application priority, above the theme,
// which the rules in kBarStyle need in order to override the theme's own.
void styleBars(GtkWidget* widget) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kBarStyle, -1, nullptr);
    return p;
  }();
  // The last screen styled: further windows on the same screen do not add the provider again.
  static GdkScreen* styled = nullptr;
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (screen && screen != styled) {
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    styled = screen;
  }
}

// Gives the window its one child: a column with the top bars, the page's overlay and the bottom
// bars. The overlay alone expands, so a bar that appears takes its height from the page instead of
// covering it. Call it once, while the window is still empty, and before of(), which needs the
// column keys set here.
GtkOverlay* makePageArea(GtkWindow* toplevel) {
  styleBars(GTK_WIDGET(toplevel));
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* bottom = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), top, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), overlay, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), bottom, FALSE, FALSE, 0);
  // Marks both columns for insideBars(). The value is never read, it just has to be non-null.
  for (GtkWidget* edge : {top, bottom}) g_object_set_data(G_OBJECT(edge), kBarRootKey, edge);
  g_object_set_data(G_OBJECT(overlay), kColumnKey[0], top);
  g_object_set_data(G_OBJECT(overlay), kColumnKey[1], bottom);
  g_object_set_data(G_OBJECT(toplevel), "orvela-page-area", overlay);
  gtk_container_add(GTK_CONTAINER(toplevel), column);
  gtk_widget_show_all(column);
  // Starts to follow the focus now, before there are bars, so that the first bar to take it
  // already has a place to give it back to.
  focusMemory(toplevel);
  return GTK_OVERLAY(overlay);
}

// One notice with its widgets and timers. It stays at one heap address from build() until it is
// destroyed, because the bar's object data, the idle source and both timers hold that address;
// moving the unique_ptr about in the vector is fine. The widget pointers are borrowed from the
// bar's tree and are not to be used once bar is null.
struct NoticeArea::Entry {
  Id id = 0;
  NoticeContent content;
  bars::Kind kind = bars::Kind::Information;
  std::uint64_t age = 0;  // order of appearance
  GtkWidget* bar = nullptr;
  GtkWidget* grid = nullptr;
  GtkWidget* texts = nullptr;  // the text, the detail, the progress row
  GtkWidget* text = nullptr;
  GtkWidget* detail = nullptr;
  GtkWidget* progressRow = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* progressDetail = nullptr;
  GtkWidget* buttonBox = nullptr;
  std::vector<std::string> buttonLabels;  // what buttonBox holds, in focus order, close last
  std::vector<GtkWidget*> buttons;        // by action, then the close button
  int layout = -1;                        // 0 beside the text, 1 below, 2 below and stacked
  bool atStart = false;                   // the buttons before the text, away from the pointer
  bool placed = false;                    // where the pointer was has been looked at
  Clock::time_point shownAt = Clock::now();
  guint layoutIdle = 0;
  guint armTimer = 0;
  guint hideTimer = 0;
  std::optional<Clock::time_point> announced;
  NoticeArea* area = nullptr;

  // The sources would otherwise fire with a pointer to a dead entry. Each callback that ends its
  // source first sets the field to 0 or to the id of the next timer, so no source is removed here
  // that has already gone.
  ~Entry() {
    for (guint* source : {&layoutIdle, &armTimer, &hideTimer})
      if (*source) g_source_remove(std::exchange(*source, 0));
  }
};

// One area per overlay and edge. The first call makes it and takes the window label, which later
// calls for the same edge ignore. The overlay keeps a reference, so the area lasts at least as
// long as the overlay does; null comes back when there is no overlay or no column.
std::shared_ptr<NoticeArea> NoticeArea::of(GtkOverlay* overlay, const std::string& windowLabel,
                                           Edge edge) {
  if (!overlay) return nullptr;
  const int e = edge == Edge::Top ? 0 : 1;
  if (auto* held = static_cast<std::shared_ptr<NoticeArea>*>(
          g_object_get_data(G_OBJECT(overlay), kDataKey[e]))) {
    return *held;
  }
  auto* column = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kColumnKey[e]));
  if (!column) return nullptr;  // not a page area of makePageArea()
  std::shared_ptr<NoticeArea> area(new NoticeArea(GTK_BOX(column), overlay, windowLabel, edge));
  g_object_set_data_full(G_OBJECT(overlay), kDataKey[e], new std::shared_ptr<NoticeArea>(area),
                         [](gpointer p) { delete static_cast<std::shared_ptr<NoticeArea>*>(p); });
#ifdef ORVELA_TEST_BUILD
  // Weak references, so the list keeps no area alive; the expired ones are cleared out whenever a
  // new area is added.
  auto& known = areas();
  known.erase(std::remove_if(known.begin(), known.end(), [](const auto& w) { return w.expired(); }),
              known.end());
  known.push_back(area);
#endif
  return area;
}

NoticeArea::NoticeArea(GtkBox* column, GtkOverlay* overlay, std::string label, Edge edge)
    : overlay_(overlay), label_(std::move(label)), edge_(edge) {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The window usually takes the box down before the area itself goes. The handler sets box_ to
  // null then, and the other methods take a null box_ to mean that nothing can be shown any more.
  g_signal_connect(box_, "destroy", G_CALLBACK(&NoticeArea::onBoxDestroyed), this);
  gtk_box_pack_start(column, box_, FALSE, FALSE, 0);
  gtk_widget_show(box_);
}

// With the box still there, the bars are first cut off from this object, and destroying the box
// then runs onBoxDestroyed() at once, while the members are still valid.
NoticeArea::~NoticeArea() {
  if (box_) {
    for (auto& e : entries_)
      if (e->bar) g_signal_handlers_disconnect_by_data(e->bar, this);
    // Whoever waits on a notice hears that it is closed (onBoxDestroyed).
    gtk_widget_destroy(box_);
  }
}

// For a widget that is in no window GTK returns the topmost ancestor, which may be the box itself,
// hence the type check.
GtkWindow* NoticeArea::window() const {
  if (!box_) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(box_);
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// The pointer is good until the entry is dropped or update() puts another in its place, so callers
// use it at once and do not keep it.
NoticeArea::Entry* NoticeArea::find(Id id) const {
  for (const auto& e : entries_)
    if (e->id == id) return e.get();
  return nullptr;
}

bool NoticeArea::has(Id id) const {
  return find(id) != nullptr;
}

namespace {

// Wraps up to the given number of lines and then ends in an ellipsis. The 8 characters keep a
// narrow window from squeezing the text to nothing, and the 200 cap the natural width, which
// relayout() compares with the room there is.
GtkWidget* wrappedLabel(int lines) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_lines(GTK_LABEL(label), lines);
  gtk_label_set_width_chars(GTK_LABEL(label), 8);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 200);
  return label;
}

// Sets the name only when it differs, since a change of name is passed on to assistive technology,
// and fill() runs on each update.
void setName(GtkWidget* widget, const std::string& name) {
  if (AtkObject* a = gtk_widget_get_accessible(widget)) {
    const char* now = atk_object_get_name(a);
    if (!now || name != now) atk_object_set_name(a, name.c_str());
  }
}

void setDescription(GtkWidget* widget, const std::string& text) {
  if (AtkObject* a = gtk_widget_get_accessible(widget)) {
    atk_object_set_description(a, text.c_str());
  }
}

void setRole(GtkWidget* widget, AtkRole role) {
  if (AtkObject* a = gtk_widget_get_accessible(widget)) atk_object_set_role(a, role);
}

}  // namespace

// Makes the widgets without any content and does not pack the bar: fill() has to follow, and the
// caller puts the bar into the box. What fill() may hide is left hidden here.
void NoticeArea::build(Entry& entry) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "orvela-bar");
  // Leads from the bar back to its entry for the size-allocate handler. update() and drop() clear
  // it before they destroy the bar, and the handler accepts null for that reason.
  g_object_set_data(G_OBJECT(bar), "orvela-notice", &entry);
  entry.bar = bar;
  entry.area = this;
  // The action area stays empty: the buttons lie in the content, where they can wrap.
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar));
  entry.grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(entry.grid), 12);
  gtk_grid_set_row_spacing(GTK_GRID(entry.grid), 6);
  gtk_widget_set_hexpand(entry.grid, TRUE);
  gtk_container_add(GTK_CONTAINER(content), entry.grid);

  entry.texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(entry.texts, TRUE);
  gtk_widget_set_valign(entry.texts, GTK_ALIGN_CENTER);
  // Plain text: names come from pages and servers and must not be read as markup.
  entry.text = wrappedLabel(bars::kMaxTextLines);
  entry.detail = wrappedLabel(1);
  gtk_style_context_add_class(gtk_widget_get_style_context(entry.detail), "dim-label");
  entry.progressRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  entry.progress = gtk_progress_bar_new();
  // Fixed: the bar keeps its width whatever the text beside it says.
  gtk_widget_set_size_request(entry.progress, bars::kProgressWidth, -1);
  gtk_widget_set_valign(entry.progress, GTK_ALIGN_CENTER);
  entry.progressDetail = wrappedLabel(1);
  gtk_widget_set_hexpand(entry.progressDetail, TRUE);
  gtk_box_pack_start(GTK_BOX(entry.progressRow), entry.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(entry.progressRow), entry.progressDetail, TRUE, TRUE, 0);
  for (GtkWidget* w : {entry.text, entry.detail, entry.progressRow})
    gtk_box_pack_start(GTK_BOX(entry.texts), w, FALSE, FALSE, 0);
  gtk_widget_show(entry.text);
  gtk_widget_show(entry.progress);
  gtk_widget_show(entry.progressDetail);
  // fill() shows either the detail or the progress row, so neither may be brought up by a show-all
  // call on a widget above them.
  gtk_widget_set_no_show_all(entry.detail, TRUE);
  gtk_widget_set_no_show_all(entry.progressRow, TRUE);

  entry.buttonBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_valign(entry.buttonBox, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(entry.buttonBox, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(entry.grid), entry.texts, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(entry.grid), entry.buttonBox, 1, 0, 1, 1);
  // Has to agree with the cells used just above: relayout() does nothing while the layout it wants
  // equals this value.
  entry.layout = 0;

  // Escape on the bar (GtkInfoBar's key binding).
  g_signal_connect(bar, "close", G_CALLBACK(&NoticeArea::onEscape), this);
  // The buttons go below the text when the two do not fit side by side, and one under the other
  // when they do not fit side by side either. Decided once the allocation is known, outside it.
  g_signal_connect(bar, "size-allocate", G_CALLBACK(+[](GtkWidget* bar, GdkRectangle*, gpointer) {
                     auto* entry =
                         static_cast<Entry*>(g_object_get_data(G_OBJECT(bar), "orvela-notice"));
                     // Several allocations before the loop is idle share one pass. The work waits
                     // for idle because moving children during an allocation would ask for a new
                     // one from inside it.
                     if (entry && !entry->layoutIdle)
                       entry->layoutIdle = g_idle_add(&NoticeArea::relayout, entry);
                   }),
                   nullptr);
  gtk_widget_show(entry.texts);
  gtk_widget_show(entry.buttonBox);
  gtk_widget_show(entry.grid);
}

// Picks the layout from the natural widths and moves the buttons if it changed. It runs from the
// idle source, and directly from show() and update() before the bar is first shown.
gboolean NoticeArea::relayout(gpointer data) {
  auto* entry = static_cast<Entry*>(data);
  entry->layoutIdle = 0;
  int textNatural = 0, buttonsNatural = 0;
  gtk_widget_get_preferred_width(entry->texts, nullptr, &textNatural);
  // The buttons are measured side by side even when they are stacked now; measured as they stand,
  // a stacked box would look narrow enough and the layout would flip back and forth.
  const GtkOrientation now = gtk_orientable_get_orientation(GTK_ORIENTABLE(entry->buttonBox));
  gtk_orientable_set_orientation(GTK_ORIENTABLE(entry->buttonBox), GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_get_preferred_width(entry->buttonBox, nullptr, &buttonsNatural);
  gtk_orientable_set_orientation(GTK_ORIENTABLE(entry->buttonBox), now);
  // The room inside the bar's own padding, less the spacing between text and buttons.
  int room = gtk_widget_get_allocated_width(entry->grid);
  if (!gtk_widget_get_mapped(entry->grid) && entry->area->box_) {
    // Not drawn yet: the room the column has, less the bar's padding.
    room = gtk_widget_get_allocated_width(entry->area->box_) - 32;
  }
  // The 12 is the column spacing set in build(). With text of 300 and buttons of 150 side by side
  // needs 462: a room of 500 gives 0, a room of 400 gives 1, with the buttons below the text, and
  // a room of 100 gives 2, stacked.
  const int wanted = room >= textNatural + 12 + buttonsNatural ? 0 : room >= buttonsNatural ? 1 : 2;
  bool atStart = entry->atStart;
  // Only notices with an input delay are placed this way, and just once, when the bar is on screen
  // and has real coordinates. After that the buttons keep their side, so they do not jump away as
  // the pointer moves towards them.
  if (!entry->placed && entry->content.inputDelay.count() > 0 &&
      gtk_widget_get_mapped(entry->grid)) {
    // A page can put its own button where a question's buttons appear and ask on a press: they
    // go where the pointer is not.
    entry->placed = true;
    atStart = awayFromPointer(*entry);
  }
  // This also ends the cycle: moving the children causes another allocation and with it another
  // pass, which finds nothing left to change and stops here.
  if (wanted == entry->layout && atStart == entry->atStart) return G_SOURCE_REMOVE;
  // Removing a child drops the container's reference, which would destroy it; the extra ones keep
  // both alive until they are attached again.
  g_object_ref(entry->buttonBox);
  g_object_ref(entry->texts);
  gtk_container_remove(GTK_CONTAINER(entry->grid), entry->buttonBox);
  gtk_container_remove(GTK_CONTAINER(entry->grid), entry->texts);
  if (wanted == 0) {
    gtk_grid_attach(GTK_GRID(entry->grid), entry->texts, atStart ? 1 : 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(entry->grid), entry->buttonBox, atStart ? 0 : 1, 0, 1, 1);
  } else {
    // Below the text the buttons have a row of their own, so atStart is applied through the
    // alignment further down and not through the column.
    gtk_grid_attach(GTK_GRID(entry->grid), entry->texts, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(entry->grid), entry->buttonBox, 0, 1, 1, 1);
  }
  g_object_unref(entry->texts);
  g_object_unref(entry->buttonBox);
  gtk_orientable_set_orientation(
      GTK_ORIENTABLE(entry->buttonBox),
      wanted == 2 ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_halign(entry->buttonBox, wanted == 2 ? GTK_ALIGN_FILL
                                          : atStart   ? GTK_ALIGN_START
                                                      : GTK_ALIGN_END);
  entry->layout = wanted;
  entry->atStart = atStart;
  return G_SOURCE_REMOVE;
}

// Tells whether the buttons belong at the start of the bar. All positions are taken in the
// toplevel's coordinates. Without a pointer or a drawn window there is nothing to compare, and the
// side stays as it is.
bool NoticeArea::awayFromPointer(const Entry& entry) {
  GtkWidget* top = gtk_widget_get_toplevel(entry.bar);
  GdkWindow* surface = gtk_widget_get_window(top);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int bx = 0, by = 0, gx = 0, gy = 0;
  if (!surface || !pointer ||
      !gtk_widget_translate_coordinates(entry.buttonBox, top, 0, 0, &bx, &by) ||
      !gtk_widget_translate_coordinates(entry.grid, top, 0, 0, &gx, &gy)) {
    return entry.atStart;
  }
  int px = 0, py = 0, barX = 0, barY = 0;
  gdk_window_get_device_position(surface, pointer, &px, &py, nullptr);
  gtk_widget_translate_coordinates(entry.bar, top, 0, 0, &barX, &barY);
  const int width = gtk_widget_get_allocated_width(entry.buttonBox);
  const int height = gtk_widget_get_allocated_height(entry.bar);
  // Across the bar's whole height where it rests.
  const BarRect atEnd{bx, barY, width, height};
  // The same button area moved to the start of the grid. With buttons 150 wide at x 650 and a grid
  // that starts at 10, the two candidates span 650 to 800 and 10 to 160.
  const BarRect atStart{gx, barY, width, height};
  return placeQuestionButtons(atEnd, atStart, px, py) == ButtonPlace::Start;
}

// Brings the widgets in line with entry.content, for a new bar and for an update in place alike.
// The bar has to exist, and nothing here touches the timers.
void NoticeArea::fill(Entry& entry) {
  const NoticeContent& c = entry.content;
  entry.kind = barKind(c);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(entry.bar), messageType(entry.kind));
  // Set after the message type, which names the bar after itself ("Question").
  setRole(entry.bar,
          bars::roleOf(entry.kind) == bars::Role::Alert ? ATK_ROLE_ALERT : ATK_ROLE_NOTIFICATION);
  setName(entry.bar, c.text);
  setDescription(entry.bar, c.detail);
  gtk_label_set_text(GTK_LABEL(entry.text), c.text.c_str());

  // The detail text has two homes: beside the progress bar when there is one, else on its own
  // line, which is hidden when the text is empty.
  if (c.progress) {
    gtk_widget_hide(entry.detail);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(entry.progress),
                                  std::clamp(*c.progress, 0.0, 1.0));
    gtk_label_set_text(GTK_LABEL(entry.progressDetail), c.detail.c_str());
    gtk_widget_show(entry.progressRow);
    // Named at once; with how far it got from the first progress on (setProgress).
    if (!entry.announced) setName(entry.progress, c.text);
  } else {
    gtk_widget_hide(entry.progressRow);
    gtk_label_set_text(GTK_LABEL(entry.detail), c.detail.c_str());
    gtk_widget_set_visible(entry.detail, !c.detail.empty());
  }

  // Buttons are made again only when they change, so that the focus stays where it is.
  std::vector<std::string> labels;
  // The button box is filled in focus order, while entry.buttons is indexed by action. If the
  // order is 1, 0, the second action's button comes first in the box but is still buttons[1] and
  // carries the number 2.
  auto order = bars::focusOrder(buttonsOf(c));
  for (std::size_t i : order) labels.push_back(c.actions[i].label);
  if (c.closable) labels.push_back(bars::Texts::kClose);
  GtkWindow* top = window();
  GtkWidget* focus = top ? gtk_window_get_focus(top) : nullptr;
  std::string focusedLabel;
  if (labels != entry.buttonLabels) {
    // The label is copied before the buttons are destroyed, as the focus pointer may be dangling
    // after that.
    for (std::size_t i = 0; i < entry.buttons.size(); ++i)
      if (entry.buttons[i] == focus) focusedLabel = gtk_button_get_label(GTK_BUTTON(focus));
    for (GtkWidget* b : entry.buttons) gtk_widget_destroy(b);
    // One slot per action, empty until the loop below fills it; code that goes through the list
    // tests for null. The close button, if there is one, comes after these slots.
    entry.buttons.assign(c.actions.size(), nullptr);
    auto add = [&](const std::string& label, int action) {
      GtkWidget* button = gtk_button_new_with_label(label.c_str());
      g_object_set_data(G_OBJECT(button), kActionKey, GINT_TO_POINTER(action));
      g_signal_connect(button, "clicked", G_CALLBACK(&NoticeArea::onButton), this);
      gtk_box_pack_start(GTK_BOX(entry.buttonBox), button, FALSE, FALSE, 0);
      gtk_widget_show(button);
      return button;
    };
    for (std::size_t i : order) entry.buttons[i] = add(c.actions[i].label, int(i) + 1);
    if (c.closable) entry.buttons.push_back(add(bars::Texts::kClose, kCloseAction));
    entry.buttonLabels = labels;
    // The focus stays on a button that is still there; when its button went, the focus goes
    // back to the page, as when the bar goes.
    if (!focusedLabel.empty()) {
      GtkWidget* again = nullptr;
      for (GtkWidget* b : entry.buttons)
        if (b && focusedLabel == gtk_button_get_label(GTK_BUTTON(b))) again = b;
      if (again) {
        gtk_widget_grab_focus(again);
      } else if (GtkWidget* page = top ? pageFocus(top) : nullptr) {
        focusPage(top, page);
      }
    }
  }
}

// Sorts by stack order and, within the same order, the newest first, then moves each bar to its
// place. With three bars the first in the list goes to position 0 at the bottom edge and to
// position 2 at the top edge, next to the page in both cases.
void NoticeArea::place(Entry& entry) {
  // Nearest the page first: the bottom column starts at the page, the top one ends there.
  std::vector<Entry*> sorted;
  for (auto& e : entries_) sorted.push_back(e.get());
  if (std::find(sorted.begin(), sorted.end(), &entry) == sorted.end()) sorted.push_back(&entry);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
    int ka = bars::stackOrder(a->kind), kb = bars::stackOrder(b->kind);
    return ka != kb ? ka < kb : a->age > b->age;
  });
  const int n = static_cast<int>(sorted.size());
  for (int i = 0; i < n; ++i) {
    // A bar that is not in this box has no position to change.
    if (!sorted[i]->bar || gtk_widget_get_parent(sorted[i]->bar) != box_) continue;
    gtk_box_reorder_child(GTK_BOX(box_), sorted[i]->bar, edge_ == Edge::Bottom ? i : n - 1 - i);
  }
}

// Holds back the buttons of a new notice for its input delay; without a delay they work at once.
// Meant for a fresh entry, as it does not look for a timer that is already running.
void NoticeArea::arm(Entry& entry) {
  if (entry.content.inputDelay.count() <= 0) return;
  // Set on the box and not on each button, so that buttons which fill() makes again during the
  // delay are held back as well.
  gtk_widget_set_sensitive(entry.buttonBox, FALSE);
  entry.armTimer = g_timeout_add(
      static_cast<guint>(entry.content.inputDelay.count()),
      [](gpointer data) -> gboolean {
        auto* entry = static_cast<Entry*>(data);
        entry->armTimer = 0;
        gtk_widget_set_sensitive(entry->buttonBox, TRUE);
        return G_SOURCE_REMOVE;
      },
      &entry);
}

// Gives a completion bar its limited life; other kinds stay until something removes them. fire()
// runs when a period is over and drops the bar if nobody is on it. Otherwise held() polls until
// the pointer and the focus have left, and hands back to fire() for the linger time, which checks
// once more.
void NoticeArea::startHideTimer(Entry& entry) {
  if (entry.hideTimer) g_source_remove(std::exchange(entry.hideTimer, 0));
  if (entry.kind != bars::Kind::Completion) return;
  struct Timer {
    static gboolean fire(gpointer data) {
      auto* entry = static_cast<Entry*>(data);
      GtkWindow* top = entry->area->window();
      GtkWidget* focus = top ? gtk_window_get_focus(top) : nullptr;
      const bool held =
          pointerOver(entry->bar) || (focus && gtk_widget_is_ancestor(focus, entry->bar));
      auto* area = entry->area;
      if (held) {
        // Overwrites the id of the source that is running now, which ends by its return value. The
        // entry thus always names the timer that is still to come.
        entry->hideTimer = g_timeout_add(kHoverCheckMs, &Timer::held, entry);
        return G_SOURCE_REMOVE;
      }
      // Cleared before the drop, because the entry's destructor would otherwise remove the very
      // source that is running.
      entry->hideTimer = 0;
      // The drop calls onClosed, which may release the last other reference to the area.
      auto keep = area->shared_from_this();
      auto it = std::find_if(area->entries_.begin(), area->entries_.end(),
                             [&](const auto& e) { return e.get() == entry; });
      if (it != area->entries_.end()) area->drop(it, true);
      return G_SOURCE_REMOVE;
    }
    static gboolean held(gpointer data) {
      auto* entry = static_cast<Entry*>(data);
      GtkWindow* top = entry->area->window();
      GtkWidget* focus = top ? gtk_window_get_focus(top) : nullptr;
      if (pointerOver(entry->bar) || (focus && gtk_widget_is_ancestor(focus, entry->bar))) {
        return G_SOURCE_CONTINUE;
      }
      entry->hideTimer = g_timeout_add(kLingerMs, &Timer::fire, entry);
      return G_SOURCE_REMOVE;
    }
  };
  entry.hideTimer = g_timeout_add(
      static_cast<guint>(
          std::chrono::duration_cast<std::chrono::milliseconds>(bars::kCompletionLifetime).count()),
      &Timer::fire, &entry);
}

// Adds a notice and returns its id, or 0 when the box is gone; real ids start at 1. The bar is
// filled, laid out and placed before it is made visible, so that it does not appear in one shape
// and then jump to another.
NoticeArea::Id NoticeArea::show(NoticeContent content) {
  if (!box_) return 0;
  auto entry = std::make_unique<Entry>();
  // Unique in the program: a window's bars above and below the page are told apart by it.
  static Id next = 1;
  entry->id = next++;
  entry->age = entry->id;
  entry->content = std::move(content);
  build(*entry);
  fill(*entry);
  gtk_box_pack_start(GTK_BOX(box_), entry->bar, FALSE, FALSE, 0);
  // Still valid after the move in the next line: the vector takes over the pointer, and the entry
  // stays where it is.
  Entry& e = *entry;
  entries_.push_back(std::move(entry));
  relayout(&e);
  place(e);
  arm(e);
  startHideTimer(e);
  gtk_widget_show(e.bar);
  // Saved before makeRoom(), which may drop this same notice when the older ones are all sticky.
  // The id returned can therefore belong to a notice that has already been closed.
  Id id = e.id;
#ifdef ORVELA_TEST_BUILD
  report(e, false);
#endif
  makeRoom();
  return id;
}

// Replaces what a notice says under the same id, and returns false when there is no such notice.
// The kind decides how: the same kind refills the bar, another kind gets a new bar and with it a
// new input delay and hide timer.
bool NoticeArea::update(Id id, NoticeContent content) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
  if (it == entries_.end() || !box_) return false;
  Entry* entry = it->get();
  if (barKind(content) == entry->kind) {
    // The same bar says something new: in place, nothing announced again.
    entry->content = std::move(content);
    fill(*entry);
  } else {
    // Another kind of bar in the same place (a question answered, work done): a new bar, which
    // a screen reader hears of as it appears.
    auto fresh = std::make_unique<Entry>();
    // The id keeps the caller's handle valid, and the age keeps the notice's rank among others of
    // its kind.
    fresh->id = entry->id;
    fresh->age = entry->age;
    fresh->content = std::move(content);
    build(*fresh);
    fill(*fresh);
    GValue position = G_VALUE_INIT;
    g_value_init(&position, G_TYPE_INT);
    gtk_container_child_get_property(GTK_CONTAINER(box_), entry->bar, "position", &position);
    gtk_box_pack_start(GTK_BOX(box_), fresh->bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box_), fresh->bar, g_value_get_int(&position));
    GtkWindow* top = window();
    GtkWidget* focus = top ? gtk_window_get_focus(top) : nullptr;
    // Has to be read before the old bar is destroyed, since the focus is lost with it.
    const bool hadFocus = focus && gtk_widget_is_ancestor(focus, entry->bar);
    // Cuts the old bar off from the area and from its entry, so that nothing it emits while it is
    // destroyed gets back here.
    g_signal_handlers_disconnect_by_data(entry->bar, this);
    g_object_set_data(G_OBJECT(entry->bar), "orvela-notice", nullptr);
    gtk_widget_destroy(entry->bar);
    entry->bar = nullptr;
    // The old entry lives to the end of this block, where its destructor cancels the timers it
    // still has.
    std::unique_ptr<Entry> old = std::exchange(*it, std::move(fresh));
    entry = it->get();
    relayout(entry);
    place(*entry);
    arm(*entry);
    startHideTimer(*entry);
    gtk_widget_show(entry->bar);
    if (hadFocus && top) {
      if (GtkWidget* page = pageFocus(top)) focusPage(top, page);
    }
  }
#ifdef ORVELA_TEST_BUILD
  report(*entry, false);
#endif
  return true;
}

// A cheaper way than update() for frequent changes: no button or layout work is done. Unknown ids
// and notices that were not given a progress value are ignored, so it cannot turn a plain notice
// into a progress bar.
void NoticeArea::setProgress(Id id, double fraction, const std::string& detail,
                             const std::string& name) {
  Entry* entry = find(id);
  if (!entry || !entry->content.progress) return;
  entry->content.progress = fraction;
  entry->content.detail = detail;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(entry->progress), std::clamp(fraction, 0.0, 1.0));
  gtk_label_set_text(GTK_LABEL(entry->progressDetail), detail.c_str());
  // A screen reader hears of it now and then, not at every redraw.
  const auto now = Clock::now();
  // Reaching 1.0 is passed on as its own flag, so the end can be treated apart from the steps
  // before it. An empty name changes the picture only and leaves the time of the last announcement
  // as it was.
  if (!name.empty() && bars::announceProgressNow(entry->announced, now, fraction >= 1.0)) {
    setName(entry->progress, name);
    entry->announced = now;
  }
#ifdef ORVELA_TEST_BUILD
  report(*entry, false);
#endif
}

// Taken away by the program: onClosed is not called, unlike when the user, the hide timer or
// makeRoom() closes the notice. An id that is already gone does nothing.
void NoticeArea::remove(Id id) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
  if (it != entries_.end()) drop(it, false);
}

// The one way out for a single notice. The entry leaves the list first and is kept alive by the
// local pointer until the end, so the iterator and any pointers to the entry are invalid when this
// returns.
void NoticeArea::drop(std::vector<std::unique_ptr<Entry>>::iterator it, bool closed) {
  std::unique_ptr<Entry> entry = std::move(*it);
  entries_.erase(it);
  if (entry->bar && box_) {
    GtkWindow* top = window();
    GtkWidget* focus = top ? gtk_window_get_focus(top) : nullptr;
    const bool hadFocus = focus && gtk_widget_is_ancestor(focus, entry->bar);
    g_signal_handlers_disconnect_by_data(entry->bar, this);
    g_object_set_data(G_OBJECT(entry->bar), "orvela-notice", nullptr);
    gtk_widget_destroy(entry->bar);
    entry->bar = nullptr;
    // The focus goes back where it was before it came to the bars.
    if (hadFocus && top) {
      if (GtkWidget* page = pageFocus(top)) focusPage(top, page);
    }
  }
#ifdef ORVELA_TEST_BUILD
  report(*entry, true);
#endif
  // Comes last, when the bar is gone and the list is in order again, so that the callback may
  // itself show or remove notices.
  if (closed && entry->content.onClosed) entry->content.onClosed();
}

// Closes the oldest notices that are not sticky until the limit is met; sticky ones may go beyond
// it. The search starts afresh each round because drop() erases from the list and its callback may
// change it further.
void NoticeArea::makeRoom() {
  while (entries_.size() > kMaxShown) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [](const auto& e) { return !e->content.sticky; });
    if (it == entries_.end()) return;
    drop(it, true);
  }
}

void NoticeArea::onButton(GtkButton* button, gpointer self) {
  auto* area = static_cast<NoticeArea*>(self);
  // Keeps the area alive to the end of the handler, as closing the notice or running its action
  // may release it.
  auto keep = area->shared_from_this();
  const int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kActionKey));
  // The entry is looked up through the widget tree rather than stored with the button, so a button
  // whose notice has left the list finds nothing and is ignored.
  auto it = std::find_if(area->entries_.begin(), area->entries_.end(), [&](const auto& e) {
    return e->bar && gtk_widget_is_ancestor(GTK_WIDGET(button), e->bar);
  });
  if (it == area->entries_.end()) return;
  if (action == kCloseAction) {
    // Closing does not go through the input delay check below, which covers answers only.
    area->drop(it, true);
    return;
  }
  // Input that came too soon is not an answer.
  if (Clock::now() - (*it)->shownAt < (*it)->content.inputDelay) return;
  // Read at the time of the click, so a button that fill() kept through an update runs the action
  // of the new content.
  const auto& actions = (*it)->content.actions;
  if (action < 1 || static_cast<std::size_t>(action) > actions.size()) return;
  // The action may remove this very notice.
  auto run = actions[static_cast<std::size_t>(action - 1)].run;
  if (run) run();
}

// What Escape means depends on the kind of bar, whether it can be closed and its buttons;
// bars::onEscape() decides and this carries it out.
void NoticeArea::onEscape(GtkInfoBar* bar, gpointer self) {
  auto* area = static_cast<NoticeArea*>(self);
  auto keep = area->shared_from_this();
  auto it = std::find_if(area->entries_.begin(), area->entries_.end(),
                         [&](const auto& e) { return e->bar == GTK_WIDGET(bar); });
  if (it == area->entries_.end()) return;
  Entry& entry = **it;
  auto escape = bars::onEscape(entry.kind, entry.content.closable, buttonsOf(entry.content));
  switch (escape.does) {
    case bars::Escape::Does::Close:
      area->drop(it, true);
      return;
    case bars::Escape::Does::Press:
      if (escape.button < entry.buttons.size() && entry.buttons[escape.button]) {
        // Goes through the button's own signal and so through onButton(), where the input delay
        // applies to the key as it does to a click.
        gtk_button_clicked(GTK_BUTTON(entry.buttons[escape.button]));
      }
      return;
    case bars::Escape::Does::Nothing:
      return;
  }
}

void NoticeArea::onBoxDestroyed(GtkWidget*, gpointer self) {
  auto* area = static_cast<NoticeArea*>(self);
  // Set first, so that a callback below which tries to show another notice gets 0 and does not
  // touch the dying box.
  area->box_ = nullptr;
  // The window is going: whoever waits on a notice hears that it is closed.
  auto gone = std::move(area->entries_);
  area->entries_.clear();
  for (auto& entry : gone) {
    // GTK destroys the bars together with the box, so the pointer must not be used again.
    entry->bar = nullptr;
#ifdef ORVELA_TEST_BUILD
    area->report(*entry, true);
#endif
    if (entry->content.onClosed) entry->content.onClosed();
  }
}

// Moves the focus to the next or previous stop and wraps around at the ends. Returns false when
// the window has no page area or no bar is shown, so that the caller can do something else with
// the key.
bool NoticeArea::cycleFocus(GtkWindow* toplevel, bool backwards) {
  GtkOverlay* overlay = pageAreaOf(toplevel);
  if (!overlay) return false;
  // The stops: the page, then each bar shown, top to bottom (the find bar among them).
  std::vector<GtkWidget*> stops;
  auto addBars = [&](GtkWidget* column) {
    if (!column) return;
    GList* areas = gtk_container_get_children(GTK_CONTAINER(column));
    // Two levels down: the column's children are the areas' boxes, and the bars are the children
    // of those. Hidden ones are left out at both levels.
    for (GList* a = areas; a; a = a->next) {
      if (!gtk_widget_get_mapped(GTK_WIDGET(a->data))) continue;
      if (!GTK_IS_CONTAINER(a->data)) continue;
      GList* children = gtk_container_get_children(GTK_CONTAINER(a->data));
      for (GList* c = children; c; c = c->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(c->data))) stops.push_back(GTK_WIDGET(c->data));
      // Frees the list only; the widgets in it still belong to their container.
      g_list_free(children);
    }
    g_list_free(areas);
  };
  addBars(static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kColumnKey[0])));
  if (auto* find = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), "orvela-find-bar"));
      find && gtk_widget_get_mapped(find)) {
    stops.push_back(find);
  }
  addBars(static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kColumnKey[1])));
  if (stops.empty()) return false;
  GtkWidget* focus = gtk_window_get_focus(toplevel);
  int at = -1;  // the page
  for (std::size_t i = 0; i < stops.size(); ++i)
    if (focus && (focus == stops[i] || gtk_widget_is_ancestor(focus, stops[i]))) at = int(i);
  const int count = static_cast<int>(stops.size()) + 1;
  // The page counts as -1, so everything is shifted by one for the modulo. With two bars count is
  // 3: forwards from the page gives 0, forwards from bar 1 gives -1, the page again, and backwards
  // from the page gives 1.
  int next = ((at + 1) + (backwards ? count - 1 : 1)) % count - 1;
  for (int tries = 0; tries < count; ++tries) {
    if (next < 0) {
      if (GtkWidget* page = pageFocus(toplevel)) focusPage(toplevel, page);
      return true;
    }
    GtkWidget* stop = stops[static_cast<std::size_t>(next)];
    // Fails for a bar that has nothing to focus, such as one without buttons, and the loop then
    // tries the next stop in the same direction. The direction given here is forward in both
    // cases, so a bar is entered at its first control even when going backwards.
    if (gtk_widget_child_focus(stop, GTK_DIR_TAB_FORWARD)) return true;
    next = ((next + 1) + (backwards ? count - 1 : 1)) % count - 1;
  }
  return false;
}

#ifdef ORVELA_TEST_BUILD
namespace {
// Describes a notice for tests. A removed notice says "removed" in place of its kind, and one with
// a progress value is still "info", since the content's kind is used and not the bar's.
NoticeArea::Seen seenOf(const std::string& window, NoticeArea::Id id, const NoticeContent& c,
                        bool closable, bool removed) {
  NoticeArea::Seen s;
  s.window = window;
  s.id = id;
  s.kind = removed                                     ? "removed"
           : c.kind == NoticeContent::Kind::Question   ? "question"
           : c.kind == NoticeContent::Kind::Error      ? "error"
           : c.kind == NoticeContent::Kind::Completion ? "completion"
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

// Replaces the observer for all areas of the process; an empty function turns the reports off, as
// report() tests for one.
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

// Presses a button the way a user would, by its label, and falls back to the close button for
// "close". True means that the button was clicked, not that its action ran: onButton() may still
// refuse it during the input delay.
bool NoticeArea::press(const std::string& window, Id id, const std::string& action) {
  for (const auto& weak : areas()) {
    auto area = weak.lock();
    if (!area || area->label_ != window) continue;
    Entry* entry = area->find(id);
    if (!entry) continue;
    const auto& actions = entry->content.actions;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i].label == action && i < entry->buttons.size() && entry->buttons[i]) {
        gtk_button_clicked(GTK_BUTTON(entry->buttons[i]));
        return true;
      }
    }
    if (action == "close" && entry->content.closable) {
      // fill() adds the close button after those of the actions, so for a closable notice it is
      // the last one.
      gtk_button_clicked(GTK_BUTTON(entry->buttons.back()));
      return true;
    }
    // Ids are per area: the window's other edge may hold a notice of the same id.
  }
  return false;
}
#endif

}  // namespace orvela::host::gtk
