#include "host/core/new_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvela::host {
namespace {

constexpr const char* kOpener = "https://app.orvela.com.br/inicio";
constexpr const char* kPlatform = "https://app.orvela.com.br/inicio";

TEST(NewWindow, WhereEachRequestOpens) {
  struct Case {
    const char* target;
    OpenedBy by;
    bool gesture;
    OpenIn expected;
  };
  const Case cases[] = {
      // Pop-ups of the platform's own site stay in the app; any other site's show in the
      // browser, with its address, and only on the user's action.
      {"https://app.orvela.com.br/entrar", OpenedBy::Script, true, OpenIn::AppWindow},
      {"https://contas.orvela.com.br/entrar", OpenedBy::Script, false, OpenIn::AppWindow},
      {"https://accounts.example.com/login", OpenedBy::Script, true, OpenIn::DefaultBrowser},
      {"https://accounts.example.com/login", OpenedBy::Script, false, OpenIn::Nowhere},
      {"http://app.orvela.com.br/", OpenedBy::Script, true, OpenIn::DefaultBrowser},
      {"", OpenedBy::Script, true, OpenIn::AppWindow},
      {"about:blank", OpenedBy::Script, false, OpenIn::AppWindow},
      // A link the user clicks: its own site in the app, others in the browser.
      {"https://app.orvela.com.br/ajuda", OpenedBy::LinkClick, true, OpenIn::AppWindow},
      {"https://ajuda.orvela.com.br/", OpenedBy::LinkClick, true, OpenIn::AppWindow},
      {"https://www.example.com/", OpenedBy::LinkClick, true, OpenIn::DefaultBrowser},
      {"http://app.orvela.com.br/", OpenedBy::LinkClick, true, OpenIn::DefaultBrowser},
      {"https://orvela.com/", OpenedBy::LinkClick, true, OpenIn::DefaultBrowser},
      // Without the user nothing of another site opens.
      {"https://www.example.com/", OpenedBy::LinkClick, false, OpenIn::Nowhere},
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
    NewWindowRequest request{c.target, kOpener, c.by, c.gesture, "orvela", kPlatform};
    EXPECT_EQ(decideNewWindow(request), c.expected) << c.target << " gesture " << c.gesture;
  }
}

TEST(NewWindow, ThePlatformsSiteDecidesNotTheOpeners) {
  // The main window shows another site (after a link): its pop-ups of that site are not the
  // platform's, and the platform's own stay in the app.
  const char* elsewhere = "https://www.example.com/artigo";
  NewWindowRequest other{
      "https://www.example.com/popup", elsewhere, OpenedBy::Script, true, "orvela", kPlatform};
  EXPECT_EQ(decideNewWindow(other), OpenIn::DefaultBrowser);
  NewWindowRequest home{
      "https://app.orvela.com.br/x", elsewhere, OpenedBy::Script, true, "orvela", kPlatform};
  EXPECT_EQ(decideNewWindow(home), OpenIn::AppWindow);
  // With a local page as the platform's (no start address), the opener's site stands for it.
  NewWindowRequest local{"https://www.example.com/popup",
                         elsewhere,
                         OpenedBy::Script,
                         true,
                         "orvela",
                         "orvela://localhost/"};
  EXPECT_EQ(decideNewWindow(local), OpenIn::AppWindow);

  EXPECT_TRUE(outsidePlatform("https://www.example.com/", kPlatform));
  EXPECT_TRUE(outsidePlatform("http://app.orvela.com.br/", kPlatform));
  EXPECT_FALSE(outsidePlatform("https://ajuda.orvela.com.br/", kPlatform));
  EXPECT_FALSE(outsidePlatform("orvela://localhost/", kPlatform));
  EXPECT_FALSE(outsidePlatform("about:blank", kPlatform));
  EXPECT_FALSE(outsidePlatform("blob:https://www.example.com/1", kPlatform));
}

TEST(NewWindow, TheBarForAnotherSitesPage) {
  struct Case {
    const char* shown;
    Connection connection;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://app.orvela.com.br/inicio", Connection::Secure, std::nullopt},
      {"https://ajuda.orvela.com.br/artigo", Connection::Secure, std::nullopt},
      {"orvela://localhost/", Connection::Secure, std::nullopt},
      {"about:blank", Connection::Secure, std::nullopt},
      {"https://www.example.com/entrar?x=1", Connection::Secure,
       "Você está fora da Orvela, em https://www.example.com."},
      {"http://www.example.com:8080/", Connection::NotEncrypted,
       "Você está fora da Orvela, em http://www.example.com:8080. A conexão com este site não é "
       "segura."},
      {"https://www.example.com/", Connection::CertificateProblem,
       "Você está fora da Orvela, em https://www.example.com. O certificado deste site não é "
       "válido."},
      // The platform's own host over http is another site too.
      {"http://app.orvela.com.br/", Connection::NotEncrypted,
       "Você está fora da Orvela, em http://app.orvela.com.br. A conexão com este site não é "
       "segura."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(otherSiteNotice(c.shown, kPlatform, c.connection), c.expected) << c.shown;
  }
  // With the local page as the start there is no platform's site to leave.
  EXPECT_FALSE(
      otherSiteNotice("https://www.example.com/", "orvela://localhost/", Connection::Secure));
}

TEST(NewWindow, BudgetPerGestureAndOpenAtOnce) {
  NewWindowBudget budget;
  // One press, a loop of window.open: two.
  int opened = 0;
  for (int i = 0; i < 200; ++i) opened += budget.admit(7, OpenIn::AppWindow) ? 1 : 0;
  EXPECT_EQ(opened, 2);
  // The browser's hand-offs count against the same press.
  EXPECT_FALSE(budget.admit(7, OpenIn::DefaultBrowser));
  EXPECT_TRUE(budget.admit(8, OpenIn::DefaultBrowser));
  EXPECT_TRUE(budget.admit(8, OpenIn::AppWindow));
  EXPECT_FALSE(budget.admit(8, OpenIn::AppWindow));
  // Press after press: no more than five in-app windows at once, until one closes.
  EXPECT_TRUE(budget.admit(9, OpenIn::AppWindow));
  EXPECT_TRUE(budget.admit(10, OpenIn::AppWindow));
  EXPECT_EQ(budget.openNow(), 5);
  EXPECT_FALSE(budget.admit(11, OpenIn::AppWindow));
  EXPECT_TRUE(budget.admit(11, OpenIn::DefaultBrowser));
  budget.closed();
  EXPECT_TRUE(budget.admit(12, OpenIn::AppWindow));
  // What the view shows itself, or refuses, is not a new window.
  EXPECT_TRUE(budget.admit(12, OpenIn::CurrentView));
  EXPECT_TRUE(budget.admit(12, OpenIn::Nowhere));
}

TEST(NewWindow, TheMinimumSizeFitsTheWorkArea) {
  struct Case {
    WindowSize wanted, workArea, expected;
  };
  const Case cases[] = {
      // 1920x1080 at scale 1, less a panel: the minimum as asked.
      {{380, 600}, {1920, 1053}, {380, 600}},
      // The same screen at scale 2 is 960x540 logical pixels: the height gives way.
      {{380, 600}, {960, 513}, {380, 449}},
      {{1280, 820}, {960, 540}, {944, 476}},
      // Nothing known about the monitor: as asked.
      {{380, 600}, {0, 0}, {380, 600}},
  };
  for (const Case& c : cases) {
    const WindowSize got = clampToWorkArea(c.wanted, c.workArea);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

TEST(NewWindow, AnInAppWindowWithoutSizeTakesItsOpenersNearIt) {
  const WindowBox opener{100, 80, 1280, 820};
  const WindowBox unsized = placeInAppWindow({}, opener);
  EXPECT_EQ(unsized.width, 1280);
  EXPECT_EQ(unsized.height, 820);
  EXPECT_GT(unsized.x, opener.x);
  EXPECT_LT(unsized.x, opener.x + 100);
  EXPECT_GT(unsized.y, opener.y);
  EXPECT_LT(unsized.y, opener.y + 100);
  const WindowBox sized = placeInAppWindow({0, 0, 420, 320}, opener);
  EXPECT_EQ(sized.width, 420);
  EXPECT_EQ(sized.height, 320);
  // Half a size is no size.
  EXPECT_EQ(placeInAppWindow({0, 0, 420, 0}, opener).width, 1280);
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
