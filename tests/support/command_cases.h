#pragma once
// What the back ends' command tests (tests/commands/, tests/win32/commands/) share: a context
// that grants every catalogued command to local pages, the check that the registry and the
// catalogue agree, and a menu of every kind of item with what the core answers about it. Each
// test reads what its platform holds (GTK widgets, Win32 menus) itself.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/access/catalogue.h"
#include "host/core/commands.h"
#include "host/core/context.h"

namespace orvela::host::command_cases {

using nlohmann::json;

inline Context grantingEveryCommand() {
  Context context;
  context.config.identifier = "br.com.orvela.commands-test";
  context.config.productName = "Orvela";
  context.package.name = "Orvela";
  context.package.version = SemVer{0, 1, 0, "", ""};
  for (std::string_view command : catalogueCommands()) {
    CommandGrant grant;
    grant.windows = {"*"};
    grant.webviews = {"*"};
    grant.origin.local = true;
    context.access.allowed[std::string(command)] = {grant};
  }
  return context;
}

inline void expectAHandlerForEveryCataloguedCommandOnly(const CommandRegistry& registry) {
  std::set<std::string> catalogued;
  for (std::string_view c : catalogueCommands()) catalogued.emplace(c);
  std::set<std::string> registered;
  for (const auto& [name, handler] : registry.all()) registered.insert(name);
  EXPECT_EQ(registered, catalogued);
}

// A command that must succeed; its answer.
using Ok = std::function<json(const std::string& command, const json& args)>;

// The menu's items as made: Salvar (Ctrl+S), a separator, Mais (whose submenu, inner, holds
// Fundo), Quebrar (a check item, checked), put in place by append, prepend, insert and
// set_submenu.
struct SampleMenu {
  json menu, save, wrap, line, more, inner, deep;
};

inline SampleMenu makeSampleMenu(const Ok& ok) {
  SampleMenu m;
  m.menu = ok("menu|new", json::object());
  m.save = ok("menu|new", {{"kind", "item"}, {"text", "Salvar"}, {"accelerator", "ctrl+s"}});
  m.wrap =
      ok("menu|new", {{"kind", "check"}, {"text", "Quebrar"}, {"checked", true}, {"id", "wrap"}});
  m.line = ok("menu|new", {{"kind", "separator"}});
  m.more = ok("menu|new", {{"kind", "submenu"}, {"text", "Mais"}});
  m.inner = ok("menu|new", json::object());
  m.deep = ok("menu|new", {{"kind", "item"}, {"text", "Fundo"}, {"id", "deep"}});
  ok("menu|append", {{"rid", m.inner["rid"]}, {"items", {m.deep["rid"]}}});
  ok("menu|append", {{"rid", m.menu["rid"]}, {"items", {m.wrap["rid"]}}});
  ok("menu|prepend", {{"rid", m.menu["rid"]}, {"items", {m.save["rid"]}}});
  ok("menu|insert",
     {{"rid", m.menu["rid"]}, {"items", {m.line["rid"], m.more["rid"]}}, {"position", 1}});
  ok("menu|set_submenu", {{"rid", m.more["rid"]}, {"menu", m.inner["rid"]}});
  return m;
}

// What the core says of the sample menu, whichever back end holds it.
inline void expectSampleMenuAnswers(const Ok& ok, const SampleMenu& m) {
  EXPECT_EQ(ok("menu|count", {{"rid", m.menu["rid"]}}), 4);
  EXPECT_EQ(ok("menu|kind", {{"rid", m.line["rid"]}}), "separator");
  EXPECT_EQ(ok("menu|id", {{"rid", m.wrap["rid"]}}), "wrap");
  EXPECT_EQ(ok("menu|accelerator", {{"rid", m.save["rid"]}}), "Ctrl+S");
  EXPECT_EQ(ok("menu|get", {{"rid", m.menu["rid"]}, {"id", "deep"}}),
            json({{"rid", m.deep["rid"]}}));
  EXPECT_EQ(ok("menu|get", {{"rid", m.menu["rid"]}, {"id", "none"}}), nullptr);
}

}  // namespace orvela::host::command_cases
