// The COM helpers on their own, under Wine: reference counts of ComPtr and ComObject, the
// CoTaskMem ownership of strings and arrays (counted by a real IMallocSpy registered with COM),
// the options' custom scheme contract, UTF conversion and the apartment.

#include <windows.h>

#include <objbase.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/com_ptr.h"
#include "host/win32/webview2/environment_options.h"
#include "host/win32/webview2/loader.h"
#include "host/win32/webview2/strings.h"
#include "tests/win32/check.h"

using namespace orvela::webview2;

namespace {

// Test interfaces with ids of our own; ITestB2 extends ITestB like the runtime's revisions do.
struct ITestA : IUnknown {
  using Base = IUnknown;
  // The id that ComPtr's query and ComObject's QueryInterface match on; each test interface needs
  // a different one.
  static constexpr GUID iid = guid("6a1f0c61-8f1e-4f0e-9d51-3c1d9e0a0001");
  virtual int STDMETHODCALLTYPE a() = 0;
};
struct ITestB : IUnknown {
  using Base = IUnknown;
  static constexpr GUID iid = guid("6a1f0c61-8f1e-4f0e-9d51-3c1d9e0a0002");
  virtual int STDMETHODCALLTYPE b() = 0;
};
// Base names the interface this one extends. Probe lists just ITestB2, and it is through this link
// that it can answer for ITestB as well.
struct ITestB2 : ITestB {
  using Base = ITestB;
  static constexpr GUID iid = guid("6a1f0c61-8f1e-4f0e-9d51-3c1d9e0a0003");
  virtual int STDMETHODCALLTYPE b2() = 0;
};

// Raised by Probe's destructor. Tests that use it set it to 0 first, so a value of 1 at the end
// means destroyed exactly once.
int destroyed = 0;

// Each method returns a different number, so a call that went through the wrong interface pointer
// would show. IUnknown is inherited along two paths, which is why the tests cast to ITestA before
// they pass a Probe to refs().
class Probe final : public ComObject<ITestA, ITestB2> {
 public:
  int STDMETHODCALLTYPE a() override { return 1; }
  int STDMETHODCALLTYPE b() override { return 2; }
  int STDMETHODCALLTYPE b2() override { return 3; }
  ~Probe() override { ++destroyed; }
};

// References held on p, read without changing them.
ULONG refs(IUnknown* p) {
  // Release returns the count after its own decrement: with two references held, AddRef makes it 3
  // and Release returns 2.
  p->AddRef();
  return p->Release();
}

// Counts CoTaskMem allocations that are still outstanding.
class MallocSpy final : public IMallocSpy {
 public:
  long outstanding = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMallocSpy)) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The spy is a global that its count must not destroy, so both return fixed values and nothing
  // is tracked.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The size is passed on unchanged and no header is added, so the other methods can return the
  // pointers they are given without adjusting them.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override { return cbRequest; }
  void* STDMETHODCALLTYPE PostAlloc(void* pActual) override {
    // A failed allocation arrives as null and leaves nothing to free, so it is not counted.
    if (pActual) ++outstanding;
    return pActual;
  }
  void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL fSpyed) override {
    // Blocks allocated before the spy was registered come with fSpyed false. They were not counted
    // in PostAlloc, and subtracting them here would push the count too low.
    if (pRequest && fSpyed) --outstanding;
    return pRequest;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest,
                                      BOOL) override {
    *ppNewRequest = pRequest;
    // A resized block is still one block, so neither realloc method touches the count.
    return cbRequest;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL) override { return pActual; }
  void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

MallocSpy spy;

}  // namespace

