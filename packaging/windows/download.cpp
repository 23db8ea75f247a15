// The installer's downloader: fetches one URL into one file over WinINet, which speaks HTTPS
// with the system's certificate store and proxy settings (Debian's NSIS ships no HTTPS-capable
// download plug-in), and checks the file's Authenticode signature before anyone runs it.
//
//   download.exe URL FILE SIGNER
//
// Redirects are followed by this program, only to HTTPS addresses. The file must carry a
// signature Windows trusts (WinVerifyTrust, revocation checked along the whole chain) whose
// signer's certificate is issued to SIGNER (its common name).
//
// Exit status: 0 the whole body is in FILE, signed by SIGNER; 1 bad arguments; 2 no connection
// or a transfer error; 3 the server answered with a status other than 200; 4 FILE cannot be
// written; 5 the file is not signed, its signature does not verify, or its signer is not SIGNER;
// 6 a redirect to an address that is not HTTPS, or too many. On any failure FILE does not exist
// afterwards.
#include <windows.h>
// After windows.h:
#include <softpub.h>
#include <wincrypt.h>
#include <wininet.h>
#include <wintrust.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {

enum Exit : int {
  kOk = 0,
  kUsage = 1,
  kTransfer = 2,
  kStatus = 3,
  kWrite = 4,
  kSignature = 5,
  kRedirect = 6
};

// Microsoft's link redirects once or twice; more is not a download that is going anywhere.
constexpr int kMaxRedirects = 10;

struct InternetCloser {
  void operator()(HINTERNET h) const { InternetCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using File = std::unique_ptr<void, HandleCloser>;

// A file that is deleted unless the download completes.
class Output {
 public:
  explicit Output(const wchar_t* path) : path_(path) {
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) file_.reset(h);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    file_.reset();
    if (!kept_) DeleteFileW(path_.c_str());
  }

  bool opened() const { return file_ != nullptr; }
  HANDLE handle() const { return file_.get(); }
  bool write(const char* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file_.get(), data, size, &written, nullptr) && written == size;
  }
  bool keep() {
    if (!FlushFileBuffers(file_.get())) return false;
    file_.reset();
    kept_ = true;
    return true;
  }

 private:
  std::wstring path_;
  File file_;
  bool kept_ = false;
};

void report(const wchar_t* what, unsigned long long code) {
  std::fwprintf(stderr, L"download: %ls (%llu)\n", what, code);
}

bool isRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttps(const std::wstring& address) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = 1;
  parts.dwHostNameLength = 1;
  return InternetCrackUrlW(address.c_str(), 0, 0, &parts) &&
         parts.nScheme == INTERNET_SCHEME_HTTPS && parts.dwHostNameLength > 0;
}

// The redirect's target, resolved against the address that answered; "" when there is none.
std::wstring location(HINTERNET request, const std::wstring& base) {
  std::wstring value(2048, L'\0');
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, value.data(), &size, nullptr)) return {};
  value.resize(size / sizeof(wchar_t));
  std::wstring combined(INTERNET_MAX_URL_LENGTH, L'\0');
  DWORD length = static_cast<DWORD>(combined.size());
  if (!InternetCombineUrlW(base.c_str(), value.c_str(), combined.data(), &length, ICU_NO_ENCODE))
    return {};
  combined.resize(length);
  return combined;
}

