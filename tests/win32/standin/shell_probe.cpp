// What a test reads of the host's own windows and how it acts on them like a user, from inside
// the host's process but through Win32 only: the windows under the host's top-level window
// (class, text, rectangle, styles, focus), real input through SendInput, and the alerts the host
// raises for assistive technology. Also the network as far as the shell needs it: loopback
// addresses are really fetched, and names under .invalid never resolve (RFC 6761).

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cwctype>
#include <optional>

#include "tests/win32/standin/standin.h"

namespace orvela::standin {

namespace {

// Test steps enter through shellStep, which looks up the host's windows afresh, then records their
// state, checks a condition once or sends real input to them. The window tree is read from root(),
// which remembers the last top-level window in lastRoot. The network half answers whether a
// document may load: documentFailure uses up a failure set by an earlier step, refuses reserved
// names, and lets httpGet fetch loopback addresses. Downloads use the same httpGet, then write the
// body to disk and report progress through steps queued on the dispatcher.
std::string rectJson(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

// For a window of the same process this sends WM_GETTEXT, so the text of child controls is read
// too. Text beyond 1023 characters is cut, and a window without text gives an empty string.
std::wstring windowText(HWND window) {
  wchar_t buffer[1024];
  const int n = GetWindowTextW(window, buffer, 1024);
  return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring className(HWND window) {
  wchar_t buffer[256];
  const int n = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The host's top-level window; the last one seen once no web view is left (its engine went).
HWND lastRoot = nullptr;
// Also called for its side effect alone: each call refreshes lastRoot while a web view still
// exists. A remembered window that has since been destroyed gives null.
HWND root() {
  if (HWND r = rootWindow(currentWebView())) lastRoot = r;
  return IsWindow(lastRoot) ? lastRoot : nullptr;
}

// The host's windows under its top-level window, depth first in Z order (the order Tab and a
// screen reader take).
void collect(HWND parent, std::vector<HWND>& out) {
  // Each child is stored before its own children: with A holding A1, and B after A, the result is
  // A, A1, B.
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    out.push_back(child);
    collect(child, out);
  }
}

std::vector<HWND> windows() {
  std::vector<HWND> all;
  if (HWND r = root()) collect(r, all);
  return all;
}

// The text must match exactly, while the class is compared without case, as Windows itself treats
// class names. An empty class accepts every window, and of several matches the first in Z order
// wins.
HWND findVisible(std::wstring_view text, std::wstring_view klass = {}) {
  for (HWND w : windows()) {
    if (!IsWindowVisible(w)) continue;
    if (!klass.empty() && _wcsicmp(className(w).c_str(), std::wstring(klass).c_str()) != 0)
      continue;
    if (windowText(w) == text) return w;
  }
  return nullptr;
}

void recordWindows() {
  HWND r = root();
  if (!r) return;
  RECT client{};
  GetClientRect(r, &client);
  std::string list = "[";
  // GetFocus sees only the calling thread's input queue, so the focus is null when it lies in
  // another program.
  HWND focus = GetFocus();
  for (HWND w : windows()) {
    RECT rect{};
    GetWindowRect(w, &rect);
    // Turns the screen rectangle, taken as two points, into the root's client coordinates: a left
    // edge at 130 with the client area starting at 100 becomes 30. The record thus does not depend
    // on where the host stands on the screen.
    MapWindowPoints(HWND_DESKTOP, r, reinterpret_cast<POINT*>(&rect), 2);
    const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(w, GWL_EXSTYLE);
    // The parent's text is recorded only for deeper windows; those directly under the root get an
    // empty one.
    HWND parent = GetParent(w);
    if (list.size() > 1) list += ",";
    list += "{\"class\":" + json(className(w)) + ",\"text\":" + json(windowText(w)) +
            ",\"rect\":" + rectJson(rect) +
            ",\"visible\":" + (IsWindowVisible(w) ? "true" : "false") +
            ",\"tabstop\":" + ((style & WS_TABSTOP) ? "true" : "false") +
            ",\"controlparent\":" + ((exStyle & WS_EX_CONTROLPARENT) ? "true" : "false") +
            ",\"focused\":" + (w == focus ? "true" : "false") +
            ",\"parent_text\":" + json(parent && parent != r ? windowText(parent) : L"") + "}";
  }
  Record("windows")
      .raw("client", rectJson(client))
      .raw("list", list + "]")
      .add("focus_class", focus ? className(focus) : L"")
      .add("focus_text", focus ? windowText(focus) : L"")
      .write();
}

void foreground(HWND r) {
  // Returning early keeps a stray Alt press away from a window already in front, where it could
  // move the focus to a menu.
  if (GetForegroundWindow() == r) return;
  INPUT alt[2]{};
  alt[0].type = INPUT_KEYBOARD;
  alt[0].ki.wVk = VK_MENU;
  alt[1] = alt[0];
  alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
  // Windows restricts which process may take the foreground, and recent input is one of the things
  // it weighs, so an Alt tap goes just before the request.
  SendInput(2, alt, sizeof(INPUT));
  SetForegroundWindow(r);
}

bool click(std::wstring_view text) {
  // Only windows of class Button count, so a label with the same text is not clicked. Without a
  // match no input is sent.
  HWND button = findVisible(text, L"Button");
  if (!button) return false;
  foreground(root());
  RECT rect{};
  GetWindowRect(button, &rect);
  const int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN),
            height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  INPUT input[3]{};
  for (auto& i : input) {
    i.type = INPUT_MOUSE;
    // Absolute mouse input runs from 0 to 65535 across the whole virtual desktop. Subtracting left
    // makes the position count from 0 even when a monitor lies left of the primary one. With left
    // 0 and width 1920, x = 960 becomes 960 * 65535 / 1919, rounded to 32785.
    i.mi.dx = MulDiv(x - left, 65535, width - 1);
    i.mi.dy = MulDiv(y - top, 65535, height - 1);
    i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  }
  input[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
  input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  // True means that all three events were put into the input stream, not that the button has
  // handled them yet.
  return SendInput(3, input, sizeof(INPUT)) == 3;
}

// "ctrl+shift+r", "alt+left", "f5", "tab", "escape", "xbutton1".
bool pressKeys(std::wstring combo) {
  for (auto& c : combo) c = static_cast<wchar_t>(std::towlower(c));
  std::vector<WORD> modifiers;
  std::wstring key = combo;
  for (;;) {
    const std::size_t plus = key.find(L'+');
    // Stops at the last part, which is the key itself: "ctrl+shift+r" leaves control and shift in
    // modifiers and "r" in key.
    if (plus == std::wstring::npos || plus + 1 == key.size()) break;
    const std::wstring m = key.substr(0, plus);
    key = key.substr(plus + 1);
    if (m == L"ctrl") modifiers.push_back(VK_CONTROL);
    if (m == L"shift") modifiers.push_back(VK_SHIFT);
    if (m == L"alt") modifiers.push_back(VK_MENU);
  }
  foreground(root());
  std::vector<INPUT> input;
  if (key == L"xbutton1" || key == L"xbutton2") {
    // Over the page, lower right of the window's middle (below any bar).
    RECT r{};
    GetWindowRect(root(), &r);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx =
        MulDiv((r.left + r.right) / 2 - GetSystemMetrics(SM_XVIRTUALSCREEN), 65535, width - 1);
    // Three quarters of the way down: a window from 100 to 900 gives (100 + 2700) / 4 = 700.
    move.mi.dy =
        MulDiv((r.top + 3 * r.bottom) / 4 - GetSystemMetrics(SM_YVIRTUALSCREEN), 65535, height - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    // The pointer has to be over the page before the button goes down, because mouse buttons go to
    // the window under it.
    SendInput(1, &move, sizeof(INPUT));
    INPUT down{};
    down.type = INPUT_MOUSE;
    down.mi.mouseData = key == L"xbutton1" ? XBUTTON1 : XBUTTON2;
    down.mi.dwFlags = MOUSEEVENTF_XDOWN;
    // Copying keeps mouseData, which names the button; the release needs it as much as the press.
    INPUT up = down;
    up.mi.dwFlags = MOUSEEVENTF_XUP;
    input = {down, up};
    return SendInput(2, input.data(), sizeof(INPUT)) == 2;
  }
  static const std::pair<const wchar_t*, WORD> named[] = {
      {L"tab", VK_TAB},
      {L"escape", VK_ESCAPE},
      {L"enter", VK_RETURN},
      {L"space", VK_SPACE},
      {L"left", VK_LEFT},
      {L"right", VK_RIGHT},
      {L"f5", VK_F5},
      {L"f6", VK_F6},
      {L"plus", VK_OEM_PLUS},
      {L"minus", VK_OEM_MINUS},
      {L"browserback", VK_BROWSER_BACK},
  };
  WORD vk = 0;
  for (const auto& [name, code] : named)
    if (key == name) vk = code;
  // Letters and digits have virtual key codes equal to their upper-case ASCII characters, so "r"
  // is sent as 'R'.
  if (!vk && key.size() == 1) vk = static_cast<WORD>(std::towupper(key[0]));
  if (!vk) return false;
  auto stroke = [&](WORD code, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = code;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
    if (up) i.ki.dwFlags = KEYEVENTF_KEYUP;
    // The arrow keys share their scan codes with keys on the numeric pad; the extended flag tells
    // them apart.
    if (code == VK_LEFT || code == VK_RIGHT) i.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    input.push_back(i);
  };
  // Modifiers go down first and come up last, in reverse. "ctrl+shift+r" becomes six events: ctrl
  // down, shift down, r down, r up, shift up, ctrl up. They are sent in one call so that no other
  // input gets in between.
  for (WORD m : modifiers) stroke(m, false);
  stroke(vk, false);
  stroke(vk, true);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) stroke(*it, true);
  return SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT)) == input.size();
}

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                         DWORD) {
  if (event != EVENT_SYSTEM_ALERT) return;
  // Called only to refresh lastRoot while the alert's window tree still exists.
  root();
  Record("alert")
      .add("text", window ? windowText(window) : L"")
      .add("class", window ? className(window) : L"")
      .add("object", static_cast<long long>(object))
      .add("child", static_cast<long long>(child))
      .write();
}

// The next web document fails with this status (a refused certificate, say).
std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> nextFailure;

// Gives the web view a fixed name, "page", and any other window its text, so wait-focus and
// record-focus speak of the focus in the same words.
std::wstring focusDescription() {
  HWND focus = GetFocus();
  if (!focus) return L"";
  if (className(focus) == L"OrvelaStandInView") return L"page";
  return windowText(focus);
}

}  // namespace

