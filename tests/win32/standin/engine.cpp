// The stand-in's export, its environment object and the script that plays the page.

#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <cwctype>
#include <fstream>
#include <sstream>

#include "tests/win32/standin/standin.h"

namespace orvela::standin {

namespace {

// Acts as a WebView2 runtime towards the host: an exported entry point checks the call, reads the
// host's options and delivers an environment object, which in turn starts controllers. A text file
// named by ORVELA_STANDIN_SCRIPT steers it. Directive lines set how creation answers, and the
// remaining lines queue up as steps that play the page and the user. The export loads that file
// before it consults a directive, and scriptTick then works through the steps in file order,
// resuming where it stopped on each call. Wait steps poll counters in the shared engine() state,
// and what happens is logged through Record.
HMODULE thisModule = nullptr;

// The install folder's last component: <folder>\EBWebView\<arch>\EmbeddedBrowserWebView.dll.
std::wstring installVersion() {
  wchar_t path[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(thisModule, path, MAX_PATH * 2);
  std::wstring p(path, n);
  // Three cuts take off the file name, the architecture folder and EBWebView:
  // C:\a\b\EBWebView\x64\EmbeddedBrowserWebView.dll shrinks to C:\a\b, and the last component, b,
  // is the answer. A path with too few separators gives an empty string.
  for (int up = 0; up < 3; ++up) {
    const std::size_t slash = p.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L"";
    p.resize(slash);
  }
  const std::size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

// ---- The environment ----

}  // namespace

// The object the host gets from the export. Calls are accepted only on the dispatcher's thread; a
// call from another thread is logged as misuse and gets RPC_E_WRONG_THREAD. It stays usable for
// creating controllers only as long as the browser process it was made for lives.
class Environment final : public ComObject<ICoreWebView2Environment9> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!Dispatcher::get().onThread()) {
      misuse("wrong thread", "CreateCoreWebView2Controller");
      return RPC_E_WRONG_THREAD;
    }
    if (!handler) return E_INVALIDARG;
    if (generation_ != engine().browserExits) {
      // Its browser process is gone: the host needs a new environment.
      Record("create-controller-refused").write();
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    Record("create-controller")
        .add("parent", static_cast<long long>(reinterpret_cast<INT_PTR>(parentWindow)))
        .flag("parent_is_window", IsWindow(parentWindow))
        .write();
    // Both references are shared because the request can outlast this call: the hold-controller
    // directive, for one, keeps controllers pending until a complete-controller step. S_OK
    // therefore means only that the request was taken; the outcome goes to the handler.
    createController(
        ComPtr<ICoreWebView2Environment>::share(this), parentWindow,
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    if (!Dispatcher::get().onThread()) {
      misuse("wrong thread", "CreateWebResourceResponse");
      return RPC_E_WRONG_THREAD;
    }
    return makeResponse(content, statusCode, reasonPhrase, headers, response);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override {
    if (!Dispatcher::get().onThread()) {
      misuse("wrong thread", "get_BrowserVersionString");
      return RPC_E_WRONG_THREAD;
    }
    return copyToCoTask(engine().version, versionInfo);
  }
  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream* icon,
                                                  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                  ICoreWebView2ContextMenuItem** value) override {
    return makeContextMenuItem(label, icon, kind, value);
  }

 private:
  Counted counted_{Kind::Environment};
  // The number of browser exits at construction marks which browser process this object belongs
  // to. Made at 0, it refuses new controllers once the count is 1, while an environment made after
  // that exit starts with 1 and is accepted.
  int generation_ = engine().browserExits;
};

ComPtr<ICoreWebView2Environment> makeEnvironment() {
  return ComPtr<ICoreWebView2Environment>(makeObject<Environment>());
}

// ---- Script ----

namespace {

// Created on first use and never destroyed, so no static destructor can take the values away while
// the module is still running code at process end. steps() does the same.
Directives& mutableDirectives() {
  static Directives* d = new Directives;
  return *d;
}

// One queued line of the script. The line number starts at 1 and counts blank and comment lines
// too, so a number in the log matches the script in an editor.
struct Step {
  std::wstring verb;
  std::wstring args;  // the rest of the line
  std::size_t line = 0;
};

std::vector<Step>& steps() {
  static std::vector<Step>* s = new std::vector<Step>;
  return *s;
}

// Index into steps() of the step being run; it moves on only when runStep reports the step done.
// stepStarted belongs to that step and means something only while stepWaiting is true.
std::size_t nextStep = 0;
int burst = 0;  // steps still to run without letting the queue drain in between
ULONGLONG stepStarted = 0;
bool stepWaiting = false;
bool scriptOver = false;
// Applies to each step, not to the whole script. It also caps wait-ms: a wait of 20000 would be
// ended as a timeout after 15 seconds.
constexpr ULONGLONG kWaitLimitMs = 15000;

HRESULT parseHresult(const std::wstring& text) {
  // Base 0 accepts both 0x80070002 and decimal. The unsigned parse matters because failure codes
  // have the top bit set, and a signed 32-bit parse would clamp them to 0x7FFFFFFF. Text that is
  // no number gives 0, which is S_OK.
  return static_cast<HRESULT>(std::wcstoul(text.c_str(), nullptr, 0));
}

// Splits at the first space and drops just that one, so "a  b" gives "a" and a rest of " b".
// Without a space the rest is cleared. The rest is written before s is read again for the result,
// so it must not be the same string as s.
std::wstring firstWord(const std::wstring& s, std::wstring* rest) {
  const std::size_t space = s.find(L' ');
  if (space == std::wstring::npos) {
    if (rest) rest->clear();
    return s;
  }
  if (rest) *rest = s.substr(space + 1);
  return s.substr(0, space);
}

}  // namespace

const Directives& directives() {
  return mutableDirectives();
}

void loadScript() {
  static bool loaded = false;
  // Later calls return here, so a second environment, made after the browser process went,
  // continues the same script with the same directives instead of starting over.
  if (loaded) return;
  loaded = true;
  wchar_t path[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"ORVELA_STANDIN_SCRIPT", path, MAX_PATH * 2);
  // Zero means unset or empty; a value of the buffer size or more is the length that would have
  // been needed, with no usable path in the buffer. Either way there are no steps and the
  // directives keep their defaults.
  if (!n || n >= MAX_PATH * 2) {
    scriptOver = true;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Record("script-missing").add("path", path).write();
    scriptOver = true;
    return;
  }
  std::stringstream content;
  content << file.rdbuf();
  std::wstring text = toUtf16(content.str());
  std::size_t lineNumber = 0, start = 0;
  Directives& d = mutableDirectives();
  // The last line needs no newline: in "a\nb" (size 3) the starts are 0, 2 and then 4, which ends
  // the loop. After a trailing newline one empty line is seen and skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // The file is opened in binary mode, so CR LF endings arrive whole. A CR left on the line
    // would become part of the verb or the argument and no comparison would match.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (line.empty() || line[0] == L'#') continue;
    std::wstring rest;
    const std::wstring verb = firstWord(line, &rest);
    // Directives take effect wherever they stand, since the whole file is read before the first
    // step runs. When one is repeated, the last value counts.
    if (verb == L"env-call-result") {
      d.environmentCall = parseHresult(rest);
    } else if (verb == L"env-result") {
      d.environmentResult = parseHresult(rest);
    } else if (verb == L"controller-result") {
      d.controllerResult = parseHresult(rest);
    } else if (verb == L"env-result-after-exit") {
      d.environmentResultAfterExit = parseHresult(rest);
    } else if (verb == L"ignore-custom-schemes") {
      d.ignoreCustomSchemes = true;
    } else if (verb == L"env-complete-at-once") {
      d.completeEnvironmentAtOnce = true;
    } else if (verb == L"options-read-late") {
      d.readOptionsLate = true;
    } else if (verb == L"options-read-partly") {
      d.readOptionsPartly = true;
    } else if (verb == L"scripts-added-late") {
      d.scriptsAddedLate = true;
    } else if (verb == L"hold-controller") {
      d.holdController = true;
    } else if (verb == L"no-source-kind-filters") {
      d.noSourceKindFilters = true;
    } else if (verb == L"version") {
      d.version = rest;
    } else {
      // Unknown verbs are queued as well, because shellStep has verbs of its own that this loop
      // does not know. A misspelt one shows up as a script-error when its turn comes.
      steps().push_back({verb, rest, lineNumber});
    }
  }
  // A script made only of directives is over at once, so it leaves no script-done record.
  scriptOver = steps().empty();
}

namespace {

void closeRootWindow() {
  HWND root = rootWindow(currentWebView());
  // No web view (pending, or gone with the browser process): the host's window all the same.
  if (!root && IsWindow(engine().lastParent)) root = GetAncestor(engine().lastParent, GA_ROOT);
  // Posted, not sent: the host handles the close from its message loop after this code has
  // returned, just as it would a user's click on the close button.
  if (root) PostMessageW(root, WM_CLOSE, 0, 0);
}

// Runs the current step; false while it waits.
bool runStep(const Step& step) {
  Engine& e = engine();
  WebView* view = currentWebView();
  const std::wstring& a = step.args;
  const std::wstring& v = step.verb;
  // A missing or unreadable number counts as 0, so a counter wait without an argument passes at
  // once.
  auto count = [&] { return std::wcstol(a.c_str(), nullptr, 10); };

  // Both are needed: the counter tells that a controller was delivered at some point, the view
  // that there still is one now.
  if (v == L"wait-controller") return e.controllersDelivered > 0 && view;
  // Compares running totals, not events since the previous step: after one completed navigation,
  // "wait-navigations 2" waits for one more, and "wait-navigations 1" passes immediately.
  if (v == L"wait-navigations") return e.navigationsCompleted >= count();
  if (v == L"wait-host-posts") return e.hostPosts >= count();
  if (v == L"wait-responses") return e.responses >= count();
  if (v == L"wait-page-results") return e.pageResults >= count();
  if (v == L"wait-held") return view && hasHeldNavigation(view);
  if (v == L"wait-committed") return view && committedSource(view) == a;
  // Exact, unlike the counters above, because the number of open views also falls; a script can
  // wait for a pop-up to close.
  if (v == L"wait-views") return openHostWebViews() == count();
  if (v == L"wait-pending-controller") return pendingControllerParent() != nullptr;
  if (v == L"wait-ms") return GetTickCount64() - stepStarted >= static_cast<ULONGLONG>(count());
  if (v == L"burst") {
    burst = count();
    return true;
  }
  if (v == L"mark") {
    Record("mark").add("text", a).write();
    return true;
  }
  if (v == L"complete-controller") {
    completeHeldControllers();
    return true;
  }
  if (v == L"close-window") {
    closeRootWindow();
    return true;
  }
  if (v == L"close-pending-window") {
    // The window of the oldest controller still pending (a pop-up's, say).
    if (HWND parent = pendingControllerParent()) {
      PostMessageW(GetAncestor(parent, GA_ROOT), WM_CLOSE, 0, 0);
    } else {
      Record("script-error").add("line", step.line).add("error", "no pending controller").write();
    }
    return true;
  }
  if (v == L"record-counts") {
    Record("counts").add("live", liveObjects()).raw("kinds", liveObjectsJson()).write();
    return true;
  }
  // Asked before the check for a web view, so these steps also run without one. An empty result
  // means the verb is not one of its own; a false inside the result means the step is still
  // waiting.
  if (auto done = shellStep(v, a, stepStarted)) return *done;
  // The steps below act on the current view. Without one the step is logged and counts as done, so
  // the script goes on instead of running into the time limit.
  if (!view) {
    Record("script-error").add("line", step.line).add("error", "no web view").write();
    return true;
  }
  if (v == L"hold-next-navigation") {
    holdNextNavigation(view);
  } else if (v == L"commit") {
    commitHeldNavigation(view);
  } else if (v == L"navigate") {
    pageNavigate(view, a, true);
  } else if (v == L"navigate-by") {
    std::wstring uri;
    const std::wstring by = firstWord(a, &uri);  // script, timer or refresh: no gesture
    pageNavigate(view, uri, false);
    Record("navigate-by").add("by", by).add("uri", uri).write();
  } else if (v == L"redirect") {
    std::wstring to;
    const std::wstring from = firstWord(a, &to);
    pageRedirect(view, from, to);
  } else if (v == L"navigate-unreachable") {
    pageNavigateUnreachable(view, a);
  } else if (v == L"same-document") {
    pageSameDocument(view, a);
  } else if (v == L"fragment") {
    pageFragment(view, a);
  } else if (v == L"frame-fetch") {
    // Two splits for three parts: "f 7 u" gives frame f and rest "7 u", then context 7 and address
    // u. The context is the numeric value of the enumeration.
    std::wstring rest, uri;
    const std::wstring frame = firstWord(a, &rest);
    const std::wstring context = firstWord(rest, &uri);
    frameFetch(
        view, frame,
        static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(std::wcstol(context.c_str(), nullptr, 10)),
        uri);
  } else if (v == L"popup-eval") {
    std::wstring code;
    const std::wstring tag = firstWord(a, &code);
    if (WebView* popup = newestRuntimePopup()) {
      pageEvaluate(popup, tag, code);
    } else {
      Record("script-error").add("line", step.line).add("error", "no runtime pop-up").write();
    }
  } else if (v == L"popup-fetch") {
    std::wstring uri;
    const std::wstring context = firstWord(a, &uri);
    if (WebView* popup = newestRuntimePopup()) {
      pageFetch(
          popup,
          static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(std::wcstol(context.c_str(), nullptr, 10)),
          uri);
    } else {
      Record("script-error").add("line", step.line).add("error", "no runtime pop-up").write();
    }
  } else if (v == L"page-eval") {
    std::wstring code;
    const std::wstring tag = firstWord(a, &code);
    pageEvaluate(view, tag, code);
  } else if (v == L"fetch") {
    std::wstring uri;
    const std::wstring context = firstWord(a, &uri);
    pageFetch(
        view,
        static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(std::wcstol(context.c_str(), nullptr, 10)),
        uri);
  } else if (v == L"page-post-json") {
    // The last argument tells a string message from a JSON one. The sender is the address now
    // committed in the view; the -from variants let the script name another.
    pagePostMessage(view, committedSource(view), a, false);
  } else if (v == L"page-post-json-from") {
    std::wstring message;
    const std::wstring source = firstWord(a, &message);
    pagePostMessage(view, source, message, false);
  } else if (v == L"page-post-string") {
    pagePostMessage(view, committedSource(view), a, true);
  } else if (v == L"page-post-string-from") {
    std::wstring message;
    const std::wstring source = firstWord(a, &message);
    pagePostMessage(view, source, message, true);
  } else if (v == L"title") {
    pageSetTitle(view, a);
  } else if (v == L"page-close") {
    pageRequestClose(view);
  } else if (v == L"frame-navigate") {
    pageNavigateFrame(view, a);
  } else if (v == L"new-window") {
    pageOpenWindow(view, a, true);
  } else if (v == L"script-new-window") {
    pageOpenWindow(view, a, false);
  } else if (v == L"permission") {
    std::wstring uri;
    const std::wstring kind = firstWord(a, &uri);
    pageAskPermission(
        view, static_cast<COREWEBVIEW2_PERMISSION_KIND>(std::wcstol(kind.c_str(), nullptr, 10)),
        uri);
  } else if (v == L"download") {
    pageDownload(view, a);
  } else if (v == L"process-failed") {
    processFails(view, static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(count()));
  } else if (v == L"record-view") {
    recordView(view);
  } else if (v == L"record-settings") {
    recordSettings(view);
  } else if (v == L"focus-view") {
    focusView(view);
  } else if (v == L"page-click" || v == L"page-key") {
    pagePress(view, a, v == L"page-key");
  } else if (v == L"other-program-click") {
    otherProgramClick();
  } else if (v == L"frame-new-window") {
    std::wstring uri;
    const std::wstring frame = firstWord(a, &uri);
    pageOpenWindowFromFrame(view, frame, uri);
  } else if (v == L"frame-navigate-top") {
    std::wstring uri;
    const std::wstring origin = firstWord(a, &uri);
    pageNavigateTopFromFrame(view, origin, uri);
  } else if (v == L"resize") {
    // The numbers are the outer size of the top-level window, frame and caption included, so the
    // client area comes out smaller.
    std::wstring height;
    const std::wstring width = firstWord(a, &height);
    if (HWND root = rootWindow(view))
      SetWindowPos(root, nullptr, 0, 0, std::wcstol(width.c_str(), nullptr, 10),
                   std::wcstol(height.c_str(), nullptr, 10), SWP_NOMOVE | SWP_NOZORDER);
  } else {
    Record("script-error")
        .add("line", step.line)
        .add("error", "unknown step")
        .add("step", v)
        .write();
  }
  // Actions are done as soon as they are started. What they cause may still be queued, which is
  // why a script follows them with a wait step where it needs the effect.
  return true;
}

}  // namespace

// Runs as many steps as it can per call and returns when a step has to wait or has left work in
// the dispatcher's queue. The next call continues from the same state.
void scriptTick() {
  while (!scriptOver) {
    if (nextStep >= steps().size()) {
      Record("script-done").write();
      scriptOver = true;
      return;
    }
    const Step& step = steps()[nextStep];
    // Only the first try sets the clock and writes the record, so a wait polled many times logs a
    // single step and its limit runs from the start.
    if (!stepWaiting) {
      stepStarted = GetTickCount64();
      stepWaiting = true;
      Record("step").add("line", step.line).add("step", step.verb).write();
    }
    // The condition is tested before the clock, so a wait that comes true late still passes. After
    // a timeout the script is over without a script-done record.
    if (!runStep(step)) {
      if (GetTickCount64() - stepStarted > kWaitLimitMs) {
        Record("script-timeout")
            .add("line", step.line)
            .add("step", step.verb + L" " + step.args)
            .write();
        scriptOver = true;
        closeRootWindow();  // so that the host ends instead of waiting forever
      }
      return;
    }
    stepWaiting = false;
    ++nextStep;
    // The burst step does not use up its own count. After "burst 2" the next two steps each go
    // straight on to the one behind them without the idle check below. A step that waits still
    // returns above, and the count is kept for later calls.
    if (step.verb != L"burst" && burst > 0) {
      --burst;
      continue;
    }
    if (!Dispatcher::get().idle()) return;  // let what the step queued run first
  }
}

}  // namespace orvela::standin

