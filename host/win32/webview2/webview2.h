/*
 * Describes the WebView2 COM binary interface as plain C++ types, with interface ids parsed from
 * text at compile time. Control starts at the engine's exported creation function, which takes an
 * options object and delivers an environment to a completion handler; the environment creates a
 * controller the same way, and the controller yields the ICoreWebView2 that runs pages, scripts
 * and messages. Events are joined with add_ methods that fill a token and left by passing that
 * token to the matching remove_. Later abilities are reached by asking an object for a newer
 * revision's iid. Declaration order is the contract: a moved method still compiles but calls
 * another slot.
 */
#pragma once
// The WebView2 interfaces this host uses, declared from the facts of Microsoft's interface
// definition (SDK 1.0.3351.48): interface ids, method order and signatures. Only what a shell
// needs is named; the other methods up to the last named slot are placeholders, so that every
// vtable keeps the runtime's layout. tests/win32/webview2/check_slots.py compares this file and the
// compiled layout with the definition; a method out of place fails there.
//
// Placeholders are named unused_<slot>_ and answer E_NOTIMPL: nobody may call them, and a test
// double that implements an interface inherits them.

#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstddef>

namespace orvela::webview2 {

namespace detail {

// Turns one digit of an interface id into its value, in either letter case: 'c' gives 'c' - 'a' +
// 10 = 12. Being consteval, it has to be evaluated by the compiler, so it leaves no code in the
// program.
consteval unsigned hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  // A throw can't be part of a constant expression, so reaching it makes the call ill-formed and
  // the build stops at the bad id. Nothing is ever thrown at run time.
  throw "not a hexadecimal digit";  // only reachable at compile time: a malformed id
}

// Reads exactly the given number of digits, most significant first, and doesn't look for a
// terminator. "c9d8" with 4 digits becomes 0xc9d8, which is 51672. Unsigned long has 32 bits on
// Windows, so 8 digits fill it exactly and a ninth would push the first one out; guid() asks for
// 8, 4 or 2.
consteval unsigned long hexValue(const char* s, std::size_t digits) {
  unsigned long v = 0;
  for (std::size_t i = 0; i < digits; ++i) v = v * 16 + hexDigit(s[i]);
  return v;
}

}  // namespace detail

// A GUID from its registry form without braces, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
consteval GUID guid(const char (&s)[37]) {
  // The parameter type already fixes the length, because a literal of 36 characters plus its
  // terminator is the one size that binds to char[37]. What remains is to check the four hyphens,
  // at 8, 13, 18 and 23; a misplaced one ends the build in the same way as a bad digit.
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "malformed interface id";
  GUID g{};
  // The first three fields are numbers, not byte runs. For "4e8a3389-c9d8-4bd2-..." Data1 is
  // 0x4e8a3389, and the compiler stores it in the machine's byte order, as COM expects of a GUID
  // in memory.
  g.Data1 = detail::hexValue(s, 8);
  // Offsets 9 and 14 step over the hyphens at 8 and 13. Four hex digits are at most 0xffff, so the
  // narrowing casts lose nothing.
  g.Data2 = static_cast<unsigned short>(detail::hexValue(s + 9, 4));
  g.Data3 = static_cast<unsigned short>(detail::hexValue(s + 14, 4));
  // Data4 is a byte array and keeps the order of the text. Its first two bytes come from the
  // fourth group, so "b6b5" gives 0xb6 and then 0xb5, and must not be read as one 16-bit number,
  // which would swap them on a little-endian machine.
  g.Data4[0] = static_cast<unsigned char>(detail::hexValue(s + 19, 2));
  g.Data4[1] = static_cast<unsigned char>(detail::hexValue(s + 21, 2));
  // The other six bytes come from the last group, which starts at 24 after the hyphen at 23. For i
  // = 5 the pair read is at 34 and 35, the last two characters before the terminator. With
  // "124fee6cc14d" this yields 12, 4f, ee, 6c, c1, 4d.
  for (int i = 0; i < 6; ++i)
    g.Data4[2 + i] = static_cast<unsigned char>(detail::hexValue(s + 24 + 2 * i, 2));
  return g;
}

// ---- Enumerations (32-bit, numbered as in the definition) ----

enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
  // The value has two uses: it narrows a resource filter when one is added, and it tells what kind
  // of request raised the event when read through get_ResourceContext. ALL is the wildcard of the
  // filter side.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Flags; ALL (every bit) is left out: it does not fit the type.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : int {
  // Each kind has its own bit, so they combine: 0x1 | 0x2 | 0x4 is 0x7 for documents and both
  // sorts of worker. The | of two of these enumerators yields an int in C++, so the result needs a
  // cast back to this type before it can be passed to a filter method.
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0x0,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
};

