// A tiny WebView2 host built on host/win32/webview2 only, for the tests under Wine: it finds and
// loads the runtime, registers the "orvela" scheme, opens a window with a controller, injects a
// script, serves a small fixed table over WebResourceRequested (one answer deferred, one missing
// path), answers each web message with a reply and closes everything when its window closes.
//
//   test_host.exe find                     prints the runtime found, or the error
//   test_host.exe run <user data folder>   the host; "failed: <description>" and status 1 on error
//   options for run: --no-scheme (options without registrations), --no-options (none at all),
//   and faults the stand-in must notice: --leak (keeps a web view reference), --call-after-close,
//   --wrong-thread (a controller call from another thread), --no-close (releases without Close);
//   --pump runs a nested message loop inside each web message handler (a modal dialog would);
//   --no-web-messages turns web messages off before the first page and posts to it once loaded;
//   --leave-new-windows neither handles a new window nor gives one (the runtime opens its own)
//
// It prints what it sees on stdout, one line each, and "host-live <n>" at the end: how many of
// its own COM objects are still alive.

#include <windows.h>

#include <shlwapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/com_ptr.h"
#include "host/win32/webview2/environment_options.h"
#include "host/win32/webview2/hresult.h"
#include "host/win32/webview2/loader.h"
#include "host/win32/webview2/strings.h"
#include "host/win32/webview2/webview2.h"

using namespace orvela::webview2;

namespace {

// Flushes after each line, because stdout is fully buffered when it goes to a pipe: without this,
// lines already printed would be lost if the process died, and a reader waiting for one would not
// see it in time.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminating null fit in the 8 bytes. The unsigned test above keeps
      // UTF-8 bytes, negative where char is signed, out of this branch, so c is 0 to 0x1f here and
      // prints as exactly four digits.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

constexpr wchar_t kRoot[] = L"orvela://localhost/";
// Posted to the host window so that an event handler can return first and its deferred work runs
// from windowProc on a later turn of the loop.
constexpr UINT kCompleteDeferred = WM_APP + 7;
constexpr UINT kRunLater = WM_APP + 8;

// One answer of the table. The reason and headers point at string literals and need no freeing,
// while the body owns its bytes and may contain zeros. The deferred flag sends the answer through
// Host::pending instead of straight back from onResource.
struct Served {
  int status;
  const wchar_t* reason;
  const wchar_t* headers;
  std::string body;
  bool deferred;
};

// The fixed table; everything else is 404 with no body.
bool lookup(const std::wstring& uri, Served* out) {
  // All 256 byte values once, zero included, so a step that stops at a null or converts text on
  // the way would change the body.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The query and fragment do not take part in the match: a root address ending in ?x=1 still gets
  // the index page. With neither present, find_first_of gives npos and substr keeps the whole
  // address.
  const std::wstring path = uri.substr(0, uri.find_first_of(L"?#"));
  if (path == L"orvela://localhost/" || path == L"orvela://localhost/index.html") {
    *out = {200, L"OK",
            L"Content-Type: text/html; charset=utf-8\r\n"
            L"Content-Security-Policy: default-src 'self'\r\nCache-Control: no-store",
            "<!doctype html><title>Teste</title><p>ol\xC3\xA1</p>", false};
    return true;
  }
  if (path == L"orvela://localhost/late.js") {
    *out = {200, L"OK", L"Content-Type: text/javascript; charset=utf-8", "window.late = 1;\n",
            true};
    return true;
  }
  if (path == L"orvela://localhost/bytes.bin") {
    *out = {200, L"OK", L"Content-Type: application/octet-stream", bytes, false};
    return true;
  }
  // Leaves out untouched on a miss; the caller fills in the 404 itself.
  return false;
}

// State shared by windowProc and the WebView2 callbacks, which reach it through the one global
// below. The COM pointers are filled in order: environment, then controller, then webView, and
// closeEverything empties them again.
struct Host {
  HWND window = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webView;
  // Deferred answers waiting for the next turn of the message loop.
  struct Pending {
    // Holds a reference to the event arguments, since the response is put on them after the
    // handler that received them has returned.
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    Served served;
  };
  std::vector<Pending> pending;
  std::vector<std::function<void()>> later;  // run on the next turn of the message loop
  // Exit code of the run. WM_DESTROY passes it to PostQuitMessage, and run() returns it.
  int status = 0;
  // Set at the first completed navigation, so that later ones do not run the title script again.
  bool executed = false;
  bool leak = false, callAfterClose = false, wrongThread = false, noClose = false, pump = false;
  bool noWebMessages = false, leaveNewWindows = false;
  int messages = 0;
};

Host host;

// Reports an error and starts the shutdown without running it here. WM_CLOSE is posted, not sent,
// so the callback that failed returns to the runtime before closeEverything releases anything. The
// status is set first because WM_DESTROY reads it.
void fail(const std::string& description) {
  std::fprintf(stderr, "failed: %s\n", description.c_str());
  std::fflush(stderr);
  host.status = 1;
  if (host.window) {
    PostMessageW(host.window, WM_CLOSE, 0, 0);
  } else {
    PostQuitMessage(1);
  }
}

// Builds a response from a table entry. An empty body, as in the 404, gives a null content stream.
// On failure the error is printed and the result is null, which both callers then hand to
// put_Response.
ComPtr<ICoreWebView2WebResourceResponse> makeResponse(const Served& served) {
  ComPtr<IStream> content;
  if (!served.body.empty()) {
    // SHCreateMemStream copies the bytes, so served need not outlive the response. It returns a
    // reference the caller owns, hence adopt and not share, which would add a second one and leak
    // the stream.
    content = ComPtr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(served.body.data()), static_cast<UINT>(served.body.size())));
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT hr = host.environment->CreateWebResourceResponse(
      content.get(), served.status, served.reason, served.headers, response.put());
  if (FAILED(hr)) say("create-response-failed " + hresultText(hr));
  return response;
}

