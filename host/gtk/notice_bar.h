#pragma once
// Notices inside a window: bars at the bottom of the window, above its web views, each with a
// text, an optional progress bar and buttons. Drawn by GTK, not by a page, so no page can fake
// or hide one. Downloads use them; so can anything else that must tell or ask the user.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvela::host::gtk {

struct NoticeAction {
  std::string label;
  std::function<void()> run;  // on the main thread; the notice stays unless run removes it
};

struct NoticeContent {
  enum class Kind { Info, Question, Error };
  Kind kind = Kind::Info;
  std::string text;
  std::string detail;              // a second line, may be empty
  std::optional<double> progress;  // a bar from 0 to 1 when set
  std::vector<NoticeAction> actions;
  // A close button; closing calls onClosed.
  bool closable = true;
  // Kept when the area makes room for newer notices (questions, work in progress).
  bool sticky = false;
  // The notice went away other than through remove(): closed by the user, or the window is gone.
  std::function<void()> onClosed;
};

class NoticeArea : public std::enable_shared_from_this<NoticeArea> {
 public:
  using Id = std::uint64_t;
  // Beyond this many notices the oldest one that is not sticky goes.
  static constexpr std::size_t kMaxShown = 4;

  // The area of the window whose web views lie in overlay, made on first use; it lives as long
  // as the overlay does.
  static std::shared_ptr<NoticeArea> of(GtkOverlay* overlay, const std::string& windowLabel);

  ~NoticeArea();
  NoticeArea(const NoticeArea&) = delete;
  NoticeArea& operator=(const NoticeArea&) = delete;

  Id show(NoticeContent content);
  // Replaces what the notice shows; false when it is gone.
  bool update(Id id, NoticeContent content);
  // Changes only the text and the bar of a notice with progress.
  void setProgress(Id id, double fraction, const std::string& text);
  void remove(Id id);
  bool has(Id id) const;

  GtkWindow* window() const;
  const std::string& windowLabel() const { return label_; }

#ifdef ORVELA_TEST_BUILD
  // What the end-to-end tests see of notices: each change as it happens, and the buttons.
  struct Seen {
    std::string window;
    Id id = 0;
    std::string kind;  // "info", "question", "error"; "removed" once gone
    std::string text;
    std::string detail;
    std::optional<double> progress;
    std::vector<std::string> actions;
  };
  static void observe(std::function<void(const Seen&)> observer);
  static std::vector<Seen> listAll();
  // Clicks the button labelled action (or the close button for "close"), as a user would.
  static bool press(const std::string& window, Id id, const std::string& action);
#endif

 private:
  struct Entry;
  NoticeArea(GtkOverlay* overlay, std::string label);
  Entry* find(Id id) const;
  void build(Entry& entry);
  void drop(std::vector<std::unique_ptr<Entry>>::iterator it, bool closed);
  void makeRoom();
  void raise();
  static void onResponse(GtkInfoBar* bar, gint response, gpointer self);
  static void onBoxDestroyed(GtkWidget* box, gpointer self);
#ifdef ORVELA_TEST_BUILD
  void report(const Entry& entry, bool removed) const;
#endif

  GtkOverlay* overlay_;  // not owned; the area lives in its object data
  GtkWidget* box_ = nullptr;
  std::string label_;
  std::vector<std::unique_ptr<Entry>> entries_;
  Id next_ = 1;
};

}  // namespace orvela::host::gtk
