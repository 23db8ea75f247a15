#pragma once
// A stand-in for the WebView2 engine DLL, for tests only. It implements the interfaces of
// host/win32/webview2/webview2.h as Microsoft's interface definition documents them, renders
// nothing, and records what crosses the boundary in a log of JSON lines (ORVELA_STANDIN_LOG). A
// script (ORVELA_STANDIN_SCRIPT) plays "the page": it posts messages, starts and holds
// navigations, fetches resources, resizes and closes the window. See README.md here.
//
// Every callback runs from the environment thread's message loop, one at a time, never from
// inside a call of the host.

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/com_ptr.h"
#include "host/win32/webview2/strings.h"
#include "host/win32/webview2/webview2.h"

namespace orvela::standin {

using namespace orvela::webview2;

// ---- Live objects, counted per kind ----

enum class Kind {
  Environment,
  Controller,
  WebView,
  Settings,
  Request,
  RequestHeaders,
  Response,
  ResponseHeaders,
  ResourceRequestedArgs,
  MessageArgs,
  NavigationStartingArgs,
  NavigationCompletedArgs,
  ContentLoadingArgs,
  SourceChangedArgs,
  NewWindowArgs,
  PermissionArgs,
  DownloadArgs,
  ProcessFailedArgs,
  Deferral,
  Profile,
  ContextMenu,  // items, their collection, the event's args
  Count
};

const char* kindName(Kind kind);
long liveObjects(Kind kind);
long liveObjects();
std::string liveObjectsJson();  // {"Environment":0,...}

class Counted {
 public:
  explicit Counted(Kind kind);
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted();

 private:
  Kind kind_;
};

// ---- The log ----

std::string json(std::string_view utf8);  // a JSON string literal
std::string json(std::wstring_view utf16);
std::string base64(std::string_view bytes);

// One JSON object, written as one line: Record("response").add("uri", uri).write().
class Record {
 public:
  explicit Record(std::string_view event);
  Record& add(std::string_view key, std::wstring_view value);
  Record& add(std::string_view key, std::string_view value);
  Record& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
  Record& add(std::string_view key, const wchar_t* value) {
    return add(key, std::wstring_view(value ? value : L""));
  }
  Record& add(std::string_view key, long long value);
  Record& add(std::string_view key, int value) { return add(key, static_cast<long long>(value)); }
  Record& add(std::string_view key, unsigned value) {
    return add(key, static_cast<long long>(value));
  }
  Record& add(std::string_view key, long value) { return add(key, static_cast<long long>(value)); }
  Record& add(std::string_view key, unsigned long long value) {
    return add(key, static_cast<long long>(value));
  }
  Record& flag(std::string_view key, bool value);
  Record& raw(std::string_view key, std::string_view jsonValue);
  Record& hresult(std::string_view key, HRESULT hr);
  void write();

 private:
  std::string line_;
};

// A misuse of the contract by the host (wrong thread, call after Close, deferral misuse).
void misuse(std::string_view what, std::string_view method);

// ---- JSON checks ----

// Whether text is one JSON value (RFC 8259); when it is a string, *decoded receives it.
bool parseJson(std::wstring_view text, std::wstring* decoded, bool* isString);

// ---- The environment thread's queue ----

class Dispatcher {
 public:
  static Dispatcher& get();
  bool start();  // on the environment thread; false when the window cannot be made
  bool onThread() const { return GetCurrentThreadId() == thread_; }

  // Runs fn later from the message loop; owner lets Close cancel what is still queued.
  void post(const void* owner, std::function<void()> fn);
  void cancel(const void* owner);
  bool idle() const { return !running_ && queue_.empty(); }

 private:
  static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
  void runOne();

