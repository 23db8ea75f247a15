#pragma once
// Where a page's request for a new window, or for an address the engine cannot show, is taken.
// The back end reports who asked and how; the decision is the same for every engine.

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
};

// A new window: script-opened ones (sign-in pop-ups) stay in the app; a link the user clicks
// opens in the app when it leads to the opener's own site and in the browser otherwise;
// non-web schemes go to the system.
OpenIn decideNewWindow(const NewWindowRequest& request);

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