TEST_CASE("ComPtr holds exactly one reference and releases it once") {
  // Compared as a difference, so that objects alive before this test do not matter.
  const long live = liveComObjects;
  destroyed = 0;
  {
    ComPtr<Probe> p = makeObject<Probe>();
    CHECK(p);
    CHECK_EQ(liveComObjects.load(), live + 1);
    CHECK_EQ(refs(static_cast<ITestA*>(p.get())), 1UL);

    ComPtr<Probe> copy = p;
    CHECK_EQ(refs(static_cast<ITestA*>(p.get())), 2UL);
    // A move hands over the reference: the source becomes null and the count stays at 2, held by p
    // and moved.
    ComPtr<Probe> moved = std::move(copy);
    CHECK(!copy);
    CHECK_EQ(refs(static_cast<ITestA*>(p.get())), 2UL);

    moved = moved;  // self-assignment keeps the reference
    CHECK_EQ(refs(static_cast<ITestA*>(p.get())), 2UL);
    moved = nullptr;
    CHECK_EQ(refs(static_cast<ITestA*>(p.get())), 1UL);

    ComPtr<ITestA> asA = p;  // converting copy adds its own reference
    CHECK_EQ(refs(asA.get()), 2UL);

    // put() drops what the pointer held before lending its slot.
    ComPtr<ITestA> slot = asA;
    CHECK_EQ(refs(asA.get()), 3UL);
    // The slot gives up its reference before its address is handed out, so the count falls from 3
    // to 2. Otherwise a function writing to the slot would overwrite the pointer and leak the
    // object.
    ITestA** out = slot.put();
    CHECK(*out == nullptr);
    CHECK_EQ(refs(asA.get()), 2UL);

    // detach gives the reference to raw without releasing it, so the count is unchanged. adopt
    // takes it over again, still 2, whereas share adds one of its own and makes 3.
    ITestA* raw = asA.detach();
    CHECK(!asA);
    CHECK_EQ(refs(raw), 2UL);
    ComPtr<ITestA> back = ComPtr<ITestA>::adopt(raw);
    CHECK_EQ(refs(raw), 2UL);
    ComPtr<ITestA> shared = ComPtr<ITestA>::share(raw);
    CHECK_EQ(refs(raw), 3UL);
    ITestA* copied = nullptr;
    CHECK_EQ(shared.copyTo(&copied), S_OK);
    CHECK_EQ(refs(raw), 4UL);
    // copyTo gave the caller a reference, the fourth, and a raw pointer does not release it by
    // itself.
    copied->Release();
    CHECK_EQ(destroyed, 0);
  }
  // With p, back and shared gone, the last reference is released. More than 1 would mean a double
  // release, and 0 a leak.
  CHECK_EQ(destroyed, 1);
  CHECK_EQ(liveComObjects.load(), live);
}

TEST_CASE("QueryInterface answers the listed interfaces and their bases, with one identity") {
  const long live = liveComObjects;
  {
    ComPtr<Probe> p = makeObject<Probe>();
    ITestA* a = p.get();
    // The temporary made by share adds a reference and drops it at the end of the statement, so
    // only the one returned by query remains.
    ComPtr<ITestB> b = ComPtr<ITestA>::share(a).query<ITestB>();
    CHECK(b);
    CHECK(b && b->b() == 2);
    ComPtr<ITestB2> b2 = b.query<ITestB2>();
    CHECK(b2 && b2->b2() == 3);
    CHECK_EQ(refs(a), 3UL);  // p, b and b2

    // COM requires the same IUnknown pointer from every interface of an object, since that is how
    // two pointers are compared for identity. Probe contains two IUnknown bases at different
    // addresses, so it has to settle on one of them.
    IUnknown* fromA = nullptr;
    IUnknown* fromB = nullptr;
    CHECK_EQ(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromA)), S_OK);
    CHECK_EQ(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromB)), S_OK);
    CHECK(fromA && fromA == fromB);
    if (fromA) fromA->Release();
    if (fromB) fromB->Release();

    // Starts as a non-null value, so the check for null proves that a failed query writes to the
    // output.
    void* none = reinterpret_cast<void*>(1);
    CHECK_EQ(a->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    CHECK(none == nullptr);
    CHECK_EQ(a->QueryInterface(ITestA::iid, nullptr), E_POINTER);
    CHECK(!p.query<IStream>());
    CHECK_EQ(refs(a), 3UL);  // failed queries add nothing
  }
  CHECK_EQ(liveComObjects.load(), live);
}

