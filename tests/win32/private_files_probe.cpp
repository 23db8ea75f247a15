// Reads a folder's rights back with the system's calls, or makes a private folder, for the
// profile-rights test: `make <path>` and `read <path>` print one JSON object.

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/private_files.h"
#include "host/win32/utf16.h"

using nlohmann::json;
using orvela::host::win32::toUtf8;

namespace {

// Prints a folder's owner and access entries as JSON, or makes a private folder through the host's
// own code and prints the outcome. wmain picks the mode; read collects the security data, turning
// SIDs into text with sidText and adding the current user from tokenUser so that the test can
// compare them. A SID that cannot be converted becomes an empty string.
std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return "";
  std::string out = toUtf8(text);
  LocalFree(text);
  return out;
}

std::string tokenUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  // Called without a buffer just to learn the size needed; the second call fills it. The SID
  // points into that buffer, so it is converted while the buffer lives.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::string out;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    out = sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  CloseHandle(token);
  return out;
}

json read(const std::wstring& path) {
  // owner and dacl point into sd, so sd is freed once, after the last entry is read.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner, nullptr, &dacl, nullptr, &sd);
  json out = {{"user", tokenUser()}, {"error", error}};
  if (error != ERROR_SUCCESS) return out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  out["owner"] = sidText(owner);
  out["protected"] = (control & SE_DACL_PROTECTED) != 0;
  json entries = json::array();
  // A null DACL skips the loop and leaves the array empty.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Allowed and denied entries share their layout.
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    entries.push_back({{"type", header->AceType},
                       {"flags", header->AceFlags},
                       {"mask", allowed->Mask},
                       {"sid", sidText(reinterpret_cast<PSID>(&allowed->SidStart))}});
  }
  out["entries"] = entries;
  LocalFree(sd);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: private_files_probe make|read <path>\n");
    return 2;
  }
  const std::wstring what = argv[1], path = argv[2];
  json out;
  if (what == L"make") {
    auto made = orvela::host::files::makePrivateFolder(toUtf8(path));
    // Here "error" is a message, empty on success; in read it is a Windows error number. Either
    // way the exit code is 0, so the caller must look at the JSON.
    out = {{"ok", static_cast<bool>(made)}, {"error", made ? "" : made.error().message}};
  } else if (what == L"read") {
    out = read(path);
  } else {
    return 2;
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
