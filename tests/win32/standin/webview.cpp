// The stand-in's controller, web view, settings, event arguments, deferrals and web resources.

#include <cwchar>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <objidl.h>

#include "tests/win32/standin/page_link.h"
#include "tests/win32/standin/standin.h"

namespace orvela::standin {

namespace {

// The answer to calls that come at the wrong time: after Close, a second Complete, or a deferral
// asked for too late.
constexpr HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The right thread is the one that started the dispatcher. A call from elsewhere is recorded and
// fails before the method has touched any state.
HRESULT onThread(const char* method) {
  if (Dispatcher::get().onThread()) return S_OK;
  misuse("wrong thread", method);
  return RPC_E_WRONG_THREAD;
}

// Returns from the method that uses it, so it stands first there. The do/while makes it a single
// statement that takes a semicolon, and hr_ stays inside its own scope.
#define STANDIN_THREAD(method)                         \
  do {                                                 \
    if (HRESULT hr_ = onThread(method); FAILED(hr_)) { \
      return hr_;                                      \
    }                                                  \
  } while (0)

// A separate overload because BOOL is an int: with a BOOL pointer and a bool the template below
// would deduce two different types for T and not compile.
HRESULT putValue(BOOL* out, bool value) {
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

template <class T>
HRESULT putValue(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Building a std::wstring from a null pointer is undefined, so null becomes an empty string. After
// this the two can no longer be told apart.
std::wstring text(LPCWSTR s) {
  return s ? std::wstring(s) : std::wstring();
}

std::string rectJson(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

// ---- Deferrals ----

// Event arguments that may be deferred: the event's continuation runs once the raise is over and
// every deferral taken during it is complete, from the queue when it was deferred.
class Deferrable {
 public:
  // Called before the handlers run. From here until end() a deferral may be taken; owner is the
  // tag under which a deferred continuation is queued, so that cancel(owner) can drop it.
  void begin(const void* owner) {
    owner_ = owner;
    raising_ = true;
  }
  // Called once the handlers have returned. If no deferral was taken, then runs before this
  // returns. If deferrals were taken, it is queued when the last is complete, which may already be
  // the case here.
  void end(IUnknown* self, std::function<void()> then) {
    self_ = self;
    then_ = std::move(then);
    raising_ = false;
    finishIfReady();
  }
  void oneTaken() {
    ++outstanding_;
    // Stays set after the deferral completes: it decides how the continuation runs and is written
    // to the log.
    deferred_ = true;
  }
  void oneDone() {
    --outstanding_;
    finishIfReady();
  }
  bool deferred() const { return deferred_; }
  bool raising() const { return raising_; }

 private:
  void finishIfReady() {
    // then_ is empty before end() and again once the continuation has been taken out, so it runs
    // at most once, whichever of end() and oneDone() comes last.
    if (raising_ || outstanding_ > 0 || !then_) return;
    auto then = std::move(then_);
    // Emptied explicitly, since a moved-from std::function may still hold something and the test
    // above relies on it being empty.
    then_ = nullptr;
    // Without a deferral the continuation runs inside end(), while the code that raised the event
    // still holds its reference to the arguments.
    if (!deferred_) {
      then();
      return;
    }
    // Never from inside the host's Complete(): later, from the message loop.
    Dispatcher::get().post(owner_, [keep = ComPtr<IUnknown>::share(self_), then] { then(); });
  }

  const void* owner_ = nullptr;
  // Not a counted reference: an object holding one to itself would never be freed. While deferrals
  // are open they keep the arguments alive, and the queued continuation takes its own reference.
  IUnknown* self_ = nullptr;
  std::function<void()> then_;
  int outstanding_ = 0;
  bool raising_ = false;
  bool deferred_ = false;
};

// Raises the target's count when it is created and lowers it exactly once, in Complete or, failing
// that, in the destructor.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  Deferral(IUnknown* args, Deferrable* target, const char* event)
      : args_(ComPtr<IUnknown>::share(args)), target_(target), event_(event) {
    target_->oneTaken();
  }
  // A deferral dropped without Complete is recorded, but the event still goes on; otherwise its
  // continuation would wait for good.
  ~Deferral() override {
    if (!done_) {
      misuse("deferral released without Complete", event_);
      target_->oneDone();
    }
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    STANDIN_THREAD("ICoreWebView2Deferral::Complete");
    if (done_) {
      misuse("deferral completed twice", event_);
      return kInvalidState;
    }
    // Set before counting down so that the destructor does not count down a second time.
    done_ = true;
    target_->oneDone();
    return S_OK;
  }

 private:
  Counted counted_{Kind::Deferral};
  ComPtr<IUnknown> args_;  // keeps the target alive
  Deferrable* target_;
  // The pointer is kept, not the text, so it must outlive the deferral; the callers in this file
  // pass string literals.
  const char* event_;
  bool done_ = false;
};

// self and target are the same arguments object seen twice: as the COM object the deferral keeps
// alive and as the Deferrable whose count it changes.
HRESULT takeDeferral(IUnknown* self, Deferrable& target, const char* event,
                     ICoreWebView2Deferral** out) {
  STANDIN_THREAD("GetDeferral");
  if (!out) return E_POINTER;
  // The event is put "into a deferred state" from its handler; once that returned, the runtime
  // has already gone on.
  if (!target.raising()) {
    misuse("deferral taken after the handler returned", event);
    return kInvalidState;
  }
  auto deferral = makeObject<Deferral>(self, &target, event);
  if (!deferral) return E_OUTOFMEMORY;
  *out = deferral.detach();
  return S_OK;
}

// ---- Headers ----

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Compares names without regard to case and returns the first match in list order; a null name
// finds nothing. The pointer leads into the list and is good only until the list changes.
const std::wstring* findHeader(const HeaderList& headers, LPCWSTR name) {
  for (const auto& h : headers)
    if (name && _wcsicmp(h.first.c_str(), name) == 0) return &h.second;
  return nullptr;
}

class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    STANDIN_THREAD("ICoreWebView2HttpRequestHeaders::GetHeader");
    const std::wstring* found = findHeader(headers_, name);
    if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return copyToCoTask(*found, value);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    STANDIN_THREAD("ICoreWebView2HttpRequestHeaders::Contains");
    return putValue(value, findHeader(headers_, name) != nullptr);
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    STANDIN_THREAD("ICoreWebView2HttpRequestHeaders::SetHeader");
    if (!name || !value) return E_INVALIDARG;
    // Setting replaces: the entries of that name go, in whatever case they were written, and the
    // new one is added at the end of the list.
    RemoveHeader(name);
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    STANDIN_THREAD("ICoreWebView2HttpRequestHeaders::RemoveHeader");
    // Taking away a header that is not there is a success too.
    std::erase_if(headers_, [&](const auto& h) { return _wcsicmp(h.first.c_str(), name) == 0; });
    return S_OK;
  }

 private:
  Counted counted_{Kind::RequestHeaders};
  // A new request starts out with this one header, so a host that lists or reads headers finds
  // something.
  HeaderList headers_{{L"Accept", L"*/*"}};
};

// Unlike the request's headers these are appended to, so one name may occur several times;
// GetHeader then returns the first.
class ResponseHeaders final : public ComObject<ICoreWebView2HttpResponseHeaders> {
 public:
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    STANDIN_THREAD("ICoreWebView2HttpResponseHeaders::AppendHeader");
    if (!name || !value) return E_INVALIDARG;
    headers.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    STANDIN_THREAD("ICoreWebView2HttpResponseHeaders::Contains");
    return putValue(value, findHeader(headers, name) != nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    STANDIN_THREAD("ICoreWebView2HttpResponseHeaders::GetHeader");
    const std::wstring* found = findHeader(headers, name);
    if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return copyToCoTask(*found, value);
  }

  // Public because Response moves the parsed list in at construction and copies it out again when
  // the answer is read.
  HeaderList headers;

 private:
  Counted counted_{Kind::ResponseHeaders};
};

// "Name: value" lines, as CreateWebResourceResponse takes them.
HeaderList parseHeaderLines(std::wstring_view raw, bool* wellFormed) {
  HeaderList headers;
  *wellFormed = true;
  // "A: 1\r\nB:2" gives (A, 1) and (B, 2). A line without a name or a colon is skipped and
  // reported through wellFormed, while the lines around it are still used.
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find(L'\n', start);
    if (end == std::wstring_view::npos) end = raw.size();
    std::wstring_view line = raw.substr(start, end - start);
    // For a last line without a newline this is one past the end, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos || colon == 0) {
      *wellFormed = false;
      continue;
    }
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
  }
  return headers;
}

// ---- Request and response ----

// Agile: IAgileObject, or the free-threaded marshaler's unmarshalling.
bool isAgile(IUnknown* object) {
  ComPtr<IAgileObject> agile;
  if (SUCCEEDED(
          object->QueryInterface(__uuidof(IAgileObject), reinterpret_cast<void**>(agile.put()))))
    return true;
  ComPtr<IMarshal> marshal;
  if (FAILED(object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(marshal.put()))))
    return false;
  // An object that uses the free-threaded marshaler need not answer IAgileObject. Its marshaler is
  // asked which class would unmarshal it within the process, and that class gives it away.
  CLSID unmarshaler{};
  return SUCCEEDED(marshal->GetUnmarshalClass(IID_IStream, object, MSHCTX_INPROC, nullptr,
                                              MSHLFLAGS_NORMAL, &unmarshaler)) &&
         IsEqualCLSID(unmarshaler, CLSID_InProcFreeMarshaler);
}