void watchAlerts() {
  // The static makes repeated calls install a single hook. It covers all threads of this process
  // only, and being out of context it calls back on the installing thread, which must keep
  // dispatching messages.
  static HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, onWinEvent,
                      GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  (void)hook;
}

// No value means that the verb is not one of these, false that a wait condition does not hold yet,
// and true that the step is done.
std::optional<bool> shellStep(const std::wstring& verb, const std::wstring& args,
                              ULONGLONG started) {
  (void)started;
  root();
  if (auto menu = contextMenuStep(verb, args)) return menu;
  if (auto accessible = accessibleStep(verb)) return accessible;
  if (verb == L"record-windows") {
    recordWindows();
    return true;
  }
  // The wait verbs test the current state once and return; they never block here.
  if (verb == L"wait-window") return findVisible(args) != nullptr;
  if (verb == L"wait-no-window") return findVisible(args) == nullptr;
  if (verb == L"wait-focus") return focusDescription() == args;
  if (verb == L"click") {
    // A click that could not be sent still completes the step; the record's "sent" flag tells the
    // test.
    Record("click").add("text", args).flag("sent", click(args)).write();
    return true;
  }
  if (verb == L"key") {
    Record("key").add("keys", args).flag("sent", pressKeys(args)).write();
    return true;
  }
  if (verb == L"fail-next-document") {
    // Stays set until documentFailure meets an http or https address, and a second such step
    // before that replaces it.
    nextFailure =
        static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(std::wcstol(args.c_str(), nullptr, 10));
    return true;
  }
  if (verb == L"close-host") {
    // Posted rather than sent, so this step returns before the host begins to close.
    if (HWND r = root()) PostMessageW(r, WM_CLOSE, 0, 0);
    return true;
  }
  if (verb == L"record-top-level") {
    Record("top-level").add("visible", visibleTopLevelWindows()).write();
    return true;
  }
  if (verb == L"record-focus") {
    Record("focus").add("text", focusDescription()).write();
    return true;
  }
  return std::nullopt;
}