// Answers one request, either at once or later. A deferred entry is queued together with its
// arguments and deferral, and the kCompleteDeferred message makes windowProc answer it; for
// late.js the request line is therefore printed well before the response exists.
HRESULT onResource(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  args->get_Request(request.put());
  CoTaskString uri, method;
  request->get_Uri(uri.put());
  request->get_Method(method.put());
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  args->get_ResourceContext(&context);
  say("request " + method.utf8() + " " + uri.utf8() + " context=" + std::to_string(context));
  Served served;
  if (!lookup(std::wstring(uri.view()), &served)) served = {404, L"Not Found", L"", "", false};
  if (served.deferred) {
    Host::Pending p{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), nullptr,
                    served};
    // The deferral has to be taken before the handler returns; otherwise the runtime would treat
    // the event as finished, with no response set.
    args->GetDeferral(p.deferral.put());
    host.pending.push_back(std::move(p));
    PostMessageW(host.window, kCompleteDeferred, 0, 0);
    return S_OK;
  }
  ComPtr<ICoreWebView2WebResourceResponse> response = makeResponse(served);
  return args->put_Response(response.get());
}

// Prints a web message and replies to it. With --pump it first dispatches window messages for
// about 300 ms, so other handlers, and even another onMessage, can run inside this call.
HRESULT onMessage(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Copied to a local because a nested call raises host.messages; the enter and leave lines of one
  // message must carry the same number.
  const int n = ++host.messages;
  if (host.pump) {
    say("message-enter " + std::to_string(n));
    const ULONGLONG until = GetTickCount64() + 300;
    while (GetTickCount64() < until) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      // Yields between polls so that the wait does not keep a processor busy.
      Sleep(5);
    }
    say("message-leave " + std::to_string(n));
  }
  CoTaskString source, committed, json, text;
  args->get_Source(source.put());
  // The message's own source is the document that sent it, while this is the address of the
  // top-level page now shown. The two can differ, for example for a message from a frame, so both
  // are printed and sent back.
  sender->get_Source(committed.put());
  args->get_WebMessageAsJson(json.put());
  // Fails when the page posted something other than a string. That is an expected case, shown as
  // string=- in the output.
  const HRESULT asString = args->TryGetWebMessageAsString(text.put());
  say("message source=" + source.utf8() + " committed=" + committed.utf8() +
      " json=" + json.utf8() + (SUCCEEDED(asString) ? " string=" + text.utf8() : " string=-"));
  // The message is already JSON and goes in unquoted, whereas the two addresses are plain text and
  // need jsonString. Posting the string hi gives a reply member of "hi", and posting the number 5
  // gives 5.
  std::string reply = "{\"reply\":" + json.utf8() + ",\"sender\":" + jsonString(source.utf8()) +
                      ",\"committed\":" + jsonString(committed.utf8()) + "}";
  // Deliberately malformed, so that a page can trigger the failure path of PostWebMessageAsJson by
  // sending this one string.
  if (SUCCEEDED(asString) && text.view() == L"bad-json") reply = "{\"unterminated";
  const HRESULT hr = sender->PostWebMessageAsJson(toUtf16(reply).c_str());
  if (FAILED(hr)) say("post-failed " + hresultText(hr));
  return S_OK;
}

