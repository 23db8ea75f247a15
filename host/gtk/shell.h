#pragma once
// What makes a window of the GTK back end behave as a browser's: the way to the offline page and
// back, new windows, keys and the mouse, find, zoom and print, a page whose process died, and
// permission prompts. The decisions are the core's (host/core); this is WebKitGTK's side of
// them. Internal to host/gtk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/new_window.h"
#include "host/core/permissions.h"
#include "host/core/schemes.h"
#include "host/core/shell_keys.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/notice_bar.h"

namespace orvela::host::gtk {

// Who a web view is to the bridge: the window and web-view labels its calls are judged by; empty
// for in-app pop-ups, which the bridge does not serve.
struct ShellIdentity {
  std::string windowLabel;
  std::string webviewLabel;
};

// Gives a web view, before its first load, what a browser tab has. window and overlay are the
// toplevel and the overlay the view lies in; the window's bars are placed in the overlay.
void attachShell(GtkBackend& backend, WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                 ShellIdentity identity);

// The host itself sends a web view with a shell to uri (its first page, for one): the offline
// route serves that address's origin from then on.
void shellHostOpens(WebKitWebView* view, const std::string& uri);

// The bars and the find bar of one toplevel, and the keys it takes.
class ShellWindow {
 public:
  // The toplevel's own, made on first use; it lives as long as the toplevel.
  static std::shared_ptr<ShellWindow> of(GtkWindow* window, GtkOverlay* overlay);

  ShellWindow(GtkWindow* window, GtkOverlay* overlay);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  GtkWindow* window() const { return window_; }
  GtkOverlay* overlay() const { return overlay_; }
  // The window's bars above the page (questions, notices); null once the window is gone.
  std::shared_ptr<NoticeArea> topBars() const;
  // The label the window's bars are known by (tests); empty for in-app pop-ups.
  void setLabel(const std::string& label) { label_ = label; }

  // The web view key presses act on: the focused one, else the last one focused, else the first.
  void addView(WebKitWebView* view);
  void viewFocused(WebKitWebView* view);
  WebKitWebView* activeView() const;

  void perform(ShellAction action, WebKitWebView* view);

  // A question for the user with two answers; done gets the answer, or nothing when the
  // question was dropped (its page went away). One question shows at a time, in order.
  void ask(WebKitWebView* view, std::string text,
           std::function<void(std::optional<PermissionAnswer>)> done);
  // Drops the questions of a view (its document changed, or it is gone).
  void dropQuestions(WebKitWebView* view);
  // A line of information with a button to close it; a newer one replaces it.
  void notify(const std::string& text);
  void clearNotice();
  // The zoom level for a moment at the top right of the page ("Zoom: 125 %").
  void flashZoom(const std::string& text);

 private:
  struct Question {
    WebKitWebView* view;
    std::string text;
    std::function<void(std::optional<PermissionAnswer>)> done;
  };
  static gboolean onKeyBeforePage(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean onKeyAfterPage(GtkWidget* widget, GdkEventKey* event, gpointer self);
  bool takeKey(const GdkEventKey* event, bool beforePage);
  static void onDestroy(GtkWidget* widget, gpointer self);
  void showNextQuestion();
  void answer(std::optional<PermissionAnswer> answer);
  void showFindCount();
  // Inside the page area whatever its width: at the right, as wide as it wants when there is
  // room, else as wide as the page less the margins.
  static gboolean placeFindBar(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place,
                               gpointer self);
  void openFind(WebKitWebView* view);
  void closeFind();
  void find(bool backwards);
  void buildFindBar();

  GtkWindow* window_;
  GtkOverlay* overlay_;
  std::string label_;
  GtkWidget* zoomLabel_ = nullptr;
  guint zoomTimer_ = 0;
  NoticeArea::Id question_ = 0;   // the question shown now
  NoticeArea::Id notice_ = 0;     // the notice shown now
  GtkWidget* findBar_ = nullptr;  // top right of the overlay
  GtkWidget* findEntry_ = nullptr;
  GtkWidget* findCount_ = nullptr;
  GtkWidget* findRow_ = nullptr;  // the entry, the count and the buttons; in a narrow window
  GtkWidget* findTop_ = nullptr;  // the entry alone, in a row above the rest
  guint findRelayout_ = 0;
  // The find bar's count: the current match, counted here (the engine tells only the total).
  std::optional<unsigned> findCurrent_;
  unsigned findTotal_ = 0;
  bool findCounted_ = false;
  // The time of the last Tab the page took: the engine hands it back once the page let the
  // focus go, and it must not move the focus a second time.
  guint32 pageTab_ = 0;
  WebKitWebView* pageTabView_ = nullptr;
  WebKitWebView* findView_ = nullptr;
  std::vector<WebKitWebView*> views_;
  WebKitWebView* lastFocused_ = nullptr;
  std::vector<Question> questions_;
};

// The program's budget of new windows, and the user's presses in its pages, numbered.
struct ShellNewWindows {
  NewWindowBudget budget;
  std::uint64_t presses = 0;
};
ShellNewWindows& newWindowsOf(GtkBackend& backend);

// A new in-app window for a page's request, sharing the opener's session and process; the
// engine loads it. pageSized: the request could name a size (a script's, not a link's).
// Returns the new web view, owned by its window.
WebKitWebView* createInAppWindow(GtkBackend& backend, WebKitWebView* opener, bool pageSized);

// Hands an address to the user's default browser or the system's handler for its scheme, as
// where says; says so in the window when nothing takes it, or when the page asked without the
// user (OpenIn::Nowhere) and nothing was opened.
void openOutside(ShellWindow* shell, OpenIn where, const std::string& uri);

// Hands an address of another scheme to the system as the core's rules say (at once, after a
// question in the window that names the application, or never), at most once per gesture of the
// user in the top document. pageUri is the address of the page that asks.
void openWithSystem(ShellWindow* shell, WebKitWebView* view, const std::string& windowLabel,
                    const std::string& pageUri, const std::string& uri);

// Notes the user's own clicks and key presses in the view's frames (before its first load).
void watchUserInput(WebKitWebView* view);
schemes::GestureGate& gestureGate(WebKitWebView* view);

// Answers a permission request, asking the user in the window when nothing settles it yet.
// Returns true: every request is handled here.
bool handlePermissionRequest(GtkBackend& backend, const std::shared_ptr<ShellWindow>& shell,
                             WebKitWebView* view, const std::string& pageUri,
                             WebKitPermissionRequest* request);
// The answers kept for the site of address, each with "Esquecer", in a dialog over parent.
void showSitePermissions(GtkBackend& backend, GtkWindow* parent, const std::string& address);

// Answers the Permissions API's queries (navigator.permissions.query) from the kept answers, and
// shows a page's notifications only while they allow it.
void connectPermissionQueries(GtkBackend& backend, WebKitWebView* view);

// Gives the engine the remembered notification answers whenever it starts a web process.
void initialiseNotificationAnswers(GtkBackend& backend, WebKitWebContext* context);

#ifdef ORVELA_TEST_BUILD
// The test control's view of windows the registry does not hold, and of events only the shell
// sees (declared here, defined with the test control).
void testWatchWindow(GtkBackend& backend, GtkWindow* window, WebKitWebView* view,
                     const std::string& label);
void testReport(GtkBackend& backend, const std::string& event, const std::string& label,
                const std::string& uri, const std::string& detail);
#endif

}  // namespace orvela::host::gtk
