#ifdef _WIN32

#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <memory>
#include <vector>

#include "host/base/utf16.h"
#include "host/core/private_files.h"

namespace orvela::host::files {

namespace {

std::wstring wide(const std::string& text) {
  const std::u16string u = utf16::fromUtf8(text);
  return std::wstring(u.begin(), u.end());
}

std::string reason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message(reinterpret_cast<const char16_t*>(text ? text : L""), n);
  LocalFree(text);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' ||
                              message.back() == u' ' || message.back() == u'.'))
    message.pop_back();
  const std::string number = "error " + std::to_string(error);
  return message.empty() ? number : utf16::toUtf8(message) + " (" + number + ")";
}

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// The rights the folder gives: the user's and SYSTEM's, whose services (backup, the search
// indexer, the system's own maintenance) act on a user's files as the system does for every
// profile folder. Nobody else, and nothing inherited from above.
class PrivateDescriptor {
 public:
  // Empty on failure; error says why.
  static std::unique_ptr<PrivateDescriptor> make(DWORD& error) {
    auto d = std::unique_ptr<PrivateDescriptor>(new PrivateDescriptor());
    error = d->build();
    if (error != ERROR_SUCCESS) d.reset();
    return d;
  }

  PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

  // Whether acl grants what this descriptor grants, entry for entry.
  bool matches(PACL other) const {
    const PACL mine = reinterpret_cast<PACL>(const_cast<BYTE*>(acl_.data()));
    if (!other || other->AceCount != mine->AceCount) return false;
    for (DWORD i = 0; i < mine->AceCount; ++i) {
      void* a = nullptr;
      void* b = nullptr;
      if (!GetAce(mine, i, &a) || !GetAce(other, i, &b)) return false;
      const auto* x = static_cast<const ACCESS_ALLOWED_ACE*>(a);
      const auto* y = static_cast<const ACCESS_ALLOWED_ACE*>(b);
      if (x->Header.AceType != y->Header.AceType || x->Header.AceFlags != y->Header.AceFlags ||
          x->Mask != y->Mask ||
          !EqualSid(const_cast<DWORD*>(&x->SidStart), const_cast<DWORD*>(&y->SidStart)))
        return false;
    }
    return true;
  }

  // Whether owner is someone this profile may be kept under: the user, or the system and the
  // administrators (an elevated run of the user's own makes folders owned by the latter), who
  // can read any file anyway.
  bool trusted(PSID owner) const {
    return owner && (EqualSid(owner, sid()) || EqualSid(owner, system()) ||
                     EqualSid(owner, administrators()));
  }

 private:
  PrivateDescriptor() = default;

  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid; }
  PSID system() const { return const_cast<BYTE*>(system_.data()); }
  PSID administrators() const { return const_cast<BYTE*>(administrators_.data()); }

  DWORD build() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return GetLastError();
    std::unique_ptr<void, HandleCloser> token(raw);
    DWORD size = 0;
    GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return GetLastError();
    user_.resize(size);
    if (!GetTokenInformation(raw, TokenUser, user_.data(), size, &size)) return GetLastError();

    DWORD sidSize = SECURITY_MAX_SID_SIZE;
    system_.resize(sidSize);
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system_.data(), &sidSize))
      return GetLastError();
    sidSize = SECURITY_MAX_SID_SIZE;
    administrators_.resize(sidSize);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_.data(), &sidSize))
      return GetLastError();

    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                          GetLengthSid(sid()) + GetLengthSid(system());
    acl_.resize(aclSize);
    // Inherited by files and folders made inside, the way umask works on the POSIX side.
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    if (!InitializeAcl(acl(), aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl(), ACL_REVISION, inherit, FILE_ALL_ACCESS, sid()) ||
        !AddAccessAllowedAceEx(acl(), ACL_REVISION, inherit, FILE_ALL_ACCESS, system()))
      return GetLastError();

    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor_, sid(), FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl(), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return GetLastError();
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return ERROR_SUCCESS;
  }

  std::vector<BYTE> user_, system_, administrators_, acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the path's first folder that may be made starts: past "C:\" or "\\server\share\".
std::size_t firstComponent(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return 3;
  if (path.rfind(L"\\\\", 0) == 0) {
    std::size_t at = path.find_first_of(L"\\/", 2);                         // after the server
    if (at != std::wstring::npos) at = path.find_first_of(L"\\/", at + 1);  // after the share
    return at == std::wstring::npos ? path.size() : at + 1;
  }
  return std::wstring::npos;
}

}  // namespace

Status makePrivateFolder(const std::string& path) {
  const std::wstring target = wide(path);
  auto fail = [&](DWORD error) -> Status {
    return Error{"cannot create the folder " + path + ": " + reason(error)};
  };
  const std::size_t start = firstComponent(target);
  if (start == std::wstring::npos) return fail(ERROR_BAD_PATHNAME);
  DWORD error = ERROR_SUCCESS;
  auto descriptor = PrivateDescriptor::make(error);
  if (!descriptor) return fail(error);

  bool made = false;
  for (std::size_t cut = target.find_first_of(L"\\/", start);;
       cut = target.find_first_of(L"\\/", cut + 1)) {
    const std::wstring prefix = target.substr(0, cut);
    if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') {
      made = CreateDirectoryW(prefix.c_str(), descriptor->attributes());
      if (!made) {
        // An existing folder may answer ERROR_ALREADY_EXISTS or ERROR_ACCESS_DENIED (a drive's
        // root, a folder of the system's); only what is there counts.
        const DWORD e = GetLastError();
        if (!isFolder(prefix)) return fail(e);
      }
    }
    if (cut == std::wstring::npos) break;
  }
  if (made) return {};

  // An existing profile: the user's own is closed; another user's is not ours to use.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  error = GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &held);
  LocalMemory heldDescriptor(held);
  if (error != ERROR_SUCCESS) return fail(error);
  if (!descriptor->trusted(owner))
    return Error{"the folder " + path + " belongs to another user; it is left as it is"};
  // Private already (every start after the first): setting the DACL again would walk the whole
  // profile to hand it down.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(held, &control, &revision) && (control & SE_DACL_PROTECTED) &&
      descriptor->matches(dacl))
    return {};
  error = SetNamedSecurityInfoW(const_cast<wchar_t*>(target.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, descriptor->acl(), nullptr);
  if (error != ERROR_SUCCESS)
    return Error{"cannot make the folder " + path + " private: " + reason(error)};
  return {};
}

}  // namespace orvela::host::files

#endif
