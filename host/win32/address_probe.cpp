#include "host/win32/address_probe.h"

#include <windows.h>
// After windows.h.
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "host/win32/handles.h"
#include "host/win32/utf16.h"

namespace orvela::host::win32 {

namespace {

inline void closeInternet(HINTERNET h) {
  WinHttpCloseHandle(h);
}
using UniqueInternet = Unique<HINTERNET, closeInternet>;

ProbeOutcome outcomeOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return ProbeOutcome::NameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return ProbeOutcome::CannotConnect;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    // Cut, or closed, before a status line came: nothing usable, as an empty answer is to the
    // route (and what Wine reports for a reset once the request was sent).
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return ProbeOutcome::ConnectionReset;
    case ERROR_WINHTTP_TIMEOUT:
      return ProbeOutcome::NoAnswer;
    // Reached: the certificate or the handshake was refused (the runtime's own page is the
    // rule for those), a client certificate is asked for, or the answer's headers are too
    // large to read. The engine's load says what the user gets.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return ProbeOutcome::Reached;
    // What Wine's WinHTTP passes on from its sockets as they are.
    case WSAECONNREFUSED:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      return ProbeOutcome::CannotConnect;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return ProbeOutcome::ConnectionReset;
    case WSAETIMEDOUT:
      return ProbeOutcome::NoAnswer;
    default:
      return ProbeOutcome::Untried;
  }
}

DWORD milliseconds(std::chrono::milliseconds limit) {
  return static_cast<DWORD>(std::clamp<long long>(limit.count(), 1, 0x7fffffff));
}

}  // namespace

const char* probeOutcomeName(ProbeOutcome outcome) {
  switch (outcome) {
    case ProbeOutcome::Reached:
      return "reached";
    case ProbeOutcome::NameNotResolved:
      return "name not resolved";
    case ProbeOutcome::CannotConnect:
      return "cannot connect";
    case ProbeOutcome::ConnectionReset:
      return "connection reset";
    case ProbeOutcome::NoAnswer:
      return "no answer";
    case ProbeOutcome::Untried:
      return "untried";
  }
  return "untried";
}

namespace {

// One question in WinHTTP's asynchronous mode, shared with its callbacks, which come on
// WinHTTP's own threads: the first outcome settles it. Asynchronous so that one deadline bounds
// it all (WinHTTP's own time-outs are per step, and under Wine the wait for the answer keeps to
// none), and so that closing the request ends it wherever it waits.
struct Question {
  UniqueHandle settled{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle closed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::mutex lock;
  std::optional<ProbeOutcome> outcome;

  void settle(ProbeOutcome o) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (outcome) return;
      outcome = o;
    }
    SetEvent(settled.get());
  }
};

void CALLBACK questionStatus(HINTERNET request, DWORD_PTR context, DWORD status, void* info,
                             DWORD) {
  auto* question = reinterpret_cast<Question*>(context);
  if (!question) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!WinHttpReceiveResponse(request, nullptr)) question->settle(outcomeOf(GetLastError()));
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      question->settle(ProbeOutcome::Reached);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      question->settle(outcomeOf(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError));
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // The last callback for the request: the question may go.
      SetEvent(question->closed.get());
      break;
    default:
      break;
  }
}

// Asks, and reports the outcome as soon as it is known; returns once WinHTTP is done with the
// question (or has had long enough to be).
void ask(const std::string& address, std::chrono::milliseconds limit,
         const std::function<void(ProbeOutcome)>& report) {
  // The fragment is the document's, never sent.
  std::wstring url = toUtf16(address.substr(0, address.find('#')));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return report(ProbeOutcome::Untried);
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return report(ProbeOutcome::Untried);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  UniqueInternet session(WinHttpOpen(L"Orvela", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                     WINHTTP_FLAG_ASYNC));
  if (!session) return report(ProbeOutcome::Untried);
  const int each = static_cast<int>(milliseconds(limit));
  WinHttpSetTimeouts(session.get(), each, each, each, each);
  UniqueInternet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return report(outcomeOf(GetLastError()));
  UniqueInternet request(
      WinHttpOpenRequest(connection.get(), L"HEAD", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return report(outcomeOf(GetLastError()));
  // Any answer is enough: a redirect is not followed, no cookie, credential or sign-in of the
  // user's goes with the question.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                   WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  auto question = std::make_unique<Question>();
  if (!question->settled || !question->closed) return report(ProbeOutcome::Untried);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(question.get());
  if (WinHttpSetStatusCallback(
          request.get(), &questionStatus,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
          0) == WINHTTP_INVALID_STATUS_CALLBACK ||
      !WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
    return report(ProbeOutcome::Untried);
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, context))
    question->settle(outcomeOf(GetLastError()));
  // Nothing by the limit is no answer.
  if (WaitForSingleObject(question->settled.get(), milliseconds(limit)) != WAIT_OBJECT_0)
    question->settle(ProbeOutcome::NoAnswer);
  report(*question->outcome);
  // Closing the request ends what is under way; the question lives until its last callback.
  // (Wine's WinHTTP does not end a wait for an answer this way: its thread waits on.)
  request.reset();
  if (WaitForSingleObject(question->closed.get(), 10000) != WAIT_OBJECT_0) {
    // Never freed under a callback that may still come.
    (void)question.release();
  }
}

}  // namespace

ProbeOutcome probeAddress(const std::string& address, std::chrono::milliseconds limit) {
  ProbeOutcome outcome = ProbeOutcome::Untried;
  ask(address, limit, [&outcome](ProbeOutcome o) { outcome = o; });
  return outcome;
}

// --- Probes off the loop ---------------------------------------------------------------------

struct AddressProbes::Shared {
  std::mutex lock;
  Post post;  // empty once closed
};

namespace {

struct Task {
  std::shared_ptr<AddressProbes::Shared> shared;
  std::string address;
  std::chrono::milliseconds limit;
  std::function<void(ProbeOutcome)> done;
};

DWORD WINAPI runProbe(void* parameter) {
  std::unique_ptr<Task> task(static_cast<Task*>(parameter));
  ask(task->address, task->limit, [&task](ProbeOutcome outcome) {
    std::lock_guard<std::mutex> guard(task->shared->lock);
    if (task->shared->post)
      task->shared->post([done = std::move(task->done), outcome] { done(outcome); });
  });
  return 0;
}

}  // namespace

AddressProbes::AddressProbes(Post post) : shared_(std::make_shared<Shared>()) {
  shared_->post = std::move(post);
}

AddressProbes::~AddressProbes() {
  close();
}

void AddressProbes::close() {
  Post gone;
  std::lock_guard<std::mutex> guard(shared_->lock);
  gone = std::move(shared_->post);
  shared_->post = nullptr;
}

bool AddressProbes::start(std::string address, std::chrono::milliseconds limit,
                          std::function<void(ProbeOutcome)> done) {
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (!shared_->post) return false;
  }
  auto task = std::make_unique<Task>(Task{shared_, std::move(address), limit, std::move(done)});
  // Not waited for: a probe that blocks in the network must not hold the program's exit.
  UniqueHandle thread(CreateThread(nullptr, 0, &runProbe, task.get(), 0, nullptr));
  if (!thread) return false;
  task.release();
  return true;
}

}  // namespace orvela::host::win32
