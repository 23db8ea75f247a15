// The stand-in's plumbing: live counts, the JSON-lines log, JSON checks, the message-loop queue.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwctype>
#include <map>
#include <optional>

#include "tests/win32/standin/standin.h"

namespace orvela::standin {

// ---- Live objects ----

namespace {

// One counter for each kind, indexed by the enum's value. Static storage starts them at zero, and
// being atomic they can be changed from several threads without a lock.
std::atomic<long> counts[static_cast<int>(Kind::Count)];

}  // namespace

const char* kindName(Kind kind) {
  static const char* const names[] = {
      "Environment",
      "Controller",
      "WebView",
      "Settings",
      "Request",
      "RequestHeaders",
      "Response",
      "ResponseHeaders",
      "ResourceRequestedArgs",
      "MessageArgs",
      "NavigationStartingArgs",
      "NavigationCompletedArgs",
      "ContentLoadingArgs",
      "SourceChangedArgs",
      "NewWindowArgs",
      "PermissionArgs",
      "DownloadArgs",
      "ProcessFailedArgs",
      "Deferral",
      "Profile",
      "ContextMenu",
  };
  // Catches a kind added without its name, or a name without its kind. Only the lengths are
  // compared: two names in the wrong order still compile and would put the counts under the wrong
  // labels.
  static_assert(sizeof names / sizeof names[0] == static_cast<int>(Kind::Count));
  return names[static_cast<int>(kind)];
}

long liveObjects(Kind kind) {
  return counts[static_cast<int>(kind)];
}

// The counters are read one after another, so the sum is no single moment's value while another
// thread creates or releases objects.
long liveObjects() {
  long total = 0;
  for (const auto& c : counts) total += c;
  return total;
}

// Builds one object in the enum's order, for example {"Environment":1,"Controller":0, and so on}.
// Kinds with no live object are listed with 0 and not left out.
std::string liveObjectsJson() {
  std::string kinds = "{";
  for (int k = 0; k < static_cast<int>(Kind::Count); ++k) {
    if (k) kinds += ',';
    kinds += json(std::string_view(kindName(static_cast<Kind>(k)))) + ":" +
             std::to_string(liveObjects(static_cast<Kind>(k)));
  }
  return kinds + "}";
}

// An object that holds a Counted member is counted from that member's construction to its
// destruction. The kind is kept so that the destructor lowers the same counter.
Counted::Counted(Kind kind) : kind_(kind) {
  ++counts[static_cast<int>(kind)];
}
Counted::~Counted() {
  --counts[static_cast<int>(kind_)];
}

// ---- The log ----

namespace {

HANDLE logFile() {
  // Opened on the first call and kept for the life of the process, so a later change of the
  // variable has no effect. The initialisation of a local static is thread-safe.
  static HANDLE file = [] {
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"ORVELA_STANDIN_LOG", path, MAX_PATH * 2);
    // 0 means unset or empty. A result of at least the buffer's size is the length that would be
    // needed, so the buffer holds no usable path. Both turn logging off.
    if (!n || n >= MAX_PATH * 2) return INVALID_HANDLE_VALUE;
    // Append access alone puts each write at the file's current end, so processes sharing the log
    // do not overwrite one another. OPEN_ALWAYS keeps the lines already there, and the share flags
    // let a reader follow along.
    return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }();
  return file;
}

}  // namespace

// Returns the quotes as well as the escaped text. Bytes from 0x80 up pass through unchanged, so
// the input has to be UTF-8 for the line to be valid JSON.
std::string json(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the test for control
    // characters below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          wsprintfA(escape, "\\u%04x", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string json(std::wstring_view s) {
  return json(toUtf8(s));
}