// ---- The network ----

namespace {

// host and port of an http://127.x.y.z:port/ address; nothing for any other.
bool loopbackTarget(const std::wstring& uri, std::string* host, int* port, std::string* path) {
  const std::wstring prefix = L"http://127.";
  if (uri.rfind(prefix, 0) != 0) return false;
  const std::string u = toUtf8(uri).substr(7);
  const std::size_t slash = u.find('/');
  const std::string authority = u.substr(0, slash);
  *path = slash == std::string::npos ? "/" : u.substr(slash);
  // The fragment is the browser's own business and is not part of an HTTP request.
  const std::size_t hash = path->find('#');
  if (hash != std::string::npos) path->resize(hash);
  const std::size_t colon = authority.find(':');
  *host = authority.substr(0, colon);
  *port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
  return true;
}

// Must accept the same prefix as loopbackTarget; otherwise documentFailure would pass httpGet an
// address that it answers with "name not resolved".
bool isLoopback(const std::wstring& uri) {
  return uri.rfind(L"http://127.", 0) == 0;
}

}  // namespace

// No value means that the server answered, whatever the status, so a 404 is no error here and
// callers must look at status too. On an error status is 0 and body is left untouched.
std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> httpGet(const std::wstring& uri,
                                                     const std::wstring& headers, int* status,
                                                     std::string* body) {
  *status = 0;
  std::string host, path;
  int port = 0;
  if (!loopbackTarget(uri, &host, &port, &path))
    return COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
  // Winsock is started once, on the first fetch, and the outcome is kept for later ones.
  static bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR;
  // In milliseconds; it limits each wait for data, so a silent server cannot hold the calling
  // thread forever in recv.
  DWORD timeout = 5000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    Record("fetch").add("uri", uri).add("error", "cannot connect").write();
    return COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  }
  // HTTP/1.0 lets the server mark the end of the body by closing the connection, which is what the
  // read loop waits for. Each line in headers must bring its own line end, because the last one
  // here makes the blank line that ends the request.
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) +
                        "\r\n" + toUtf8(headers) + "\r\n";
  send(s, request.data(), static_cast<int>(request.size()), 0);
  std::string answer;
  char buffer[4096];
  for (;;) {
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  closesocket(s);
  if (answer.rfind("HTTP/", 0) != 0) {
    Record("fetch").add("uri", uri).add("error", "no answer").write();
    return COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET;
  }
  // In "HTTP/1.0 404 Not Found" the number follows the first space, and atoi stops at the next
  // one, giving 404.
  const std::size_t space = answer.find(' ');
  *status = std::atoi(answer.c_str() + space + 1);
  // The body starts after the 4 characters of the blank line; an answer without one has an empty
  // body.
  const std::size_t headEnd = answer.find("\r\n\r\n");
  *body = headEnd == std::string::npos ? std::string() : answer.substr(headEnd + 4);
  Record("fetch").add("uri", uri).add("status", *status).write();
  return std::nullopt;
}