TEST_CASE("a callback forwards Invoke's arguments and frees what it captured") {
  const long live = liveComObjects;
  destroyed = 0;
  {
    ComPtr<Probe> captured = makeObject<Probe>();
    HRESULT seen = S_OK;
    LPCWSTR text = nullptr;
    // The lambda copies captured, so the callback object holds a reference to the Probe. The other
    // two captures refer to locals that outlive it.
    auto handler = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [&seen, &text, captured](HRESULT hr, LPCWSTR result) {
          seen = hr;
          text = result;
          return captured ? S_OK : E_FAIL;
        });
    // From here the copy inside the handler is the only thing that keeps the Probe alive.
    captured = nullptr;
    CHECK(handler);
    // The S_OK comes from the lambda, which returns E_FAIL if its captured pointer is null, so
    // this also checks that the return value is passed back.
    CHECK_EQ(handler->Invoke(E_ABORT, L"null"), S_OK);
    CHECK_EQ(seen, E_ABORT);
    CHECK(text && std::wstring(text) == L"null");
    CHECK(handler.query<ICoreWebView2ExecuteScriptCompletedHandler>());
    // Both handler types take an HRESULT and a string, but their ids differ, and the query must go
    // by the id.
    CHECK(!handler.query<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>());
    CHECK_EQ(destroyed, 0);
  }
  CHECK_EQ(destroyed, 1);
  CHECK_EQ(liveComObjects.load(), live);
}

TEST_CASE("CoTaskMem strings and arrays are freed exactly once") {
  const long before = spy.outstanding;
  {
    CoTaskString s = CoTaskString::copy(L"orvela");
    CHECK_EQ(spy.outstanding, before + 1);
    CHECK(s.view() == L"orvela");
    // The buffer changes owner without a new allocation, so the count stays the same.
    CoTaskString moved = std::move(s);
    CHECK(!s);
    CHECK_EQ(spy.outstanding, before + 1);
    // One block freed and one allocated leave the count at before + 1; if put() did not free the
    // old string, it would be before + 2.
    copyToCoTask(L"again", moved.put());  // put() frees the old string first
    CHECK_EQ(spy.outstanding, before + 1);
    CHECK(moved.view() == L"again");
    // A null target is refused, and the count below shows that no copy is left behind.
    CHECK_EQ(copyToCoTask(L"x", nullptr), E_POINTER);
    CHECK_EQ(spy.outstanding, before + 1);
  }
  CHECK_EQ(spy.outstanding, before);
  // An empty string can be copied too; the temporary is freed at the end of this statement, as the
  // next check confirms.
  CHECK(CoTaskString::copy(L"").view().empty());
  CHECK_EQ(spy.outstanding, before);
}

