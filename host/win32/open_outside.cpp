/*
 * Hands addresses to the shell and asks it about registered applications and file types. In
 * openOutside an address passes the web scheme check or the core's judgement and then goes to
 * shellOpen; handOver goes there directly, its caller having judged the address. mayOpenDownloaded
 * combines the extension, the registered type and the file's zone, and one refusal is enough to
 * say no.
 */
#include "host/win32/open_outside.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "host/core/downloads.h"
#include "host/core/schemes.h"
#include "host/url/url.h"
#include "host/win32/file_zone.h"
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
    // Checked on the parsed URL, and its serialised form is what gets opened, not the caller's
    // text.
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
    return shellOpen(owner, url->href());
  }
  if (where != OpenIn::SystemHandler) return false;
  const schemes::Judgment judgment = schemes::judge(uri);
  if (judgment.launch != schemes::Launch::Now) return false;
  return shellOpen(owner, judgment.address);
}

bool handOver(HWND owner, const std::string& address) {
  return shellOpen(owner, address);
}

std::optional<std::string> schemeHandlerName(const std::string& scheme) {
  const std::wstring wide = toUtf16(scheme);
  // ASSOCF_IS_PROTOCOL: the user's own choice of application for the scheme counts, as Windows
  // would start it.
  wchar_t command[2048];
  DWORD size = ARRAYSIZE(command);
  // A scheme counts as handled when there is a command to start; the friendly name is looked up
  // afterwards and may be absent.
  if (scheme.empty() ||
      FAILED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_COMMAND, wide.c_str(), nullptr, command,
                               &size)) ||
      command[0] == L'\0')
    return std::nullopt;
  wchar_t name[512];
  // Set again because the first call stored the length of its own result here.
  size = ARRAYSIZE(name);
  if (SUCCEEDED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_FRIENDLYAPPNAME, wide.c_str(),
                                  nullptr, name, &size)) &&
      name[0] != L'\0')
    return toUtf8(name);
  // A command with no name to show: its scheme names it.
  return scheme;
}

bool mayOpenDownloaded(const std::wstring& path, const std::string& source) {
  const wchar_t* dot = PathFindExtensionW(path.c_str());
  const std::wstring extension = dot ? dot : L"";
  // A file without an extension has no registered type to judge and is refused outright.
  if (extension.empty() || AssocIsDangerous(extension.c_str())) return false;
  downloads::SavedFileTypes types;
  // Windows opens a file by its extension alone: the registered type is the one that counts.
  types.opensAs = toUtf8(registeredType(extension));
  const wchar_t* name = PathFindFileNameW(path.c_str());
  if (!downloads::mayOpen(toUtf8(name ? name : path.c_str()), types)) return false;
  // Asked last because zoneOfDownload can write a mark on the file: one refused above is left as
  // it was.
  const DownloadZone zone = zoneOfDownload(path, source);
  return downloads::mayOpenFromZone(zone.zone, zone.policy);
}

}  // namespace orvela::host::win32