// No value means that the document may load. The order matters: a failure set by a step comes
// before the name check and the real fetch, so a document failed on purpose never reaches the
// server.
std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> documentFailure(const std::wstring& uri,
                                                             const std::wstring& headers,
                                                             int* status) {
  *status = 0;
  // Other schemes, such as about:blank, pass by and leave the failure set for the next web
  // document.
  if (nextFailure && (uri.rfind(L"http://", 0) == 0 || uri.rfind(L"https://", 0) == 0)) {
    const auto failure = *nextFailure;
    nextFailure.reset();
    return failure;
  }
  // https://name.invalid/ and the like: RFC 6761 reserves the name for what never resolves.
  const std::size_t scheme = uri.find(L"://");
  if (scheme != std::wstring::npos) {
    // Cuts the address down to its host: shop.invalid:8443/a?b loses the path, then the port, and
    // "shop.invalid" is left to compare.
    std::wstring authority = uri.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of(L"/?#"));
    authority = authority.substr(0, authority.find(L':'));
    // The length is checked first because size() - 8 would wrap around for a shorter name.
    if (authority.size() >= 8 && authority.compare(authority.size() - 8, 8, L".invalid") == 0)
      return COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
  }
  // Only the status and the failure matter here; the fetched body is dropped.
  std::string body;
  if (!isLoopback(uri)) return std::nullopt;
  return httpGet(uri, headers, status, &body);
}

}  // namespace orvela::standin

// ---- Downloads ----

