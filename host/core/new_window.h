#pragma once
// Where a page's request for a new window, or for an address the engine cannot show, is taken.
// The back end reports who asked and how; the decision is the same for every engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvela::host {

enum class OpenIn {
  AppWindow,       // an in-app window that shares the session and keeps window.opener
  DefaultBrowser,  // the user's default web browser
  SystemHandler,   // the application the system has for the address's scheme
  CurrentView,     // the page's own view goes on as the engine would
  Nowhere,         // refused: the page asked without the user
};

enum class OpenedBy {
  Script,     // window.open and the like
  LinkClick,  // a link or form with a target that names a new window
};

struct NewWindowRequest {
  std::string_view target;  // the address the new window is to show; empty for a blank one
  std::string_view opener;  // the address of the page that asks
  OpenedBy by = OpenedBy::Script;
  bool userGesture = false;
  std::string_view hostScheme;  // the scheme the host serves its local pages on
  // The platform's address (the main window's first page); empty when it shows a local page,
  // and then the opener's site stands for it.
  std::string_view platform;
};

// A new window: web pages of the platform's own site open in the app (sign-in pop-ups and
// same-site links); those of any other site in the user's browser, where its address shows,
// and only on the user's action; non-web schemes go to the system.
OpenIn decideNewWindow(const NewWindowRequest& request);

// A web address of another site than the platform's (platform as in NewWindowRequest, with
// fallback the address shown now): the main window says so in a bar, an in-app window hands
// it to the browser.
bool outsidePlatform(std::string_view target, std::string_view platform,
                     std::string_view fallback = {});

// How the page shown now was reached.
enum class Connection {
  Secure,              // https with a certificate the engine accepted
  NotEncrypted,        // http
  CertificateProblem,  // https with a certificate the engine found fault with
};

// While the main window shows a page of another site than the platform's, a bar at its top
// names that page's origin (and says when the connection is not secure), with a button that
// opens the page in the browser. The bar's text; nothing for the platform's own pages and for
// what is not a web page.
std::optional<std::string> otherSiteNotice(std::string_view shown, std::string_view platform,
                                           Connection connection);
inline constexpr const char* kOpenInBrowserLabel = "Abrir no navegador";

// The platform's address: the first page of the first window the program made at start, when
// that is a web page. Kept in the application's state (App::manage) by the core.
struct PlatformAddress {
  std::string address;
};

// How many new windows a page gets: at most kPerGesture for one press of the user's (window.open
// in a loop gets no more), and at most kOpenAtOnce in-app windows open at any time. The back end
// numbers the user's presses in the page (gesture), asks before each new window or hand-off to
// the browser, and says when an in-app window closes. One per program.
inline constexpr const char* kTooManyWindowsNotice =
    "Esta página tentou abrir mais janelas do que um clique permite; elas não foram abertas.";
class NewWindowBudget {
 public:
  static constexpr int kPerGesture = 2;
  static constexpr int kOpenAtOnce = 5;

  // Whether the window may open; counts it when it may.
  bool admit(std::uint64_t gesture, OpenIn where);
  void closed();
  int openNow() const { return open_; }

 private:
  std::uint64_t gesture_ = 0;
  int usedByGesture_ = 0;
  int open_ = 0;
};

// A window's place on the screen, in the desktop's pixels.
struct WindowBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The smallest size a window may be made, in the desktop's logical pixels: the one asked for,
// but never more than the monitor's work area holds with the window's frame (a high scale on a
// small screen), so that the whole window, its bars included, can be on the screen.
struct WindowSize {
  int width = 0;
  int height = 0;
};
inline constexpr WindowSize kFrameAllowance{16, 64};
WindowSize clampToWorkArea(WindowSize wanted, WindowSize workArea);

// Where an in-app window opens: at the size the page asked for (window.open's features), else
// at the opener's window's size; a little below and right of the opener's top left, so that it
// is seen as a new window over its opener.
WindowBox placeInAppWindow(WindowBox requested, WindowBox opener);

// A page's navigation in place. hostScheme is the scheme the host serves its local pages on.
OpenIn decideNavigation(std::string_view target, bool userGesture, std::string_view hostScheme);

// The HTML Standard's "same site" for two addresses: the same scheme and the same registrable
// domain (the same host for IP addresses and one-label names). See registrableDomain.
bool sameSite(std::string_view a, std::string_view b);

// The registrable domain of a domain name, approximated without the Public Suffix List: the last
// two labels, or the last three under a two-letter country code whose second level is one of the
// generic ones ("orvela.com.br", "example.co.uk"). Hosts on a shared suffix that only the list
// knows (a hosting provider's) count as one site.
std::string_view registrableDomain(std::string_view domain);

}  // namespace orvela::host
