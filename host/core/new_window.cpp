/*
 * Decides where a requested address opens, from its scheme, its site and whether the user acted.
 * kindOf sorts an address by scheme; for web addresses, siteOf reduces both sides to scheme and
 * registrable domain, and sameSite compares them. The notice for foreign pages rests on the same
 * comparison, so it agrees with the window decision on what is outside. NewWindowBudget alone
 * keeps state between calls: admit counts a window and closed gives its place back. The remaining
 * functions work out sizes and positions.
 */
#include "host/core/new_window.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "host/url/url.h"

namespace orvela::host {

namespace {

enum class SchemeKind {
  Blank,     // no address, or about:blank
  Web,       // http, https
  Engine,    // shown by the engine itself or refused by its own rules
  External,  // anything else: mailto, tel, sms, ...
};

bool isWeb(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

SchemeKind kindOf(std::string_view target, std::string_view hostScheme = {}) {
  if (target.empty()) return SchemeKind::Blank;
  auto url = parseUrl(target);
  // An address that does not parse stays with the engine and is never handed to another
  // application.
  if (!url) return SchemeKind::Engine;
  std::string_view scheme = url->scheme();
  // Tested before the list below, which holds "about" too: about:blank is Blank, other about:
  // addresses are Engine.
  if (scheme == "about" && url->pathname() == "blank") return SchemeKind::Blank;
  if (isWeb(scheme)) return SchemeKind::Web;
  static constexpr std::array<std::string_view, 8> engine{"about", "blob", "data", "javascript",
                                                          "file",  "ws",   "wss",  "view-source"};
  if (std::find(engine.begin(), engine.end(), scheme) != engine.end()) return SchemeKind::Engine;
  // Without this the host's own local pages would count as External and be sent to the system.
  if (!hostScheme.empty() && scheme == hostScheme) return SchemeKind::Engine;
  return SchemeKind::External;
}

// The labels many country registries use below their code ("com.br", "co.uk", "gov.pt").
bool isGenericSecondLevel(std::string_view label) {
  static constexpr std::array<std::string_view, 14> generic{
      "ac", "co", "com", "edu", "go", "gob", "gov", "mil", "ne", "net", "nom", "or", "org", "art"};
  return std::find(generic.begin(), generic.end(), label) != generic.end();
}

struct SiteKey {
  std::string scheme;
  std::string host;
};

std::optional<SiteKey> siteOf(std::string_view address) {
  auto url = parseUrl(address);
  if (!url || !isWeb(url->scheme())) return std::nullopt;
  std::string_view host = url->hostname();
  // IP addresses keep their whole host; cutting them at dots would make unrelated machines one
  // site.
  if (url->hostKind() == UrlHostKind::Domain) host = registrableDomain(host);
  // The key owns its strings, since url ends with this call.
  return SiteKey{std::string(url->scheme()), std::string(host)};
}

}  // namespace

std::string_view registrableDomain(std::string_view domain) {
  constexpr auto npos = std::string_view::npos;
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot1 = domain.rfind('.');
  // A leading dot stops here as well: dot1 - 1 would wrap round and search the whole name again.
  if (dot1 == npos || dot1 == 0) return domain;
  const std::size_t dot2 = domain.rfind('.', dot1 - 1);
  const std::size_t second = dot2 == npos ? 0 : dot2 + 1;
  const std::string_view top = domain.substr(dot1 + 1);
  // For "app.orvela.com.br" the top is "br" and the second level "com", so the code goes on to a
  // third label and returns "orvela.com.br". "app.orvela.com" returns "orvela.com" here.
  if (top.size() != 2 || !isGenericSecondLevel(domain.substr(second, dot1 - second))) {
    return domain.substr(second);
  }
  if (dot2 == npos || dot2 == 0) return domain;
  const std::size_t dot3 = domain.rfind('.', dot2 - 1);
  return domain.substr(dot3 == npos ? 0 : dot3 + 1);
}

// Ports play no part. An address that is not a web one matches nothing, not even itself.
bool sameSite(std::string_view a, std::string_view b) {
  auto first = siteOf(a);
  auto second = siteOf(b);
  return first && second && first->scheme == second->scheme && first->host == second->host;
}

OpenIn decideNewWindow(const NewWindowRequest& request) {
  switch (kindOf(request.target, request.hostScheme)) {
    case SchemeKind::Blank:
    case SchemeKind::Engine:
      // The engine applies its own rules to what such a window may show.
      return OpenIn::AppWindow;
    case SchemeKind::External:
      // Starting another application takes the user's own action.
      return request.userGesture ? OpenIn::SystemHandler : OpenIn::Nowhere;
    case SchemeKind::Web:
      break;
  }
  // A window of the app's own, titled and drawn as the app, is for the platform's pages only:
  // any other site shows in the browser, with its address.
  if (outsidePlatform(request.target, request.platform, request.opener)) {
    return request.userGesture ? OpenIn::DefaultBrowser : OpenIn::Nowhere;
  }
  return OpenIn::AppWindow;
}

bool outsidePlatform(std::string_view target, std::string_view platform,
                     std::string_view fallback) {
  if (kindOf(target) != SchemeKind::Web) return false;
  // When neither address is a web one, sameSite fails and the target counts as outside.
  std::string_view home = siteOf(platform) ? platform : fallback;
  return !sameSite(target, home);
}

std::optional<std::string> otherSiteNotice(std::string_view shown, std::string_view platform,
                                           Connection connection) {
  // Without a platform's address (the local page) nothing is the platform's site to leave.
  if (!siteOf(platform) || !outsidePlatform(shown, platform)) return std::nullopt;
  auto url = parseUrl(shown);
  if (!url) return std::nullopt;
  std::string text = "Você está fora da Orvela, em " + url->origin() + ".";
  // At most one warning is added, and plain http takes the first whatever connection says.
  if (url->scheme() == "http" || connection == Connection::NotEncrypted) {
    text += " A conexão com este site não é segura.";
  } else if (connection == Connection::CertificateProblem) {
    text += " O certificado deste site não é válido.";
  }
  return text;
}

bool NewWindowBudget::admit(std::uint64_t gesture, OpenIn where) {
  if (where == OpenIn::CurrentView || where == OpenIn::Nowhere) return true;
  if (gesture != gesture_) {
    gesture_ = gesture;
    usedByGesture_ = 0;
  }
  // Both limits are tested before anything is counted, so a refused request uses up nothing. With
  // five in-app windows open, a new press can still reach the browser.
  if (usedByGesture_ >= kPerGesture) return false;
  if (where == OpenIn::AppWindow && open_ >= kOpenAtOnce) return false;
  ++usedByGesture_;
  // Only in-app windows hold a place, so closed() must be called once for each of them and for no
  // other.
  if (where == OpenIn::AppWindow) ++open_;
  return true;
}

void NewWindowBudget::closed() {
  if (open_ > 0) --open_;
}

WindowSize clampToWorkArea(WindowSize wanted, WindowSize workArea) {
  // An unknown work area (none reported) leaves the size as asked.
  if (workArea.width <= 0 || workArea.height <= 0) return wanted;
  // A 1366x768 work area leaves 1350x704, so 1400x600 becomes 1350x600. The floor of 1 keeps the
  // size positive when the area is smaller than the frame.
  const int width = std::max(1, workArea.width - kFrameAllowance.width);
  const int height = std::max(1, workArea.height - kFrameAllowance.height);
  return {std::min(wanted.width, width), std::min(wanted.height, height)};
}

WindowBox placeInAppWindow(WindowBox requested, WindowBox opener) {
  constexpr int kOffset = 32;
  WindowBox box;
  // Both sides must be given: 500x0 takes the opener's whole size. The requested position is not
  // used.
  const bool sized = requested.width > 0 && requested.height > 0;
  box.width = sized ? requested.width : opener.width;
  box.height = sized ? requested.height : opener.height;
  box.x = opener.x + kOffset;
  box.y = opener.y + kOffset;
  return box;
}

OpenIn decideNavigation(std::string_view target, bool userGesture, std::string_view hostScheme) {
  // The gesture matters only for external schemes; web, blank and engine addresses go on in the
  // view without one.
  if (kindOf(target, hostScheme) != SchemeKind::External) return OpenIn::CurrentView;
  return userGesture ? OpenIn::SystemHandler : OpenIn::Nowhere;
}

}  // namespace orvela::host