// What a handler sees of a request. The engine goes on with its own copy of the address, so a
// handler's put_Uri changes what get_Uri returns and not which resource is asked for.
class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {
    headers_ = makeObject<RequestHeaders>();
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequest::get_Uri");
    return copyToCoTask(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequest::put_Uri");
    uri_ = text(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequest::get_Method");
    return copyToCoTask(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequest::put_Method");
    method_ = text(method);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequest::get_Content");
    return content_.copyTo(content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequest::put_Content");
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequest::get_Headers");
    // Converted to the interface's pointer type first, so that what is copied out is the interface
    // the caller asked for.
    return ComPtr<ICoreWebView2HttpRequestHeaders>(headers_).copyTo(headers);
  }

 private:
  Counted counted_{Kind::Request};
  std::wstring uri_;
  std::wstring method_ = L"GET";
  ComPtr<IStream> content_;
  ComPtr<RequestHeaders> headers_;
};

// An answer the host builds through makeResponse and may still change. Its body is a stream that
// is read only when the engine serves it, in read().
class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, HeaderList headers)
      : content_(ComPtr<IStream>::share(content)), status_(status), reason_(std::move(reason)) {
    headers_ = makeObject<ResponseHeaders>();
    // The headers object may be missing if it could not be made; the response is then served
    // without headers, as the same test in read() allows.
    if (headers_) headers_->headers = std::move(headers);
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    STANDIN_THREAD("ICoreWebView2WebResourceResponse::get_Content");
    return content_.copyTo(content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    STANDIN_THREAD("ICoreWebView2WebResourceResponse::put_Content");
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    STANDIN_THREAD("ICoreWebView2WebResourceResponse::get_Headers");
    return ComPtr<ICoreWebView2HttpResponseHeaders>(headers_).copyTo(headers);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) override {
    STANDIN_THREAD("ICoreWebView2WebResourceResponse::get_StatusCode");
    return putValue(statusCode, status_);
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) override {
    STANDIN_THREAD("ICoreWebView2WebResourceResponse::put_StatusCode");
    status_ = statusCode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) override {
    STANDIN_THREAD("ICoreWebView2WebResourceResponse::get_ReasonPhrase");
    return copyToCoTask(reason_, reasonPhrase);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) override {
    STANDIN_THREAD("ICoreWebView2WebResourceResponse::put_ReasonPhrase");
    reason_ = text(reasonPhrase);
    return S_OK;
  }

  // What the engine would send to the page. The content is read to its end, from where it is.
  ServedResponse read() const {
    ServedResponse r;
    // Marks that the host gave a response at all, which holds even for one with no body.
    r.answered = true;
    r.status = status_;
    r.reason = reason_;
    if (headers_) r.headers = headers_->headers;
    if (!content_) return r;
    // "Stream should be agile or be created from a background thread": the runtime reads it
    // from a thread of its own. An agile one is read so here; another is recorded and read on
    // this thread.
    auto readAll = [stream = content_.get(), &r] {
      char buffer[16384];
      // Reads on through short reads: fewer bytes than asked for, with S_OK, is not the end of the
      // stream.
      for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        // A failing stream keeps the bytes read so far and the status the host set; only the log
        // shows that the body was cut short.
        if (FAILED(hr)) {
          Record("stream-error").hresult("result", hr).write();
          break;
        }
        r.body.append(buffer, got);
        // Streams report their end in either way, with S_FALSE or with a successful read of
        // nothing, so both end the loop.
        if (hr == S_FALSE || got == 0) break;
      }
    };
    if (isAgile(content_.get())) {
      // Joined at once, so the result is complete on return and r, captured by reference, is used
      // by one thread at a time.
      std::thread(readAll).join();
    } else {
      Record("stream-not-agile").write();
      readAll();
    }
    return r;
  }

 private:
  Counted counted_{Kind::Response};
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  ComPtr<ResponseHeaders> headers_;
};

// ---- Event arguments ----

class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs>,
                                    public Deferrable {
 public:
  ResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(makeObject<Request>(std::move(uri))), context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
    return ComPtr<ICoreWebView2WebResourceRequest>(request_).copyTo(request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequestedEventArgs::get_Response");
    return response_.copyTo(response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    // A later call replaces the response given before; the one in place when the event settles is
    // what gets served.
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // The first argument is the object the deferral keeps alive, the second the same object's
    // Deferrable part, whose count it changes.
    return takeDeferral(static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(this), *this,
                        "WebResourceRequested", deferral);
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    STANDIN_THREAD("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
    return putValue(context, context_);
  }

  // Called from the event's continuation. Only responses made by makeResponse can be read; a
  // host's own implementation of the interface is recorded as misuse and treated as no answer.
  ServedResponse served() const {
    if (!response_) return {};
    auto* ours = dynamic_cast<Response*>(response_.get());
    if (!ours) {
      misuse("response not made by CreateWebResourceResponse", "put_Response");
      return {};
    }
    return ours->read();
  }

 private:
  Counted counted_{Kind::ResourceRequestedArgs};
  ComPtr<Request> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

// Carries the message in two forms prepared by the sender: as JSON text, and decoded if the
// message was a string.
class MessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring json, bool isString, std::wstring string)
      : source_(std::move(source)),
        json_(std::move(json)),
        string_(std::move(string)),
        isString_(isString) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    STANDIN_THREAD("ICoreWebView2WebMessageReceivedEventArgs::get_Source");
    return copyToCoTask(source_, value);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    STANDIN_THREAD("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson");
    return copyToCoTask(json_, value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    STANDIN_THREAD("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
    if (!value) return E_POINTER;
    // This is how a host tells a string from other messages: for an object or a number the pointer
    // is set to null and the call fails.
    if (!isString_) {
      *value = nullptr;
      return E_INVALIDARG;
    }
    return copyToCoTask(string_, value);
  }

 private:
  Counted counted_{Kind::MessageArgs};
  std::wstring source_, json_, string_;
  bool isString_;
};

// "The origin initiating the external URI scheme launch": the top document's, a frame's, or
// empty for the host's own Navigate.
class LaunchingExternalArgs final
    : public ComObject<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  LaunchingExternalArgs(std::wstring uri, std::wstring origin, bool userInitiated)
      : uri_(std::move(uri)), origin_(std::move(origin)), userInitiated_(userInitiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
    STANDIN_THREAD("ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_Uri");
    return copyToCoTask(uri_, v);
  }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* v) override {
    STANDIN_THREAD("ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_InitiatingOrigin");
    return copyToCoTask(origin_, v);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_IsUserInitiated");
    return putValue(v, userInitiated_);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return putValue(v, cancel_); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    STANDIN_THREAD("ICoreWebView2LaunchingExternalUriSchemeEventArgs::put_Cancel");
    cancel_ = v != FALSE;
    return S_OK;
  }
  // There is no deferring here: launchExternal reads the decision as soon as the handlers have
  // returned.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_, origin_;
  bool userInitiated_;
  bool cancel_ = false;
};

// Used for the top document and for frames. Cancel counts only while the handlers run, since
// whoever raises the event reads cancelled() right after.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id, bool userInitiated, bool redirected = false)
      : uri_(std::move(uri)), id_(id), userInitiated_(userInitiated), redirected_(redirected) {
    headers_ = makeObject<RequestHeaders>();
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    STANDIN_THREAD("ICoreWebView2NavigationStartingEventArgs::get_Uri");
    return copyToCoTask(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated");
    return putValue(v, userInitiated_);
  }
  // True when the event comes again for the target of a redirect; the id is then the same as the
  // first time.
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected");
    return putValue(v, redirected_);
  }
  HRESULT STDMETHODCALLTYPE
  get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) override {
    STANDIN_THREAD("ICoreWebView2NavigationStartingEventArgs::get_RequestHeaders");
    return ComPtr<ICoreWebView2HttpRequestHeaders>(headers_).copyTo(requestHeaders);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    STANDIN_THREAD("ICoreWebView2NavigationStartingEventArgs::get_Cancel");
    return putValue(cancel, cancel_);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    STANDIN_THREAD("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    STANDIN_THREAD("ICoreWebView2NavigationStartingEventArgs::get_NavigationId");
    return putValue(id, id_);
  }
  bool cancelled() const { return cancel_; }

 private:
  Counted counted_{Kind::NavigationStartingArgs};
  std::wstring uri_;
  UINT64 id_;
  bool userInitiated_;
  bool redirected_;
  bool cancel_ = false;
  ComPtr<RequestHeaders> headers_;
};

// Success and status are passed separately: successful navigations in this file carry the status
// UNKNOWN, so a host has to look at IsSuccess first.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess");
    return putValue(v, success_);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    STANDIN_THREAD("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus");
    return putValue(v, status_);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    STANDIN_THREAD("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId");
    return putValue(v, id_);
  }

 private:
  Counted counted_{Kind::NavigationCompletedArgs};
  UINT64 id_;
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(UINT64 id, bool errorPage) : id_(id), errorPage_(errorPage) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage");
    return putValue(v, errorPage_);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    STANDIN_THREAD("ICoreWebView2ContentLoadingEventArgs::get_NavigationId");
    return putValue(v, id_);
  }

 private:
  Counted counted_{Kind::ContentLoadingArgs};
  UINT64 id_;
  bool errorPage_;
};

class SourceChangedArgs final : public ComObject<ICoreWebView2SourceChangedEventArgs> {
 public:
  // True when a new document was committed, false when the shown document only changed its
  // address.
  explicit SourceChangedArgs(bool newDocument) : newDocument_(newDocument) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2SourceChangedEventArgs::get_IsNewDocument");
    return putValue(v, newDocument_);
  }

 private:
  Counted counted_{Kind::SourceChangedArgs};
  bool newDocument_;
};

// Why a web view may not be given as a new window (nothing: it may); defined after WebView.
const char* unfitNewWindow(ICoreWebView2* target, ICoreWebView2* opener);
// The web view given as a new window gets the new window's web contents.
void replaceContents(ICoreWebView2* target);

// "The frame info of the frame where the new window request originated", a snapshot.
class FrameInfo final : public ComObject<ICoreWebView2FrameInfo> {
 public:
  explicit FrameInfo(std::wstring source) : source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    STANDIN_THREAD("ICoreWebView2FrameInfo::get_Name");
    return copyToCoTask(L"", v);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    STANDIN_THREAD("ICoreWebView2FrameInfo::get_Source");
    return copyToCoTask(source_, v);
  }

 private:
  std::wstring source_;
};

// The handler fills in handled_ and newWindow_, and openWindow's continuation reads them once the
// event and its deferrals are over. That is also where settled_ is set, after which no window can
// be given.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs3>,
                            public Deferrable {
 public:
  NewWindowArgs(std::wstring uri, bool userInitiated, ICoreWebView2* opener,
                std::wstring frameSource)
      : uri_(std::move(uri)),
        userInitiated_(userInitiated),
        opener_(ComPtr<ICoreWebView2>::share(opener)),
        frameSource_(std::move(frameSource)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    STANDIN_THREAD("ICoreWebView2NewWindowRequestedEventArgs2::get_Name");
    return copyToCoTask(L"", v);
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** v) override {
    STANDIN_THREAD("ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo");
    if (!v) return E_POINTER;
    // A new object for each call, holding a copy of the address, so it does not change when the
    // frame goes elsewhere.
    auto info = makeObject<FrameInfo>(frameSource_);
    *v = info.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    STANDIN_THREAD("ICoreWebView2NewWindowRequestedEventArgs::get_Uri");
    return copyToCoTask(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override {
    constexpr const char* method = "ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow";
    STANDIN_THREAD(method);
    // "After setting new window it cannot be changed and error will be return otherwise."
    const char* why = settled_     ? "new window set after the request was settled"
                      : newWindow_ ? "new window set twice"
                      : w          ? unfitNewWindow(w, opener_.get())
                                   : nullptr;
    // The reasons are tried in order: too late, already given, not suitable. The first two concern
    // the state of the event, the last the argument, hence the two error codes.
    if (why) {
      misuse(why, method);
      return settled_ || newWindow_ ? kInvalidState : E_INVALIDARG;
    }
    newWindow_ = ComPtr<ICoreWebView2>::share(w);
    // Done at once and not when the event settles. Resource filters the host put on the target
    // beforehand are lost, while those it adds after this call, even in the same handler, stay.
    if (w) replaceContents(w);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** w) override {
    STANDIN_THREAD("ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow");
    return newWindow_.copyTo(w);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    STANDIN_THREAD("ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    STANDIN_THREAD("ICoreWebView2NewWindowRequestedEventArgs::get_Handled");
    return putValue(handled, handled_);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated");
    return putValue(v, userInitiated_);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // The cast names one interface because the pointer is handed on as IUnknown, while the second
    // argument is the Deferrable base of the same object.
    return takeDeferral(static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(this), *this,
                        "NewWindowRequested", deferral);
  }

  std::wstring uri_;
  bool userInitiated_;
  bool handled_ = false;
  bool settled_ = false;
  ComPtr<ICoreWebView2> newWindow_;

 private:
  // Held so that put_NewWindow, which may come late through a deferral, can still compare the
  // target with the view that asked.
  ComPtr<ICoreWebView2> opener_;
  std::wstring frameSource_;
  Counted counted_{Kind::NewWindowArgs};
};

// Holds a handler's answer until askPermission's continuation records it and, if wanted, saves it
// for the origin.
class PermissionArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs3>,
                             public Deferrable {
 public:
  PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri)
      : kind_(kind), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs::get_Uri");
    return copyToCoTask(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind");
    return putValue(kind, kind_);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs::get_IsUserInitiated");
    return putValue(v, true);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs::get_State");
    return putValue(state, state_);
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs::put_State");
    // Relies on the order of the enum's values, DEFAULT to DENY; a value outside leaves the
    // earlier answer in place.
    if (state < COREWEBVIEW2_PERMISSION_STATE_DEFAULT || state > COREWEBVIEW2_PERMISSION_STATE_DENY)
      return E_INVALIDARG;
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return takeDeferral(static_cast<ICoreWebView2PermissionRequestedEventArgs*>(this), *this,
                        "PermissionRequested", deferral);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs2::get_Handled");
    return putValue(v, handled_);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs2::put_Handled");
    handled_ = v != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs3::get_SavesInProfile");
    return putValue(v, savesInProfile_);
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL v) override {
    STANDIN_THREAD("ICoreWebView2PermissionRequestedEventArgs3::put_SavesInProfile");
    savesInProfile_ = v != FALSE;
    return S_OK;
  }

  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool handled_ = false;
  // Saving is the default, so a host that wants to be asked again each time has to switch it off
  // in its handler.
  bool savesInProfile_ = true;

 private:
  Counted counted_{Kind::PermissionArgs};
};

// The operation object exists from the start, so a handler can subscribe to it before the download
// begins. It begins, if not cancelled, in download()'s continuation.
class DownloadArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs>,
                           public Deferrable {
 public:
  DownloadArgs(std::wstring path, std::wstring uri)
      : path_(std::move(path)), operation_(makeDownloadOperation(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** v) override {
    STANDIN_THREAD("ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation");
    return operation_.copyTo(v);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2DownloadStartingEventArgs::get_Cancel");
    return putValue(v, cancel_);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    STANDIN_THREAD("ICoreWebView2DownloadStartingEventArgs::put_Cancel");
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override {
    STANDIN_THREAD("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath");
    return copyToCoTask(path_, v);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR v) override {
    STANDIN_THREAD("ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath");
    // The path as it stands when the event settles is the one the download is written to.
    path_ = text(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    STANDIN_THREAD("ICoreWebView2DownloadStartingEventArgs::get_Handled");
    return putValue(v, handled_);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_THREAD("ICoreWebView2DownloadStartingEventArgs::put_Handled");
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return takeDeferral(static_cast<ICoreWebView2DownloadStartingEventArgs*>(this), *this,
                        "DownloadStarting", deferral);
  }

  std::wstring path_;
  bool cancel_ = false;
  bool handled_ = false;
  ComPtr<ICoreWebView2DownloadOperation> operation_;

 private:
  Counted counted_{Kind::DownloadArgs};
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    STANDIN_THREAD("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
    return putValue(v, kind_);
  }

 private:
  Counted counted_{Kind::ProcessFailedArgs};
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ---- Settings ----

class Settings final : public ComObject<ICoreWebView2Settings3> {
 public:
// Makes the getter and the setter for one boolean field. The setter logs each call, even one that
// does not change the value. The new value reaches a document only through snapshot().
#define STANDIN_SETTING(Name, field)                                   \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {         \
    STANDIN_THREAD("ICoreWebView2Settings::get_" #Name);               \
    return putValue(value, field);                                     \
  }                                                                    \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {          \
    STANDIN_THREAD("ICoreWebView2Settings::put_" #Name);               \
    field = value != FALSE;                                            \
    Record("setting").add("name", #Name).flag("value", field).write(); \
    return S_OK;                                                       \
  }
  STANDIN_SETTING(IsScriptEnabled, script)
  STANDIN_SETTING(IsWebMessageEnabled, webMessage)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, scriptDialogs)
  STANDIN_SETTING(IsStatusBarEnabled, statusBar)
  STANDIN_SETTING(AreDevToolsEnabled, devTools)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, contextMenus)
  STANDIN_SETTING(AreHostObjectsAllowed, hostObjects)
  STANDIN_SETTING(IsZoomControlEnabled, zoomControl)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, errorPage)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, acceleratorKeys)
#undef STANDIN_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    STANDIN_THREAD("ICoreWebView2Settings3::get_UserAgent");
    return copyToCoTask(userAgent, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    STANDIN_THREAD("ICoreWebView2Settings::put_UserAgent");
    userAgent = text(value);
    Record("setting").add("name", "UserAgent").add("value", userAgent).write();
    return S_OK;
  }

  // The present values as one JSON object. Only the user agent is free text and needs escaping; it
  // calls standin::json by its full name because this member hides the function.
  std::string json() const {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("{\"IsScriptEnabled\":") + b(script) +
           ",\"IsWebMessageEnabled\":" + b(webMessage) +
           ",\"AreDefaultScriptDialogsEnabled\":" + b(scriptDialogs) +
           ",\"IsStatusBarEnabled\":" + b(statusBar) + ",\"AreDevToolsEnabled\":" + b(devTools) +
           ",\"AreDefaultContextMenusEnabled\":" + b(contextMenus) +
           ",\"AreHostObjectsAllowed\":" + b(hostObjects) +
           ",\"IsZoomControlEnabled\":" + b(zoomControl) +
           ",\"IsBuiltInErrorPageEnabled\":" + b(errorPage) +
           ",\"AreBrowserAcceleratorKeysEnabled\":" + b(acceleratorKeys) +
           ",\"UserAgent\":" + standin::json(userAgent) + "}";
  }

  // What a document gets: the values when its navigation started.
  struct Snapshot {
    // Just the three switches the engine acts on, with the full set kept as text for the log.
    bool script = true, webMessage = true, errorPage = true;
    std::string json;
  };
  Snapshot snapshot() const {
    // The values are matched to the fields by position, so their order must follow the struct's
    // declaration.
    return {script, webMessage, errorPage, json()};
  }

  // The runtime's defaults: everything on.
  bool script = true, webMessage = true, scriptDialogs = true, statusBar = true, devTools = true,
       contextMenus = true, hostObjects = true, zoomControl = true, errorPage = true,
       acceleratorKeys = true;
  std::wstring userAgent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) OrvelaStandIn";

 private:
  Counted counted_{Kind::Settings};
};

// The web view's profile: only its colour scheme, which pages' prefers-color-scheme follows.
class Profile final : public ComObject<ICoreWebView2Profile> {
 public:
  HRESULT STDMETHODCALLTYPE
  get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) override {
    STANDIN_THREAD("ICoreWebView2Profile::get_PreferredColorScheme");
    return putValue(value, scheme_);
  }
  HRESULT STDMETHODCALLTYPE
  put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    STANDIN_THREAD("ICoreWebView2Profile::put_PreferredColorScheme");
    if (value < COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO ||
        value > COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK)
      return E_INVALIDARG;
    // Kept for the getter and written to the log; the value is range-checked against the enum's
    // first and last members before this.
    scheme_ = value;
    Record("color-scheme").add("value", static_cast<int>(value)).write();
    return S_OK;
  }

 private:
  Counted counted_{Kind::Profile};
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

// Goes through a snapshot of the list, so a handler may add or remove handlers while the event is
// being raised. Their results are ignored. The arguments are bare pointers here, so the caller
// keeps the objects alive until this returns.
template <class H, class... A>
void raise(const EventList<H>& list, A... args) {
  for (const auto& handler : list.snapshot()) handler->Invoke(args...);
}

}  // namespace

// ---- The web view ----

class Controller;

// A navigation lives in pending_ and moves on through the queue: startNavigation, raiseStarting,
// requestDocument, documentReady, then commit or failNavigation, and last completeNavigation. Any
// handler in between may stop or replace it, so each queued step carries the navigation's id and
// gives up when pending_ no longer has it. Queued tasks hold a bare this, which is why close() and
// the destructor cancel them.
class WebView final : public ComObject<ICoreWebView2_22> {
 public:
  explicit WebView(ComPtr<ICoreWebView2Environment> environment)
      : environment_(std::move(environment)), settings_(makeObject<Settings>()) {
    // Numbers start at 1 and are not used again in this process. The page model names views by
    // number, so an answer for a view that has gone finds nobody.
    static int views = 0;
    id_ = ++views;
    // The empty document shown before the first navigation has settings too, which the message
    // calls test.
    if (settings_) documentSettings_ = settings_->snapshot();
    // A bare pointer that the destructor takes out again. The list is in order of creation, and
    // finding the newest view depends on that.
    engine().webViews.push_back(this);
  }
  ~WebView() override {
    Dispatcher::get().cancel(this);  // what a late deferral queued must not outlive us
    std::erase(engine().webViews, this);
  }

  // The thread is checked first because closed_ is read without a lock.
  HRESULT enter(const char* method) {
    STANDIN_THREAD(method);
    if (closed_) {
      // After the browser process went the host may call before it learns of it.
      if (browserGone)
        Record("call-after-browser-exit").add("method", method).write();
      else
        misuse("call after Close", method);
      return kInvalidState;
    }
    return S_OK;
  }

// Calls whichever enter() the surrounding class has, so the web view and the controller each apply
// their own test for being closed.
#define STANDIN_ENTER(method)                       \
  do {                                              \
    if (HRESULT hr_ = enter(method); FAILED(hr_)) { \
      return hr_;                                   \
    }                                               \
  } while (0)

// add_X while open; remove_X also after Close (teardown order is the host's business).
#define STANDIN_EVENT(Name, Handler, list)                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    STANDIN_ENTER("ICoreWebView2::add_" #Name);                                                    \
    return list.add(handler, token);                                                               \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    STANDIN_THREAD("ICoreWebView2::remove_" #Name);                                                \
    return list.remove(token);                                                                     \
  }

  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                navigationStarting_)
  STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                frameNavigationStarting_)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, contentLoading_)
  STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, sourceChanged_)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                navigationCompleted_)
  STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                permissionRequested_)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, processFailed_)
  STANDIN_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                launchingExternal_)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                webMessageReceived_)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                newWindowRequested_)
  STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler,
                documentTitleChanged_)
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                webResourceRequested_)
  STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler,
                windowCloseRequested_)
  STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloadStarting_)
  STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler,
                contextMenuRequested_)
