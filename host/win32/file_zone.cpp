#include "host/win32/file_zone.h"

#include <shobjidl.h>
#include <urlmon.h>

#include "host/win32/utf16.h"
#include "host/win32/webview2/com_ptr.h"

namespace orvela::host::win32 {

namespace {

using webview2::ComPtr;

// CLSID_PersistentZoneIdentifier, CLSID_InternetSecurityManager and CLSID_AttachmentServices:
// made through COM, so that the program does not load urlmon until a download ends.
constexpr CLSID kZoneIdentifier = {
    0x0968e258, 0x16c7, 0x4dba, {0xaa, 0x86, 0x46, 0x2d, 0xd6, 0x1e, 0x31, 0xa3}};
constexpr CLSID kSecurityManager = {
    0x7b8a2d94, 0x0ac9, 0x11d1, {0x89, 0x6c, 0x00, 0xc0, 0x4f, 0xb6, 0xbf, 0xc4}};
constexpr CLSID kAttachmentServices = {
    0x4125dd96, 0xe03a, 0x4103, {0x8f, 0x70, 0xe0, 0x59, 0x7d, 0x80, 0x3b, 0x9c}};
// Names this program to the Attachment Manager, which keeps per-client settings by it.
constexpr GUID kClient = {
    0x6f2a4c1e, 0x5b3d, 0x4e8a, {0x9c, 0x71, 0x2d, 0x84, 0x0b, 0x5e, 0xa3, 0x17}};

downloads::FileZone fileZone(DWORD zone) {
  switch (zone) {
    case URLZONE_LOCAL_MACHINE:
      return downloads::FileZone::LocalMachine;
    case URLZONE_INTRANET:
      return downloads::FileZone::Intranet;
    case URLZONE_TRUSTED:
      return downloads::FileZone::Trusted;
    case URLZONE_INTERNET:
      return downloads::FileZone::Internet;
    case URLZONE_UNTRUSTED:
      return downloads::FileZone::Restricted;
    default:
      return downloads::FileZone::Unknown;
  }
}

// The zone in the file's mark, if it has one that can be read.
std::optional<DWORD> markedZone(const std::wstring& path) {
  ComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(kZoneIdentifier, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IPersistFile), file.putVoid())) ||
      !file || FAILED(file->Load(path.c_str(), STGM_READ)))
    return std::nullopt;
  ComPtr<IZoneIdentifier> zone = file.query<IZoneIdentifier>();
  DWORD id = URLZONE_INVALID;
  if (!zone || FAILED(zone->GetId(&id)) || id == static_cast<DWORD>(URLZONE_INVALID))
    return std::nullopt;
  return id;
}

std::optional<DWORD> addressZone(const std::string& source) {
  ComPtr<IInternetSecurityManager> manager;
  DWORD zone = URLZONE_INVALID;
  if (FAILED(CoCreateInstance(kSecurityManager, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IInternetSecurityManager), manager.putVoid())) ||
      !manager || FAILED(manager->MapUrlToZone(toUtf16(source).c_str(), &zone, 0)))
    return std::nullopt;
  return zone;
}

// Whether the file system the file is on keeps named streams (NTFS does; FAT and exFAT do not).
bool keepsNamedStreams(const std::wstring& path) {
  wchar_t root[MAX_PATH];
  DWORD flags = 0;
  return GetVolumePathNameW(path.c_str(), root, MAX_PATH) &&
         GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS);
}

bool writeMark(const std::wstring& path, DWORD zone) {
  ComPtr<IZoneIdentifier> mark;
  if (FAILED(CoCreateInstance(kZoneIdentifier, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IZoneIdentifier), mark.putVoid())) ||
      !mark || FAILED(mark->SetId(zone)))
    return false;
  ComPtr<IPersistFile> file = mark.query<IPersistFile>();
  return file && SUCCEEDED(file->Save(path.c_str(), TRUE));
}

// The Attachment Manager's answer for opening the file: allowed, only after its own warning,
// or blocked by the zone's policy.
downloads::ZonePolicy policyFor(const std::wstring& path, const std::string& source) {
  ComPtr<IAttachmentExecute> manager;
  if (FAILED(CoCreateInstance(kAttachmentServices, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IAttachmentExecute), manager.putVoid())) ||
      !manager)
    return downloads::ZonePolicy::Unknown;
  manager->SetClientGuid(kClient);
  if (FAILED(manager->SetLocalPath(path.c_str())) ||
      (!source.empty() && FAILED(manager->SetSource(toUtf16(source).c_str()))))
    return downloads::ZonePolicy::Unknown;
  const HRESULT answer = manager->CheckPolicy();
  if (answer == S_OK) return downloads::ZonePolicy::Allow;
  if (answer == S_FALSE) return downloads::ZonePolicy::Prompt;
  // E_ACCESSDENIED, or anything else: not to be opened from here.
  return downloads::ZonePolicy::Block;
}

}  // namespace

DownloadZone zoneOfDownload(const std::wstring& path, const std::string& source) {
  DownloadZone out;
  std::optional<DWORD> zone = markedZone(path);
  out.marked = zone.has_value();
  if (!zone) {
    zone = addressZone(source);
    if (zone && (*zone == URLZONE_INTERNET || *zone == URLZONE_UNTRUSTED) &&
        keepsNamedStreams(path))
      out.marked = writeMark(path, *zone);
  }
  out.zone = zone ? fileZone(*zone) : downloads::FileZone::Unknown;
  out.policy = policyFor(path, source);
  return out;
}

}  // namespace orvela::host::win32
