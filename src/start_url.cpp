#include "src/start_url.h"

#include "host/url/url.h"

#ifndef ORVELA_PLATFORM_HOST
#error "ORVELA_PLATFORM_HOST must name the platform's host"
#endif

namespace orvela {

std::string builtInStartPage() {
  return std::string("https://") + ORVELA_PLATFORM_HOST + "/inicio";
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) lo = 0xA0;  // overlong
      if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) lo = 0x90;  // overlong
      if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    if (n - i < length) return false;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::string resolveStartUrl(std::optional<std::string_view> value) {
  if (!value || !isValidUtf8(*value)) return builtInStartPage();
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
