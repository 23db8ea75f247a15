/*
 * Decides where the main window begins. The setting read from the environment passes through
 * resolveStartUrl, which puts the built-in page in place of a missing value or one that is not
 * valid UTF-8, and then travels inside the setup hook until the window is created. Text that is
 * kept but does not parse as a URL ends at the local page, not at the built-in one.
 */
#include "src/start_url.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "host/base/utf16.h"
#endif

#include "host/base/utf8.h"
#include "host/url/url.h"

#ifndef ORVELA_PLATFORM_HOST
#error "ORVELA_PLATFORM_HOST must name the platform's host"
#endif

namespace orvela {

std::string builtInStartPage() {
  return std::string("https://") + ORVELA_PLATFORM_HOST + "/inicio";
}

std::optional<std::string> startUrlSetting() {
#ifdef _WIN32
  // The name matches case-insensitively, as the system's lookup does.
  const DWORD size = GetEnvironmentVariableW(L"ORVELA_URL", nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set and empty
  }
  // The size asked for counts the terminating null, the length the second call returns does not:
  // for "a:b" size is 4 and n is 3.
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(L"ORVELA_URL", value.data(), size);
  // A value that grew between the two calls no longer fits; n is then the size needed, and the
  // setting counts as unset.
  if (n >= size) return std::nullopt;
  value.resize(n);
  const std::u16string_view text(reinterpret_cast<const char16_t*>(value.data()), value.size());
  if (!utf16::isValid(text)) return std::nullopt;
  return utf16::toUtf8(text);
#else
  const char* value = std::getenv("ORVELA_URL");
  if (!value) return std::nullopt;
  return std::string(value);
#endif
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
  // Moving the captured text out needs mutable and leaves nothing for a second run.
  return [startUrl = std::move(startUrl)](const host::App& app) mutable -> host::Status {
    const std::string url = std::move(startUrl);
    auto window = app.createWindow(mainWindowAttributes(chooseFirstPage(url)));
    if (!window) return window.error();
    return {};
  };
}

}  // namespace orvela