// ---- The export ----

namespace {

using namespace orvela::standin;

// Null and empty both become an empty string, so the create-environment record carries
// user_data_folder_given to tell them apart.
std::wstring text(PCWSTR s) {
  return s ? std::wstring(s) : std::wstring();
}

// Reads the options as the runtime does while it creates the environment; the host may release
// them as soon as the export returns.
void readOptions(IUnknown* unknown) {
  Record record("environment-options");
  record.flag("given", unknown != nullptr);
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  if (unknown) ComPtr<IUnknown>::share(unknown).queryTo(options);
  record.flag("options", static_cast<bool>(options));
  // options-read-partly skips only these basic properties; the custom schemes below are still
  // read.
  if (options && !directives().readOptionsPartly) {
    CoTaskString value;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(value.put())))
      record.add("additional_browser_arguments", value.view());
    if (SUCCEEDED(options->get_Language(value.put()))) record.add("language", value.view());
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(value.put())))
      record.add("target_compatible_browser_version", value.view());
    BOOL sso = FALSE;
    if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso)))
      record.flag("allow_single_sign_on", sso);
  }
  std::string schemes = "[";
  ComPtr<ICoreWebView2EnvironmentOptions4> options4;
  // With ignore-custom-schemes the newer interface is never asked for, so the log shows options4
  // as false and an empty scheme list even when the host offers both.
  if (unknown && !directives().ignoreCustomSchemes)
    ComPtr<IUnknown>::share(unknown).queryTo(options4);
  if (options4) {
    CoTaskArray<ICoreWebView2CustomSchemeRegistration*> registrations;
    const HRESULT hr =
        options4->GetCustomSchemeRegistrations(registrations.putCount(), registrations.putArray());
    record.hresult("get_custom_scheme_registrations", hr);
    for (UINT32 i = 0; SUCCEEDED(hr) && i < registrations.size(); ++i) {
      ICoreWebView2CustomSchemeRegistration* r = registrations[i];
      if (!r) continue;
      CustomSchemeInfo info;
      CoTaskString name;
      r->get_SchemeName(name.put());
      info.name = std::wstring(name.view());
      BOOL secure = FALSE, authority = FALSE;
      r->get_TreatAsSecure(&secure);
      r->get_HasAuthorityComponent(&authority);
      info.secure = secure;
      info.authority = authority;
      CoTaskArray<LPWSTR> origins;
      if (SUCCEEDED(r->GetAllowedOrigins(origins.putCount(), origins.putArray())))
        for (UINT32 k = 0; k < origins.size(); ++k) info.origins.push_back(text(origins[k]));
      // A length above 1 means an entry already follows the opening bracket. The list grows from
      // "[" to "[{..}" to "[{..},{..}", and the closing bracket is added when the record is
      // written.
      if (schemes.size() > 1) schemes += ',';
      std::string list = "[";
      for (const auto& o : info.origins) list += (list.size() > 1 ? "," : "") + json(o);
      schemes += "{\"name\":" + json(info.name) + ",\"secure\":" + (secure ? "true" : "false") +
                 ",\"authority\":" + (authority ? "true" : "false") + ",\"origins\":" + list + "]}";
      // Last in the loop, because the move empties info and the JSON above is built from it.
      engine().schemes.push_back(std::move(info));
    }
  }
  record.flag("options4", static_cast<bool>(options4)).raw("schemes", schemes + "]").write();
}