// Whether Windows trusts the file's Authenticode signature and its signer's certificate is
// issued to `signer`. Revocation is checked along the whole chain except the root; when no
// revocation server can be reached the check does not fail on that alone, as Windows itself
// does when it runs a signed program, but a revoked certificate does.
bool signedBy(const wchar_t* path, HANDLE handle, const wchar_t* signer) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path;
  file.hFile = handle;  // this program's own handle: nobody else can open the file meanwhile
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  bool ok = false;
  if (trust == ERROR_SUCCESS || trust == static_cast<LONG>(CERT_E_REVOCATION_FAILURE)) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signerInfo =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    // The chain's own verdict too: a root nobody trusts fails here even where WinVerifyTrust
    // lets it pass (Wine does). Not knowing a certificate's revocation is not that.
    const DWORD chainErrors =
        signerInfo && signerInfo->pChainContext
            ? signerInfo->pChainContext->TrustStatus.dwErrorStatus &
                  ~DWORD{CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION}
            : CERT_TRUST_IS_PARTIAL_CHAIN;
    if (chainErrors != 0) {
      report(L"certificate chain", chainErrors);
    } else if (signerInfo->csCertChain > 0 && signerInfo->pasCertChain &&
               signerInfo->pasCertChain[0].pCert) {
      wchar_t name[256] = {};
      CertGetNameStringW(signerInfo->pasCertChain[0].pCert, CERT_NAME_ATTR_TYPE, 0,
                         const_cast<char*>(szOID_COMMON_NAME), name, 256);
      ok = std::wcscmp(name, signer) == 0;
      if (!ok)
        std::fwprintf(stderr, L"download: signed by \"%ls\", not by \"%ls\"\n", name, signer);
    } else {
      report(L"no signer", 0);
    }
  } else {
    report(L"WinVerifyTrust", static_cast<unsigned long>(trust));
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return ok;
}

int download(const wchar_t* url, const wchar_t* path, const wchar_t* signer) {
  Internet session(
      InternetOpenW(L"Orvela-Installer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return report(L"InternetOpenW", GetLastError()), kTransfer;
  // A stalled server must not hold the installer for ever.
  DWORD timeout = 60 * 1000;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_SEND_TIMEOUT})
    InternetSetOptionW(session.get(), option, &timeout, sizeof timeout);

  // Always from the network, never a cached copy; no dialogs, no cookies. Redirects (the
  // documented link is one) are followed here, not by WinINet, so that each target is checked.
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE |
                      INTERNET_FLAG_NO_AUTO_REDIRECT;
  std::wstring address = url;
  Internet request;
  DWORD status = 0;
  DWORD size = 0;
  for (int redirects = 0;; ++redirects) {
    request.reset(InternetOpenUrlW(session.get(), address.c_str(), nullptr, 0, flags, 0));
    if (!request) return report(L"InternetOpenUrlW", GetLastError()), kTransfer;
    size = sizeof status;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr))
      return report(L"HttpQueryInfoW", GetLastError()), kTransfer;
    if (!isRedirect(status)) break;
    if (redirects == kMaxRedirects) return report(L"too many redirects", redirects), kRedirect;
    std::wstring next = location(request.get(), address);
    if (!isHttps(next)) {
      std::fwprintf(stderr, L"download: redirect to %ls refused: not HTTPS\n", next.c_str());
      return kRedirect;
    }
    address = std::move(next);
  }
  if (status != HTTP_STATUS_OK) return report(L"HTTP status", status), kStatus;

  // A connection that ends early also ends the body: compare with the announced length.
  DWORD announced = 0;
  size = sizeof announced;
  const bool has_length =
      HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced,
                     &size, nullptr);

  Output out(path);
  if (!out.opened()) return report(L"CreateFileW", GetLastError()), kWrite;
  static char buffer[64 * 1024];
  unsigned long long total = 0;
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(request.get(), buffer, sizeof buffer, &read))
      return report(L"InternetReadFile", GetLastError()), kTransfer;
    if (read == 0) break;
    if (!out.write(buffer, read)) return report(L"WriteFile", GetLastError()), kWrite;
    total += read;
  }
  if (has_length && total != announced)
    return report(L"body shorter than announced", total), kTransfer;
  if (!FlushFileBuffers(out.handle())) return report(L"FlushFileBuffers", GetLastError()), kWrite;
  // Checked while this program still holds the file open for writing, so that nobody changes it
  // in between; it is closed (and kept) only once its signature is known.
  if (!signedBy(path, out.handle(), signer)) return kSignature;
  if (!out.keep()) return report(L"CloseHandle", GetLastError()), kWrite;
  return kOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 || *argv[3] == L'\0') {
    std::fputws(L"usage: download.exe URL FILE SIGNER\n", stderr);
    return kUsage;
  }
  return download(argv[1], argv[2], argv[3]);
}
