// The loopback connection to the page model: a reader thread hands whole lines to a message-only
// window of the environment thread, which queues them on the dispatcher.

// Winsock before windows.h, which the headers below include.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/win32/standin/page_link.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/win32/standin/standin.h"

namespace orvela::standin::page {

namespace {

// Outgoing calls each build one JSON object and pass it to send, which opens the connection on
// first use and adds the newline that ends a message. Incoming bytes are cut into lines by reader
// on its own thread, stored in Link::lines, and announced to the link's window with kLinesArrived.
// windowProc takes the waiting lines in one go and posts a handle call for each, and handle turns
// its op into a call or a record. The lock guards only lines; socket and window are set before the
// reader starts.
constexpr UINT kLinesArrived = WM_APP + 21;

struct Link {
  // Set before the attempt is made, so a failed connection is not tried again and later calls just
  // see an invalid socket.
  bool tried = false;
  SOCKET socket = INVALID_SOCKET;
  HWND window = nullptr;
  std::mutex lock;
  std::vector<std::string> lines;  // read, not yet handled
};

Link& link() {
  static Link* l = new Link;  // never destroyed: the reader may still run at process exit
  return *l;
}

void fail(std::string_view what, int error) {
  Record("page-model-error").add("error", what).add("code", error).write();
}

// A missing or non-string value becomes an empty string; handle relies on this for optional keys,
// since m["json"] on an object without that key yields null.
std::wstring wide(const nlohmann::json& value) {
  return value.is_string() ? toUtf16(value.get<std::string>()) : std::wstring();
}

void handle(const std::string& line) {
  // With exceptions switched off, a malformed line comes back as a discarded value, which the next
  // check reports instead of throwing.
  nlohmann::json m = nlohmann::json::parse(line, nullptr, false);
  if (m.is_discarded() || !m.is_object()) {
    fail("the page model sent a line that is not a JSON object", 0);
    return;
  }
  const std::string op = m.value("op", "");
  if (op == "post") {
    // Stays without a value when the key is absent, so the receiver can tell an argument that was
    // no string from an empty string.
    std::optional<std::wstring> string;
    if (m.contains("string")) string = wide(m["string"]);
    pageModelPosted(m.value("view", 0), m.value("doc", 0ull), wide(m["json"]), std::move(string));
  } else if (op == "same-document") {
    pageModelSameDocument(m.value("view", 0), m.value("doc", 0ull), wide(m["uri"]),
                          m.value("how", ""));
  } else if (op == "result") {
    // The system-wide counter, as with the controller, so that a benchmark can time the page.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    Record("page-result")
        .add("qpc", now.QuadPart)
        .add("tag", m.value("tag", ""))
        .flag("ok", m.value("ok", false))
        .raw("value", m.contains("value") ? m["value"].dump() : "null")
        .add("document", m.value("doc", 0ull))
        .write();
    ++engine().pageResults;
  } else if (op == "executed") {
    scriptExecuted(m.value("view", 0), m.value("id", 0ull), wide(m["json"]));
  } else if (op == "script-error" || op == "uncaught" || op == "model-error") {
    Record("page-" + op)
        .add("error", m.value("error", ""))
        .add("document", m.value("doc", 0ull))
        .write();
  } else {
    fail("the page model sent an unknown op", 0);
  }
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kLinesArrived) return DefWindowProcW(hwnd, message, wparam, lparam);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(link().lock);
    // Swapping keeps the lock short and empties the shared list. If the reader adds lines from two
    // reads before the first message is handled, that message takes them all and the second finds
    // nothing, which is harmless.
    lines.swap(link().lines);
  }
  for (auto& line : lines) Dispatcher::get().post(nullptr, [line] { handle(line); });
  return 0;
}

void reader(SOCKET s, HWND window) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const int got = recv(s, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    // One read may end in the middle of a line. After "ab\ncd" the loop below stores "ab" and
    // leaves "cd" here until a later read brings its newline.
    pending.append(buffer, static_cast<std::size_t>(got));
    bool any = false;
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::lock_guard<std::mutex> guard(link().lock);
      link().lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      any = true;
    }
    // One message announces all lines of this read; a read that completed no line posts nothing.
    if (any) PostMessageW(window, kLinesArrived, 0, 0);
  }
}