// Travels both ways. The host passes it to the controller's MoveFocus when focus enters the page,
// and reads it from the MoveFocusRequested arguments when tabbing runs off the page's end. NEXT
// and PREVIOUS match Tab and Shift+Tab, so they decide whether the first or the last element, or
// the neighbouring native control, takes focus.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The SYSTEM kinds correspond to WM_SYSKEYDOWN and WM_SYSKEYUP, which Windows sends for keys
// pressed with Alt held. A shortcut such as Alt+Left therefore arrives as SYSTEM_KEY_DOWN, and
// code that tests for KEY_DOWN alone never sees it.
enum COREWEBVIEW2_KEY_EVENT_KIND : int {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Passed to CreateContextMenuItem to choose what is made, and read back with get_Kind from items
// already in a menu. A host that tidies a menu after removing entries can use SEPARATOR to find
// dividers that are left with nothing between them.
enum COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND : int {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND = 0,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_CHECK_BOX = 1,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_RADIO = 2,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR = 3,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU = 4,
};

// Argument of ShowPrintUI: BROWSER opens the print preview inside the web view, SYSTEM the print
// dialog of the operating system.
enum COREWEBVIEW2_PRINT_DIALOG_KIND : int {
  COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER = 0,
  COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM = 1,
};

// Read with get_State on the download operation. The StateChanged event brings no state of its
// own, so its handler has to ask the sender which of these values now holds.
enum COREWEBVIEW2_DOWNLOAD_STATE : int {
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};

// The underlying type is fixed to int, so a variable of this type can hold a number that isn't
// listed here, for instance one that a newer runtime introduced. A switch over it needs a default
// branch that gives such a request a deliberate answer.
enum COREWEBVIEW2_PERMISSION_KIND : int {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
  COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
  COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
  COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
  COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
  COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
  COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
};

// The answer to a permission request, written with put_State. DEFAULT is not a refusal: it leaves
// the decision to the runtime, which may ask the user. A host that wants no prompt has to write
// ALLOW or DENY.
enum COREWEBVIEW2_PERMISSION_STATE : int {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// Explains a failed navigation, and means something when get_IsSuccess gave FALSE.
// OPERATION_CANCELED (14) also covers navigations that the host cancelled or that a newer
// navigation replaced, so it is usually not a reason to show an error to the user.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// Set on the profile, not on a single web view. AUTO follows the system's setting; LIGHT and DARK
// fix what pages see in the prefers-color-scheme media query.
enum COREWEBVIEW2_PREFERRED_COLOR_SCHEME : int {
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO = 0,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT = 1,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 2,
};

// The kind decides how much has to be rebuilt. After BROWSER_PROCESS_EXITED the web view objects
// are dead and must be created again; after RENDER_PROCESS_EXITED the web view still exists and a
// reload can bring the page back. RENDER_PROCESS_UNRESPONSIVE reports a process that is still
// running, while GPU and utility processes are restarted by the engine itself.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// ---- Interfaces ----

struct ICoreWebView2;
// The interfaces refer to each other in circles: ICoreWebView2 takes handlers whose Invoke takes
// an ICoreWebView2. Pointers need no more than a declared name, so declaring the names first
// breaks the circle. A type that is used before its definition has to be listed here; the context
// menu item collection is absent because it is defined ahead of its one use.
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Profile;
struct ICoreWebView2Deferral;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2FrameInfo;
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2SourceChangedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2MoveFocusRequestedEventArgs;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2ContextMenuItem;
struct ICoreWebView2ContextMenuRequestedEventArgs;

// Handlers: implemented by the host, called by the runtime on the environment's thread.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  using Base = IUnknown;
  // The id that QueryInterface compares. A static constexpr member takes no space in the object
  // and no entry in the vtable, so it doesn't disturb the layout, and it is implicitly inline, so
  // the header can be included in many source files. Together with Base it lets a template climb
  // from an interface through its parents and read each id on the way, ending at IUnknown, which
  // has no iid member.
  static constexpr GUID iid = guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
  // IUnknown fills slots 0 to 2, so Invoke is slot 3 here and in the other handlers.
  // STDMETHODCALLTYPE has to stay on it, since on 32-bit x86 a different calling convention would
  // corrupt the stack. Look at errorCode before result: a failure brings no usable environment.
  // The pointer is borrowed for the duration of the call, so keeping it requires an AddRef.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

// Receives the outcome of CreateCoreWebView2Controller. The host window can be gone or closing by
// the time it runs, as creation is asynchronous. The controller is lent like any input pointer of
// COM: without an AddRef it may be destroyed once Invoke returns.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

// On success, result is the id of the added script, the value that
// RemoveScriptToExecuteOnDocumentCreated wants back. The string belongs to the runtime and is
// valid during the call, so copy it if it is needed later, and don't hand it to CoTaskString,
// which would free it.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

// Result is the script's value as JSON text, not the bare value: a script that evaluates to the
// string ok arrives as "ok" with its quotes, and one that evaluates to undefined arrives as null.
// The text is lent for the call, so it has to be copied to be kept.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("49511172-cc67-4bca-9923-137112f4c4cc");
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

// Called when page script posts a message through window.chrome.webview. Nothing arrives while the
// IsWebMessageEnabled setting is off.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// Runs for requests that match a filter added with AddWebResourceRequestedFilter or its variant in
// ICoreWebView2_22. Registering the handler without any filter leaves it silent.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("ab00b74c-15f1-4646-80e8-e76341d25d71");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Invoke can settle the launch at once with put_Cancel, or take a deferral when the user must be
// asked first, so that no modal loop has to run inside the callback.
struct ICoreWebView2LaunchingExternalUriSchemeEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("74f712e0-8165-43a9-a13f-0cce597e75df");
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) = 0;
};

// Serves two events, add_NavigationStarting for the top-level document and
// add_FrameNavigationStarting for frames. Sender and arguments have the same types in both and
// carry no mark of which one fired, so a host that treats them differently needs a separate
// handler object for each.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Comes for failed navigations too, so its arrival doesn't prove that the page loaded; the
// arguments say so. Match get_NavigationId with the id from NavigationStarting, because the end of
// an older navigation can be reported after a newer one has begun.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("d33a35bf-1c49-4f98-93ab-006e0533fe1c");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// Falls between the start and the completion of a navigation, when the new document begins to
// load. It shares the navigation id with both.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("364471e7-f2be-4910-bdba-d72077d51c4b");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