// Fits the web view to the window's client area. WM_SIZE arrives while the window is being created
// and shown, before there is a controller, and can arrive again after closeEverything has taken
// it; both cases do nothing.
void resizeController() {
  if (!host.controller) return;
  RECT client;
  GetClientRect(host.window, &client);
  host.controller->put_Bounds(client);
}

// Completes the setup started in onEnvironment: it keeps the controller and view, registers the
// handlers and then opens the first page. Errors go through fail(), so the runtime is told S_OK in
// each case.
HRESULT onController(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || !controller) {
    fail(hresultError("the web view cannot be created", hr).message);
    return S_OK;
  }
  host.controller = ComPtr<ICoreWebView2Controller>::share(controller);
  controller->get_CoreWebView2(host.webView.put());
  say("controller ok");
  // The sizes sent before the controller existed were skipped, so the current one is applied here.
  resizeController();

  ComPtr<ICoreWebView2Settings> settings;
  host.webView->get_Settings(settings.put());
  settings->put_AreDevToolsEnabled(FALSE);
  if (host.noWebMessages) settings->put_IsWebMessageEnabled(FALSE);
  // Newer interfaces are asked for by query, which gives null when the runtime does not offer
  // them; the accelerator-keys line is then simply absent.
  if (auto settings3 = settings.query<ICoreWebView2Settings3>()) {
    BOOL keys = FALSE;
    settings3->get_AreBrowserAcceleratorKeysEnabled(&keys);
    say(std::string("accelerator-keys ") + (keys ? "on" : "off"));
  }

  // Every registration below writes to this one token. Earlier values are overwritten, which is
  // fine as long as no handler is removed one by one; removing one would need a token of its own.
  EventRegistrationToken token;
  // The callback is a temporary that drops its reference at the end of the statement. The runtime
  // adds its own while registered, so the handler lives on. The same pattern is used for the
  // others.
  host.webView->add_WebResourceRequested(
      makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(onResource).get(), &token);
  // Without a matching filter the runtime does not raise WebResourceRequested, and the handler
  // above would not be called.
  host.webView->AddWebResourceRequestedFilter(L"orvela://localhost/*",
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  host.webView->add_WebMessageReceived(
      makeCallback<ICoreWebView2WebMessageReceivedEventHandler>(onMessage).get(), &token);
  // Permission prompts: camera is refused after a deferral, everything else left to the runtime.
  host.webView->add_PermissionRequested(
      makeCallback<ICoreWebView2PermissionRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            COREWEBVIEW2_PERMISSION_KIND kind;
            args->get_PermissionKind(&kind);
            if (kind != COREWEBVIEW2_PERMISSION_KIND_CAMERA) return S_OK;
            ComPtr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(deferral.put());
            // The lambda outlives this handler, so it captures counted references to the arguments
            // and the deferral. It runs on kRunLater, or in closeEverything if the window closes
            // first.
            auto keep = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args);
            host.later.push_back([keep, deferral] {
              // The state must be set before Complete, which lets the runtime act on the decision.
              keep->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
              deferral->Complete();
            });
            PostMessageW(host.window, kRunLater, 0, 0);
            return S_OK;
          })
          .get(),
      &token);
  // Links to new windows open in this one (with --leave-new-windows: left to the runtime).
  host.webView->add_NewWindowRequested(
      makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
            CoTaskString uri;
            args->get_Uri(uri.put());
            say("new-window " + uri.utf8());
            if (host.leaveNewWindows) return S_OK;
            // Handled without a new window given means that none opens; the address is then loaded
            // in the view that asked.
            args->put_Handled(TRUE);
            sender->Navigate(uri.get());
            return S_OK;
          })
          .get(),
      &token);
  if (auto webView4 = host.webView.query<ICoreWebView2_4>()) {
    webView4->add_DownloadStarting(
        makeCallback<ICoreWebView2DownloadStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
              CoTaskString path;
              args->get_ResultFilePath(path.put());
              say("download " + path.utf8());
              return S_OK;  // the runtime's own download handling stays
            })
            .get(),
        &token);
  }
  host.controller->add_GotFocus(
      makeCallback<ICoreWebView2FocusChangedEventHandler>([](ICoreWebView2Controller*, IUnknown*) {
        say("got-focus");
        return S_OK;
      }).get(),
      &token);
  // The window may have received WM_SETFOCUS before the controller existed, when windowProc had
  // nothing to pass it to. The focus is therefore moved now, after the handler is registered, so
  // that got-focus can be seen.
  host.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  if (host.wrongThread) {
    // Joined at once: this thread waits during the call, so host is not used from two threads at
    // the same time and the result line has a fixed place in the output.
    std::thread([] {
      say("wrong-thread " + hresultText(host.controller->put_IsVisible(TRUE)));
    }).join();
  }
  host.webView->add_NavigationStarting(
      makeCallback<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoTaskString uri;
            args->get_Uri(uri.put());
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test; the same text later in an address, such as in a query, does not block
            // it.
            const bool blocked = uri.view().rfind(L"https://blocked.example/", 0) == 0;
            if (blocked) args->put_Cancel(TRUE);
            say("navigation-starting " + uri.utf8() + (blocked ? " cancelled" : ""));
            return S_OK;
          })
          .get(),
      &token);
  host.webView->add_NavigationCompleted(
      makeCallback<ICoreWebView2NavigationCompletedEventHandler>(
          [](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            UINT64 id = 0;
            args->get_IsSuccess(&success);
            args->get_NavigationId(&id);
            CoTaskString source;
            sender->get_Source(source.put());
            say("navigation-completed success=" + std::to_string(success) +
                " id=" + std::to_string(id) + " source=" + source.utf8());
            // The first completion counts even if the navigation failed.
            if (!host.executed) {
              host.executed = true;
              if (host.noWebMessages)
                say("post-result " + hresultText(sender->PostWebMessageAsString(L"hello")));
              sender->ExecuteScript(
                  L"document.title",
                  makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT hr,
                                                                              LPCWSTR result) {
                    say("execute-script " + hresultText(hr) + " " +
                        toUtf8(result ? result : L"(null)"));
                    return S_OK;
                  }).get());
            }
            return S_OK;
          })
          .get(),
      &token);
  host.webView->AddScriptToExecuteOnDocumentCreated(
      L"window.orvelaTest = true;",
      makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [](HRESULT hr, LPCWSTR id) {
            say("script-added " + hresultText(hr) + " id=" + toUtf8(id ? id : L"(null)"));
            return S_OK;
          })
          .get());
  // Comes last so that the handlers, the filter and the script request are in place before the
  // first page starts to load.
  const HRESULT navigated = host.webView->Navigate(kRoot);
  if (FAILED(navigated)) fail(hresultError("the first page cannot be opened", navigated).message);
  return S_OK;
}