  struct Task {
    const void* owner;
    std::function<void()> fn;
  };
  HWND window_ = nullptr;
  DWORD thread_ = 0;
  bool running_ = false;
  std::deque<Task> queue_;
};

// The script's clock: called from the dispatcher's timer when nothing else is queued.
void scriptTick();

// ---- Directives read from the script before anything runs ----

struct Directives {
  HRESULT environmentCall = S_OK;    // the export's own result
  HRESULT environmentResult = S_OK;  // what the completion handler receives
  HRESULT controllerResult = S_OK;
  bool ignoreCustomSchemes = false;        // behave like a runtime older than custom schemes
  bool completeEnvironmentAtOnce = false;  // the handler runs before the export returns
  bool readOptionsLate = false;            // the options are read after the export has returned
  bool readOptionsPartly = false;          // only the scheme registrations are read
  bool scriptsAddedLate = false;           // AddScript... completes after 30 turns of the loop
  bool holdController = false;             // controllers complete at the step complete-controller
  bool noSourceKindFilters = false;        // a runtime before ICoreWebView2_22
  HRESULT environmentResultAfterExit = S_OK;  // an environment asked for after a browser exit
  std::wstring version;  // reported browser version; default: the install folder's
};
const Directives& directives();
void loadScript();  // once, from the export

// ---- Shared state the script reads ----

struct CustomSchemeInfo {
  std::wstring name;
  bool secure = false;
  bool authority = false;
  std::vector<std::wstring> origins;
};

class WebView;
class Controller;

struct Engine {
  std::vector<CustomSchemeInfo> schemes;
  std::wstring version;
  std::vector<WebView*> webViews;  // alive, newest last
  int controllersDelivered = 0;
  int navigationsCompleted = 0;
  int hostPosts = 0;
  int responses = 0;
  int pageResults = 0;          // values the page model reported for page-eval steps
  HWND lastParent = nullptr;    // the parent of the last controller asked for
  int browserExits = 0;         // environments made before the last exit are dead
  std::wstring userDataFolder;  // the profile's folder, once made
};

// Answers the runtime keeps in its profile ("saved in the profile by default; it persists across
// sessions"): by origin and kind, in a file of the user data folder.
std::optional<COREWEBVIEW2_PERMISSION_STATE> savedPermission(const std::wstring& origin,
                                                             COREWEBVIEW2_PERMISSION_KIND kind);
void savePermission(const std::wstring& origin, COREWEBVIEW2_PERMISSION_KIND kind,
                    COREWEBVIEW2_PERMISSION_STATE state);
Engine& engine();

// Whether a request to uri raises WebResourceRequested: http, https, file and the registered
// custom schemes.
bool schemeRaisesRequests(std::wstring_view uri);
// The origin of a document at uri, serialised: scheme://host[:port] for http(s) and for custom
// schemes registered with an authority, "null" (opaque) for everything else.
std::wstring originOf(std::wstring_view uri);
// Whether a document is a secure context: https, and custom schemes registered as secure with
// an authority ("only effective when HasAuthorityComponent is also set").
bool isSecure(std::wstring_view uri);
// Whether a document of origin requester may make a request with an Origin header (XHR,
// fetch) to uri: same-origin ones always; cross-origin ones to a registered custom scheme only
// from an origin its AllowedOrigins name (never from an opaque one).
bool originMayRequest(std::wstring_view requester, std::wstring_view uri,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
// The filter's glob (* any run, ? one character, \ escapes) over the URI without its fragment.
bool filterMatches(std::wstring_view filter, std::wstring_view uri);

// ---- Objects ----

class Environment;

// Event handlers registered with add_X, called in registration order.
template <class H>
class EventList {
 public:
  HRESULT add(H* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++nextToken();
    items_.push_back({token->value, ComPtr<H>::share(handler)});
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == token.value) {
        items_.erase(it);
        break;
      }
    }
    return S_OK;
  }
  // The handlers now, so that one removed during the raise still runs this time.
  std::vector<ComPtr<H>> snapshot() const {
    std::vector<ComPtr<H>> all;
    for (const auto& item : items_) all.push_back(item.second);
    return all;
  }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }

 private:
  static INT64& nextToken() {
    static INT64 token = 0;
    return token;
  }
  std::vector<std::pair<INT64, ComPtr<H>>> items_;
};

// What the host's web resource response holds, as read back by the engine.
struct ServedResponse {
  bool answered = false;
  int status = 0;
  std::wstring reason;
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  std::string body;
};

ComPtr<ICoreWebView2Environment> makeEnvironment();
HRESULT makeResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                     ICoreWebView2WebResourceResponse** out);

class WebView;
void createController(ComPtr<ICoreWebView2Environment> environment, HWND parent,
                      ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler);
// Completes the controllers held by hold-controller; the parent of one still pending, if any.
void completeHeldControllers();
HWND pendingControllerParent();
// Top-level windows of this process a user would see: visible and not empty.
int visibleTopLevelWindows();
// The host's web views that are open (not closed, not the runtime's own pop-ups).
int openHostWebViews();