// Three bytes give four characters, and a rest of one or two bytes is padded with '='. "M" gives
// "TQ==", "Ma" gives "TWE=", and empty input gives an empty string.
std::string base64(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i < bytes.size()) {
    // The missing bytes count as zero bits. For "M", v is 0x4D0000: v >> 18 is 19, 'T', and the
    // next six bits are 16, 'Q'.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The object stays open here; write() adds the closing brace to a copy. The event's name is thus
// the first key of the line.
Record::Record(std::string_view event) : line_("{\"ev\":" + json(event)) {}

Record& Record::add(std::string_view key, std::wstring_view value) {
  return raw(key, json(value));
}

Record& Record::add(std::string_view key, std::string_view value) {
  return raw(key, json(value));
}

Record& Record::add(std::string_view key, long long value) {
  return raw(key, std::to_string(value));
}

Record& Record::flag(std::string_view key, bool value) {
  return raw(key, value ? "true" : "false");
}

// The value goes in verbatim, so it must already be valid JSON; the key is escaped here. The other
// adders end up in this one, and a repeated key is not noticed.
Record& Record::raw(std::string_view key, std::string_view jsonValue) {
  line_ += ',';
  line_ += json(key);
  line_ += ':';
  line_ += jsonValue;
  return *this;
}

// Written as a JSON string, since JSON has no hexadecimal numbers: E_FAIL becomes "0x80004005".
Record& Record::hresult(std::string_view key, HRESULT hr) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
  return add(key, text);
}