namespace orvela::standin {

namespace {

// A download the engine runs once the host lets it: the bytes come from the loopback server and
// are written to the result path the host chose, in two parts, as the runtime writes its file.
class DownloadOperation final : public ComObject<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE
  add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return bytesChanged_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    return bytesChanged_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return stateChanged_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return stateChanged_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copyToCoTask(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* v) override {
    return copyToCoTask(std::wstring(), v);
  }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* v) override {
    return copyToCoTask(std::wstring(L"application/octet-stream"), v);
  }
  // Reads -1 until run has fetched the whole body and knows its size.
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* v) override {
    if (!v) return E_POINTER;
    *v = total_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* v) override {
    if (!v) return E_POINTER;
    *v = received_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override {
    return copyToCoTask(path_, v);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* v) override {
    if (!v) return E_POINTER;
    *v = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    // Calls finish directly, so the state handlers run before Cancel returns. After the download
    // has ended, Cancel changes nothing and still succeeds.
    if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) finish(false, "cancelled");
    return S_OK;
  }

  // Fetches the whole body on the calling thread before returning; only the writing and the final
  // state are spread over the dispatcher's queue.
  void run(std::wstring path) {
    path_ = std::move(path);
    int status = 0;
    // httpGet gives a value on failure, so this catches both a broken connection and any answer
    // other than 200.
    if (httpGet(uri_, L"", &status, &body_) || status != 200) {
      // Posted so that the host's handlers run later from the queue, not inside the call that
      // started the download.
      Dispatcher::get().post(this, [self = ComPtr<DownloadOperation>::share(this)] {
        self->finish(false, "network");
      });
      return;
    }
    total_ = static_cast<INT64>(body_.size());
    // The engine writes its file where the host said, whatever is there.
    file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    Record("download-file")
        .add("path", path_)
        .flag("opened", file_ != INVALID_HANDLE_VALUE)
        .write();
    // Rounds down, and the second part takes the rest: 5 bytes are written as 2 and then 3.
    const std::size_t half = body_.size() / 2;
    // Each posted step holds a reference, so the object outlives the host's own until the last
    // step has run.
    auto self = ComPtr<DownloadOperation>::share(this);
    Dispatcher::get().post(this, [self, half] { self->write(0, half); });
    Dispatcher::get().post(this, [self, half] { self->write(half, self->body_.size() - half); });
    Dispatcher::get().post(this, [self] { self->finish(true, "done"); });
  }

 private:
  void write(std::size_t from, std::size_t count) {
    // Steps already queued when the download is cancelled or fails end here without touching the
    // file.
    if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
    DWORD written = 0;
    // A file that could not be opened in run is reported at this point, as a write failure.
    if (file_ == INVALID_HANDLE_VALUE ||
        !WriteFile(file_, body_.data() + from, static_cast<DWORD>(count), &written, nullptr)) {
      finish(false, "cannot write");
      return;
    }
    // Updated before the handlers run, so get_BytesReceived already includes this part.
    received_ += written;
    for (const auto& h : bytesChanged_.snapshot())
      h->Invoke(static_cast<ICoreWebView2DownloadOperation*>(this), nullptr);
  }
  void finish(bool ok, const char* why) {
    // The first end wins: after a cancel, the queued finish(true) returns here and no second state
    // change is reported.
    if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
    // The handle must be closed before the delete below, since it was opened without delete
    // sharing. Exchanging it marks the file as closed.
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
    // A failed download's partial file goes, as the runtime removes it.
    if (!ok && !path_.empty()) DeleteFileW(path_.c_str());
    // Set before the handlers are called, so get_State shows them the final state and a Cancel
    // from inside one does nothing.
    state_ = ok ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    Record("download-state")
        .add("uri", uri_)
        .add("state", static_cast<int>(state_))
        .add("why", why)
        .add("bytes", static_cast<long long>(received_))
        .write();
    for (const auto& h : stateChanged_.snapshot())
      h->Invoke(static_cast<ICoreWebView2DownloadOperation*>(this), nullptr);
    // No more events follow, and letting the handlers go frees whatever they hold, which may
    // include this operation.
    bytesChanged_.clear();
    stateChanged_.clear();
  }

  std::wstring uri_, path_;
  std::string body_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  INT64 total_ = -1, received_ = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  EventList<ICoreWebView2BytesReceivedChangedEventHandler> bytesChanged_;
  EventList<ICoreWebView2StateChangedEventHandler> stateChanged_;
};

}  // namespace

ComPtr<ICoreWebView2DownloadOperation> makeDownloadOperation(std::wstring uri) {
  return ComPtr<ICoreWebView2DownloadOperation>(makeObject<DownloadOperation>(std::move(uri)));
}

// The cast is unchecked: operation must come from makeDownloadOperation and must not be null.
void runDownload(ICoreWebView2DownloadOperation* operation, std::wstring path) {
  static_cast<DownloadOperation*>(operation)->run(std::move(path));
}

}  // namespace orvela::standin