TEST_CASE("environment options hand out owned copies of their scheme registrations") {
  const long live = liveComObjects;
  const long memory = spy.outstanding;
  {
    auto options = makeEnvironmentOptions(
        {{L"orvela", true, true, {L"orvela://localhost", L"https://app.orvela.com.br"}},
         {L"plain", false, false, {}}});
    CHECK(options);
    auto options4 =
        ComPtr<ICoreWebView2EnvironmentOptions>(options).query<ICoreWebView2EnvironmentOptions4>();
    CHECK(options4);
    {
      // Receives the array and the references in it, and gives both back at the end of this inner
      // block, before the registrations are changed below.
      CoTaskArray<ICoreWebView2CustomSchemeRegistration*> schemes;
      CHECK_EQ(options4->GetCustomSchemeRegistrations(schemes.putCount(), schemes.putArray()),
               S_OK);
      CHECK_EQ(schemes.size(), 2U);
      // Keeps the index accesses below within the array if the count is wrong, so the test reports
      // a failure instead of reading past the end.
      if (schemes.size() == 2) {
        CoTaskString name;
        BOOL secure = FALSE, authority = FALSE;
        CHECK_EQ(schemes[0]->get_SchemeName(name.put()), S_OK);
        CHECK(name.view() == L"orvela");
        schemes[0]->get_TreatAsSecure(&secure);
        schemes[0]->get_HasAuthorityComponent(&authority);
        CHECK(secure && authority);
        CoTaskArray<LPWSTR> origins;
        CHECK_EQ(schemes[0]->GetAllowedOrigins(origins.putCount(), origins.putArray()), S_OK);
        CHECK_EQ(origins.size(), 2U);
        if (origins.size() == 2) {
          CHECK(std::wstring(origins[0]) == L"orvela://localhost");
          CHECK(std::wstring(origins[1]) == L"https://app.orvela.com.br");
        }
        CoTaskArray<LPWSTR> none;
        // A scheme without allowed origins is valid: the call succeeds with a count of 0.
        CHECK_EQ(schemes[1]->GetAllowedOrigins(none.putCount(), none.putArray()), S_OK);
        CHECK_EQ(none.size(), 0U);
        schemes[1]->get_TreatAsSecure(&secure);
        CHECK(!secure);
      }
      // Each element carries its own reference: the array's plus the options'.
      if (schemes.size() > 0) CHECK_EQ(refs(schemes[0]), 2UL);
    }
    // A null element is refused and leaves the registrations as they were.
    ICoreWebView2CustomSchemeRegistration* withNull[] = {nullptr};
    CHECK_EQ(options4->SetCustomSchemeRegistrations(1, withNull), E_INVALIDARG);
    CoTaskArray<ICoreWebView2CustomSchemeRegistration*> still;
    options4->GetCustomSchemeRegistrations(still.putCount(), still.putArray());
    CHECK_EQ(still.size(), 2U);
    // Returned before the registrations are replaced, so that the options hold the last references
    // to the old ones.
    still.reset();

    // A count of 0 with a null array is accepted and clears the list.
    CHECK_EQ(options4->SetCustomSchemeRegistrations(0, nullptr), S_OK);
    CoTaskArray<ICoreWebView2CustomSchemeRegistration*> empty;
    CHECK_EQ(options4->GetCustomSchemeRegistrations(empty.putCount(), empty.putArray()), S_OK);
    CHECK_EQ(empty.size(), 0U);

    CoTaskString language;
    CHECK_EQ(options->put_Language(L"pt-BR"), S_OK);
    CHECK_EQ(options->get_Language(language.put()), S_OK);
    CHECK(language.view() == L"pt-BR");
    CoTaskString arguments;
    CHECK_EQ(options->get_AdditionalBrowserArguments(arguments.put()), S_OK);
    CHECK(arguments && arguments.view().empty());  // empty, never null
  }
  // The options, both registrations and every copied string and array must be gone by now, which
  // checks the objects and the CoTaskMem blocks separately.
  CHECK_EQ(liveComObjects.load(), live);
  CHECK_EQ(spy.outstanding, memory);
}

TEST_CASE("runtime versions compare part by part as numbers") {
  struct {
    const wchar_t* version;
    bool enough;
  } const cases[] = {
      {L"110.0.1587.40", true},  {L"110.0.1587.41", true},
      {L"110.0.1588.0", true},   {L"111.0.0.0", true},
      {L"120.0.2210.91", true},  {L"1000.0.0.0", true},
      {L"110.0.1587.39", false}, {L"110.0.999.99", false},
      {L"109.9.9999.99", false}, {L"99.0.1587.40", false},
      {L"110.0.1587", false},    {L"110.0.1587.40.1", false},
      {L"110.0.1587.4a", false}, {L"", false},
      {L"110..1587.40", false},  {L"110.0.1587.40 ", false},
  };
  for (const auto& c : cases) CHECK_EQ(versionAtLeast(c.version, kMinimumRuntimeVersion), c.enough);
}