void Record::write() {
  // Brace and newline are joined on first so that one WriteFile call carries the complete line and
  // no other writer's text lands between its parts.
  const std::string line = line_ + "}\n";
  HANDLE file = logFile();
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Notes that the host broke a rule of the interface. It does not stop anything: the caller still
// chooses the HRESULT to return.
void misuse(std::string_view what, std::string_view method) {
  Record("misuse").add("what", what).add("method", method).write();
}

// ---- JSON (RFC 8259) ----

namespace {

// A recursive-descent checker that builds no tree. i_ is the one cursor: a step that returns true
// leaves it just past what was read, and after false the whole parse is given up.
class JsonReader {
 public:
  explicit JsonReader(std::wstring_view s) : s_(s) {}

  // The whole text has to be one value, so "1 2" fails at the last test. *isString is set from the
  // first character alone and means something only together with a true result.
  bool document(std::wstring* decoded, bool* isString) {
    space();
    *isString = i_ < s_.size() && s_[i_] == L'"';
    if (!value(*isString ? decoded : nullptr, 0)) return false;
    space();
    return i_ == s_.size();
  }

 private:
  void space() {
    while (i_ < s_.size() &&
           (s_[i_] == L' ' || s_[i_] == L'\t' || s_[i_] == L'\n' || s_[i_] == L'\r'))
      ++i_;
  }
  // substr stops at the end of the text, so a cut-off "tru" compares unequal. What follows the
  // word is the caller's to check: in "truex" the x is refused there.
  bool literal(std::wstring_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool value(std::wstring* decoded, int depth) {
    // The limit bounds the recursion, so deeply nested input fails instead of using up the stack.
    // The outermost value has depth 0, so 201 nested arrays pass and the 202nd is refused.
    if (depth > 200 || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case L'{':
        return members(L'}', true, depth);
      case L'[':
        return members(L']', false, depth);
      case L'"':
        return string(decoded);
      case L't':
        return literal(L"true");
      case L'f':
        return literal(L"false");
      case L'n':
        return literal(L"null");
      default:
        return number();
    }
  }
  // An object's members or an array's elements, up to the closing bracket.
  bool members(wchar_t close, bool keyed, int depth) {
    ++i_;
    space();
    // An empty object or array is accepted only here, before the first element. After a comma
    // another element must follow, so "[1,]" fails.
    if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
    while (true) {
      space();
      if (keyed) {
        // Keys are checked but not kept, so duplicate keys are accepted.
        if (i_ >= s_.size() || s_[i_] != L'"' || !string(nullptr)) return false;
        space();
        if (i_ >= s_.size() || s_[i_] != L':') return false;
        ++i_;
        space();
      }
      if (!value(nullptr, depth + 1)) return false;
      space();
      if (i_ < s_.size() && s_[i_] == L',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
      return false;
    }
  }
  // Entered with the cursor on the opening quote. Text that ends before the closing quote fails,
  // and out may then hold the part already decoded.
  bool string(std::wstring* out) {
    ++i_;
    while (i_ < s_.size()) {
      const wchar_t c = s_[i_++];
      if (c == L'"') return true;
      if (c < 0x20) return false;
      if (c != L'\\') {
        if (out) out->push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const wchar_t e = s_[i_++];
      wchar_t plain = 0;
      switch (e) {
        case L'"':
        case L'\\':
        case L'/':
          plain = e;
          break;
        case L'b':
          plain = L'\b';
          break;
        case L'f':
          plain = L'\f';
          break;
        case L'n':
          plain = L'\n';
          break;
        case L'r':
          plain = L'\r';
          break;
        case L't':
          plain = L'\t';
          break;
        case L'u': {
          if (i_ + 4 > s_.size()) return false;
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            const wchar_t h = s_[i_++];
            if (!std::iswxdigit(h)) return false;
            v = v * 16 + (h <= L'9' ? h - L'0' : (h | 0x20) - L'a' + 10);
          }
          plain = static_cast<wchar_t>(v);
          break;
        }
        default:
          return false;
      }
      if (out) out->push_back(plain);
    }
    return false;
  }
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= L'0' && s_[i_] <= L'9') ++i_;
    return i_ > start;
  }
  // A leading zero stands alone: in "01" the 0 is the whole number and the 1 left over makes the
  // caller fail. "-", "1." and "1e" fail for want of digits.
  bool number() {
    if (i_ < s_.size() && s_[i_] == L'-') ++i_;
    if (i_ < s_.size() && s_[i_] == L'0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == L'.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == L'e' || s_[i_] == L'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == L'+' || s_[i_] == L'-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  std::wstring_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// Both outputs may be null. decoded is written only when the text is a JSON string, and is
// appended to, so it should come in empty. After a failure *isString is false.
bool parseJson(std::wstring_view text, std::wstring* decoded, bool* isString) {
  std::wstring scratch;
  bool stringValue = false;
  const bool ok = JsonReader(text).document(decoded ? decoded : &scratch, &stringValue);
  if (isString) *isString = ok && stringValue;
  return ok;
}

// ---- Dispatcher ----

namespace {

// Messages from WM_APP up are free for an application's own use. The two timers share the queue's
// window and are told apart by their ids in WM_TIMER.
constexpr UINT kRun = WM_APP + 1;
constexpr UINT_PTR kScriptTimer = 1;
constexpr UINT_PTR kRetryTimer = 2;

}  // namespace

Dispatcher& Dispatcher::get() {
  static Dispatcher* d = new Dispatcher;  // never destroyed: nothing runs at process exit
  return *d;
}

// The first call binds the queue to its thread, whose message loop then delivers the work. Later
// calls only say whether the caller is on that thread.
bool Dispatcher::start() {
  if (window_) return onThread();
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OrvelaStandInQueue";
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
  thread_ = GetCurrentThreadId();
  if (window_) SetTimer(window_, kScriptTimer, 15, nullptr);
  return window_ != nullptr;
}

// owner is a tag compared by cancel() and is not dereferenced here. The queue has no lock, so
// posting belongs on the dispatcher's own thread.
void Dispatcher::post(const void* owner, std::function<void()> fn) {
  queue_.push_back({owner, std::move(fn)});
  PostMessageW(window_, kRun, 0, 0);
}

// Drops what the owner still has queued. A task already running has left the queue and is not
// stopped. The messages posted for dropped tasks remain, and runOne returns when it finds the
// queue empty.
void Dispatcher::cancel(const void* owner) {
  // Moved out first: a task's destruction may release objects that cancel again.
  std::deque<Task> dropped;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->owner == owner) {
      dropped.push_back(std::move(*it));
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
}

void Dispatcher::runOne() {
  if (running_) {
    // A handler is pumping messages inside a callback: never call it again from in there.
    SetTimer(window_, kRetryTimer, 5, nullptr);
    return;
  }
  if (queue_.empty()) return;
  // Taken off the queue before it runs, because the task may post or cancel and so change the
  // queue.
  Task task = std::move(queue_.front());
  queue_.pop_front();
  running_ = true;
  task.fn();
  task.fn = nullptr;  // what it captured goes while still "running"
  running_ = false;
}

LRESULT CALLBACK Dispatcher::windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Dispatcher& d = get();
  switch (message) {
    case kRun:
      d.runOne();
      return 0;
    case WM_TIMER:
      if (wparam == kRetryTimer && !d.running_) {
        KillTimer(hwnd, kRetryTimer);
        // The messages that arrived while a task was running were used up without running
        // anything. One is posted again for each waiting task; a surplus one finds an empty queue.
        for (std::size_t n = d.queue_.size(); n > 0; --n) PostMessageW(hwnd, kRun, 0, 0);
      } else if (wparam == kScriptTimer && d.idle()) {
        // Marked as running so that tasks posted by the script step wait until it has returned,
        // even if it pumps messages.
        d.running_ = true;
        scriptTick();
        d.running_ = false;
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// ---- URIs ----

Engine& engine() {
  static Engine* e = new Engine;  // never destroyed, like the queue
  return *e;
}

namespace {

std::wstring savedPermissionsFile() {
  // Without a user data folder the path is empty, and the readers and writers below then keep
  // nothing.
  if (engine().userDataFolder.empty()) return {};
  return engine().userDataFolder + L"\\standin-permissions.txt";
}

// One line an answer: kind, state, origin.
std::map<std::pair<std::wstring, int>, int> readSavedPermissions() {
  std::map<std::pair<std::wstring, int>, int> saved;
  const std::wstring file = savedPermissionsFile();
  if (file.empty()) return saved;
  FILE* f = _wfopen(file.c_str(), L"r, ccs=UTF-8");
  if (!f) return saved;
  // The size leaves room for the terminator after the 2047 characters that the format allows.
  // Reading stops at the first line that does not fit, and a later line for the same origin and
  // kind replaces an earlier one.
  wchar_t origin[2048];
  int kind = 0, state = 0;
  while (fwscanf(f, L"%d %d %2047ls", &kind, &state, origin) == 3) saved[{origin, kind}] = state;
  fclose(f);
  return saved;
}

}  // namespace

std::optional<COREWEBVIEW2_PERMISSION_STATE> savedPermission(const std::wstring& origin,
                                                             COREWEBVIEW2_PERMISSION_KIND kind) {
  // Read from disk on each call, so answers written by an earlier process with the same folder
  // count too.
  const auto saved = readSavedPermissions();
  auto it = saved.find({origin, static_cast<int>(kind)});
  if (it == saved.end()) return std::nullopt;
  return static_cast<COREWEBVIEW2_PERMISSION_STATE>(it->second);
}

void savePermission(const std::wstring& origin, COREWEBVIEW2_PERMISSION_KIND kind,
                    COREWEBVIEW2_PERMISSION_STATE state) {
  const std::wstring file = savedPermissionsFile();
  if (file.empty()) return;
  // The file is rewritten from the merged map, so an origin and kind keep one line however often
  // the answer changes.
  auto saved = readSavedPermissions();
  saved[{origin, static_cast<int>(kind)}] = static_cast<int>(state);
  FILE* f = _wfopen(file.c_str(), L"w, ccs=UTF-8");
  if (!f) return;
  for (const auto& [key, value] : saved)
    fwprintf(f, L"%d %d %ls\n", key.second, value, key.first.c_str());
  fclose(f);
}

namespace {

// Empty when there is no colon or nothing stands before it. Lower-cased, so that "HTTPS:" and
// "https:" compare equal.
std::wstring schemeOf(std::wstring_view uri) {
  const std::size_t colon = uri.find(L':');
  if (colon == std::wstring_view::npos || colon == 0) return {};
  std::wstring scheme(uri.substr(0, colon));
  for (wchar_t& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  return scheme;
}

// '*' stands for any run, '?' for one character, and a backslash before either makes it literal.
// Case counts. For "a*bc" against "abxbc" the star first takes nothing, fails at 'x', then grows
// until it covers "bx".
bool glob(std::wstring_view pattern, std::wstring_view text) {
  // Iterative matcher with backtracking to the last '*'.
  std::size_t p = 0, t = 0, starP = std::wstring_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'\\' && p + 1 < pattern.size() &&
        (pattern[p + 1] == L'*' || pattern[p + 1] == L'?')) {
      // An escaped character that does not match falls through to the backtracking below and is
      // not tried as a wildcard.
      if (pattern[p + 1] == text[t]) {
        p += 2;
        ++t;
        continue;
      }
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starT = t;
      continue;
    } else if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
      continue;
    }
    // Without an earlier star a mismatch is final. Otherwise that star takes one character more
    // and the rest of the pattern is tried again from there.
    if (starP == std::wstring_view::npos) return false;
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool schemeRaisesRequests(std::wstring_view uri) {
  const std::wstring scheme = schemeOf(uri);
  if (scheme == L"http" || scheme == L"https" || scheme == L"file") return true;
  for (const CustomSchemeInfo& s : engine().schemes)
    if (_wcsicmp(s.name.c_str(), scheme.c_str()) == 0) return true;
  return false;
}

std::wstring originOf(std::wstring_view uri) {
  const std::wstring scheme = schemeOf(uri);
  bool authority = scheme == L"http" || scheme == L"https";
  // A registered scheme's own flag decides whether its addresses have a host at all; without one
  // the origin is opaque, written "null".
  for (const CustomSchemeInfo& s : engine().schemes)
    if (_wcsicmp(s.name.c_str(), scheme.c_str()) == 0) authority = s.authority;
  const std::wstring_view rest = uri.substr(std::min(uri.size(), scheme.size() + 1));
  if (!authority || rest.substr(0, 2) != L"//") return L"null";
  const std::wstring_view after = rest.substr(2);
  std::wstring host(after.substr(0, after.find_first_of(L"/?#")));
  for (wchar_t& c : host) c = static_cast<wchar_t>(std::towlower(c));
  if (host.empty()) return L"null";
  // The default port is left out of the serialisation.
  if ((scheme == L"https" && host.ends_with(L":443")) ||
      (scheme == L"http" && host.ends_with(L":80")))
    host.resize(host.rfind(L':'));
  return scheme + L"://" + host;
}

bool isSecure(std::wstring_view uri) {
  const std::wstring scheme = schemeOf(uri);
  if (scheme == L"https") return true;
  // A registered scheme counts as secure only when it is registered both as secure and with a
  // host.
  for (const CustomSchemeInfo& s : engine().schemes)
    if (_wcsicmp(s.name.c_str(), scheme.c_str()) == 0) return s.secure && s.authority;
  return false;
}

bool originMayRequest(std::wstring_view requester, std::wstring_view uri,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  // Only these carry an Origin header; "No-origin requests ... are always allowed".
  if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST &&
      context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH)
    return true;
  const std::wstring scheme = schemeOf(uri);
  const CustomSchemeInfo* registered = nullptr;
  for (const CustomSchemeInfo& s : engine().schemes)
    if (_wcsicmp(s.name.c_str(), scheme.c_str()) == 0) registered = &s;
  if (!registered) return true;  // http(s) and file: not this rule's business
  // Same origin passes at once. Otherwise the requester must match one of the patterns registered
  // with the target's scheme; an opaque requester does not get that far.
  if (requester != L"null" && requester == originOf(uri)) return true;
  if (requester == L"null") return false;  // "From any opaque origin ... no cross-origin requests"
  for (const std::wstring& allowed : registered->origins)
    if (glob(allowed, requester)) return true;
  return false;
}

bool filterMatches(std::wstring_view filter, std::wstring_view uri) {
  const std::size_t hash = uri.find(L'#');
  if (hash != std::wstring_view::npos) uri = uri.substr(0, hash);
  return !filter.empty() && glob(filter, uri);
}

}  // namespace orvela::standin