// Signals that the address returned by get_Source has changed. The new address isn't in the
// arguments and is read from the sender.
struct ICoreWebView2SourceChangedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("3c067f9f-5388-4772-8b48-79f7ef1ab37c");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2SourceChangedEventArgs* args) = 0;
};

// The arguments are a bare IUnknown with nothing to read. The new title comes from
// get_DocumentTitle on the sender. The window close handler follows the same pattern.
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("f5f2b923-953e-4042-9f95-f3a118e1afd4");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Called when a page asks for a window of its own, for instance through window.open. The answer
// goes into the arguments, and an answer that takes time needs their deferral.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// Asks the host to decide on a page's use of a guarded feature. If Invoke returns with neither a
// state written nor a deferral taken, the runtime applies its default behaviour.
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// Reports the end or the hang of one of the engine's processes. The web view itself may be beyond
// use at that point, depending on the kind in the arguments, so read that before calling the
// sender.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Page script called window.close. The runtime leaves the native window alone; closing it is up to
// the host.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("5c19e9e0-092f-486b-affa-ca8231913039");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Fires once when a download begins. Progress and outcome come later from the operation object, so
// the handler has to keep a reference to that object and add its own handlers there.
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("efedc989-c396-41ca-83f7-07f845a55724");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

// One type for both add_GotFocus and add_LostFocus, with arguments that don't tell which happened.
// Use two handler objects to keep them apart. The sender is the controller, as for the other two
// keyboard and focus events.
struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("05ea24bd-6452-4926-9014-4b82b498135d");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

// Gives the host first refusal on shortcut keys while the page has focus, since those key presses
// don't reach the host window's own message loop.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("b29c7e28-fa79-41a8-8e44-65811c76dcb2");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// Raised when the user tabs past the last element of the page, or before the first. The host moves
// focus to its own next control and then marks the event as handled.
struct ICoreWebView2MoveFocusRequestedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("69035451-6dc7-4cb8-9bce-b2bd70ad289f");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};

// The byte count is not in the arguments; read it from the sender with get_BytesReceived. The
// event can come often, so the work done in it should stay small.
struct ICoreWebView2BytesReceivedChangedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("828e8ab6-d94c-4264-9cef-5217170d6251");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender,
                                           IUnknown* args) = 0;
};

// Like the progress event it carries no data, so the handler calls get_State on the sender.
struct ICoreWebView2StateChangedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("81336594-7ede-4ba9-bf71-acf0a95b58dd");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender,
                                           IUnknown* args) = 0;
};

// The page's context menu (ICoreWebView2_11) and the items a host adds to it.
struct ICoreWebView2ContextMenuRequestedEventHandler : IUnknown {
  using Base = IUnknown;
  // Runs before the menu is shown. Changes made to the item collection during the call appear in
  // the menu that the user gets.
  static constexpr GUID iid = guid("04d3fe1d-ab87-42fb-a898-da241d35b63c");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
};

// The sender is the menu item that was chosen, so one handler can serve several items if it can
// tell them apart.
struct ICoreWebView2CustomItemSelectedEventHandler : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("49e1d0bc-fe9e-4481-b7c2-32324aa21998");
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2ContextMenuItem* sender,
                                           IUnknown* args) = 0;
};

// Objects the runtime hands out.

struct ICoreWebView2Environment : IUnknown {
  using Base = IUnknown;
  // The interfaces declare no virtual destructor, and none may be added, because it would occupy
  // vtable entries and push later methods out of place. Objects are let go with Release, not with
  // delete.
  static constexpr GUID iid = guid("b96d755e-0319-4e92-a296-23436f46a1fc");
  // The returned HRESULT says whether creation was started. The controller, or the reason why
  // there is none, arrives later at the handler, so both results have to be checked.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds the response that a WebResourceRequested handler passes to put_Response. Headers is a
  // single string with one "Name: value" per line. The response comes back with a reference owned
  // by the caller, who has to release it.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  // The string is allocated for the caller and must be freed with CoTaskMemFree.
  // CoTaskString::put() fits this parameter and frees it when the owner goes away. The LPWSTR*
  // getters of the other runtime objects follow the same rule.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // The number in the name is the slot counted from 0, with IUnknown in 0 to 2. The three methods
  // above are 3, 4 and 5, hence 6 and 7 here. These two matter although nobody calls them: without
  // them the first method of the next revision would land in slot 6 instead of 8.
  virtual HRESULT STDMETHODCALLTYPE unused_6_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_7_() { return E_NOTIMPL; }
};

// _2 to _8 only carry the order up to _9's context menu items.
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  using Base = ICoreWebView2Environment;
  static constexpr GUID iid = guid("41f3632b-5ef4-404f-ad82-2d606c5a9a21");
  // A derived interface continues the numbering of its base, since with single inheritance new
  // virtual methods are appended to the inherited vtable.
  virtual HRESULT STDMETHODCALLTYPE unused_8_() { return E_NOTIMPL; }
};

struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  using Base = ICoreWebView2Environment2;
  static constexpr GUID iid = guid("80a22ae3-be7c-4ce2-afe1-5a50056cdeeb");
  // A revision has to declare as many entries as the definition gives it, even when all are
  // placeholders; one too few here would shift every revision derived from it.
  virtual HRESULT STDMETHODCALLTYPE unused_9_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_10_() { return E_NOTIMPL; }
};

struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  using Base = ICoreWebView2Environment3;
  static constexpr GUID iid = guid("20944379-6dcf-41d6-a0a0-abc0fc50de0d");
  virtual HRESULT STDMETHODCALLTYPE unused_11_() { return E_NOTIMPL; }
};

struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  using Base = ICoreWebView2Environment4;
  static constexpr GUID iid = guid("319e423d-e0d7-4b8d-9254-ae9475de9b17");
  virtual HRESULT STDMETHODCALLTYPE unused_12_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_13_() { return E_NOTIMPL; }
};

struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
  using Base = ICoreWebView2Environment5;
  static constexpr GUID iid = guid("e59ee362-acbd-4857-9a8e-d3644d9459a9");
  virtual HRESULT STDMETHODCALLTYPE unused_14_() { return E_NOTIMPL; }
};

struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
  using Base = ICoreWebView2Environment6;
  static constexpr GUID iid = guid("43c22296-3bbd-43a4-9c00-5c0df6dd29a2");
  virtual HRESULT STDMETHODCALLTYPE unused_15_() { return E_NOTIMPL; }
};

struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
  using Base = ICoreWebView2Environment7;
  static constexpr GUID iid = guid("d6eb91dd-c3d2-45e5-bd29-6dc2bc4de9cf");
  // Slots 16 to 18, the last ones before the method for which this chain exists.
  virtual HRESULT STDMETHODCALLTYPE unused_16_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_17_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_18_() { return E_NOTIMPL; }
};

struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
  using Base = ICoreWebView2Environment8;
  static constexpr GUID iid = guid("f06f41bf-4b5a-49d8-b9f6-fa16cd29f274");
  // Slot 19. The created item belongs to the caller and appears nowhere until it is inserted into
  // the collection that a context menu event supplies. An environment obtained as the base
  // interface must be asked for this iid first, and a runtime without it refuses with
  // E_NOINTERFACE.
  virtual HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream* iconStream,
                                                          COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                          ICoreWebView2ContextMenuItem** value) = 0;
};

struct ICoreWebView2ContextMenuItem : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("7aed49e3-a93f-497a-811c-749c6b6b6c65");
  virtual HRESULT STDMETHODCALLTYPE unused_3_() { return E_NOTIMPL; }
  // Slot 4, between placeholders. The label comes as an allocated string that the caller frees.
  virtual HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_5_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_6_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_7_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_9_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_10_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_11_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_12_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_13_() { return E_NOTIMPL; }
  // Slot 14. The runtime keeps its own reference to the handler until it is removed or the item is
  // destroyed, so a handler that in turn holds the item forms a cycle that keeps both alive.
  virtual HRESULT STDMETHODCALLTYPE add_CustomItemSelected(
      ICoreWebView2CustomItemSelectedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken token) = 0;
};

// Valid positions run from 0 to count - 1, and inserting at count appends. A removal shifts the
// later items down: after RemoveValueAtIndex(0) on A, B, C, item B is at 0. A loop that removes
// while counting upwards therefore skips items; count down instead. GetValueAtIndex returns a
// reference that the caller has to release.
struct ICoreWebView2ContextMenuItemCollection : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("f562a2f5-c415-45cf-b909-d4b7c1e276d3");
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                                    ICoreWebView2ContextMenuItem** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                                       ICoreWebView2ContextMenuItem* value) = 0;
};

struct ICoreWebView2ContextMenuRequestedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("a1d309ee-c03f-11eb-8529-0242ac130003");
  // The collection is the menu about to be shown, not a copy of it. Its pointer is returned with a
  // reference that the caller owns.
  virtual HRESULT STDMETHODCALLTYPE
  get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) = 0;
};

// Ties a web view to a native window: size, visibility, focus and keys are handled here, page
// content in ICoreWebView2. The two have separate event lists, and a token is valid for the event
// it came from.
struct ICoreWebView2Controller : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is in the coordinates of the parent window's client area and is passed by value.
  // The web view doesn't follow its parent's size by itself, so the host sets new bounds when the
  // window is resized.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_9_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_10_() { return E_NOTIMPL; }
  // Changes both values in one step, so the page isn't laid out once with the new size and the old
  // zoom in between. The two placeholders above keep it in slot 11.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  // The pattern shared by the add_ and remove_ pairs: add_ writes a token, and the same token,
  // passed by value, takes the handler off again. Tokens of different events aren't
  // interchangeable, so keep one for each registration.
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // Call it when the parent window or one of its ancestors moves on the screen. Bounds are
  // relative to the parent and stay the same then, so without this call dropdown lists and similar
  // popups can open at the old position.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down whatever references remain, and later calls on it fail. It should run
  // before the parent window is destroyed; references that are still held have to be released as
  // usual.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Slot 25. This is the way from the window side to the page side; the pointer returned is a
  // reference that the caller has to release.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

