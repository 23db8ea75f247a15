// The installer's downloader: fetches one URL into one file over WinINet, which speaks HTTPS
// with the system's certificate store and proxy settings (Debian's NSIS ships no HTTPS-capable
// download plug-in).
//
//   download.exe URL FILE
//
// Exit status: 0 the whole body is in FILE; 1 bad arguments; 2 no connection or a transfer
// error; 3 the server answered with a status other than 200; 4 FILE cannot be written. On any
// failure FILE does not exist afterwards.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {

enum Exit : int { kOk = 0, kUsage = 1, kTransfer = 2, kStatus = 3, kWrite = 4 };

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
    HANDLE h =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) file_.reset(h);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    file_.reset();
    if (!kept_) DeleteFileW(path_.c_str());
  }

  bool opened() const { return file_ != nullptr; }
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

int download(const wchar_t* url, const wchar_t* path) {
  Internet session(
      InternetOpenW(L"Orvela-Installer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return report(L"InternetOpenW", GetLastError()), kTransfer;
  // A stalled server must not hold the installer for ever.
  DWORD timeout = 60 * 1000;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_SEND_TIMEOUT})
    InternetSetOptionW(session.get(), option, &timeout, sizeof timeout);

  // Always from the network, never a cached copy; no dialogs, no cookies. Redirects are
  // followed (the documented link is one), except from HTTPS to plain HTTP.
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE;
  Internet request(InternetOpenUrlW(session.get(), url, nullptr, 0, flags, 0));
  if (!request) return report(L"InternetOpenUrlW", GetLastError()), kTransfer;

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &size, nullptr))
    return report(L"HttpQueryInfoW", GetLastError()), kTransfer;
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
  if (!out.keep()) return report(L"FlushFileBuffers", GetLastError()), kWrite;
  return kOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputws(L"usage: download.exe URL FILE\n", stderr);
    return kUsage;
  }
  return download(argv[1], argv[2]);
}