// Creates the user data folder as the runtime would; the failure the runtime documents, if any.
HRESULT prepareUserDataFolder(PCWSTR folder) {
  // No folder given: nothing is created or logged, and that counts as success.
  if (!folder || !*folder) return S_OK;
  const int error = SHCreateDirectoryExW(nullptr, folder, nullptr);
  const DWORD attributes = GetFileAttributesW(folder);
  Record("user-data-folder")
      .add("path", folder)
      .add("error", error)
      .flag("is_folder",
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      .write();
  // "Already exists" does not say what exists, so the attributes decide: a folder is fine, while a
  // plain file of that name fails with ERROR_FILE_EXISTS.
  if (error == ERROR_SUCCESS || error == ERROR_ALREADY_EXISTS) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return S_OK;
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  }
  if (error == ERROR_FILE_EXISTS) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  if (error == ERROR_ACCESS_DENIED) return E_ACCESSDENIED;
  return HRESULT_FROM_WIN32(error);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  loadScript();
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  const HRESULT apartment = CoGetApartmentType(&type, &qualifier);
  // Written before any of the checks below, so calls that are refused appear in the log too.
  Record("create-environment")
      .flag("check_running_instance", checkRunningInstance)
      .add("runtime_type", runtimeType)
      .add("user_data_folder", text(userDataFolder))
      .flag("user_data_folder_given", userDataFolder != nullptr)
      .flag("handler", handler != nullptr)
      .add("apartment", apartment == S_OK ? static_cast<int>(type) : -1)
      .add("visible_windows", visibleTopLevelWindows())
      .write();
  if (apartment == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
  // Completions reach the host through its thread's message loop, so only single-threaded
  // apartments are accepted.
  if (FAILED(apartment) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA))
    return RPC_E_CHANGED_MODE;
  if (!handler) return E_INVALIDARG;
  // env-call-result fails the export itself and the handler is never called. env-result instead
  // lets the call succeed and hands the failure to the handler.
  if (FAILED(directives().environmentCall)) return directives().environmentCall;
  if (!Dispatcher::get().start()) return E_FAIL;
  watchAlerts();

  engine().version = directives().version.empty() ? installVersion() : directives().version;
  // A runtime keeps its own reference and may read the options when it likes.
  auto kept = ComPtr<IUnknown>::share(options);
  if (!directives().readOptionsLate) readOptions(options);
  HRESULT result = directives().environmentResult;
  // Once a browser process has exited, env-result no longer counts and env-result-after-exit takes
  // its place. A script can thus let the first creation succeed and the one after the exit fail.
  if (engine().browserExits > 0) result = directives().environmentResultAfterExit;
  if (SUCCEEDED(result)) result = prepareUserDataFolder(userDataFolder);
  if (SUCCEEDED(result) && userDataFolder) engine().userDataFolder = userDataFolder;

  auto completion =
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  // Captures by value, since it usually runs after the export has returned and the host may have
  // released its own references. The kept options are what options-read-late reads from here.
  auto complete = [completion, result, kept] {
    if (directives().readOptionsLate) readOptions(kept.get());
    ComPtr<ICoreWebView2Environment> environment;
    if (SUCCEEDED(result)) environment = makeEnvironment();
    // A good result without an object can only mean that making it failed, so the handler never
    // gets S_OK with a null environment.
    const HRESULT delivered = environment ? S_OK : (FAILED(result) ? result : E_OUTOFMEMORY);
    Record("environment-completed")
        .hresult("result", delivered)
        .flag("before_return", directives().completeEnvironmentAtOnce)
        .write();
    completion->Invoke(delivered, environment.get());
  };
  // With env-complete-at-once the handler runs inside the export, before the host has its return
  // value. Otherwise it is queued and runs later on the dispatcher's thread.
  if (directives().completeEnvironmentAtOnce) {
    complete();
  } else {
    Dispatcher::get().post(nullptr, complete);
  }
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // installVersion needs this handle: asking for the file name with a null module would give the
    // path of the host's executable instead of this DLL's.
    thisModule = instance;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    // The last record of a run: objects still counted here were not released before the module
    // went.
    Record("exit").add("live", liveObjects()).raw("kinds", liveObjectsJson()).write();
  }
  return TRUE;
}
