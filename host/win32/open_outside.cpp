#include "host/win32/open_outside.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "host/core/downloads.h"
#include "host/core/schemes.h"
#include "host/url/url.h"
#include "host/win32/utf16.h"

namespace orvela::host::win32 {

namespace {

bool shellOpen(HWND owner, const std::string& address) {
  const std::wstring wide = toUtf16(schemes::shellAddress(address));
  // ShellExecute reports success as a value above 32.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

// WebView2 says that a navigation follows a gesture of the user, not which one: one start of
// another application per this long stands for one per gesture (a page that clicks a hundred
// links in one click starts one).
constexpr ULONGLONG kOneGesture = 1000;

bool gestureUnused() {
  static ULONGLONG last = 0;
  const ULONGLONG now = GetTickCount64();
  if (last != 0 && now - last < kOneGesture) return false;
  last = now;
  return true;
}

std::wstring registeredType(const std::wstring& extension) {
  wchar_t type[256];
  DWORD size = ARRAYSIZE(type);
  if (extension.empty() || FAILED(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_CONTENTTYPE,
                                                    extension.c_str(), nullptr, type, &size))) {
    return {};
  }
  return type;
}

}  // namespace

bool openOutside(HWND owner, OpenIn where, const std::string& uri) {
  if (where == OpenIn::DefaultBrowser) {
    auto url = parseUrl(uri);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
    return shellOpen(owner, url->href());
  }
  if (where != OpenIn::SystemHandler) return false;
  const schemes::Judgment judgment = schemes::judge(uri);
  if (judgment.launch != schemes::Launch::Now || !gestureUnused()) return false;
  return shellOpen(owner, judgment.address);
}

bool mayOpenDownloaded(const std::wstring& path) {
  const wchar_t* dot = PathFindExtensionW(path.c_str());
  const std::wstring extension = dot ? dot : L"";
  if (extension.empty() || AssocIsDangerous(extension.c_str())) return false;
  downloads::SavedFileTypes types;
  // Windows opens a file by its extension alone: the registered type is the one that counts.
  types.opensAs = toUtf8(registeredType(extension));
  const wchar_t* name = PathFindFileNameW(path.c_str());
  return downloads::mayOpen(toUtf8(name ? name : path.c_str()), types);
}

}  // namespace orvela::host::win32