struct ICoreWebView2 : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("76eceacb-0462-4d94-ac83-423a6793775e");
  // The object returned is the live settings of this web view, so changes are written through it
  // and not handed back. Newer settings are found by querying it for Settings2 or Settings3.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Success means that the navigation was accepted, not that the page has loaded. The outcome
  // comes through NavigationStarting and NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // Shows the given markup as a document without an address of its own, so relative links in it
  // have no base to resolve against.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
      ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_13_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_14_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Shares the handler type with the top-level event in slot 7 but sits in slot 17 and has its own
  // token. Cancelling here stops the frame's navigation and leaves the page around it alone.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_19_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_20_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_21_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_22_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // Applies to documents created from now on; the page already shown isn't touched. Since the call
  // is asynchronous, a script that must run in the first page has to be confirmed by the handler
  // before Navigate is called. It runs in child frames too.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // The id is the string delivered to the completion handler, so a script can be withdrawn only if
  // that string was copied there.
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs once in the current top-level document, unlike the method that adds a script for later
  // documents. If a navigation replaces the document, the effect is gone with it.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_30_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text has to be valid JSON, and the page receives the parsed value. The next method sends
  // its text as a plain string, so JSON passed there reaches the page as text that it must parse
  // itself.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_36_() { return E_NOTIMPL; }
  // Slot 37. The id belongs to the engine's main process, which is shared by web views using the
  // same environment and data folder; ending it ends them all.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_42_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_49_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_50_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_52_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_53_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_54_() { return E_NOTIMPL; }
  // Works together with the filters below: the handler decides what to answer, the filter decides
  // which requests are shown to it. Both must be in place before the navigation whose requests are
  // to be served.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // The address pattern may contain * and ? as wildcards. A matching request waits for the handler
  // to return, so a wide pattern slows down loads that the host doesn't care about.
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  // Takes the same address and context that were given when the filter was added; there is no
  // token for filters.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  // Slot 60, the last of the base interface, so the revisions continue at 61.
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Later revisions reached by QueryInterface; _2 and _3 only carry the order up to _4's slots.
struct ICoreWebView2_2 : ICoreWebView2 {
  using Base = ICoreWebView2;
  static constexpr GUID iid = guid("9e8f0cf8-e670-4b5e-b2bc-73e061e3184c");
  // These seven entries fill slots 61 to 67. Deleting one would compile, yet the download event in
  // _4 would then call whatever the runtime has in the slot before it.
  virtual HRESULT STDMETHODCALLTYPE unused_61_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_62_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_63_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_64_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_65_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_66_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_67_() { return E_NOTIMPL; }
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
  using Base = ICoreWebView2_2;
  static constexpr GUID iid = guid("a0d6df20-3b92-416d-aa0c-437a9c727857");
  virtual HRESULT STDMETHODCALLTYPE unused_68_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_69_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_70_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_71_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_72_() { return E_NOTIMPL; }
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  using Base = ICoreWebView2_3;
  static constexpr GUID iid = guid("20d02d59-6df2-42dc-bd06-f98a694b1302");
  virtual HRESULT STDMETHODCALLTYPE unused_73_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_74_() { return E_NOTIMPL; }
  // Slots 75 and 76, after 73 and 74. Ask the web view for this revision's iid before using them;
  // casting an ICoreWebView2 pointer instead would call past the end of the vtable on a runtime
  // that lacks it.
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// _5 to _12 only carry the order up to _13's slot: the profile, for its colour scheme.
struct ICoreWebView2_5 : ICoreWebView2_4 {
  using Base = ICoreWebView2_4;
  static constexpr GUID iid = guid("bedb11b8-d63c-11eb-b8bc-0242ac130003");
  virtual HRESULT STDMETHODCALLTYPE unused_77_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_78_() { return E_NOTIMPL; }
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
  using Base = ICoreWebView2_5;
  static constexpr GUID iid = guid("499aadac-d92c-4589-8a75-111bfc167795");
  virtual HRESULT STDMETHODCALLTYPE unused_79_() { return E_NOTIMPL; }
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
  using Base = ICoreWebView2_6;
  static constexpr GUID iid = guid("79c24d83-09a3-45ae-9418-487f32a58740");
  virtual HRESULT STDMETHODCALLTYPE unused_80_() { return E_NOTIMPL; }
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
  using Base = ICoreWebView2_7;
  static constexpr GUID iid = guid("e9632730-6e1e-43ab-b7b8-7b2c9e62e094");
  virtual HRESULT STDMETHODCALLTYPE unused_81_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_82_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_83_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_84_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_85_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_86_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_87_() { return E_NOTIMPL; }
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
  using Base = ICoreWebView2_8;
  static constexpr GUID iid = guid("4d7b2eab-9fdc-468d-b998-a9260b5ed651");
  virtual HRESULT STDMETHODCALLTYPE unused_88_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_89_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_90_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_91_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_92_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_93_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_94_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_95_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_96_() { return E_NOTIMPL; }
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
  using Base = ICoreWebView2_9;
  static constexpr GUID iid = guid("b1690564-6f5a-4983-8e48-31d1143fecdb");
  virtual HRESULT STDMETHODCALLTYPE unused_97_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_98_() { return E_NOTIMPL; }
};

// Used for itself as well as for its place in the chain: the context menu event is in slots 100
// and 101.
struct ICoreWebView2_11 : ICoreWebView2_10 {
  using Base = ICoreWebView2_10;
  static constexpr GUID iid = guid("0be78e56-c193-4051-b943-23b460c08bdb");
  virtual HRESULT STDMETHODCALLTYPE unused_99_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE
  add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
  using Base = ICoreWebView2_11;
  static constexpr GUID iid = guid("35d69927-bcfa-4566-9349-6b3e0d154cac");
  virtual HRESULT STDMETHODCALLTYPE unused_102_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_103_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_104_() { return E_NOTIMPL; }
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
  using Base = ICoreWebView2_12;
  static constexpr GUID iid = guid("f75f09a8-667e-4983-88d6-c8773f315e84");
  // Slot 105. The count can be checked from the parts: 3 of IUnknown, 58 of ICoreWebView2, then 7,
  // 5, 4, 2, 1, 1, 7, 9, 2, 3 and 3 for _2 to _12, together 105 entries before this one. The
  // profile is returned with a reference that the caller releases.
  virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) = 0;
};

