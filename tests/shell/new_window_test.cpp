/*
 * Checks where a new window or a navigation in place ends up: in the app, the default browser, a
 * system handler or nowhere. The decision rests on the target's scheme, on who opened it and on
 * whether the user acted; for a clicked web link it also matters whether target and opener are the
 * same site. That comparison needs equal schemes and, for names, equal registrable domains, which
 * the last two tables check on their own. A change to the domain rule therefore also moves links
 * between app and browser.
 */
#include "host/core/new_window.h"

#include <gtest/gtest.h>

#include <string>

namespace orvela::host {
namespace {

constexpr const char* kOpener = "https://app.orvela.com.br/inicio";

TEST(NewWindow, WhereEachRequestOpens) {
  struct Case {
    const char* target;
    OpenedBy by;
    bool gesture;
    OpenIn expected;
  };
  const Case cases[] = {
      // Scripts (sign-in pop-ups) stay in the app, wherever they lead.
      {"https://accounts.example.com/login", OpenedBy::Script, true, OpenIn::AppWindow},
      {"https://accounts.example.com/login", OpenedBy::Script, false, OpenIn::AppWindow},
      {"", OpenedBy::Script, true, OpenIn::AppWindow},
      {"about:blank", OpenedBy::Script, false, OpenIn::AppWindow},
      // A link the user clicks: its own site in the app, others in the browser.
      {"https://app.orvela.com.br/ajuda", OpenedBy::LinkClick, true, OpenIn::AppWindow},
      {"https://ajuda.orvela.com.br/", OpenedBy::LinkClick, true, OpenIn::AppWindow},
      {"https://www.example.com/", OpenedBy::LinkClick, true, OpenIn::DefaultBrowser},
      {"http://app.orvela.com.br/", OpenedBy::LinkClick, true, OpenIn::DefaultBrowser},
      {"https://orvela.com/", OpenedBy::LinkClick, true, OpenIn::DefaultBrowser},
      // Without the user it is no different from a script.
      {"https://www.example.com/", OpenedBy::LinkClick, false, OpenIn::AppWindow},
      // Other schemes go to the system, only on the user's action.
      {"mailto:alguem@example.com", OpenedBy::LinkClick, true, OpenIn::SystemHandler},
      {"tel:+5511999999999", OpenedBy::Script, true, OpenIn::SystemHandler},
      {"zoommtg://example.com/join", OpenedBy::LinkClick, false, OpenIn::Nowhere},
      // What the engine shows or refuses itself, and the host's own scheme, stay with it.
      {"data:text/html,oi", OpenedBy::Script, true, OpenIn::AppWindow},
      {"javascript:alert(1)", OpenedBy::LinkClick, true, OpenIn::AppWindow},
      {"file:///etc/passwd", OpenedBy::LinkClick, true, OpenIn::AppWindow},
      {"orvela://localhost/", OpenedBy::LinkClick, true, OpenIn::AppWindow},
  };
  for (const Case& c : cases) {
    NewWindowRequest request{c.target, kOpener, c.by, c.gesture, "orvela"};
    EXPECT_EQ(decideNewWindow(request), c.expected) << c.target << " gesture " << c.gesture;
  }
}

TEST(NewWindow, NavigationsInPlace) {
  struct Case {
    const char* target;
    bool gesture;
    OpenIn expected;
  };
  // Web and internal addresses stay in the current view without a gesture, and so does text that
  // does not parse. The schemes for the system need one: tel: without it goes nowhere. The case of
  // the scheme makes no difference.
  const Case cases[] = {
      {"https://www.example.com/", false, OpenIn::CurrentView},
      {"orvela://localhost/", false, OpenIn::CurrentView},
      {"about:blank", false, OpenIn::CurrentView},
      {"blob:https://app.orvela.com.br/1234", false, OpenIn::CurrentView},
      {"mailto:alguem@example.com", true, OpenIn::SystemHandler},
      {"MAILTO:alguem@example.com", true, OpenIn::SystemHandler},
      {"tel:+5511999999999", false, OpenIn::Nowhere},
      {"not a url", true, OpenIn::CurrentView},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decideNavigation(c.target, c.gesture, "orvela"), c.expected) << c.target;
  }
}

TEST(NewWindow, RegistrableDomains) {
  struct Case {
    const char* domain;
    const char* expected;
  };
  // One label is kept in front of the public suffix: co.uk is a suffix, so a.b.example.co.uk gives
  // example.co.uk. A bare suffix or a single label comes back whole, and a trailing dot is
  // dropped. appspot.com is not treated as a suffix here, so x.appspot.com loses its first label.
  const Case cases[] = {
      {"app.orvela.com.br", "orvela.com.br"},
      {"orvela.com.br", "orvela.com.br"},
      {"com.br", "com.br"},
      {"a.b.example.co.uk", "example.co.uk"},
      {"www.example.com", "example.com"},
      {"example.com.", "example.com"},
      {"localhost", "localhost"},
      {"deep.sub.example.de", "example.de"},
      {"site.gov.pt", "site.gov.pt"},
      {"x.appspot.com", "appspot.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(registrableDomain(c.domain), c.expected) << c.domain;
}

TEST(NewWindow, SameSite) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://app.orvela.com.br/", "https://ajuda.orvela.com.br/x", true},
      {"https://app.orvela.com.br/", "https://app.orvela.com.br:8443/", true},
      {"https://app.orvela.com.br/", "http://app.orvela.com.br/", false},
      {"https://orvela.com.br/", "https://outra.com.br/", false},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:9000/", true},
      {"http://127.0.0.1/", "http://localhost/", false},
      {"http://127.0.0.1/", "http://127.0.0.2/", false},
      {"http://[::1]:80/", "http://[::1]:81/", true},
      {"https://app.orvela.com.br/", "mailto:a@orvela.com.br", false},
      {"https://app.orvela.com.br/", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameSite(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace orvela::host
