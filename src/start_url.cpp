#include "src/start_url.h"

#include "host/base/utf8.h"
#include "host/url/url.h"

#ifndef ORVELA_PLATFORM_HOST
#error "ORVELA_PLATFORM_HOST must name the platform's host"
#endif

namespace orvela {

std::string builtInStartPage() {
  return std::string("https://") + ORVELA_PLATFORM_HOST + "/inicio";
}

std::string resolveStartUrl(std::optional<std::string_view> value) {
  if (!value || !utf8::isValid(*value)) return builtInStartPage();
  return std::string(*value);
}

host::FirstPage chooseFirstPage(std::string_view startUrl) {
  if (auto url = host::parseUrl(startUrl)) return host::FirstPage::external(url->href());
  return host::FirstPage::local("index.html");
}

host::WindowAttributes mainWindowAttributes(host::FirstPage firstPage) {
  host::WindowAttributes attributes;
  attributes.label = "main";
  attributes.firstPage = std::move(firstPage);
  attributes.title = "Orvela";
  attributes.innerSize = {1280, 820};
  attributes.minInnerSize = host::LogicalSize{380, 600};
  return attributes;
}

host::SetupHook makeSetupHook(std::string startUrl) {
  return [startUrl = std::move(startUrl)](const host::App& app) mutable -> host::Status {
    const std::string url = std::move(startUrl);
    auto window = app.createWindow(mainWindowAttributes(chooseFirstPage(url)));
    if (!window) return window.error();
    return {};
  };
}

}  // namespace orvela
