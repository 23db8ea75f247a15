#pragma once
// Bars inside a window: questions and notices above or below its page, each with a text, an
// optional detail line and progress bar, and buttons. Drawn by GTK, not by a page, so no page
// can fake or hide one. Bars take their own room (the page area shrinks while one shows) and
// follow the rules of host/core/bars.h: stacking, wrapping, keys, focus and announcements.
//
// To show a bar: NoticeArea::of(overlay, label, edge)->show(content). Anything that must tell or
// ask the user uses this: downloads, permission questions, other schemes, other sites.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/bars.h"

namespace orvela::host::gtk {

struct NoticeAction {
  std::string label;
  std::function<void()> run;  // on the main thread; the notice stays unless run removes it
  // Gives the page something (a permission, a download): never the first keyboard stop.
  bool grants = false;
  // Answers "not now" without deciding anything: what Escape does on a question.
  bool notNow = false;
};

struct NoticeContent {
  // Info with progress counts as progress; Completion hides by itself.
  enum class Kind { Info, Question, Error, Completion };
  Kind kind = Kind::Info;
  std::string text;
  std::string detail;              // a second line, may be empty
  std::optional<double> progress;  // a bar from 0 to 1 when set
  std::vector<NoticeAction> actions;
  // A close button; closing calls onClosed.
  bool closable = true;
  // Kept when the area makes room for newer notices (questions, work in progress).
  bool sticky = false;
  // The buttons take no press until this long after the bar appeared (a question a page could
  // make the user answer by accident with a click meant for the page).
  std::chrono::milliseconds inputDelay{0};
  // The notice went away other than through remove(): closed by the user, or the window is gone.
  std::function<void()> onClosed;
};

// The window's content: a column of the top bars, the page area and the bottom bars. Returns the
// page area, the overlay the window's web views lie in.
GtkOverlay* makePageArea(GtkWindow* toplevel);

class NoticeArea : public std::enable_shared_from_this<NoticeArea> {
 public:
  using Id = std::uint64_t;
  enum class Edge { Top, Bottom };
  // Beyond this many notices the oldest one that is not sticky goes.
  static constexpr std::size_t kMaxShown = 4;

  // The bars of one edge of the window whose web views lie in overlay, made on first use; they
  // live as long as the overlay does.
  static std::shared_ptr<NoticeArea> of(GtkOverlay* overlay, const std::string& windowLabel,
                                        Edge edge = Edge::Bottom);

  ~NoticeArea();
  NoticeArea(const NoticeArea&) = delete;
  NoticeArea& operator=(const NoticeArea&) = delete;

  Id show(NoticeContent content);
  // Replaces what the notice shows, in place; false when it is gone.
  bool update(Id id, NoticeContent content);
  // Changes only the texts and the bar of a notice with progress. name is what the progress bar
  // is called for assistive technology.
  void setProgress(Id id, double fraction, const std::string& detail, const std::string& name = {});
  void remove(Id id);
  bool has(Id id) const;
  bool empty() const { return entries_.empty(); }

  GtkWindow* window() const;
  const std::string& windowLabel() const { return label_; }
  // The bars' column, for moving the focus between the page and the bars.
  GtkWidget* column() const { return box_; }

  // F6 / Shift+F6 in toplevel: the focus moves page -> bars -> page. True when it moved.
  static bool cycleFocus(GtkWindow* toplevel, bool backwards);

#ifdef ORVELA_TEST_BUILD
  // What the end-to-end tests see of notices: each change as it happens, and the buttons.
  struct Seen {
    std::string window;
    Id id = 0;
    std::string kind;  // "info", "question", "error", "completion"; "removed" once gone
    std::string text;
    std::string detail;
    std::optional<double> progress;
    std::vector<std::string> actions;
  };
  static void observe(std::function<void(const Seen&)> observer);
  static std::vector<Seen> listAll();
  // Clicks the button labelled action (or the close button for "close").
  static bool press(const std::string& window, Id id, const std::string& action);
#endif

 private:
  struct Entry;
  NoticeArea(GtkBox* box, GtkOverlay* overlay, std::string label, Edge edge);
  Entry* find(Id id) const;
  void build(Entry& entry);
  void fill(Entry& entry);
  void place(Entry& entry);
  void drop(std::vector<std::unique_ptr<Entry>>::iterator it, bool closed);
  void makeRoom();
  void arm(Entry& entry);
  void startHideTimer(Entry& entry);
  static gboolean relayout(gpointer entry);
  static bool awayFromPointer(const Entry& entry);
  static void onButton(GtkButton* button, gpointer self);
  static void onEscape(GtkInfoBar* bar, gpointer self);
  static void onBoxDestroyed(GtkWidget* box, gpointer self);
#ifdef ORVELA_TEST_BUILD
  void report(const Entry& entry, bool removed) const;
#endif

  GtkOverlay* overlay_;  // not owned; the area lives in its object data
  GtkWidget* box_ = nullptr;
  std::string label_;
  Edge edge_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace orvela::host::gtk