TEST_CASE("UTF-8 and UTF-16 convert with U+FFFD for what cannot be converted") {
  // Expected values follow the Encoding Standard's UTF-8 decoder (one U+FFFD per maximal subpart).
  struct {
    const char* utf8;
    std::wstring utf16;
  } const decode[] = {
      {"Orvela", L"Orvela"},         {"n\xC3\xA3o", L"n\u00E3o"},
      {"\xE2\x82\xAC", L"\u20AC"},   {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"a\xC3", L"a\uFFFD"},         {"\xE2\x82z", L"\uFFFDz"},
      {"\xF0\x9F\x98", L"\uFFFD"},   {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"}, {"\xFF", L"\uFFFD"},
  };
  // A cut-off sequence that began correctly, such as F0 9F 98, becomes a single U+FFFD. In ED A0
  // 80 the second byte is not allowed after ED, so each of the three bytes is replaced on its own.
  // In E2 82 z the z is kept.
  for (const auto& c : decode) CHECK(toUtf16(c.utf8) == c.utf16);
  struct {
    std::wstring utf16;
    const char* utf8;
  } const encode[] = {
      {L"n\u00E3o", "n\xC3\xA3o"},
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {L"\xD83D", "\xEF\xBF\xBD"},
      {L"\xDE00x", "\xEF\xBF\xBDx"},
      {L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // D83D and DE00 join to U+1F600, four bytes in UTF-8. A surrogate without its partner becomes EF
  // BF BD, and a pair in the wrong order counts as two such surrogates.
  for (const auto& c : encode) CHECK(toUtf8(c.utf16) == c.utf8);
}

TEST_CASE("the apartment is single-threaded, balanced, and refused over a multi-threaded one") {
  // Runs on a new thread because the main one already entered an apartment in wmain. It is joined
  // before the next thread starts, since a multi-threaded apartment anywhere in the process would
  // change what CoGetApartmentType reports for an uninitialized thread.
  std::thread([] {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    {
      auto apartment = Apartment::enter();
      CHECK(apartment.ok());
      CHECK_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
      CHECK(type == APTTYPE_STA || type == APTTYPE_MAINSTA);
      auto again = Apartment::enter();  // S_FALSE: still one more CoUninitialize owed
      CHECK(again.ok());
    }
    // Both entries must have been undone: with one CoUninitialize too few, the thread would still
    // report a single-threaded apartment.
    CHECK_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
  }).join();

  std::thread([] {
    CHECK_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      auto apartment = Apartment::enter();
      CHECK(!apartment.ok());
      if (!apartment.ok()) {
        CHECK(apartment.error().message.find("multi-threaded") != std::string::npos);
        // This is RPC_E_CHANGED_MODE, the code COM gives when a thread already uses the other
        // threading model.
        CHECK(apartment.error().message.find("0x80010106") != std::string::npos);
      }
    }
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    CHECK_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    // A refused enter added no initialization, so it must not uninitialize either; doing so would
    // end the apartment this thread set up itself.
    CHECK(type == APTTYPE_MTA);  // left as it was
    CoUninitialize();
  }).join();
}

int wmain() {
  auto apartment = Apartment::enter();
  if (!apartment) {
    std::printf("%s\n", apartment.error().message.c_str());
    return 1;
  }
  // Registered before the tests run, because only allocations made from now on are counted; if it
  // fails, the memory checks would mean nothing, so the program stops with 1.
  if (FAILED(CoRegisterMallocSpy(&spy))) {
    std::printf("CoRegisterMallocSpy failed\n");
    return 1;
  }
  const int status = orvela::wintest::runAll();
  CoRevokeMallocSpy();
  return status;
}