// The script's view of a web view.
WebView* currentWebView();
void pagePostMessage(WebView* view, std::wstring source, std::wstring json, bool asString);
// userInitiated: a link the user follows; false for a script, a timer or a meta refresh.
void pageNavigate(WebView* view, std::wstring uri, bool userInitiated);
// The page goes to from, whose server redirects to to.
void pageRedirect(WebView* view, std::wstring from, std::wstring to);
// The page goes to uri, whose server cannot be reached.
void pageNavigateUnreachable(WebView* view, std::wstring uri);
// history.pushState: the same document under another address.
void pageSameDocument(WebView* view, std::wstring uri);
// A link to a fragment of the document, followed by the user.
void pageFragment(WebView* view, std::wstring uri);
// A frame inside the page, showing frameUri, requests uri.
void frameFetch(WebView* view, std::wstring frameUri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                std::wstring uri);
// The newest window the runtime opened itself for a page (no host window was given).
WebView* newestRuntimePopup();
// Runs code in the page model's current document of the view (page-eval).
void pageEvaluate(WebView* view, std::wstring tag, std::wstring code);
void pageFetch(WebView* view, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, std::wstring uri);
void holdNextNavigation(WebView* view);
bool hasHeldNavigation(WebView* view);
void commitHeldNavigation(WebView* view);
std::wstring committedSource(WebView* view);
void pageSetTitle(WebView* view, std::wstring title);
void pageRequestClose(WebView* view);
void pageOpenWindow(WebView* view, std::wstring uri, bool userInitiated);
void pageNavigateFrame(WebView* view, std::wstring uri);
void pageAskPermission(WebView* view, COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri);
void pageDownload(WebView* view, std::wstring uri);
void processFails(WebView* view, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
void recordView(WebView* view);
void recordSettings(WebView* view);
void focusView(WebView* view);
// The user's real click (or Enter) on the page, whose listener then starts args' navigations
// or pop-ups ("<count> navigate|new-window <uri>"); page_input.cpp.
void pagePress(WebView* view, const std::wstring& args, bool key);
void otherProgramClick();
// A frame of frameOrigin sets top.location after the user's click in it (user initiated).
void pageNavigateTopFromFrame(WebView* view, std::wstring frameOrigin, std::wstring uri);
bool pageNavigating(WebView* view);
// A frame at frameUri calls window.open(uri) after the user's click in it (user initiated).
void pageOpenWindowFromFrame(WebView* view, std::wstring frameUri, std::wstring uri);
void pageInputArrived(WebView* view, UINT message, WPARAM wparam);
HWND rootWindow(WebView* view);

// context_menu.cpp: the page's context menu and the host's items in it.
HRESULT makeContextMenuItem(LPCWSTR label, IStream* icon, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                            ICoreWebView2ContextMenuItem** value);
std::optional<bool> contextMenuStep(const std::wstring& verb, const std::wstring& args);
void dropContextMenu();
// Raises ContextMenuRequested on the view; false when no handler was registered.
bool raiseContextMenuRequested(WebView* view, ICoreWebView2ContextMenuRequestedEventArgs* args);

// accessible_probe.cpp: the focused control as MSAA tells it (record-accessible).
std::optional<bool> accessibleStep(const std::wstring& verb);

// shell_probe.cpp: the host's windows read and driven through Win32, and the network.
std::optional<bool> shellStep(const std::wstring& verb, const std::wstring& args,
                              ULONGLONG started);
void watchAlerts();
// A loopback address's answer: nothing on success (status and body set), else why not.
std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> httpGet(const std::wstring& uri,
                                                     const std::wstring& headers, int* status,
                                                     std::string* body);
// The runtime's download of uri, run once the host let it go on, into path.
ComPtr<ICoreWebView2DownloadOperation> makeDownloadOperation(std::wstring uri);
void runDownload(ICoreWebView2DownloadOperation* operation, std::wstring path);
// Why a document at uri cannot load (nothing: it loads); *status gets a loopback answer's
// status. A loopback address is fetched for real, with the extra header lines given.
std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> documentFailure(const std::wstring& uri,
                                                             const std::wstring& headers,
                                                             int* status);

}  // namespace orvela::standin