// _14 to _21 carry the order up to _22's filter with request source kinds (and _16 prints).
struct ICoreWebView2_14 : ICoreWebView2_13 {
  using Base = ICoreWebView2_13;
  static constexpr GUID iid = guid("6daa4f10-4a90-4753-8898-77c5df534165");
  virtual HRESULT STDMETHODCALLTYPE unused_106_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_107_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_108_() { return E_NOTIMPL; }
};

struct ICoreWebView2_15 : ICoreWebView2_14 {
  using Base = ICoreWebView2_14;
  static constexpr GUID iid = guid("517b2d1d-7dae-4a66-a4f4-10352ffb9518");
  virtual HRESULT STDMETHODCALLTYPE unused_109_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_110_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_111_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_112_() { return E_NOTIMPL; }
};

// The print dialog (Ctrl+P).
struct ICoreWebView2_16 : ICoreWebView2_15 {
  using Base = ICoreWebView2_15;
  static constexpr GUID iid = guid("0eb34dc9-9f91-41e1-8639-95cd5943906b");
  virtual HRESULT STDMETHODCALLTYPE unused_113_() { return E_NOTIMPL; }
  // Slot 114, with a placeholder on each side. The call opens the dialog and returns without
  // waiting for the user, so its result doesn't tell whether anything was printed.
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND printDialogKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_115_() { return E_NOTIMPL; }
};

struct ICoreWebView2_17 : ICoreWebView2_16 {
  using Base = ICoreWebView2_16;
  static constexpr GUID iid = guid("702e75d4-fd44-434d-9d70-1a68a6b1192a");
  virtual HRESULT STDMETHODCALLTYPE unused_116_() { return E_NOTIMPL; }
};

// A navigation to a scheme registered with the system, after NavigationStarting let it go on:
// the runtime asks before it launches the application (or shows its own dialog).
struct ICoreWebView2_18 : ICoreWebView2_17 {
  using Base = ICoreWebView2_17;
  static constexpr GUID iid = guid("7a626017-28be-49b2-b865-3ba2b3522d90");
  // Slots 117 and 118. If the object doesn't answer to this iid, the event can't be had, and the
  // decision about such addresses has to be made in NavigationStarting alone.
  virtual HRESULT STDMETHODCALLTYPE
  add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_LaunchingExternalUriScheme(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_19 : ICoreWebView2_18 {
  using Base = ICoreWebView2_18;
  static constexpr GUID iid = guid("6921f954-79b0-437f-a997-c85811897c68");
  virtual HRESULT STDMETHODCALLTYPE unused_119_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_120_() { return E_NOTIMPL; }
};

struct ICoreWebView2_20 : ICoreWebView2_19 {
  using Base = ICoreWebView2_19;
  static constexpr GUID iid = guid("b4bc1926-7305-11ee-b962-0242ac120002");
  virtual HRESULT STDMETHODCALLTYPE unused_121_() { return E_NOTIMPL; }
};

struct ICoreWebView2_21 : ICoreWebView2_20 {
  using Base = ICoreWebView2_20;
  static constexpr GUID iid = guid("c4980dea-587b-43b9-8143-3ef3bf552d95");
  virtual HRESULT STDMETHODCALLTYPE unused_122_() { return E_NOTIMPL; }
};

// Filters that also see requests of cross-origin frames and workers (the older filter sees the
// main frame and its same-origin frames only). Newer than custom schemes; not every runtime
// this program accepts has it.
struct ICoreWebView2_22 : ICoreWebView2_21 {
  using Base = ICoreWebView2_21;
  static constexpr GUID iid = guid("db75dfc7-a857-4632-a398-6969dde26c0a");
  // Slot 123. If querying for this interface fails, AddWebResourceRequestedFilter is what remains,
  // with its narrower view. The source kinds are bits, so one call can cover documents and workers
  // together.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
  // To take a filter away, pass the address, context and source kinds with which it was added.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};

// Reached through get_Profile. What is set here applies to the other web views of the same profile
// too, not just to the one it was fetched from.
struct ICoreWebView2Profile : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("79110ad3-cd5d-4373-8bc3-c60658f17a5f");
  virtual HRESULT STDMETHODCALLTYPE unused_3_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_4_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_5_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_6_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_7_() { return E_NOTIMPL; }
  // Slots 8 and 9, after five placeholders. The getter returns what was set, so AUTO comes back as
  // AUTO and not as the scheme in effect.
  virtual HRESULT STDMETHODCALLTYPE
  get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) = 0;
};

// Pairs of getter and setter in slots 3 to 20. Make the changes before the first navigation:
// several of them, scripts and web messages among them, take effect with the next document and
// leave the loaded one as it was. The flags are BOOL, four bytes wide, so they can't be read into
// a C++ bool.
struct ICoreWebView2Settings : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  // Covers both directions: with it off, WebMessageReceived isn't raised and the PostWebMessage
  // methods don't get through to the page.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  // Concerns native objects exposed to page script. It is separate from web messages, so turning
  // it off leaves messaging intact.
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// The revisions of the settings are the same object seen through longer vtables; this one appends
// slots 21 and 22. The getter gives an allocated string, while the setter's argument stays the
// caller's.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  using Base = ICoreWebView2Settings;
  static constexpr GUID iid = guid("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};

// Slots 23 and 24. With these keys off, browser shortcuts such as those for find and print stop
// working, while keys for moving and editing text still do.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  using Base = ICoreWebView2Settings2;
  static constexpr GUID iid = guid("fdb5ab74-af33-4854-84f0-0a631deb5eba");
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

// Holds an event open after Invoke has returned. Call Complete once the answer is written into the
// arguments, on every path including failure, or the page keeps waiting for it. The arguments have
// to be kept with an AddRef until then. NavigationStarting's arguments offer no deferral, so that
// decision must be made inside the call.
struct ICoreWebView2Deferral : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Contains tests for a header without allocating a string, whereas GetHeader hands out one that
// the caller frees. Names are compared without regard to case, as HTTP requires.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("e86cac0e-5523-465c-b536-8fb9fc8c8c60");
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_4_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
};

// Shares method names with the request headers but not their slots: GetHeader is slot 5 here and 3
// there, Contains is 4 here and 5 there. The two types can't be merged or cast to each other.
struct ICoreWebView2HttpResponseHeaders : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("03c5ff5a-9b45-4a88-881c-89a9f328619c");
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
};