bool connectOnce() {
  Link& l = link();
  if (l.tried) return l.socket != INVALID_SOCKET;
  l.tried = true;
  wchar_t address[256];
  // The result is 0 when the variable is unset or empty, and the needed size when the buffer is
  // too small, so both cases leave the link off without an error record.
  const DWORD n = GetEnvironmentVariableW(L"ORVELA_STANDIN_PAGE", address, 256);
  if (!n || n >= 256) return false;
  std::string text = toUtf8(std::wstring_view(address, n));
  // Splits at the last colon: host:9000 gives the name "host" and the service "9000".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    fail("ORVELA_STANDIN_PAGE is not host:port", 0);
    return false;
  }
  WSADATA data;
  if (int error = WSAStartup(MAKEWORD(2, 2), &data)) {
    fail("WSAStartup", error);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str(), &hints,
                              &found)) {
    fail("getaddrinfo", error);
    return false;
  }
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  // A socket that could not be made counts as a failed connection, so one branch below handles
  // both.
  const int connected = s == INVALID_SOCKET
                            ? SOCKET_ERROR
                            : connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen));
  freeaddrinfo(found);
  if (connected == SOCKET_ERROR) {
    fail("connect", WSAGetLastError());
    if (s != INVALID_SOCKET) closesocket(s);
    return false;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OrvelaStandInPageLink";
  RegisterClassW(&wc);
  // The window belongs to the calling thread, so windowProc runs there, when that thread
  // dispatches messages. It must exist before the reader starts, which is handed its handle.
  l.window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  if (!l.window) {
    fail("the link's window cannot be made", static_cast<int>(GetLastError()));
    closesocket(s);
    return false;
  }
  // Assigned only once everything has succeeded; an invalid socket is how connectOnce and
  // viewClosed know that there is no link.
  l.socket = s;
  std::thread(reader, s, l.window).detach();
  Record("page-model").add("address", text).write();
  return true;
}

void send(const std::string& line) {
  if (!connectOnce()) return;
  const std::string whole = line + "\n";
  std::size_t sent = 0;
  // send may accept only part of the data, so the loop goes on from the first byte not yet taken.
  while (sent < whole.size()) {
    const int n =
        ::send(link().socket, whole.data() + sent, static_cast<int>(whole.size() - sent), 0);
    if (n == SOCKET_ERROR) {
      fail("send", WSAGetLastError());
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool enabled() {
  return connectOnce();
}

void documentCreated(int view, UINT64 document, const std::wstring& uri, const std::wstring& origin,
                     bool secure, bool webMessages, const std::vector<std::wstring>& scripts) {
  std::string list = "[";
  // The list starts as "[", so a size above 1 means that an entry is already there and a comma is
  // due.
  for (const auto& s : scripts) list += (list.size() > 1 ? "," : "") + json(s);
  send("{\"op\":\"document\",\"view\":" + std::to_string(view) +
       ",\"doc\":" + std::to_string(document) + ",\"uri\":" + json(uri) +
       ",\"origin\":" + json(origin) + ",\"secure\":" + (secure ? "true" : "false") +
       ",\"webMessages\":" + (webMessages ? "true" : "false") + ",\"scripts\":" + list + "]}");
}

void messageToPage(int view, UINT64 document, const char* kind, const std::wstring& data) {
  send("{\"op\":\"message\",\"view\":" + std::to_string(view) +
       ",\"doc\":" + std::to_string(document) + ",\"kind\":" + json(std::string_view(kind)) +
       ",\"data\":" + json(data) + "}");
}

// The tag is returned in the model's "result" line, where handle copies it into the record.
void evaluate(int view, const std::wstring& tag, const std::wstring& code) {
  send("{\"op\":\"eval\",\"view\":" + std::to_string(view) + ",\"tag\":" + json(tag) +
       ",\"code\":" + json(code) + "}");
}

// The id comes back in the "executed" line and is passed to scriptExecuted to match the answer to
// its call.
void executeScript(int view, UINT64 id, const std::wstring& code) {
  send("{\"op\":\"execute\",\"view\":" + std::to_string(view) + ",\"id\":" + std::to_string(id) +
       ",\"code\":" + json(code) + "}");
}

void addressChanged(int view, UINT64 document, const std::wstring& uri) {
  send("{\"op\":\"address\",\"view\":" + std::to_string(view) +
       ",\"doc\":" + std::to_string(document) + ",\"uri\":" + json(uri) + "}");
}

void viewClosed(int view) {
  // Looks at the socket directly, so closing a view does not open a connection just to report it.
  if (link().socket == INVALID_SOCKET) return;
  send("{\"op\":\"close\",\"view\":" + std::to_string(view) + "}");
}

}  // namespace orvela::standin::page