#undef STANDIN_EVENT

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    STANDIN_ENTER("ICoreWebView2::get_Settings");
    return ComPtr<ICoreWebView2Settings>(settings_).copyTo(settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    STANDIN_ENTER("ICoreWebView2::get_Source");
    // The address of the shown document; a navigation under way does not show here until it
    // commits.
    return copyToCoTask(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    STANDIN_ENTER("ICoreWebView2::Navigate");
    // The only test of the address is that it has a colon: "example.com" is refused, "about:blank"
    // is accepted.
    if (!uri || !std::wcschr(uri, L':')) return E_INVALIDARG;
    Record("navigate").add("uri", uri).write();
    // "Navigations initiated via WebView2 APIs are considered as user initiated."
    startNavigation(uri, true, false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override {
    STANDIN_ENTER("ICoreWebView2::NavigateToString");
    if (!htmlContent) return E_INVALIDARG;
    Record("navigate-to-string").add("html", htmlContent).write();
    // The text is kept in the log only. The navigation itself goes to about:blank, which requests
    // nothing from the host.
    startNavigation(L"about:blank", true, false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    STANDIN_ENTER("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
    if (!javaScript) return E_INVALIDARG;
    const std::wstring id = std::to_wstring(++nextScriptId_);
    // Scripts are kept in the order they were added, which is the order in which a new document
    // gets them.
    scripts_.emplace_back(id, javaScript);
    Record("script-added").add("id", id).add("script", javaScript).write();
    // "you must wait for the completion handler to finish before the injected script is ready
    // to run": a document made before then goes without it.
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h;
    if (handler)
      h = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    // Raised now and lowered on completion; a view with additions outstanding is refused as a new
    // window.
    ++scriptsPending_;
    // 0 completes on the next turn. With 30 the task queues itself again thirty times first, so
    // other work gets ahead and documents may be made meanwhile.
    postAfterTurns(directives().scriptsAddedLate ? 30 : 0, [this, h, id] {
      --scriptsPending_;
      // Marked ready before the handler is called, so a navigation started from inside the handler
      // already includes the script.
      scriptsReady_.insert(id);
      if (h) h->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    STANDIN_ENTER("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated");
    // Affects documents made from now on. An unknown or null id removes nothing and still
    // succeeds.
    std::erase_if(scripts_, [&](const auto& s) { return id && s.first == id; });
    Record("script-removed").add("id", id).write();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    STANDIN_ENTER("ICoreWebView2::ExecuteScript");
    if (!javaScript) return E_INVALIDARG;
    Record("execute-script").add("script", javaScript).add("document", source_).write();
    // The History interface's traversal (HTML Standard: history.go(delta)) in the document,
    // which the stand-in plays itself: one navigation to the entry delta away, none out of range.
    if (int delta = 0, end = 0; std::swscanf(javaScript, L"history.go(%d)%n", &delta, &end) == 1 &&
                                end > 0 && javaScript[end] == L'\0') {
      // The %n count stays 0 unless the closing bracket was read, and the text must end there, so
      // a longer script is not taken for a traversal. At entry 2 of 4, history.go(-2) gives 0, the
      // first entry.
      const long to = static_cast<long>(historyIndex_) + delta;
      if (delta != 0 && to >= 0 && to < static_cast<long>(history_.size()))
        startNavigation(history_[static_cast<std::size_t>(to)], false, true, delta);
      if (handler) {
        auto h = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
        // Queued, so that the handler is not called from inside ExecuteScript. The result is null
        // because history.go returns nothing.
        Dispatcher::get().post(this, [h] { h->Invoke(S_OK, L"null"); });
      }
      return S_OK;
    }
    if (handler) {
      auto h = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
      if (page::enabled()) {
        executeInPage(javaScript, std::move(h));
      } else {
        // Without a page model nothing is evaluated: every result is JSON null.
        Dispatcher::get().post(this, [h] { h->Invoke(S_OK, L"null"); });
      }
    }
    return S_OK;
  }
  // ExecuteScript in the page model: the handler waits for its JSON (scriptExecuted) and goes
  // with Close unanswered.
  void executeInPage(LPCWSTR javaScript, ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> h) {
    const UINT64 id = ++nextExecution_;
    // Stored before the script is sent, so that its answer finds the handler under this id.
    executions_.emplace(id, std::move(h));
    page::executeScript(id_, id, javaScript);
  }
  // False tells the caller that nobody listens, so no handler has seen the arguments.
  bool contextMenu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    if (contextMenuRequested_.empty()) return false;
    raise(contextMenuRequested_, static_cast<ICoreWebView2*>(this), args);
    return true;
  }
  void executed(UINT64 id, const std::wstring& json) {
    auto it = executions_.find(id);
    // An id that is not waiting any more is ignored, for example after close() has emptied the
    // map.
    if (it == executions_.end()) return;
    auto h = std::move(it->second);
    // Taken out before the call: the handler may run another script or close the view, and both
    // change the map. The local pointer keeps the handler alive meanwhile.
    executions_.erase(it);
    Record("script-executed").add("result", json).write();
    h->Invoke(S_OK, json.c_str());
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    STANDIN_ENTER("ICoreWebView2::Reload");
    Record("reload").add("uri", source_).write();
    // The address stays the same, so newDocument adds no history entry and raises no SourceChanged
    // for it.
    startNavigation(source_, true, false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) override {
    STANDIN_ENTER("ICoreWebView2::PostWebMessageAsJson");
    if (HRESULT hr = webMessagesAllowed("json", webMessageAsJson); FAILED(hr)) return hr;
    // Checked only; the text goes to the page exactly as the host wrote it.
    if (!webMessageAsJson || !parseJson(webMessageAsJson, nullptr, nullptr)) {
      Record("host-post-refused").add("data", webMessageAsJson).write();
      return E_INVALIDARG;
    }
    postToPage(webMessageAsJson, "json");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) override {
    STANDIN_ENTER("ICoreWebView2::PostWebMessageAsString");
    if (!webMessageAsString) return E_INVALIDARG;
    if (HRESULT hr = webMessagesAllowed("string", webMessageAsString); FAILED(hr)) return hr;
    postToPage(webMessageAsString, "string");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    STANDIN_ENTER("ICoreWebView2::get_BrowserProcessId");
    return putValue(value, static_cast<UINT32>(GetCurrentProcessId()));  // no browser process
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override {
    STANDIN_ENTER("ICoreWebView2::get_CanGoBack");
    return putValue(v, historyIndex_ > 0);
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override {
    STANDIN_ENTER("ICoreWebView2::get_CanGoForward");
    return putValue(v, historyIndex_ + 1 < history_.size());
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    STANDIN_ENTER("ICoreWebView2::GoBack");
    // The step is passed along so that the commit moves the position in the history and does not
    // add an entry. At the first entry nothing happens and the call still succeeds.
    if (historyIndex_ > 0) startNavigation(history_[historyIndex_ - 1], true, true, -1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoForward() override {
    STANDIN_ENTER("ICoreWebView2::GoForward");
    if (historyIndex_ + 1 < history_.size())
      startNavigation(history_[historyIndex_ + 1], true, true, +1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    STANDIN_ENTER("ICoreWebView2::Stop");
    // Ends as a cancelled navigation: NavigationCompleted comes with failure, the shown document
    // stays and there is no error page.
    if (pending_) failNavigation(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "stopped");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    STANDIN_ENTER("ICoreWebView2::get_DocumentTitle");
    return copyToCoTask(title_, title);
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) override {
    if (HRESULT hr = enter("ICoreWebView2_13::get_Profile"); FAILED(hr)) return hr;
    // Made on first use and kept, so a host that asks again gets the same object with the colour
    // scheme it set.
    if (!profile_) profile_ = makeObject<Profile>();
    return profile_.copyTo(value);
  }
  // Opens the print dialog: recorded, nothing printed. A dialog already open stays the one
  // ("doesn't open new print dialog if it is already open"); the stand-in keeps none open.
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override {
    if (HRESULT hr = enter("ICoreWebView2_16::ShowPrintUI"); FAILED(hr)) return hr;
    if (kind != COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER &&
        kind != COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM)
      return E_INVALIDARG;
    Record("print-ui").add("kind", static_cast<long long>(kind)).add("document", source_).write();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    STANDIN_ENTER("ICoreWebView2::OpenDevToolsWindow");
    // Logs the setting as it is now, not as it was when the shown document was loaded.
    Record("devtools").flag("enabled", settings_->devTools).write();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
    STANDIN_ENTER("ICoreWebView2::AddWebResourceRequestedFilter");
    // -1 marks a filter added without source kinds, which fetch treats differently for frames of
    // another origin.
    return addFilter(uri, resourceContext, -1);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    STANDIN_ENTER("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds");
    if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
    return addFilter(uri, resourceContext, kinds);
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    // Only the thread is checked, so this can be called after Close. The filters are gone by then
    // and the answer is "not found".
    STANDIN_THREAD("ICoreWebView2_22::RemoveWebResourceRequestedFilterWithRequestSourceKinds");
    return removeFilter(uri, resourceContext, kinds);
  }
  // A runtime older than the filter with source kinds answers no ICoreWebView2_14 and later.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // With this directive the view plays an older runtime: the listed interfaces are refused here,
    // before the base class could find them. Other interfaces are answered as usual.
    if (directives().noSourceKindFilters && out) {
      for (const GUID& newer :
           {ICoreWebView2_14::iid, ICoreWebView2_15::iid, ICoreWebView2_16::iid,
            ICoreWebView2_17::iid, ICoreWebView2_18::iid, ICoreWebView2_19::iid,
            ICoreWebView2_20::iid, ICoreWebView2_21::iid, ICoreWebView2_22::iid}) {
        if (IsEqualGUID(riid, newer)) {
          *out = nullptr;
          return E_NOINTERFACE;
        }
      }
    }
    return ComObject::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override {
    STANDIN_THREAD("ICoreWebView2::RemoveWebResourceRequestedFilter");
    return removeFilter(uri, resourceContext, -1);
  }

  // ---- What the controller and the script use ----

  void close() {
    // May be called again, since the controller, its destructor and an opener closing its popups
    // can all lead here.
    if (closed_) return;
    // Set before the handlers are let go: releasing one may run host code that calls back in, and
    // it then finds the view closed.
    closed_ = true;
    // Also drops the completions and events still queued, so the host hears nothing more from this
    // view.
    Dispatcher::get().cancel(this);
    // Close lets go of every handler the host gave (the documented way out of cycles).
    navigationStarting_.clear();
    frameNavigationStarting_.clear();
    contentLoading_.clear();
    sourceChanged_.clear();
    navigationCompleted_.clear();
    permissionRequested_.clear();
    processFailed_.clear();
    launchingExternal_.clear();
    webMessageReceived_.clear();
    newWindowRequested_.clear();
    documentTitleChanged_.clear();
    webResourceRequested_.clear();
    windowCloseRequested_.clear();
    downloadStarting_.clear();
    contextMenuRequested_.clear();
    dropContextMenu();
    filters_.clear();
    scripts_.clear();
    executions_.clear();
    // An unfinished navigation simply disappears, with no NavigationCompleted.
    pending_.reset();
    page::viewClosed(id_);
    // The windows the runtime opened for this view have no other owner, so they are closed with it
    // before the references go.
    for (auto& popup : popups_) popup->close();
    popups_.clear();
  }
  bool browserGone = false;  // closed because the browser process went
  bool closed() const {
    return closed_;
  }

  void startNavigation(std::wstring uri, bool userInitiated, bool historyMove, int step = 0,
                       std::wstring redirectTo = {}, bool unreachable = false) {
    // There is at most one navigation at a time. The old one's failed NavigationCompleted is
    // queued here, ahead of the new one's NavigationStarting.
    if (pending_) failNavigation(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "replaced");
    Navigation n;
    n.id = ++nextNavigationId_;
    n.uri = std::move(uri);
    n.userInitiated = userInitiated;
    // The hold applies to one navigation: it moves into this one and is cleared below.
    n.hold = holdNext_;
    // Stays 0 unless this is a move in the history, because newDocument takes any other value as a
    // step from the present entry.
    n.historyStep = historyMove ? step : 0;
    n.redirectTo = std::move(redirectTo);
    n.unreachable = unreachable;
    // Taken again after the NavigationStarting handlers have run, so a setting changed there still
    // counts for this document.
    n.settings = settings_->snapshot();
    holdNext_ = false;
    pending_ = n;
    Record("navigation-starting")
        .add("uri", n.uri)
        .add("id", n.id)
        .flag("user_initiated", userInitiated)
        .write();
    const UINT64 id = n.id;
    // Queued, so the host's handler does not run inside its own call to Navigate. The id tells the
    // task whether its navigation is still the current one.
    Dispatcher::get().post(this, [this, id] { raiseStarting(id); });
  }

  void holdNext() {
    holdNext_ = true;
  }
  bool held() const {
    return pending_ && pending_->held;
  }
  // Lets a navigation stopped in documentReady finish. Without one this is an error in the script
  // and is logged as such.
  void commitHeld() {
    if (!held()) {
      Record("script-error").add("error", "no held navigation to commit").write();
      return;
    }
    commit(pending_->id);
  }
  const std::wstring& source() const {
    return source_;
  }

  // A subresource request from the page (or the document's own, with context DOCUMENT).
  // Returns false when WebResourceRequested is not raised for it.
  // frameOrigin: the requesting frame's origin when a frame inside the page asks.
  bool fetch(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
             std::function<void(const ServedResponse&)> done, std::wstring frameOrigin = {}) {
    // Whose request it is: the frame's origin if one is given, otherwise the shown document's. An
    // error page has an opaque origin, whatever address it stands for.
    const std::wstring requester =
        !frameOrigin.empty() ? frameOrigin : (documentIsError() ? L"null" : originOf(source_));
    if (!originMayRequest(requester, uri, context)) {
      Record("request-blocked")
          .add("uri", uri)
          .add("origin", requester)
          .add("context", context)
          .write();
      return false;
    }
    // The older filter "will cause the WebResourceRequested event to fire only for the main
    // frame and its same-origin iframes".
    const bool crossOriginFrame = !frameOrigin.empty() && frameOrigin != originOf(source_);
    bool matched = false;
    if (schemeRaisesRequests(uri) && !webResourceRequested_.empty()) {
      for (const Filter& f : filters_) {
        // A frame of another origin is covered only by a filter with source kinds that include
        // documents. The sign is tested first because -1 has all its bits set and would pass the
        // mask.
        const bool kinds =
            !crossOriginFrame ||
            (f.sourceKinds >= 0 &&
             (f.sourceKinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT));
        if ((f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) && kinds &&
            filterMatches(f.uri, uri)) {
          // One match is enough: the event is raised once however many filters fit.
          matched = true;
          break;
        }
      }
    }
    if (!matched) {
      Record("request-not-raised").add("uri", uri).add("context", context).write();
      return false;
    }
    auto args = makeObject<ResourceRequestedArgs>(uri, context);
    // args keeps the object alive through the raise and end(). The continuation is stored inside
    // the object itself, so it captures the bare pointer; a counted one would keep the object
    // alive by its own field.
    ResourceRequestedArgs* a = args.get();
    Record("request").add("uri", uri).add("context", context).write();
    a->begin(this);
    raise(webResourceRequested_, static_cast<ICoreWebView2*>(this), a);
    a->end(static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(a),
           [this, a, uri, context, done] {
             // With a deferral the answer may come after the view was closed; nobody is waiting
             // for it then.
             if (closed_) return;
             const ServedResponse r = a->served();
             // Grows into a list of pairs such as [["A","1"],["B","2"]; the last bracket is added
             // where it is logged. Pairs and not an object, because a name may occur twice.
             std::string headers = "[";
             for (const auto& [name, value] : r.headers)
               headers += (headers.size() > 1 ? ",[" : "[") + json(name) + "," + json(value) + "]";
             Record record("response");
             record.add("uri", uri).add("context", context).flag("answered", r.answered);
             record.flag("deferred", a->deferred());
             if (r.answered) {
               record.add("status", r.status).add("reason", r.reason).raw("headers", headers + "]");
               record.add("body_base64", base64(r.body)).add("body_length", r.body.size());
             }
             record.write();
             // Counted before done runs, so whatever done starts already sees this answer in the
             // total.
             ++engine().responses;
             done(r);
           });
    return true;
  }

  // Turns a message from the script into the two forms the host can read. As a string, hi becomes
  // the JSON text "hi" and the decoded text hi. As JSON it must parse, and it is decoded only if
  // it is itself a string.
  void pagePost(std::wstring source, std::wstring message, bool asString) {
    std::wstring decoded;
    bool isString = false;
    std::wstring jsonText = message;
    if (asString) {
      jsonText = toUtf16(json(message));
      decoded = message;
      isString = true;
    } else if (!parseJson(message, &decoded, &isString)) {
      Record("script-error").add("error", "page-post-json needs JSON").add("text", message).write();
      return;
    }
    receivePagePost(std::move(source), std::move(jsonText), isString, std::move(decoded));
  }

  // What the page model's document posted (its postMessage made the JSON).
  void modelPost(UINT64 document, std::wstring jsonText, std::optional<std::wstring> string) {
    // The source is looked up by document number, so a message from a document that has since been
    // replaced still carries that document's address.
    auto uri = documentUris_.find(document);
    if (uri == documentUris_.end()) {
      Record("page-post-dropped").add("json", jsonText).add("why", "unknown document").write();
      return;
    }
    const bool isString = string.has_value();
    receivePagePost(uri->second, std::move(jsonText), isString, string.value_or(L""));
  }

  void receivePagePost(std::wstring source, std::wstring jsonText, bool isString,
                       std::wstring decoded) {
    Dispatcher::get().post(this, [this, source, jsonText, isString, decoded] {
      // Tested at delivery, against the settings the shown document was loaded with, not against
      // the present values.
      if (!documentSettings_.webMessage || !documentSettings_.script) {
        Record("page-post-dropped").add("json", jsonText).write();
        return;
      }
      auto args = makeObject<MessageArgs>(source, jsonText, isString, decoded);
      Record("page-post")
          .add("source", source)
          .add("json", jsonText)
          .add("committed", source_)
          .write();
      raise(webMessageReceived_, static_cast<ICoreWebView2*>(this), args.get());
    });
  }

  void setTitle(std::wstring title) {
    Dispatcher::get().post(this, [this, title] {
      // Changed in the same task that raises the event, so get_DocumentTitle gives the old title
      // until the host is told.
      title_ = title;
      raise(documentTitleChanged_, static_cast<ICoreWebView2*>(this),
            static_cast<IUnknown*>(nullptr));
    });
  }
  void requestClose() {
    Dispatcher::get().post(this, [this] {
      Record("window-close-requested").write();
      raise(windowCloseRequested_, static_cast<ICoreWebView2*>(this),
            static_cast<IUnknown*>(nullptr));
    });
  }
  // A frame inside the page starts to load uri (not user initiated).
  void navigateFrame(std::wstring uri) {
    Dispatcher::get().post(this, [this, uri] {
      // Frames count their navigations separately, starting at 1001, while the top document's ids
      // start at 1.
      auto args = makeObject<NavigationStartingArgs>(uri, ++frameNavigations_, false);
      raise(frameNavigationStarting_, static_cast<ICoreWebView2*>(this), args.get());
      Record("frame-navigation").add("uri", uri).flag("cancelled", args->cancelled()).write();
    });
  }
  // frameSource: the frame that asks; empty for the top document.
  void openWindow(std::wstring uri, bool userInitiated, std::wstring frameSource = {}) {
    Dispatcher::get().post(this, [this, uri, userInitiated, frameSource] {
      auto args = makeObject<NewWindowArgs>(uri, userInitiated, static_cast<ICoreWebView2*>(this),
                                            frameSource.empty() ? source_ : frameSource);
      NewWindowArgs* a = args.get();
      a->begin(this);
      raise(newWindowRequested_, static_cast<ICoreWebView2*>(this), a);
      a->end(static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(a), [this, a] {
        // Set even if the view has closed, so that a late put_NewWindow is refused in either case.
        a->settled_ = true;
        if (closed_) return;
        auto* target = dynamic_cast<WebView*>(a->newWindow_.get());
        // A window of the runtime's own opens only if the host neither handled the request nor
        // gave a view.
        const bool popup = !a->handled_ && !a->newWindow_;
        Record("new-window")
            .add("uri", a->uri_)
            .flag("handled", a->handled_)
            .flag("user_initiated", a->userInitiated_)
            .flag("new_window", static_cast<bool>(a->newWindow_))
            .flag("popup", popup)
            .write();
        // A view given by the host is sent to the address from here, so the host need not navigate
        // it. It may have been closed while the event was deferred.
        if (target && !target->closed()) target->startNavigation(a->uri_, true, false);
        if (popup) openRuntimePopup(a->uri_);
      });
    });
  }
  // "If ... neither Handled nor NewWindow is set, the WebView opens a new window": the
  // runtime's own, a web view with none of the host's handlers, filters or scripts. It lives
  // until this web view closes.
  void openRuntimePopup(const std::wstring& uri) {
    auto popup = makeObject<WebView>(environment_);
    if (!popup) return;
    // Set before the navigation starts, so that its events are logged as a popup's and its
    // completion is not counted as one of the host's.
    popup->runtimeOwned_ = true;
    Record("runtime-popup").add("uri", uri).add("view", popup->id()).write();
    popup->startNavigation(uri, false, false);
    // This list holds the reference that keeps the popup alive.
    popups_.push_back(std::move(popup));
  }
  bool runtimeOwned() const {
    return runtimeOwned_;
  }
  // put_NewWindow: "must be on the same Environment as the opener WebView and should not have
  // been navigated previously"; scripts "has to be called and completed before setting
  // NewWindow".
  // put_NewWindow: "Once the NewWindow is set the underlying web contents of this CoreWebView2
  // will be replaced"; "add_WebResourceRequested have to be called after setting NewWindow": what
  // was registered for the old contents' requests does not carry over.
  void replaceContents() {
    // The numbers are logged before clearing, so the log shows what the host lost by registering
    // too early.
    Record("web-contents-replaced")
        .add("view", id_)
        .add("resource_handlers_dropped", webResourceRequested_.size())
        .add("filters_dropped", filters_.size())
        .write();
    webResourceRequested_.clear();
    filters_.clear();
  }
  // Gives the first reason that applies, or null when the view will do. A navigation that was only
  // started counts as well, even if it was cancelled, because the id counter has moved.
  const char* unfitAsNewWindowOf(const WebView& opener) const {
    if (closed_) return "new window closed";
    if (environment_.get() != opener.environment_.get()) return "new window of another environment";
    if (nextNavigationId_ > 0) return "new window already navigated";
    if (scriptsPending_ > 0) return "new window set before its scripts were added";
    return nullptr;
  }
  // history.pushState or replaceState (the script step, or the page model's history): the
  // address changes, the document stays. toModel: the page model has not seen it yet.
  void sameDocument(std::wstring uri, bool replace = false, bool toModel = true) {
    // Anything but "replace" adds an entry to the history.
    Dispatcher::get().post(this, [this, uri, replace, toModel] {
      changeAddress(uri, replace ? "replace" : "push", replace, toModel);
    });
  }
  // A fragment navigation (a link to #part, location.hash): the runtime asks the host as for
  // any navigation (NavigationStarting, cancel honoured) and completes it (NavigationCompleted,
  // no HTTP status), but the document stays: SourceChanged with IsNewDocument FALSE, no
  // ContentLoading, no new document for the page model.
  void fragment(std::wstring uri, bool userInitiated, bool toModel = true) {
    Dispatcher::get().post(this, [this, uri, userInitiated, toModel] {
      startNavigation(uri, userInitiated, false);
      // startNavigation has set pending_ and only queued the first step, so these marks are in
      // place before raiseStarting looks at them.
      pending_->sameDocument = true;
      pending_->toModel = toModel;
    });
  }
  // What the page model's document did to its own address.
  void modelSameDocument(UINT64 document, std::wstring uri, const std::string& how) {
    // Compared with the present document's number: news from a document that has been replaced
    // must not change the address of its successor.
    if (closed_ || document != document_) {
      Record("same-document-dropped").add("uri", uri).add("document", document).write();
      return;
    }
    if (how == "fragment") {
      fragment(std::move(uri), false, false);
    } else {
      sameDocument(std::move(uri), how == "replace", false);
    }
  }
  void askPermission(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) {
    Dispatcher::get().post(this, [this, kind, uri] {
      // An answer the profile kept settles the request without an event.
      if (auto kept = savedPermission(originOf(uri), kind)) {
        Record("permission")
            .add("kind", kind)
            .add("uri", uri)
            .add("state", *kept)
            .flag("deferred", false)
            .flag("from_profile", true)
            .write();
        return;
      }
      auto args = makeObject<PermissionArgs>(kind, uri);
      PermissionArgs* a = args.get();
      a->begin(this);
      raise(permissionRequested_, static_cast<ICoreWebView2*>(this), a);
      a->end(static_cast<ICoreWebView2PermissionRequestedEventArgs*>(a), [this, a] {
        if (closed_) return;
        // DEFAULT means that no decision was made. It is not saved, so the next request from this
        // origin raises the event again.
        if (a->savesInProfile_ && a->state_ != COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
          savePermission(originOf(a->uri_), a->kind_, a->state_);
        Record("permission")
            .add("kind", a->kind_)
            .add("uri", a->uri_)
            .add("state", a->state_)
            .flag("deferred", a->deferred())
            .flag("from_profile", false)
            .flag("saves_in_profile", a->savesInProfile_)
            .write();
      });
    });
  }
  void download(std::wstring uri) {
    Dispatcher::get().post(this, [this, uri] {
      const std::size_t slash = uri.find_last_of(L'/');
      auto args = makeObject<DownloadArgs>(L"C:\\users\\Downloads\\" + uri.substr(slash + 1), uri);
      DownloadArgs* a = args.get();
      a->begin(this);
      raise(downloadStarting_, static_cast<ICoreWebView2*>(this), a);
      a->end(static_cast<ICoreWebView2DownloadStartingEventArgs*>(a), [this, a, uri] {
        if (closed_) return;
        Record("download")
            .add("uri", uri)
            .flag("cancel", a->cancel_)
            .flag("handled", a->handled_)
            .add("path", a->path_)
            .write();
        // Begun only now, when every deferral is complete and neither the path nor the decision
        // will change any more.
        if (!a->cancel_) runDownload(a->operation_.get(), a->path_);
      });
    });
  }
  void processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    Dispatcher::get().post(this, [this, kind] {
      // The host's handler may let go of this web view and its controller.
      auto keep = ComPtr<ICoreWebView2>::share(static_cast<ICoreWebView2*>(this));
      auto args = makeObject<ProcessFailedArgs>(kind);
      Record("process-failed").add("kind", kind).write();
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        // "A new render process is created automatically and navigated to an error page."
        page::viewClosed(id_);
        // The interrupted navigation is dropped without NavigationCompleted.
        pending_.reset();
        Navigation n;
        n.id = ++nextNavigationId_;
        n.uri = source_;
        // The error page takes over the lost document's settings and address, so the history and
        // the source stay as they were. It does get a new document number.
        n.settings = documentSettings_;
        newDocument(n, true);
      }
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) ++engine().browserExits;
      // Raised before the controller is closed, since closing empties the lists of handlers.
      raise(processFailed_, static_cast<ICoreWebView2*>(this), args.get());
      // "The WebView automatically moves to the Closed state."
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED && controller)
        controllerLost();
    });
  }
  void controllerLost();  // after Controller, which it closes

  Settings& settings() {
    return *settings_;
  }
  int id() const {
    return id_;
  }
  Controller* controller = nullptr;  // the one that owns this web view, while it lives

 private:
  // All that is known of a navigation on its way. The functions that end it take a copy and empty
  // pending_ before going on.
  struct Navigation {
    UINT64 id = 0;
    std::wstring uri;
    bool userInitiated = false;
    bool hold = false;
    bool held = false;
    int historyStep = 0;
    std::wstring redirectTo;      // the server answers uri with a redirect there
    bool redirected = false;      // uri is where a redirect led
    bool unreachable = false;     // the server cannot be reached
    bool sameDocument = false;    // a fragment: the document stays
    bool toModel = true;          // the page model still has to hear of the new address
    Settings::Snapshot settings;  // taken once NavigationStarting has run
    std::wstring initiator;       // origin of the document that started it; empty: the host
  };

  void raiseStarting(UINT64 id) {
    // A step left over from a navigation that was stopped, replaced or closed in the meantime does
    // nothing.
    if (!pending_ || pending_->id != id) return;
    auto args = makeObject<NavigationStartingArgs>(pending_->uri, id, pending_->userInitiated,
                                                   pending_->redirected);
    raise(navigationStarting_, static_cast<ICoreWebView2*>(this), args.get());
    if (!pending_ || pending_->id != id) return;  // a handler navigated elsewhere
    if (args->cancelled()) {
      failNavigation(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "cancelled");
      return;
    }
    if (pending_->sameDocument) {
      // Nothing is requested: the document takes its new address and keeps its settings.
      Dispatcher::get().post(this, [this, id] {
        if (!pending_ || pending_->id != id) return;
        const Navigation n = *pending_;
        // Emptied before the address changes, because a SourceChanged handler may start a new
        // navigation that must not be overwritten.
        pending_.reset();
        changeAddress(n.uri, "fragment", false, n.toModel);
        completeNavigation(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
      });
      return;
    }
    // Setting changes made after this apply from the next top-level navigation on.
    pending_->settings = settings_->snapshot();
    if (!pending_->redirectTo.empty()) {
      // The same navigation goes on to the redirect's target: NavigationStarting again, with
      // the same id and IsRedirected.
      Record("redirect").add("from", pending_->uri).add("to", pending_->redirectTo).write();
      // Emptying redirectTo makes the second pass go on to the request. From A to B the host sees
      // NavigationStarting for A, then for B with the same id and IsRedirected true, and may
      // cancel either.
      pending_->uri = std::exchange(pending_->redirectTo, std::wstring());
      pending_->redirected = true;
      Dispatcher::get().post(this, [this, id] { raiseStarting(id); });
      return;
    }
    Dispatcher::get().post(this, [this, id] { requestDocument(id); });
  }

  // Tried in this order: about: pages, a server that cannot be reached, the host's own handlers,
  // the network's answer, and last a scheme some application handles.
  void requestDocument(UINT64 id) {
    if (!pending_ || pending_->id != id) return;
    const std::wstring uri = pending_->uri;
    // rfind with position 0 tests only the beginning of the string.
    if (uri.rfind(L"about:", 0) == 0) {
      documentReady(id);
      return;
    }
    if (pending_->unreachable) {
      failNavigation(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "unreachable");
      return;
    }
    const bool raised = fetch(
        uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [this, id, uri](const ServedResponse& r) {
          // The host may have deferred its answer, and by then this navigation can be over.
          if (!pending_ || pending_->id != id) return;
          // Whatever status the host answers with, the result is a document: a 404 commits like a
          // 200.
          if (r.answered) {
            documentReady(id);
          } else if (isWeb(uri)) {
            // A web address the host left unanswered goes on to the network and is committed; an
            // address of another scheme has nowhere else to go and fails.
            Record("external").add("uri", uri).write();
            documentReady(id);
          } else {
            failNavigation(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, "no response");
          }
        });
    if (raised) return;
    int status = 0;
    if (auto failure = documentFailure(uri, L"", &status)) {
      failNavigation(*failure, "network");
      return;
    }
    // The status stays 0 if there was neither a failure nor an answer; then the scheme decides
    // what happens.
    if (status) {
      documentReady(id);
    } else if (isWeb(uri)) {
      Record("external").add("uri", uri).write();
      documentReady(id);
    } else if (registeredWithSystem(uri)) {
      launchExternal(id, uri);
    } else {
      failNavigation(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, "scheme not served");
    }
  }

  // "raised after the NavigationStarting event and before the NavigationCompleted event",
  // which fails with ConnectionAborted whether the host cancelled or not.
  void launchExternal(UINT64 id, const std::wstring& uri) {
    // Copied first, since a handler may start another navigation and so replace pending_.
    const std::wstring origin = pending_->initiator;
    auto args = makeObject<LaunchingExternalArgs>(uri, origin, pending_->userInitiated);
    raise(launchingExternal_, static_cast<ICoreWebView2*>(this), args.get());
    Record("launching-external")
        .add("uri", uri)
        .add("initiating_origin", origin)
        .flag("cancelled", args->cancelled())
        .write();
    // Not cancelled: the runtime would launch the application or show its own dialog.
    if (!args->cancelled()) Record("runtime-launch").add("uri", uri).write();
    // No document, no error page: "The SourceChanged, ContentLoading, and HistoryChanged
    // events will not be raised for this navigation to the external URI scheme".
    if (!pending_ || pending_->id != id) return;
    Record("navigation-failed").add("uri", uri).add("id", id).add("why", "external scheme").write();
    // Cleared directly and not through failNavigation, which would show the error page for this
    // status.
    pending_.reset();
    completeNavigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  }

  // A scheme the system has an application for ("URL Protocol" in its class key).
  static bool registeredWithSystem(const std::wstring& uri) {
    const std::size_t colon = uri.find(L':');
    // A single letter before the colon is a drive, as in "C:\x", and not a scheme.
    if (colon == std::wstring::npos || colon < 2) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, uri.substr(0, colon).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return false;
    // It is enough that the value exists; its data is not read.
    const bool protocol =
        RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return protocol;
  }

 public:
  // The page's own navigation: started by the committed document, or by a frame of origin.
  void setInitiator(std::wstring origin) {
    if (pending_) pending_->initiator = std::move(origin);
  }
  std::wstring committedOrigin() const {
    return originOf(source_);
  }
  bool navigating() const {
    return pending_.has_value();
  }

 private:
  static bool isWeb(const std::wstring& uri) {
    return uri.rfind(L"http://", 0) == 0 || uri.rfind(L"https://", 0) == 0;
  }

  void documentReady(UINT64 id) {
    // A held navigation stays pending at this point. It can still be stopped or replaced, and
    // commitHeld lets it through.
    if (pending_->hold) {
      pending_->held = true;
      Record("navigation-held").add("uri", pending_->uri).add("id", id).write();
      return;
    }
    commit(id);
  }

  void commit(UINT64 id) {
    const Navigation n = *pending_;
    // Emptied first, so that during the commit no navigation counts as under way. newDocument
    // queues SourceChanged and ContentLoading, and NavigationCompleted is queued after them, which
    // gives the order the host sees.
    pending_.reset();
    newDocument(n, false);
    completeNavigation(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  }

  // A document replaces the shown one: the runtime's error page, or the navigation's own.
  void newDocument(const Navigation& n, bool errorPage) {
    const std::wstring before = source_;
    source_ = n.uri;
    // Numbers start at 1; 0 means that nothing has been committed yet.
    ++document_;
    if (errorPage) errorPages_.insert(document_);
    documentSettings_ = n.settings;
    // Earlier documents keep their entries, so that messages they sent before being replaced can
    // still be given a source.
    documentUris_[document_] = source_;
    if (n.historyStep) {
      // Signed arithmetic because the step may be negative: from entry 3 with step -1 to entry 2.
      historyIndex_ = static_cast<std::size_t>(static_cast<long>(historyIndex_) + n.historyStep);
    } else if (before != n.uri || history_.empty()) {
      // A new address cuts off what lay ahead: with A, B, C at the first entry, going to D leaves
      // A, D and the position 1.
      if (!history_.empty()) history_.resize(historyIndex_ + 1);
      history_.push_back(n.uri);
      historyIndex_ = history_.size() - 1;
    }
    // The error page is the runtime's own: none of the host's scripts run in it.
    std::string scripts = "[";
    std::vector<std::wstring> run;
    if (documentSettings_.script && !errorPage) {
      for (const auto& [scriptId, script] : scripts_) {
        // A script whose addition has not been reported complete is left out of this document and
        // comes with a later one.
        if (!scriptsReady_.count(scriptId)) continue;
        scripts += (scripts.size() > 1 ? "," : "") + json(script);
        run.push_back(script);
      }
    }
    Record("committed")
        .add("uri", source_)
        .add("id", n.id)
        .add("document", document_)
        .flag("error_page", errorPage)
        .flag("runtime_popup", runtimeOwned_)
        .raw("scripts", scripts + "]")
        .raw("settings", documentSettings_.json)
        .write();
    if (page::enabled())
      page::documentCreated(id_, document_, source_, errorPage ? L"null" : originOf(source_),
                            !errorPage && isSecure(source_),
                            documentSettings_.webMessage && !errorPage, run);
    // "It does not trigger for other types of navigations such as page refreshes".
    if (before != source_) {
      // The address is already changed, but the event waits for the queue and comes before the
      // ContentLoading queued below.
      Dispatcher::get().post(this, [this] {
        auto args = makeObject<SourceChangedArgs>(true);
        Record("source-changed").add("uri", source_).flag("new_document", true).write();
        raise(sourceChanged_, static_cast<ICoreWebView2*>(this), args.get());
      });
    }
    const UINT64 id = n.id;
    // Queued with copies of the id and the flag, since n belongs to the caller and is gone by
    // then.
    Dispatcher::get().post(this, [this, id, errorPage] {
      auto args = makeObject<ContentLoadingArgs>(id, errorPage);
      raise(contentLoading_, static_cast<ICoreWebView2*>(this), args.get());
    });
  }

  // The shown document under another address: SourceChanged with IsNewDocument FALSE ("It does
  // not trigger for ... history.pushState with the same URL as the current page").
  void changeAddress(const std::wstring& uri, const char* how, bool replace, bool toModel) {
    // For a fragment navigation to the present address this leaves out only SourceChanged; its
    // NavigationCompleted still follows.
    if (uri == source_) return;
    source_ = uri;
    // Messages the document sends from now on carry its new address as their source.
    documentUris_[document_] = uri;
    if (replace && !history_.empty()) {
      // Replacing overwrites the present entry and keeps those ahead of it; adding cuts them off,
      // as for a new document.
      history_[historyIndex_] = uri;
    } else {
      if (!history_.empty()) history_.resize(historyIndex_ + 1);
      history_.push_back(uri);
      historyIndex_ = history_.size() - 1;
    }
    Record("same-document").add("uri", uri).add("document", document_).add("how", how).write();
    if (toModel && page::enabled()) page::addressChanged(id_, document_, uri);
    auto args = makeObject<SourceChangedArgs>(false);
    Record("source-changed").add("uri", source_).flag("new_document", false).write();
    raise(sourceChanged_, static_cast<ICoreWebView2*>(this), args.get());
  }

  // Needs a pending navigation; the callers check for one first.
  void failNavigation(COREWEBVIEW2_WEB_ERROR_STATUS status, const char* why) {
    const Navigation n = *pending_;
    Record("navigation-failed").add("uri", n.uri).add("id", n.id).add("why", why).write();
    pending_.reset();
    // A failure other than a cancellation shows the runtime's error page when it is enabled.
    if (status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED && n.settings.errorPage)
      newDocument(n, true);
    // Queued after the error page's own events, so the host sees the page load before it hears of
    // the failure.
    completeNavigation(n.id, false, status);
  }

  void completeNavigation(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    Dispatcher::get().post(this, [this, id, success, status] {
      auto args = makeObject<NavigationCompletedArgs>(id, success, status);
      Record("navigation-completed")
          .add("id", id)
          .flag("success", success)
          .add("status", status)
          .flag("runtime_popup", runtimeOwned_)
          .write();
      // The script waits for the host's own web views.
      if (!runtimeOwned_) ++engine().navigationsCompleted;
      raise(navigationCompleted_, static_cast<ICoreWebView2*>(this), args.get());
    });
  }

  void postToPage(std::wstring data, const char* kind) {
    // The number of the document the message is meant for, to be compared with the shown one when
    // the task runs.
    const UINT64 document = document_;
    Dispatcher::get().post(this, [this, data, kind, document] {
      // The definition: a message is discarded when a navigation happens before it is posted;
      // before the first commit there is no document to take it.
      const bool delivered = document != 0 && document == document_;
      Record("host-post")
          .add("kind", kind)
          .add("data", data)
          .flag("delivered", delivered)
          .add("document", source_)
          .write();
      // Counted whether or not the message was delivered.
      ++engine().hostPosts;
      if (delivered && page::enabled()) page::messageToPage(id_, document, kind, data);
    });
  }

  // "E_ACCESSDENIED" while the shown document has web messages off, as the definition says.
  HRESULT webMessagesAllowed(const char* kind, LPCWSTR data) {
    if (documentSettings_.webMessage) return S_OK;
    Record("host-post-refused")
        .add("kind", kind)
        .add("data", data)
        .add("why", "web messages off")
        .write();
    return E_ACCESSDENIED;
  }

  Counted counted_{Kind::WebView};
  int id_ = 0;
  bool runtimeOwned_ = false;
  std::vector<ComPtr<WebView>> popups_;  // the runtime's own windows this one opened
  // What the shown document was loaded with. settings_ holds the present values, which take effect
  // with the next document.
  Settings::Snapshot documentSettings_;
  std::map<UINT64, std::wstring> documentUris_;  // every committed document's address
  // Kept to compare views when one is given as a new window, and passed on to the popups this view
  // opens.
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<Settings> settings_;
  ComPtr<ICoreWebView2Profile> profile_;
  bool closed_ = false;
  std::wstring source_ = L"about:blank";
  std::wstring title_;
  UINT64 document_ = 0;
  UINT64 nextNavigationId_ = 0;
  int nextScriptId_ = 0;
  UINT64 nextExecution_ = 0;
  std::map<UINT64, ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> executions_;
  int scriptsPending_ = 0;               // added scripts whose completion has not been delivered
  std::set<std::wstring> scriptsReady_;  // the ids of those whose completion was
  // Runs fn from the loop after it has turned `turns` more times (other work comes first).
  void postAfterTurns(int turns, std::function<void()> fn) {
    // Each turn queues the next one at the end, so whatever is already waiting goes first. The
    // tasks carry this view as owner, so closing it ends the chain.
    Dispatcher::get().post(this, [this, turns, fn] {
      if (turns > 0) {
        postAfterTurns(turns - 1, fn);
      } else {
        fn();
      }
    });
  }
  bool holdNext_ = false;
  // Empty when no navigation is under way.
  std::optional<Navigation> pending_;
  std::vector<std::wstring> history_;
  // The shown entry's place in history_; it says nothing while history_ is empty.
  std::size_t historyIndex_ = 0;
  std::vector<std::pair<std::wstring, std::wstring>> scripts_;
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    int sourceKinds;  // -1: the older filter (main frame and same-origin frames)
  };
  std::vector<Filter> filters_;
  HRESULT addFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, int kinds) {
    if (context < COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
        context > COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER)
      return E_INVALIDARG;
    // The same filter may be added twice and then has to be removed twice.
    filters_.push_back({text(uri), context, kinds});
    Record("filter-added")
        .add("uri", text(uri))
        .add("context", context)
        .add("source_kinds", kinds)
        .write();
    return S_OK;
  }
  HRESULT removeFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, int kinds) {
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      // Address, context and kinds must be the same as when it was added. A filter from the older
      // method therefore goes only through the older removal, which also passes -1.
      if (it->uri == text(uri) && it->context == context && it->sourceKinds == kinds) {
        filters_.erase(it);
        return S_OK;
      }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  bool documentIsError() const {
    return errorPages_.count(document_) > 0;
  }
  // The numbers of the documents that are error pages; a request from one of them counts as coming
  // from an opaque origin.
  std::set<UINT64> errorPages_;
  EventList<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
  EventList<ICoreWebView2NavigationStartingEventHandler> frameNavigationStarting_;
  UINT64 frameNavigations_ = 1000;
  EventList<ICoreWebView2ContentLoadingEventHandler> contentLoading_;
  EventList<ICoreWebView2SourceChangedEventHandler> sourceChanged_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
  EventList<ICoreWebView2PermissionRequestedEventHandler> permissionRequested_;
  EventList<ICoreWebView2ProcessFailedEventHandler> processFailed_;
  EventList<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launchingExternal_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested_;
  EventList<ICoreWebView2DocumentTitleChangedEventHandler> documentTitleChanged_;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested_;
  EventList<ICoreWebView2WindowCloseRequestedEventHandler> windowCloseRequested_;
  EventList<ICoreWebView2DownloadStartingEventHandler> downloadStarting_;
  EventList<ICoreWebView2ContextMenuRequestedEventHandler> contextMenuRequested_;
};

// ---- Keys and focus the view hands to the host ----

class AcceleratorKeyArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lParam)
      : kind_(kind), key_(key), lParam_(lParam) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override {
    return putValue(v, kind_);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* v) override { return putValue(v, key_); }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* v) override { return putValue(v, lParam_); }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return putValue(v, handled_); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled_ = v != FALSE;
    return S_OK;
  }
  // Read directly after the handlers have run, so a put_Handled that comes later has no effect.
  bool handled() const { return handled_; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lParam_;
  bool handled_ = false;
};

// Raised when Tab leaves the page; the reason tells the host in which direction to move the focus.
class MoveFocusArgs final : public ComObject<ICoreWebView2MoveFocusRequestedEventArgs> {
 public:
  explicit MoveFocusArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason) : reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* v) override {
    return putValue(v, reason_);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return putValue(v, handled_); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled_ = v != FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
  bool handled_ = false;
};

// ---- The controller ----

class Controller final : public ComObject<ICoreWebView2Controller> {
 public:
  // Makes the view and its child window. Either can fail, and a constructor cannot say so, hence
  // ready(), which finishController asks before handing the controller out.
  Controller(ComPtr<ICoreWebView2Environment> environment, HWND parent)
      : webView_(makeObject<WebView>(std::move(environment))), parent_(parent) {
    // A local static, so the window class is registered once however many controllers there are.
    static const ATOM viewClass = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = viewProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"OrvelaStandInView";
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      return RegisterClassW(&wc);
    }();
    (void)viewClass;
    // Without a size until the host sets its bounds, and visible from the start, in line with
    // visible_.
    view_ = CreateWindowExW(0, L"OrvelaStandInView", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                            0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Set after creation, so the messages sent while the window is being made find no controller
    // and get the default treatment.
    if (view_) SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (webView_) webView_->controller = this;
  }
  ~Controller() override {
    if (!closed_) {
      Record("implicit-close").write();  // the last reference went without Close
      // Closes the view and destroys the window as the host's own Close would have done.
      Close();
    }
    // The host may hold on to the web view longer than to the controller; without this the view
    // would keep a pointer to freed memory.
    if (webView_) webView_->controller = nullptr;
  }
  bool ready() const { return view_ && webView_; }

  HRESULT enter(const char* method) {
    STANDIN_THREAD(method);
    // A call after the browser process went is logged separately from a call after the host's own
    // Close, but the result is the same.
    if (closed_) {
      if (browserGone_)
        Record("call-after-browser-exit").add("method", method).write();
      else
        misuse("call after Close", method);
      return kInvalidState;
    }
    return S_OK;
  }

  // The browser process went: the runtime closes the controller itself. The host's Close
  // afterwards is still fine.
  void browserExited() {
    if (closed_) return;
    Record("controller-closed-by-runtime").write();
    // Marked first: closing gives the focus back to the parent, whose handler may call in.
    browserGone_ = true;
    if (webView_) webView_->browserGone = true;
    Close();
    // Close has just marked itself as the host's doing. Taking that back lets the host's later
    // Close be logged once.
    closedByHost_ = false;
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override {
    STANDIN_ENTER("ICoreWebView2Controller::get_IsVisible");
    return putValue(isVisible, visible_);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override {
    STANDIN_ENTER("ICoreWebView2Controller::put_IsVisible");
    visible_ = isVisible != FALSE;
    // Shows the window without activating it, so the focus does not move.
    ShowWindow(view_, visible_ ? SW_SHOWNA : SW_HIDE);
    Record("visible").flag("value", visible_).write();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    STANDIN_ENTER("ICoreWebView2Controller::get_Bounds");
    return putValue(bounds, bounds_);
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    STANDIN_ENTER("ICoreWebView2Controller::put_Bounds");
    // Bounds and zoom go through one function, each setter passing the other's present value.
    return setBounds(bounds, zoom_);
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) override {
    STANDIN_ENTER("ICoreWebView2Controller::get_ZoomFactor");
    return putValue(zoomFactor, zoom_);
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override {
    STANDIN_ENTER("ICoreWebView2Controller::put_ZoomFactor");
    return setBounds(bounds_, zoomFactor);
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) override {
    STANDIN_ENTER("ICoreWebView2Controller::SetBoundsAndZoomFactor");
    return setBounds(bounds, zoomFactor);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    STANDIN_ENTER("ICoreWebView2Controller::MoveFocus");
    Record("move-focus").add("reason", reason).write();
    // Sends WM_SETFOCUS to the view's window if it did not have the focus, and from there GotFocus
    // is queued for the host.
    SetFocus(view_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    STANDIN_ENTER("ICoreWebView2Controller::add_MoveFocusRequested");
    return moveFocusRequested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override {
    // Unlike adding, removing is possible after Close, so a host may tear down in whichever order
    // suits it.
    STANDIN_THREAD("ICoreWebView2Controller::remove_MoveFocusRequested");
    return moveFocusRequested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    STANDIN_ENTER("ICoreWebView2Controller::add_AcceleratorKeyPressed");
    return acceleratorKeyPressed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    STANDIN_THREAD("ICoreWebView2Controller::remove_AcceleratorKeyPressed");
    return acceleratorKeyPressed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                         EventRegistrationToken* token) override {
    STANDIN_ENTER("ICoreWebView2Controller::add_GotFocus");
    return gotFocus_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override {
    STANDIN_THREAD("ICoreWebView2Controller::remove_GotFocus");
    return gotFocus_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                          EventRegistrationToken* token) override {
    STANDIN_ENTER("ICoreWebView2Controller::add_LostFocus");
    return lostFocus_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override {
    STANDIN_THREAD("ICoreWebView2Controller::remove_LostFocus");
    return lostFocus_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override {
    STANDIN_ENTER("ICoreWebView2Controller::get_ParentWindow");
    return putValue(parentWindow, parent_);
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override {
    STANDIN_ENTER("ICoreWebView2Controller::put_ParentWindow");
    // Refuses null and windows already destroyed, so parent_ does not change to something without
    // a window.
    if (!IsWindow(parentWindow)) return E_INVALIDARG;
    parent_ = parentWindow;
    SetParent(view_, parentWindow);
    Record("parent")
        .add("hwnd", static_cast<long long>(reinterpret_cast<INT_PTR>(parentWindow)))
        .write();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    STANDIN_ENTER("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
    Record("parent-moved").write();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    STANDIN_THREAD("ICoreWebView2Controller::Close");
    // Closing twice is a success. The one case still logged is the host's first Close after the
    // runtime has closed the controller.
    if (closed_) {
      if (browserGone_ && !closedByHost_) {
        closedByHost_ = true;
        Record("close").flag("view_was_alive", false).flag("after_browser_exit", true).write();
      }
      return S_OK;
    }
    // Set before anything is released: destroying the window and dropping handlers can run host
    // code that calls in again.
    closed_ = true;
    closedByHost_ = true;
    Record("close").flag("view_was_alive", view_ != nullptr).write();
    // Focus events still in the queue hold a bare pointer to this controller.
    Dispatcher::get().cancel(this);
    gotFocus_.clear();
    lostFocus_.clear();
    moveFocusRequested_.clear();
    acceleratorKeyPressed_.clear();
    if (webView_) webView_->close();
    // view_ is emptied first, so code that runs while the window is being destroyed does not use
    // it.
    if (HWND view = std::exchange(view_, nullptr)) {
      // Cuts the window's tie to the controller, so the messages of its destruction bypass it. A
      // "view-destroyed" line therefore means that something else destroyed the window.
      SetWindowLongPtrW(view, GWLP_USERDATA, 0);
      DestroyWindow(view);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override {
    STANDIN_ENTER("ICoreWebView2Controller::get_CoreWebView2");
    return ComPtr<ICoreWebView2>(webView_).copyTo(coreWebView2);
  }

  HWND parent() const { return parent_; }
  HWND view() const { return view_; }
  const RECT& bounds() const { return bounds_; }
  bool visible() const { return visible_; }
  double zoom() const { return zoom_; }

 private:
  HRESULT setBounds(RECT bounds, double zoom) {
    // Written this way round so that NaN is refused as well as zero and negative factors.
    if (!(zoom > 0)) return E_INVALIDARG;
    bounds_ = bounds;
    zoom_ = zoom;
    // The rectangle gives edges and the call wants a size: (10, 20, 110, 70) becomes 100 by 50 at
    // (10, 20). The zoom is stored and logged and does not change the window's size.
    SetWindowPos(view_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    Record("bounds").raw("rect", rectJson(bounds)).raw("zoom", std::to_string(zoom)).write();
    return S_OK;
  }

  static LRESULT CALLBACK viewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null while the window is being created and again after Close.
    auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
      if (message == WM_LBUTTONDOWN || message == WM_KEYDOWN)
        pageInputArrived(self->webView_.get(), message, wparam);
      switch (message) {
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
          const bool got = message == WM_SETFOCUS;
          // Queued, so the host is not called in the middle of a focus change, and with the
          // controller as owner, so Close drops it.
          Dispatcher::get().post(self, [self, got] {
            Record(got ? "got-focus" : "lost-focus").write();
            raise(got ? self->gotFocus_ : self->lostFocus_,
                  static_cast<ICoreWebView2Controller*>(self), static_cast<IUnknown*>(nullptr));
          });
          break;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
          // The runtime hands the host the keys a browser would act on: with Ctrl or Alt, the
          // function keys, Escape and the keyboard's browser keys. The page here has nothing to
          // focus, so Tab leaves it at once (MoveFocusRequested).
          const UINT key = static_cast<UINT>(wparam);
          if (key == VK_TAB) {
            // A negative result from GetKeyState means that the key is down: Shift+Tab goes back,
            // Tab alone goes on.
            const auto reason = GetKeyState(VK_SHIFT) < 0 ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                          : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
            auto args = makeObject<MoveFocusArgs>(reason);
            // Raised directly and not queued, because the handled flag is logged right after.
            raise(self->moveFocusRequested_, static_cast<ICoreWebView2Controller*>(self),
                  static_cast<ICoreWebView2MoveFocusRequestedEventArgs*>(args.get()));
            Record("move-focus-requested")
                .add("reason", reason)
                .flag("handled", args->handled())
                .write();
            return 0;
          }
          // Ctrl+T, Alt+X, F5 and Escape count; the letter A alone does not and goes to the
          // default procedure.
          const bool accelerator = GetKeyState(VK_CONTROL) < 0 || message == WM_SYSKEYDOWN ||
                                   (key >= VK_F1 && key <= VK_F24) || key == VK_ESCAPE ||
                                   (key >= VK_BROWSER_BACK && key <= VK_BROWSER_HOME);
          // Pressing Ctrl already makes the first test true, so the modifier keys themselves are
          // taken out here.
          if (!accelerator || key == VK_CONTROL || key == VK_SHIFT || key == VK_MENU) break;
          auto args = makeObject<AcceleratorKeyArgs>(
              message == WM_SYSKEYDOWN ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN
                                       : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
              key, static_cast<INT>(lparam));
          // The host is asked while the key message is still being handled, so its handler sees
          // the modifier keys as they were.
          raise(self->acceleratorKeyPressed_, static_cast<ICoreWebView2Controller*>(self),
                static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args.get()));
          // Not handled: the runtime's own browser key would act (recorded, nothing done).
          Record("accelerator-key")
              .add("key", static_cast<long long>(key))
              .flag("ctrl", GetKeyState(VK_CONTROL) < 0)
              .flag("shift", GetKeyState(VK_SHIFT) < 0)
              .flag("alt", GetKeyState(VK_MENU) < 0)
              .flag("handled", args->handled())
              .write();
          return 0;
        }
        case WM_NCDESTROY:
          // The parent went first: the host destroyed its window without closing the controller.
          Record("view-destroyed").flag("closed", self->closed_).write();
          // Keeps Close from destroying the window again, and tells the callers that test view_
          // that it has gone.
          self->view_ = nullptr;
          break;
        default:
          break;
      }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  Counted counted_{Kind::Controller};
  ComPtr<WebView> webView_;
  HWND parent_;
  HWND view_ = nullptr;
  RECT bounds_{0, 0, 0, 0};
  bool visible_ = true;
  double zoom_ = 1.0;
  bool closed_ = false;
  // Separates the host's own Close from the one the runtime did after the browser process went.
  bool closedByHost_ = false;
  bool browserGone_ = false;
  EventList<ICoreWebView2FocusChangedEventHandler> gotFocus_;
  EventList<ICoreWebView2FocusChangedEventHandler> lostFocus_;
  EventList<ICoreWebView2MoveFocusRequestedEventHandler> moveFocusRequested_;
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed_;
};

void WebView::controllerLost() {
  if (controller) controller->browserExited();
}

// ---- Entry points for the environment and the script ----

HRESULT makeResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                     ICoreWebView2WebResourceResponse** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool wellFormed = true;
  HeaderList list = parseHeaderLines(text(headers), &wellFormed);
  // Faulty header lines do not make the call fail: they are logged, and the response is made with
  // the lines that could be read.
  if (!wellFormed) Record("malformed-headers").add("headers", text(headers)).write();
  auto response = makeObject<Response>(content, status, text(reason), std::move(list));
  if (!response) return E_OUTOFMEMORY;
  *out = response.detach();
  return S_OK;
}

namespace {

// A controller on its way. The runtime's definition: "The creation will fail with E_ABORT if
// parentWindow is destroyed before the creation is finished. If this is caused by a call to
// DestroyWindow, the creation completed handler will be invoked before DestroyWindow returns."
// A hidden child of the parent notices that destruction.
struct PendingController {
  ComPtr<ICoreWebView2Environment> environment;
  HWND parent = nullptr;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
  // The hidden child window; its user data leads back to this struct until the creation is
  // finished.
  HWND watch = nullptr;
  bool done = false;
};

// The creations not finished yet, oldest first. Queued tasks hold bare pointers and look them up
// here before use, since finishController deletes the struct.
std::vector<PendingController*>& pendingControllers() {
  static auto* all = new std::vector<PendingController*>;
  return *all;
}

// Ends a creation once, either from the queue or from the destruction of the parent. It frees p,
// so callers must not touch p afterwards.
void finishController(PendingController* p, bool parentDestroying) {
  if (p->done) return;
  p->done = true;
  // Taken off the list before anything else runs, so that a task still queued for p no longer
  // finds it.
  std::erase(pendingControllers(), p);
  if (HWND watch = std::exchange(p->watch, nullptr)) {
    // Without this, destroying the window below would come back through watchProc. When the parent
    // is being destroyed, the system takes the child along.
    SetWindowLongPtrW(watch, GWLP_USERDATA, 0);
    if (!parentDestroying) DestroyWindow(watch);
  }
  HRESULT hr = directives().controllerResult;
  // A missing parent outweighs the result the directives ask for.
  if (parentDestroying || !IsWindow(p->parent)) hr = E_ABORT;
  ComPtr<Controller> controller;
  if (SUCCEEDED(hr)) {
    controller = makeObject<Controller>(p->environment, p->parent);
    if (!controller || !controller->ready()) {
      hr = E_FAIL;
      // Closed explicitly, so that dropping a half-made controller is not logged as an implicit
      // close.
      if (controller) controller->Close();
      controller = nullptr;
    }
  }
  // The system-wide performance counter, so that a benchmark can measure from process start.
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  Record("controller-completed")
      .hresult("result", hr)
      .flag("in_destroy_window", parentDestroying)
      .add("qpc", now.QuadPart)
      .add("qpc_frequency", frequency.QuadPart)
      .write();
  if (SUCCEEDED(hr)) ++engine().controllersDelivered;
  // Moved out so that p can be freed before the host's code runs; the handler may well start
  // another creation.
  auto handler = std::move(p->handler);
  delete p;
  // The local reference ends with this function. A host that takes none of its own loses the
  // controller here, which its destructor logs as an implicit close.
  handler->Invoke(hr, controller.get());
}

LRESULT CALLBACK watchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    // Null once finishController has detached the window, so a creation is not ended twice.
    if (auto* p = reinterpret_cast<PendingController*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      finishController(p, true);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void createController(ComPtr<ICoreWebView2Environment> environment, HWND parent,
                      ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler) {
  static const ATOM watchClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = watchProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvelaStandInPendingController";
    return RegisterClassW(&wc);
  }();
  (void)watchClass;
  engine().lastParent = parent;
  auto* p = new PendingController{std::move(environment), parent, std::move(handler)};
  // Made without WS_VISIBLE, so nothing shows. If the parent is no window this fails, and the
  // creation later ends with E_ABORT.
  p->watch = CreateWindowExW(0, L"OrvelaStandInPendingController", L"", WS_CHILD, 0, 0, 0, 0,
                             parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (p->watch) SetWindowLongPtrW(p->watch, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
  pendingControllers().push_back(p);
  // A held creation stays on the list until completeHeldControllers is called or its parent is
  // destroyed.
  if (directives().holdController) {
    Record("controller-held").write();
    return;
  }
  // Posted without an owner, so closing a view or a controller does not cancel it.
  Dispatcher::get().post(nullptr, [p] {
    // Still pending unless the parent's destruction finished it meanwhile.
    for (PendingController* q : pendingControllers())
      if (q == p) return finishController(p, false);
  });
}

void completeHeldControllers() {
  // Takes whatever is unfinished. A creation that has been queued twice ends with the first task,
  // and the second no longer finds it on the list.
  const std::vector<PendingController*> held = pendingControllers();
  for (PendingController* p : held)
    Dispatcher::get().post(nullptr, [p] {
      for (PendingController* q : pendingControllers())
        if (q == p) return finishController(p, false);
    });
}

// The parent of the oldest unfinished creation, or null when there is none.
HWND pendingControllerParent() {
  return pendingControllers().empty() ? nullptr : pendingControllers().front()->parent;
}

int visibleTopLevelWindows() {
  int count = 0;
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        RECT r{};
        GetWindowRect(hwnd, &r);
        // Nothing shows of an empty window, nor of a layered one that was never given its
        // attributes or contents (the guard's hand-off window).
        const bool layered = GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED;
        BYTE alpha = 0;
        DWORD flags = 0;
        const bool drawn = !layered || GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags);
        // EnumWindows goes through the whole desktop, so windows of other processes are sorted out
        // here. The counter travels through the callback's LPARAM.
        if (process == GetCurrentProcessId() && IsWindowVisible(hwnd) && drawn &&
            r.right > r.left && r.bottom > r.top)
          ++*reinterpret_cast<int*>(data);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// The newest open view of the host's, found by going backwards through the list. Null when there
// is none; the pointer is not a counted reference.
WebView* currentWebView() {
  auto& all = engine().webViews;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!(*it)->closed() && !(*it)->runtimeOwned()) return *it;
  return nullptr;
}

WebView* newestRuntimePopup() {
  auto& all = engine().webViews;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!(*it)->closed() && (*it)->runtimeOwned()) return *it;
  return nullptr;
}

void pagePostMessage(WebView* view, std::wstring source, std::wstring json, bool asString) {
  // json holds plain text when asString is set; pagePost does the conversion.
  view->pagePost(std::move(source), std::move(json), asString);
}

void pageNavigate(WebView* view, std::wstring uri, bool userInitiated) {
  view->startNavigation(uri, userInitiated, false);
  // Only now is there a pending navigation to mark. The shown document is still the one that
  // asked, so its origin is the initiator.
  view->setInitiator(view->committedOrigin());
}
// Counts as the user's doing, with the frame's address as the source the host is told.
void pageOpenWindowFromFrame(WebView* view, std::wstring frameUri, std::wstring uri) {
  view->openWindow(std::move(uri), true, std::move(frameUri));
}
void pageNavigateTopFromFrame(WebView* view, std::wstring frameOrigin, std::wstring uri) {
  view->startNavigation(uri, true, false);
  // The initiator is the frame's origin and not that of the top document being navigated away
  // from.
  view->setInitiator(std::move(frameOrigin));
}
bool pageNavigating(WebView* view) {
  return view->navigating();
}

void pageRedirect(WebView* view, std::wstring from, std::wstring to) {
  // Still the page's own navigation when the server sends it on.
  view->startNavigation(std::move(from), true, false, 0, std::move(to));
  view->setInitiator(view->committedOrigin());
}

void pageNavigateUnreachable(WebView* view, std::wstring uri) {
  // NavigationStarting is still raised and may cancel; the failure comes at the request, before
  // the host's resource filters are tried.
  view->startNavigation(std::move(uri), true, false, 0, {}, true);
}

namespace {

// Does nothing for a target that is not this file's own WebView; unfitNewWindow has refused such a
// one by then.
void replaceContents(ICoreWebView2* target) {
  if (auto* t = dynamic_cast<WebView*>(target)) t->replaceContents();
}

const char* unfitNewWindow(ICoreWebView2* target, ICoreWebView2* opener) {
  // The rules need the inside of both views, so an object of another implementation is refused
  // before they are asked.
  auto* t = dynamic_cast<WebView*>(target);
  auto* o = dynamic_cast<WebView*>(opener);
  if (!t || !o) return "new window not of this runtime";
  return t->unfitAsNewWindowOf(*o);
}

}  // namespace

void pageSameDocument(WebView* view, std::wstring uri) {
  view->sameDocument(std::move(uri));
}

void pageFragment(WebView* view, std::wstring uri) {
  view->fragment(std::move(uri), true);
}

void pageModelSameDocument(int viewId, UINT64 document, std::wstring uri, const std::string& how) {
  // The page model knows views by number and may speak of one that has closed, so the view is
  // looked up each time.
  for (WebView* view : engine().webViews) {
    if (view->id() == viewId && !view->closed()) {
      view->modelSameDocument(document, std::move(uri), how);
      return;
    }
  }
  // uri is still whole here, because it is moved only on the path that returns.
  Record("same-document-dropped").add("uri", uri).add("why", "no such web view").write();
}

void frameFetch(WebView* view, std::wstring frameUri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                std::wstring uri) {
  Dispatcher::get().post(view, [view, frameUri, context, uri] {
    // fetch counts and logs the answers to the requests it raises. For a request it blocks or does
    // not raise, the line and the count are added here, so each request asked for in this way ends
    // in one of the two.
    if (!view->fetch(
            uri, context, [](const ServedResponse&) {}, originOf(frameUri))) {
      Record("response")
          .add("uri", uri)
          .add("context", context)
          .add("frame", frameUri)
          .flag("answered", false)
          .flag("raised", false)
          .write();
      ++engine().responses;
    }
  });
}

void pageEvaluate(WebView* view, std::wstring tag, std::wstring code) {
  // There is nothing to run code in without the page model, and the script is told so in the log.
  if (!page::enabled()) {
    Record("script-error").add("error", "page-eval needs the page model").write();
    return;
  }
  page::evaluate(view->id(), tag, code);
}

void pageModelPosted(int viewId, UINT64 document, std::wstring json,
                     std::optional<std::wstring> string) {
  for (WebView* view : engine().webViews) {
    if (view->id() == viewId && !view->closed()) {
      // The document number goes along, since the view may have moved on to another document in
      // the meantime.
      view->modelPost(document, std::move(json), std::move(string));
      return;
    }
  }
  Record("page-post-dropped").add("json", json).add("why", "no such web view").write();
}

bool raiseContextMenuRequested(WebView* view, ICoreWebView2ContextMenuRequestedEventArgs* args) {
  // A missing or closed view gives the same answer as one without a handler.
  if (!view || view->closed()) return false;
  return view->contextMenu(args);
}

void scriptExecuted(int viewId, UINT64 id, std::wstring json) {
  for (WebView* view : engine().webViews) {
    // If the view has closed, its waiting handlers went with it and the result is dropped without
    // a line.
    if (view->id() == viewId && !view->closed()) return view->executed(id, json);
  }
}

void pageFetch(WebView* view, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, std::wstring uri) {
  Dispatcher::get().post(view, [view, context, uri] {
    // No frame origin is passed, so the request counts as the shown document's own.
    if (!view->fetch(uri, context, [](const ServedResponse&) {})) {
      Record("response")
          .add("uri", uri)
          .add("context", context)
          .flag("answered", false)
          .flag("raised", false)
          .write();
      ++engine().responses;
    }
  });
}

void holdNextNavigation(WebView* view) {
  // Applies to the next navigation started, whoever starts it, and to that one only.
  view->holdNext();
}
// Leaves out popups the runtime opened itself, which the host does not know of and cannot close.
int openHostWebViews() {
  int n = 0;
  for (WebView* view : engine().webViews)
    if (!view->closed() && !view->runtimeOwned()) ++n;
  return n;
}

bool hasHeldNavigation(WebView* view) {
  return view->held();
}
void commitHeldNavigation(WebView* view) {
  view->commitHeld();
}
std::wstring committedSource(WebView* view) {
  return view->source();
}
void pageSetTitle(WebView* view, std::wstring title) {
  view->setTitle(std::move(title));
}
void pageRequestClose(WebView* view) {
  view->requestClose();
}
void pageNavigateFrame(WebView* view, std::wstring uri) {
  view->navigateFrame(std::move(uri));
}
void pageOpenWindow(WebView* view, std::wstring uri, bool userInitiated) {
  view->openWindow(std::move(uri), userInitiated);
}
void pageAskPermission(WebView* view, COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) {
  view->askPermission(kind, std::move(uri));
}
void pageDownload(WebView* view, std::wstring uri) {
  view->download(std::move(uri));
}
void processFails(WebView* view, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  view->processFailed(kind);
}

HWND rootWindow(WebView* view) {
  // A view outlives its controller if the host still holds it; there is then no window to find.
  if (!view || !view->controller) return nullptr;
  return GetAncestor(view->controller->parent(), GA_ROOT);
}

namespace {

// {"width", "height", "rgba": hex} of an icon's colour pixels, or null.
std::string iconJson(HICON icon) {
  // GetIconInfo makes copies of the bitmaps, which the caller has to delete; this is done at the
  // end on each path that got them.
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return "null";
  std::string out = "null";
  BITMAP bitmap{};
  // A black-and-white icon has no colour bitmap, and the result stays null.
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = bitmap.bmWidth;
    bmi.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    // Four bytes to a pixel: 16 by 16 makes 1024 bytes, and 2048 hex digits in the log.
    std::string bgra(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4, '\0');
    HDC dc = GetDC(nullptr);
    const int lines =
        GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, bgra.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // Anything short of the full height counts as a failure, so no half-filled picture is
    // reported.
    if (lines == bitmap.bmHeight) {
      static const char digits[] = "0123456789abcdef";
      std::string hex;
      hex.reserve(bgra.size() * 2);
      for (std::size_t i = 0; i < bgra.size(); i += 4) {
        for (std::size_t k : {i + 2, i + 1, i, i + 3}) {  // as RGBA
          const auto b = static_cast<unsigned char>(bgra[k]);
          // The high half of the byte first: 0xA5 becomes "a5".
          hex += digits[b >> 4];
          hex += digits[b & 15];
        }
      }
      out = "{\"width\":" + std::to_string(bitmap.bmWidth) +
            ",\"height\":" + std::to_string(bitmap.bmHeight) + ",\"rgba\":\"" + hex + "\"}";
    }
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

}  // namespace

void recordView(WebView* view) {
  Controller* c = view->controller;
  // After the controller has gone there is no window to describe, and nothing is logged.
  if (!c) return;
  RECT window{}, parentClient{}, rootClient{};
  // Without a view window the rectangle stays at zeros.
  if (c->view()) {
    GetWindowRect(c->view(), &window);
    // The rectangle is converted as two points, from the screen's coordinates to the parent's, so
    // it can be compared with the bounds the host set.
    MapWindowPoints(HWND_DESKTOP, c->parent(), reinterpret_cast<POINT*>(&window), 2);
  }
  GetClientRect(c->parent(), &parentClient);
  GetClientRect(rootWindow(view), &rootClient);
  // The icons the host's window answers, asked from inside its process (Wine answers WM_GETICON
  // from another process with nothing).
  HWND root = rootWindow(view);
  auto icon = [root](WPARAM which) {
    return iconJson(reinterpret_cast<HICON>(SendMessageW(root, WM_GETICON, which, 0)));
  };
  Record("view")
      .raw("icon_big", icon(ICON_BIG))
      .raw("icon_small", icon(ICON_SMALL))
      .raw("bounds", rectJson(c->bounds()))
      .raw("view_window", rectJson(window))
      .flag("visible", c->visible())
      .flag("view_window_visible", c->view() && IsWindowVisible(c->view()))
      .raw("parent_client", rectJson(parentClient))
      .raw("root_client", rectJson(rootClient))
      .flag("focused", c->view() && GetFocus() == c->view())
      .raw("zoom", std::to_string(c->zoom()))
      .write();
}

void recordSettings(WebView* view) {
  // The present values, which may differ from those the shown document was loaded with.
  Record("settings").raw("values", view->settings().json()).write();
}

void focusView(WebView* view) {
  // Does directly what a click into the page would do to the focus, without going through
  // MoveFocus and its log line.
  if (view->controller && view->controller->view()) SetFocus(view->controller->view());
}

}  // namespace orvela::standin