// The body is a stream, and a request without one, such as a plain GET, gives a null pointer along
// with success. Test the pointer as well as the HRESULT before reading.
struct ICoreWebView2WebResourceRequest : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("97055cd4-512c-4264-8b5f-e3f446cea6a5");
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Filled in when the environment creates it, and can still be changed before it goes to
// put_Response. The content stream is read by the runtime after that, so the data behind it has to
// stay available.
struct ICoreWebView2WebResourceResponse : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("aafcc94f-fa27-48fd-97df-830ef75aaec9");
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

// Carries a request to the host and the answer back. If no response is put, the request goes on to
// the network as if there were no handler. For an answer that isn't ready, take the deferral
// before returning, put the response later and then complete the deferral.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("453e667f-12c7-49d4-be6d-ddbe7956f57a");
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// get_Source names the document that posted the message, which is the basis for deciding whether
// to act on it. TryGetWebMessageAsString succeeds for messages that are strings and fails for
// objects and numbers, so a failure there is an ordinary case; get_WebMessageAsJson covers the
// other kinds.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("0f99a40c-e962-4207-9e92-e3d542eff849");
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;
};

// put_Cancel has to be called before Invoke returns. A server redirect raises the event again with
// the same navigation id and get_IsRedirected set, so a check on the address is repeated for each
// hop, and a host counting navigations must not count it twice.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("5b495469-e119-438a-9b18-7604f25f2e49");
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// The address here has a scheme that the engine doesn't load itself. Besides the target, the
// origin that caused the launch and whether the user acted are available for the decision.
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("07d1a6c3-7175-4ba1-9306-e593ca07e46c");
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) = 0;
};

// Read get_IsSuccess first, and the error status when it is FALSE. The id is the one reported by
// NavigationStarting.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("30d68b7d-20d9-4752-a9ca-ec8448fbb5c1");
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// get_IsErrorPage distinguishes the engine's own error page from the document that was asked for,
// which the navigation id alone can't do.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("0c8a1275-9b6b-4901-87ad-70df25bafa6e");
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) = 0;
};

// FALSE means that the address changed within the same document, for example by a fragment or
// history.pushState. State kept for each document should survive that case.
struct ICoreWebView2SourceChangedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("31e0e545-1dba-4266-8914-f63848a1f7d7");
  virtual HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) = 0;
};

// The setters come before the getters here, unlike in the other arguments: put_NewWindow is slot 4
// and get_NewWindow slot 5, put_Handled 6 and get_Handled 7. Sorting them into the usual order
// would compile and then call the wrong one.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("34acb11c-fc37-4418-9132-f9c21d1eafb9");
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // Supplies a web view of the host as the new window, so that the opener gets a working reference
  // to it. If neither a window is given nor the event marked as handled, the runtime opens a
  // window of its own.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  // Slot 10. It has to stay although nothing follows in this interface, since get_Name of the next
  // revision belongs in slot 11.
  virtual HRESULT STDMETHODCALLTYPE unused_10_() { return E_NOTIMPL; }
};

struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
  using Base = ICoreWebView2NewWindowRequestedEventArgs;
  static constexpr GUID iid = guid("bbc7baed-74c6-4c92-b63a-7f5aeae03de3");
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
};

// Which frame asked for the new window: a snapshot taken when it asked.
struct ICoreWebView2NewWindowRequestedEventArgs3 : ICoreWebView2NewWindowRequestedEventArgs2 {
  using Base = ICoreWebView2NewWindowRequestedEventArgs2;
  static constexpr GUID iid = guid("842bed3c-6ad6-4dd9-b938-28c96667ad66");
  // Slot 12. Query the arguments for this iid and be ready for a refusal by an older runtime, in
  // which case the frame behind the request is unknown.
  virtual HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) = 0;
};

// get_Name is the frame's name attribute, which page authors choose and may leave empty.
// get_Source is the address of its document and the better one of the two to judge by.
struct ICoreWebView2FrameInfo : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("da86b8a1-bdf3-4f11-9955-528cefa59727");
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
};

// The flow is to read the address and kind, write the decision with put_State, and use the
// deferral if the user has to be asked. The state written counts when Invoke returns or the
// deferral is completed, whichever ends the event.
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("973ae2ef-ff18-4894-8fb2-3c758f046810");
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs2 : ICoreWebView2PermissionRequestedEventArgs {
  using Base = ICoreWebView2PermissionRequestedEventArgs;
  static constexpr GUID iid = guid("74d7127f-9de6-4200-8734-42d6fb4ff741");
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
};

