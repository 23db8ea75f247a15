// Prints what the compiler made of our WebView2 declarations: the vtable slot of every named
// method, every interface id and every enumerator. check_slots.py compares the output with
// Microsoft's interface definition. The list is kept by hand; check_slots.py fails when it
// misses a method that webview2.h declares.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/win32/webview2/webview2.h"

namespace {

using namespace orvela::webview2;

// Under the Itanium C++ ABI (GCC and Clang, MinGW included) a pointer to a virtual member
// function holds 1 + the byte offset of its vtable entry.
template <class C, class M>
long slotOf(M C::*member) {
  // Mirrors how GCC and Clang lay out a pointer to member function: two machine words, the
  // function part first and the this-adjustment second. The order of the two fields matters,
  // because the bytes are copied over it as they are.
  struct {
    // For a virtual function on x86 and x64 this is the odd value 1 + offset; for a non-virtual
    // one it is the function's own address, which is even there.
    std::uintptr_t ptr;
    // Not read by the calculation. It is declared so that the struct has the full size of the
    // member pointer and the copy below stays in bounds.
    std::ptrdiff_t adj;
  } rep;
  // Stops the build on an ABI with another layout. MSVC, for one, uses a single word for a class
  // with single inheritance, and the arithmetic below would then be reading something else.
  static_assert(sizeof member == sizeof rep);
  // The language has no cast from a member pointer to an integer or a plain struct, so the bytes
  // are copied; memcpy also keeps clear of aliasing rules.
  std::memcpy(&rep, &member, sizeof rep);
  // A null member pointer also has a zero first word and ends here. The -1 is not treated as an
  // error in this program; it is printed like any slot, and since no real slot is negative the
  // comparison can tell it apart.
  if ((rep.ptr & 1) == 0) return -1;  // not virtual
  // Takes off the marker bit and turns bytes into an index. With 8-byte pointers a ptr of 25 gives
  // 24 / 8 = 3; in a 32-bit build the same slot is stored as 13 and gives 12 / 4 = 3, so the
  // output doesn't depend on the word size. Slot 3 is the first one after IUnknown's
  // QueryInterface, AddRef and Release.
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// Writes the id in the usual 8-4-4-4-12 grouping, lower case and without braces. The fourth group
// is the first two bytes of Data4 and the last group is the other six, so IUnknown's own id would
// come out as 00000000-0000-0000-c000-000000000046.
void printIid(const char* name, const GUID& g) {
  // Data1 is an unsigned long on Windows, hence the l in %08lx; the shorter fields are promoted to
  // int. The zero padding keeps the text at a fixed width: a byte of 0x0a has to print as 0a, or
  // the ids could not be compared as strings.
  std::printf("iid %s %08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x\n", name, g.Data1, g.Data2,
              g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
              g.Data4[6], g.Data4[7]);
}

}  // namespace

// The name and the id come from the same token, so a line can't be labelled with one interface and
// carry the id of another. Each interface listed needs an accessible static member called iid.
#define INTERFACE_ID(I) printIid(#I, I::iid)
// Naming the method through &I::m means a misspelt or removed method breaks the build instead of
// printing a stale number. An overloaded name would not compile either, as the template could not
// tell which one is meant. For an inherited method the pointer has the base's type, and the number
// is its slot in the base.
#define SLOT(I, m) std::printf("slot %s %s %ld\n", #I, #m, slotOf(&I::m))
// E is only turned into text and the compiler does not check that e belongs to it, so the pair has
// to be kept right by hand. The cast serves plain and scoped enums alike; with %d, a value that
// has its top bit set prints as a negative number.
#define ENUMERATOR(E, e) std::printf("enum %s %s %d\n", #E, #e, static_cast<int>(e))

// One straight run of prints to stdout, with no arguments read. No object is created and no
// browser runtime is loaded: ids, member pointers and enumerators are all known to the compiler,
// so the program runs where WebView2 isn't installed. Each line names its interface or enum, so
// the order of the entries carries no meaning. With MinGW a wmain entry point needs -municode when
// linking.
int wmain() {
  // The handler interfaces are implemented by the host and called by the engine. The engine asks
  // for them by id through QueryInterface and calls Invoke by slot, so a wrong id or slot shows
  // only at run time, as a callback that is refused or lands in another function.
  INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
  SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke);
  INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
  SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke);
  INTERFACE_ID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
  SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke);
  INTERFACE_ID(ICoreWebView2ExecuteScriptCompletedHandler);
  SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke);
  INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler);
  SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2WebResourceRequestedEventHandler);
  SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler);
  SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler);
  SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2ContentLoadingEventHandler);
  SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2SourceChangedEventHandler);
  SLOT(ICoreWebView2SourceChangedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2DocumentTitleChangedEventHandler);
  SLOT(ICoreWebView2DocumentTitleChangedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler);
  SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2PermissionRequestedEventHandler);
  SLOT(ICoreWebView2PermissionRequestedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler);
  SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2WindowCloseRequestedEventHandler);
  SLOT(ICoreWebView2WindowCloseRequestedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2DownloadStartingEventHandler);
  SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2FocusChangedEventHandler);
  SLOT(ICoreWebView2FocusChangedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventHandler);
  SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2MoveFocusRequestedEventHandler);
  SLOT(ICoreWebView2MoveFocusRequestedEventHandler, Invoke);
  // With argument objects the roles turn round: the engine implements them and the host calls in.
  // A wrong slot here makes the host call some other engine method with the wrong parameters,
  // which the compiler has no means of noticing.
  INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventArgs);
  SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind);
  SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey);
  SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam);
  SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled);
  SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled);
  INTERFACE_ID(ICoreWebView2MoveFocusRequestedEventArgs);
  SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Reason);
  SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Handled);
  SLOT(ICoreWebView2MoveFocusRequestedEventArgs, put_Handled);
  INTERFACE_ID(ICoreWebView2Environment);
  // A slot number counts every vtable entry before the method, whether or not that entry is listed
  // here. An entry the host has no use for must therefore still take up its place in the
  // declaration.
  SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller);
  SLOT(ICoreWebView2Environment, CreateWebResourceResponse);
  SLOT(ICoreWebView2Environment, get_BrowserVersionString);
  INTERFACE_ID(ICoreWebView2Controller);
  SLOT(ICoreWebView2Controller, get_IsVisible);
  SLOT(ICoreWebView2Controller, put_IsVisible);
  SLOT(ICoreWebView2Controller, get_Bounds);
  SLOT(ICoreWebView2Controller, put_Bounds);
  SLOT(ICoreWebView2Controller, get_ZoomFactor);
  SLOT(ICoreWebView2Controller, put_ZoomFactor);
  // One lost entry moves everything behind it. If this method were dropped from the declaration,
  // MoveFocus and all that follows, down to get_CoreWebView2, would print one lower.
  SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor);
  SLOT(ICoreWebView2Controller, MoveFocus);
  // Both halves of an event are listed, since an add and a remove that changed places would leave
  // all the other slots of the interface correct.
  SLOT(ICoreWebView2Controller, add_MoveFocusRequested);
  SLOT(ICoreWebView2Controller, remove_MoveFocusRequested);
  SLOT(ICoreWebView2Controller, add_GotFocus);
  SLOT(ICoreWebView2Controller, remove_GotFocus);
  SLOT(ICoreWebView2Controller, add_LostFocus);
  SLOT(ICoreWebView2Controller, remove_LostFocus);
  SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed);
  SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed);
  SLOT(ICoreWebView2Controller, get_ParentWindow);
  SLOT(ICoreWebView2Controller, put_ParentWindow);
  SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged);
  SLOT(ICoreWebView2Controller, Close);
  SLOT(ICoreWebView2Controller, get_CoreWebView2);
  INTERFACE_ID(ICoreWebView2);
  // The base of the numbered interfaces further down. Their tables begin with this one, so an
  // entry lost here shifts their methods as well as its own.
  SLOT(ICoreWebView2, get_Settings);
  SLOT(ICoreWebView2, get_Source);
  SLOT(ICoreWebView2, Navigate);
  SLOT(ICoreWebView2, NavigateToString);
  SLOT(ICoreWebView2, add_NavigationStarting);
  SLOT(ICoreWebView2, remove_NavigationStarting);
  SLOT(ICoreWebView2, add_ContentLoading);
  SLOT(ICoreWebView2, remove_ContentLoading);
  SLOT(ICoreWebView2, add_SourceChanged);
  SLOT(ICoreWebView2, remove_SourceChanged);
  SLOT(ICoreWebView2, add_FrameNavigationStarting);
  SLOT(ICoreWebView2, remove_FrameNavigationStarting);
  SLOT(ICoreWebView2, add_NavigationCompleted);
  SLOT(ICoreWebView2, remove_NavigationCompleted);
  SLOT(ICoreWebView2, add_PermissionRequested);
  SLOT(ICoreWebView2, remove_PermissionRequested);
  SLOT(ICoreWebView2, add_ProcessFailed);
  SLOT(ICoreWebView2, remove_ProcessFailed);
  SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated);
  SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated);
  SLOT(ICoreWebView2, ExecuteScript);
  SLOT(ICoreWebView2, Reload);
  SLOT(ICoreWebView2, PostWebMessageAsJson);
  SLOT(ICoreWebView2, PostWebMessageAsString);
  SLOT(ICoreWebView2, add_WebMessageReceived);
  SLOT(ICoreWebView2, remove_WebMessageReceived);
  SLOT(ICoreWebView2, get_BrowserProcessId);
  SLOT(ICoreWebView2, get_CanGoBack);
  SLOT(ICoreWebView2, get_CanGoForward);
  SLOT(ICoreWebView2, GoBack);
  SLOT(ICoreWebView2, GoForward);
  SLOT(ICoreWebView2, Stop);
  SLOT(ICoreWebView2, add_NewWindowRequested);
  SLOT(ICoreWebView2, remove_NewWindowRequested);
  SLOT(ICoreWebView2, add_DocumentTitleChanged);
  SLOT(ICoreWebView2, remove_DocumentTitleChanged);
  SLOT(ICoreWebView2, get_DocumentTitle);
  SLOT(ICoreWebView2, OpenDevToolsWindow);
  SLOT(ICoreWebView2, add_WebResourceRequested);
  SLOT(ICoreWebView2, remove_WebResourceRequested);
  SLOT(ICoreWebView2, AddWebResourceRequestedFilter);
  SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter);
  SLOT(ICoreWebView2, add_WindowCloseRequested);
  SLOT(ICoreWebView2, remove_WindowCloseRequested);
  // Only the id is printed for an interface from which no method is listed. The id still matters:
  // QueryInterface takes it to ask whether the installed runtime is new enough to offer that
  // interface.
  INTERFACE_ID(ICoreWebView2_2);
  INTERFACE_ID(ICoreWebView2_3);
  INTERFACE_ID(ICoreWebView2_4);
  // WebView2's numbered interfaces extend one another, so this slot counts all the entries of
  // ICoreWebView2, _2 and _3 first. The number comes out right only if those are declared in full,
  // including the ones that have just an id line here.
  SLOT(ICoreWebView2_4, add_DownloadStarting);
  SLOT(ICoreWebView2_4, remove_DownloadStarting);
  INTERFACE_ID(ICoreWebView2_5);
  INTERFACE_ID(ICoreWebView2_6);
  INTERFACE_ID(ICoreWebView2_7);
  INTERFACE_ID(ICoreWebView2_8);
  INTERFACE_ID(ICoreWebView2_9);
  INTERFACE_ID(ICoreWebView2_10);
  INTERFACE_ID(ICoreWebView2_11);
  INTERFACE_ID(ICoreWebView2_12);
  INTERFACE_ID(ICoreWebView2_13);
  // Covers the chain from _5 to _12 in the same way: an entry too few or too many in any of them
  // moves this number.
  SLOT(ICoreWebView2_13, get_Profile);
  INTERFACE_ID(ICoreWebView2_14);
  INTERFACE_ID(ICoreWebView2_15);
  INTERFACE_ID(ICoreWebView2_11);
  SLOT(ICoreWebView2_11, add_ContextMenuRequested);
  SLOT(ICoreWebView2_11, remove_ContextMenuRequested);
  INTERFACE_ID(ICoreWebView2ContextMenuRequestedEventHandler);
  SLOT(ICoreWebView2ContextMenuRequestedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2CustomItemSelectedEventHandler);
  SLOT(ICoreWebView2CustomItemSelectedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2Environment2);
  INTERFACE_ID(ICoreWebView2Environment3);
  INTERFACE_ID(ICoreWebView2Environment4);
  INTERFACE_ID(ICoreWebView2Environment5);
  INTERFACE_ID(ICoreWebView2Environment6);
  INTERFACE_ID(ICoreWebView2Environment7);
  INTERFACE_ID(ICoreWebView2Environment8);
  INTERFACE_ID(ICoreWebView2Environment9);
  // The environment interfaces form a chain of their own, and this one late method tests the
  // length of all the tables from ICoreWebView2Environment to ICoreWebView2Environment8.
  SLOT(ICoreWebView2Environment9, CreateContextMenuItem);
  INTERFACE_ID(ICoreWebView2ContextMenuItem);
  SLOT(ICoreWebView2ContextMenuItem, get_Label);
  SLOT(ICoreWebView2ContextMenuItem, get_Kind);
  SLOT(ICoreWebView2ContextMenuItem, add_CustomItemSelected);
  SLOT(ICoreWebView2ContextMenuItem, remove_CustomItemSelected);
  INTERFACE_ID(ICoreWebView2ContextMenuItemCollection);
  SLOT(ICoreWebView2ContextMenuItemCollection, get_Count);
  SLOT(ICoreWebView2ContextMenuItemCollection, GetValueAtIndex);
  SLOT(ICoreWebView2ContextMenuItemCollection, RemoveValueAtIndex);
  SLOT(ICoreWebView2ContextMenuItemCollection, InsertValueAtIndex);
  INTERFACE_ID(ICoreWebView2ContextMenuRequestedEventArgs);
  SLOT(ICoreWebView2ContextMenuRequestedEventArgs, get_MenuItems);
  INTERFACE_ID(ICoreWebView2_16);
  // Its argument is one of the COREWEBVIEW2_PRINT_DIALOG_KIND values, which are printed among the
  // enumerators below.
  SLOT(ICoreWebView2_16, ShowPrintUI);
  INTERFACE_ID(ICoreWebView2_17);
  INTERFACE_ID(ICoreWebView2_18);
  INTERFACE_ID(ICoreWebView2_19);
  INTERFACE_ID(ICoreWebView2_20);
  INTERFACE_ID(ICoreWebView2_21);
  SLOT(ICoreWebView2_18, add_LaunchingExternalUriScheme);
  SLOT(ICoreWebView2_18, remove_LaunchingExternalUriScheme);
  INTERFACE_ID(ICoreWebView2LaunchingExternalUriSchemeEventArgs);
  SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_Uri);
  SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_InitiatingOrigin);
  SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_IsUserInitiated);
  SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_Cancel);
  SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, put_Cancel);
  SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, GetDeferral);
  INTERFACE_ID(ICoreWebView2LaunchingExternalUriSchemeEventHandler);
  SLOT(ICoreWebView2LaunchingExternalUriSchemeEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs2);
  // Extends the plain NewWindowRequestedEventArgs. The seven methods listed for that base further
  // down, plus IUnknown's three, already fill slots 0 to 9, so this one can't come out below 10.
  SLOT(ICoreWebView2NewWindowRequestedEventArgs2, get_Name);
  INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs3);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs3, get_OriginalSourceFrameInfo);
  INTERFACE_ID(ICoreWebView2PermissionRequestedEventArgs2);
  // Extends the plain permission arguments, whose six methods listed below take slots 3 to 8. That
  // puts this pair at 9 and 10, and the get_SavesInProfile pair of the third interface at 11 and
  // 12.
  SLOT(ICoreWebView2PermissionRequestedEventArgs2, get_Handled);
  SLOT(ICoreWebView2PermissionRequestedEventArgs2, put_Handled);
  INTERFACE_ID(ICoreWebView2PermissionRequestedEventArgs3);
  SLOT(ICoreWebView2PermissionRequestedEventArgs3, get_SavesInProfile);
  SLOT(ICoreWebView2PermissionRequestedEventArgs3, put_SavesInProfile);
  INTERFACE_ID(ICoreWebView2FrameInfo);
  SLOT(ICoreWebView2FrameInfo, get_Name);
  SLOT(ICoreWebView2FrameInfo, get_Source);
  INTERFACE_ID(ICoreWebView2_22);
  // The far end of the ICoreWebView2 chain among the entries listed here. If this number is off
  // while those for _18 are right, the fault lies in _18 to _22.
  SLOT(ICoreWebView2_22, AddWebResourceRequestedFilterWithRequestSourceKinds);
  SLOT(ICoreWebView2_22, RemoveWebResourceRequestedFilterWithRequestSourceKinds);
  INTERFACE_ID(ICoreWebView2Profile);
  SLOT(ICoreWebView2Profile, get_PreferredColorScheme);
  SLOT(ICoreWebView2Profile, put_PreferredColorScheme);
  INTERFACE_ID(ICoreWebView2Settings);
  // Nine get/put pairs fill slots 3 to 20. The getters share one signature and so do the setters,
  // so two properties in the wrong order would compile and run, and the host would quietly switch
  // the wrong setting. The slot number is what tells them apart.
  SLOT(ICoreWebView2Settings, get_IsScriptEnabled);
  SLOT(ICoreWebView2Settings, put_IsScriptEnabled);
  SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled);
  SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled);
  SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled);
  SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled);
  SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled);
  SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled);
  SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled);
  SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled);
  SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled);
  SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled);
  SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed);
  SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed);
  SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled);
  SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled);
  SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled);
  SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled);
  INTERFACE_ID(ICoreWebView2Settings2);
  // Follows on from the eighteen methods of ICoreWebView2Settings: 21 and 22 for this pair, then
  // 23 and 24 for the accelerator key pair in ICoreWebView2Settings3.
  SLOT(ICoreWebView2Settings2, get_UserAgent);
  SLOT(ICoreWebView2Settings2, put_UserAgent);
  INTERFACE_ID(ICoreWebView2Settings3);
  SLOT(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled);
  SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled);
  INTERFACE_ID(ICoreWebView2Deferral);
  SLOT(ICoreWebView2Deferral, Complete);
  INTERFACE_ID(ICoreWebView2HttpRequestHeaders);
  SLOT(ICoreWebView2HttpRequestHeaders, GetHeader);
  SLOT(ICoreWebView2HttpRequestHeaders, Contains);
  SLOT(ICoreWebView2HttpRequestHeaders, SetHeader);
  SLOT(ICoreWebView2HttpRequestHeaders, RemoveHeader);
  INTERFACE_ID(ICoreWebView2HttpResponseHeaders);
  // The response headers don't share the order of the request headers. GetHeader is the first
  // method there, but here it comes after AppendHeader and Contains, so neither declaration can be
  // copied from the other.
  SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader);
  SLOT(ICoreWebView2HttpResponseHeaders, Contains);
  SLOT(ICoreWebView2HttpResponseHeaders, GetHeader);
  INTERFACE_ID(ICoreWebView2WebResourceRequest);
  SLOT(ICoreWebView2WebResourceRequest, get_Uri);
  SLOT(ICoreWebView2WebResourceRequest, put_Uri);
  SLOT(ICoreWebView2WebResourceRequest, get_Method);
  SLOT(ICoreWebView2WebResourceRequest, put_Method);
  SLOT(ICoreWebView2WebResourceRequest, get_Content);
  SLOT(ICoreWebView2WebResourceRequest, put_Content);
  // Read only, unlike the three properties before it: the headers are changed through the object
  // this returns.
  SLOT(ICoreWebView2WebResourceRequest, get_Headers);
  INTERFACE_ID(ICoreWebView2WebResourceResponse);
  SLOT(ICoreWebView2WebResourceResponse, get_Content);
  SLOT(ICoreWebView2WebResourceResponse, put_Content);
  SLOT(ICoreWebView2WebResourceResponse, get_Headers);
  SLOT(ICoreWebView2WebResourceResponse, get_StatusCode);
  SLOT(ICoreWebView2WebResourceResponse, put_StatusCode);
  SLOT(ICoreWebView2WebResourceResponse, get_ReasonPhrase);
  SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase);
  INTERFACE_ID(ICoreWebView2WebResourceRequestedEventArgs);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral);
  SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext);
  INTERFACE_ID(ICoreWebView2WebMessageReceivedEventArgs);
  SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source);
  SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson);
  SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString);
  INTERFACE_ID(ICoreWebView2NavigationStartingEventArgs);
  SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri);
  SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated);
  SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected);
  SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders);
  SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel);
  SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel);
  // The same name sits at a different slot in each navigation interface: 9 here after six other
  // methods, 5 in the completed arguments and 4 in the content loading ones.
  SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId);
  INTERFACE_ID(ICoreWebView2NavigationCompletedEventArgs);
  SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess);
  SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus);
  SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId);
  INTERFACE_ID(ICoreWebView2ContentLoadingEventArgs);
  SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage);
  SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId);
  INTERFACE_ID(ICoreWebView2SourceChangedEventArgs);
  SLOT(ICoreWebView2SourceChangedEventArgs, get_IsNewDocument);
  INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri);
  // The setter comes before the getter here, and again for Handled below, while the other
  // interfaces in this list put the getter first. Tidying the declaration into the usual order
  // would swap the slots.
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated);
  SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral);
  INTERFACE_ID(ICoreWebView2PermissionRequestedEventArgs);
  SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri);
  SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind);
  SLOT(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated);
  SLOT(ICoreWebView2PermissionRequestedEventArgs, get_State);
  SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State);
  SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral);
  INTERFACE_ID(ICoreWebView2ProcessFailedEventArgs);
  SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind);
  INTERFACE_ID(ICoreWebView2BytesReceivedChangedEventHandler);
  SLOT(ICoreWebView2BytesReceivedChangedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2StateChangedEventHandler);
  SLOT(ICoreWebView2StateChangedEventHandler, Invoke);
  INTERFACE_ID(ICoreWebView2DownloadOperation);
  // Entries that stand next to each other in this list need not be neighbours in the vtable; a
  // jump in the printed numbers is how an unlisted entry between them shows.
  SLOT(ICoreWebView2DownloadOperation, add_BytesReceivedChanged);
  SLOT(ICoreWebView2DownloadOperation, remove_BytesReceivedChanged);
  SLOT(ICoreWebView2DownloadOperation, add_StateChanged);
  SLOT(ICoreWebView2DownloadOperation, remove_StateChanged);
  SLOT(ICoreWebView2DownloadOperation, get_Uri);
  SLOT(ICoreWebView2DownloadOperation, get_ContentDisposition);
  SLOT(ICoreWebView2DownloadOperation, get_MimeType);
  SLOT(ICoreWebView2DownloadOperation, get_TotalBytesToReceive);
  SLOT(ICoreWebView2DownloadOperation, get_BytesReceived);
  SLOT(ICoreWebView2DownloadOperation, get_ResultFilePath);
  SLOT(ICoreWebView2DownloadOperation, get_State);
  SLOT(ICoreWebView2DownloadOperation, Cancel);
  // Enumerators cross the COM boundary as bare integers. A wrong value raises no error at either
  // end and is simply taken for another member, so each one is printed with its number.
  ENUMERATOR(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND);
  ENUMERATOR(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_CHECK_BOX);
  ENUMERATOR(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_RADIO);
  ENUMERATOR(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR);
  ENUMERATOR(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU);
  ENUMERATOR(COREWEBVIEW2_PRINT_DIALOG_KIND, COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
  ENUMERATOR(COREWEBVIEW2_PRINT_DIALOG_KIND, COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM);
  ENUMERATOR(COREWEBVIEW2_DOWNLOAD_STATE, COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS);
  ENUMERATOR(COREWEBVIEW2_DOWNLOAD_STATE, COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
  ENUMERATOR(COREWEBVIEW2_DOWNLOAD_STATE, COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  INTERFACE_ID(ICoreWebView2DownloadStartingEventArgs);
  SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation);
  SLOT(ICoreWebView2DownloadStartingEventArgs, get_Cancel);
  SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel);
  SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath);
  SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath);
  SLOT(ICoreWebView2DownloadStartingEventArgs, get_Handled);
  SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled);
  SLOT(ICoreWebView2DownloadStartingEventArgs, GetDeferral);
  INTERFACE_ID(ICoreWebView2EnvironmentOptions);
  // The host implements this object and hands it over when it creates the environment, so here too
  // the engine calls into the host's vtable. Strings and flags are read by slot, and a swapped
  // pair would hand over one option as another.
  SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments);
  SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments);
  SLOT(ICoreWebView2EnvironmentOptions, get_Language);
  SLOT(ICoreWebView2EnvironmentOptions, put_Language);
  SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion);
  SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion);
  SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount);
  SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount);
  INTERFACE_ID(ICoreWebView2EnvironmentOptions4);
  // Despite its number this interface derives straight from IUnknown and not from
  // ICoreWebView2EnvironmentOptions, so its two methods belong at slots 3 and 4. The engine
  // reaches it by QueryInterface on the options object.
  SLOT(ICoreWebView2EnvironmentOptions4, GetCustomSchemeRegistrations);
  SLOT(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations);
  INTERFACE_ID(ICoreWebView2CustomSchemeRegistration);
  SLOT(ICoreWebView2CustomSchemeRegistration, get_SchemeName);
  SLOT(ICoreWebView2CustomSchemeRegistration, get_TreatAsSecure);
  SLOT(ICoreWebView2CustomSchemeRegistration, put_TreatAsSecure);
  SLOT(ICoreWebView2CustomSchemeRegistration, GetAllowedOrigins);
  SLOT(ICoreWebView2CustomSchemeRegistration, SetAllowedOrigins);
  SLOT(ICoreWebView2CustomSchemeRegistration, get_HasAuthorityComponent);
  SLOT(ICoreWebView2CustomSchemeRegistration, put_HasAuthorityComponent);
  // These are bit flags meant to be combined with |, so apart from NONE each needs a bit of its
  // own: two kinds that shared a bit could not be told apart in a filter.
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS,
             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS,
             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS,
             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS,
             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER);
  // Values that simply count up from zero depend on every member before them. Numbered that way,
  // the seventeen contexts run from 0 for ALL to 16 for OTHER, and one left out in the middle
  // would show as 15 at the end.
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
             COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT);
  ENUMERATOR(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
  // Used in both directions: the host passes a reason to MoveFocus on the controller and reads one
  // from get_Reason when the page gives the focus up. NEXT and PREVIOUS in the wrong places would
  // send Tab and Shift+Tab the wrong way.
  ENUMERATOR(COREWEBVIEW2_MOVE_FOCUS_REASON, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  ENUMERATOR(COREWEBVIEW2_MOVE_FOCUS_REASON, COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
  ENUMERATOR(COREWEBVIEW2_MOVE_FOCUS_REASON, COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS);
  ENUMERATOR(COREWEBVIEW2_KEY_EVENT_KIND, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN);
  ENUMERATOR(COREWEBVIEW2_KEY_EVENT_KIND, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP);
  ENUMERATOR(COREWEBVIEW2_KEY_EVENT_KIND, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN);
  ENUMERATOR(COREWEBVIEW2_KEY_EVENT_KIND, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP);
  // The host decides on a permission by this number, so a shift by one would apply the answer
  // meant for one device or feature to its neighbour, such as the microphone's to the camera.
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_CAMERA);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND,
             COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND,
             COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_KIND, COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT);
  // ALLOW and DENY are what put_State sends back. Were they exchanged, the code would still
  // compile and each refusal would become a grant.
  ENUMERATOR(COREWEBVIEW2_PERMISSION_STATE, COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_STATE, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  ENUMERATOR(COREWEBVIEW2_PERMISSION_STATE, COREWEBVIEW2_PERMISSION_STATE_DENY);
  // The reason for a failed navigation, as get_WebErrorStatus reports it. The members are numbered
  // in the order listed, from 0 here to 18 for the proxy authentication one.
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS,
             COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS,
             COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS,
             COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS,
             COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED);
  ENUMERATOR(COREWEBVIEW2_WEB_ERROR_STATUS,
             COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED);
  ENUMERATOR(COREWEBVIEW2_PREFERRED_COLOR_SCHEME, COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO);
  ENUMERATOR(COREWEBVIEW2_PREFERRED_COLOR_SCHEME, COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
  ENUMERATOR(COREWEBVIEW2_PREFERRED_COLOR_SCHEME, COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK);
  // Unlike the permission kinds and the error statuses, which start with their unknown member,
  // this enum puts it last; zero stands for the exit of the browser process.
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND, COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED);
  ENUMERATOR(COREWEBVIEW2_PROCESS_FAILED_KIND,
             COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED);
  // Success means only that the list was printed. A slot of -1 or a wrong id doesn't change the
  // exit code; the verdict is left to the script that reads the output.
  return 0;
}