// First callback after createEnvironment. It keeps the environment, which makeResponse needs for
// each answer, and asks for a controller in the host window. A failure can come back here directly
// or later through onController; both end in fail().
HRESULT onEnvironment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || !environment) {
    fail(hresultError("the WebView2 environment cannot be created", hr).message);
    return S_OK;
  }
  host.environment = ComPtr<ICoreWebView2Environment>::share(environment);
  CoTaskString version;
  environment->get_BrowserVersionString(version.put());
  say("environment ok version=" + version.utf8());
  const HRESULT created = environment->CreateCoreWebView2Controller(
      host.window,
      makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(onController).get());
  if (FAILED(created)) fail(hresultError("the web view cannot be created", created).message);
  return S_OK;
}

// Releases everything the host holds. It runs on WM_CLOSE and again after the message loop in
// run(); the second call finds empty lists and null pointers and does nothing, but it covers a
// loop that ended without WM_CLOSE.
void closeEverything() {
  // Requests still waiting are completed without a response, so that none keeps its deferral open
  // past the shutdown.
  for (auto& p : host.pending) p.deferral->Complete();
  host.pending.clear();
  for (auto& f : host.later) f();
  host.later.clear();
  // Taken out first: closing destroys the view, and the focus it had comes back to our window
  // (WM_SETFOCUS) while Close is still running.
  ComPtr<ICoreWebView2Controller> controller = std::move(host.controller);
  ComPtr<ICoreWebView2> webView = std::move(host.webView);
  if (controller && !host.noClose) controller->Close();
  // The local reference keeps the object alive after Close, so the call reaches it and its error
  // code can be printed.
  if (webView && host.callAfterClose) say("after-close " + hresultText(webView->Navigate(kRoot)));
  if (webView && host.leak) webView->AddRef();  // never released
  host.environment = nullptr;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      resizeController();
      return 0;
    case kCompleteDeferred: {
      // Taken into a local because completing a deferral may lead to new entries in host.pending,
      // which would upset the loop. Each deferred request posts its own message, so the first may
      // answer several and the next ones find an empty list.
      auto pending = std::move(host.pending);
      host.pending.clear();
      for (auto& p : pending) {
        ComPtr<ICoreWebView2WebResourceResponse> response = makeResponse(p.served);
        p.args->put_Response(response.get());
        p.deferral->Complete();
      }
      return 0;
    }
    case kRunLater: {
      auto later = std::move(host.later);
      host.later.clear();
      for (auto& f : later) f();
      return 0;
    }
    case WM_SETFOCUS:
      // Keyboard focus belongs to the page while the window has it.
      if (host.controller) host.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      say("closing");
      // The web view lives inside this window, so it is closed before the window is destroyed.
      // DestroyWindow then sends WM_DESTROY, which ends the message loop.
      closeEverything();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(host.status);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

int find() {
  auto install = findInstalledRuntime();
  if (!install) {
    say("error " + install.error().message);
    return 2;
  }
  say("found folder=" + toUtf8(install.value().folder) +
      " version=" + toUtf8(install.value().version) + " dll=" + toUtf8(install.value().engineDll));
  return 0;
}

// Creates the window, starts the environment and runs the message loop; the rest happens in the
// callbacks, which need that loop to be delivered. Returns 1 if the start fails, otherwise
// host.status.
int run(const std::wstring& userData, bool withScheme, bool withOptions) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OrvelaWebView2TestHost";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  host.window =
      CreateWindowExW(0, wc.lpszClassName, L"Orvela test host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 800, 600, nullptr, nullptr, wc.hInstance, nullptr);
  if (!host.window) {
    std::fprintf(stderr, "failed: the window cannot be created\n");
    return 1;
  }
  ShowWindow(host.window, SW_SHOW);

  // Stays null with --no-options, so createEnvironment receives no options object. With
  // --no-scheme there is an object, but its list of registrations is empty.
  ComPtr<EnvironmentOptions> options;
  if (withOptions) {
    std::vector<CustomScheme> schemes;
    if (withScheme) schemes.push_back({L"orvela", true, true, {L"orvela://localhost"}});
    options = makeEnvironmentOptions(schemes);
  }
  {
    auto started = createEnvironment(
        userData.c_str(), options.get(),
        makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(onEnvironment)
            .get());
    options = nullptr;  // the runtime has read them by now
    if (!started) {
      std::fprintf(stderr, "failed: %s\n", started.error().message.c_str());
      // The loop has not started yet, so the messages left by destroying the window are drained
      // here before the live objects are counted.
      DestroyWindow(host.window);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      say("host-live " + std::to_string(liveComObjects.load()));
      return 1;
    }
  }
  MSG msg;
  // Ends on WM_QUIT, where GetMessageW returns 0, and also on its error value of -1, which a plain
  // test for non-zero would take for a message.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  closeEverything();
  say("host-live " + std::to_string(liveComObjects.load()));
  return host.status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Declared first, so it is left last. The global host is destroyed only after wmain, when COM is
  // already shut down on this thread, so run() has to empty its pointers beforehand.
  auto apartment = Apartment::enter();
  if (!apartment) {
    std::fprintf(stderr, "failed: %s\n", apartment.error().message.c_str());
    return 1;
  }
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"find") return find();
  if (mode == L"run" && argc > 2) {
    bool withScheme = true, withOptions = true;
    // Flags start after the mode and the folder, may come in any order, and are ignored when
    // unknown.
    for (int i = 3; i < argc; ++i) {
      const std::wstring flag = argv[i];
      if (flag == L"--no-scheme") withScheme = false;
      if (flag == L"--no-options") withOptions = false;
      if (flag == L"--leak") host.leak = true;
      if (flag == L"--call-after-close") host.callAfterClose = true;
      if (flag == L"--wrong-thread") host.wrongThread = true;
      if (flag == L"--no-close") host.noClose = true;
      if (flag == L"--pump") host.pump = true;
      if (flag == L"--no-web-messages") host.noWebMessages = true;
      if (flag == L"--leave-new-windows") host.leaveNewWindows = true;
    }
    return run(argv[2], withScheme, withOptions);
  }
  std::fprintf(stderr, "usage: test_host find | run <user data folder> [--no-scheme]\n");
  return 2;
}