// Whether the runtime keeps the answer in its profile and settles later requests with it.
struct ICoreWebView2PermissionRequestedEventArgs3 : ICoreWebView2PermissionRequestedEventArgs2 {
  using Base = ICoreWebView2PermissionRequestedEventArgs2;
  static constexpr GUID iid = guid("e61670bc-3dce-4177-86d2-c629ae3cb6ac");
  virtual HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) = 0;
  // Slot 12 in the permission chain. With FALSE the same request raises the event again next time,
  // so the host stays in charge of remembered answers.
  virtual HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) = 0;
};

// The virtual key alone doesn't include Ctrl or Shift; their state has to be asked of Windows
// separately. put_Handled must be called before Invoke returns, as there is no deferral, and a
// TRUE keeps the key from the page and from the browser's shortcuts.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("9f760f8a-fb79-42be-9990-7b56900fa9c7");
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  // Laid out like the lParam of WM_KEYDOWN. In 0x401E0001 the low 16 bits give a repeat count of
  // 1, bits 16 to 23 the scan code 0x1E, and bit 30 is set because the key was already down.
  // Testing bit 30 keeps a held key from triggering a command repeatedly.
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_6_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// If the host doesn't set handled, the runtime moves focus itself. Marking it as handled without
// moving focus leaves the focus in the page.
struct ICoreWebView2MoveFocusRequestedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("2d6aa13b-3839-4a15-92fc-d88b3c0d9c9d");
  virtual HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
};

// Gives just the kind. Which calls on the web view still work follows from that value.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
  virtual HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) = 0;
};

// Represents one download from start to finish. It is first seen in the DownloadStarting arguments
// and has to be kept from there with a reference, since those arguments don't outlive the event.
// Progress, state and path are read here when its two events fire.
struct ICoreWebView2DownloadOperation : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("3d6b6cf2-afe1-44c7-a995-c65117714336");
  virtual HRESULT STDMETHODCALLTYPE
  add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_5_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_6_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(
      ICoreWebView2StateChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* contentDisposition) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) = 0;
  // Gives -1 when the server didn't announce a size, so a percentage needs a test first: 512
  // received of 2048 is 25 percent, while a total of -1 calls for a display without an end. Both
  // counts are 64-bit, as downloads can exceed 4 GB.
  virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* totalBytesToReceive) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytesReceived) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_14_() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* downloadState) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_17_() { return E_NOTIMPL; }
  // Slot 18. A cancelled download ends in the INTERRUPTED state, the same one as after a failure,
  // so a host that tells the two apart has to remember that it cancelled.
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
};

// Decides a download before it runs. put_Cancel stops it, put_ResultFilePath changes where it is
// saved, and put_Handled hides the browser's own download display without stopping anything. With
// a deferral the host can ask for a path without blocking the callback.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("e99bbe21-43e9-4544-a732-282764eafa60");
  virtual HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Environment options: implemented by the host, read by the runtime while it creates the
// environment. Custom schemes (Options4) need runtime 1.0.1587.40 or later; an older runtime
// never asks for them.

struct ICoreWebView2EnvironmentOptions : IUnknown {
  using Base = IUnknown;
  // Here the roles are reversed: the host writes the getters and the runtime calls them. A string
  // returned from one has to be allocated with CoTaskMemAlloc, because the runtime frees it;
  // copyToCoTask makes such a copy. A literal or the buffer of a std::wstring would be freed by
  // the wrong allocator.
  static constexpr GUID iid = guid("2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Derives from IUnknown and not from the options above, so it has its own vtable that starts again
// at slot 3. One object implements both and returns the matching pointer from QueryInterface. Such
// a class contains two IUnknown bases, and it must give out the same one each time it is asked for
// IUnknown, as COM identifies objects by it.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("ac52d13f-0d38-475a-9dca-876580d6793e");
  // The three stars are an out-parameter, an array and interface pointers. The array is allocated
  // with CoTaskMemAlloc and each element carries a reference, both for the caller to let go.
  // CoTaskArray with the interface pointer as its element type does that for a caller in this
  // program.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) = 0;
};

// Describes one custom scheme and is likewise implemented by the host. The name has no setter in
// the interface, so the implementing object has to get it another way, such as through its
// constructor.
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("d60ac92c-37a6-4b26-a39e-95cfe59047bb");
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schemeName) = 0;
  // Pages of a scheme treated as secure count as a secure context, as https pages do, so features
  // reserved for those are available, and loading from it on an https page isn't mixed content.
  virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* treatAsSecure) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;
  // Returns an allocated array of allocated strings, so the caller frees every string and then the
  // array, in that order, as CoTaskArray<LPWSTR>::reset does. The origins named are those allowed
  // to request resources of the scheme; the setter below borrows its strings instead of taking
  // them over.
  virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* allowedOriginsCount,
                                                      LPWSTR** allowedOrigins) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 allowedOriginsCount,
                                                      LPCWSTR* allowedOrigins) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* hasAuthorityComponent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL hasAuthorityComponent) = 0;
};

// The engine DLL's export that creates an environment (what the SDK's loader calls).
// runtimeType: 0 for an installed runtime, 1 for a fixed-version folder.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDMETHODCALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// A narrow string, since GetProcAddress takes export names as char even in Unicode programs. The
// pointer found under this name is cast to the function type above, and nothing verifies that the
// two agree: a wrong parameter list shows up at the call, not at the lookup.
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace orvela::webview2
