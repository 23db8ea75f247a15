#pragma once
// Host errors that carry a COM result: the description names it as "(HRESULT 0x80070002)".

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "host/base/result.h"

namespace orvela::webview2 {

inline std::string hresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

inline host::Error hresultError(std::string_view what, HRESULT hr) {
  return host::Error{std::string(what) + " (HRESULT " + hresultText(hr) + ")"};
}

}  // namespace orvela::webview2
